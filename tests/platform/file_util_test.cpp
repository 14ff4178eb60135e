#include "platform/file_util.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/proc_text.h"
#include "tests/support/planted_link.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

std::string readAll(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class WriteFileAtomicTest : public ::testing::Test {
 protected:
  std::size_t fileCount() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }
  testsupport::TempDir temp_{"atomic"};
  std::string dir_ = temp_.path().string();
};

TEST_F(WriteFileAtomicTest, CreatesAndReplacesKeepingPermissions) {
  const std::string p = dir_ + "/a.cfg";
  ASSERT_TRUE(plat::WriteFileAtomic(p, std::string("first\0bytes", 11)));
  EXPECT_EQ(readAll(p), std::string("first\0bytes", 11));
  ASSERT_EQ(chmod(p.c_str(), 0640), 0);
  ASSERT_TRUE(plat::WriteFileAtomic(p, "second"));
  EXPECT_EQ(readAll(p), "second");
  struct stat st {};
  ASSERT_EQ(stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(fileCount(), 1u);
}

TEST_F(WriteFileAtomicTest, FailureReportsErrnoAndLeavesNothing) {
  int err = 0;
  EXPECT_FALSE(plat::WriteFileAtomic(dir_ + "/missing/a.cfg", "x", &err));
  EXPECT_EQ(err, ENOENT);
  // Renaming over a folder fails: the folder stays and no temporary is left.
  fs::create_directory(dir_ + "/b.cfg");
  EXPECT_FALSE(plat::WriteFileAtomic(dir_ + "/b.cfg", "x", &err));
  EXPECT_TRUE(fs::is_directory(dir_ + "/b.cfg"));
  EXPECT_EQ(fileCount(), 1u);
}

TEST_F(WriteFileAtomicTest, ALinkAtThePathIsReplacedNeverFollowed) {
  for (plat::FileModeOf mode : {plat::FileModeOf::KeptOrUmask, plat::FileModeOf::Private}) {
    testsupport::Victim victim;
    const std::string p = dir_ + "/linked.cfg";
    victim.plantLinkAt(p);
    // A kept file's bits come from the file there, never from a link's
    // target (0644): a new file takes the umask's.
    const mode_t saved = ::umask(0027);
    const bool written = plat::WriteFileAtomic(p, "mine", nullptr, mode);
    ::umask(saved);
    ASSERT_TRUE(written);
    EXPECT_TRUE(victim.intact());
    EXPECT_TRUE(testsupport::IsRegularNoLink(p));
    EXPECT_EQ(readAll(p), "mine");
    EXPECT_EQ(testsupport::ModeOf(p), mode == plat::FileModeOf::Private ? 0600 : 0640);
    fs::remove(p);
  }
}

// A kept file's mode comes only from the user's own regular file it
// replaces, and never a set-id or sticky bit: run as root over a user's
// mode-6777 file, the new root-owned file would be a set-id program.
TEST_F(WriteFileAtomicTest, ModesComeOnlyFromTheUsersOwnFileAndNeverSetIdBits) {
  const struct {
    const char* what;
    mode_t before;
    bool anotherUsers;  // the file there belongs to another user (needs root)
    mode_t after;       // with umask 027
  } cases[] = {
      {"own file 0640", 0640, false, 0640},
      {"own file 6777", 06777, false, 0777},
      {"own file 1604, sticky", 01604, false, 0604},
      {"another user's file 6777", 06777, true, 0640},
      {"another user's file 0604", 0604, true, 0640},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string p = dir_ + "/kept.cfg";
    fs::remove(p);
    std::ofstream(p) << "old";
    if (c.anotherUsers && !testsupport::GiveToAnotherUser(p)) {
      std::printf("skipped case \"%s\": giving a file to another user needs root\n", c.what);
      continue;
    }
    ASSERT_EQ(::chmod(p.c_str(), c.before), 0);
    const mode_t saved = ::umask(0027);
    const bool written = plat::WriteFileAtomic(p, "new");
    ::umask(saved);
    ASSERT_TRUE(written);
    struct stat st {};
    ASSERT_EQ(::lstat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.after);
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(readAll(p), "new");
  }
}

// Only a chain of the user's own links to the user's own regular file leads
// anywhere; the end is named by its real path.
TEST_F(WriteFileAtomicTest, OwnLinkEndFollowsOnlyTheUsersOwnLinksToTheUsersOwnFile) {
  const std::string real = dir_ + "/real.cfg";
  std::ofstream(real) << "x";
  fs::create_directory(dir_ + "/sub");
  const std::string direct = dir_ + "/direct", relative = dir_ + "/sub/relative", chain = dir_ + "/chain";
  fs::create_symlink(real, direct);
  fs::create_symlink("../real.cfg", relative);
  fs::create_symlink(relative, chain);
  fs::create_symlink(dir_ + "/nowhere", dir_ + "/dangling");
  fs::create_symlink(dir_ + "/sub", dir_ + "/to-folder");
  fs::create_symlink(dir_ + "/loop-b", dir_ + "/loop-a");
  fs::create_symlink(dir_ + "/loop-a", dir_ + "/loop-b");
  const std::string canonical = fs::canonical(real).string();
  const struct {
    std::string path;
    std::string end;
  } cases[] = {
      {real, ""},  // no link at all
      {direct, canonical},
      {relative, canonical},
      {chain, canonical},
      {dir_ + "/dangling", ""},
      {dir_ + "/to-folder", ""},
      {dir_ + "/loop-a", ""},
  };
  for (const auto& c : cases) {
    std::string why;
    EXPECT_EQ(plat::OwnLinkEnd(c.path, &why), c.end) << c.path;
    if (c.end.empty() && c.path != real) { EXPECT_FALSE(why.empty()) << c.path; }
  }
  // Another user's link, or a link to another user's file, leads nowhere.
  const std::string theirs = dir_ + "/their-link";
  fs::create_symlink(real, theirs);
  if (!testsupport::GiveToAnotherUser(theirs)) GTEST_SKIP() << "giving a link to another user needs root";
  std::string why;
  EXPECT_EQ(plat::OwnLinkEnd(theirs, &why), "");
  EXPECT_NE(why.find("belongs to user 65534"), std::string::npos) << why;
  ASSERT_TRUE(testsupport::GiveToAnotherUser(real));
  EXPECT_EQ(plat::OwnLinkEnd(direct, &why), "");
  EXPECT_NE(why.find("belongs to user 65534"), std::string::npos) << why;
}

// Files set aside never replace one another, never run out of names, and
// only the newest few stay.
TEST(KeepAside, OnlyTheNewestCopiesStayAndNamesNeverRunOut) {
  testsupport::TempDir temp{"aside"};
  const std::string p = temp.file("korvanta.cfg");
  const auto copiesOf = [&](const std::string& word) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(temp.path())) {
      const std::string name = e.path().filename().string();
      if (name.rfind("korvanta.cfg." + word, 0) == 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  // Ten bad starts in a row: the last three files are kept, by their bytes.
  std::string kept;
  for (int start = 1; start <= 10; ++start) {
    std::ofstream(p) << "start " << start;
    int err = 0;
    kept = plat::KeepAside(p, "damaged", 3, &err);
    ASSERT_FALSE(kept.empty()) << std::strerror(err);
    EXPECT_FALSE(fs::exists(p));
    EXPECT_EQ(readAll(kept), "start " + std::to_string(start));
    EXPECT_LE(copiesOf("damaged").size(), 3u) << "start " << start;
  }
  EXPECT_EQ(copiesOf("damaged"), (std::vector<std::string>{"korvanta.cfg.damaged-10", "korvanta.cfg.damaged-8",
                                                           "korvanta.cfg.damaged-9"}));
  EXPECT_EQ(readAll(temp.file("korvanta.cfg.damaged-8")), "start 8");

  // A thousand copies left by an older version: still kept aside, and they go.
  std::ofstream(temp.file("korvanta.cfg.empty")) << "";
  for (int n = 2; n <= 1000; ++n) std::ofstream(temp.file("korvanta.cfg.empty-" + std::to_string(n))) << "";
  std::ofstream(p) << "";
  int err = 0;
  EXPECT_EQ(plat::KeepAside(p, "empty", 3, &err), p + ".empty-1001") << std::strerror(err);
  EXPECT_EQ(copiesOf("empty").size(), 3u);
  EXPECT_EQ(copiesOf("damaged").size(), 3u) << "another reason's copies are its own";

  // What is not the user's own file is never removed: a folder of the name.
  fs::create_directory(temp.file("korvanta.cfg.other"));
  for (int start = 0; start < 4; ++start) {
    std::ofstream(p) << "x";
    ASSERT_FALSE(plat::KeepAside(p, "other", 2, &err).empty());
  }
  EXPECT_TRUE(fs::is_directory(temp.file("korvanta.cfg.other")));
}

// However high the numbers an earlier copy left, a name is found for each
// bad start and only the newest copies stay; numbers too long for a name
// give way to names nobody can foretell, which are pruned the same way.
TEST(KeepAside, NamesAreFoundWhateverTheNumbersAndTheNewestStay) {
  testsupport::TempDir temp{"aside"};
  const std::string p = temp.file("korvanta.cfg");
  const auto copies = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(temp.path()))
      if (e.path().filename().string().rfind("korvanta.cfg.damaged", 0) == 0) names.push_back(e.path().string());
    return names;
  };
  // Copies are told apart by when they were set aside; bad starts are
  // seconds apart, these a clock tick.
  const auto nextTick = [](const std::string& kept) {
    struct stat st {};
    ASSERT_EQ(::lstat(kept.c_str(), &st), 0);
    for (int spin = 0; spin < 5000000; ++spin) {
      timespec now {};
      ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
      if (now.tv_sec > st.st_ctim.tv_sec || (now.tv_sec == st.st_ctim.tv_sec && now.tv_nsec > st.st_ctim.tv_nsec))
        return;
    }
  };
  struct Case {
    const char* what;
    std::string highest;  // the number an earlier copy has
    bool unnumbered;      // copies go under names of the unforeseeable kind
  };
  const Case cases[] = {
      {"nine digits", "999999999", false},
      {"beyond 64 bits", "123456789012345678901234567890", false},
      {"too long for one more digit", std::string(255 - std::string("korvanta.cfg.damaged-").size(), '9'), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& old : copies()) fs::remove(old);
    std::ofstream(p + ".damaged-" + c.highest) << "old";
    std::string kept;
    for (int start = 1; start <= 120; ++start) {
      std::ofstream(p) << "start " << start;
      int err = 0;
      kept = plat::KeepAside(p, "damaged", 3, &err);
      ASSERT_FALSE(kept.empty()) << "start " << start << ": " << std::strerror(err);
      ASSERT_LE(copies().size(), 3u) << "start " << start;
      if (c.unnumbered) nextTick(kept);
    }
    EXPECT_EQ(readAll(kept), "start 120");
    const std::vector<std::string> left = copies();
    EXPECT_EQ(left.size(), 3u);
    for (const std::string& name : left)
      EXPECT_TRUE(readAll(name) == "start 118" || readAll(name) == "start 119" || readAll(name) == "start 120")
          << name << " holds " << readAll(name);
  }
}

TEST_F(WriteFileAtomicTest, TemporaryNamesCannotBeForetold) {
  // Links under the names a writer counting from its pid would take.
  testsupport::Victim victim;
  const std::string p = dir_ + "/a.cfg";
  for (int n = 0; n < 100; ++n) victim.plantLinkAt(p + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(n));
  for (int round = 0; round < 3; ++round) ASSERT_TRUE(plat::WriteFileAtomic(p, "round " + std::to_string(round)));
  EXPECT_TRUE(victim.intact());
  EXPECT_EQ(readAll(p), "round 2");
  EXPECT_EQ(fileCount(), 101u);  // the file and the links: no temporary left
}

// Whatever held the name before, a private file is made new, empty and 0600.
TEST(PrivateFiles, ReplaceMakesANewFileWhateverWasThere) {
  testsupport::TempDir temp{"private"};
  testsupport::Victim victim;
  const struct {
    const char* what;
    std::function<void(const std::string&)> plant;
  } cases[] = {
      {"nothing", [](const std::string&) {}},
      {"a link to a file", [&](const std::string& p) { victim.plantLinkAt(p); }},
      {"a dangling link", [&](const std::string& p) { fs::create_symlink(temp.file("nowhere"), p); }},
      {"an old file, 0644", [](const std::string& p) {
         std::ofstream(p) << "old";
         ::chmod(p.c_str(), 0644);
       }},
  };
  for (const auto& c : cases) {
    const std::string p = temp.file("memtemp.a01");
    c.plant(p);
    const int fd = plat::ReplaceWithPrivateFile(p);
    ASSERT_GE(fd, 0) << c.what << ": " << std::strerror(errno);
    ASSERT_EQ(::write(fd, "x", 1), 1);
    ::close(fd);
    EXPECT_TRUE(testsupport::IsRegularNoLink(p)) << c.what;
    EXPECT_EQ(testsupport::ModeOf(p), 0600) << c.what;
    EXPECT_EQ(readAll(p), "x") << c.what;
    EXPECT_FALSE(fs::exists(temp.file("nowhere"))) << c.what;
    fs::remove(p);
  }
  EXPECT_TRUE(victim.intact());
  // A folder is refused and stays; a device is written as it stands, never removed.
  fs::create_directory(temp.file("memtemp.v01"));
  EXPECT_LT(plat::ReplaceWithPrivateFile(temp.file("memtemp.v01")), 0);
  EXPECT_EQ(errno, EISDIR);
  EXPECT_TRUE(fs::is_directory(temp.file("memtemp.v01")));
  const int null = plat::ReplaceWithPrivateFile("/dev/null");
  EXPECT_GE(null, 0);
  ::close(null);
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  // A bare name would land in the working folder.
  EXPECT_LT(plat::ReplaceWithPrivateFile("memtemp.a01"), 0);
  EXPECT_FALSE(fs::exists("memtemp.a01"));
  std::string made;
  EXPECT_LT(plat::CreateUniqueFile("memory_editor-", ".xlsx", &made), 0);
  EXPECT_EQ(errno, ENOENT);
}

TEST(PrivateFiles, CopiesAreNewPrivateFilesAndNeverReadThroughALink) {
  testsupport::TempDir temp{"copy"};
  const std::string from = temp.file("from.bin");
  std::ofstream(from, std::ios::binary) << std::string(300000, 'q');  // more than one buffer
  std::string first, second;
  int err = -1;
  ASSERT_TRUE(plat::CopyToUniqueFile(from, temp.file("set.mem."), ".tmp~", &first, &err));
  EXPECT_EQ(err, 0);
  ASSERT_TRUE(plat::CopyToUniqueFile(from, temp.file("set.mem."), ".tmp~", &second, &err));
  EXPECT_NE(first, second);
  for (const std::string& made : {first, second}) {
    EXPECT_EQ(readAll(made), readAll(from));
    EXPECT_EQ(testsupport::ModeOf(made), 0600);
    EXPECT_EQ(made.rfind(temp.file("set.mem."), 0), 0u);
  }
  // A link as the source is refused and leaves nothing behind.
  fs::create_symlink(from, temp.file("link.bin"));
  const std::size_t before = static_cast<std::size_t>(std::distance(fs::directory_iterator(temp.path()), {}));
  std::string made;
  EXPECT_FALSE(plat::CopyToUniqueFile(temp.file("link.bin"), temp.file("x."), ".tmp~", &made, &err));
  EXPECT_EQ(err, ELOOP);
  EXPECT_EQ(static_cast<std::size_t>(std::distance(fs::directory_iterator(temp.path()), {})), before);
  // Copying over a link at the destination replaces the link.
  testsupport::Victim victim;
  victim.plantLinkAt(temp.file("next.lst"));
  ASSERT_TRUE(plat::CopyFileReplacing(from, temp.file("next.lst"), &err));
  EXPECT_TRUE(victim.intact());
  EXPECT_TRUE(testsupport::IsRegularNoLink(temp.file("next.lst")));
}

TEST(PrivateFiles, APrivateFolderIsTheUsersOwnRealFolderNoOneElseCanWrite) {
  testsupport::TempDir temp{"folders"};
  const struct {
    const char* name;
    int mode;
    bool isPrivate;
  } cases[] = {{"a0700", 0700, true}, {"a0755", 0755, true}, {"a0770", 0770, false},
               {"a0707", 0707, false}, {"a0777", 0777, false}, {"a1777", 01777, false}};
  for (const auto& c : cases) {
    const std::string p = temp.file(c.name);
    fs::create_directory(p);
    ASSERT_EQ(::chmod(p.c_str(), static_cast<mode_t>(c.mode)), 0);
    EXPECT_EQ(plat::IsPrivateFolder(p), c.isPrivate) << c.name;
    EXPECT_EQ(plat::IsPrivateFolder(p + "/"), c.isPrivate) << c.name;
  }
  fs::create_directory_symlink(temp.file("a0700"), temp.file("link"));
  EXPECT_FALSE(plat::IsPrivateFolder(temp.file("link")));
  std::ofstream(temp.file("file")) << "x";
  EXPECT_FALSE(plat::IsPrivateFolder(temp.file("file")));
  EXPECT_FALSE(plat::IsPrivateFolder(temp.file("missing")));
}

TEST(PrivateFiles, AFolderOfAnotherUserIsNotPrivate) {
  testsupport::TempDir temp{"others"};
  const std::string p = temp.file("theirs");
  fs::create_directory(p);
  ::chmod(p.c_str(), 0700);
  if (!testsupport::GiveToAnotherUser(p)) GTEST_SKIP() << "giving a folder to another user needs root";
  EXPECT_FALSE(plat::IsPrivateFolder(p));
}

// Runs body in `copies` processes released at the same moment; each must end
// with status 0.
void RunAtOnce(int copies, const std::function<int(int)>& body) {
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  std::vector<pid_t> pids;
  for (int i = 0; i < copies; ++i) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(go[1]);
      char c;
      (void)!::read(go[0], &c, 1);
      ::_exit(body(i));
    }
    pids.push_back(pid);
  }
  ::close(go[0]);
  ::close(go[1]);
  for (const pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "copy ended with " << status;
  }
}

// Run as root for a user who asked for root (SUDO_UID), what is written
// into a folder of that user's is theirs: a new file their own with their
// primary group, a file of theirs saved over keeps its owner, group and
// mode, a file of root's there stays root's. Nothing is given away in any
// other folder, nor through a link of the user's to one, nor with nobody
// known to have asked. Every writer of the user's files does the same: the
// atomic save, a new-named file, a copy.
TEST(FilesForTheAskingUser, UnderSudoWhatIsWrittenIntoTheUsersFolderIsTheirs) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: only root writes files for another user";
  const passwd* pw = ::getpwuid(65534);
  if (!pw) GTEST_SKIP() << "this system has no user 65534";
  const uid_t user = 65534;
  const gid_t primary = pw->pw_gid, other = 4242;
  testsupport::TempDir temp("asking");
  const std::string users = temp.file("users"), roots = temp.file("roots"), link = users + "/to-roots";
  fs::create_directory(users);
  fs::create_directory(roots);
  ASSERT_EQ(::chown(users.c_str(), user, primary), 0);
  ASSERT_EQ(::chmod(users.c_str(), 0700), 0);
  fs::create_symlink(roots, link);
  ASSERT_EQ(::lchown(link.c_str(), user, primary), 0);
  enum class Writer { Atomic, NewName, Copy };
  enum class Before { None, Users, Roots, Strangers };
  struct Case {
    const char* what;
    const char* sudoUid;
    std::string folder;
    Writer writer;
    Before before;
    uid_t uid;
    gid_t gid;
    mode_t mode;  // under umask 027
  };
  const Case cases[] = {
      {"a new file in the user's folder", "65534", users, Writer::Atomic, Before::None, user, primary, 0640},
      {"the user's file saved over", "65534", users, Writer::Atomic, Before::Users, user, other, 0604},
      {"root's file in the user's folder saved over", "65534", users, Writer::Atomic, Before::Roots, 0, 0, 0604},
      {"another's file in the user's folder saved over", "65534", users, Writer::Atomic, Before::Strangers, user,
       primary, 0640},
      {"a new-named file in the user's folder", "65534", users, Writer::NewName, Before::None, user, primary, 0640},
      {"a copy in the user's folder", "65534", users, Writer::Copy, Before::None, user, primary, 0600},
      {"a new file through the user's link to root's folder", "65534", link, Writer::Atomic, Before::None, 0, 0,
       0640},
      {"a new file in root's folder", "65534", roots, Writer::Atomic, Before::None, 0, 0, 0640},
      {"a copy in root's folder", "65534", roots, Writer::Copy, Before::None, 0, 0, 0600},
      {"the user's folder, nobody known to have asked", "abc", users, Writer::Atomic, Before::None, 0, 0, 0640},
  };
  const std::string source = temp.file("source");
  std::ofstream(source) << "copied";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::ScopedEnv sudo("SUDO_UID", c.sudoUid), pkexec("PKEXEC_UID", nullptr);
    const std::string path = c.folder + "/table.kvq";
    fs::remove(path);
    if (c.before != Before::None) {
      std::ofstream(path) << "old";
      const uid_t u = c.before == Before::Users ? user : c.before == Before::Roots ? 0 : 4000000;
      const gid_t g = c.before == Before::Users ? other : c.before == Before::Roots ? 0 : 4000000;
      ASSERT_EQ(::chown(path.c_str(), u, g), 0);
      ASSERT_EQ(::chmod(path.c_str(), c.before == Before::Strangers ? 0666 : 0604), 0);
    }
    const mode_t saved = ::umask(0027);
    std::string made;
    int error = 0;
    switch (c.writer) {
      case Writer::Atomic:
        if (plat::WriteFileAtomic(path, "new", &error)) made = path;
        break;
      case Writer::NewName:
        made = plat::WriteNewFile([&path](int n) { return n == 1 ? path : path + std::to_string(n); }, 3, "new",
                                  &error);
        break;
      case Writer::Copy:
        plat::CopyToUniqueFile(source, c.folder + "/set.", ".adr", &made, &error);
        break;
    }
    ::umask(saved);
    ASSERT_FALSE(made.empty()) << std::strerror(error);
    struct stat st {};
    ASSERT_EQ(::lstat(made.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, c.uid);
    EXPECT_EQ(st.st_gid, c.gid);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    EXPECT_EQ(readAll(made), c.writer == Writer::Copy ? "copied" : "new");
    fs::remove(made);
  }
  // The link's folder holds what went through it, and the user's folder no
  // file of root's making.
  EXPECT_TRUE(testsupport::IsLink(link));
  EXPECT_TRUE(fs::is_empty(roots));
}

// A new file takes the first free name: nothing that has a name (a file, a
// link, a folder) is replaced or written through, also when processes take
// the same names at the same moment.
TEST(WriteNewFile, NeverReplacesWhatHasTheNameEvenWhenOthersWriteAtOnce) {
  testsupport::TempDir temp{"newfile"};
  testsupport::Victim victim;
  const auto nameOf = [&temp](int n) { return temp.file("t" + std::to_string(n)); };
  std::ofstream(nameOf(1)) << "the user's file";
  victim.plantLinkAt(nameOf(2));
  fs::create_directory(nameOf(3));
  int error = -1;
  EXPECT_EQ(plat::WriteNewFile(nameOf, 10, "mine", &error), nameOf(4));
  EXPECT_EQ(error, 0);
  EXPECT_EQ(readAll(nameOf(1)), "the user's file");
  EXPECT_TRUE(victim.intact());
  EXPECT_EQ(readAll(nameOf(4)), "mine");
  EXPECT_EQ(plat::WriteNewFile(nameOf, 4, "more", &error), "");
  EXPECT_EQ(error, EEXIST);

  testsupport::TempDir race{"race"};
  const auto raceName = [&race](int n) { return race.file("kept " + std::to_string(n)); };
  constexpr int kCopies = 12;
  RunAtOnce(kCopies, [&raceName](int i) { return plat::WriteNewFile(raceName, 100, "copy " + std::to_string(i)).empty(); });
  std::vector<std::string> texts;
  for (const auto& e : fs::directory_iterator(race.path())) texts.push_back(readAll(e.path().string()));
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts.size(), static_cast<std::size_t>(kCopies)) << "a file replaced another, or a temporary stayed";
  EXPECT_EQ(std::unique(texts.begin(), texts.end()), texts.end());
}

// Entries added by copies at once are each kept whole; the file is never
// reached through a link, another name or past its size; a reader removes
// only what it read.
TEST(AppendToOwnFile, CopiesAddingAtOnceKeepEveryEntryAndTheReaderRemovesOnlyWhatItRead) {
  testsupport::TempDir temp{"append"};
  const std::string note = temp.file("note");
  constexpr int kCopies = 12;
  const std::string sep(1, '\0');
  RunAtOnce(kCopies, [&](int i) {
    return plat::AppendToOwnFile(note, sep, "entry " + std::to_string(i) + std::string(200, 'x'), 1 << 16) ? 0 : 1;
  });
  const std::string text = readAll(note);
  std::vector<std::string> entries;
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t end = std::min(text.find('\0', at), text.size());
    entries.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_EQ(entries.size(), static_cast<std::size_t>(kCopies)) << "an entry was lost or torn";
  std::vector<int> copies;
  for (const std::string& e : entries) {
    const int n = std::atoi(e.c_str() + 6);
    EXPECT_EQ(e, "entry " + std::to_string(n) + std::string(200, 'x'));
    copies.push_back(n);
  }
  std::sort(copies.begin(), copies.end());
  EXPECT_EQ(std::unique(copies.begin(), copies.end()), copies.end());
  struct stat st {};
  ASSERT_EQ(::stat(note.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  int error = 0;
  EXPECT_FALSE(plat::AppendToOwnFile(note, sep, std::string(1 << 16, 'y'), 1 << 16, &error));
  EXPECT_EQ(error, EFBIG);
  EXPECT_EQ(readAll(note), text) << "a refused entry changed the file";

  EXPECT_FALSE(plat::RemoveOwnFileIfItHolds(note, text.substr(1)));
  EXPECT_TRUE(plat::AppendToOwnFile(note, sep, "late", 1 << 16));
  EXPECT_FALSE(plat::RemoveOwnFileIfItHolds(note, text)) << "an entry added after the reading went";
  EXPECT_TRUE(plat::RemoveOwnFileIfItHolds(note, text + sep + "late"));
  EXPECT_FALSE(fs::exists(note));

  testsupport::Victim victim;
  victim.plantLinkAt(temp.file("link"));
  EXPECT_FALSE(plat::AppendToOwnFile(temp.file("link"), sep, "x", 1 << 16, &error));
  EXPECT_EQ(error, ELOOP);
  std::ofstream(temp.file("one")) << "one";
  ASSERT_EQ(::link(temp.file("one").c_str(), temp.file("two").c_str()), 0);
  EXPECT_FALSE(plat::AppendToOwnFile(temp.file("two"), sep, "x", 1 << 16, &error));
  EXPECT_EQ(readAll(temp.file("one")), "one");
  EXPECT_FALSE(plat::RemoveOwnFileIfItHolds(temp.file("link"), "victim's own bytes, never to be changed"));
  EXPECT_TRUE(victim.intact());
}


// "The user's own regular file" is one rule: the small-file reader, the
// look at a path and the rule itself agree on every kind of entry, and a
// link is never taken for the file it names.
TEST(OwnRegularFile, EveryReaderTakesOnlyTheUsersOwnRegularFile) {
  testsupport::TempDir dir("own-regular");
  const fs::path own = dir.path() / "own", link = dir.path() / "link", folder = dir.path() / "folder",
                 pipe = dir.path() / "pipe", theirs = dir.path() / "theirs";
  std::ofstream(own) << "mine";
  fs::create_symlink(own, link);
  fs::create_directories(folder);
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const bool root = ::geteuid() == 0;
  if (root) {
    std::ofstream(theirs) << "another user's";
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
  }
  struct Case {
    fs::path path;
    int rule;     // OwnRegularFileError of its lstat
    int reading;  // ReadOwnSmallFile
  };
  std::vector<Case> cases = {{own, 0, 0}, {link, EINVAL, ELOOP}, {folder, EINVAL, EINVAL}, {pipe, EINVAL, EINVAL}};
  if (root) cases.push_back({theirs, EPERM, EPERM});
  else std::printf("skipped case \"another user's file\": giving a file to another user needs root\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.filename().string());
    struct stat st {};
    ASSERT_EQ(::lstat(c.path.c_str(), &st), 0);
    EXPECT_EQ(plat::OwnRegularFileError(st), c.rule);
    EXPECT_EQ(plat::IsOwnRegularFile(c.path.string()), c.rule == 0);
    std::string text;
    EXPECT_EQ(plat::ReadOwnSmallFile(c.path.string(), 64, text), c.reading);
    EXPECT_EQ(text, c.rule == 0 ? "mine" : "");
  }
}

}  // namespace

// A folder for the user's files is opened only where no one else can write
// it and the user can: a folder others can write, or one the user cannot,
// is refused with why (the kernel decides the latter: root writes any).
TEST(OwnFolder, IsOpenedOnlyWhereItsOwnerAloneCanWriteIt) {
  testsupport::TempDir temp{"ownfolder"};
  const std::filesystem::path dir = temp.path() / "own";
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  std::string why;
  int fd = plat::OpenOwnFolder(dir.string(), &why);
  if (fd < 0 && why.rfind("it ", 0) != 0) GTEST_SKIP() << "the way to the temporary folder is refused: " << why;
  ASSERT_GE(fd, 0) << why;
  ::close(fd);
  struct Case {
    mode_t mode;
    const char* why;
  };
  const Case cases[] = {{0770, "others can write to it"}, {0500, "it cannot be written"}};
  for (const Case& c : cases) {
    ASSERT_EQ(::chmod(dir.c_str(), c.mode), 0);
    if (c.mode == 0500 && ::access(dir.c_str(), W_OK) == 0) {
      std::printf("[   SKIP   ] a read-only folder: this user writes it all the same\n");
      continue;
    }
    fd = plat::OpenOwnFolder(dir.string(), &why);
    if (fd >= 0) ::close(fd);
    EXPECT_EQ(fd, -1) << std::oct << c.mode;
    EXPECT_EQ(why.rfind(c.why, 0), 0u) << why;
  }
  ::chmod(dir.c_str(), 0700);
}
