// A search opens no file a target maps but files of the system's memory, and
// those only where nothing can wait on the open: a lease the target holds on
// a mapped file is never broken, no device's driver runs for a device the
// target maps. The holes of memory files stay holes for every user who can
// see the file, mapped shared or private; each pass finds what a plain read
// finds.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/loop.h>
#include <sys/fanotify.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/build_width.h"
#include "core/memory_source.h"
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
#include "tests/support/every_page_read.h"
#include "tests/support/file_watch.h"
#include "tests/support/live_target.h"
#include "tests/support/port_check.h"
#include "tests/support/scoped_ports.h"
#include "unknown/snapshot/snapshot_search.h"

namespace {

using testsupport::LoopDevice;
using testsupport::OpensOf;
using Bytes = std::vector<std::uint8_t>;
constexpr std::uint64_t kMiB = 1024 * 1024;
// A GiB, as a game's shared memory may be; under the sanitizers' checks,
// which make a pass over it minutes, a smaller one.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::uint64_t kLargeFile = 64 * kMiB;
#else
constexpr std::uint64_t kLargeFile = 1024 * kMiB;
#endif
constexpr unsigned long kTmpfsMagic = 0x01021994;
// What a pass may add to the target's shared memory: a few pages of its
// own doing, far less than the 16 MiB a pass that read them would add.
constexpr long kGrowthKiB = 8 * 1024;

std::string at(std::uint64_t a) {
  char b[32];
  std::snprintf(b, sizeof b, "0x%llX", static_cast<unsigned long long>(a));
  return b;
}
Bytes bytesOf(std::uint32_t v) { return {Bytes::value_type(v), Bytes::value_type(v >> 8), Bytes::value_type(v >> 16), Bytes::value_type(v >> 24)}; }

long shmemKiB(int pid) { return testsupport::StatusKiB(pid, "RssShmem:"); }

// File `path` (its stat st) mapped from its start at [base, base + size),
// as a pass hands it to the memory files.
plat::MappedFile mappingOf(const std::string& path, const struct stat& st, std::uint64_t base, std::uint64_t size) {
  plat::MappedFile m;
  m.start = base;
  m.end = base + size;
  m.devMajor = major(st.st_dev);
  m.devMinor = minor(st.st_dev);
  m.inode = st.st_ino;
  m.path = path;
  return m;
}

// The address an "ok 0x..." answer names; 0 when it names none.
std::uint64_t answerAddress(const std::string& answer) {
  return answer.rfind("ok 0x", 0) == 0 ? std::stoull(answer.substr(3), nullptr, 16) : 0;
}


// How long the target may take to take or tell a lease: the kernel's lock
// of every file lock, which it waits for, is held by each reader of
// /proc/locks while it walks another user's many locks. Only a bound
// against a hang.
constexpr int kLeaseAnswerMs = 120000;

// A folder of the test's own on a tmpfs: a folder in its temporary folder
// where that is a tmpfs, else one made in /dev/shm where that is a tmpfs
// mount of its own, removed when the object goes. Where neither is, why.
class TmpfsFolder {
 public:
  explicit TmpfsFolder(const TempDir& tmp) {
    struct statfs fs {};
    if (::statfs(tmp.dir().c_str(), &fs) == 0 && static_cast<unsigned long>(fs.f_type) == kTmpfsMagic) {
      path_ = tmp.file("tmpfs");
      if (::mkdir(path_.c_str(), 0700) != 0) why_ = "cannot make a folder in the temporary folder";
      return;
    }
    // devtmpfs says tmpfs too: /dev/shm counts only as a mount of its own.
    struct stat shm {}, dev {};
    if (::statfs("/dev/shm", &fs) != 0 || static_cast<unsigned long>(fs.f_type) != kTmpfsMagic ||
        ::stat("/dev/shm", &shm) != 0 || ::stat("/dev", &dev) != 0 || shm.st_dev == dev.st_dev) {
      why_ = "neither the temporary folder nor /dev/shm is a tmpfs";
      return;
    }
    char name[] = "/dev/shm/korv-test-XXXXXX";
    if (!::mkdtemp(name)) {
      why_ = std::string("cannot make a folder in /dev/shm: ") + std::strerror(errno);
      return;
    }
    path_ = name;
    own_ = true;
  }
  ~TmpfsFolder() {
    std::error_code ec;
    if (own_) std::filesystem::remove_all(path_, ec);
  }
  TmpfsFolder(const TmpfsFolder&) = delete;
  TmpfsFolder& operator=(const TmpfsFolder&) = delete;
  bool ok() const { return why_.empty(); }
  const std::string& why() const { return why_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_, why_;
  bool own_ = false;
};

// A name for shm_open of the test's own, removed when the object goes.
class ShmName {
 public:
  ShmName() {
    static int count = 0;
    name_ = "/korv-test-" + std::to_string(::getpid()) + "-" + std::to_string(++count);
  }
  ~ShmName() { ::shm_unlink(name_.c_str()); }
  ShmName(const ShmName&) = delete;
  ShmName& operator=(const ShmName&) = delete;
  std::string what() const { return "shm:" + name_; }

 private:
  std::string name_;
};

class MemoryFileHoles : public ::testing::Test {
 protected:
  testsupport::ProgramStateBack stateBack;
  void SetUp() override {
    PassTestSettings(tmp.dir(), 0);
    OnlyTypes({4});
    Settings.ThreadCount = kBuild64 ? 4 : 1;
    Settings.EconomizeDiskSpace = 0;
    Target64Bit = kBuild64;
    CreateResultBuffers();
    ResetHeadlessUi();
  }
  void TearDown() override {
    EndPassTest();
    TargetPid = 0;
  }
  // Starts a target of the row's own and makes it the open target.
  void start(testsupport::LiveTarget& target) {
    ASSERT_TRUE(target.Start()) << target.Error();
    ASSERT_EQ(TargetHandle.Open(static_cast<std::uint32_t>(target.Pid())), 0);
    TargetPid = static_cast<std::uint32_t>(target.Pid());
  }
  StepFiles firstPass(const std::vector<TypeMapProcess>& regions, std::uint8_t addressType,
                      const std::function<void()>& pass) {
    SetScanRegions(regions);
    Settings.AddressType = addressType;
    FirstPass = true;
    StepCount = 0;
    SetResultFileNames(0, 1);
    DeleteTempFiles(1);
    pass();
    FirstPass = false;
    return ReadStepFiles(tmp, 1);
  }
  // The exact first pass for value over whole, the search for 0 and an
  // unknown value's first pass over part (its snapshot in `a`).
  std::vector<StepFiles> threePasses(const TypeMapProcess& whole, const TypeMapProcess& part, std::uint32_t value) {
    std::vector<StepFiles> out;
    out.push_back(firstPass({whole}, 0, [&] { RunScanExact(0, std::to_string(value)); }));
    out.push_back(firstPass({part}, 3, [] { RunScanExact(0, "0"); }));
    out.push_back(firstPass({part}, 0, [] { SaveMemoryDump(); }));
    out.back().a = FileBytes(tmp.file(ResultFileName('a', 1)));
    return out;
  }
  // The same passes over part, each page read.
  void expectPlainReadsFind(const TypeMapProcess& part, std::uint32_t value, const std::vector<StepFiles>& passes,
                            const std::string& row) {
    testsupport::EveryPageRead plain;
    testsupport::ScopedMemorySource guard(&plain);
    const std::vector<StepFiles> reads = threePasses(part, part, value);
    EXPECT_EQ(passes[0].addrs.size(), 1u) << row;
    EXPECT_EQ(reads[0].addrs.size(), 1u) << row;
    EXPECT_EQ(passes[0].addrs, reads[0].addrs) << row << ": the exact value";
    for (std::size_t i = 1; i < reads.size(); ++i) {
      EXPECT_EQ(passes[i].a, reads[i].a) << row << ": pass " << i;
      EXPECT_EQ(passes[i].v, reads[i].v) << row << ": pass " << i;
    }
  }

  TempDir tmp;
  // The leases read from a file of the test's own, which lists none: the
  // tests' passes open memory files, and what they check is not whether
  // the machine's /proc/locks (another user's 100,000 locks, a busy
  // machine) answers within its bound. The test of leases reads the real one.
  const std::string noLocks = [this] {
    PutFile(tmp.file("locks"), {});
    return tmp.file("locks");
  }();
  testsupport::ScopedValue<const char*> quietLocks{testing_hooks::LocksFile, noLocks.c_str()};
};

// The target holds a write lease on a file it maps shared: a search never
// breaks it (an open for reading would, and would wait for the target to
// give it up, 45 s by default). The target is never signalled to break it,
// and still holds it when the search has ended. Where the target's page
// table shows all the file holds, the file is not opened at all; where the
// file holds a page the mapping does not show, the lease keeps it unopened.
TEST_F(MemoryFileHoles, ALeaseTheTargetHoldsOnAMappedFileIsNeverBroken) {
  const testsupport::ScopedValue<const char*> machineLocks{testing_hooks::LocksFile, nullptr};
  TmpfsFolder tmpfs(tmp);
  ShmName shm, shmUnmapped;
  struct statfs fs {};
  const bool tempIsTmpfs = ::statfs(tmp.dir().c_str(), &fs) == 0 && static_cast<unsigned long>(fs.f_type) == kTmpfsMagic;
  struct Row {
    std::string name, what;
    bool memory;  // a file of the system's memory, which a search could open
    bool unmapped = false;  // the file holds a page the mapping does not show
  };
  std::vector<Row> rows = {{"a file of the temporary folder", tmp.file("leased.bin"), tempIsTmpfs},
                           {"a memfd", "memfd", true},
                           {"a memfd holding a page it does not map", "memfd", true, true},
                           {"a file made by shm_open", shm.what(), true},
                           {"a file made by shm_open holding a page it does not map", shmUnmapped.what(), true, true}};
  if (tmpfs.ok()) {
    rows.push_back({"a file of a tmpfs folder", tmpfs.file("leased.bin"), true});
    rows.push_back({"a file of a tmpfs folder holding a page it does not map", tmpfs.file("unmapped.bin"), true, true});
  } else {
    std::printf("[   SKIP   ] a file of a tmpfs folder: %s\n", tmpfs.why().c_str());
  }
  constexpr std::uint64_t kSize = 4 * kMiB;
  const std::uint32_t value = 0x5E1A2B3Cu;
  for (const Row& row : rows) {
    testsupport::LiveTarget target;
    start(target);
    const std::string answer =
        target.Command("lease " + row.what + " " + std::to_string(kSize) + (row.unmapped ? " +unmapped" : ""),
                       kLeaseAnswerMs);
    if (answer.rfind("error lease", 0) == 0) {
      std::printf("[   SKIP   ] %s: the system gives no lease on it (%s)\n", row.name.c_str(), answer.c_str());
      continue;
    }
    const std::uint64_t base = answerAddress(answer);
    ASSERT_NE(base, 0u) << row.name << ": " << answer;
    const std::uint64_t planted = base + kSize / 2 + 0x40;
    ASSERT_TRUE(target.Set(at(planted), bytesOf(value))) << row.name;
    ASSERT_EQ(target.Command("leased", kLeaseAnswerMs), "ok write 0") << row.name;

    const TypeMapProcess whole = MakeRegion(base, kSize);
    // A leased file whose holes cannot be seen is read whole, which maps
    // each of its pages into the target: what a later pass sees is not the
    // first pass's case; the first pass alone, then.
    const std::vector<StepFiles> passes =
        row.unmapped ? std::vector<StepFiles>{firstPass({whole}, 0, [&] { RunScanExact(0, std::to_string(value)); })}
                     : threePasses(whole, whole, value);
    EXPECT_EQ(passes[0].addrs, std::vector<std::uint64_t>{planted}) << row.name;
    // Ended, and the lease never asked back: held as it was, no signal.
    EXPECT_EQ(target.Command("leased", kLeaseAnswerMs), "ok write 0") << row.name << ": the search broke the lease";
    const plat::FileSight sight = TargetHandle.MemoryFileSight(base);
    std::printf("[   NOTE   ] %s: %s\n", row.name.c_str(), plat::FileSightText(sight));
    const plat::FileSight expected = !row.memory     ? plat::FileSight::NotLooked
                                     : row.unmapped ? plat::FileSight::Leased
                                                    : plat::FileSight::PageTable;
    EXPECT_EQ(sight, expected) << row.name << ": " << plat::FileSightText(sight);
  }
}

// The target maps device files shared: a search runs no device's open (a
// sound device or a GPU's node may block, or act, for it). /dev/zero mapped
// shared is shared anonymous memory, whose holes are kept; a block device
// of the test's own (root) is read as it is, through a node on a disk, on
// devtmpfs (which says it is a tmpfs) and on a tmpfs.
TEST_F(MemoryFileHoles, ASearchOpensNoDeviceTheTargetMaps) {
  TmpfsFolder tmpfs(tmp);
  constexpr std::uint64_t kSize = 4 * kMiB;
  const std::uint32_t value = 0x7A3C19E4u;
  struct Row {
    std::string name, node;
  };
  std::vector<Row> rows = {{"/dev/zero", "/dev/zero"}};
  const std::string backing = tmp.file("loop.bin");
  {
    Bytes bytes(kSize, 0);
    std::memcpy(bytes.data() + kSize / 2 + 0x40, bytesOf(value).data(), 4);
    PutFile(backing, bytes);
  }
  std::unique_ptr<LoopDevice> loop;
  if (!RunningAsRoot()) {
    std::printf("[   SKIP   ] a block device: only root makes one\n");
  } else {
    loop = std::make_unique<LoopDevice>(backing, tmp.file("loop"));
    if (!loop->ok()) {
      std::printf("[   SKIP   ] a block device: %s\n", loop->why().c_str());
    } else {
      rows.push_back({"a block device through a node in the temporary folder", tmp.file("loop")});
      // A tmpfs mounted nodev opens no device node: such a row is left out below.
      if (!tmpfs.ok())
        std::printf("[   SKIP   ] a block device through a node on a tmpfs: %s\n", tmpfs.why().c_str());
      else if (::mknod(tmpfs.file("loop").c_str(), S_IFBLK | 0600, loop->device()) != 0)
        std::printf("[   SKIP   ] a block device through a node on a tmpfs: %s\n", std::strerror(errno));
      else
        rows.push_back({"a block device through a node on a tmpfs", tmpfs.file("loop")});
      if (const std::string node = loop->systemNode(); !node.empty())
        rows.push_back({"a block device through its node in /dev", node});
      else
        std::printf("[   SKIP   ] a block device through its node in /dev: the system made none\n");
    }
  }
  for (const Row& row : rows) {
    OpensOf opens;
    if (const std::string why = opens.Watch(row.node); !why.empty()) {
      std::printf("[   SKIP   ] %s: %s\n", row.name.c_str(), why.c_str());
      continue;
    }
    testsupport::LiveTarget target;
    start(target);
    const std::string answer = target.Command("mapdev " + row.node + " " + std::to_string(kSize));
    if (answer.rfind("error cannot open", 0) == 0) {
      // A tmpfs mounted nodev: its device nodes do not open.
      std::printf("[   SKIP   ] %s: the target cannot open it (%s)\n", row.name.c_str(), answer.c_str());
      continue;
    }
    const std::uint64_t base = answerAddress(answer);
    ASSERT_NE(base, 0u) << row.name << ": " << answer;
    const std::uint64_t planted = base + kSize / 2 + 0x40;
    ASSERT_TRUE(target.Set(at(planted), bytesOf(value))) << row.name;
    const int before = opens.Ours();
    ASSERT_EQ(before, 0) << row.name << ": opened before the search";

    const TypeMapProcess whole = MakeRegion(base, kSize);
    const std::vector<StepFiles> passes = threePasses(whole, whole, value);
    const int opened = opens.Ours();
    std::printf("[   NOTE   ] %s: opened by the search %d times\n", row.name.c_str(), opened);
    EXPECT_EQ(opened, 0) << row.name << ": the search opened the device";
    EXPECT_EQ(passes[0].addrs, std::vector<std::uint64_t>{planted}) << row.name;
    expectPlainReadsFind(whole, value, passes, row.name);
  }
}

// A memory file mapped far beyond its end (a mapping with room to grow),
// its holes asked block by block as a pass's workers ask them: the blocks
// past the end tell nothing, and each is not another look at the file (its
// open, its locks, its holes) but the first look's answer. The looks' clock
// stands still, so that none goes stale however slow the machine is.
TEST_F(MemoryFileHoles, BlocksPastAFilesEndAreNotEachALookAtTheFile) {
  TmpfsFolder tmpfs(tmp);
  if (!tmpfs.ok()) GTEST_SKIP() << tmpfs.why();
  constexpr std::uint64_t kMapped = 16 * kMiB, kBlock = 64 * 1024;
  const std::string file = tmpfs.file("short.bin");
  testsupport::LiveTarget target;
  start(target);
  const std::uint64_t base = answerAddress(target.Command("memfile " + file + " " + std::to_string(kMapped) + " shared"));
  ASSERT_NE(base, 0u);
  ASSERT_EQ(::truncate(file.c_str(), 4096), 0) << std::strerror(errno);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  OpensOf opens;
  if (const std::string why = opens.Watch(file); !why.empty()) GTEST_SKIP() << why;

  const testsupport::ScopedValue<std::int64_t (*)()> stillClock{testing_hooks::WindowClock,
                                                                 [] { return std::int64_t{1}; }};
  plat::MemoryFiles files(static_cast<std::uint32_t>(target.Pid()), true);
  const plat::MappedFile mapped = mappingOf(file, st, base, kMapped);
  plat::MemoryFiles::Runs holes;
  std::uint64_t toldTo = 0;
  ASSERT_TRUE(files.Holes(mapped, 0, kBlock, kMapped, holes, toldTo)) << plat::FileSightText(
      files.Sight(mapped.devMajor, mapped.devMinor, mapped.inode));
  EXPECT_EQ(toldTo, 4096u) << "the file's end";
  // The events are taken after each block: the system joins those of one
  // file and one process that wait unread.
  int opened = opens.Ours();
  for (std::uint64_t from = kBlock; from < kMapped && opened >= 0; from += kBlock) {
    EXPECT_FALSE(files.Holes(mapped, from, from + kBlock, kMapped, holes, toldTo)) << "past the end, at " << from;
    const int more = opens.Ours();
    opened = more < 0 ? -1 : opened + more;
  }
  std::printf("[   NOTE   ] %llu blocks, the file opened %d times\n",
              static_cast<unsigned long long>(kMapped / kBlock), opened);
  EXPECT_EQ(opened, 1) << "the file was looked at again for blocks past its end (-1: the system lost events)";
}

// Where the target's page table shows every page the file holds, the file
// is not opened, and the pages not shown are its holes; a page the file
// holds that is not shown (written through a descriptor, under a copy of
// the process's own, in swap), a page shown that the file does not hold, or
// a page table that cannot tell, sends the look into the file. The page
// table is the test's own here, so that each case is exact; the holes told
// are the file's either way.
TEST_F(MemoryFileHoles, AFileIsToldByThePageTableOnlyWhereItShowsAllTheFileHolds) {
  TmpfsFolder tmpfs(tmp);
  if (!tmpfs.ok()) GTEST_SKIP() << tmpfs.why();
  constexpr std::uint64_t kMapped = 1 * kMiB, kPage = 4096;
  const std::string file = tmpfs.file("told.bin");
  testsupport::LiveTarget target;
  start(target);
  const std::uint64_t base = answerAddress(target.Command("memfile " + file + " " + std::to_string(kMapped) + " shared"));
  ASSERT_NE(base, 0u);
  {
    const int writer = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0) << std::strerror(errno);
    const Bytes page(kPage, 0xA5);
    for (const std::uint64_t n : {2, 5, 6})
      ASSERT_EQ(::pwrite(writer, page.data(), page.size(), static_cast<off_t>(n * kPage)), static_cast<ssize_t>(kPage));
    ::close(writer);
  }
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  ASSERT_EQ(static_cast<std::uint64_t>(st.st_blocks) * 512, 3 * kPage) << "the file holds other pages than written";
  const plat::MemoryFiles::Runs fileHoles = {{0, 2 * kPage}, {3 * kPage, 5 * kPage}, {7 * kPage, kMapped}};
  OpensOf opens;
  if (const std::string why = opens.Watch(file); !why.empty()) GTEST_SKIP() << why;

  struct Row {
    std::string name;
    std::optional<plat::MemoryFiles::Runs> shownPages;  // none: the page table cannot tell
    bool told;
    std::uint64_t ownPages = 0;  // copies of the process's own (mapped private, written)
    // The holes told where the page table is trusted: the file's, but the
    // pages under the process's own copies may be told holes too (they are
    // read as the process's own).
    plat::MemoryFiles::Runs holes = {};
  };
  const std::vector<Row> rows = {
      {"the pages the file holds", plat::MemoryFiles::Runs{{2, 3}, {5, 7}}, true},
      {"a page the file holds not shown", plat::MemoryFiles::Runs{{2, 3}, {5, 6}}, false},
      {"a page the file holds under a copy of the process's own", plat::MemoryFiles::Runs{{2, 3}, {5, 6}}, true, 1,
       plat::MemoryFiles::Runs{{0, 2 * kPage}, {3 * kPage, 5 * kPage}, {6 * kPage, kMapped}}},
      {"a copy of the process's own too many", plat::MemoryFiles::Runs{{2, 3}, {5, 7}}, false, 1},
      {"a page shown that the file does not hold", plat::MemoryFiles::Runs{{2, 3}, {5, 8}}, false},
      {"no page shown", plat::MemoryFiles::Runs{}, false},
      {"a page table that cannot tell", std::nullopt, false}};
  for (const Row& row : rows) {
    plat::MemoryFiles files(static_cast<std::uint32_t>(target.Pid()), true);
    const plat::MappedFile mapped = mappingOf(file, st, base, kMapped);
    const plat::MemoryFiles::ShownPages shown = [&](std::uint64_t from, std::uint64_t to, plat::MemoryFiles::Runs& runs,
                                                    std::uint64_t& ownPages) {
      ownPages = row.ownPages;
      EXPECT_EQ(from, base) << row.name;
      EXPECT_EQ(to, base + kMapped) << row.name;
      runs.clear();
      if (!row.shownPages) return false;
      for (const auto& [a, b] : *row.shownPages) runs.emplace_back(base + a * kPage, base + b * kPage);
      return true;
    };
    plat::MemoryFiles::Runs holes;
    std::uint64_t toldTo = 0;
    ASSERT_TRUE(files.Holes(mapped, 0, kMapped, kMapped, holes, toldTo, shown)) << row.name;
    EXPECT_EQ(toldTo, kMapped) << row.name;
    EXPECT_EQ(holes, row.holes.empty() ? fileHoles : row.holes) << row.name;
    const plat::FileSight sight = files.Sight(mapped.devMajor, mapped.devMinor, mapped.inode);
    EXPECT_EQ(sight == plat::FileSight::PageTable, row.told) << row.name << ": " << plat::FileSightText(sight);
    EXPECT_EQ(opens.Ours(), row.told ? 0 : 1) << row.name << ": the file's opens";
  }
}

// The leases of the machine's files (/proc/locks, which lists every lock of
// every user, made under the kernel's one lock of them all, a cost that
// grows with other users' locks) are read only by a pass that must open a
// memory file, and then once, however many looks at it the pass makes: not
// where the target's page table shows all the file holds. The reads after
// a pass (a table's refresh, the memory editor, on the window's thread)
// read them not at all, and open the file not at all.
TEST_F(MemoryFileHoles, TheLeasesAreReadOnlyToOpenAFileAndThenOnceAPass) {
  TmpfsFolder tmpfs(tmp);
  if (!tmpfs.ok()) GTEST_SKIP() << tmpfs.why();
  constexpr std::uint64_t kMapped = 16 * kMiB;
  const std::string file = tmpfs.file("entries.bin");
  testsupport::LiveTarget target;
  start(target);
  const std::uint64_t base = answerAddress(target.Command("memfile " + file + " " + std::to_string(kMapped) + " shared"));
  ASSERT_NE(base, 0u);
  const std::uint32_t value = 0x6B1D3E5Au;
  const std::uint64_t planted = base + kMapped / 2 + 0x40;
  ASSERT_TRUE(target.Set(at(planted), bytesOf(value)));
  // Written by the test, not through the target's mapping: pages the file
  // holds that the target's page table does not show (until a pass reads
  // them through the target).
  const int writer = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0) << std::strerror(errno);
  OpensOf opens;
  if (const std::string why = opens.Watch(file); !why.empty()) {
    ::close(writer);
    GTEST_SKIP() << why;
  }

  // A clock of the test's own: every look the passes made is stale by the
  // reads after them.
  static std::int64_t now = 0;
  const testsupport::ScopedValue<std::int64_t (*)()> clock{testing_hooks::WindowClock, [] { return now; }};
  const std::uint64_t before = testing_hooks::LocksReads();
  for (int pass = 0; pass <= 2; ++pass) {
    // Pass 0: all the file holds is shown by the target's page table.
    const bool written = pass > 0;
    if (written) {
      const Bytes page(4096, 0xA5);
      const off_t where = static_cast<off_t>(pass * kMiB);
      ASSERT_EQ(::pwrite(writer, page.data(), page.size(), where), 4096) << std::strerror(errno);
    }
    const std::uint64_t readsBefore = testing_hooks::LocksReads();
    const StepFiles found = firstPass({MakeRegion(base, kMapped)}, 0, [&] { RunScanExact(0, std::to_string(value)); });
    EXPECT_EQ(found.addrs, std::vector<std::uint64_t>{planted}) << "pass " << pass;
    EXPECT_EQ(testing_hooks::LocksReads() - readsBefore, written ? 1u : 0u) << "pass " << pass;
    const int opened = opens.Ours();
    if (written)
      EXPECT_GE(opened, 1) << "pass " << pass << " looked into the file";
    else
      EXPECT_EQ(opened, 0) << "pass " << pass << " opened a file its target's page table tells whole";
    now += 60'000'000'000;
  }
  ::close(writer);
  EXPECT_EQ(testing_hooks::LocksReads() - before, 2u);
  now += 60'000'000'000;
  const std::uint64_t afterPasses = testing_hooks::LocksReads();
  // The table's reads: the value, and a page the file does not hold.
  for (const std::uint64_t addr : {planted, base + 3 * kMiB, base + kMapped - 4}) {
    std::uint32_t got = 1;
    EXPECT_TRUE(CurrentMemorySource().read(addr, &got, sizeof got).Whole(sizeof got)) << at(addr);
    EXPECT_EQ(got, addr == planted ? value : 0u) << at(addr);
  }
  EXPECT_EQ(testing_hooks::LocksReads(), afterPasses) << "a read outside a pass read the leases";
  EXPECT_EQ(opens.Ours(), 0) << "a read outside a pass opened the file";
}

// On a kernel without the maps' query of one mapping, a memory file above
// many mappings is checked a window at a time, as private anonymous memory
// is: a pass over it reads the maps from their start about once, not once
// for each of its blocks (the cost of a pass would grow with the mappings
// of the process). Its holes stay holes, and the pass finds the value. The
// windows' clock stands still: what is counted is the checks' doing.
TEST_F(MemoryFileHoles, WithoutTheMapsQueryAMemoryFileIsCheckedAWindowAtATime) {
  constexpr std::uint64_t kSize = 64 * kMiB;
  const testsupport::ScopedValue<std::int64_t (*)()> stillClock{testing_hooks::WindowClock,
                                                                 [] { return std::int64_t{1}; }};
  testsupport::ScopedMapQueriesRefused withoutMapQueries(true);
  for (const std::string how : {"shared", "private"}) {
    testsupport::LiveTarget target;
    start(target);
    // The file first: the mappings made after it lie below it.
    const std::uint64_t base = answerAddress(target.Command("memfile memfd " + std::to_string(kSize) + " " + how + "+keep"));
    ASSERT_NE(base, 0u) << how;
    ASSERT_EQ(target.Command("mappings 3000").rfind("ok 0x", 0), 0u) << how;
    const std::uint32_t value = 0x51C3A7E9u;
    for (std::uint64_t i = 0; i < 16; ++i) ASSERT_TRUE(target.Set(at(base + i * (kSize / 16)), {1, 2, 3, 4})) << how;
    const std::uint64_t planted = base + kSize / 2 + 0x40;
    ASSERT_TRUE(target.Set(at(planted), bytesOf(value))) << how;
    const long shmemBefore = shmemKiB(target.Pid());

    const std::uint64_t before = TargetHandle.MapsReadsFromStart();
    const StepFiles found = firstPass({MakeRegion(base, kSize)}, 0, [&] { RunScanExact(0, std::to_string(value)); });
    const std::uint64_t fromStart = TargetHandle.MapsReadsFromStart() - before;
    std::printf("[   NOTE   ] mapped %s: the maps read from their start %llu times in a pass of %llu blocks\n", how.c_str(),
                static_cast<unsigned long long>(fromStart), static_cast<unsigned long long>(kSize / ScanBlockSize));
    EXPECT_EQ(found.addrs, std::vector<std::uint64_t>{planted}) << how;
    EXPECT_LE(fromStart, 2u) << how << ": the maps were read from their start for block after block";
    EXPECT_LT(shmemKiB(target.Pid()) - shmemBefore, kGrowthKiB) << how << ": the pass read the file's holes";
  }
}

// One page written of a GiB of memory files that this user can see (the
// test runs for root and, in the test command's pass as user 65534, for a
// normal user): the passes leave the rest holes, and the target's shared
// memory stays as large as it was. Mapped private, the page written is the
// target's own, the pages it never wrote read the file, and where the file
// holds nothing they are holes as well. Each row says how the program saw
// the file (the target keeps the memfd's descriptor; the shm_open and tmpfs
// files have their paths).
TEST_F(MemoryFileHoles, MemoryFilesAUserCanSeeKeepTheirHoles) {
  TmpfsFolder tmpfs(tmp);
  ShmName shm;
  struct Row {
    std::string name, what, how;
    // As on a kernel without the maps' queries (Debian 12's own).
    bool withoutMapQueries = false;
  };
  std::vector<Row> rows = {{"a file made by shm_open", shm.what(), "shared"},
                           {"a memfd whose descriptor the target keeps", "memfd", "shared+keep"},
                           {"a memfd holding a page it does not map", "memfd", "shared+keep+unmapped"},
                           {"a memfd holding a page it does not map, without the maps' queries", "memfd",
                            "shared+keep+unmapped", true},
                           {"a memfd, without the maps' queries", "memfd", "shared+keep", true},
                           {"a memfd mapped private", "memfd", "private+keep"},
                           {"a memfd mapped private, without the maps' queries", "memfd", "private+keep", true}};
  if (tmpfs.ok()) {
    rows.push_back({"a file of a tmpfs folder", tmpfs.file("shared.bin"), "shared"});
    rows.push_back({"a file of a tmpfs folder mapped private", tmpfs.file("private.bin"), "private"});
  } else {
    std::printf("[   SKIP   ] the files of a tmpfs folder: %s\n", tmpfs.why().c_str());
  }
  const std::uint32_t value = 0x6B1D2C3Eu;
  for (const Row& row : rows) {
    std::optional<testsupport::ScopedMapQueriesRefused> withoutMapQueries;
    if (row.withoutMapQueries) withoutMapQueries.emplace(true);
    testsupport::LiveTarget target;
    start(target);
    const std::string answer = target.Command("memfile " + row.what + " " + std::to_string(kLargeFile) + " " + row.how);
    const std::uint64_t base = answerAddress(answer);
    ASSERT_NE(base, 0u) << row.name << ": " << answer;
    const std::uint64_t planted = base + kLargeFile / 2 + 0x40;
    ASSERT_TRUE(target.Set(at(planted), bytesOf(value))) << row.name;
    const long before = shmemKiB(target.Pid());
    ASSERT_GE(before, 0) << "no RssShmem in the target's status";

    const TypeMapProcess whole = MakeRegion(base, kLargeFile);
    const TypeMapProcess part = MakeRegion(base + kLargeFile / 2 - 8 * kMiB, 16 * kMiB);
    const std::vector<StepFiles> passes = threePasses(whole, part, value);
    const long after = shmemKiB(target.Pid());
    const plat::FileSight sight = TargetHandle.MemoryFileSight(base);
    std::printf("[   NOTE   ] %s, as user %u: its holes told %s\n", row.name.c_str(), ::geteuid(),
                plat::FileSightText(sight));
    EXPECT_EQ(passes[0].addrs, std::vector<std::uint64_t>{planted}) << row.name;
    if (sight == plat::FileSight::PathNotLocal) {
      std::printf("[   SKIP   ] %s: its size is not checked, only the results\n", row.name.c_str());
    } else {
      EXPECT_TRUE(sight == plat::FileSight::MappedFiles || sight == plat::FileSight::Descriptor ||
                  sight == plat::FileSight::Path || sight == plat::FileSight::PageTable)
          << row.name << ": " << plat::FileSightText(sight);
      EXPECT_LT(after - before, kGrowthKiB)
          << row.name << ": RssShmem " << before << " kB before the passes, " << after << " kB after";
    }
    expectPlainReadsFind(part, value, passes, row.name);
  }
}

// The process source, and the target mapping a file over a memory file
// right after the pass has taken where its memory files lie.
class MapOverAsThePassBegins : public ProcessMemorySource {
 public:
  explicit MapOverAsThePassBegins(std::function<void()> remap)
      : ProcessMemorySource(TargetHandle), remap_(std::move(remap)) {}
  void resetBlockCache() override {
    ProcessMemorySource::resetBlockCache();
    if (remap_) std::exchange(remap_, nullptr)();
  }

 private:
  std::function<void()> remap_;
};

// A file mapped over a memory file (shared or private) as a pass begins:
// the pass reads the file mapped there now, and finds every value planted
// in it, none of whose pages the target touched.
TEST_F(MemoryFileHoles, APassFindsEveryValueOfAFileMappedOverAMemoryFileAsItBegins) {
  TmpfsFolder tmpfs(tmp);
  constexpr std::uint64_t kSize = 1 * kMiB;
  const std::uint32_t value = 0x49C7D302u;
  Bytes bytes(kSize, 0);
  std::vector<std::uint64_t> offsets;
  for (std::uint64_t i = 0; i < 256; ++i) {
    const std::uint64_t off = i * (kSize / 256) + (i * 52) % 4000;
    std::memcpy(bytes.data() + off, bytesOf(value).data(), 4);
    offsets.push_back(off);
  }
  std::vector<std::string> files = {tmp.file("over.bin")};
  if (tmpfs.ok()) files.push_back(tmpfs.file("over.bin"));
  for (const std::string& file : files) PutFile(file, bytes);
  // As this kernel has them, and as on a kernel without the maps' queries.
  for (const bool withoutQueries : {false, true})
    for (const char* how : {"shared", "private+keep"})
      for (const std::string& file : files) {
        const std::string row = std::string("a memfd mapped ") + how + ", then " + file +
                                (withoutQueries ? ", without the maps' queries" : "");
        std::optional<testsupport::ScopedMapQueriesRefused> withoutMapQueries;
        if (withoutQueries) withoutMapQueries.emplace(true);
        testsupport::LiveTarget target;
        start(target);
        const std::uint64_t base = answerAddress(target.Command("memfile memfd " + std::to_string(kSize) + " " + how));
        ASSERT_NE(base, 0u) << row;
        MapOverAsThePassBegins source([&] { EXPECT_EQ(target.Command("mapover " + at(base) + " " + file), "ok") << row; });
        testsupport::ScopedMemorySource guard(&source);
        std::vector<std::uint64_t> planted;
        for (std::uint64_t off : offsets) planted.push_back(base + off);
        EXPECT_EQ(firstPass({MakeRegion(base, kSize)}, 3, [&] { RunScanExact(0, std::to_string(value)); }).addrs, planted)
            << row;
      }
}

}  // namespace

namespace {

// A mount table as /proc/PID/mountinfo gives it: a disk at the root, /dev
// (devtmpfs), two tmpfs stacked on /dev/shm, a tmpfs under a FUSE mount and
// one under an automount point, a mount point with a space.
constexpr const char kMounts[] =
    "28 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
    "22 28 0:21 / /proc rw,relatime shared:5 - proc proc rw\n"
    "24 28 0:6 / /dev rw,relatime shared:2 - devtmpfs devtmpfs rw,mode=755\n"
    "26 24 0:24 / /dev/shm rw,relatime shared:3 - tmpfs tmpfs rw\n"
    "31 26 0:28 / /dev/shm rw,relatime - tmpfs tmpfs rw\n"
    "40 28 0:40 / /home/u/remote rw,relatime - fuse.sshfs host:/ rw\n"
    "41 40 0:41 / /home/u/remote/mem rw,relatime - tmpfs tmpfs rw\n"
    "42 28 0:42 / /mnt/with\\040space rw,relatime - tmpfs tmpfs rw\n"
    "43 28 0:43 / /net rw,relatime - autofs auto rw\n"
    "44 43 0:44 / /net/x rw,relatime - tmpfs tmpfs rw\n"
    "45 28 0:45 / /run rw,relatime master:7 - tmpfs tmpfs rw\n"
    "not a mount line\n";

TEST(MemoryFileDecisions, APathIsWalkedOnlyThroughFileSystemsThatAnswerAtOnce) {
  const std::vector<plat::MountEntry> mounts = plat::ParseMountInfo(kMounts);
  ASSERT_EQ(mounts.size(), 11u);
  EXPECT_EQ(mounts[7].point, "/mnt/with space");
  struct Case {
    const char* path;
    std::uint32_t major, minor;
    bool local;
  };
  const Case cases[] = {
      {"/dev/shm/game", 0, 28, true},            // the tmpfs on top of the stack
      {"/dev/shm/game", 0, 24, false},           // the one it hides
      {"/dev/zero", 0, 6, false},                // devtmpfs is not a tmpfs
      {"/home/u/remote/mem/game", 0, 41, false}, // the walk passes through FUSE
      {"/net/x/game", 0, 44, false},             // and through an automount point
      {"/mnt/with space/game", 0, 42, true},
      {"/run/user/1000/game", 0, 45, true},
      {"/run/../dev/shm/game", 0, 28, false},    // not as the kernel writes a path
      {"/tmp/game", 254, 0, false},              // a disk's file
      {"game", 0, 45, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(plat::PathWalkStaysLocal(mounts, c.path, c.major, c.minor), c.local) << c.path << " " << c.minor;
  // The root's file system is the system's own, whatever it is.
  const std::vector<plat::MountEntry> networkRoot = plat::ParseMountInfo(
      "1 0 0:30 / / rw - 9p host rw\n"
      "2 1 0:6 / /dev rw - devtmpfs dev rw\n"
      "3 2 0:31 / /dev/shm rw - tmpfs shm rw\n");
  EXPECT_TRUE(plat::PathWalkStaysLocal(networkRoot, "/dev/shm/game", 0, 31));
  // The mounts the walk goes into, where after how many parts: the walk
  // enters these and refuses every other (one mounted on the way since).
  struct Steps {
    const char* path;
    std::uint32_t minor;
    std::vector<std::pair<std::size_t, std::int64_t>> steps;
  };
  const Steps walks[] = {
      {"/dev/shm/game", 28, {{0, 28}, {1, 24}, {2, 31}}},  // the root, /dev, the tmpfs on top of the stack
      {"/run/user/1000/game", 45, {{0, 28}, {1, 45}}},
      {"/home/u/remote/mem/game", 41, {}},
  };
  for (const Steps& w : walks) {
    std::vector<std::pair<std::size_t, std::int64_t>> got;
    for (const plat::WalkStep& step : plat::LocalPathWalk(mounts, w.path, 0, w.minor)) got.emplace_back(step.parts, step.mount);
    EXPECT_EQ(got, w.steps) << w.path;
  }
}

TEST(MemoryFileDecisions, OnlyALeaseAnOpenForReadingWouldBreakKeepsAFileUnopened) {
  const std::string locks =
      "1: LEASE  ACTIVE    WRITE 1234 00:01:4098 0 EOF\n"
      "2: LEASE  ACTIVE    READ  1235 00:1c:77 0 EOF\n"
      "3: LEASE  BREAKING  READ  1236 00:1c:78 0 EOF\n"
      "4: FLOCK  ADVISORY  WRITE 1237 00:1c:79 0 EOF\n"
      "5: POSIX  ADVISORY  WRITE 1238 fe:00:10953725 0 EOF\n"
      "5: -> POSIX  ADVISORY  WRITE 1239 fe:00:10953725 0 EOF\n"
      "6: DELEG  ACTIVE    WRITE 1240 00:2a:5 0 EOF\n";
  struct Case {
    std::uint32_t major, minor;
    std::uint64_t inode;
    bool blocks;
  };
  const Case cases[] = {
      {0, 1, 4098, true},            // a write lease
      {0, 0x1c, 77, false},          // a read lease: an open for reading breaks none
      {0, 0x1c, 78, true},           // a lease being broken
      {0, 0x1c, 79, false},          // a lock is no lease
      {0xfe, 0, 10953725, false},
      {0, 0x2a, 5, true},            // a delegation
      {0, 1, 4099, false},           // another file
      {1, 1, 4098, false},           // the same inode on another device
  };
  for (const Case& c : cases)
    EXPECT_EQ(plat::LeaseBlocksReading(locks, c.major, c.minor, c.inode), c.blocks)
        << c.major << ":" << c.minor << ":" << c.inode;
}

}  // namespace
