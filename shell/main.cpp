#include "shell/application.h"
#include "shell/main_window.h"

int main(int argc, char** argv) {
  KorvantaApplication app(argc, argv);
  app.setApplicationName("Kor*va*nta");
  TForm1 form1;
  Form1 = &form1;
  form1.setWindowTitle(QApplication::applicationName());
  form1.show();
  return app.exec();
}
