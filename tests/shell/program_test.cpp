// The real program: its main window comes up, and closing it writes the
// settings file; a damaged settings file ends the program before any window.
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/pass_view.h"
#include "core/ports.h"
#include "core/program_folder.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/testing.h"
#include "shell/main_window.h"
#include "shell/display_check.h"
#include "shell/x11_window_control.h"
#include "shell/forms/message_form.h"
#include "shell/qt_shell_side.h"
#include "shell/take_back.h"
#include "table/languages.h"
#include "table/table_entries.h"
#include "table/table_file.h"
#include "table/table_info.h"
#include "table/table_side.h"
#include "shell/startup.h"
#include "tests/shell/shown_main_window.h"
#include "tests/shell/program_folder_env.h"
#include "tests/support/gui_wait.h"
#include "tests/support/port_check.h"
#include "tests/support/temp_dir.h"
#include "tests/support/scoped_ports.h"

namespace fs = std::filesystem;

namespace {

class ProgramFolder : public ::testing::Test {
 protected:
  // The target, table and search the test sets go back after it.
  testsupport::ProgramStateBack stateBack;
  // Goes last: the ports the program's wiring and windows installed go back.
  testsupport::PortsPutBack ports;
  void SetUp() override {
    ResetHeadlessUi();
    // A tampered file earlier in the same run blocks saving for the process.
    testing_hooks::ResetConfigSaveBlock();
  }
  void TearDown() override { InstallShellSide(nullptr); }
  fs::path settingsFile() const { return dir / (ExeBaseName + ".cfg"); }
  ProgramFolderEnv folder{"prog"};
  fs::path dir = folder.path();
};

TEST_F(ProgramFolder, MainWindowShowsAndClosingSavesSettings) {
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  EXPECT_EQ(form->windowTitle(), QString("Korvanta ") + kProgramVersion) << "the name and the version of the build";
  EXPECT_TRUE(form->isVisible());
  // The windows of a pass exist from the start and belong to the main window.
  EXPECT_TRUE(form->findChild<QWidget*>("Form5"));
  EXPECT_TRUE(form->findChild<QWidget*>("Form17"));
  EXPECT_EQ(Settings.WorkDir.str(), ProgramDir + "Temp/");
  std::ofstream(dir / "Temp" / "memtemp.a1") << "x";
  form->close();
  EXPECT_FALSE(fs::exists(dir / "Temp" / "memtemp.a1")) << "temporary result files outlive the program";
  EXPECT_TRUE(fs::exists(settingsFile()));
  EXPECT_EQ(fs::file_size(settingsFile()), sizeof(TSettings));
}

// A program folder whose Temp/ others may write to is not where the target's
// memory goes: the work folder is the user's cache folder, made private, and
// it is cleaned at the end like Temp/ would be.
TEST_F(ProgramFolder, AWorkFolderOthersCanWriteIsPassedOverForThePrivateCache) {
  testsupport::TempDir cache{"cache"};
  setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
  ASSERT_EQ(::chmod((dir / "Temp").c_str(), 0777), 0);
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  const std::string work = cache.dir() + "korvanta/";
  EXPECT_EQ(Settings.WorkDir.str(), work);
  struct stat st {};
  ASSERT_EQ(::lstat(work.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  std::ofstream(work + "memtemp.a1") << "x";
  form->close();
  unsetenv("XDG_CACHE_HOME");
  EXPECT_FALSE(fs::exists(work + "memtemp.a1")) << "temporary result files outlive the program";
  EXPECT_FALSE(fs::exists(dir / "Temp" / ".korvanta.lock")) << "the shared Temp/ was used";
}

// A damaged settings file is kept aside, the program runs on the defaults,
// and the message that names the kept file shows once the window is up.
TEST_F(ProgramFolder, TamperedSettingsFileIsKeptAsideAndTheProgramRunsOnDefaults) {
  {
    auto form = CreateMainWindow();
    ASSERT_TRUE(form);
    form->close();
  }
  ASSERT_TRUE(fs::exists(settingsFile()));
  {
    std::fstream f(settingsFile(), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(100);
    f.put('\x5A');
  }
  ResetHeadlessUi();
  auto form = CreateMainWindow();
  ASSERT_TRUE(form);
  EXPECT_FALSE(TerminationRequested());
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), testsupport::kGuiDeadlineMs));
  const std::string kept = settingsFile().string() + ".damaged";
  EXPECT_TRUE(fs::exists(kept));
  EXPECT_TRUE(Headless().plainMessages.empty());
  std::vector<UiMessage> notes;
  for (const UiMessage& m : Headless().messages)
    if (m.text.find(kept) != std::string::npos) notes.push_back(m);
  ASSERT_EQ(notes.size(), 1u) << "named once";
  EXPECT_TRUE(notes[0].modal) << "a later message would replace it unread";
  form->close();
  EXPECT_EQ(fs::file_size(settingsFile()), sizeof(TSettings)) << "the session's settings are saved beside it";
}

// A save that fails at exit says so, with the system's reason.
TEST_F(ProgramFolder, AFailedSaveAtExitSaysWhy) {
  auto form = CreateMainWindow();
  ASSERT_TRUE(form);
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), testsupport::kGuiDeadlineMs));
  // A folder in the file's place: the new file cannot be renamed over it.
  fs::create_directories(settingsFile() / "inside");
  ResetHeadlessUi();
  form->close();
  ASSERT_EQ(Headless().messages.size(), 1u);
  const UiMessage& m = Headless().messages[0];
  EXPECT_NE(m.text.find(settingsFile().string()), std::string::npos) << m.text;
  EXPECT_NE(m.text.find(std::strerror(EISDIR)), std::string::npos) << m.text;
  EXPECT_TRUE(m.modal) << "the program would end before it could be read";
}

TEST_F(ProgramFolder, MessageWithoutModalReturnsAtOnce) {
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  ShowMessageForm("Caption", "Nothing found", false);  // a modal window would block here
  InstallShellSide(nullptr);
  TForm6* box = Form6;
  ASSERT_TRUE(box);
  EXPECT_TRUE(box->isVisible());
  EXPECT_EQ(box->parentWidget(), form.get()) << "the message window belongs to the main window";
  EXPECT_EQ(box->Label1->text(), "Nothing found");
  EXPECT_EQ(box->windowTitle(), "Caption");
  box->close();
  form->close();
}

TEST_F(ProgramFolder, StartedProgramHasEveryRequiredPortInstalled) {
  InstallShellSide(nullptr);
  InstallPassView(nullptr);
  InstallTableSide(nullptr);
  ASSERT_EQ(PortsLeftHeadless(), (std::vector<std::string>{"ShellSide", "PassView", "TableSide"}))
      << "the check misses a headless port";
  // Wired and started as main() does it.
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  EXPECT_EQ(PortsLeftHeadless(), std::vector<std::string>{});
  EXPECT_TRUE(dynamic_cast<QtShellSide*>(&ShellPort())) << "the shell's port is not the GUI's";
  EXPECT_TRUE(dynamic_cast<AddressTableSide*>(&TablePort())) << "the table's port is not the table's";
  form->close();
}

// SaveConfig takes back what the live forms hold: the main window's size and
// the three font objects.
TEST_F(ProgramFolder, ClosingTakesBackTheWindowSizeAndTheFonts) {
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  form->resize(700, 500);
  TableFontObject.font.setPointSize(17);
  FaceFontObject.font.setBold(true);
  EditFontObject.color = 0x00123456;
  form->close();
  ASSERT_TRUE(fs::exists(settingsFile()));
  TSettings saved{};
  std::ifstream(settingsFile(), std::ios::binary).read(reinterpret_cast<char*>(&saved), sizeof saved);
  EXPECT_EQ(saved.MainWidth, 700);
  EXPECT_EQ(saved.MainHeight, 500);
  EXPECT_EQ(saved.TableFont.Size, 17);
  EXPECT_NE(saved.FaceFont.Style & 1, 0) << "bold";
  EXPECT_EQ(saved.EditFont.Color, 0x00123456u);
}

// The build's program folder and everything it ships can be changed by
// their owner only, whatever the umask of the build: the hot-key plugin and
// the manual are refused from a folder others can write.
TEST(BuiltProgramFolder, IsWritableByItsOwnerOnly) {
  const char* exe = std::getenv("KORVANTA_PROGRAM");
  ASSERT_TRUE(exe && *exe);
  const fs::path folder = fs::path(exe).parent_path();
  std::vector<fs::path> all{folder};
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder)) all.push_back(e.path());
  for (const fs::path& p : all) {
    struct stat st {};
    ASSERT_EQ(::lstat(p.c_str(), &st), 0) << p;
    if (S_ISLNK(st.st_mode)) continue;
    EXPECT_EQ(st.st_mode & (S_IWGRP | S_IWOTH), 0u) << p << " can be changed by others than its owner";
  }
}

// True once the process has a handler for SIGTERM: its event loop is about to run.
bool CatchesSigterm(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigCgt:", 0) == 0) {
      unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
      return (mask >> (SIGTERM - 1)) & 1;
    }
  }
  return false;
}

TEST_F(ProgramFolder, ProgramBinaryEndsCleanlyOnTermAndSavesSettings) {
  const char* exe = std::getenv("KORVANTA_PROGRAM");
  ASSERT_TRUE(exe && *exe);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    execl(exe, exe, static_cast<char*>(nullptr));
    _exit(127);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!CatchesSigterm(pid) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "program died by a signal";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(fs::exists(dir / "korvanta.cfg"));
}

std::string FileText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The files of a folder whose names start with a stem and hold " (recovered ".
std::vector<fs::path> RecoveredFiles(const fs::path& folder, const std::string& stem) {
  std::vector<fs::path> found;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(stem, 0) == 0 && name.find(" (recovered ") != std::string::npos && name.size() > 4 && name.substr(name.size() - 4) == ".kvq")
      found.push_back(e.path());
  }
  return found;
}

void AddNamedEntry(std::uint64_t addr, const std::string& desc) {
  AddElem(false, addr, "", "", 4, false, 1, 0, false, false, "", desc, nullptr, false, 0, false, 0, false, "");
}

// A signal ends the session without a question: the unsaved table goes to a
// new file beside its own (which stays as it was), the settings are saved,
// the work folder is cleaned; the next start names the recovered file once.
TEST_F(ProgramFolder, ASignalKeepsTheUnsavedTableAndTheNextStartNamesIt) {
  const fs::path mine = dir / "Tables" / "mine.kvq";
  {
    auto form = ShownMainWindow();
    ASSERT_TRUE(form);
    InstallShellSide(nullptr);  // nothing may wait for an answer
    ResetHeadlessUi();
    std::ofstream(mine) << "the user's own file";
    AddNamedEntry(0x1000, "kept");
    AddNamedEntry(0x2000, "also kept");
    TTableInfo.LoadFileName = mine.string();
    TTableInfo.WasChanged = true;
    std::ofstream(dir / "Temp" / "memtemp.a1") << "x";
    fs::remove(settingsFile());

    SaveSessionOnSignal(SIGTERM);
    EXPECT_TRUE(Headless().messages.empty()) << "a signal's end asks and shows nothing";
    EXPECT_EQ(FileText(mine), "the user's own file");
    const std::vector<fs::path> recovered = RecoveredFiles(dir / "Tables", "mine");
    ASSERT_EQ(recovered.size(), 1u);
    TTableFileData data;
    ASSERT_EQ(ReadTableText(FileText(recovered[0]), data), TTableReadResult::Ok);
    ASSERT_EQ(data.Entries.size(), 2u);
    EXPECT_EQ(data.Entries[1].Desc[0], "also kept");
    EXPECT_TRUE(fs::exists(settingsFile()));
    EXPECT_FALSE(fs::exists(dir / "Temp" / "memtemp.a1"));
    // A second signal, or the close after it, does nothing more.
    SaveSessionOnSignal(SIGTERM);
    form->close();
    EXPECT_EQ(RecoveredFiles(dir / "Tables", "mine").size(), 1u);
    ElemList.clear();
    TTableInfo = TTableInfoRecord{};

    // The next start says where the table is, once.
    for (int start = 0; start < 2; ++start) {
      ResetHeadlessUi();
      auto next = CreateMainWindow();
      ASSERT_TRUE(next);
      next->show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(next.get(), testsupport::kGuiDeadlineMs));
      int named = 0;
      for (const UiMessage& m : Headless().messages)
        if (m.text == RecoveredTableText(recovered[0].string())) ++named;
      EXPECT_EQ(named, start == 0 ? 1 : 0) << "start " << start;
      next->close();
    }
  }
  // An unchanged table leaves no recovery file.
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  AddNamedEntry(0x1000, "saved");
  TTableInfo.WasChanged = false;
  SaveSessionOnSignal(SIGINT);
  form->close();
  EXPECT_EQ(RecoveredFiles(dir / "Tables", "mine").size(), 1u);
  ElemList.clear();
  TTableInfo = TTableInfoRecord{};
}

// The note of a table kept at a signal's end goes only once the user has
// seen its message: a run that ends while the message waits names it again.
class NoteWatchingShell : public ShellSide {
 public:
  explicit NoteWatchingShell(fs::path note) : note_(std::move(note)) {}
  std::vector<std::string> shown;
  std::vector<bool> noteThere;
  void ShowMessage(const std::string& caption, const std::string& text, bool modal) override {
    ShellSide::ShowMessage(caption, text, modal);
    shown.push_back(text);
    noteThere.push_back(fs::exists(note_));
  }

 private:
  fs::path note_;
};

TEST_F(ProgramFolder, TheNoteOfAKeptTableGoesOnlyOnceTheUserHasSeenIt) {
  InitProgramPaths(QCoreApplication::applicationFilePath().toStdString());
  const fs::path note = dir / (ExeBaseName + ".recovered");
  const std::string kept = (dir / "Tables" / "mine (recovered 2026-01-02 03-04-05).kvq").string();
  // A table kept, and one that could not be kept anywhere.
  const std::string why = "/x/Tables: it is a link; /home/u/.local/share/korvanta/Tables: No space left on device";
  // Entries of copies ended together, one after another.
  const std::string what = "\"/x/Tables/mine.kvq\" (2 entries)";
  const std::string both = kept + std::string(1, '\0') + "not kept: " + what + "\n" + why;
  const std::pair<std::string, std::string> notes[] = {
      {kept, RecoveredTableText(kept)},
      {"not kept: " + why, LostTableText(why)},
      {"not kept: " + what + "\n" + why, LostTableText(why, what)},
      {both, "The last sessions were ended by the system before their tables were saved.\nA table was kept as " + kept +
                 ".\nThe table " + what + " could not be kept anywhere (" + why + ")."}};
  for (const auto& [noteText, shownText] : notes) {
    SCOPED_TRACE(noteText);
    std::ofstream(note) << noteText;
    for (int start = 0; start < 2; ++start) {
      NoteWatchingShell shell(note);
      testsupport::ScopedShellSide shellGuard(&shell);
      auto form = CreateMainWindow();
      ASSERT_TRUE(form);
      form->show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), testsupport::kGuiDeadlineMs));
      const auto named = std::find(shell.shown.begin(), shell.shown.end(), shownText);
      if (start == 0) {
        ASSERT_NE(named, shell.shown.end()) << "the note was not told";
        EXPECT_TRUE(shell.noteThere[static_cast<std::size_t>(named - shell.shown.begin())])
            << "the note went before the user saw it";
        EXPECT_FALSE(fs::exists(note)) << "the note stays after it was seen";
      } else {
        EXPECT_EQ(named, shell.shown.end()) << "named again after it was seen";
      }
      form->close();
    }
  }
}

// The note is read only as the user's own small regular file: a link, a
// named pipe (which would hold the start for good) or a huge file at its
// name is neither read nor shown, and the start goes on.
TEST_F(ProgramFolder, TheNoteIsReadOnlyAsTheUsersOwnSmallFile) {
  InitProgramPaths(QCoreApplication::applicationFilePath().toStdString());
  const fs::path note = dir / (ExeBaseName + ".recovered");
  testsupport::TempDir elsewhere{"elsewhere"};
  const std::string secret = "/the other file's text.kvq";
  std::ofstream(elsewhere.file("other")) << secret;
  struct Case {
    const char* what;
    std::function<void()> plant;
    bool needsRoot;
  };
  const Case cases[] = {
      {"a link", [&] { fs::create_symlink(elsewhere.file("other"), note); }, false},
      {"a named pipe", [&] { ASSERT_EQ(::mkfifo(note.c_str(), 0600), 0); }, false},
      {"a huge file", [&] { std::ofstream(note) << secret << std::string(1 << 20, 'x'); }, false},
      {"another user's file",
       [&] {
         std::ofstream(note) << secret;
         ASSERT_EQ(::chown(note.c_str(), 65534, 65534), 0);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && ::geteuid() != 0) {
      std::cout << "[ SKIPPED  ] case \"" << c.what << "\": needs root to give a file to another user\n";
      continue;
    }
    c.plant();
    ResetHeadlessUi();
    auto form = CreateMainWindow();
    ASSERT_TRUE(form);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), testsupport::kGuiDeadlineMs));
    for (const UiMessage& m : Headless().messages)
      EXPECT_EQ(m.text.find("the other file"), std::string::npos) << "shown: " << m.text;
    form->close();
    std::error_code ec;
    fs::remove(note, ec);
  }
}

// Run as root, a tables folder that is a link (or another user's folder) is
// not where the kept table goes: it goes to the user's own data folder.
TEST_F(ProgramFolder, ASignalNeverKeepsTheTableInATablesFolderThatIsALinkOrAnothers) {
  testsupport::TempDir data{"data"};
  testsupport::TempDir chosen{"chosen"};
  setenv("XDG_DATA_HOME", data.path().c_str(), 1);
  const bool root = ::geteuid() == 0;
  for (const bool link : {true, false}) {
    SCOPED_TRACE(link ? "a link" : "another user's folder");
    if (!link && !root) {
      std::cout << "[ SKIPPED  ] case \"another user's folder\": needs root to give a folder to another user\n";
      continue;
    }
    fs::remove_all(dir / "Tables");
    if (link) {
      fs::create_directory_symlink(chosen.path(), dir / "Tables");
    } else {
      fs::create_directory(dir / "Tables");
      ASSERT_EQ(::chown((dir / "Tables").c_str(), 65534, 65534), 0);
    }
    auto form = ShownMainWindow();
    ASSERT_TRUE(form);
    InstallShellSide(nullptr);
    AddNamedEntry(0x1000, "kept");
    TTableInfo.WasChanged = true;
    SaveSessionOnSignal(SIGTERM);
    form->close();
    ElemList.clear();
    TTableInfo = TTableInfoRecord{};
    EXPECT_TRUE(fs::is_empty(chosen.path()));
    if (!link) { EXPECT_TRUE(fs::is_empty(dir / "Tables")); }
    const std::vector<fs::path> kept = RecoveredFiles(data.path() / "korvanta" / "Tables", "");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(FileText(dir / (ExeBaseName + ".recovered")), kept[0].string());
    fs::remove(kept[0]);
    // The next start would wait on its message about it.
    fs::remove(dir / (ExeBaseName + ".recovered"));
  }
  unsetenv("XDG_DATA_HOME");
}

// The real program: a changed table (a table named on the command line with
// its other language merged in) and SIGTERM; it ends at once, the table is
// in a recovery file beside the user's untouched files; the next start,
// waiting on its message, ends as promptly on SIGHUP and takes the note.
TEST_F(ProgramFolder, TheProgramEndsPromptlyOnASignalAndKeepsItsUnsavedTable) {
  const char* exe = std::getenv("KORVANTA_PROGRAM");
  ASSERT_TRUE(exe && *exe);
  const fs::path russian = dir / "Tables" / "game_russian.kvq", english = dir / "Tables" / "game_english.kvq";
  ElemList.clear();
  TTableInfo = TTableInfoRecord{};
  TableLanguages.Default();
  AddNamedEntry(0x1000, "One");
  TableLanguages.LanguageName[0] = "russian";
  ASSERT_TRUE(SaveTableAs(russian.string()));
  TableLanguages.LanguageName[0] = "english";
  ElemList.front()->item.Desc[0] = "Un";
  ASSERT_TRUE(SaveTableAs(english.string()));
  ElemList.clear();
  TTableInfo = TTableInfoRecord{};
  TableLanguages.Default();
  const std::string russianBytes = FileText(russian), englishBytes = FileText(english);
  // Settings of the program's own name: the other language is merged at start-up.
  SetDefaultOptions();
  Settings.AutoMerge = 1;
  Settings.AskToSaveTheTable = 1;
  Settings.Checksum = ConfigChecksum();
  const fs::path cfg = dir / "korvanta.cfg";
  std::ofstream(cfg, std::ios::binary).write(reinterpret_cast<const char*>(&Settings), sizeof Settings);
  const fs::path note = dir / "korvanta.recovered";

  const auto start = [&](const std::vector<std::string>& args) {
    const pid_t pid = fork();
    if (pid == 0) {
      setenv("QT_QPA_PLATFORM", "offscreen", 1);
      std::vector<char*> argv{const_cast<char*>(exe)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(exe, argv.data());
      _exit(127);
    }
    return pid;
  };
  // Ends the program with sig and waits; the seconds it took, or -1 when it
  // did not end (it is killed then) or did not exit normally with 0.
  const auto endWith = [](pid_t pid, int sig) {
    const auto sent = std::chrono::steady_clock::now();
    kill(pid, sig);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() - sent > std::chrono::seconds(20)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1.0;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1.0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
  };
  const auto waitFor = [](const std::function<bool()>& ready) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ready() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return ready();
  };

  pid_t pid = start({russian.string()});
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(waitFor([pid] { return CatchesSigterm(pid); })) << "the program did not come up";
  const double took = endWith(pid, SIGTERM);
  ASSERT_GE(took, 0.0) << "the program did not end by itself with status 0";
  EXPECT_LT(took, 5.0) << "it waited for something";
  EXPECT_EQ(FileText(russian), russianBytes);
  EXPECT_EQ(FileText(english), englishBytes);
  const std::vector<fs::path> recovered = RecoveredFiles(dir / "Tables", "game_");
  ASSERT_EQ(recovered.size(), 1u) << "no recovery file";
  TTableFileData data;
  ASSERT_EQ(ReadTableText(FileText(recovered[0]), data), TTableReadResult::Ok);
  ASSERT_EQ(data.Entries.size(), 1u);
  EXPECT_EQ(data.Entries[0].Desc[0], "One");
  EXPECT_EQ(data.Entries[0].Desc[1], "Un") << "the merged language is what was unsaved";
  EXPECT_EQ(FileText(note), recovered[0].string());
  EXPECT_EQ(fs::file_size(cfg), sizeof(TSettings));

  // The next start reads the note, shows where the table went and waits on
  // that message; a signal ends it there as promptly, and the note, not yet
  // seen, stays for the start after.
  const int watch = ::inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, note.c_str(), IN_CLOSE_NOWRITE), 0);
  pid = start({});
  ASSERT_GT(pid, 0);
  pollfd read{watch, POLLIN, 0};
  const bool noteRead = ::poll(&read, 1, 30000) == 1;
  ::close(watch);
  ASSERT_TRUE(noteRead) << "the next start did not read the note";
  ASSERT_TRUE(waitFor([&] { return CatchesSigterm(pid); })) << "the program did not come up";
  const double tookAgain = endWith(pid, SIGHUP);
  ASSERT_GE(tookAgain, 0.0);
  EXPECT_LT(tookAgain, 5.0);
  EXPECT_EQ(RecoveredFiles(dir / "Tables", "game_").size(), 1u) << "nothing was unsaved this time";
  EXPECT_EQ(FileText(note), recovered[0].string()) << "the note went before its message was seen";
}

// Runs the built program with the environment given (nothing else of the
// test's own) and returns its exit status and what it wrote to stderr.
struct ProgramRun {
  int exitCode = -1;
  bool exited = false;
  std::string err;
};

ProgramRun RunProgramWith(const std::vector<std::string>& env, const std::vector<std::string>& args = {}) {
  ProgramRun run;
  const char* exe = std::getenv("KORVANTA_PROGRAM");
  if (!exe || !*exe) return run;
  int pipeFd[2];
  if (pipe(pipeFd) != 0) return run;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFd[1], 2);
    close(pipeFd[0]);
    close(pipeFd[1]);
    std::vector<char*> argv{const_cast<char*>(exe)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    execve(exe, argv.data(), envp.data());
    _exit(127);
  }
  close(pipeFd[1]);
  if (pid < 0) {
    close(pipeFd[0]);
    return run;
  }
  // A program that did start (the fault) is ended after a while.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  char buf[4096];
  for (ssize_t n; (n = read(pipeFd[0], buf, sizeof buf)) > 0;) run.err.append(buf, static_cast<std::size_t>(n));
  close(pipeFd[0]);
  run.exited = WIFEXITED(status);
  run.exitCode = run.exited ? WEXITSTATUS(status) : -1;
  return run;
}

TEST_F(ProgramFolder, WithoutADisplayTheProgramSaysSoInOneLineAndFails) {
  ASSERT_TRUE(std::getenv("KORVANTA_PROGRAM"));
  const std::string folderVar = "KORVANTA_PROGRAM_DIR=" + dir.string();
  std::vector<std::string> env{folderVar};
  if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
  testsupport::TempDir home("home");
  env.push_back("HOME=" + home.path().string());
  // Here no display is named at all.
  const ProgramRun run = RunProgramWith(env);
  ASSERT_TRUE(run.exited) << "the program ended by a signal or hung";
  EXPECT_NE(run.exitCode, 0);
  EXPECT_EQ(run.err, "korvanta: no display: run it in a desktop session, or set DISPLAY\n");
  EXPECT_FALSE(fs::exists(settingsFile())) << "the program ran on without a display";
}

TEST_F(ProgramFolder, ADisplayThatDoesNotAnswerIsNamedInOneLine) {
  ASSERT_TRUE(std::getenv("KORVANTA_PROGRAM"));
  std::vector<std::string> env{"KORVANTA_PROGRAM_DIR=" + dir.string(), "DISPLAY=:947", "QT_QPA_PLATFORM=xcb"};
  if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
  testsupport::TempDir home("home");
  env.push_back("HOME=" + home.path().string());
  const ProgramRun run = RunProgramWith(env);
  ASSERT_TRUE(run.exited) << "the program ended by a signal or hung";
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err.rfind("korvanta: cannot open the display \":947\"", 0), 0u) << run.err;
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
  EXPECT_FALSE(fs::exists(settingsFile())) << "the program ran on without a display";
}

TEST(NoDisplayText, OnlyWhenNoPlatformCanShowAWindow) {
  struct Case {
    const char* display;
    const char* wayland;
    const char* platform;
    std::vector<std::string> args;
    bool refused;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, {}, true},
      {"", "", "", {}, true},
      {":0", nullptr, nullptr, {}, false},
      {nullptr, "wayland-0", nullptr, {}, false},
      {nullptr, nullptr, "xcb", {}, true},
      {nullptr, nullptr, "wayland", {}, true},
      {nullptr, nullptr, "wayland;xcb", {}, true},
      {nullptr, nullptr, "offscreen", {}, false},
      {nullptr, nullptr, "xcb;offscreen", {}, false},
      {nullptr, nullptr, "vnc:size=800x600", {}, false},
      {nullptr, nullptr, nullptr, {"-platform", "offscreen"}, false},
      {nullptr, nullptr, "offscreen", {"-platform", "xcb"}, true},  // the argument wins
      {nullptr, nullptr, nullptr, {"-platform"}, true},
  };
  for (const Case& c : cases) {
    const EnvReader env = [&c](const char* name) -> const char* {
      const std::string n = name;
      if (n == "DISPLAY") return c.display;
      if (n == "WAYLAND_DISPLAY") return c.wayland;
      if (n == "QT_QPA_PLATFORM") return c.platform;
      return nullptr;
    };
    std::vector<std::string> args{"korvanta"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const std::string text = NoDisplayText(env, args, [](const std::string&) { return std::string(); });
    EXPECT_EQ(!text.empty(), c.refused) << (c.display ? c.display : "-") << " " << (c.wayland ? c.wayland : "-")
                                         << " " << (c.platform ? c.platform : "-");
    if (!text.empty()) { EXPECT_EQ(text.find('\n'), std::string::npos) << "one line"; }
  }
}

// A named X display that does not answer is refused before the GUI library
// aborts with its own advice; a list that can fall back, or a Wayland
// session, is left to the library.
TEST(NoDisplayText, ADeadXDisplayIsNamed) {
  struct Case {
    const char* display;
    const char* wayland;
    const char* platform;
    bool refused;
  };
  const Case cases[] = {
      {":97", nullptr, nullptr, true},
      {":97", nullptr, "xcb", true},
      {":97", nullptr, "xcb:nograb", true},
      {":97", nullptr, "xcb;offscreen", false},
      {":97", nullptr, "wayland;xcb", false},
      {":97", "wayland-0", "wayland", false},
      {":0", nullptr, nullptr, false},  // the probe answers for it
  };
  for (const Case& c : cases) {
    const EnvReader env = [&c](const char* name) -> const char* {
      const std::string n = name;
      if (n == "DISPLAY") return c.display;
      if (n == "WAYLAND_DISPLAY") return c.wayland;
      if (n == "QT_QPA_PLATFORM") return c.platform;
      return nullptr;
    };
    const DisplayProbe probe = [](const std::string& name) {
      return name == ":97" ? std::string("no X server answers there") : std::string();
    };
    const std::string text = NoDisplayText(env, {"korvanta"}, probe);
    EXPECT_EQ(!text.empty(), c.refused) << c.display << " " << (c.platform ? c.platform : "-");
    if (!text.empty()) {
      EXPECT_NE(text.find("\":97\""), std::string::npos) << text;
      EXPECT_EQ(text.find('\n'), std::string::npos) << "one line";
    }
  }
  // The real probe: no server listens on this display.
  EXPECT_FALSE(X11DisplayUnreachable(":947").empty());
}

}  // namespace

