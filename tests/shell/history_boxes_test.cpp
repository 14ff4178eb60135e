// Every editable list box of the program's windows keeps what the user
// types: nothing from its list is completed into the text (the typing itself
// is tried on the search dialog's boxes and the file box, in their tests).
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include "core/ports.h"
#include "core/services.h"
#include "tests/shell/program_folder_env.h"
#include "tests/shell/shown_main_window.h"
#include "tests/support/port_check.h"
#include "tests/support/scoped_ports.h"

namespace {

TEST(HistoryBoxes, NoEditableBoxCompletesInline) {
  // The table header the window made goes back after it.
  testsupport::ProgramStateBack stateBack;
  testsupport::PortsPutBack ports;
  ProgramFolderEnv folder{"boxes"};
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  std::vector<QComboBox*> boxes;
  for (QWidget* top : QApplication::topLevelWidgets())
    for (QComboBox* box : top->findChildren<QComboBox*>())
      if (box->isEditable()) boxes.push_back(box);
  // The search dialog's three, the file box, the group boxes, the table's
  // language box: every one, also those made later.
  ASSERT_GE(boxes.size(), 7u);
  for (QComboBox* box : boxes) {
    const QCompleter* completer = box->completer();
    EXPECT_TRUE(!completer || completer->completionMode() != QCompleter::InlineCompletion)
        << box->objectName().toStdString() << " completes into the typed text";
  }
  form->close();
}

}  // namespace
