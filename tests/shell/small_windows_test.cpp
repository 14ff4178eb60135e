// The message port inside a modal loop, the topmost rule's windows, the
// justified text layout, the manual descriptor and the set-filter window.
#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QWindow>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/active_form.h"
#include "core/ports.h"
#include "core/program_folder.h"
#include "core/services.h"
#include "core/settings.h"
#include "shell/forms/about_form.h"
#include "shell/justified_text.h"
#include "shell/main_window.h"
#include "shell/forms/message_form.h"
#include "shell/message_port.h"
#include "shell/topmost.h"
#include "tests/shell/program_folder_env.h"
#include "tests/shell/shown_main_window.h"
#include "tests/support/gui_wait.h"
#include "tests/support/port_check.h"
#include "tests/support/scoped_ports.h"
#include "tests/support/temp_dir.h"
#include "tests/support/source_dir.h"

namespace fs = std::filesystem;

namespace {

// ---- The message port ----

struct Seen {
  std::uint32_t msg;
  std::uint64_t w, l;
};

TEST(MessagePort, PostedMessagesReachTheHandlerInsideAModalWindow) {
  QWidget owner;
  InstallMessagePort(&owner);
  ASSERT_TRUE(MessagePort());
  std::vector<Seen> seen;
  MessagePort()->handler = [&seen](std::uint32_t m, std::uint64_t w, std::uint64_t l, bool&) {
    seen.push_back({m, w, l});
  };
  TForm6 form;
  std::vector<Seen> seenWhileOpen;
  QTimer::singleShot(0, [&] {
    // From another thread, as the hook's and the picker's senders post.
    std::thread sender([] {
      for (std::uint32_t m = 2049; m <= 2052; ++m) PostAppMessage(m, m - 2000, 7);
    });
    sender.join();
    QTimer::singleShot(50, [&] {
      seenWhileOpen = seen;
      QTest::mouseClick(form.no, Qt::LeftButton);
    });
  });
  EXPECT_FALSE(form.AskQuestion("Q", "modal"));
  ASSERT_EQ(seenWhileOpen.size(), 4u) << "messages waited for the modal window to close";
  for (std::uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(seenWhileOpen[i].msg, 2049 + i);
    EXPECT_EQ(seenWhileOpen[i].w, 49 + i);
    EXPECT_EQ(seenWhileOpen[i].l, 7u);
  }
}

// ---- Topmost ----

TEST(Topmost, CodesNameShownFormsOnly) {
  TForm1* saved = Form1;
  QWidget main;
  main.setObjectName("Form1");
  TForm10 about;
  TForm15 filter;
  about.show();
  // 10: shown; 15: hidden; lists, popups, unknown codes and the editor
  // without an open editor: nothing.
  EXPECT_EQ(TopmostTarget(10), &about);
  EXPECT_EQ(TopmostTarget(15), nullptr);
  for (int code : {0, 7, 14, 18, 32, 33, 37, 41, 60, 79, 99}) EXPECT_EQ(TopmostTarget(code), nullptr) << code;
  about.close();
  EXPECT_EQ(TopmostTarget(10), nullptr) << "a hidden form is not brought back";
  Form1 = saved;
}

TEST(Topmost, NothingIsPlacedWhileStayOnTopIsOff) {
  TForm10 about;
  about.show();
  ActiveFormId = 10;
  Settings.AlwaysOnTop = 0;
  EXPECT_EQ(ActiveFormToPlace(), nullptr);
  Settings.AlwaysOnTop = 1;
  EXPECT_EQ(ActiveFormToPlace(), &about) << "switched on, the next tick places the form in use";
  ActiveFormId = 0;
  EXPECT_EQ(ActiveFormToPlace(), nullptr);
  Settings.AlwaysOnTop = 0;
  about.close();
}

TEST(Topmost, KeepOnTopLeavesTheWindowShown) {
  if (QGuiApplication::platformName() != QLatin1String("xcb"))
    GTEST_SKIP() << "stacking needs an X server (run with QT_QPA_PLATFORM=xcb under Xvfb)";
  TForm10 about;
  about.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&about, testsupport::kGuiDeadlineMs));
  for (int tick = 0; tick < 3; ++tick) KeepOnTop(&about);
  // Still shown once the placing and what the window system answered were handed over.
  testsupport::DeliverPosted();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&about, testsupport::kGuiDeadlineMs));
  EXPECT_TRUE(about.isVisible()) << "placing the window must not hide it";
  EXPECT_TRUE(about.windowHandle()->flags() & Qt::WindowStaysOnTopHint);
  about.close();
}

// ---- Justified text, 10 pixels a character, box 100 ----

int Mono(const std::u16string& s) { return static_cast<int>(s.size()) * 10; }

std::vector<TJustifiedPiece> Layout(const std::u16string& text) { return LayoutJustifiedText(100, 12, Mono, text); }

TEST(JustifiedText, ShortTextIsNotStretched) {
  const auto pieces = Layout(u"one two");
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0].text, u"one two");
  EXPECT_EQ(pieces[0].x, 0);
}

TEST(JustifiedText, FullLinesReachBothEdgesTheLastDoesNot) {
  // A line that would reach the edge exactly is already full.
  const std::u16string text = u"aaa bbb cc dddd eee ff gg hh";
  ASSERT_EQ(WrapText(100, Mono, text), (std::vector<std::u16string>{u"aaa bbb", u"cc dddd", u"eee ff gg", u"hh"}));
  const auto pieces = Layout(text);
  ASSERT_EQ(pieces.size(), 8u);
  // Every line's last piece: the full ones end at the right edge.
  const std::size_t lastOfLine[] = {1, 3, 6};
  for (std::size_t i : lastOfLine) EXPECT_EQ(pieces[i].x + Mono(pieces[i].text), 100) << i;
  EXPECT_EQ(pieces[7].text, u"hh");
  EXPECT_EQ(pieces[7].x, 0);
  EXPECT_EQ(pieces[7].y, 36);
  // "eee ff gg": 30 free over two gaps, 15 each.
  EXPECT_EQ(pieces[5].x, 45);
}

TEST(JustifiedText, CarriageReturnLineStaysLeftWithoutTheReturn) {
  const auto pieces = Layout(u"ab cd\rlast");
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].text, u"ab cd");
  EXPECT_EQ(pieces[0].x, 0);
  EXPECT_EQ(pieces[1].text, u"last");
  EXPECT_EQ(pieces[1].y, 12);
}

TEST(JustifiedText, HyphenatedWordSplitsAfterItsHyphenOthersMoveWhole) {
  EXPECT_EQ(WrapText(100, Mono, u"aaaa well-known"), (std::vector<std::u16string>{u"aaaa well-", u"known"}));
  EXPECT_EQ(WrapText(100, Mono, u"aaaa wellknown"), (std::vector<std::u16string>{u"aaaa", u"wellknown"}));
  EXPECT_EQ(HyphenMarks(u"a-b-"), "acac");
}

TEST(JustifiedText, TwoBlanksTakeTwoGapShares) {
  // "a  b cc dddd" is 12 wide: "a  b cc" then the rest; gaps at 1, 2 and 4.
  const auto pieces = Layout(u"a  b cc dddddd");
  ASSERT_GE(pieces.size(), 4u);
  EXPECT_EQ(pieces[0].text, u"a");
  EXPECT_EQ(pieces[1].text, u"");
  // Free 100 - 40 = 60 over 3 gaps: 20 each.
  EXPECT_EQ(pieces[1].x, 30);
  EXPECT_EQ(pieces[2].text, u"b");
  EXPECT_EQ(pieces[2].x, 50);
  EXPECT_EQ(pieces[3].x + Mono(pieces[3].text), 100);
}

TEST(JustifiedText, OverWideWordWithoutHyphenEndsAndTheTextGoesOn) {
  const std::u16string word(30, u'x');
  const auto lines = WrapText(100, Mono, word + u" tail");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], word);
  EXPECT_EQ(lines[1], u"tail");
  const auto hyphened = WrapText(100, Mono, u"xxxxxxxxxxxx-yyyy-zz next");
  EXPECT_EQ(hyphened.front(), u"xxxxxxxxxxxx-");
  EXPECT_TRUE(Layout(u"").empty());
}

// ---- The manual ----

TEST(Manual, DescriptorFirstLineNamesTheDocument) {
  testsupport::TempDir dir("manual");
  const fs::path helpDir = dir.path() / "Help";
  fs::create_directories(helpDir);
  const std::string saved = ProgramDir;
  ProgramDir = dir.path().string() + "/";
  Settings.ManualLanguage.set("english");
  const std::string help = ProgramDir + "Help/";
  for (const char* name : {"m.pdf", "x", "x.desktop", "shared.pdf"}) std::ofstream(helpDir / name) << "doc";
  std::ofstream(dir.path() / "outside.pdf") << "doc";
  std::ofstream(helpDir / "tool.sh") << "#!/bin/sh\n";
  fs::permissions(helpDir / "tool.sh", fs::perms::owner_all);
  fs::permissions(helpDir / "shared.pdf", fs::perms::others_write, fs::perm_options::add);
  fs::create_symlink(dir.path() / "outside.pdf", helpDir / "linked.pdf");
  struct Row {
    const char* line;  // nullptr: no descriptor
    std::string target;
  };
  const Row rows[] = {
      {"m.pdf\r", help + "m.pdf"},
      {"x", help + "x"},
      // Only a document of the Help folder: paths of any form are refused.
      {"C:\\doc\\m.pdf", ""},
      {"\\\\srv\\m.pdf", ""},
      {"/usr/share/doc/m.pdf", ""},
      {"../outside.pdf", ""},
      {"..", ""},
      {"linked.pdf", ""},
      {"missing.pdf", ""},
      {"", ""},
      {nullptr, ""},
      {"tool.sh", ""},
      {"x.desktop", ""},
      {"shared.pdf", ""},
  };
  for (const Row& r : rows) {
    fs::remove(helpDir / "english.mnl");
    if (r.line) std::ofstream(helpDir / "english.mnl", std::ios::binary) << r.line << "\nsecond\n";
    EXPECT_EQ(ManualToOpen(), r.target) << (r.line ? r.line : "(none)");
  }

  // The language names a descriptor of the Help folder, nothing else.
  std::ofstream(helpDir / "english.mnl", std::ios::binary) << "m.pdf\n";
  fs::create_directories(dir.path() / "Other");
  std::ofstream(dir.path() / "Other" / "evil.mnl", std::ios::binary) << "m.pdf\n";
  for (const char* language : {"../Other/evil", "../Help/english", "/etc/evil", ""}) {
    Settings.ManualLanguage.set(language);
    EXPECT_EQ(ManualToOpen(), "") << language;
  }
  Settings.ManualLanguage.set("english");
  EXPECT_EQ(ManualToOpen(), help + "m.pdf");

  // A descriptor others could change is refused, and the user is told which and why.
  fs::permissions(helpDir / "english.mnl", fs::perms::group_write, fs::perm_options::add);
  std::string refusal;
  EXPECT_EQ(ManualToOpen(&refusal), "");
  EXPECT_EQ(refusal, help + "english.mnl is not opened: it is writable by its group.");
  ResetHeadlessUi();
  OpenManual();
  EXPECT_TRUE(Headless().openedDocuments.empty());
  ASSERT_EQ(Headless().messages.size(), 1u);
  EXPECT_EQ(Headless().messages[0].text, refusal);
  ResetHeadlessUi();
  ProgramDir = saved;
}

// Help and Help/Manual open the manual the program ships, through the
// desktop's opener; the page is a manual of the program's road.
TEST(Manual, HelpAndManualOpenTheShippedPage) {
  // The table header the window made goes back after it.
  testsupport::ProgramStateBack stateBack;
  testsupport::PortsPutBack ports;
  ProgramFolderEnv folder("shipped");
  for (const char* name : {"english.mnl", "english.html"})
    fs::copy_file(fs::path(testsupport::SourceDir()) / "data/Help" / name, folder.path() / "Help" / name);
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  struct Opener : ShellSide {
    std::vector<std::string> opened;
    void OpenDocument(const std::string& path) override { opened.push_back(path); }
  } opener;
  testsupport::ScopedShellSide openerGuard(&opener);
  Settings.ManualLanguage.set("english");
  form->LHelp->click();
  auto* manual = form->findChild<QAction*>("Manual1");
  ASSERT_TRUE(manual);
  manual->trigger();
  const std::string page = (folder.path() / "Help" / "english.html").string();
  EXPECT_EQ(opener.opened, (std::vector<std::string>{page, page}));
  std::ifstream in(page);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const char* step : {"Select process", "Search", "Filter", "Add", "Freeze", "Save", "Run new process",
                           "ptrace_scope=0", "as root"})
    EXPECT_NE(text.find(step), std::string::npos) << "the manual does not tell of " << step;
  // A right on the program file would be lent to every user who starts it.
  for (const char* unsafe : {"setcap cap_", "+ep"})
    EXPECT_EQ(text.find(unsafe), std::string::npos) << "the manual advises " << unsafe;
  form->close();
}

TEST(About, BuildDateInTheTemplatesInputForm) {
  EXPECT_EQ(BuildDateText("Dec 13 2026"), "12/13/2026");
  EXPECT_EQ(BuildDateText("Mar  5 2027"), "03/05/2027");
  EXPECT_EQ(BuildDateText(), BuildDateText(__DATE__));
  EXPECT_EQ(BuildDateText("?"), "");
}

// ---- The set-filter window ----

TEST(SetFilter, EmptyOkStaysCancelEmptiesAcceptedTextIsKeptCut) {
  TForm15 form;
  GroupNamePrompt = false;
  Settings.SetFilterText.set("old");
  form.show();
  EXPECT_EQ(form.Edit1->text(), "old");
  EXPECT_EQ(ActiveFormId, 15);
  form.Edit1->clear();
  QTest::mouseClick(form.BitBtn1, Qt::LeftButton);
  EXPECT_TRUE(form.isVisible()) << "an empty OK keeps the window open";
  form.Edit1->setText(QString(100, QLatin1Char('7')));
  QTest::mouseClick(form.BitBtn1, Qt::LeftButton);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(Settings.SetFilterText.str(), std::string(80, '7'));
  form.show();
  form.Edit1->setText("typed");
  QTest::mouseClick(form.BitBtn2, Qt::LeftButton);
  EXPECT_TRUE(form.Edit1->text().isEmpty());
  form.show();
  EXPECT_EQ(form.Edit1->text().toStdString(), std::string(80, '7')) << "the last accepted text comes back";
  form.close();
  // As a name prompt: not prefilled, OK ends the prompt, nothing stored.
  GroupNamePrompt = true;
  form.Edit1->clear();
  QTimer::singleShot(0, [&] {
    EXPECT_TRUE(form.Edit1->text().isEmpty());
    form.Edit1->setText("Group A");
    QTest::mouseClick(form.BitBtn1, Qt::LeftButton);
  });
  EXPECT_EQ(form.exec(), QDialog::Accepted);
  EXPECT_EQ(form.Edit1->text(), "Group A");
  EXPECT_EQ(Settings.SetFilterText.str(), std::string(80, '7'));
  GroupNamePrompt = false;
}

}  // namespace
