// A memory file the target maps, whose descriptor it closed, is reached by
// its path where the system does not show the target's mapped files (a
// normal user). A FUSE file system mounted over the target's folder between
// the reading of the mount table and the walk along the path is refused,
// never entered: a lookup in it would wait on its server, for ever where it
// does not answer. The pass then reads the file whole, and finds every
// value in it. The server, whose lookups, stats and opens are never
// answered, tells in its log everything it was asked.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/build_width.h"
#include "core/settings.h"
#include "core/target_state.h"
#include "platform/memory_files.h"
#include "platform/platform_testing.h"
#include "scan/result_files.h"
#include "scan/scan_buffers.h"
#include "scan/scan_exact.h"
#include "scan/scan_ui.h"
#include "scan/search_state.h"
#include "tests/scan/scan_test_util.h"
#include "tests/support/fuse_server.h"
#include "tests/support/live_target.h"
#include "tests/support/mount_table_seam.h"
#include "tests/support/port_check.h"
#include "tests/support/scoped_ports.h"

namespace {

constexpr std::uint64_t kFileSize = 1024 * 1024;
constexpr int kFiles = 8;
constexpr std::uint32_t kValue = 0x3D5A17C9u;
constexpr unsigned long kTmpfsMagic = 0x01021994;
// A pass over these files takes milliseconds, seconds on two cores busy
// with other work beside another user's 100,000 locks; one that looked up a
// name in the server's file system would wait for ever. Past this bound the
// test ends the server (its held answers given: EIO) and fails.
constexpr auto kPassBound = std::chrono::seconds(60);

std::string hex(std::uint64_t a) {
  char b[32];
  std::snprintf(b, sizeof b, "0x%llX", static_cast<unsigned long long>(a));
  return b;
}

std::string fileName(int i) { return "f" + std::to_string(i); }

std::string ownMountTable() {
  std::ifstream in("/proc/self/mountinfo");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The lines of the server's log that name one of the target's files: a
// lookup, a stat or an open the walk along a path asked past the mount.
std::vector<std::string> asksOfFiles(const std::string& log) {
  std::ifstream in(log);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);)
    if (line.find(" f") != std::string::npos) out.push_back(line);
  return out;
}

// A folder of the test's own in /dev/shm, where a target keeps its shared
// memory; removed with what is in it when the object goes. Where /dev/shm
// is no tmpfs mount of its own, why.
class ShmFolder {
 public:
  ShmFolder() {
    struct statfs fs {};
    struct stat shm {}, dev {};
    if (::statfs("/dev/shm", &fs) != 0 || static_cast<unsigned long>(fs.f_type) != kTmpfsMagic ||
        ::stat("/dev/shm", &shm) != 0 || ::stat("/dev", &dev) != 0 || shm.st_dev == dev.st_dev) {
      why_ = "/dev/shm is not a tmpfs mount here";
      return;
    }
    char name[] = "/dev/shm/korv-race-XXXXXX";
    if (!::mkdtemp(name)) {
      why_ = std::string("cannot make a folder in /dev/shm: ") + std::strerror(errno);
      return;
    }
    path_ = name;
  }
  ~ShmFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  ShmFolder(const ShmFolder&) = delete;
  ShmFolder& operator=(const ShmFolder&) = delete;
  const std::string& why() const { return why_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_, why_;
};

// A tmpfs of the test's own mounted on a folder (root), taken off again.
class OwnTmpfs {
 public:
  explicit OwnTmpfs(std::string point) : point_(std::move(point)) {
    if (::mkdir(point_.c_str(), 0700) != 0 ||
        ::mount("korv-race", point_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=32m,mode=0700") != 0)
      why_ = std::string("cannot mount a tmpfs of the test's own: ") + std::strerror(errno);
  }
  ~OwnTmpfs() {
    if (why_.empty()) ::umount2(point_.c_str(), MNT_DETACH);
  }
  OwnTmpfs(const OwnTmpfs&) = delete;
  OwnTmpfs& operator=(const OwnTmpfs&) = delete;
  const std::string& why() const { return why_; }

 private:
  std::string point_, why_;
};

class MemoryFileMountRace : public ::testing::Test {
 protected:
  testsupport::ProgramStateBack stateBack;
  void SetUp() override {
    if (const std::string why = testsupport::FuseUnavailableReason(); !why.empty()) GTEST_SKIP() << why;
    if (!shm.why().empty()) GTEST_SKIP() << shm.why();
    PassTestSettings(tmp.dir(), 0);
    OnlyTypes({4});
    Settings.ThreadCount = kBuild64 ? 4 : 1;
    Target64Bit = kBuild64;
    CreateResultBuffers();
    ResetHeadlessUi();
    // Root is shown the target's mapped files: the passes act as for a
    // normal user, who is not, and take the path.
    if (RunningAsRoot()) refused.emplace(true);
  }
  void TearDown() override {
    if (longest.count() > 0)
      std::printf("[   NOTE   ] the longest pass took %lld ms\n",
                  static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(longest).count()));
    EndPassTest();
    TargetPid = 0;
  }

  // Starts the target, which maps kFiles memory files of `folder` shared,
  // closes their descriptors and writes kValue twice into each.
  void startTarget(const std::string& folder) {
    ASSERT_TRUE(target.Start()) << target.Error();
    ASSERT_EQ(TargetHandle.Open(static_cast<std::uint32_t>(target.Pid())), 0);
    TargetPid = static_cast<std::uint32_t>(target.Pid());
    for (int i = 0; i < kFiles; ++i) {
      const std::string answer =
          target.Command("memfile " + folder + "/" + fileName(i) + " " + std::to_string(kFileSize) + " shared");
      ASSERT_EQ(answer.rfind("ok 0x", 0), 0u) << answer;
      const std::uint64_t base = std::stoull(answer.substr(3), nullptr, 16);
      ASSERT_NE(answer.find(" -1"), std::string::npos) << "the target kept the descriptor: " << answer;
      bases.push_back(base);
      for (const std::uint64_t at : {base + 0x40 + 0x1000 * static_cast<std::uint64_t>(i),
                                     base + kFileSize / 2 + 0x84 + 8 * static_cast<std::uint64_t>(i)}) {
        ASSERT_TRUE(target.Set(hex(at), {0xC9, 0x17, 0x5A, 0x3D}));
        planted.push_back(at);
      }
    }
    std::sort(planted.begin(), planted.end());
  }

  // An exact pass for kValue over the target's files, on this thread; where
  // it has not ended within the bound, `unblock` is run from another (the
  // server ended), and the test fails. The addresses found.
  std::vector<std::uint64_t> pass(const std::function<void()>& unblock) {
    std::vector<TypeMapProcess> regions;
    for (const std::uint64_t base : bases) regions.push_back(MakeRegion(base, kFileSize));
    std::sort(regions.begin(), regions.end(),
              [](const TypeMapProcess& a, const TypeMapProcess& b) { return a.Addr < b.Addr; });
    SetScanRegions(regions);
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread watch([&] {
      std::unique_lock<std::mutex> lock(m);
      if (!cv.wait_for(lock, kPassBound, [&] { return done; })) {
        ADD_FAILURE() << "the pass waited on the file system over the target's folder";
        unblock();
      }
    });
    const auto began = std::chrono::steady_clock::now();
    FirstPass = true;
    StepCount = 0;
    SetResultFileNames(0, 1);
    DeleteTempFiles(1);
    RunScanExact(0, std::to_string(kValue));
    FirstPass = false;
    longest = std::max(longest, std::chrono::steady_clock::now() - began);
    {
      const std::lock_guard<std::mutex> lock(m);
      done = true;
    }
    cv.notify_all();
    watch.join();
    return ReadStepFiles(tmp, 1).addrs;
  }

  // How the last pass saw each file.
  std::vector<plat::FileSight> sights() const {
    std::vector<plat::FileSight> out;
    for (const std::uint64_t base : bases) out.push_back(TargetHandle.MemoryFileSight(base));
    return out;
  }

  // Passes, each over a FUSE mount made on `point` after the mount table
  // the walk judges by was read, and each between them with none: the
  // first find every value, the files read whole (their paths refused),
  // and the server is asked nothing of them; the others see the files by
  // their paths again.
  void passesOverMountsMadeAfterTheTable(const std::string& point, const std::string& row) {
    const testsupport::ScopedMountTable before(ownMountTable());
    const std::string log = tmp.file("asked.log");
    for (int round = 0; round < 5; ++round) {
      SCOPED_TRACE(row + ", round " + std::to_string(round));
      testsupport::FuseServer server;
      ASSERT_TRUE(server.Start(point, {"--delay", "lookup=never", "--delay", "getattr=never", "--delay",
                                       "open=never", "--log", log}))
          << server.Error();
      const pid_t serverPid = server.Pid();
      EXPECT_EQ(pass([serverPid] { ::kill(serverPid, SIGTERM); }), planted);
      // Refused by the walk, the table having said nothing of the mount.
      for (const plat::FileSight sight : sights()) EXPECT_EQ(sight, plat::FileSight::Unseen) << plat::FileSightText(sight);
      EXPECT_TRUE(server.Stop());
      EXPECT_EQ(asksOfFiles(log), std::vector<std::string>{}) << "the server was asked of the target's files";

      // The walk reaches the files again (their pages all shown by the
      // target's page table, or opened by their paths); another user's many
      // locks may make the reading of the leases outlast its bound (then:
      // leased).
      EXPECT_EQ(pass([] {}), planted) << "with no mount";
      for (const plat::FileSight sight : sights())
        EXPECT_TRUE(sight == plat::FileSight::Path || sight == plat::FileSight::PageTable ||
                    sight == plat::FileSight::Leased)
            << plat::FileSightText(sight);
      // A pass that waited is told once, not once a round.
      if (HasFailure()) return;
    }
  }

  TempDir tmp;
  ShmFolder shm;
  std::optional<testsupport::ScopedMappedFilesRefused> refused;
  testsupport::LiveTarget target;
  std::vector<std::uint64_t> bases, planted;
  std::chrono::steady_clock::duration longest{};
};

// The mount put over the target's own folder, which the table showed as a
// plain folder of /dev/shm: the walk meets a mount it was not told of.
TEST_F(MemoryFileMountRace, AMountOverTheTargetsFolderMadeAfterTheTableIsNeverEntered) {
  startTarget(shm.path());
  passesOverMountsMadeAfterTheTable(shm.path(), "over the target's folder");
}

// The target's files on a tmpfs mount the table showed, a FUSE mount put on
// top of it since: the walk goes into a mount there, but not into that one.
TEST_F(MemoryFileMountRace, AMountOverTheTmpfsTheTableShowedIsNeverEntered) {
  if (!RunningAsRoot()) GTEST_SKIP() << "only root mounts a tmpfs of its own";
  const std::string point = shm.path() + "/mem";
  const OwnTmpfs tmpfs(point);
  if (!tmpfs.why().empty()) GTEST_SKIP() << tmpfs.why();
  startTarget(point);
  passesOverMountsMadeAfterTheTable(point, "over the tmpfs the files are on");
}

// The mount put on and taken off again and again by another thread while
// passes run, the table read as it is at each look: whichever way each
// look falls, every pass ends, finds every value, and the server is asked
// nothing of the target's files.
TEST_F(MemoryFileMountRace, AMountPutOnAndOffWhilePassesRunNeverMakesOneWait) {
  startTarget(shm.path());
  const std::string log = tmp.file("asked.log");
  constexpr int kMounts = 12, kPasses = 12;
  std::mutex m;
  std::condition_variable cv;
  bool stop = false;
  int mounts = 0, passes = 0;
  pid_t serving = -1;  // the server mounted now; ended by the watch of a pass that waits
  std::string failed;
  std::thread flap([&] {
    for (;;) {
      testsupport::FuseServer server;
      if (!server.Start(shm.path(), {"--delay", "lookup=never", "--delay", "getattr=never", "--delay",
                                     "open=never", "--log", log})) {
        const std::lock_guard<std::mutex> lock(m);
        failed = server.Error();
        stop = true;
        cv.notify_all();
        return;
      }
      {
        // On until a pass has ended since: each mount falls on a pass, at
        // whatever point of it.
        std::unique_lock<std::mutex> lock(m);
        serving = server.Pid();
        const int at = passes;
        cv.wait(lock, [&] { return passes > at || stop; });
        // Taken off before it is reaped: the watch never ends another
        // process under that number.
        serving = -1;
      }
      const bool ended = server.Stop();
      const std::lock_guard<std::mutex> lock(m);
      if (!ended) failed = "the server did not end by itself";
      ++mounts;
      cv.notify_all();
      if (stop || !failed.empty()) return;
    }
  });
  std::vector<int> seen(static_cast<int>(plat::FileSight::Unseen) + 1, 0);
  for (;;) {
    {
      const std::lock_guard<std::mutex> lock(m);
      if ((mounts >= kMounts && passes >= kPasses) || !failed.empty()) {
        stop = true;
        cv.notify_all();
        break;
      }
    }
    EXPECT_EQ(pass([&] {
                const std::lock_guard<std::mutex> lock(m);
                if (serving > 0) ::kill(serving, SIGTERM);
              }),
              planted)
        << "pass " << passes + 1;
    {
      const std::lock_guard<std::mutex> lock(m);
      ++passes;
      cv.notify_all();
    }
    for (const plat::FileSight sight : sights()) {
      ++seen[static_cast<int>(sight)];
      EXPECT_TRUE(sight == plat::FileSight::Path || sight == plat::FileSight::PageTable ||
                  sight == plat::FileSight::Leased || sight == plat::FileSight::PathNotLocal ||
                  sight == plat::FileSight::Unseen)
          << plat::FileSightText(sight);
    }
  }
  flap.join();
  EXPECT_EQ(failed, "");
  std::printf("[   NOTE   ] %d passes over %d mounts; files seen by their paths %d times (told by the page table "
              "%d times, taken for leased %d times), their paths refused %d times by the table, %d times by the walk\n",
              passes, mounts, seen[static_cast<int>(plat::FileSight::Path)] + seen[static_cast<int>(plat::FileSight::PageTable)],
              seen[static_cast<int>(plat::FileSight::PageTable)],
              seen[static_cast<int>(plat::FileSight::Leased)], seen[static_cast<int>(plat::FileSight::PathNotLocal)],
              seen[static_cast<int>(plat::FileSight::Unseen)]);
  EXPECT_EQ(asksOfFiles(log), std::vector<std::string>{}) << "the server was asked of the target's files";
}

}  // namespace
