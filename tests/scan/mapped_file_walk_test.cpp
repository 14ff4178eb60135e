// Target choice, the region walk, a search and a table read open no file the
// target maps private, and touch no page of it the target never touched:
// what they need of a mapped file comes from the target's memory and /proc.
// An open there could wait for ever (a FUSE file system whose server does
// not answer), break a lease, run a device's driver, or reach a device the
// target put in the place of its deleted file. A read that fails in a pass
// (the target unmapped the memory) costs a look at that one mapping, and the
// pass goes on.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/build_width.h"
#include "core/info_lines.h"
#include "core/memory_source.h"
#include "core/region_list.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_access.h"
#include "core/target_state.h"
#include "platform/memory_regions.h"
#include "platform/platform_testing.h"
#include "platform/process_list.h"
#include "scan/result_files.h"
#include "scan/scan_buffers.h"
#include "scan/scan_exact.h"
#include "scan/scan_pass.h"
#include "scan/scan_ui.h"
#include "scan/search_state.h"
#include "tests/scan/scan_test_util.h"
#include "tests/support/every_page_read.h"
#include "tests/support/file_watch.h"
#include "tests/support/fuse_server.h"
#include "tests/support/live_target.h"
#include "tests/support/port_check.h"

namespace {

constexpr std::uint64_t kSize = 1024 * 1024;
// How long one step may take before the test takes it for waiting on the
// file system: the steps take milliseconds; a step of the old reader waited
// on the FUSE server for ever.
constexpr auto kStepBound = std::chrono::seconds(5);

std::uint64_t answerAddress(const std::string& answer) {
  return answer.rfind("ok 0x", 0) == 0 ? std::stoull(answer.substr(3), nullptr, 16) : 0;
}

int linesOf(const std::string& log, const std::string& line) {
  std::ifstream in(log);
  int n = 0;
  for (std::string l; std::getline(in, l);) n += l == line;
  return n;
}

// Runs a step on this thread; where it has not ended within the bound,
// `unblock` is run from another thread (the FUSE server ended, which answers
// what it held) so that the test ends and says so. True when it ended in time.
bool endsInTime(const std::function<void()>& step, const std::function<void()>& unblock) {
  std::mutex m;
  std::condition_variable cv;
  bool done = false, fired = false;
  std::thread watch([&] {
    std::unique_lock<std::mutex> lock(m);
    if (!cv.wait_for(lock, kStepBound, [&] { return done; })) {
      fired = true;
      lock.unlock();
      unblock();
    }
  });
  step();
  {
    std::lock_guard<std::mutex> lock(m);
    done = true;
  }
  cv.notify_all();
  watch.join();
  return !fired;
}

class MappedFileWalk : public ::testing::Test {
 protected:
  testsupport::ProgramStateBack stateBack;
  void SetUp() override {
    PassTestSettings(tmp.dir(), 0);
    OnlyTypes({4});
    Settings.ThreadCount = kBuild64 ? 4 : 1;
    Target64Bit = kBuild64;
    Settings.OSInfo.x64 = kBuild64;
    Settings.AreaDataWritable = Settings.AreaDataReadOnly = 1;
    CreateResultBuffers();
    ResetHeadlessUi();
  }
  void TearDown() override {
    EndPassTest();
    TargetPid = 0;
  }
  void start(testsupport::LiveTarget& target) {
    // Named as a Windows program: target choice looks for its .exe among
    // the mapped files.
    target.SetArgv0("game.exe");
    ASSERT_TRUE(target.Start()) << target.Error();
    ASSERT_EQ(TargetHandle.Open(static_cast<std::uint32_t>(target.Pid())), 0);
    TargetPid = static_cast<std::uint32_t>(target.Pid());
  }
  // Every step that looks at the target's mappings, each bounded: target
  // choice (the process box's line, the target's width), the walk a search
  // starts with and an exact pass over what it found, a table read and the
  // memory editor's region query at the mapping.
  void everyStep(testsupport::LiveTarget& target, std::uint64_t mapped, const std::string& row,
                 const std::function<void()>& unblock) {
    const auto pid = static_cast<std::uint32_t>(target.Pid());
    EXPECT_TRUE(endsInTime(
        [&] {
          plat::ProcessInfo info;
          EXPECT_TRUE(plat::ReadProcessInfo(pid, info)) << row;
          plat::BinaryType type = plat::BinaryType::Unknown;
          EXPECT_TRUE(plat::TargetBinaryType(static_cast<int>(pid), type)) << row;
          EXPECT_EQ(type, kBuild64 ? plat::BinaryType::Bit64 : plat::BinaryType::Bit32) << row;
        },
        unblock))
        << row << ": target choice waited";
    EXPECT_TRUE(endsInTime(
        [&] {
          plat::RegionSnapshot regions;
          EXPECT_EQ(regions.Take(TargetHandle), 0) << row;
          const plat::RegionRecord* r = regions.Find(mapped);
          ASSERT_NE(r, nullptr) << row;
          EXPECT_NE(r->mbi.Type, plat::MEM_IMAGE) << row;
        },
        unblock))
        << row << ": the region walk waited";
    EXPECT_TRUE(endsInTime(
        [&] {
          BuildTargetRegionLists();
          FirstPass = true;
          StepCount = 0;
          SetResultFileNames(0, 1);
          DeleteTempFiles(1);
          RunScanExact(0, target.Value("heap_int32.value"));
          FirstPass = false;
          const std::vector<std::uint64_t> found = ReadStepFiles(tmp, 1).addrs;
          EXPECT_NE(std::find(found.begin(), found.end(), target.Address("heap_int32")), found.end()) << row;
        },
        unblock))
        << row << ": the search waited";
    EXPECT_TRUE(endsInTime(
        [&] {
          plat::MemoryBasicInformation info;
          EXPECT_NE(QueryProcessMem(mapped, info), 0u) << row;
          std::uint32_t value = 0, got = 0;
          EXPECT_TRUE(ReadTargetMemory(nullptr, "", target.Address("heap_int32"), &value, 4, got)) << row;
          SourceRegion region;
          EXPECT_TRUE(CurrentMemorySource().regionAt(mapped, region)) << row;
        },
        unblock))
        << row << ": a table read waited";
  }

  TempDir tmp;
};

// A FUSE file system whose server answers the target's open of its file and
// no open after it: nothing the program does waits on it, and the server is
// asked to open the file no second time.
TEST_F(MappedFileWalk, AFileOnAFuseFileSystemThatNeverAnswersAnOpenIsNeverOpened) {
  if (const std::string why = testsupport::FuseUnavailableReason(); !why.empty()) GTEST_SKIP() << why;
  const std::string mnt = tmp.file("mnt"), log = tmp.file("fuse.log");
  ASSERT_EQ(::mkdir(mnt.c_str(), 0700), 0);
  testsupport::FuseServer server;
  ASSERT_TRUE(server.Start(mnt, {"--file", "data.exe:" + std::to_string(kSize), "--delay", "open=never",
                                 "--first-at-once", "open=1", "--log", log}))
      << server.Error();
  testsupport::LiveTarget target;
  start(target);
  const std::uint64_t mapped = answerAddress(target.Command("mapfile " + mnt + "/data.exe"));
  ASSERT_NE(mapped, 0u);
  ASSERT_EQ(linesOf(log, "open data.exe"), 1);
  const pid_t serverPid = server.Pid();
  everyStep(target, mapped, "a FUSE file", [serverPid] { ::kill(serverPid, SIGTERM); });
  EXPECT_EQ(linesOf(log, "open data.exe"), 1) << "the program asked the server to open the file";
  // Ends the target before the server: its mapping is the server's to unmount.
  target.Stop();
  TargetHandle.Close();
  EXPECT_TRUE(server.Stop());
}

// A file the target maps private and holds a write lease on, a device it
// maps private (the test's own loop device, /dev/zero), and a mapped file the
// target deleted and put a link to a device in the place of: none is opened
// (the kernel's file notification tells every open of this process), and
// the lease is still held, never asked back.
TEST_F(MappedFileWalk, NoFileOrDeviceTheTargetMapsPrivateIsOpened) {
  struct Row {
    std::string name;
    std::string command;  // the target's, answering the mapping's address
    std::string watched;  // the file whose opens are counted
    std::string relink;   // where set: the mapped file, deleted and made a link to `watched`
    bool lease = false;
  };
  std::vector<Row> rows = {
      {"a write-leased file", "lease " + tmp.file("leased.exe") + " " + std::to_string(kSize) + " private",
       tmp.file("leased.exe"), "", true},
      {"/dev/zero", "mapdev /dev/zero " + std::to_string(kSize) + " private", "/dev/zero", "", false}};
  std::unique_ptr<testsupport::LoopDevice> loop;
  std::string device = "/dev/zero";
  if (!RunningAsRoot()) {
    std::printf("[   SKIP   ] a loop device: only root makes one\n");
  } else {
    PutFile(tmp.file("loop.bin"), std::vector<std::uint8_t>(kSize, 0x11));
    loop = std::make_unique<testsupport::LoopDevice>(tmp.file("loop.bin"), tmp.file("loop"));
    if (loop->ok()) {
      device = tmp.file("loop");
      rows.push_back({"a loop device", "mapdev " + device + " " + std::to_string(kSize) + " private", device, "", false});
    } else {
      std::printf("[   SKIP   ] a loop device: %s\n", loop->why().c_str());
    }
  }
  PutFile(tmp.file("gone.exe"), std::vector<std::uint8_t>(kSize, 0x22));
  rows.push_back({"a deleted file now a link to " + device, "mapfile " + tmp.file("gone.exe"), device,
                  tmp.file("gone.exe"), false});
  for (const Row& row : rows) {
    testsupport::LiveTarget target;
    start(target);
    // Taking or telling a lease waits for the kernel's lock of every file
    // lock, which each reader of /proc/locks holds while it walks another
    // user's many locks: a bound against a hang only.
    constexpr int kLeaseAnswerMs = 120000;
    const std::string answer = target.Command(row.command, row.lease ? kLeaseAnswerMs : 5000);
    if (row.lease && answer.rfind("error lease", 0) == 0) {
      std::printf("[   SKIP   ] %s: the system gives no lease on it (%s)\n", row.name.c_str(), answer.c_str());
      continue;
    }
    const std::uint64_t mapped = answerAddress(answer);
    ASSERT_NE(mapped, 0u) << row.name << ": " << answer;
    if (!row.relink.empty()) {
      ASSERT_EQ(::unlink(row.relink.c_str()), 0);
      ASSERT_EQ(::symlink(row.watched.c_str(), row.relink.c_str()), 0);
    }
    // Watched once the target made it (the leased file is made anew).
    testsupport::OpensOf opens;
    if (const std::string why = opens.Watch(row.watched); !why.empty()) {
      std::printf("[   SKIP   ] %s: %s\n", row.name.c_str(), why.c_str());
      continue;
    }
    if (row.lease) ASSERT_EQ(target.Command("leased", kLeaseAnswerMs), "ok write 0");
    ASSERT_EQ(opens.Ours(), 0) << row.name << ": opened before the steps";
    everyStep(target, mapped, row.name, [] {});
    EXPECT_EQ(opens.Ours(), 0) << row.name << ": opened by the program";
    if (row.lease) EXPECT_EQ(target.Command("leased", kLeaseAnswerMs), "ok write 0") << row.name << ": the lease was broken";
    target.Stop();
    TargetHandle.Close();
  }
}

// A memory file mapped private whose pages the target never touched: the
// walk and a pass over another range make no page of it, neither in the
// file (its holes stay holes) nor in the target's shared memory.
TEST_F(MappedFileWalk, AMemoryFileMappedPrivateGainsNoPage) {
  testsupport::LiveTarget target;
  start(target);
  const std::string answer = target.Command("memfile memfd " + std::to_string(kSize) + " private+keep");
  const std::uint64_t mapped = answerAddress(answer);
  ASSERT_NE(mapped, 0u) << answer;
  const std::string fd = answer.substr(answer.rfind(' ') + 1);
  const long shmemBefore = testsupport::StatusKiB(target.Pid(), "RssShmem:");
  BuildTargetRegionLists();
  SetScanRegions({MakeRegion(target.Address("heap_int32") & ~std::uint64_t{4095}, 4096)});
  StepCount = 0;
  SetResultFileNames(0, 1);
  DeleteTempFiles(1);
  RunScanExact(0, target.Value("heap_int32.value"));
  EXPECT_EQ(ReadStepFiles(tmp, 1).addrs, std::vector<std::uint64_t>{target.Address("heap_int32")});
  plat::MemoryBasicInformation info;
  EXPECT_NE(QueryProcessMem(mapped, info), 0u);
  EXPECT_EQ(testsupport::StatusKiB(target.Pid(), "RssShmem:"), shmemBefore);
  const int file = ::open(("/proc/" + std::to_string(target.Pid()) + "/fd/" + fd).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(file, 0) << std::strerror(errno);
  errno = 0;
  EXPECT_EQ(::lseek(file, 0, SEEK_DATA), -1) << "the memory file holds data";
  EXPECT_EQ(errno, ENXIO);
  ::close(file);
}

// The target replaces a quarter of its 4,000 small mappings while an exact
// pass over them runs (new mappings elsewhere, holding another value): the
// pass ends, does not take the target for ended, finds the value in every
// mapping that stayed, and nowhere it was not.
TEST_F(MappedFileWalk, APassOverMappingsTheTargetReplacesFindsWhatWasThere) {
  constexpr std::size_t kMappings = 4000, kStep = 4;
  constexpr std::uint32_t kValue = 0x5C3A9E17;
  for (const bool queries : {true, false})
    for (const int threads : {1, 4}) {
      const std::string row = std::string(queries ? "query allowed" : "query refused") + ", " +
                              std::to_string(threads) + " threads";
      const bool was = testing_hooks::RefuseMapQueries(!queries);
      Settings.ThreadCount = static_cast<std::uint8_t>(kBuild64 ? threads : 1);
      testsupport::LiveTarget target;
      start(target);
      const std::uint64_t first =
          answerAddress(target.Command("mappings " + std::to_string(kMappings) + " " + std::to_string(kValue)));
      ASSERT_NE(first, 0u) << row;
      const std::uint64_t end = first + 3 * kMappings * 4096;
      BuildTargetRegionLists();
      std::vector<TypeMapProcess> regions;
      for (const TypeMapProcess& r : ScanRegions)
        if (r.Addr >= first && r.Addr < end) regions.push_back(r);
      ASSERT_EQ(regions.size(), kMappings) << row;
      SetScanRegions(regions);
      FirstPass = true;
      StepCount = 0;
      SetResultFileNames(0, 1);
      DeleteTempFiles(1);
      ClearScanErrorLines();
      ASSERT_EQ(target.Command("replace " + std::to_string(kStep)), "ok") << row;
      RunScanExact(0, std::to_string(kValue));
      FirstPass = false;
      EXPECT_EQ(target.Command("replaced"), "ok " + std::to_string(kMappings / kStep)) << row;
      const std::vector<std::uint64_t> found = ReadStepFiles(tmp, 1).addrs;
      std::size_t kept = 0;
      for (std::size_t i = 0; i < kMappings; ++i) {
        const std::uint64_t at = first + 3 * i * 4096 + 0x100;
        const bool isFound = std::find(found.begin(), found.end(), at) != found.end();
        if (i % kStep != 1) {
          EXPECT_TRUE(isFound) << row << ": the value of mapping " << i << ", which stayed, was not found";
          kept += isFound;
        }
      }
      // A replaced mapping's value is found where it was read before it went.
      for (const std::uint64_t at : found)
        EXPECT_TRUE(at >= first && at < end && (at - first) % (3 * 4096) == 0x100)
            << row << ": found at " << at << ", where the value never was";
      EXPECT_EQ(std::count(ScanErrorLines().begin(), ScanErrorLines().end(), std::string(kTargetEndedLine)), 0)
          << row << ": the target was taken for ended";
      testing_hooks::RefuseMapQueries(was);
      target.Stop();
      TargetHandle.Close();
    }
}

}  // namespace
