#pragma once
// Small helpers of the scan tests: whole-file reads and writes; temporary
// folders come from the test support library.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <csignal>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/region_list.h"
#include "core/search_patterns.h"
#include "core/settings.h"
#include "core/target_state.h"
#include "scan/result_files.h"
#include "scan/scan_buffers.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

using testsupport::TempDir;

// Why a test of the sieve workers skips in the i386 build, which tests every
// entry on the calling thread whatever the thread count.
inline constexpr const char kSievesOnTheCallingThread[] =
    "the i386 build sieves on the calling thread: no window goes to a worker";

inline std::vector<std::uint8_t> FileBytes(const std::string& path) {
  return testsupport::ReadWholeFile<std::vector<std::uint8_t>>(path);
}

inline void PutFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// A disk that is full for the result file at path. Where a device can be
// made (root) it is a full device (as /dev/full) under the file's name, and
// writes fail with ENOSPC; elsewhere a file size limit of 0 for the whole
// process while the object lives, and writes fail with EFBIG. (A link to
// /dev/full would not do: links in the work folder are never followed.)
class FullDisk {
 public:
  explicit FullDisk(const std::string& path) {
    if (::mknod(path.c_str(), S_IFCHR | 0600, ::makedev(1, 7)) == 0) {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
      m_device = fd >= 0;
      if (fd >= 0) ::close(fd);
      else ::unlink(path.c_str());  // a file system without devices (nodev)
    }
    if (m_device) return;
    ::getrlimit(RLIMIT_FSIZE, &m_was);
    m_handler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit none = m_was;
    none.rlim_cur = 0;
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0);
  }
  ~FullDisk() { end(); }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;
  // Writes fail with ENOSPC ("Disk full"), not EFBIG.
  bool device() const { return m_device; }
  // The disk has room again.
  void end() {
    if (m_device || m_ended) return;
    m_ended = true;
    ::setrlimit(RLIMIT_FSIZE, &m_was);
    ::signal(SIGXFSZ, m_handler);
  }

 private:
  bool m_device = false;
  bool m_ended = false;
  struct rlimit m_was {};
  sighandler_t m_handler = nullptr;
};

// The result files of one step in the work folder (empty when missing), the
// addresses of its address file and the type ids of its type file.
struct StepFiles {
  std::vector<std::uint8_t> a, v, t, n, o;
  std::vector<std::uint64_t> addrs;
  std::vector<std::uint8_t> types;
};

inline StepFiles ReadStepFiles(const TempDir& tmp, std::uint16_t step) {
  StepFiles f;
  f.a = FileBytes(tmp.file(ResultFileName('a', step)));
  f.v = FileBytes(tmp.file(ResultFileName('v', step)));
  f.t = FileBytes(tmp.file(ResultFileName('t', step)));
  f.n = FileBytes(tmp.file(ResultFileName('n', step)));
  f.o = FileBytes(tmp.file(ResultFileName('o', step)));
  for (std::size_t i = 0; i + AddressRecordSize <= f.a.size(); i += AddressRecordSize) {
    std::uint64_t a = 0;
    std::memcpy(&a, &f.a[i], AddressRecordSize);
    f.addrs.push_back(a);
  }
  for (std::size_t i = 2; i + 1 < f.t.size(); i += 2) f.types.push_back(f.t[i]);
  return f;
}

// A small 64-bit ELF image file of one page whose loaded span is `span`
// bytes: mapped with anonymous memory right after it (the target's
// "cutmap"), the region list takes that memory up to the span as the
// image's and lists the rest as a piece of its own.
inline void WriteSpanImage(const std::string& path, std::uint64_t span) {
  std::vector<std::uint8_t> f(4096, 0);
  auto put = [&](std::size_t at, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) f[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  const std::uint8_t ident[] = {0x7F, 'E', 'L', 'F', 2, 1, 1};
  std::memcpy(f.data(), ident, sizeof ident);
  put(16, 3, 2);    // a shared object
  put(18, 62, 2);   // x86-64
  put(20, 1, 4);
  put(32, 64, 8);   // program headers right after the header
  put(52, 64, 2);
  put(54, 56, 2);
  put(56, 1, 2);    // one of them
  put(64, 1, 4);    // PT_LOAD
  put(68, 4, 4);
  put(64 + 32, 4096, 8);  // bytes in the file
  put(64 + 40, span, 8);  // bytes in memory
  put(64 + 48, 4096, 8);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
}

// Whether this process may write anywhere (root ignores permission bits).
inline bool RunningAsRoot() { return geteuid() == 0; }

// A region of the scan list.
inline TypeMapProcess MakeRegion(std::uint64_t addr, std::uint64_t size, std::uint32_t num = 0,
                                 const std::string& name = "") {
  TypeMapProcess r;
  r.Addr = addr;
  r.Size = size;
  r.Num = num;
  r.FileName = name;
  return r;
}

// The scan regions that hold an address (one, where the list is sound).
inline std::vector<TypeMapProcess> RegionsHolding(std::uint64_t addr) {
  std::vector<TypeMapProcess> out;
  for (const TypeMapProcess& r : ScanRegions)
    if (addr >= r.Addr && addr < r.Addr + r.Size) out.push_back(r);
  return out;
}

// The regions a pass walks, and their total.
inline void SetScanRegions(const std::vector<TypeMapProcess>& list) {
  ScanRegions = list;
  RegionTotal = 0;
  for (const auto& r : list) RegionTotal += r.Size;
}

// What a kernel reported: the position and the pattern.
struct KernelHit {
  const std::uint8_t* p;
  std::uint32_t j;
  bool operator==(const KernelHit& o) const { return p == o.p && j == o.j; }
};

// A kernel sink that keeps every hit that fits in the bytes read.
struct CollectSink {
  const std::uint8_t* const* lastPos;
  std::vector<KernelHit> hits;
  bool operator()(const std::uint8_t* p, std::uint32_t j) {
    if (!lastPos[j] || p > lastPos[j]) return false;
    hits.push_back({p, j});
    return true;
  }
};

// An empty pattern table of one element per pattern.
inline TSearchPatternTable& FreshPatternTable() {
  static TSearchPatternTable t;
  std::memset(&t, 0, sizeof t);
  t.PatternElements = 1;
  return t;
}

// Only these base type ids are searched (a custom type set).
inline void OnlyTypes(const std::vector<int>& ids) {
  Settings.TypeSet = 0;
  for (auto& c : Settings.TypeSetCustom) c = 0;
  for (int id : ids) Settings.TypeSetCustom[id - 1] = 1;
}

// The settings of a pass in the test's folder: the default options, no
// types chosen yet, normal byte order, every address, a process target.
inline void PassTestSettings(const std::string& workDir, std::uint8_t searchMode) {
  SetDefaultOptions();
  // Tests share the machine: a pass at the default raised priority would
  // starve the other tests' targets.
  Settings.PriorityClass = 0x20;
  Settings.WorkDir.set(workDir);
  OnlyTypes({});
  Settings.BytesOrder = 0;
  Settings.AddressType = 0;
  Settings.SearchMode = searchMode;
  Settings.TargetObject = 0;
}

// What a pass test leaves behind: the result buffers, the region list, the
// scan buffers at their default size, the target and the target kind.
inline void EndPassTest() {
  FreeResultBuffers();
  ScanRegions.clear();
  RegionTotal = 0;
  FileTargetPath.clear();
  FreeScanBuffers();
  ScanBlockSize = ScanAreaSize = kDefaultScanBlockSize;
  TargetHandle.Close();
  Settings.TargetObject = 0;
}
