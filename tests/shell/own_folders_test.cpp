// The real program keeps the user's work where the user can write: a table
// kept at a signal's end goes to the first folder that takes it (the user's
// own data folder when the tables folder is read-only), and a program folder
// the user cannot write (root's) leaves the settings, the kept table and the
// note about it in the user's own folders, where the next start finds them.
// As root, the program runs as another user (65534) with a home of its own;
// otherwise as the user running the tests, where that shows the same.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/settings.h"
#include "table/languages.h"
#include "table/table_entries.h"
#include "table/table_file.h"
#include "table/table_info.h"
#include "tests/support/temp_dir.h"
#include "tests/support/source_dir.h"

// A namespace of its own: the shell tests are compiled together.
namespace own_folders_test {

namespace fs = std::filesystem;

constexpr uid_t kOtherUser = 65534;

std::string FileText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<fs::path> KeptTables(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.path().filename().string().find(" (recovered ") != std::string::npos) found.push_back(e.path());
  return found;
}

bool CatchesSigterm(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
  return false;
}

// Whether a child of ours has ended; it is left unreaped, its status kept
// for waitpid.
bool Ended(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Waits for ready, at most 30 s; a program of ours named in programs that
// ended (one that could not start as the user, say) ends the wait at once.
bool WaitFor(const std::function<bool()>& ready, std::initializer_list<pid_t> programs = {}) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  const auto anyEnded = [&] { return std::any_of(programs.begin(), programs.end(), Ended); };
  while (!ready() && !anyEnded() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return ready();
}

// Waits, at most 30 s, until fd can be read; false at once when our program
// pid ends first.
bool ReadableWhileRunning(int fd, pid_t pid) {
  const int ends = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  pollfd p[2] = {{fd, POLLIN, 0}, {ends, POLLIN, 0}};
  const int ready = ::poll(p, ends >= 0 ? 2 : 1, 30000);
  if (ends >= 0) ::close(ends);
  return ready > 0 && (p[0].revents & POLLIN);
}

void Own(const fs::path& p, uid_t uid) {
  if (::geteuid() == 0) { ASSERT_EQ(::lchown(p.c_str(), uid, uid), 0) << p; }
}

class OwnFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* exe = std::getenv("KORVANTA_PROGRAM");
    ASSERT_TRUE(exe && *exe) << "KORVANTA_PROGRAM is not set";
    program = exe;
    root = ::geteuid() == 0;
    user = root ? kOtherUser : ::geteuid();
    if (!top.unreachable().empty()) GTEST_SKIP() << top.unreachable();
    // Everything the other user must reach is open to it.
    fs::permissions(top.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    home = top.path() / "home";
    fs::create_directories(home);
    Own(home, user);
    fs::permissions(home, fs::perms::owner_all);
  }
  void TearDown() override {
    ElemList.clear();
    TTableInfo = TTableInfoRecord{};
    TableLanguages.Default();
  }

  // A program folder with the program, its language plugin and a table in
  // two languages in Tables/: the Russian one is named on the command line,
  // the English one merged in at start-up, which makes the table unsaved.
  fs::path MakeProgramFolder(uid_t owner) {
    const fs::path dir = top.path() / "program";
    fs::create_directories(dir / "Plugin");
    fs::create_directories(dir / "Tables");
    fs::copy_file(program, dir / "korvanta");
    fs::copy_file(fs::path(testsupport::SourceDir()) / "data/Plugin/english.lng", dir / "Plugin/english.lng");
    ElemList.clear();
    TTableInfo = TTableInfoRecord{};
    TableLanguages.Default();
    AddElem(false, 0x1000, "", "", 4, false, 1, 0, false, false, "", "One", nullptr, false, 0, false, 0, false, "");
    TableLanguages.LanguageName[0] = "russian";
    EXPECT_TRUE(SaveTableAs((dir / "Tables/game_russian.kvq").string()));
    TableLanguages.LanguageName[0] = "english";
    ElemList.front()->item.Desc[0] = "Un";
    EXPECT_TRUE(SaveTableAs((dir / "Tables/game_english.kvq").string()));
    ElemList.clear();
    TTableInfo = TTableInfoRecord{};
    TableLanguages.Default();
    for (const auto& e : fs::recursive_directory_iterator(dir)) Own(e.path(), owner);
    Own(dir, owner);
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    return dir;
  }

  // Settings that merge the other language at start-up, with the hot keys
  // off (no plugin is shipped here), written where the program reads them.
  void WriteSettings(const fs::path& file) {
    fs::create_directories(file.parent_path());
    SetDefaultOptions();
    Settings.AutoMerge = 1;
    Settings.HotKeysEnabled = 0;
    Settings.Checksum = ConfigChecksum();
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(&Settings), sizeof Settings);
    for (fs::path p = file; p != top.path() && p.has_parent_path(); p = p.parent_path()) Own(p, user);
  }

  std::vector<std::string> Environment(const fs::path& dataHome) const {
    return {"PATH=/usr/bin:/bin",
            "HOME=" + home.string(),
            "XDG_CONFIG_HOME=" + (home / "config").string(),
            "XDG_DATA_HOME=" + dataHome.string(),
            "XDG_CACHE_HOME=" + (home / "cache").string(),
            "QT_QPA_PLATFORM=offscreen"};
  }

  // Starts the program as the user (as root itself with asRoot), with
  // exactly this environment.
  pid_t Start(const fs::path& exe, const std::vector<std::string>& args, const std::vector<std::string>& env,
              bool asRoot = false) const {
    std::vector<char*> argv{const_cast<char*>(exe.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // A runtime folder of the test's own for each user the program runs as:
    // without one the GUI library makes runtime-USER in the system's
    // temporary folder and leaves it there.
    const bool asUser = root && !asRoot;
    const fs::path runtime = top.path() / (asUser ? "runtime-user" : "runtime-own");
    std::error_code ec;
    if (fs::create_directory(runtime, ec)) {
      fs::permissions(runtime, fs::perms::owner_all);
      if (asUser) Own(runtime, kOtherUser);
    }
    std::vector<std::string> full = env;
    full.push_back("XDG_RUNTIME_DIR=" + runtime.string());
    std::vector<char*> envp;
    for (const std::string& e : full) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      if (root && !asRoot && (::setgroups(0, nullptr) != 0 || ::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0))
        ::_exit(120);
      ::execve(exe.c_str(), argv.data(), envp.data());
      ::_exit(121);
    }
    return pid;
  }

  // Ends our own program with SIGTERM once it is up; its exit status, or -1
  // when it did not come up, did not end, or ended by a signal.
  static int EndWithTerm(pid_t pid) {
    if (!WaitFor([pid] { return CatchesSigterm(pid); }, {pid})) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      return -1;
    }
    ::kill(pid, SIGTERM);
    return StatusWhenEnded(pid);
  }

  // Waits for our own program to end; its exit status, or -1 when it did
  // not end (it is killed then) or ended by a signal.
  static int StatusWhenEnded(pid_t pid) {
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > until) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  static void ExpectTheMergedTable(const fs::path& kept) {
    TTableFileData data;
    ASSERT_EQ(ReadTableText(FileText(kept), data), TTableReadResult::Ok) << kept;
    ASSERT_EQ(data.Entries.size(), 1u);
    EXPECT_EQ(data.Entries[0].Desc[0], "One");
    EXPECT_EQ(data.Entries[0].Desc[1], "Un") << "the merged language is what was unsaved";
  }

  void ExpectTheUsers(const fs::path& p) const {
    struct stat st {};
    ASSERT_EQ(::lstat(p.c_str(), &st), 0) << p;
    EXPECT_EQ(st.st_uid, user) << p;
  }

  // Run as root, the program runs as the other user from inside it.
  testsupport::TempDir top = testsupport::TempDir::ForOtherUser("own-folders");
  fs::path home;
  std::string program;
  bool root = false;
  uid_t user = 0;
};

// A read-only tables folder: the table goes to the user's own data folder
// and the next start names it; with nowhere to write, the note says that it
// could not be kept, and the program ends with a failure.
TEST_F(OwnFolders, ARecoveredTablePassesOverAReadOnlyTablesFolder) {
  const fs::path dir = MakeProgramFolder(user);
  WriteSettings(dir / "korvanta.cfg");
  ::chmod((dir / "Tables").c_str(), 0555);
  if (!root && ::access((dir / "Tables").c_str(), W_OK) == 0)
    GTEST_SKIP() << "this user can write a read-only folder";
  const fs::path data = home / "data";
  const std::vector<std::string> args{(dir / "Tables/game_russian.kvq").string()};

  ASSERT_EQ(EndWithTerm(Start(dir / "korvanta", args, Environment(data))), 0);
  EXPECT_EQ(KeptTables(dir / "Tables").size(), 0u);
  const std::vector<fs::path> kept = KeptTables(data / "korvanta/Tables");
  ASSERT_EQ(kept.size(), 1u) << "the table was not kept in the user's data folder";
  ExpectTheMergedTable(kept[0]);
  ExpectTheUsers(kept[0]);
  const fs::path note = dir / "korvanta.recovered";
  EXPECT_EQ(FileText(note), kept[0].string()) << "the next start would not name it";
  fs::remove(note);

  // Nowhere to write the table: the data folders are another user's (or
  // under a file), the account's home does not exist or is not the user's.
  const fs::path closed = top.path() / "closed";
  fs::create_directories(closed);
  std::ofstream(closed / "file") << "x";
  std::vector<std::string> env = Environment(closed / "file/data");
  for (std::string& e : env) {
    if (e.rfind("HOME=", 0) == 0) e = "HOME=" + (closed / "file").string();
    // Nor a work folder: it would take the table last.
    if (e.rfind("XDG_CACHE_HOME=", 0) == 0) e = "XDG_CACHE_HOME=" + (closed / "file/cache").string();
  }
  if (!root) GTEST_SKIP() << "the account's own home would take the table; as root the test runs as user 65534";
  EXPECT_EQ(EndWithTerm(Start(dir / "korvanta", args, env)), 1) << "a table that could not be kept is a failed end";
  const std::string why = FileText(note);
  ASSERT_EQ(why.rfind("not kept: ", 0), 0u) << "no note says the table could not be kept: " << why;
  EXPECT_NE(why.find((dir / "Tables").string()), std::string::npos) << why;
  EXPECT_NE(why.find((closed / "file/data/korvanta/Tables").string()), std::string::npos) << why;
  EXPECT_EQ(KeptTables(dir / "Tables").size(), 0u);
}

// A session that ended after its program folder was made read-only kept
// its table in the program folder's work folder (nothing else could take it),
// with the note beside it; the next start, the program folder still
// read-only and the work folder elsewhere, reads that note.
TEST_F(OwnFolders, ANoteLeftInTheProgramFoldersWorkFolderIsReadWhileTheFolderStaysReadOnly) {
  const fs::path dir = MakeProgramFolder(user);
  WriteSettings(dir / "korvanta.cfg");
  fs::create_directories(dir / "Temp");
  Own(dir / "Temp", user);
  ::chmod((dir / "Temp").c_str(), 0700);
  // The folders are given back on every way out, so that they can be removed.
  struct Writable {
    std::vector<fs::path> folders;
    ~Writable() {
      for (const fs::path& f : folders) ::chmod(f.c_str(), 0700);
    }
  } writable{{dir, dir / "Tables", home}};
  ::chmod((dir / "Tables").c_str(), 0555);
  ::chmod(home.c_str(), 0500);
  if (!root && ::access((dir / "Tables").c_str(), W_OK) == 0)
    GTEST_SKIP() << "this user can write a read-only folder";
  const std::vector<std::string> args{(dir / "Tables/game_russian.kvq").string()};
  const std::vector<std::string> env = Environment(home / "data");

  // Made read-only once the session works in it: its table merged (the
  // merged file read), its work folder claimed before that.
  const int merged = ::inotify_init1(IN_CLOEXEC);
  ASSERT_GE(merged, 0);
  ASSERT_GE(::inotify_add_watch(merged, (dir / "Tables/game_english.kvq").c_str(), IN_CLOSE_NOWRITE), 0);
  const pid_t first = Start(dir / "korvanta", args, env);
  const bool up = ReadableWhileRunning(merged, first) && WaitFor([first] { return CatchesSigterm(first); }, {first});
  ::close(merged);
  ::chmod(dir.c_str(), 0555);
  ::kill(first, up ? SIGTERM : SIGKILL);
  const int status = StatusWhenEnded(first);
  ASSERT_TRUE(up) << "the program did not come up";
  EXPECT_EQ(status, 0) << "the table was lost";
  const std::vector<fs::path> kept = KeptTables(dir / "Temp");
  ASSERT_EQ(kept.size(), 1u) << "the work folder did not keep the table";
  ExpectTheMergedTable(kept[0]);
  const fs::path note = dir / "Temp/korvanta.recovered";
  ASSERT_EQ(FileText(note), kept[0].string());

  const int watch = ::inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, note.c_str(), IN_CLOSE_NOWRITE), 0);
  const pid_t next = Start(dir / "korvanta", {}, env);
  const bool noteRead = ReadableWhileRunning(watch, next);
  ::close(watch);
  EXPECT_EQ(EndWithTerm(next), 0);
  EXPECT_TRUE(noteRead) << "the next start did not read the note";
}

// A program folder that is root's, run by another user: the settings, the
// kept table and its note are in the user's own folders, nothing is written
// into the program folder, and the next start reads the settings and the note.
TEST_F(OwnFolders, AProgramFolderTheUserCannotWriteLeavesTheirFilesInTheirOwnFolders) {
  if (!root) GTEST_SKIP() << "needs root: the program folder is root's and the program runs as another user";
  const fs::path dir = MakeProgramFolder(0);
  const fs::path cfg = home / "config/korvanta/korvanta.cfg";
  WriteSettings(cfg);
  struct stat before {};
  ASSERT_EQ(::stat(cfg.c_str(), &before), 0);
  const fs::path data = home / "data";
  const std::vector<std::string> args{(dir / "Tables/game_russian.kvq").string()};
  const auto programFolderFiles = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir)) names.push_back(e.path().string());
    return names;
  };
  const std::vector<std::string> shipped = programFolderFiles();

  ASSERT_EQ(EndWithTerm(Start(dir / "korvanta", args, Environment(data))), 0);
  const std::vector<fs::path> kept = KeptTables(data / "korvanta/Tables");
  ASSERT_EQ(kept.size(), 1u) << "the table was not kept in the user's data folder";
  ExpectTheMergedTable(kept[0]);
  ExpectTheUsers(kept[0]);
  struct stat after {};
  ASSERT_EQ(::stat(cfg.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino) << "the settings were not saved in the user's folder";
  EXPECT_EQ(after.st_size, static_cast<off_t>(sizeof(TSettings)));
  ExpectTheUsers(cfg);
  const fs::path note = home / "config/korvanta/korvanta.recovered";
  EXPECT_EQ(FileText(note), kept[0].string());
  EXPECT_EQ(programFolderFiles(), shipped) << "something was written into the program folder";

  // The next start reads both; its message about the table waits unseen, so
  // the note stays.
  const int watch = ::inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  const int cfgWatch = ::inotify_add_watch(watch, cfg.c_str(), IN_CLOSE_NOWRITE);
  const int noteWatch = ::inotify_add_watch(watch, note.c_str(), IN_CLOSE_NOWRITE);
  ASSERT_GE(cfgWatch, 0);
  ASSERT_GE(noteWatch, 0);
  const pid_t pid = Start(dir / "korvanta", {}, Environment(data));
  bool cfgRead = false, noteRead = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!(cfgRead && noteRead) && !Ended(pid) && std::chrono::steady_clock::now() < until) {
    pollfd p{watch, POLLIN, 0};
    if (::poll(&p, 1, 1000) != 1) continue;
    alignas(inotify_event) char buf[4096];
    const ssize_t n = ::read(watch, buf, sizeof buf);
    for (ssize_t at = 0; at < n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
      if (ev->wd == cfgWatch) cfgRead = true;
      if (ev->wd == noteWatch) noteRead = true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
    }
  }
  ::close(watch);
  EXPECT_EQ(EndWithTerm(pid), 0);
  EXPECT_TRUE(cfgRead) << "the next start did not read the user's settings";
  EXPECT_TRUE(noteRead) << "the next start did not read the note";
  EXPECT_EQ(FileText(note), kept[0].string());
  EXPECT_EQ(programFolderFiles(), shipped);
}

// Run as root with HOME naming another user's home where the usual folders
// are missing (sudo -E): the program, and the GUI library it starts, make
// nothing there.
TEST_F(OwnFolders, AsRootNothingIsMadeInTheHomeOfAnotherUser) {
  if (!root) GTEST_SKIP() << "needs root: the home is another user's, the program runs as root";
  const fs::path dir = MakeProgramFolder(0);
  SetDefaultOptions();
  Settings.HotKeysEnabled = 0;
  Settings.Checksum = ConfigChecksum();
  std::ofstream(dir / "korvanta.cfg", std::ios::binary).write(reinterpret_cast<const char*>(&Settings), sizeof Settings);
  ::chmod(home.c_str(), 0755);
  // With HOME passed over, the work folder would go to the cache of root's
  // own account home, the home of whoever runs the tests: a cache folder of
  // the test's own takes it instead.
  const fs::path cache = top.path() / "root-cache";
  fs::create_directories(cache);
  fs::permissions(cache, fs::perms::owner_all);
  const std::vector<std::string> env{"PATH=/usr/bin:/bin", "HOME=" + home.string(), "XDG_CACHE_HOME=" + cache.string(),
                                     "QT_QPA_PLATFORM=offscreen"};
  ASSERT_EQ(EndWithTerm(Start(dir / "korvanta", {}, env, true)), 0);
  std::vector<std::string> made;
  for (const auto& e : fs::recursive_directory_iterator(home)) made.push_back(e.path().string());
  EXPECT_TRUE(made.empty()) << "made in the other user's home: " << made.front();
  EXPECT_TRUE(fs::is_directory(cache / "korvanta")) << "the work folder went elsewhere";
}

// The entries of a note, in the order they were added.
std::vector<std::string> NoteEntries(const fs::path& note) {
  const std::string text = FileText(note);
  std::vector<std::string> entries;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\0', at), text.size());
    entries.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return entries;
}

// Two copies with unsaved tables of the same target, ended by one signal (a
// logout) in the same second: both tables are kept, neither over the other,
// and the note names both. Each copy's table is a copy of the same table in
// a read-only folder of its own, so that both go to the tables folder under
// the same name, and each copy's reading of its own file can be watched.
TEST_F(OwnFolders, TwoCopiesEndedByOneSignalKeepBothTablesAndTheNoteNamesBoth) {
  const fs::path dir = MakeProgramFolder(user);
  WriteSettings(dir / "korvanta.cfg");
  const fs::path own[2] = {dir / "One", dir / "Other"};
  for (const fs::path& folder : own) {
    fs::create_directories(folder);
    for (const char* name : {"game_russian.kvq", "game_english.kvq"}) {
      fs::copy_file(dir / "Tables" / name, folder / name);
      Own(folder / name, user);
    }
    Own(folder, user);
    ::chmod(folder.c_str(), 0555);
  }
  if (!root && ::access(own[0].c_str(), W_OK) == 0) GTEST_SKIP() << "this user can write a read-only folder";

  // A copy has its unsaved table once it has read the language it merges.
  // Openings are watched too, so that no two closes in a row are taken as one.
  const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  int watches[2] = {};
  pid_t copies[2] = {};
  for (int k = 0; k < 2; ++k) {
    watches[k] = ::inotify_add_watch(watch, (own[k] / "game_english.kvq").c_str(), IN_OPEN | IN_CLOSE_NOWRITE);
    ASSERT_GE(watches[k], 0);
  }
  for (int k = 0; k < 2; ++k)
    copies[k] = Start(dir / "korvanta", {(own[k] / "game_russian.kvq").string()}, Environment(home / "data"));
  int closes[2] = {0, 0};
  const bool up = WaitFor([&] {
    alignas(inotify_event) char buf[4096];
    for (ssize_t n; (n = ::read(watch, buf, sizeof buf)) > 0;)
      for (ssize_t at = 0; at < n;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
        if (ev->mask & IN_CLOSE_NOWRITE) ++closes[ev->wd == watches[0] ? 0 : 1];
        at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      }
    return closes[0] >= 2 && closes[1] >= 2 && CatchesSigterm(copies[0]) && CatchesSigterm(copies[1]);
  }, {copies[0], copies[1]});
  ::close(watch);
  // One signal for both: what a logout sends.
  for (const pid_t pid : copies) ::kill(pid, up ? SIGTERM : SIGKILL);
  const int status[2] = {StatusWhenEnded(copies[0]), StatusWhenEnded(copies[1])};
  for (const fs::path& folder : own) ::chmod(folder.c_str(), 0755);
  ASSERT_TRUE(up) << "a copy did not come up";
  EXPECT_EQ(status[0], 0);
  EXPECT_EQ(status[1], 0);
  std::vector<fs::path> kept = KeptTables(dir / "Tables");
  ASSERT_EQ(kept.size(), 2u) << "one table replaced the other";
  for (const fs::path& k : kept) ExpectTheMergedTable(k);
  std::vector<std::string> named = NoteEntries(dir / "korvanta.recovered");
  std::vector<std::string> expected{kept[0].string(), kept[1].string()};
  std::sort(named.begin(), named.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(named, expected) << "the next start would not name every table kept";
}

// With every folder for tables and the home read-only, the work folder (the
// user's private one) keeps the table; with that gone too, the note says
// what was lost and the true reason of each folder, a read-only one named so.
TEST_F(OwnFolders, WithEveryOtherFolderReadOnlyTheWorkFolderKeepsTheTable) {
  if (!root) GTEST_SKIP() << "the account's own home would take the table; as root the test runs as user 65534";
  const fs::path dir = MakeProgramFolder(user);
  WriteSettings(dir / "korvanta.cfg");
  ::chmod((dir / "Tables").c_str(), 0555);
  ::chmod(home.c_str(), 0500);
  const fs::path cache = top.path() / "cache";
  fs::create_directories(cache);
  Own(cache, user);
  fs::permissions(cache, fs::perms::owner_all);
  std::vector<std::string> env = Environment(home / "data");
  for (std::string& e : env)
    if (e.rfind("XDG_CACHE_HOME=", 0) == 0) e = "XDG_CACHE_HOME=" + cache.string();
  const std::vector<std::string> args{(dir / "Tables/game_russian.kvq").string()};

  ASSERT_EQ(EndWithTerm(Start(dir / "korvanta", args, env)), 0) << "the table was lost";
  const std::vector<fs::path> kept = KeptTables(cache / "korvanta");
  ASSERT_EQ(kept.size(), 1u) << "the work folder did not keep the table";
  ExpectTheMergedTable(kept[0]);
  ExpectTheUsers(kept[0]);
  const fs::path note = dir / "korvanta.recovered";
  EXPECT_EQ(FileText(note), kept[0].string());
  fs::remove(note);

  // A read-only work folder too (no copy can work there): nothing keeps the
  // table, and the note says what.
  ::chmod((cache / "korvanta").c_str(), 0500);
  EXPECT_EQ(EndWithTerm(Start(dir / "korvanta", args, env)), 1);
  const std::string said = FileText(note);
  ASSERT_EQ(said.rfind("not kept: ", 0), 0u) << said;
  EXPECT_NE(said.find("\"" + (dir / "Tables/game_").string()), std::string::npos)
      << "the note does not say which table was lost: " << said;
  EXPECT_NE(said.find("(1 entry)"), std::string::npos) << said;
  const std::string dataTables = (home / "data/korvanta/Tables").string() + ": ";
  const std::size_t at = said.find(dataTables);
  ASSERT_NE(at, std::string::npos) << said;
  EXPECT_EQ(said.compare(at + dataTables.size(), std::strlen("it cannot be made"), "it cannot be made"), 0) << said;
  EXPECT_EQ(said.find(std::strerror(ENOENT)), std::string::npos) << "a read-only folder said to be missing: " << said;
  ::chmod(home.c_str(), 0700);
  ::chmod((cache / "korvanta").c_str(), 0700);
}

}  // namespace own_folders_test
