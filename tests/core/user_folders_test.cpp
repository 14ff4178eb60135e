// Where the user's files go: the program folder keeps them only while it is
// the running user's own real folder that they can write; otherwise, and for
// a subfolder that is a link or someone else's, the user's own folders do.
#include "core/user_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/program_folder.h"
#include "core/settings.h"
#include "core/testing.h"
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
  EXPECT_TRUE(IsOwnWritableFolder(home.dir() + ".local/share/korvanta"));
  EXPECT_EQ(UserFolderPlaces(UserFolderKind::Config).front(), home.dir() + "config/korvanta/");
  // Refusals say why.
  fs::create_directory_symlink(home.path(), home.path() / "link");
  EXPECT_EQ(OwnFolderRefusal(home.dir() + "link"), "it is a link");
  EXPECT_EQ(OwnFolderRefusal(home.dir() + "file"), "it is not a folder");
  EXPECT_EQ(OwnFolderRefusal(home.dir()), "");
}

}  // namespace
