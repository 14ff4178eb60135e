#include "shell/main_window.h"

#include <QCloseEvent>
#include <QStatusBar>
#include <QWidget>

#include "shell/startup.h"

TForm1* Form1 = nullptr;

TForm1::TForm1(QWidget* parent) : QMainWindow(parent) {
  setObjectName("Form1");
  setCentralWidget(new QWidget(this));
  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName("StatusBar1");
  setStatusBar(StatusBar1);
  Form1 = this;
  FormCreate();
}

void TForm1::FormCreate() { InitProgram(this); }

void TForm1::FormActivate() { ActivateMainWindow(this); }

void TForm1::FormClose() { ShutdownMain(this); }

void TForm1::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
    m_activatedOnce = true;
    FormActivate();
  }
}

void TForm1::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Platforms without a window manager (offscreen, some X setups) may never
  // activate the window; the first activation's set-up must still run.
  if (!m_activatedOnce) {
    m_activatedOnce = true;
    FormActivate();
  }
}

void TForm1::closeEvent(QCloseEvent* event) {
  FormClose();
  event->accept();
}
