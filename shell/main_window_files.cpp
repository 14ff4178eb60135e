// Files mode in the main window: the box of the target file.
#include <QComboBox>
#include <QHBoxLayout>

#include "shell/main_window.h"

void TForm1::CreateFileBox(QHBoxLayout* row) {
  SelectFile = new QComboBox(centralWidget());
  SelectFile->setObjectName("SelectFile");
  SelectFile->setEditable(true);
  SelectFile->hide();
  row->addWidget(SelectFile, 1);
}
