#include "shell/main_window.h"

#include <QCloseEvent>

TForm1* Form1 = nullptr;

TForm1::TForm1(QWidget* parent) : QMainWindow(parent) {
  setObjectName("Form1");
  FormCreate();
}

void TForm1::FormCreate() {}

void TForm1::FormClose() {}

void TForm1::closeEvent(QCloseEvent* event) {
  FormClose();
  event->accept();
}
