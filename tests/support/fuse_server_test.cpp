/*
 * Checks the FUSE server helper against real mounts: files served and unmounted on Stop, an open
 * held until the server ends, and refused arguments. Each test skips where the machine cannot
 * mount, and otherwise starts a server on a new folder. The first two tell mounted from unmounted
 * by the folder's device number and follow the server's work through its log.
 */
#include "tests/support/fuse_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/temp_dir.h"

namespace testsupport {
namespace {

// Reads the log afresh on each call, so lines added since the last one are seen; a log that cannot
// be opened counts as lacking the line.
bool logHasLine(const std::string& log, const std::string& line) {
  std::ifstream in(log);
  for (std::string l; std::getline(in, l);)
    if (l == line) return true;
  return false;
}

// A mounted file system has a device number of its own, so the value changes with the mount; 0
// stands for a failed stat.
dev_t deviceOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_dev : 0;
}

TEST(FuseServer, ServesItsFilesWithTheOwnerAndModeAskedAndUnmountsOnStop) {
  if (const std::string why = FuseUnavailableReason(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir("fuse");
  const std::string mnt = dir.file("mnt"), log = dir.file("log");
  ASSERT_EQ(::mkdir(mnt.c_str(), 0700), 0);
  const dev_t before = deviceOf(mnt);
  // Different offsets, so that a swapped or ignored owner shows: user and group 1000 give
  // "1007:1009".
  const std::string owner = std::to_string(::getuid() + 7) + ":" + std::to_string(::getgid() + 9);
  {
    FuseServer server;
    ASSERT_TRUE(server.Start(mnt, {"--file", "data:10000:171", "--dir", "sub", "--owner", owner, "--mode", "640",
                                   "--log", log}))
        << server.Error();
    EXPECT_NE(deviceOf(mnt), before);
    struct stat st {};
    ASSERT_EQ(::stat((mnt + "/data").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_size, 10000);
    EXPECT_EQ(st.st_uid, ::getuid() + 7);
    EXPECT_EQ(st.st_gid, ::getgid() + 9);
    ASSERT_EQ(::stat((mnt + "/sub").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // 0640 with the search bit added where reading is allowed: owner 6 becomes 7, group 4 becomes
    // 5, others stay 0.
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    ASSERT_EQ(::stat(mnt.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, ::getuid() + 7);

    // Without default_permissions the kernel checks no reported owner or
    // mode: the server lets everyone read.
    const int fd = ::open((mnt + "/data").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Twice the file's size, so that the file's end limits the read and not the buffer.
    std::string bytes(20000, '\0');
    const ssize_t got = ::pread(fd, bytes.data(), bytes.size(), 0);
    ::close(fd);
    ASSERT_EQ(got, 10000);
    EXPECT_EQ(bytes.substr(0, 10000), std::string(10000, static_cast<char>(171)));
    EXPECT_TRUE(logHasLine(log, "lookup data"));
    EXPECT_TRUE(logHasLine(log, "open data"));
    EXPECT_TRUE(logHasLine(log, "read data"));
    EXPECT_TRUE(server.Stop());
  }
  EXPECT_EQ(deviceOf(mnt), before);
}

TEST(FuseServer, AnOpenItNeverAnswersWaitsUntilTheServerEnds) {
  if (const std::string why = FuseUnavailableReason(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir("fuse");
  const std::string mnt = dir.file("mnt"), log = dir.file("log");
  ASSERT_EQ(::mkdir(mnt.c_str(), 0700), 0);
  const dev_t before = deviceOf(mnt);
  FuseServer server;
  ASSERT_TRUE(server.Start(mnt, {"--file", "slow:4096", "--delay", "open=never", "--log", log})) << server.Error();
  // Atomic because it is read while the thread may be writing it; openResult is read only after
  // join.
  std::atomic<bool> opened{false};
  int openResult = 0;
  std::thread opener([&] {
    openResult = ::open((mnt + "/slow").c_str(), O_RDONLY | O_CLOEXEC);
    opened = true;
  });
  // The open has reached the server, which holds it: it cannot have ended.
  while (!logHasLine(log, "open slow")) std::this_thread::yield();
  EXPECT_FALSE(opened);
  // The rest of the file system still answers.
  struct stat st {};
  EXPECT_EQ(::stat((mnt + "/slow").c_str(), &st), 0);
  // Stop has to come before join: the held open returns only when the server ends.
  EXPECT_TRUE(server.Stop());
  opener.join();
  EXPECT_LT(openResult, 0);
  if (openResult >= 0) ::close(openResult);
  EXPECT_EQ(deviceOf(mnt), before);
}

TEST(FuseServer, WrongArgumentsMountNothing) {
  if (const std::string why = FuseUnavailableReason(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir("fuse");
  const std::string mnt = dir.file("mnt");
  ASSERT_EQ(::mkdir(mnt.c_str(), 0700), 0);
  FuseServer server;
  // No "ready" comes, so Start fails, and its own call of Stop has already set pid_ back to -1.
  EXPECT_FALSE(server.Start(mnt, {"--delay", "open=soon"}));
  EXPECT_FALSE(server.Running());
}

}  // namespace
}  // namespace testsupport
