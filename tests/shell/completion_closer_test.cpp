// An open completion list goes with the window of its box, however that
// window closes, and only with it.
#include "shell/completion_closer.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace {

struct BoxWindow {
  BoxWindow() {
    auto* layout = new QVBoxLayout(&dialog);
    box = new QLineEdit(&dialog);
    layout->addWidget(box);
    // A child of the window, as a file dialog's completer is.
    completer = new QCompleter(QStringList{"alpha.kvq", "alpine.kvq", "beta.kvq"}, &dialog);
    box->setCompleter(completer);
  }
  // Shows the window and types into its box until its list is open.
  bool openList() {
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    box->setFocus();
    QTest::keyClicks(box, "alp");
    QApplication::processEvents();
    return completer->popup()->isVisible();
  }
  QDialog dialog;
  QLineEdit* box = nullptr;
  QCompleter* completer = nullptr;
};

TEST(CompletionCloser, AnOpenListGoesWithItsWindowAndOnlyWithIt) {
  CloseCompletionsWithTheirWindow(*qApp);
  const struct {
    const char* how;
    std::function<void(QDialog&)> close;
  } ways[] = {
      {"the window manager's close", [](QDialog& d) { d.close(); }},
      {"rejected", [](QDialog& d) { d.reject(); }},
      {"hidden", [](QDialog& d) { d.hide(); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.how);
    BoxWindow closing;
    QWidget other;
    other.show();
    ASSERT_TRUE(closing.openList());
    other.hide();
    QApplication::processEvents();
    EXPECT_TRUE(closing.completer->popup()->isVisible()) << "another window's going closed the list";
    way.close(closing.dialog);
    QApplication::processEvents();
    EXPECT_FALSE(closing.dialog.isVisible());
    EXPECT_FALSE(closing.completer->popup()->isVisible()) << "the list stayed on the screen";
    // Entries that come in late open the list again: not without its window.
    closing.completer->complete();
    QApplication::processEvents();
    EXPECT_FALSE(closing.completer->popup()->isVisible()) << "the list opened after its window went";
  }
}

}  // namespace
