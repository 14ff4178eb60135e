// Where the user's files go: the program folder keeps them only while it is
// the running user's own real folder that they can write; otherwise, and for
// a subfolder that is a link or someone else's, the user's own folders do.
#include "core/user_folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/program_folder.h"
#include "core/settings.h"
#include "core/testing.h"
#include "platform/file_util.h"
#include "tests/support/as_other_user.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t kOtherUser = 65534;

// Sets an environment variable for the test's life; the old value comes back.
class EnvVar {
 public:
  EnvVar(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~EnvVar() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The user's folders in a private home of the test's; the program folder is
// set by each case and put back afterwards.
class UserFolders : public ::testing::Test {
 protected:
  void TearDown() override {
    ProgramDir = savedDir;
    ExeBaseName = savedBase;
  }
  std::string configFolder() const { return home.dir() + "config/korvanta/"; }
  std::string dataFolder() const { return home.dir() + "data/korvanta/"; }

  std::string savedDir = ProgramDir, savedBase = ExeBaseName;
  testsupport::TempDir home{"home"};
  EnvVar homeVar{"HOME", home.path().string()};
  EnvVar config{"XDG_CONFIG_HOME", home.dir() + "config"};
  EnvVar data{"XDG_DATA_HOME", home.dir() + "data"};
};

TEST_F(UserFolders, TheProgramFolderKeepsTheUsersFilesOnlyWhileItIsTheirOwnToWrite) {
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* what;
    void (*shape)(const fs::path& folder);
    bool kept;
    bool needsRoot;   // the folder of another user
    bool notForRoot;  // root writes a read-only folder all the same
  };
  const Case cases[] = {
      {"the user's own", [](const fs::path&) {}, true, false, false},
      {"others can write to it", [](const fs::path& f) { ::chmod(f.c_str(), 0777); }, false, false, false},
      {"its group can write to it", [](const fs::path& f) { ::chmod(f.c_str(), 0770); }, false, false, false},
      {"read-only", [](const fs::path& f) { ::chmod(f.c_str(), 0555); }, false, false, true},
      {"another user's", [](const fs::path& f) { ASSERT_EQ(::chown(f.c_str(), kOtherUser, kOtherUser), 0); }, false,
       true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && !root) {
      std::cout << "[ SKIPPED  ] case \"" << c.what << "\": needs root to give a folder to another user\n";
      continue;
    }
    if (c.notForRoot && root) {
      std::cout << "[ SKIPPED  ] case \"" << c.what << "\": root may write a read-only folder\n";
      continue;
    }
    testsupport::TempDir program{"prog"};
    fs::create_directory(program.path() / "Tables");
    fs::create_directory(program.path() / "Data");
    c.shape(program.path());
    ProgramDir = program.dir();
    ExeBaseName = "korvtest";
    PrepareUserFolders();
    EXPECT_EQ(ProgramFolderKeepsUserFiles(), c.kept);
    if (c.kept) {
      EXPECT_EQ(ConfigFileName(), program.dir() + "korvtest.cfg");
      EXPECT_EQ(UserFilesFolder("Tables"), program.dir() + "Tables");
      EXPECT_EQ(UserFilesFolder("Data"), program.dir() + "Data");
      EXPECT_FALSE(fs::exists(configFolder())) << "the user's folders are made only when needed";
    } else {
      EXPECT_EQ(ConfigFileName(), configFolder() + "korvtest.cfg");
      EXPECT_EQ(UserFilesFolder("Tables"), dataFolder() + "Tables");
      EXPECT_EQ(UserFilesFolder("Data"), dataFolder() + "Data");
      for (const std::string& made : {configFolder(), dataFolder() + "Tables", dataFolder() + "Data"}) {
        struct stat st {};
        ASSERT_EQ(::lstat(made.c_str(), &st), 0) << made;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << made;
        EXPECT_EQ(st.st_mode & 07777, 0700u) << made;
      }
      // The settings are saved there, in the same format.
      SetDefaultOptions();
      testing_hooks::ResetConfigSaveBlock();
      int error = 0;
      ASSERT_TRUE(SaveConfig(&error)) << error;
      EXPECT_EQ(fs::file_size(configFolder() + "korvtest.cfg"), sizeof(TSettings));
      EXPECT_FALSE(fs::exists(program.path() / "korvtest.cfg"));
    }
    ::chmod(program.path().c_str(), 0700);
    fs::remove_all(home.path() / "config");
    fs::remove_all(home.path() / "data");
  }
}

// A subfolder the program would write into that is a link, or someone else's,
// is passed over for the user's own; a missing one is still offered.
// A HOME of its own (a test run's, a sandbox's) is where the user's folders
// are; the account's home stands in only for a HOME there is not, so a
// settings file there is neither read nor named.
TEST_F(UserFolders, TheAccountsHomeStandsInOnlyForAMissingHome) {
  const passwd* pw = ::getpwuid(::geteuid());
  if (!pw || !pw->pw_dir || pw->pw_dir[0] != '/') GTEST_SKIP() << "this account has no home";
  std::string account = pw->pw_dir;
  if (account.size() > 1 && account.back() == '/') account.pop_back();
  if (account + "/" == home.dir()) GTEST_SKIP() << "the test's home is the account's";
  const std::string accountConfig = (account == "/" ? "" : account) + "/.config/korvanta/";
  testsupport::ScopedEnv noConfig("XDG_CONFIG_HOME", nullptr);
  using Places = std::vector<std::string>;
  EXPECT_EQ(UserFolderPlaces(UserFolderKind::Config), (Places{home.dir() + ".config/korvanta/"}));
  testsupport::ScopedEnv homeAt("HOME", nullptr);
  EXPECT_EQ(UserFolderPlaces(UserFolderKind::Config), (Places{accountConfig}));
  homeAt.Set("relative/home");
  EXPECT_EQ(UserFolderPlaces(UserFolderKind::Config), (Places{accountConfig}));
}

TEST_F(UserFolders, ASubfolderThatIsALinkOrAnothersIsPassedOver) {
  testsupport::TempDir program{"prog"};
  testsupport::TempDir chosen{"chosen"};
  ProgramDir = program.dir();
  fs::create_directory_symlink(chosen.path(), program.path() / "Tables");
  fs::create_directory(program.path() / "Data");
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown((program.path() / "Data").c_str(), kOtherUser, kOtherUser), 0);
  } else {
    ::chmod((program.path() / "Data").c_str(), 0777);
  }
  PrepareUserFolders();
  ASSERT_TRUE(ProgramFolderKeepsUserFiles());
  EXPECT_EQ(UserFilesFolder("Tables"), dataFolder() + "Tables");
  EXPECT_EQ(UserFilesFolder("Data"), dataFolder() + "Data");
  const std::vector<std::string> recovery = RecoveryTableFolders();
  ASSERT_FALSE(recovery.empty());
  EXPECT_EQ(recovery.front(), dataFolder() + "Tables");
  EXPECT_EQ(std::count(recovery.begin(), recovery.end(), program.dir() + "Tables"), 0);
  EXPECT_EQ(UserFilesFolder("Save"), program.dir() + "Save") << "a folder never made is offered as ever";
  EXPECT_TRUE(fs::is_empty(chosen.path()));
}

// Structures the user writes by hand go where the user can write; the
// program folder's own are still found.
TEST_F(UserFolders, AStructureOfTheUsersOwnIsReadBeforeTheShippedOne) {
  testsupport::TempDir program{"prog"};
  ProgramDir = program.dir();
  fs::create_directories(dataFolder() + "Structure");
  std::ofstream(dataFolder() + "Structure/mine.str") << "x";
  EXPECT_EQ(StructureFilePath("mine"), program.dir() + "Structure/mine.str") << "the program folder keeps them";
  ::chmod(program.path().c_str(), 0777);
  EXPECT_EQ(StructureFilePath("mine"), dataFolder() + "Structure/mine.str");
  EXPECT_EQ(StructureFilePath("shipped"), program.dir() + "Structure/shipped.str");
  ::chmod(program.path().c_str(), 0700);
}

// The first place of a kind that can be the user's own is made; a variable
// that names a place which cannot be a folder falls back to the home's.
TEST_F(UserFolders, TheFirstPlaceThatCanBeTheUsersOwnIsMade) {
  std::ofstream(home.file("file")) << "x";
  EnvVar bad{"XDG_DATA_HOME", home.dir() + "file/data"};
  EXPECT_NE(UserFolder(UserFolderKind::Data), home.dir() + ".local/share/korvanta/") << "made before it was asked for";
  EXPECT_EQ(MakeUserFolder(UserFolderKind::Data), home.dir() + ".local/share/korvanta/");
  EXPECT_EQ(UserFolder(UserFolderKind::Data), home.dir() + ".local/share/korvanta/");
  EXPECT_TRUE(plat::IsPrivateFolder(home.dir() + ".local/share/korvanta"));
  EXPECT_EQ(UserFolderPlaces(UserFolderKind::Config).front(), home.dir() + "config/korvanta/");
  // Refusals say why.
  fs::create_directory_symlink(home.path(), home.path() / "link");
  EXPECT_EQ(OwnFolderRefusal(home.dir() + "link"), "it is a link");
  EXPECT_EQ(OwnFolderRefusal(home.dir() + "file"), "it is not a folder");
  EXPECT_EQ(OwnFolderRefusal(home.dir()), "");
}

std::vector<std::string> Everything(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(folder)) found.push_back(e.path().string());
  return found;
}

// Where a user's own runs keep their tables and sets: the program folder
// while it is theirs, else their data folder's, else their home; never a
// folder another can change, a link, or another's. Run as root, for user
// 65534 with a home of the test's; otherwise for the running user.
TEST_F(UserFolders, TheFolderWhereAUserKeepsTheirFilesIsTheirs) {
  const bool root = ::geteuid() == 0;
  const uid_t user = root ? kOtherUser : ::getuid();
  const fs::path theirs = home.path() / "theirs";
  const auto make = [user](const fs::path& folder, mode_t mode) {
    fs::create_directories(folder);
    ASSERT_EQ(::chmod(folder.c_str(), mode), 0);
    ASSERT_EQ(::chown(folder.c_str(), user, static_cast<gid_t>(-1)), 0);
  };
  const std::string data = (theirs / ".local/share/korvanta/Tables").string();
  testsupport::TempDir program{"prog"};
  struct Case {
    const char* what;
    bool programTheirs, programOthersWrite, dataFolder, dataLink, homeTheirs;
    std::string expected;
  };
  const Case cases[] = {
      {"the program folder is theirs", true, false, true, false, true, program.dir() + "Tables"},
      {"the program folder is not theirs: their data folder", false, false, true, false, true, data},
      {"their program folder others can write", true, true, true, false, true, data},
      {"no data folder: their home", false, false, false, false, true, theirs.string()},
      {"a data folder that is a link: their home", false, false, false, true, true, theirs.string()},
      {"a home that others can write: nothing", false, false, false, false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(theirs);
    make(theirs, c.homeTheirs ? 0700 : 0777);
    if (c.dataFolder) {
      for (const char* part : {".local", ".local/share", ".local/share/korvanta"}) make(theirs / part, 0700);
      make(data, 0700);
    }
    if (c.dataLink) {
      make(theirs / ".local/share/korvanta", 0700);
      fs::create_directory_symlink(home.path(), data);
    }
    // Not theirs: root's (run as a user, "/").
    if (root) { ASSERT_EQ(::chown(program.path().c_str(), c.programTheirs ? user : 0, static_cast<gid_t>(-1)), 0); }
    ::chmod(program.path().c_str(), c.programOthersWrite ? 0777 : 0755);
    ProgramDir = c.programTheirs || root ? program.dir() : "/";
    EXPECT_EQ(FilesFolderOf("Tables", user, theirs.string()), c.expected);
  }
  ::chmod(program.path().c_str(), 0700);
  if (root) ::chown(program.path().c_str(), 0, 0);
}

// Run as root for a user who asked for root (sudo), the table and set
// dialogs open in that user's folder (here the user's own program folder's),
// not in root's private one; run as root for nobody, root's own.
TEST_F(UserFolders, UnderSudoTheDialogsOpenInTheAskingUsersFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: only root works for another user";
  testsupport::TempDir program{"prog"};
  ASSERT_EQ(::chmod(program.path().c_str(), 0755), 0);
  ASSERT_EQ(::chown(program.path().c_str(), kOtherUser, static_cast<gid_t>(-1)), 0);
  ProgramDir = program.dir();
  ExeBaseName = "korvtest";
  testsupport::ScopedEnv pkexec("PKEXEC_UID", nullptr);
  {
    testsupport::ScopedEnv sudo("SUDO_UID", "65534");
    EXPECT_EQ(DialogFolder("Tables"), program.dir() + "Tables");
    EXPECT_EQ(DialogFolder("Data"), program.dir() + "Data");
  }
  testsupport::ScopedEnv sudo("SUDO_UID", "abc");  // nobody known to have asked
  PrepareUserFolders();
  EXPECT_EQ(DialogFolder("Tables"), UserFilesFolder("Tables"));
  EXPECT_EQ(DialogFolder("Tables"), dataFolder() + "Tables");
  ::chown(program.path().c_str(), 0, 0);
}

// Run as root with HOME naming another user's home (sudo -E), where the
// usual folders are missing: nothing is made there, and the places offered
// are root's own; a folder is made only inside one of the user's own.
TEST_F(UserFolders, AsRootNothingIsMadeInAnotherUsersHome) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the home must be another user's";
  const fs::path theirs = home.path() / "theirs";
  fs::create_directory(theirs);
  ::chmod(theirs.c_str(), 0755);
  ASSERT_EQ(::chown(theirs.c_str(), kOtherUser, kOtherUser), 0);
  testsupport::ScopedEnv homeAt("HOME", theirs.c_str());
  testsupport::ScopedEnv noConfig("XDG_CONFIG_HOME", nullptr);
  testsupport::ScopedEnv noData("XDG_DATA_HOME", nullptr);
  testsupport::ScopedEnv noCache("XDG_CACHE_HOME", nullptr);
  for (const UserFolderKind kind : {UserFolderKind::Config, UserFolderKind::Data, UserFolderKind::Cache})
    for (const std::string& place : UserFolderPlaces(kind))
      EXPECT_NE(place.rfind(theirs.string(), 0), 0u) << place << " is in the other user's home";
  EXPECT_FALSE(MakeOwnFolder(theirs.string() + "/.config/korvanta"));
  EXPECT_FALSE(MakeOwnFolder(theirs.string() + "/.cache/korvanta"));
  // A variable naming a folder in their home is passed over too, even one
  // root made there before.
  fs::create_directories(theirs / ".local/share");
  ::chmod((theirs / ".local").c_str(), 0700);
  ::chmod((theirs / ".local/share").c_str(), 0700);
  testsupport::ScopedEnv dataAt("XDG_DATA_HOME", (theirs / ".local/share").c_str());
  for (const std::string& place : UserFolderPlaces(UserFolderKind::Data))
    EXPECT_NE(place.rfind(theirs.string(), 0), 0u) << place << " is in the other user's home";
  // Also by way of a link of root's.
  fs::create_directory_symlink(theirs, home.path() / "via");
  dataAt.Set((home.path() / "via/.local/share").c_str());
  for (const std::string& place : UserFolderPlaces(UserFolderKind::Data))
    EXPECT_NE(place.rfind(home.dir() + "via", 0), 0u) << place << " is in the other user's home";
  fs::remove_all(theirs / ".local");
  EXPECT_TRUE(fs::is_empty(theirs)) << Everything(theirs).front();
  // Made in a folder of one's own, parents and all.
  EXPECT_TRUE(MakeOwnFolder(home.dir() + "mine/a/b"));
  EXPECT_EQ(fs::status(home.dir() + "mine/a").permissions(), fs::perms::owner_all);
}

// The GUI library's settings and caches follow XDG_*_HOME, else HOME: run as
// root for another user's HOME they are pointed at root's own home; a place
// of root's own is left as it is, and so is everything for any other user.
TEST_F(UserFolders, AsRootTheLibrariesAreGivenRootsOwnFolders) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the home must be another user's";
  const passwd* pw = ::getpwuid(0);
  ASSERT_TRUE(pw && pw->pw_dir);
  const std::string own = pw->pw_dir;
  const fs::path theirs = home.path() / "theirs";
  fs::create_directory(theirs);
  ASSERT_EQ(::chown(theirs.c_str(), kOtherUser, kOtherUser), 0);
  testsupport::ScopedEnv homeAt("HOME", theirs.c_str());
  testsupport::ScopedEnv config("XDG_CONFIG_HOME", nullptr);
  testsupport::ScopedEnv data("XDG_DATA_HOME", (theirs / "data").c_str());
  testsupport::ScopedEnv cache("XDG_CACHE_HOME", (home.path() / "cache").c_str());
  testsupport::ScopedEnv state("XDG_STATE_HOME", nullptr);
  PointLibrariesAtOwnFolders();
  const auto value = [](const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string("(unset)");
  };
  EXPECT_EQ(value("XDG_CONFIG_HOME"), own + "/.config");
  EXPECT_EQ(value("XDG_DATA_HOME"), own + "/.local/share");
  EXPECT_EQ(value("XDG_CACHE_HOME"), (home.path() / "cache").string()) << "root's own place is kept";
  EXPECT_EQ(value("XDG_STATE_HOME"), own + "/.local/state");
  EXPECT_EQ(value("HOME"), theirs.string()) << "the display's authority file is read from HOME";
  EXPECT_TRUE(fs::is_empty(theirs));

  // HOME root's own (a test's, or root's login): nothing changes.
  homeAt.Set(home.path().c_str());
  config.Set(nullptr);
  data.Set(nullptr);
  PointLibrariesAtOwnFolders();
  EXPECT_EQ(value("XDG_CONFIG_HOME"), "(unset)");
  EXPECT_EQ(value("XDG_DATA_HOME"), "(unset)");
}

// With no folder of the user's own that can take them, the settings are not
// kept, and never in a program folder the rule refused: the start says so,
// and the program folder gets nothing.
TEST_F(UserFolders, SettingsAreNeverKeptInARefusedFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: run as a user whose account home cannot be made";
  const passwd* pw = ::getpwuid(kOtherUser);
  if (!pw || !pw->pw_dir || fs::exists(pw->pw_dir))
    GTEST_SKIP() << "user " << kOtherUser << " has a home that exists";
  const testsupport::TempDir top = testsupport::TempDir::ForOtherUser("refused");
  if (!top.unreachable().empty()) GTEST_SKIP() << top.unreachable();
  ::chmod(top.path().c_str(), 0755);
  const fs::path program = top.path() / "program";
  fs::create_directory(program);
  ASSERT_EQ(::chown(program.c_str(), kOtherUser, kOtherUser), 0);
  ::chmod(program.c_str(), 0777);
  ProgramDir = program.string() + "/";
  ExeBaseName = "korvtest";
  testsupport::ScopedEnv noHome("HOME", nullptr);
  testsupport::ScopedEnv noConfig("XDG_CONFIG_HOME", nullptr);
  testsupport::ScopedEnv noData("XDG_DATA_HOME", nullptr);
  const int failed = testsupport::AsOtherUser([&] {
    PrepareUserFolders();
    if (!ConfigFileName().empty()) return 1;
    SetDefaultOptions();
    testing_hooks::ResetConfigSaveBlock();
    if (LoadConfig()) return 2;
    if (!ConfigSaveBlocked()) return 3;
    if (ConfigLoadNote().find("No folder of yours can keep the settings") == std::string::npos) return 4;
    if (ConfigLoadNote().find(ProgramDir + " (others can write to it)") == std::string::npos) return 5;
    int error = -1;
    if (SaveConfig(&error)) return 6;
    if (ConfigSaveFailedText(ENOENT).find("no folder of yours") == std::string::npos) return 7;
    return 0;
  });
  EXPECT_EQ(failed, 0) << "check " << failed << " failed";
  EXPECT_TRUE(fs::is_empty(program)) << Everything(program).front();
  ::chmod(program.c_str(), 0700);
}

// With no folder to keep the settings, the start names each place tried
// with the true reason: a config folder that cannot be made in the home is
// named so (the home read-only, or others can write to it), never as a
// folder that is merely missing. Checked as the user the home belongs to.
TEST_F(UserFolders, AConfigFolderThatCannotBeMadeIsNamedWithTheTrueReason) {
  const bool root = ::geteuid() == 0;
  const testsupport::TempDir top = testsupport::TempDir::ForOtherUser("unmade");
  if (!top.unreachable().empty()) GTEST_SKIP() << top.unreachable();
  ::chmod(top.path().c_str(), 0755);
  const fs::path program = top.path() / "program", user = top.path() / "user";
  fs::create_directory(program);
  fs::create_directory(user);
  if (root) {
    ASSERT_EQ(::chown(program.c_str(), kOtherUser, kOtherUser), 0);
    ASSERT_EQ(::chown(user.c_str(), kOtherUser, kOtherUser), 0);
  }
  ::chmod(program.c_str(), 0777);  // the program folder keeps nothing
  ProgramDir = program.string() + "/";
  ExeBaseName = "korvtest";
  EnvVar homeVar2{"HOME", user.string()};
  testsupport::ScopedEnv noConfig("XDG_CONFIG_HOME", nullptr);
  testsupport::ScopedEnv noData("XDG_DATA_HOME", nullptr);
  const std::string place = user.string() + "/.config/korvanta/";
  struct Case {
    const char* what;
    mode_t mode;
    const char* reason;
  };
  for (const Case c : {Case{"a home others can write to", 0777, "(others can write to it)"},
                       Case{"a read-only home", 0500, "(it cannot be written: Permission denied)"}}) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(::chmod(user.c_str(), c.mode), 0);
    const std::function<int()> check = [&] {
      SetDefaultOptions();
      testing_hooks::ResetConfigSaveBlock();
      if (LoadConfig()) return 1;
      const std::string& note = ConfigLoadNote();
      if (note.find("No folder of yours can keep the settings") == std::string::npos) return 2;
      if (note.find(place + " (it cannot be made in " + user.string() + "/ " + c.reason + ")") == std::string::npos)
        return 3;
      if (note.find("No such file or directory") != std::string::npos) return 4;
      return 0;
    };
    // Root writes a read-only folder all the same: the check runs as the
    // user the home belongs to.
    const int failed = root ? testsupport::AsOtherUser(check) : check();
    EXPECT_EQ(failed, 0) << "check " << failed << " failed";
    EXPECT_FALSE(fs::exists(user / ".config")) << "made in a home that cannot take it";
  }
  ::chmod(user.c_str(), 0700);
  ::chmod(program.c_str(), 0700);
  testing_hooks::ResetConfigSaveBlock();
}

}  // namespace
