/*
 * Checks how a work folder is claimed, released and chosen, using real directories, flock locks,
 * ended child processes, symbolic links and file modes instead of mocks. Each ClaimWorkDir is
 * followed by a ReleaseWorkDir, which takes no argument: the claim lives in state shared by the
 * whole process, so a test that left it out could disturb the next one. The ChooseWorkDir tests
 * steer the choice through environment variables that are put back afterwards. Checks that need a
 * second owner are skipped or adapt when the run cannot give files away.
 */
#include "scan/work_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <optional>

#include "core/io_error.h"
#include "scan_test_util.h"
#include "platform/file_util.h"
#include "tests/support/as_other_user.h"
#include "tests/support/temp_dir.h"
#include "tests/support/planted_link.h"

namespace {

// Holds the folder's lock the way another running copy would.
class OtherCopy {
 public:
  // The directory must end in a slash, because the lock's name is simply appended. No second
  // process is needed: flock locks belong to the open file description, so this separate open
  // conflicts with one made by the code under test in the same process.
  explicit OtherCopy(const std::string& dir) {
    m_fd = ::open((dir + ".korvanta.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_GE(m_fd, 0);
    // LOCK_NB makes a lock already held elsewhere fail the expectation instead of hanging the
    // test.
    EXPECT_EQ(::flock(m_fd, LOCK_EX | LOCK_NB), 0);
  }
  // Closing the only descriptor drops the lock; the lock file itself stays on disk.
  ~OtherCopy() { ::close(m_fd); }

 private:
  int m_fd = -1;
};

// Gives a process number that no longer belongs to a running process, at least until the system
// reuses it. The waitpid matters: an exited child that is not yet reaped still occupies its
// number.
pid_t EndedPid() {
  pid_t child = ::fork();
  // _exit skips the exit handlers and stdio buffers copied from the parent, so pending test output
  // is not printed twice.
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

TEST(WorkDir, FirstCopyTakesTheFolderItself) {
  TempDir tmp;
  EXPECT_EQ(ClaimWorkDir(tmp.dir()), tmp.dir());
  ReleaseWorkDir();
  // Without the trailing slash too.
  std::string noSlash = tmp.dir().substr(0, tmp.dir().size() - 1);
  // The result carries the slash even when the argument did not, so file names can be appended to
  // it directly.
  EXPECT_EQ(ClaimWorkDir(noSlash), tmp.dir());
  ReleaseWorkDir();
}

TEST(WorkDir, SecondCopyWorksInItsOwnSubfolder) {
  TempDir tmp;
  std::string mine;
  {
    // The rival lock lasts until the end of this block, so it is still held when the subfolder is
    // released.
    OtherCopy other(tmp.dir());
    mine = ClaimWorkDir(tmp.dir());
    EXPECT_EQ(mine, tmp.dir() + "instance-" + std::to_string(::getpid()) + "/");
    EXPECT_TRUE(std::filesystem::is_directory(mine));
    ReleaseWorkDir();
  }
  EXPECT_FALSE(Exists(mine));  // removed once empty
}

TEST(WorkDir, SubfoldersOfEndedCopiesAreCleared) {
  TempDir tmp;
  std::string stale = tmp.dir() + "instance-" + std::to_string(EndedPid()) + "/";
  std::filesystem::create_directory(stale);
  PutFile(stale + "memtemp.a01", {1});
  PutFile(stale + "idtemp.x", {1});
  std::string live = tmp.dir() + "instance-1/";  // init never ends: left alone
  std::filesystem::create_directory(live);
  PutFile(live + "memtemp.a01", {1});
  // One claim does both jobs: nobody holds the lock, so the folder itself is returned, and the
  // ended copy's subfolder is cleared on the way.
  EXPECT_EQ(ClaimWorkDir(tmp.dir()), tmp.dir());
  EXPECT_FALSE(Exists(stale));
  EXPECT_TRUE(Exists(live + "memtemp.a01"));
  ReleaseWorkDir();
}

// A missing folder comes back as it was given, unlike a folder that is not private, for which the
// claim returns an empty string.
TEST(WorkDir, MissingFolderIsGivenBackUnchanged) {
  TempDir tmp;
  std::string missing = tmp.dir() + "Temp/";
  EXPECT_EQ(ClaimWorkDir(missing), missing);
  ReleaseWorkDir();
}

// Has no trailing slash, so a link can be created under this very name; callers append one when
// they mean the directory.
std::string InstanceName(long pid) { return "instance-" + std::to_string(pid); }

// Links planted in the work folder by someone else: claiming it and clearing
// ended copies' subfolders never reaches the files they point to.
TEST(WorkDir, PlantedLinksAreNeverFollowed) {
  testsupport::Victim victim;
  testsupport::TempDir theirs{"theirs"};  // another user's folder of results
  // Uses a file name that clearing does delete in an ended copy's subfolder, so a clearing that
  // went through the directory link would remove this file.
  PutFile(theirs.file("memtemp.a01"), {7, 7});
  const struct {
    const char* what;
    std::function<void(const std::string& base)> plant;
  } cases[] = {
      {"the lock file", [&](const std::string& base) { victim.plantLinkAt(base + ".korvanta.lock"); }},
      {"an ended copy's subfolder",
       [&](const std::string& base) {
         std::filesystem::create_directory_symlink(theirs.path(), base + InstanceName(EndedPid()));
       }},
      {"the files in an ended copy's subfolder",
       [&](const std::string& base) {
         const std::string sub = base + InstanceName(EndedPid()) + "/";
         std::filesystem::create_directory(sub);
         victim.plantLinkAt(sub + "memtemp.a01");
         victim.plantLinkAt(sub + "idtemp.x");
       }},
      {"the lock file of an ended copy's subfolder",
       [&](const std::string& base) {
         const std::string sub = base + InstanceName(EndedPid()) + "/";
         std::filesystem::create_directory(sub);
         victim.plantLinkAt(sub + ".korvanta.lock");
       }},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    c.plant(tmp.dir());
    const std::string claimed = ClaimWorkDir(tmp.dir());
    // Either the folder or a subfolder will do here; the exact answer for a planted lock file is
    // checked further down.
    EXPECT_FALSE(claimed.empty()) << c.what;
    ReleaseWorkDir();
    EXPECT_TRUE(victim.intact()) << c.what;
    EXPECT_EQ(FileBytes(theirs.file("memtemp.a01")), (std::vector<std::uint8_t>{7, 7})) << c.what;
  }
  // A link where the lock file belongs, also one to a file not there yet
  // (which must not be made): this copy works in its own subfolder.
  const std::string notThere = (victim.folder() / "made-through-a-link").string();
  // The two targets catch different slips: an existing file could be opened or altered through the
  // link, a missing one could be created by it.
  for (const std::string& target : {victim.path(), notThere}) {
    TempDir tmp;
    std::filesystem::create_symlink(target, tmp.dir() + ".korvanta.lock");
    EXPECT_EQ(ClaimWorkDir(tmp.dir()), tmp.dir() + InstanceName(::getpid()) + "/") << target;
    ReleaseWorkDir();
    // The link must also survive as a link, not be replaced by a fresh lock file.
    EXPECT_TRUE(testsupport::IsLink(tmp.dir() + ".korvanta.lock"));
  }
  EXPECT_FALSE(Exists(notThere));
  EXPECT_TRUE(victim.intact());
}

// An ended copy's own files go, whatever else is in its subfolder stays.
TEST(WorkDir, ClearingAnEndedCopyRemovesOnlyItsOwnRegularFiles) {
  TempDir tmp;
  testsupport::Victim victim;
  const std::string sub = tmp.dir() + InstanceName(EndedPid()) + "/";
  std::filesystem::create_directory(sub);
  PutFile(sub + "memtemp.a01", {1});
  victim.plantLinkAt(sub + "memtemp.v01");
  PutFile(sub + "memtemp.n01", {1});
  // False when the file could not be given away, in which case it is still ours.
  const bool othersFile = testsupport::GiveToAnotherUser(sub + "memtemp.n01");
  EXPECT_EQ(ClaimWorkDir(tmp.dir()), tmp.dir());
  ReleaseWorkDir();
  EXPECT_FALSE(Exists(sub + "memtemp.a01"));
  EXPECT_TRUE(testsupport::IsLink(sub + "memtemp.v01"));
  EXPECT_TRUE(victim.intact());
  // Covers both outcomes: a file given to another user must remain, while one still ours must be
  // gone like memtemp.a01.
  EXPECT_EQ(Exists(sub + "memtemp.n01"), othersFile);
}

// A folder others can change, or another user's, is not used: they could
// swap its files under a running search.
TEST(WorkDir, AFolderThatIsNotPrivateIsNotUsed) {
  // Each mode lets the group or others write. 0703 does so without granting read, and 01777 shows
  // that the sticky bit does not make a shared folder acceptable.
  for (mode_t mode : {0777, 0770, 0703, 01777}) {
    TempDir tmp;
    ASSERT_EQ(::chmod(tmp.path().c_str(), mode), 0);
    EXPECT_EQ(ClaimWorkDir(tmp.dir()), "") << std::oct << mode;
    ReleaseWorkDir();
    // The refusal has to come before anything is created in the folder.
    EXPECT_FALSE(Exists(tmp.dir() + ".korvanta.lock")) << std::oct << mode;
  }
  // This copy's subfolder, found made by someone else, is not taken over.
  TempDir tmp;
  // Holding the lock pushes the claim on to the subfolder, so the empty result below comes from
  // that subfolder's mode and not from the folder above it.
  OtherCopy other(tmp.dir());
  const std::string mine = tmp.dir() + InstanceName(::getpid());
  std::filesystem::create_directory(mine);
  ASSERT_EQ(::chmod(mine.c_str(), 0777), 0);
  EXPECT_EQ(ClaimWorkDir(tmp.dir()), "");
  ReleaseWorkDir();
  EXPECT_FALSE(Exists(mine + "/.korvanta.lock"));
}

TEST(WorkDir, AFolderOfAnotherUserIsNotUsed) {
  TempDir tmp;
  if (!testsupport::GiveToAnotherUser(tmp.path().string())) GTEST_SKIP() << "giving a folder to another user needs root";
  EXPECT_EQ(ClaimWorkDir(tmp.dir()), "");
  ReleaseWorkDir();
  TempDir base;
  OtherCopy other(base.dir());
  const std::string mine = base.dir() + InstanceName(::getpid());
  std::filesystem::create_directory(mine);
  // With mode 0700 the permissions are in order, leaving the owner as the only ground for refusal.
  ASSERT_EQ(::chmod(mine.c_str(), 0700), 0);
  ASSERT_TRUE(testsupport::GiveToAnotherUser(mine));
  EXPECT_EQ(ClaimWorkDir(base.dir()), "");
  ReleaseWorkDir();
}

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : m_name(name) {
    // Copied before setenv runs, since changing the variable may invalidate the pointer getenv
    // returned.
    if (const char* old = std::getenv(name)) m_old = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    // An empty optional means the variable was unset, which differs from one set to an empty
    // string.
    if (m_old) ::setenv(m_name, m_old->c_str(), 1);
    else ::unsetenv(m_name);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Kept as a pointer, not copied, so the name must outlive this object; string literals do.
  const char* m_name;
  std::optional<std::string> m_old;
};

// The program folder's Temp/ is used only when both are private; else the
// user's cache folder, made private.
TEST(WorkDir, ChoosesTheProgramFoldersTempOnlyWhenPrivate) {
  // Declared before the variables that point into it, so they are restored before this folder
  // object is destroyed.
  TempDir home{"home"};
  ScopedEnv homeVar("HOME", home.path().string());
  const std::string cache = home.dir() + "xdg-cache";
  ScopedEnv cacheVar("XDG_CACHE_HOME", cache);
  const std::string cacheWork = cache + "/korvanta/";
  // The link's target is a private folder, so being a link is the only thing that can rule it out.
  TempDir otherTemp{"elsewhere"};
  const struct {
    const char* what;
    std::function<void(const std::string& prog)> make;
    bool usesTemp;
  } cases[] = {
      {"both private", [](const std::string& p) { std::filesystem::create_directory(p + "Temp"); }, true},
      {"Temp missing", [](const std::string&) {}, false},
      {"Temp writable by all",
       [](const std::string& p) {
         std::filesystem::create_directory(p + "Temp");
         ::chmod((p + "Temp").c_str(), 0777);
       },
       false},
      {"program folder writable by its group",
       [](const std::string& p) {
         // Temp/ itself is left alone here. Write access to its parent is enough for the group to
         // rename it and put another in its place.
         std::filesystem::create_directory(p + "Temp");
         ::chmod(p.c_str(), 0775);
       },
       false},
      {"Temp a link to a private folder",
       [&](const std::string& p) { std::filesystem::create_directory_symlink(otherTemp.path(), p + "Temp"); }, false},
  };
  for (const auto& c : cases) {
    TempDir prog{"prog"};
    c.make(prog.dir());
    EXPECT_EQ(ChooseWorkDir(prog.dir()), c.usesTemp ? prog.dir() + "Temp/" : cacheWork) << c.what;
    EXPECT_EQ(ChooseWorkDir(prog.path().string()), c.usesTemp ? prog.dir() + "Temp/" : cacheWork) << c.what;
  }
  EXPECT_EQ(testsupport::ModeOf(cache), 0700);
  EXPECT_EQ(testsupport::ModeOf(cacheWork), 0700);

  // A cache folder others could change is passed over for the next one.
  ASSERT_EQ(::chmod(cacheWork.c_str(), 0777), 0);
  TempDir prog{"prog"};
  // With no Temp/ and the first cache folder open to all, the choice falls to .cache under HOME,
  // although XDG_CACHE_HOME is still set.
  EXPECT_EQ(ChooseWorkDir(prog.dir()), home.dir() + ".cache/korvanta/");
  EXPECT_EQ(testsupport::ModeOf(home.dir() + ".cache/korvanta"), 0700);
}

// The work folder and the settings are judged by one rule: a Temp/ the user
// owns but cannot write is passed over like a settings folder would be.
TEST(WorkDir, TheWorkFolderAndTheSettingsFollowOneRule) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the check runs as another user, for whom modes count";
  const TempDir top = TempDir::ForOtherUser("onerule");
  if (!top.unreachable().empty()) GTEST_SKIP() << top.unreachable();
  ::chmod(top.path().c_str(), 0755);
  const std::filesystem::path program = top.path() / "program";
  const std::filesystem::path cache = top.path() / "cache";
  std::filesystem::create_directories(program / "Temp");
  std::filesystem::create_directories(cache);
  // All three belong to the user the checks run as, so ownership cannot explain a refusal and only
  // Temp/'s missing write bit is left.
  for (const std::filesystem::path& p : {program, program / "Temp", cache}) ASSERT_EQ(::chown(p.c_str(), 65534u, 65534u), 0);
  ::chmod(program.c_str(), 0700);
  ::chmod(cache.c_str(), 0700);
  ::chmod((program / "Temp").c_str(), 0500);
  ScopedEnv cacheAt("XDG_CACHE_HOME", cache.string());
  // Returns the number of the first check that fails, or 0, and the expectation on it is made
  // outside.
  const int failed = testsupport::AsOtherUser([&] {
    const std::string temp = program.string() + "/Temp";
    if (plat::OwnFolderRefusal(temp).find("cannot be written") == std::string::npos) return 1;
    if (plat::IsPrivateFolder(temp)) return 2;
    if (ChooseWorkDir(program.string()) != cache.string() + "/korvanta/") return 3;
    ::chmod(temp.c_str(), 0700);
    // Same folders, only Temp/ made writable: the choice flips, which shows that the write bit
    // alone decided it.
    if (ChooseWorkDir(program.string()) != temp + "/") return 4;
    return 0;
  });
  EXPECT_EQ(failed, 0) << "check " << failed << " failed (1, 2: the rule; 3: a read-only Temp/ was taken; 4: a "
                       << "writable one was not)";
}

TEST(WorkDir, AProgramFolderOfAnotherUserIsPassedOver) {
  TempDir home{"home"};
  ScopedEnv cacheVar("XDG_CACHE_HOME", home.dir() + "cache");
  TempDir prog{"prog"};
  std::filesystem::create_directory(prog.dir() + "Temp");
  // Only Temp/ changes hands; the program folder around it stays ours, and that is enough to send
  // the choice to the cache.
  if (!testsupport::GiveToAnotherUser(prog.dir() + "Temp")) GTEST_SKIP() << "giving a folder to another user needs root";
  EXPECT_EQ(ChooseWorkDir(prog.dir()), home.dir() + "cache/korvanta/");
}

}  // namespace

// A failed file of the work folder is told by what is wrong with the folder.
TEST(WorkDir, TroubleNamesTheFolderAndWhatIsWrongWithIt) {
  testsupport::TempDir tmp("trouble");
  struct Case {
    const char* name;
    mode_t mode;  // 0: the folder is removed
    int code;
    const char* said;  // "" nothing wrong with the folder
  };
  // The folder's state outranks the error code: 0500 is reported as read-only even with code 2.
  // With a sound 0700 folder the code decides, so ioDiskFull says full and ioAccessDenied says
  // nothing.
  const Case cases[] = {
      {"gone", 0, 2, "no longer exists"},
      {"read-only", 0555, ioAccessDenied, "is read-only"},
      {"read-only, any error", 0500, 2, "is read-only"},
      {"full", 0700, ioDiskFull, "is full"},
      {"sound", 0700, ioAccessDenied, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = tmp.file(c.name) + "/";
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    if (c.mode == 0) ::rmdir(dir.c_str());
    else ::chmod(dir.c_str(), c.mode);
    const std::string said = WorkFolderTrouble(c.code, dir);
    // Needs its own branch, because searching for an empty string succeeds in any message.
    if (c.said[0] == '\0') {
      EXPECT_EQ(said, "");
    } else {
      EXPECT_NE(said.find("\"" + dir + "\""), std::string::npos) << said;
      EXPECT_NE(said.find(c.said), std::string::npos) << said;
    }
    if (c.mode != 0) ::chmod(dir.c_str(), 0700);
  }
}
