// The platform layer on the live target: memory, regions, process list.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/memory_regions.h"
#include "platform/process_handle.h"
#include "platform/process_list.h"
#include "platform/trace_right.h"
#include "tests/support/live_target.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace plat;
using testsupport::LiveTarget;

// The target of the other width (the i386 build's beside the x86-64 build
// and the other way round), when it has been built.
std::string OtherWidthTarget() {
  const char* p = std::getenv("KORVANTA_OTHER_TARGET");
  return p && ::access(p, X_OK) == 0 ? p : "";
}

// Runs on the target of our own width, and (parameter true) on the other one.
class LiveProcess : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    program = GetParam() ? OtherWidthTarget() : LiveTarget::Path();
    if (program.empty()) GTEST_SKIP() << "no target of the other width was built";
    target.SetProgram(program);
    ASSERT_TRUE(target.Start()) << target.Error();
    ASSERT_EQ(Target64() == (sizeof(void*) == 8), !GetParam());
    pid = static_cast<std::uint32_t>(target.Pid());
    ASSERT_EQ(handle.Open(pid), 0);
  }

  std::vector<std::uint8_t> Read(std::uint64_t addr, std::size_t len) {
    std::vector<std::uint8_t> buf(len);
    const IoResult r = handle.Read(addr, buf.data(), len);
    EXPECT_TRUE(r.Whole(len)) << std::hex << addr << " got " << r.bytes << " error " << std::dec << r.error;
    buf.resize(r.bytes);
    return buf;
  }

  std::uint64_t ReadPointer(std::uint64_t addr) {
    const std::size_t width = target.Number("pointer_size");
    std::uint64_t v = 0;
    const auto bytes = Read(addr, width);
    std::memcpy(&v, bytes.data(), bytes.size());
    return v;
  }

  bool Target64() const { return target.Number("pointer_size") == 8; }

  std::string program;
  LiveTarget target;
  ProcessHandle handle;
  std::uint32_t pid = 0;
};

INSTANTIATE_TEST_SUITE_P(Widths, LiveProcess, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "OtherWidth" : "OwnWidth"; });

TEST_P(LiveProcess, ReadsWhatTheTargetHolds) {
  if (testsupport::RunningEmulated()) GTEST_SKIP() << testsupport::kNoI386Kernel << " (qemu-i386 has no process_vm_readv)";
  // Every place the manifest names reads as the target itself sees it.
  const char* names[] = {"int8", "int16", "int24", "int32", "int64", "float", "real48", "double",
                         "extended", "int64r", "extendedr", "text_ansi", "text_oem", "text_utf16",
                         "text_pascal", "heap_int32", "heap_double", "ro_int32", "lib_value",
                         "fixed_int32"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Read(target.Address(name), 10), target.Get(name, 10));
  }
  std::uint32_t v = 0;
  std::memcpy(&v, Read(target.Address("int32"), 4).data(), 4);
  EXPECT_EQ(v, target.Number("int32.value"));
}

TEST_P(LiveProcess, FollowsPointerChains) {
  for (int level = 1; level <= 5; ++level) {
    const std::string key = "chain" + std::to_string(level);
    SCOPED_TRACE(key);
    const std::string offsets = target.Value(key + ".offsets");
    std::vector<std::uint64_t> off;
    for (const char* p = offsets.c_str(); *p;) {
      char* end = nullptr;
      off.push_back(std::strtoull(p, &end, 16));
      p = *end ? end + 1 : end;
    }
    ASSERT_EQ(off.size(), static_cast<std::size_t>(level));
    std::uint64_t a = ReadPointer(target.Address(key));
    for (int k = 0; k + 1 < level; ++k) a = ReadPointer(a + off[k]);
    a += off[level - 1];
    EXPECT_EQ(a, target.Address(key + ".address"));
    std::uint32_t v = 0;
    std::memcpy(&v, Read(a, 4).data(), 4);
    EXPECT_EQ(v, target.Number(key + ".value"));
  }
}

TEST_P(LiveProcess, WritesAreSeenByTheTargetEvenOnReadOnlyPages) {
  if (testsupport::RunningEmulated()) GTEST_SKIP() << testsupport::kNoI386Kernel << " (qemu-i386 has no process_vm_readv)";
  ASSERT_TRUE(handle.CanWrite());
  struct Case { const char* name; std::vector<std::uint8_t> bytes; };
  const Case cases[] = {{"int32", {0x78, 0x56, 0x34, 0x12}},
                        {"ro_int32", {0xEF, 0xBE, 0xAD, 0xDE}},
                        {"lib_value", {1, 2, 3, 4}},
                        {"fixed_int32", {9, 8, 7, 6}},
                        {"heap_double", {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const IoResult w = handle.Write(target.Address(c.name), c.bytes.data(), c.bytes.size());
    EXPECT_TRUE(w.Whole(c.bytes.size())) << w.error;
    EXPECT_EQ(target.Get(c.name, c.bytes.size()), c.bytes);
    EXPECT_EQ(Read(target.Address(c.name), c.bytes.size()), c.bytes);
  }
  // The read-only page stayed read-only.
  RegionSnapshot snap;
  ASSERT_EQ(snap.Take(static_cast<int>(pid)), 0);
  const RegionRecord* ro = snap.Find(target.Address("ro"));
  ASSERT_NE(ro, nullptr);
  EXPECT_EQ(ro->mbi.Protect, PAGE_READONLY);

  // And the target's own change is seen by the next read.
  ASSERT_TRUE(target.Set("int16", {0x34, 0x12}));
  EXPECT_EQ(Read(target.Address("int16"), 2), (std::vector<std::uint8_t>{0x34, 0x12}));
}

TEST_P(LiveProcess, AHoleEndsReadsAndWritesWithThePartialCount) {
  const std::uint64_t hole = target.Address("hole");
  const std::uint64_t page = target.Number("hole.page");
  std::vector<std::uint8_t> buf(64, 0);
  IoResult r = handle.Read(hole + page - 16, buf.data(), 64);
  EXPECT_EQ(r.bytes, 16u);
  EXPECT_EQ(r.error, EFAULT);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(buf[i], 0x11);
  r = handle.Read(hole + page, buf.data(), 8);
  EXPECT_EQ(r.bytes, 0u);
  EXPECT_NE(r.error, 0);
  // A long read from well before the hole still counts every byte up to it.
  std::vector<std::uint8_t> big(2 * page);
  r = handle.Read(hole + 8, big.data(), big.size());
  EXPECT_EQ(r.bytes, page - 8);
  r = handle.Write(hole + page - 4, buf.data(), 8);
  EXPECT_EQ(r.bytes, 4u);
  EXPECT_NE(r.error, 0);
  // Reserved memory can be neither read nor written, as on Windows.
  r = handle.Read(target.Address("reserved"), buf.data(), 4);
  EXPECT_EQ(r.bytes, 0u);
  r = handle.Write(target.Address("reserved"), buf.data(), 4);
  EXPECT_EQ(r.bytes, 0u);
  EXPECT_EQ(r.error, EFAULT);
}

TEST_P(LiveProcess, RegionsDescribeTheTarget) {
  RegionSnapshot snap;
  ASSERT_EQ(snap.Take(handle), 0);
  const auto& recs = snap.Records();
  ASSERT_FALSE(recs.empty());
  EXPECT_EQ(snap.UserEnd(), Target64() ? kUserEnd64 : kUserEnd32);
  std::uint64_t expect = 0;
  for (const auto& r : recs) {
    if (r.mbi.BaseAddress >= snap.UserEnd()) break;
    EXPECT_EQ(r.mbi.BaseAddress, expect);
    expect = r.End();
  }
  EXPECT_EQ(expect, snap.UserEnd());

  // The library: an image whose records from its base add up to its size.
  const std::uint64_t libBase = target.Address("lib.base");
  const RegionRecord* lib = snap.Find(target.Address("lib_value"));
  ASSERT_NE(lib, nullptr);
  EXPECT_EQ(lib->mbi.Type, MEM_IMAGE);
  EXPECT_EQ(lib->mbi.AllocationBase, libBase);
  EXPECT_NE(lib->path.find("korv_target_lib"), std::string::npos);
  std::uint64_t libSize = 0;
  for (const auto& r : recs)
    if (r.mbi.AllocationBase == libBase) libSize += r.mbi.RegionSize;
  EXPECT_EQ(libSize, target.Number("lib.size"));
  const RegionRecord* bss = snap.Find(target.Address("lib_bss"));
  ASSERT_NE(bss, nullptr);
  EXPECT_EQ(bss->mbi.AllocationBase, libBase);
  EXPECT_EQ(bss->mbi.Type, MEM_IMAGE);
  EXPECT_EQ(bss->mbi.Protect, PAGE_READWRITE);

  // The program's own data is an image of the program file.
  const RegionRecord* data = snap.Find(target.Address("int32"));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->mbi.Type, MEM_IMAGE);
  char real[PATH_MAX];
  ASSERT_NE(::realpath(program.c_str(), real), nullptr);
  EXPECT_EQ(data->path, real);
  const RegionRecord* exeBase = snap.Find(data->mbi.AllocationBase);
  ASSERT_NE(exeBase, nullptr);
  EXPECT_EQ(exeBase->offset, 0u);
  EXPECT_EQ(exeBase->path, real);

  struct Case { const char* name; std::uint32_t state, protect, type; };
  const Case cases[] = {{"heap_int32", MEM_COMMIT, PAGE_READWRITE, MEM_PRIVATE},
                        {"ro", MEM_COMMIT, PAGE_READONLY, MEM_PRIVATE},
                        {"reserved", MEM_RESERVE, 0, MEM_PRIVATE},
                        {"fixed", MEM_COMMIT, PAGE_READWRITE, MEM_PRIVATE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryBasicInformation mbi;
    ASSERT_TRUE(snap.Query(target.Address(c.name), mbi));
    EXPECT_EQ(mbi.State, c.state);
    EXPECT_EQ(mbi.Protect, c.protect);
    EXPECT_EQ(mbi.Type, c.type);
  }
  MemoryBasicInformation fixed;
  ASSERT_TRUE(snap.Query(0x20000000, fixed));
  EXPECT_EQ(fixed.BaseAddress, 0x20000000u);
  EXPECT_EQ(fixed.RegionSize, target.Number("fixed.size"));
  MemoryBasicInformation gap;
  ASSERT_TRUE(snap.Query(target.Address("hole") + target.Number("hole.page"), gap));
  EXPECT_EQ(gap.State, MEM_FREE);
  EXPECT_EQ(gap.RegionSize, target.Number("hole.page"));
}

TEST_P(LiveProcess, KnowsTheTargetsWidth) {
  EXPECT_EQ(ProcessIs64Bit(static_cast<int>(pid)), Target64());
  BinaryType type;
  ASSERT_TRUE(TargetBinaryType(static_cast<int>(pid), type));
  EXPECT_EQ(type, Target64() ? BinaryType::Bit64 : BinaryType::Bit32);
}

TEST_P(LiveProcess, ProcessListShowsTheTarget) {
  char real[PATH_MAX];
  ASSERT_NE(::realpath(program.c_str(), real), nullptr);
  bool found = false;
  for (const ProcessInfo& p : ListProcesses()) {
    if (p.pid != pid) continue;
    found = true;
    EXPECT_EQ(p.exePath, real);
    EXPECT_EQ(p.name, "korv_target");
    EXPECT_EQ(p.parentPid, static_cast<std::uint32_t>(::getpid()));
    EXPECT_EQ(p.startTime, handle.StartTime());
  }
  EXPECT_TRUE(found);
}

TEST_P(LiveProcess, AnEndedTargetIsSeenAsEnded) {
  EXPECT_TRUE(handle.IsAlive());
  const std::uint64_t start = handle.StartTime();
  // A handle for another start time (a reused pid) is refused.
  ProcessHandle other;
  EXPECT_EQ(other.Open(pid, start + 1), ESRCH);
  EXPECT_FALSE(other.IsOpen());

  target.Stop();
  EXPECT_FALSE(handle.IsAlive());
  RegionSnapshot snap;
  EXPECT_EQ(snap.Take(handle), ESRCH);
  EXPECT_TRUE(snap.Records().empty());
  std::uint32_t v = 0;
  const IoResult r = handle.Read(target.Address("int32"), &v, 4);
  EXPECT_EQ(r.bytes, 0u);
  EXPECT_NE(r.error, 0);
  EXPECT_NE(other.Open(pid, start), 0);
}

// The first write opens the memory for writing: on a target that ended
// before it, the write says the target is gone.
TEST_P(LiveProcess, AFirstWriteAfterTheEndSaysTheTargetIsGone) {
  const std::uint64_t at = target.Address("int32");
  target.Stop();
  std::uint32_t v = 7;
  const IoResult r = handle.Write(at, &v, 4);
  EXPECT_EQ(r.bytes, 0u);
  EXPECT_EQ(r.error, ESRCH);
}

// A process that ran exec after it was opened runs another image: a first
// write is refused with kTargetChanged, a write through memory opened for
// writing before the exec reaches nothing, and the new image keeps its
// values. In the rights it had, the process is still the one held (the
// caller may open it afresh, and that handle writes into the new image).
TEST(ProcessImage, AWriteAfterAnExecIsRefusedAndTheNewImageKeepsItsValues) {
  testsupport::TempDir dir("exec");
  // Another program file: a copy of the target.
  const std::string other = dir.file("korv_other");
  ASSERT_EQ(std::system(("cp '" + LiveTarget::Path() + "' '" + other + "'").c_str()), 0);
  for (const bool wroteBefore : {false, true}) {
    SCOPED_TRACE(wroteBefore ? "write access opened before the exec" : "first write after the exec");
    LiveTarget target;
    ASSERT_TRUE(target.Start()) << target.Error();
    const auto pid = static_cast<std::uint32_t>(target.Pid());
    ProcessHandle handle;
    ASSERT_EQ(handle.Open(pid), 0);
    const std::uint32_t one = 1;
    if (wroteBefore) {
      ASSERT_TRUE(handle.Write(target.Address("int32"), &one, 4).Whole(4));
      ASSERT_EQ(target.Get("int32", 4), (std::vector<std::uint8_t>{1, 0, 0, 0}));
    }
    ASSERT_TRUE(target.Exec(other)) << target.Error();
    EXPECT_TRUE(handle.IsAlive()) << "only a look at its image tells";
    const std::vector<std::uint8_t> kept = target.Get("int32", 4);
    ASSERT_EQ(kept.size(), 4u);
    ASSERT_NE(kept, (std::vector<std::uint8_t>{1, 0, 0, 0}));

    const std::uint32_t planted = 0x5A5A5A5A;
    const IoResult r = handle.Write(target.Address("int32"), &planted, 4);
    EXPECT_EQ(r.bytes, 0u);
    EXPECT_EQ(r.error, kTargetChanged);
    EXPECT_EQ(target.Get("int32", 4), kept) << "the write reached the new image";
    EXPECT_EQ(handle.LookAtImage(), ProcessHandle::ImageState::SameRights);
    EXPECT_FALSE(handle.Changed()) << "an exec in the same rights taken for other rights";
    EXPECT_TRUE(handle.IsAlive());
    EXPECT_EQ(handle.Write(target.Address("int32"), &planted, 4).bytes, 0u);
    EXPECT_EQ(target.Get("int32", 4), kept);

    ProcessHandle fresh;
    ASSERT_EQ(fresh.Open(pid), 0);
    EXPECT_EQ(fresh.LookAtImage(), ProcessHandle::ImageState::Same);
    EXPECT_TRUE(fresh.Write(target.Address("int32"), &one, 4).Whole(4));
    EXPECT_EQ(target.Get("int32", 4), (std::vector<std::uint8_t>{1, 0, 0, 0}));
    EXPECT_FALSE(fresh.Changed());
  }
}

TEST_P(LiveProcess, ReadOnlyHandleRefusesWrites) {
  ProcessHandle ro;
  ASSERT_EQ(ro.Open(pid, 0, false), 0);
  EXPECT_FALSE(ro.CanWrite());
  std::uint32_t v = 7;
  EXPECT_EQ(ro.Write(target.Address("int32"), &v, 4).error, EACCES);
  EXPECT_TRUE(ro.Read(target.Address("int32"), &v, 4).Whole(4));
}

TEST_P(LiveProcess, RootMayTraceTheTarget) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  const TraceRight r = CheckTraceRight(pid);
  EXPECT_TRUE(r.ok) << r.text;
}

TEST(LiveFill, PlantedValueOccursOnlyWherePlanted) {
  LiveTarget target;
  ASSERT_TRUE(target.Start({"--fill", "4"})) << target.Error();
  ProcessHandle handle;
  ASSERT_EQ(handle.Open(static_cast<std::uint32_t>(target.Pid())), 0);
  const std::size_t size = target.Number("fill.size");
  ASSERT_EQ(size, 4u << 20);
  std::vector<std::uint8_t> data(size);
  ASSERT_TRUE(handle.Read(target.Address("fill"), data.data(), size).Whole(size));
  const auto value = static_cast<std::uint32_t>(target.Number("fill.value"));
  std::vector<std::uint64_t> found;
  for (std::size_t i = 0; i + 4 <= size; ++i)
    if (std::memcmp(&data[i], &value, 4) == 0) found.push_back(target.Address("fill") + i);
  std::vector<std::uint64_t> planted;
  const std::string hits = target.Value("fill.hits");
  for (const char* p = hits.c_str(); *p;) {
    char* end = nullptr;
    planted.push_back(std::strtoull(p, &end, 16));
    p = *end ? end + 1 : end;
  }
  EXPECT_EQ(found, planted);
  EXPECT_EQ(planted.size(), 4u);
}

// A Windows program under Wine: argv[0] is its Windows path and its .exe is
// mapped from a Unix path. The list shows the .exe, the width is the PE's.
TEST(LiveWine, AWindowsProgramShowsAsItsExe) {
  testsupport::TempDir dir("wine");
  const std::string exe = dir.file("Game.exe");
  std::vector<unsigned char> pe(0x400, 0);
  pe[0] = 'M';
  pe[1] = 'Z';
  const std::uint32_t lfanew = 0x80, sizeOfImage = 0x3000;
  const std::uint16_t magic = 0x10B;  // a 32-bit program, whatever our own width
  std::memcpy(&pe[0x3C], &lfanew, 4);
  std::memcpy(&pe[lfanew], "PE\0\0", 4);
  std::memcpy(&pe[lfanew + 24], &magic, 2);
  std::memcpy(&pe[lfanew + 24 + 56], &sizeOfImage, 4);
  FILE* f = std::fopen(exe.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(pe.data(), 1, pe.size(), f);
  std::fclose(f);

  LiveTarget target;
  target.SetArgv0("C:\\Games\\game.exe");
  ASSERT_TRUE(target.Start()) << target.Error();
  const auto pid = static_cast<std::uint32_t>(target.Pid());
  ProcessInfo info;
  ASSERT_TRUE(ReadProcessInfo(pid, info));
  EXPECT_EQ(info.exePath, "C:\\Games\\game.exe");  // nothing mapped yet: argv[0]
  EXPECT_EQ(info.name, "game.exe");

  const std::string answer = target.Command("mapfile " + exe);
  ASSERT_EQ(answer.rfind("ok ", 0), 0u) << answer;
  const std::uint64_t base = std::strtoull(answer.c_str() + 3, nullptr, 16);
  ASSERT_TRUE(ReadProcessInfo(pid, info));
  EXPECT_EQ(info.exePath, exe);
  EXPECT_EQ(info.name, "Game.exe");
  BinaryType type;
  ASSERT_TRUE(TargetBinaryType(static_cast<int>(pid), type));
  EXPECT_EQ(type, BinaryType::Bit32);

  RegionSnapshot snap;
  ASSERT_EQ(snap.Take(static_cast<int>(pid)), 0);
  const RegionRecord* r = snap.Find(base);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->mbi.Type, MEM_IMAGE);
  EXPECT_EQ(r->mbi.AllocationBase, base);
  EXPECT_EQ(r->path, exe);

  target.Stop();
}

}  // namespace

namespace image_marks {

// A stat file's text with the layout fields (26, 27, 28, 45, 47, 48, 50)
// set to these values and every other field 7.
std::string StatText(const std::uint64_t (&layout)[7]) {
  static const int kFields[] = {26, 27, 28, 45, 47, 48, 50};
  std::string text = "4242 (a game) x)";
  for (int field = 3; field <= 52; ++field) {
    std::string value = field == 3 ? "R" : "7";
    for (int k = 0; k < 7; ++k)
      if (kFields[k] == field) value = std::to_string(layout[k]);
    text += " " + value;
  }
  return text + "\n";
}

const plat::StatusFile kStatus{
    "Name:\ta game\nUid:\t1000\t1000\t1000\t1000\nGid:\t1000\t1000\t1000\t1000\nVmSize:\t  2264 kB\n"
    "CapInh:\t0000000000000000\nCapPrm:\t0000000000000000\nCapEff:\t0000000000000000\n"
    "CapBnd:\t000001ffffffffff\nCapAmb:\t0000000000000000\n",
    1000, 1000};

}  // namespace image_marks

// What cannot be read is no new image: a process being torn down reads all
// its layout fields as 0, one that hides itself (non-dumpable, read without
// the right to trace) the code's ends as 1; only a layout read in both marks
// and different tells another image.
TEST(ProcessImage, OnlyALayoutReadInBothMarksTellsAnotherImage) {
  using image_marks::StatText;
  const std::uint64_t chosen[7] = {0x400000, 0x401000, 0x7ffc0000, 0x600000, 0x1000000, 0x7ffc1000, 0x7ffc2000};
  struct Case {
    const char* what;
    std::uint64_t now[7];
    bool other;
  } cases[] = {
      {"the same", {0x400000, 0x401000, 0x7ffc0000, 0x600000, 0x1000000, 0x7ffc1000, 0x7ffc2000}, false},
      {"torn down", {0, 0, 0, 0, 0, 0, 0}, false},
      {"hidden", {1, 1, 0, 0, 0, 0, 0}, false},
      {"laid out anew", {0x500000, 0x501000, 0x7ffd0000, 0x700000, 0x2000000, 0x7ffd1000, 0x7ffd2000}, true},
      {"only the heap moved", {0x400000, 0x401000, 0x7ffc0000, 0x600000, 0x3000000, 0x7ffc1000, 0x7ffc2000}, true},
  };
  ProcessHandle::ImageMark was;
  ProcessHandle::ParseImageMark(StatText(chosen), image_marks::kStatus, was);
  ASSERT_TRUE(was.layoutKnown);
  ASSERT_TRUE(was.rightsKnown);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(was.rights.uid[i], 1000u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(was.rights.gid[i], 1000u);
  EXPECT_EQ(was.rights.capPrm, 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProcessHandle::ImageMark now;
    ProcessHandle::ParseImageMark(StatText(c.now), image_marks::kStatus, now);
    EXPECT_EQ(was.OtherImage(now), c.other);
    // Nor the other way round: a mark read while the process hid itself.
    if (!c.other) {
      EXPECT_FALSE(now.OtherImage(was));
    }
  }
}

// A target that closes itself to its user while it is held (it makes
// itself non-dumpable, as a change of its credentials does) is let go, and
// nothing is written into it, not even through the memory opened for
// writing before: the kernel would keep the user out of it now. Its layout,
// hidden from a reader without the right to trace, is no new image
// (ImageMark); its rights are others. Run by root, the check runs in a
// child that is user 65534 and starts the target as that user.
TEST(ProcessImage, ATargetThatClosesItselfIsLetGoAndNothingWritten) {
  auto check = [] {
    LiveTarget target;
    if (!target.Start()) return 10;
    ProcessHandle handle;
    if (handle.Open(static_cast<std::uint32_t>(target.Pid())) != 0) return 11;
    // Memory opened for writing while the target was open to its user.
    const std::uint32_t one = 1;
    if (!handle.Write(target.Address("int32"), &one, 4).Whole(4)) return 12;
    if (handle.LookAtImage() != ProcessHandle::ImageState::Same) return 13;
    if (target.Command("nodump") != "ok") return 14;
    const std::vector<std::uint8_t> kept = target.Get("int32", 4);
    if (kept != std::vector<std::uint8_t>{1, 0, 0, 0}) return 15;
    const std::uint32_t planted = 0x5A5A5A5A;
    const IoResult r = handle.Write(target.Address("int32"), &planted, 4);
    if (r.bytes != 0 || r.error != kTargetChanged) return 16;
    if (target.Get("int32", 4) != kept) return 17;  // written into the closed process
    if (handle.LookAtImage() != ProcessHandle::ImageState::MoreRights) return 18;
    if (handle.ChangedHow() != ProcessHandle::ImageState::MoreRights || handle.IsAlive()) return 19;
    if (handle.Write(target.Address("int32"), &planted, 4).bytes != 0 || target.Get("int32", 4) != kept) return 20;
    target.Stop();
    return 0;
  };
  if (::geteuid() != 0) {
    EXPECT_EQ(check(), 0) << "see the numbered checks in the test";
    return;
  }
  // Known before the fork: a skip in the child would go on running the
  // program's other tests there.
  if (const std::string why = testsupport::CannotStartReason(LiveTarget::Path()); !why.empty()) GTEST_SKIP() << why;
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(120);
    int code = 119;
    try {
      code = check();
    } catch (...) {
    }
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  if (WEXITSTATUS(status) == 120) GTEST_SKIP() << "cannot become user 65534 here";
  if (WEXITSTATUS(status) == 10) GTEST_SKIP() << "the live target cannot run as user 65534 here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "see the numbered checks in the test";
}

// Run as root for user 65534 (sudo), a set-user-id root program of the
// user's that lowered its effective id (root its saved id) is held in the
// rights it was chosen in, and written; once it takes root back, it is let
// go and nothing is written, through the memory opened before or after.
TEST(ProcessImage, ALoweredTargetThatTakesRootBackIsLetGoAndNothingWritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: a process that keeps root as its saved id";
  if (!::getpwuid(65534)) GTEST_SKIP() << "this system has no user 65534";
  const std::string lower = "lower 65534 " + std::to_string(::getpwuid(65534)->pw_gid);
  testsupport::ScopedEnv sudo("SUDO_UID", "65534"), pkexec("PKEXEC_UID", nullptr);
  for (const bool wroteBefore : {true, false}) {
    SCOPED_TRACE(wroteBefore ? "memory opened for writing before" : "first write after");
    LiveTarget target;
    ASSERT_TRUE(target.Start()) << target.Error();
    ASSERT_EQ(target.Command(lower), "ok");
    ProcessHandle handle;
    ASSERT_EQ(handle.Open(static_cast<std::uint32_t>(target.Pid())), 0);
    ASSERT_TRUE(handle.OpenedImage().rightsKnown);
    EXPECT_EQ(handle.OpenedImage().rights.uid[1], 65534u);
    EXPECT_EQ(handle.OpenedImage().rights.uid[2], 0u);
    const std::uint32_t one = 1;
    if (wroteBefore) {
      ASSERT_TRUE(handle.Write(target.Address("int32"), &one, 4).Whole(4)) << "in the rights it was chosen in";
      ASSERT_EQ(target.Get("int32", 4), (std::vector<std::uint8_t>{1, 0, 0, 0}));
    }
    ASSERT_EQ(handle.LookAtImage(), ProcessHandle::ImageState::Same);
    ASSERT_EQ(target.Command("raise"), "ok");
    const std::vector<std::uint8_t> kept = target.Get("int32", 4);
    const std::uint32_t planted = 0x5A5A5A5A;
    const IoResult r = handle.Write(target.Address("int32"), &planted, 4);
    EXPECT_EQ(r.bytes, 0u);
    EXPECT_EQ(r.error, kTargetChanged);
    EXPECT_EQ(target.Get("int32", 4), kept) << "written into a process that took root back";
    EXPECT_EQ(handle.LookAtImage(), ProcessHandle::ImageState::MoreRights);
    EXPECT_TRUE(handle.Changed());
    EXPECT_FALSE(handle.IsAlive());
  }
}
