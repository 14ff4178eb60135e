// Memory the target never touched is known from its page map and never read:
// a search leaves the target's size as it was, and every pass finds what a
// pass reading every page finds (touched, untouched, handed back, swapped).
// Each runs over memory of small pages and over memory the target marks for
// huge pages (where the kernel gives a whole 2 MiB at the first write into
// it, as a kernel with huge pages "always" does for any memory), and as on a
// kernel without the maps' query of one mapping and the page map's scan
// (Debian 12's own: the mappings are told by reading the maps).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/build_width.h"
#include "core/encodings.h"
#include "core/memory_source.h"
#include "core/module_list.h"
#include "core/region_list.h"
#include "core/settings.h"
#include "core/target_state.h"
#include "platform/maps_line.h"
#include "platform/memory_files.h"
#include "platform/memory_regions.h"
#include "scan/pointer_search.h"
#include "scan/result_files.h"
#include "scan/scan_buffers.h"
#include "scan/scan_exact.h"
#include "scan/scan_not_equal.h"
#include "scan/scan_range.h"
#include "scan/scan_ui.h"
#include "scan/search_state.h"
#include "scan/signature_rescan.h"
#include "sieve/sieve_drivers.h"
#include "tests/scan/scan_test_util.h"
#include "tests/support/every_page_read.h"
#include "tests/support/live_target.h"
#include "tests/support/port_check.h"
#include "tests/support/scoped_ports.h"
#include "unknown/snapshot/snapshot_search.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint64_t kPageBytes = 4096;
constexpr std::uint64_t kMiB = 1024 * 1024;

std::string hexText(std::uint64_t a) {
  char b[32];
  std::snprintf(b, sizeof b, "0x%llX", static_cast<unsigned long long>(a));
  return b;
}
Bytes le(std::uint64_t v, int n) {
  Bytes b;
  for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return b;
}
// The large reservation: a GiB, where a pass over it takes seconds; under
// the sanitizers' checks, which make it minutes, a smaller one.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::uint64_t kLargeReservation = 64 * kMiB;
#else
constexpr std::uint64_t kLargeReservation = 1024 * kMiB;
#endif

// Bytes free for an unprivileged writer in the folder; 0 when unknown.
std::uint64_t freeBytes(const std::string& dir) {
  struct statvfs fs{};
  if (::statvfs(dir.c_str(), &fs) != 0) return 0;
  return static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
}

// Whether the address file of a step holds exactly every 4-byte-aligned
// address of [from, from + size) but the one left out; read in chunks, as
// it may hold gigabytes. why says where it first differed.
// The snapshot file of [from, from + size) holds zeros but for the bytes
// planted at `at`; read in chunks, for a file of a whole reservation.
bool holdsZerosBut(const std::string& path, std::uint64_t size, std::uint64_t at, const Bytes& planted,
                   std::string& why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    why = "no snapshot file";
    return false;
  }
  std::vector<char> chunk(4 * kMiB);
  std::uint64_t pos = 0;
  for (;;) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    const std::size_t got = static_cast<std::size_t>(in.gcount());
    for (std::size_t i = 0; i < got; ++i) {
      const std::uint64_t off = pos + i;
      const char wanted = off >= at && off < at + planted.size() ? static_cast<char>(planted[off - at]) : 0;
      if (chunk[i] != wanted) {
        why = "byte " + std::to_string(off) + " differs from a whole read";
        return false;
      }
    }
    pos += got;
    if (got < chunk.size()) break;
  }
  if (pos != size) {
    why = "the file holds " + std::to_string(pos) + " bytes, not " + std::to_string(size);
    return false;
  }
  return true;
}

bool holdsEveryAligned(const std::string& path, std::uint64_t from, std::uint64_t size, std::uint64_t leftOut,
                       std::string& why) {
  auto fail = [&](std::string text) {
    why = std::move(text);
    return false;
  };
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("no address file");
  std::vector<char> chunk(static_cast<std::size_t>(AddressRecordSize) * 65536);
  std::uint64_t want = from;
  auto nextWanted = [&] {
    if (want == leftOut) want += 4;
  };
  nextWanted();
  for (;;) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    const std::size_t got = static_cast<std::size_t>(in.gcount());
    if (got % AddressRecordSize != 0) return fail("a cut record at the end");
    for (std::size_t i = 0; i < got; i += AddressRecordSize) {
      std::uint64_t a = 0;
      std::memcpy(&a, chunk.data() + i, AddressRecordSize);
      if (want >= from + size || a != want)
        return fail("found " + hexText(a) + " where " + (want >= from + size ? "no more" : hexText(want)) + " was due");
      want += 4;
      nextWanted();
    }
    if (got < chunk.size()) break;
  }
  if (want < from + size) return fail("ends before " + hexText(want));
  return true;
}

long rssAnonKiB(int pid) { return testsupport::StatusKiB(pid, "RssAnon:"); }


// The memory the test reserves and the kernel the program acts on.
struct Scene {
  const char* name;
  const char* pages;  // the target's sparse blocks: "small" or "huge" pages
  bool withoutMapQueries;
};
const Scene kSmallPages{"SmallPages", "small", false};
const Scene kHugePages{"HugePages", "huge", false};
const Scene kSmallPagesWithoutMapQueries{"SmallPagesWithoutMapQueries", "small", true};
const Scene kHugePagesWithoutMapQueries{"HugePagesWithoutMapQueries", "huge", true};
std::string sceneName(const ::testing::TestParamInfo<Scene>& info) { return info.param.name; }
void PrintTo(const Scene& scene, std::ostream* os) { *os << scene.name; }

// The pages of [base, base + pages * 4096) the process holds (in memory or
// swap), from its page map.
std::vector<bool> heldPages(int pid, std::uint64_t base, int pages) {
  std::vector<bool> held(static_cast<std::size_t>(pages), true);
  const int fd = ::open(("/proc/" + std::to_string(pid) + "/pagemap").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return held;
  std::vector<std::uint64_t> entries(static_cast<std::size_t>(pages));
  const auto want = static_cast<ssize_t>(entries.size() * 8);
  if (::pread(fd, entries.data(), entries.size() * 8, static_cast<off_t>(base / kPageBytes * 8)) == want)
    for (std::size_t p = 0; p < entries.size(); ++p) held[p] = (entries[p] >> 62) != 0;
  ::close(fd);
  return held;
}

class UntouchedMemory : public ::testing::TestWithParam<Scene> {
 protected:
  // The passes choose their results' owner and step.
  testsupport::ProgramStateBack stateBack;
  void SetUp() override {
    if (GetParam().withoutMapQueries) withoutMapQueries.emplace(true);
    PassTestSettings(tmp.dir(), 0);
    OnlyTypes({4});
    Settings.ThreadCount = kBuild64 ? 4 : 1;
    Settings.EconomizeDiskSpace = 0;
    Settings.EnableUndoRedoTheSieving = 1;
    Target64Bit = kBuild64;
    CreateResultBuffers();
    ResetHeadlessUi();
    ASSERT_TRUE(target.Start()) << target.Error();
    ASSERT_EQ(TargetHandle.Open(static_cast<std::uint32_t>(target.Pid())), 0);
    TargetPid = static_cast<std::uint32_t>(target.Pid());
  }
  void TearDown() override {
    MemoryMap.clear();
    SignatureRegions.clear();
    EndPassTest();
    TargetPid = 0;
  }
  // SIZE bytes reserved in the target, no page touched, of the scene's pages.
  std::uint64_t sparse(std::uint64_t size) {
    const std::string answer = target.Command("sparse " + std::to_string(size) + " " + GetParam().pages);
    EXPECT_EQ(answer.rfind("ok 0x", 0), 0u) << answer;
    return answer.size() > 3 ? std::stoull(answer.substr(3), nullptr, 16) : 0;
  }
  // Whether a read of untouched pages gives the target real pages on this
  // kernel (else it maps the shared zero page, and its size tells nothing).
  bool readsGrowTheTarget() {
    const std::uint64_t probe = sparse(8 * kMiB);
    const long before = rssAnonKiB(target.Pid());
    Bytes buf(8 * kMiB);
    TargetHandle.Read(probe, buf.data(), buf.size());
    const long after = rssAnonKiB(target.Pid());
    target.Command("unmap " + hexText(probe) + " " + std::to_string(8 * kMiB));
    return before >= 0 && after - before > 4096;
  }
  // A first pass as step 1 (its files left where they are, for passes whose
  // files are too large to read whole), or a sieve of step `from` as the next step.
  void runFirstPass(const std::function<void()>& pass) {
    FirstPass = true;
    StepCount = 0;
    SetResultFileNames(0, 1);
    DeleteTempFiles(1);
    pass();
    FirstPass = false;
  }
  StepFiles firstPass(const std::function<void()>& pass) {
    runFirstPass(pass);
    return ReadStepFiles(tmp, 1);
  }
  StepFiles sieve(const std::function<void()>& pass) {
    StepCount = 1;
    FirstPass = false;
    DeleteTempFiles(2);
    SetResultFileNames(1, 2);
    pass();
    return ReadStepFiles(tmp, 2);
  }
  void pointerSettings() {
    Settings.PointerMaxOffset = 0x100;
    Settings.AddressType = kBuild64 ? 4 : 3;
    Settings.AddressTypePointer = kBuild64 ? 4 : 3;
    Settings.PointerLevelFrom = 1;
    Settings.PointerLevelTo = 3;
    Settings.FastPointerMode = false;
  }

  TempDir tmp;
  testsupport::LiveTarget target;
  std::optional<testsupport::ScopedMapQueriesRefused> withoutMapQueries;
};
INSTANTIATE_TEST_SUITE_P(Scenes, UntouchedMemory,
                         ::testing::Values(kSmallPages, kHugePages, kSmallPagesWithoutMapQueries,
                                           kHugePagesWithoutMapQueries),
                         sceneName);

// The largest scenes, in the two that differ most: this kernel as it is,
// and huge pages without the newer queries (Debian 12's own kernel); the
// passes over the whole gigabyte that write its files, in the first only.
class UntouchedLargeReservation : public UntouchedMemory {};
INSTANTIATE_TEST_SUITE_P(Scenes, UntouchedLargeReservation,
                         ::testing::Values(kSmallPages, kHugePagesWithoutMapQueries), sceneName);

// Shared memory has no huge pages of the target's asking.
class UntouchedSharedMemory : public UntouchedMemory {};
INSTANTIATE_TEST_SUITE_P(Scenes, UntouchedSharedMemory, ::testing::Values(kSmallPages, kSmallPagesWithoutMapQueries),
                         sceneName);

TEST_P(UntouchedLargeReservation, SearchesOfALargeReservationLeaveTheTargetAsLargeAsItWas) {
  const bool grows = readsGrowTheTarget();
  const std::uint64_t size = kLargeReservation;
  const std::uint64_t base = sparse(size);
  ASSERT_NE(base, 0u);
  const std::uint64_t planted = base + size / 2 + 0x40;
  const std::uint32_t value = 0x6B1D2C3Eu;
  ASSERT_TRUE(target.Set(hexText(planted), le(value, 4)));
  const long before = rssAnonKiB(target.Pid());
  ASSERT_GE(before, 0) << "no RssAnon in the target's status";
  const int pages = static_cast<int>(size / kPageBytes);
  const std::vector<bool> heldBefore = heldPages(target.Pid(), base, pages);

  // The whole target, as a first pass takes it.
  Settings.AddressType = 3;
  Settings.GameType = 1;
  BuildRegionList(ScanRegions, MemoryMap, true, true, kRangeWhole, false, false, "", true, true, true, false, false);
#if defined(__SANITIZE_ADDRESS__)
  // Left out: the sanitizers' shadow of a sanitized target, terabytes that
  // the pointer search would read page by page.
  std::vector<TypeMapProcess> kept;
  for (const TypeMapProcess& r : ScanRegions)
    if (r.Size < (std::uint64_t(1) << 40)) kept.push_back(r);
  SetScanRegions(kept);
#endif
  ASSERT_EQ(RegionsHolding(planted).size(), 1u);
  const StepFiles exact = firstPass([&] { RunScanExact(0, std::to_string(value)); });
  EXPECT_NE(std::find(exact.addrs.begin(), exact.addrs.end(), planted), exact.addrs.end());
  const StepFiles sieved = sieve([&] { RunSieveExact(0, std::to_string(value)); });
  EXPECT_NE(std::find(sieved.addrs.begin(), sieved.addrs.end(), planted), sieved.addrs.end());
  pointerSettings();
  firstPass([&] { RunScanPointer(hexText(planted).substr(2) + "h"); });

  // The search for 0 over 16 MiB around the planted value, and then, where
  // the folder has room for its result files (the part's files times the
  // parts of the mapping), over the whole mapping: every 4-byte-aligned
  // address is a result, the planted value's place left out.
  Settings.AddressType = 3;
  const std::uint64_t part = 16 * kMiB;
  const std::uint64_t from = planted & ~(part - 1);
  SetScanRegions({MakeRegion(from, part)});
  const StepFiles zeros = firstPass([&] { RunScanExact(0, "0"); });
  ASSERT_EQ(zeros.addrs.size(), part / 4 - 1);
  bool every = true;
  for (std::size_t i = 0, k = 0; i < part / 4 && every; ++i) {
    const std::uint64_t a = from + 4 * i;
    if (a == planted) continue;
    every = zeros.addrs[k++] == a;
  }
  EXPECT_TRUE(every) << "every 4-byte-aligned zero of the area, the planted value's place left out";
  // A first pass over the whole mapping, where the folder has room for the
  // files it writes; they are left for the caller to check and delete.
  auto overWholeMapping = [&](const char* what, std::uint64_t need, const std::function<void()>& pass) {
    // Gigabytes of files: in one scene only, or the scenes' shards, run
    // side by side, would fill a small temporary folder between them.
    if (std::string(GetParam().name) != kSmallPages.name) return false;
    // At most half of what is free: the tests running beside it write there too.
    if (const std::uint64_t room = freeBytes(tmp.dir()); room / 2 < need) {
      std::printf("[   SKIP   ] %s over the whole mapping: its files need %llu MiB, "
                  "the temporary folder has %llu MiB free, less than twice that\n",
                  what, static_cast<unsigned long long>(need / kMiB), static_cast<unsigned long long>(room / kMiB));
      return false;
    }
    SetScanRegions({MakeRegion(base, size)});
    runFirstPass(pass);
    return true;
  };
  const std::uint64_t partFiles = zeros.a.size() + zeros.v.size() + zeros.t.size() + zeros.n.size() + zeros.o.size();
  if (overWholeMapping("the search for 0", partFiles * (size / part) + 64 * kMiB, [] { RunScanExact(0, "0"); })) {
    EXPECT_EQ(FoundCount, size / 4 - 1);
    std::string why;
    EXPECT_TRUE(holdsEveryAligned(tmp.file(ResultFileName('a', 1)), base, size, planted, why))
        << "every 4-byte-aligned zero of the mapping, the planted value's place left out: " << why;
    DeleteTempFiles(1);
  }

  // An unknown value over the 16 MiB: a snapshot, then a change found.
  SetScanRegions({MakeRegion(from, part)});
  firstPass([&] { SaveMemoryDump(); });
  const Bytes snap = FileBytes(tmp.file(ResultFileName('a', 1)));
  ASSERT_EQ(snap.size(), part);
  Bytes want(part, 0);
  std::memcpy(want.data() + (planted - from), le(value, 4).data(), 4);
  EXPECT_TRUE(snap == want) << "the snapshot holds the bytes a whole read gives";
  ASSERT_TRUE(target.Set(hexText(planted), le(value + 1, 4)));
  LastWasDump = true;
  const StepFiles changed = sieve([&] { RunSieveSecondUnknown("<>", "+", "", false); });
  EXPECT_EQ(changed.addrs, std::vector<std::uint64_t>{planted});

  // And over the whole mapping.
  if (overWholeMapping("the unknown value", size + 64 * kMiB, [] { SaveMemoryDump(); })) {
    std::string why;
    EXPECT_TRUE(holdsZerosBut(tmp.file(ResultFileName('a', 1)), size, planted - base, le(value + 1, 4), why))
        << "the copy of the whole mapping holds the bytes a whole read gives: " << why;
    DeleteTempFiles(1);
  }

  // Where a read maps the zero page the target's size tells nothing; its
  // page map does.
  const std::vector<bool> heldAfter = heldPages(target.Pid(), base, pages);
  int madeHeld = 0;
  for (int p = 0; p < pages; ++p) madeHeld += heldAfter[static_cast<std::size_t>(p)] && !heldBefore[static_cast<std::size_t>(p)];
  EXPECT_EQ(madeHeld, 0) << "pages of the reservation the passes made present";
  const long after = rssAnonKiB(target.Pid());
  if (!grows) {
    std::printf("[   NOTE   ] this kernel maps the zero page for reads of untouched pages: "
                "the target's size is not checked, only the results and its page map\n");
    return;
  }
  EXPECT_LT(after - before, 8 * 1024) << "RssAnon " << before << " kB before the passes, " << after << " kB after";
}

// The process source, and the target mapping a file over memory it holds
// right after the pass has taken where its untouched memory lies.
class RemapAsThePassBegins : public ProcessMemorySource {
 public:
  explicit RemapAsThePassBegins(std::function<void()> remap)
      : ProcessMemorySource(TargetHandle), remap_(std::move(remap)) {}
  void resetBlockCache() override {
    ProcessMemorySource::resetBlockCache();
    if (remap_) std::exchange(remap_, nullptr)();
  }

 private:
  std::function<void()> remap_;
};

// A file mapped over memory the target never touched, as a pass begins:
// the pass finds every value planted in the file, whose pages the target
// has not touched either.
TEST_P(UntouchedMemory, APassFindsEveryValueOfAFileMappedOverUntouchedMemoryAsItBegins) {
  constexpr std::uint64_t kSize = 1 * kMiB;
  const std::uint64_t base = sparse(kSize);
  ASSERT_NE(base, 0u);
  const std::uint32_t value = 0x49C7D302u;
  Bytes bytes(kSize, 0);
  std::vector<std::uint64_t> planted;
  for (std::uint64_t i = 0; i < 256; ++i) {
    const std::uint64_t off = i * (kSize / 256) + (i * 52) % 4000;
    std::memcpy(bytes.data() + off, le(value, 4).data(), 4);
    planted.push_back(base + off);
  }
  const std::string file = tmp.file("mapped.bin");
  {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  RemapAsThePassBegins source([&] { EXPECT_EQ(target.Command("mapover " + hexText(base) + " " + file), "ok"); });
  testsupport::ScopedMemorySource guard(&source);
  SetScanRegions({MakeRegion(base, kSize)});
  Settings.AddressType = 3;
  const StepFiles found = firstPass([&] { RunScanExact(0, std::to_string(value)); });
  EXPECT_EQ(found.addrs, planted);
}

// Reads outside a pass (a table entry, a row of the memory editor, a larger
// read) over memory the target changed since a pass took where its
// untouched memory lay: each gives what a plain read gives, and one of more
// than two pages leaves the pages the target never touched as they were
// (without the maps' query of one mapping, a kernel's or refused, a read of
// a page or two is read as it is: checking it would read the maps).
TEST_P(UntouchedMemory, ReadsBetweenPassesGiveWhatAPlainReadGives) {
  constexpr int kPages = 16;
  constexpr std::uint64_t kSize = kPages * kPageBytes;
  const std::uint64_t stays = sparse(kSize), gone = sparse(kSize), fileOver = sparse(kSize);
  ASSERT_TRUE(stays && gone && fileOver);
  const std::uint64_t planted = stays + 9 * kPageBytes + 0x10;
  const std::uint32_t value = 0x5EED1234u;
  ASSERT_TRUE(target.Set(hexText(planted), le(value, 4)));
  Bytes bytes(kSize);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(0x5A ^ (i * 13) ^ (i >> 9));
  const std::string file = tmp.file("over.bin");
  {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  ProcessMemorySource source(TargetHandle);
  source.resetBlockCache();
  ASSERT_EQ(target.Command("unmap " + hexText(gone) + " " + std::to_string(kSize)), "ok");
  ASSERT_EQ(target.Command("mapover " + hexText(fileOver) + " " + file), "ok");

  // The whole areas, two pages across the planted value, and four bytes.
  struct Span {
    std::uint64_t offset, len;
  };
  const Span spans[] = {{0, kSize}, {8 * kPageBytes, 2 * kPageBytes}, {planted - stays, 4}};
  const std::vector<bool> before = heldPages(target.Pid(), stays, kPages);
  for (const Span& span : spans) {
    SCOPED_TRACE(std::to_string(span.len) + " bytes");
    Bytes got(span.len, 0xEE);
    plat::IoResult r = source.read(stays + span.offset, got.data(), got.size());
    Bytes want(span.len, 0);
    if (planted >= stays + span.offset && planted + 4 <= stays + span.offset + span.len)
      std::memcpy(want.data() + (planted - stays - span.offset), le(value, 4).data(), 4);
    EXPECT_TRUE(r.Whole(span.len));
    EXPECT_TRUE(got == want) << "untouched memory with the planted value";
    if (span.len > 2 * kPageBytes || TargetHandle.MappingQueryWorks()) {
      EXPECT_EQ(heldPages(target.Pid(), stays, kPages), before) << "a read made pages the target holds";
    }
    r = source.read(gone + span.offset, got.data(), got.size());
    EXPECT_EQ(r.bytes, 0u) << "unmapped since";
    EXPECT_EQ(r.error, EFAULT);
    r = source.read(fileOver + span.offset, got.data(), got.size());
    EXPECT_TRUE(r.Whole(span.len));
    EXPECT_TRUE(got == Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(span.offset),
                             bytes.begin() + static_cast<std::ptrdiff_t>(span.offset + span.len)))
        << "the file mapped over since";
  }
}

// Guard pages at the start and in the middle of a mapping: the region list
// steps over them, and every pass finds in the rest of the mapping what
// reading the pages between them finds.
TEST_P(UntouchedMemory, GuardPagesAreSteppedOverAndTheRestOfTheirMappingIsRead) {
  constexpr std::uint64_t kPages = 64;
  const std::uint64_t base = sparse(kPages * kPageBytes);
  ASSERT_NE(base, 0u);
  auto page = [&](std::uint64_t p) { return base + p * kPageBytes; };
  const std::uint32_t value = 0x00005A3Cu;
  // Right after each guard run, inside, and at the end of the page before
  // the middle one.
  const std::vector<std::uint64_t> planted = {page(2), page(10) + 0x10, page(31) - 4, page(33), page(63) + 0xFFC};
  for (std::uint64_t at : planted) ASSERT_TRUE(target.Set(hexText(at), le(value, 4)));
  const std::string first = target.Command("guard " + hexText(page(0)) + " " + std::to_string(2 * kPageBytes));
  if (first != "ok") GTEST_SKIP() << "this kernel installs no guard pages (MADV_GUARD_INSTALL): " << first;
  ASSERT_EQ(target.Command("guard " + hexText(page(31)) + " " + std::to_string(2 * kPageBytes)), "ok");
  plat::PageRuns guards;
  if (!plat::GuardPageRuns(static_cast<std::uint32_t>(target.Pid()), page(0), page(kPages), guards))
    GTEST_SKIP() << "this kernel's page map does not tell guard pages";
  ASSERT_EQ(guards, (plat::PageRuns{{page(0), page(2)}, {page(31), page(33)}}));

  // The region list a first pass builds, where it covers the mapping.
  Settings.AddressType = 3;
  Settings.GameType = 1;
  BuildRegionList(ScanRegions, MemoryMap, true, true, kRangeWhole, false, false, "", true, true, true, false, false);
  std::vector<TypeMapProcess> built;
  for (const TypeMapProcess& r : ScanRegions) {
    const std::uint64_t from = std::max(r.Addr, page(0)), to = std::min(r.Addr + r.Size, page(kPages));
    if (from < to) built.push_back(MakeRegion(from, to - from));
  }
  // The guard runs are guarded regions of the map, left out of the search.
  for (const std::uint64_t at : {page(0), page(31)}) {
    const auto in = std::find_if(MemoryMap.begin(), MemoryMap.end(),
                                 [&](const TypeMapProcess& r) { return r.Addr <= at && at < r.Addr + r.Size; });
    ASSERT_NE(in, MemoryMap.end()) << hexText(at);
    EXPECT_TRUE(in->AreaGuarded) << hexText(at);
    EXPECT_EQ(in->Addr + in->Size, at + 2 * kPageBytes) << hexText(at);
  }
  const std::vector<TypeMapProcess> between = {MakeRegion(page(2), 29 * kPageBytes),
                                               MakeRegion(page(33), 31 * kPageBytes)};
  ASSERT_EQ(built.size(), between.size());
  for (std::size_t i = 0; i < built.size(); ++i) {
    EXPECT_EQ(built[i].Addr, between[i].Addr) << "region " << i;
    EXPECT_EQ(built[i].Size, between[i].Size) << "region " << i;
  }

  struct Kind {
    const char* name;
    std::uint8_t addressType;
    std::function<void()> pass, sieve;
    bool snapshot;
  };
  const std::vector<Kind> kinds = {
      {"exact value", 0, [&] { RunScanExact(0, std::to_string(value)); }, [&] { RunSieveExact(0, std::to_string(value)); },
       false},
      {"exact 0", 3, [&] { RunScanExact(0, "0"); }, nullptr, false},
      {"range 1..70000", 0, [&] { RunScanRange(2, "<=", "<=", "1", "70000"); }, nullptr, false},
      {"not equal 0", 0, [&] { RunScanNotEqual(0, "0"); }, nullptr, false},
      {"unknown value", 0, [&] { SaveMemoryDump(); }, [&] { RunSieveSecondUnknown("=", "+", "", false); }, true},
  };
  auto runAll = [&](const std::vector<TypeMapProcess>& regions) {
    std::vector<StepFiles> out;
    for (const Kind& k : kinds) {
      Settings.AddressType = k.addressType;
      SetScanRegions(regions);
      out.push_back(firstPass(k.pass));
      if (k.snapshot) out.back().a = FileBytes(tmp.file(ResultFileName('a', 1)));
      if (k.sieve) {
        LastWasDump = k.snapshot;
        out.push_back(sieve(k.sieve));
      }
    }
    return out;
  };
  const std::vector<StepFiles> passes = runAll(built);
  EXPECT_EQ(passes[0].addrs, planted);
  testsupport::EveryPageRead pageByPage;
  testsupport::ScopedMemorySource guard(&pageByPage);
  const std::vector<StepFiles> reads = runAll(between);
  ASSERT_EQ(passes.size(), reads.size());
  for (std::size_t i = 0; i < passes.size(); ++i) {
    EXPECT_EQ(passes[i].a, reads[i].a) << "step " << i;
    EXPECT_EQ(passes[i].v, reads[i].v) << "step " << i;
    EXPECT_FALSE(passes[i].addrs.empty()) << "step " << i;
  }
}

// RssShmem of a process the test started, in KiB; -1 when unknown.
long rssShmemKiB(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("RssShmem:", 0) == 0) return std::stol(line.substr(9));
  return -1;
}

// Shared anonymous memory and a memory file, one page of each written:
// where the system tells their holes, the passes leave them holes (the
// target's shared memory stays as large as it was); each pass finds what a
// plain read finds.
TEST_P(UntouchedSharedMemory, SharedMemoryFilesKeepTheirHolesWhereTheSystemTellsThem) {
  const std::uint64_t size = kLargeReservation;
  std::vector<std::uint64_t> bases;
  for (const char* kind : {"shared", "memfd"}) {
    const std::string answer = target.Command(std::string(kind) + " " + std::to_string(size));
    ASSERT_EQ(answer.rfind("ok 0x", 0), 0u) << kind << ": " << answer;
    bases.push_back(std::stoull(answer.substr(3), nullptr, 16));
  }
  const std::uint32_t value = 0x6B1D2C3Eu;
  std::vector<std::uint64_t> planted;
  for (std::uint64_t base : bases) {
    planted.push_back(base + size / 2 + 0x40);
    ASSERT_TRUE(target.Set(hexText(planted.back()), le(value, 4)));
  }
  std::sort(planted.begin(), planted.end());
  const long before = rssShmemKiB(target.Pid());
  ASSERT_GE(before, 0) << "no RssShmem in the target's status";
  // Whether the system tells the holes here: this user may open the
  // target's mapped files, and the mapping's file shows its first hole.
  const bool told = [&] {
    char name[96];
    std::snprintf(name, sizeof name, "/proc/%d/map_files/%llx-%llx", static_cast<int>(target.Pid()),
                  static_cast<unsigned long long>(bases[0]), static_cast<unsigned long long>(bases[0] + size));
    const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const off_t data = ::lseek(fd, 0, SEEK_DATA);
    ::close(fd);
    return data > 0;
  }();
  std::printf("[   NOTE   ] %s\n", told ? "the holes of the shared memory are told: they are never read"
                                       : "the system does not show this user the target's mapped files: "
                                         "shared memory is read whole, over 16 MiB only");

  // Around the written pages, 16 MiB of each: an exact first pass, the
  // search for 0 and an unknown value's first pass, as a plain read gives them.
  const std::uint64_t part = 16 * kMiB;
  std::vector<TypeMapProcess> parts;
  for (std::uint64_t base : bases) parts.push_back(MakeRegion(base + size / 2 - part / 2, part));
  std::sort(parts.begin(), parts.end(), [](const auto& a, const auto& b) { return a.Addr < b.Addr; });
  auto runAll = [&] {
    std::vector<StepFiles> out;
    SetScanRegions(parts);
    Settings.AddressType = 0;
    out.push_back(firstPass([&] { RunScanExact(0, std::to_string(value)); }));
    Settings.AddressType = 3;
    out.push_back(firstPass([&] { RunScanExact(0, "0"); }));
    Settings.AddressType = 0;
    out.push_back(firstPass([&] { SaveMemoryDump(); }));
    out.back().a = FileBytes(tmp.file(ResultFileName('a', 1)));
    return out;
  };
  const std::vector<StepFiles> passes = runAll();
  EXPECT_EQ(passes[0].addrs, planted);
  EXPECT_EQ(passes[1].addrs.size(), 2 * (part / 4 - 1));
  if (told) {
    // The exact first pass over both whole mappings.
    SetScanRegions({MakeRegion(std::min(bases[0], bases[1]), size), MakeRegion(std::max(bases[0], bases[1]), size)});
    Settings.AddressType = 0;
    EXPECT_EQ(firstPass([&] { RunScanExact(0, std::to_string(value)); }).addrs, planted);
    const long after = rssShmemKiB(target.Pid());
    // Told leased, files nobody leases: the machine's file locks (every
    // user's, /proc/locks) were not read whole within their bound (another
    // user's many locks on a busy machine), and the pass read them as they are.
    if (TargetHandle.MemoryFileSight(bases[0]) == plat::FileSight::Leased ||
        TargetHandle.MemoryFileSight(bases[1]) == plat::FileSight::Leased)
      std::printf("[   SKIP   ] their size is not checked, only the results: the machine's file locks were not read "
                  "within their bound (many locks, a busy machine): the files were left unopened and read as they are\n");
    else
      EXPECT_LT(after - before, 8 * 1024) << "RssShmem " << before << " kB before the passes, " << after << " kB after";
  }
  testsupport::EveryPageRead plain;
  testsupport::ScopedMemorySource guard(&plain);
  const std::vector<StepFiles> reads = runAll();
  ASSERT_EQ(passes.size(), reads.size());
  for (std::size_t i = 0; i < passes.size(); ++i) {
    EXPECT_EQ(passes[i].a, reads[i].a) << "pass " << i;
    EXPECT_EQ(passes[i].v, reads[i].v) << "pass " << i;
  }
}

// One target mixing pages of every kind; each pass gives the files that a
// pass reading every page gives.
TEST_P(UntouchedMemory, EveryPassFindsWhatReadingEveryPageFinds) {
  // Blocks of 16 pages, so that the walk of several threads meets whole
  // untouched blocks, held blocks between them and a held last block. Four
  // times 2 MiB: of huge pages, the third is never touched.
  FreeScanBuffers();
  ScanBlockSize = ScanAreaSize = 65536;
  constexpr int kPages = 2048;
  const std::uint64_t base = sparse(kPages * kPageBytes);
  ASSERT_NE(base, 0u);
  const int w = kBuild64 ? 8 : 4;
  // Of the first 64 pages, 4k hold data, 4k+1 are never touched, 4k+2 are
  // handed back, 4k+3 are asked into swap (they stay in memory where there
  // is none); after them only pages 100, 181, 700 and the last hold data.
  auto untouched = [](int p) { return p < 64 ? p % 4 == 1 : p != 100 && p != 181 && p != 700 && p != kPages - 1; };
  const std::uint32_t value = 0x00005A3Cu;  // its two high bytes zeros
  const std::uint64_t pointed = base + 5 * kPageBytes + 0x40;  // in an untouched page
  std::uint32_t seed = 12345;
  for (int p = 0; p < kPages; ++p) {
    if (untouched(p)) continue;
    Bytes page(kPageBytes);
    for (auto& b : page) {
      seed = seed * 1103515245u + 12345u;
      b = (seed >> 16) % 3 == 0 ? 0 : static_cast<std::uint8_t>(seed >> 8);
    }
    for (std::uint64_t at : {std::uint64_t(100), std::uint64_t(2048)})
      std::memcpy(page.data() + at, le(value, 4).data(), 4);
    // Its low bytes last in the page: a value across into the next one.
    page[kPageBytes - 2] = 0x3C;
    page[kPageBytes - 1] = 0x5A;
    // Chains to `pointed`: a pointer near it, and one to that pointer.
    std::memcpy(page.data() + 0x200, le(pointed - 0x10, w).data(), w);
    std::memcpy(page.data() + 0x300, le(base + p * kPageBytes + 0x200 - 0x8, w).data(), w);
    if (p == 8) std::fill(page.begin(), page.end(), 0);  // a page written with zeros
    const std::string at = hexText(base + p * kPageBytes);
    ASSERT_TRUE(target.Set(at, page));
    if (p < 64 && p % 4 == 2) {
      ASSERT_EQ(target.Command("dontneed " + at + " 4096"), "ok");
    }
    if (p < 64 && p % 4 == 3) target.Command("pageout " + at + " 4096");  // only asked
  }
  // What the target holds as the searches begin: with huge pages, the
  // whole 2 MiB of each page written. The kernel may join small pages into
  // a huge one later, making them held without a read: the block is marked
  // for small pages from now on, which keeps the huge ones it has.
  ASSERT_EQ(target.Command("nohuge " + hexText(base) + " " + std::to_string(kPages * kPageBytes)), "ok");
  const std::vector<bool> heldBefore = heldPages(target.Pid(), base, kPages);
  const int untouchedBefore = static_cast<int>(std::count(heldBefore.begin(), heldBefore.end(), false));
  ASSERT_GE(untouchedBefore, 512) << "pages the target never touched, as the searches begin";
  if (std::string(GetParam().pages) == "huge" && !heldBefore[1])
    std::printf("[   NOTE   ] this kernel gave no huge page for the memory marked for them\n");
  SetScanRegions({MakeRegion(base, kPages * kPageBytes)});
  MemoryMap = ScanRegions;
  LoadEncodings();

  auto severalValues = [&](const std::string& first, const std::string& second) {
    const auto count = Settings.ValueCount;
    const auto kept0 = Settings.StructureValues[0], kept1 = Settings.StructureValues[1];
    Settings.ValueCount = 2;
    Settings.StructureValues[0].set(first);
    Settings.StructureValues[1].set(second);
    RunScanExact(1, first);
    Settings.ValueCount = count;
    Settings.StructureValues[0] = kept0;
    Settings.StructureValues[1] = kept1;
  };
  struct Kind {
    const char* name;
    std::uint8_t addressType;
    std::function<void()> pass;
    bool sieveOfSnapshot;  // a sieve of a snapshot taken first
    std::function<void()> sieve;
  };
  const std::vector<Kind> kinds = {
      {"exact value", 0, [&] { RunScanExact(0, std::to_string(value)); }, false,
       [&] { RunSieveExact(0, std::to_string(value)); }},
      {"exact 0", 3, [&] { RunScanExact(0, "0"); }, false, [&] { RunSieveExact(0, "0"); }},
      {"range 0..5", 1, [&] { RunScanRange(2, "<=", "<=", "0", "5"); }, false, nullptr},
      // Neither finds anything in zeros: untouched memory passed over, and
      // values across the edge of a held page found as a whole read finds them.
      {"range 1..70000", 0, [&] { RunScanRange(2, "<=", "<=", "1", "70000"); }, false, nullptr},
      {"not equal 0", 0, [&] { RunScanNotEqual(0, "0"); }, false, nullptr},
      {"byte pattern", 0, [&] { RunScanExact(3, "3C 5A ?? 00"); }, false, nullptr},
      // The value's two low bytes are "<Z" in the one-byte encoding.
      {"text", 0,
       [&] {
         OnlyTypes({10});
         RunScanExact(0, "<Z");
         OnlyTypes({4});
       },
       false, nullptr},
      {"unknown value", 0, [&] { SaveMemoryDump(); }, true,
       [&] { RunSieveSecondUnknown("=", "+", "", false); }},
      {"pointers", 4, [&] { RunScanPointer(hexText(pointed).substr(2) + "h"); }, false, nullptr},
      // Several values in a row: the value with what follows it, and two
      // zeros, which untouched memory holds everywhere.
      {"several values", 0, [&] { severalValues(std::to_string(value), "0"); }, false, nullptr},
      {"several zeros", 3, [&] { severalValues("0", "0"); }, false, nullptr},
  };
  auto runAll = [&] {
    std::vector<StepFiles> out;
    for (const Kind& k : kinds) {
      if (std::string(k.name) == "pointers")
        pointerSettings();
      else
        Settings.AddressType = k.addressType;
      out.push_back(firstPass(k.pass));
      if (k.sieveOfSnapshot) out.back().a = FileBytes(tmp.file(ResultFileName('a', 1)));
      if (k.sieve) {
        LastWasDump = k.sieveOfSnapshot;
        out.push_back(sieve(k.sieve));
      }
    }
    return out;
  };
  // The table's signatures, each found at its first place in address order:
  // the value at a held page's end with the untouched page after it, bytes
  // of one late page, zeros behind wildcards, and bytes found nowhere.
  const Bytes late = target.Get(hexText(base + 700 * kPageBytes + 0x800), 12);
  ASSERT_EQ(late.size(), 12u);
  // The rescan takes its regions from the target's map: only this mapping
  // of it, so that a sanitized target's shadow memory is not walked.
  TAddressSpace mapping;
  {
    std::ifstream maps("/proc/" + std::to_string(target.Pid()) + "/maps");
    std::vector<plat::MapsLine> lines;
    plat::MapsLine m;
    for (std::string line; std::getline(maps, line);)
      if (plat::ParseMapsLine(line, m) && m.start < base + kPages * kPageBytes && m.end > base) lines.push_back(m);
    ASSERT_FALSE(lines.empty());
    mapping.Pid = static_cast<std::uint32_t>(target.Pid());
    mapping.BinaryType = kBuild64 ? "64BIT" : "32BIT";
    mapping.Regions.Build(
        lines, kBuild64 ? plat::kUserEnd64 : plat::kUserEnd32,
        [](void*, const plat::MapsLine&) { return plat::RegionSnapshot::ImageFacts{}; }, nullptr);
  }
  auto rescan = [&] {
    testsupport::ScopedRecordedTargetSpace only(&mapping);
    testsupport::ScopedValue<decltype(Settings.OSInfo.x64)> x64(Settings.OSInfo.x64, kBuild64);
    const TRegionList kept = MemoryMap;
    std::vector<tSignature> list(4);
    list[0].HEXSequence = "3C 5A 00 00 00 00 00 00 00 00 00 00";
    list[1].HEXSequence = testsupport::ToHex(late);
    list[2].HEXSequence = "?? ?? ?? ?? 00 00 00 00 00 00 00 00";
    list[3].HEXSequence = "DE AD BE EF 01 02 03 04 05 06";
    RescanSignatures(list, false);
    MemoryMap = kept;
    std::vector<std::uint64_t> at;
    for (const tSignature& sig : list) at.push_back(sig.Addr);
    return at;
  };
  const std::vector<StepFiles> sparseRun = runAll();
  const std::vector<std::uint64_t> sparseSignatures = rescan();
  const std::vector<bool> heldAfter = heldPages(target.Pid(), base, kPages);
  for (int p = 0; p < kPages; ++p) {
    if (!heldBefore[static_cast<std::size_t>(p)]) {
      EXPECT_FALSE(heldAfter[static_cast<std::size_t>(p)]) << "page " << p << " was read";
    }
  }
  testsupport::EveryPageRead everything;
  testsupport::ScopedMemorySource guard(&everything);
  const std::vector<StepFiles> wholeRun = runAll();
  EXPECT_EQ(sparseSignatures, rescan());
  EXPECT_EQ(sparseSignatures[1], base + 700 * kPageBytes + 0x800);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NE(sparseSignatures[i], 0u) << "signature " << i;
  }
  EXPECT_EQ(sparseSignatures[3], 0u);
  ASSERT_EQ(sparseRun.size(), wholeRun.size());
  for (std::size_t i = 0; i < sparseRun.size(); ++i) {
    EXPECT_EQ(sparseRun[i].a, wholeRun[i].a) << "step " << i;
    EXPECT_EQ(sparseRun[i].v, wholeRun[i].v) << "step " << i;
    EXPECT_EQ(sparseRun[i].o, wholeRun[i].o) << "step " << i;
  }
  for (std::size_t i : {std::size_t(0), std::size_t(2), std::size_t(4), std::size_t(5), std::size_t(6),
                        std::size_t(8), sparseRun.size() - 1})
    EXPECT_FALSE(sparseRun[i].addrs.empty()) << "step " << i;
}

}  // namespace
