#pragma once
#include <QApplication>

// The application object. Errors that escape an event handler are shown in
// the standard error box and the program goes on, as a VCL program does; Qt
// itself would let them tear down the event loop.
class KorvantaApplication : public QApplication {
 public:
  KorvantaApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;

  // Text of the standard error box for an escaped error (also for tests).
  static QString ErrorBoxText(const std::exception& e);
};

// The standard error box for an error that ended an event handler or a
// start-up step; the program goes on. Every such error is shown here.
void ShowStandardErrorBox(const std::exception& e);
