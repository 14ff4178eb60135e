// A first pass over the target file when the file is not what it was: gone
// before the pass, unreadable, cut short or deleted while the pass reads it.
// The pass keeps what it found, says what went wrong where that is known,
// and never opens the file for writing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "core/info_lines.h"
#include "core/memory_source.h"
#include "core/region_list.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_state.h"
#include "scan/pass_display.h"
#include "scan/result_files.h"
#include "scan/scan_buffers.h"
#include "scan/scan_exact.h"
#include "scan/scan_pass.h"
#include "scan/scan_ui.h"
#include "scan/search_state.h"
#include "scan_test_util.h"
#include "tests/support/port_check.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kValue = 0x7E5A3C19;

Bytes Filler(std::size_t n, std::initializer_list<std::size_t> planted) {
  std::mt19937 rng(9);
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng() % 200 + 40);  // never 0x19 or 0x3C
  for (std::size_t at : planted) std::memcpy(&b[at], &kValue, 4);
  return b;
}

// Every call is a second later: every block gets its event turn.
std::uint32_t g_clock = 0;
std::uint32_t SteppingClock() { return g_clock += 1000; }

// The access modes of this process's open descriptors of path.
std::vector<int> OpenModesOf(const std::string& path) {
  std::vector<int> modes;
  std::error_code ec;
  const auto target = std::filesystem::canonical(path, ec);
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code linkError;
    const auto link = std::filesystem::read_symlink(fd.path(), linkError);
    if (linkError || link != target) continue;
    std::ifstream info("/proc/self/fdinfo/" + fd.path().filename().string());
    std::string key;
    while (info >> key) {
      if (key == "flags:") {
        std::string octal;
        info >> octal;
        modes.push_back(static_cast<int>(std::stol(octal, nullptr, 8)) & O_ACCMODE);
        break;
      }
      std::string rest;
      std::getline(info, rest);
    }
  }
  return modes;
}

class FilePassTest : public ::testing::Test {
 protected:
  // The target, table and search the test sets go back after it.
  testsupport::ProgramStateBack stateBack;
  void SetUp() override {
    PassTestSettings(tmp.dir(), 0);
    LanTexts.assign(700, std::string());
    LanTexts[271] = "File not found: ";
    LanTexts[272] = "The file cannot be opened: ";
    OnlyTypes({4});
    Settings.TargetObject = 1;
    Settings.ThreadCount = 1;
    FreeScanBuffers();
    ScanBlockSize = ScanAreaSize = 65536;
    CreateResultBuffers();
    FirstPass = true;
    StepCount = 0;
    SetResultFileNames(0, 1);
    ResetHeadlessUi();
    SetScanClock(SteppingClock);
    path = tmp.file("target.bin");
    FileTargetPath = path;
    TargetFilesKind = 1;
  }
  void TearDown() override {
    HeadlessScan().onProcessEvents = nullptr;
    SetScanClock(nullptr);
    FreeResultBuffers();
    FreeScanBuffers();
    ScanBlockSize = ScanAreaSize = kDefaultScanBlockSize;
    ScanRegions.clear();
    RegionTotal = 0;
    FileTargetPath.clear();
    TargetFilesKind = 0;
    SetDefaultOptions();
  }

  std::vector<std::uint64_t> stored() const {
    std::vector<std::uint64_t> out;
    const Bytes a = FileBytes(tmp.file(ResultFileName('a', 1)));
    for (std::size_t i = 0; i + AddressRecordSize <= a.size(); i += AddressRecordSize) {
      std::uint64_t v = 0;
      std::memcpy(&v, &a[i], AddressRecordSize);
      out.push_back(v);
    }
    return out;
  }
  void search() {
    StepCount = 0;
    DeleteTempFiles(1);
    ASSERT_NO_THROW(RunScanExact(0, std::to_string(kValue)));
    EXPECT_FALSE(PassRunning());
  }

  TempDir tmp;
  std::string path;
};

// The region is skipped with its line in the pass's error list.
void ExpectRefusedWith(const std::string& line) {
  EXPECT_EQ(FoundCount, 0u);
  EXPECT_EQ(StepCount, 0);
  ASSERT_EQ(ScanErrorLines().size(), 1u);
  EXPECT_EQ(ScanErrorLines()[0], line);
  EXPECT_TRUE(ProgressView().ErrorsVisible) << "the end display must show why nothing was searched";
}

TEST_F(FilePassTest, AFileGoneSinceItWasChosenIsAnErrorLineAndNoStep) {
  SetScanRegions({MakeRegion(0, 1000)});
  search();
  ExpectRefusedWith("File not found: " + path);
}

TEST_F(FilePassTest, AFileThatCannotBeOpenedIsAnErrorLineAndNoStep) {
  // A socket is there but opens for no one, root included; it is refused as
  // no file before any open is tried.
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof addr.sun_path);
  std::strcpy(addr.sun_path, path.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  SetScanRegions({MakeRegion(0, 1000)});
  search();
  ::close(sock);
  ExpectRefusedWith("A socket cannot be the target, only a file or a disk: " + path);
}

TEST_F(FilePassTest, AFileCutShortDuringThePassKeepsWhatWasFoundBeforeTheCut) {
  for (int threads : {1, 3}) {
    SCOPED_TRACE(threads);
    Settings.ThreadCount = static_cast<std::uint8_t>(threads);
    PutFile(path, Filler(300000, {10, 70000, 250000}));
    SetScanRegions({MakeRegion(0, 300000)});
    // Cut at the first event turn while the pass has the file open.
    bool cut = false;
    HeadlessScan().onProcessEvents = [&] {
      if (!cut && !OpenModesOf(path).empty()) {
        cut = true;
        ASSERT_EQ(::truncate(path.c_str(), 100000), 0);
      }
    };
    search();
    HeadlessScan().onProcessEvents = nullptr;
    ASSERT_TRUE(cut) << "the pass never had the file open at an event turn";
    EXPECT_EQ(stored(), (std::vector<std::uint64_t>{10, 70000}));
    EXPECT_EQ(FoundCount, 2u);
    EXPECT_EQ(StepCount, 1);
    // Not quietly: the error list says the file ended early, once.
    ASSERT_EQ(ScanErrorLines().size(), 1u);
    EXPECT_EQ(ScanErrorLines()[0], kFileShortenedLine + path);
    EXPECT_TRUE(ProgressView().ErrorsVisible);
  }
}

TEST_F(FilePassTest, AFileDeletedDuringThePassIsReadToItsEndAsItWas) {
  PutFile(path, Filler(300000, {10, 70000, 250000}));
  SetScanRegions({MakeRegion(0, 300000)});
  bool removed = false;
  HeadlessScan().onProcessEvents = [&] {
    if (!removed && !OpenModesOf(path).empty()) {
      removed = true;
      ASSERT_TRUE(std::filesystem::remove(path));
    }
  };
  search();
  ASSERT_TRUE(removed) << "the pass never had the file open at an event turn";
  EXPECT_EQ(stored(), (std::vector<std::uint64_t>{10, 70000, 250000}));
  EXPECT_EQ(StepCount, 1);
  EXPECT_TRUE(ScanErrorLines().empty()) << ScanErrorLines().front();
}

TEST_F(FilePassTest, TheSearchedFileIsOpenOnlyForReadingAndKeepsItsModeAndTime) {
  PutFile(path, Filler(200000, {4, 150000}));
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  struct stat before{};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  SetScanRegions({MakeRegion(0, 200000)});
  std::vector<int> modes;
  HeadlessScan().onProcessEvents = [&] {
    const std::vector<int> now = OpenModesOf(path);
    modes.insert(modes.end(), now.begin(), now.end());
  };
  search();
  EXPECT_EQ(stored(), (std::vector<std::uint64_t>{4, 150000}));
  ASSERT_FALSE(modes.empty()) << "the file was not open during the pass";
  for (int m : modes) EXPECT_EQ(m, O_RDONLY);
  struct stat after{};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_TRUE(OpenModesOf(path).empty()) << "the file stays open after the pass";
}

}  // namespace
