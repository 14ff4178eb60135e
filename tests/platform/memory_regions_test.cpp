/*
 * Checks how lines in the format of /proc/PID/maps are parsed and turned into Windows-style region
 * records, and how binaries are told apart and measured by their headers. The snapshot tests run
 * text through Line into MapsLine values, hand these to Build together with a user end and a
 * classifier, and then read the result through Records, Find or Query. FakeClassify stands in for
 * reading files, so an inode number in the text decides whether a mapping counts as an image. The
 * header tests need no files either: Pe and hand-filled vectors supply the bytes, and ReadVector
 * serves them as a reader callback. Tests share no state, since each builds its own snapshot.
 */
#include "platform/memory_regions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace plat;

// Uses EXPECT rather than ASSERT because a gtest ASSERT can only return from a void function. A
// text that does not parse is therefore reported, and the test goes on with whatever m holds.
MapsLine Line(const char* text) {
  MapsLine m;
  EXPECT_TRUE(ParseMapsLine(text, m)) << text;
  return m;
}

TEST(MapsLine, ParsesFieldsAndPathsWithBlanks) {
  MapsLine m;
  ASSERT_TRUE(ParseMapsLine("7f00a000-7f00c000 rw-s 00003000 fd:01 123456   /tmp/my file (deleted)", m));
  EXPECT_EQ(m.start, 0x7f00a000u);
  EXPECT_EQ(m.end, 0x7f00c000u);
  EXPECT_TRUE(m.read && m.write && m.shared && !m.exec);
  EXPECT_EQ(m.offset, 0x3000u);
  EXPECT_EQ(m.devMajor, 0xfdu);
  EXPECT_EQ(m.devMinor, 1u);
  EXPECT_EQ(m.inode, 123456u);
  // The blank inside the name belongs to the path, while the " (deleted)" at the end is taken off
  // and becomes the flag.
  EXPECT_EQ(m.path, "/tmp/my file");
  EXPECT_TRUE(m.deleted);
  // Parses into the same m on purpose: the path left by the line before must be cleared when the
  // new line has none. The addresses need all 64 bits.
  ASSERT_TRUE(ParseMapsLine("ffffffffff600000-ffffffffff601000 --xp 00000000 00:00 0", m));
  EXPECT_EQ(m.start, 0xffffffffff600000ull);
  EXPECT_TRUE(m.path.empty());
  EXPECT_FALSE(ParseMapsLine("garbage", m));
  // An end below its start is refused. An end equal to its start is not: later tests pass such
  // lines through Line, which expects them to parse.
  EXPECT_FALSE(ParseMapsLine("1000-0800 r--p 0 00:00 0", m));
}

TEST(MapsLine, ProtectionTakesWindowsValues) {
  struct Case { bool r, w, x; std::uint32_t protect; };
  const Case cases[] = {{true, false, false, PAGE_READONLY},     {true, true, false, PAGE_READWRITE},
                        {false, false, true, PAGE_EXECUTE},      {true, false, true, PAGE_EXECUTE_READ},
                        {true, true, true, PAGE_EXECUTE_READWRITE}, {false, false, false, PAGE_NOACCESS},
                        // the system lets no other process read these
                        {false, true, false, PAGE_NOACCESS},     {false, true, true, PAGE_EXECUTE}};
  // Write without read gives no write right: w alone becomes PAGE_NOACCESS, and w with x becomes
  // plain PAGE_EXECUTE.
  for (const Case& c : cases) EXPECT_EQ(ProtectOf(c.r, c.w, c.x), c.protect);
}

// Files by inode: 100 an image whose headers give 0x5000 bytes, 300 an image
// whose size is unknown, anything else plain data.
RegionSnapshot::ImageFacts FakeClassify(void*, const MapsLine& first) {
  if (first.inode == 100) return {true, 0x5000};
  if (first.inode == 300) return {true, 0};
  // Value-initialised facts mean no image and size 0, so inodes 200 and 201 come out as
  // MEM_MAPPED.
  return {};
}

TEST(RegionSnapshot, SynthesisesWindowsRecords) {
  const std::vector<MapsLine> lines = {
      Line("00010000-00011000 r--p 00000000 08:01 100 /usr/bin/app"),
      Line("00011000-00012000 r-xp 00001000 08:01 100 /usr/bin/app"),
      Line("00012000-00013000 rw-p 00002000 08:01 100 /usr/bin/app"),
      Line("00013000-00017000 rw-p 00000000 00:00 0"),  // bss merged with a neighbour
      Line("00020000-00021000 ---p 00000000 00:00 0"),
      Line("00021000-00022000 rw-p 00000000 00:00 0 [heap]"),
      Line("00030000-00031000 r--s 00000000 08:01 200 /data/shared"),
      Line("00031000-00032000 r--p 00000000 08:01 201 /data/plain"),
      Line("00040000-00041000 r--p 00000000 08:01 300 /lib/x.so"),
      Line("00041000-00042000 rw-p 00001000 08:01 300 /lib/x.so"),
      Line("00042000-00043000 rw-p 00000000 00:00 0"),
      Line("00043000-00044000 r--p 00000000 00:00 0"),
      Line("00050000-00051000 ---p 00002000 08:01 300 /lib/x.so"),  // another mapping of it, not adjacent
      Line("7ffc0000-7ffc1000 r--p 00000000 00:00 0 [vvar]"),
      Line("ffffffffff600000-ffffffffff601000 --xp 00000000 00:00 0 [vsyscall]"),
  };
  RegionSnapshot snap;
  snap.Build(lines, kUserEnd64, FakeClassify, nullptr);
  struct Want { std::uint64_t base, size; std::uint32_t state, protect, type; std::uint64_t allocBase; };
  // Free records fill the gaps up to kUserEnd64, with type and allocation base 0; none fills the
  // gap from there to [vsyscall]. An anonymous line without rights is MEM_RESERVE with protection
  // 0, but one backed by an image stays committed as PAGE_NOACCESS. [vvar] and [vsyscall] are
  // expected as PAGE_NOACCESS although their lines grant read or execute.
  const Want want[] = {
      {0x0, 0x10000, MEM_FREE, PAGE_NOACCESS, 0, 0},
      {0x10000, 0x1000, MEM_COMMIT, PAGE_READONLY, MEM_IMAGE, 0x10000},
      {0x11000, 0x1000, MEM_COMMIT, PAGE_EXECUTE_READ, MEM_IMAGE, 0x10000},
      {0x12000, 0x1000, MEM_COMMIT, PAGE_READWRITE, MEM_IMAGE, 0x10000},
      {0x13000, 0x2000, MEM_COMMIT, PAGE_READWRITE, MEM_IMAGE, 0x10000},
      {0x15000, 0x2000, MEM_COMMIT, PAGE_READWRITE, MEM_PRIVATE, 0x15000},
      {0x17000, 0x9000, MEM_FREE, PAGE_NOACCESS, 0, 0},
      {0x20000, 0x1000, MEM_RESERVE, 0, MEM_PRIVATE, 0x20000},
      {0x21000, 0x1000, MEM_COMMIT, PAGE_READWRITE, MEM_PRIVATE, 0x21000},
      {0x22000, 0xE000, MEM_FREE, PAGE_NOACCESS, 0, 0},
      {0x30000, 0x1000, MEM_COMMIT, PAGE_READONLY, MEM_MAPPED, 0x30000},
      {0x31000, 0x1000, MEM_COMMIT, PAGE_READONLY, MEM_MAPPED, 0x31000},
      {0x32000, 0xE000, MEM_FREE, PAGE_NOACCESS, 0, 0},
      {0x40000, 0x1000, MEM_COMMIT, PAGE_READONLY, MEM_IMAGE, 0x40000},
      {0x41000, 0x1000, MEM_COMMIT, PAGE_READWRITE, MEM_IMAGE, 0x40000},
      {0x42000, 0x1000, MEM_COMMIT, PAGE_READWRITE, MEM_IMAGE, 0x40000},
      {0x43000, 0x1000, MEM_COMMIT, PAGE_READONLY, MEM_PRIVATE, 0x43000},
      {0x44000, 0xC000, MEM_FREE, PAGE_NOACCESS, 0, 0},
      {0x50000, 0x1000, MEM_COMMIT, PAGE_NOACCESS, MEM_IMAGE, 0x50000},
      {0x51000, 0x7ffc0000 - 0x51000, MEM_FREE, PAGE_NOACCESS, 0, 0},
      {0x7ffc0000, 0x1000, MEM_COMMIT, PAGE_NOACCESS, MEM_PRIVATE, 0x7ffc0000},
      {0x7ffc1000, kUserEnd64 - 0x7ffc1000, MEM_FREE, PAGE_NOACCESS, 0, 0},
      {0xffffffffff600000ull, 0x1000, MEM_COMMIT, PAGE_NOACCESS, MEM_PRIVATE, 0xffffffffff600000ull},
  };
  const auto& recs = snap.Records();
  // Must stop the test on a mismatch, because the loop below indexes want by the number of records
  // and would run past its end.
  ASSERT_EQ(recs.size(), std::size(want));
  for (std::size_t i = 0; i < recs.size(); ++i) {
    const auto& m = recs[i].mbi;
    SCOPED_TRACE(i);
    EXPECT_EQ(m.BaseAddress, want[i].base);
    EXPECT_EQ(m.RegionSize, want[i].size);
    EXPECT_EQ(m.State, want[i].state);
    EXPECT_EQ(m.Protect, want[i].protect);
    EXPECT_EQ(m.Type, want[i].type);
    EXPECT_EQ(m.AllocationBase, want[i].allocBase);
  }
  // Only the part the builder cut off one mapping goes on from the record before.
  for (const auto& r : recs)
    EXPECT_EQ(r.continuesPrevious, r.mbi.BaseAddress == 0x15000) << std::hex << r.mbi.BaseAddress;
  // Record 3 is the line at 0x12000; index 0 is the free range below the image.
  EXPECT_EQ(recs[3].path, "/usr/bin/app");
  EXPECT_EQ(recs[3].offset, 0x2000u);
}

// Overlapping lines above the user end, where an image's span ends inside
// one of them: the records stay sorted and apart, and every address of a
// listed record is found in it.
TEST(RegionSnapshot, RecordsAboveTheUserEndStaySortedWhateverTheLines) {
  // The image ends at ...15000, which cuts the line ...11000-...19000 in two. The line at ...12000
  // lies wholly inside that one, and the line at ...16000 starts inside it but reaches past its
  // end.
  const std::vector<MapsLine> lines = {
      Line("ffff900000010000-ffff900000011000 r--p 00000000 08:01 100 /lib/high.so"),
      Line("ffff900000011000-ffff900000019000 rw-p 00000000 00:00 0"),  // past the image's 0x5000
      Line("ffff900000012000-ffff900000013000 r--p 00000000 08:01 201 /data/over"),
      Line("ffff900000016000-ffff90000001a000 r--p 00000000 08:01 202 /data/late"),
      Line("ffff900000020000-ffff900000021000 r--p 00000000 08:01 203 /data/next"),
  };
  RegionSnapshot snap;
  snap.Build(lines, kUserEnd64, FakeClassify, nullptr);
  const auto& recs = snap.Records();
  // Gaps are allowed here, only overlap is an error. Starting at 1 keeps i - 1 valid and skips the
  // loop for an empty result.
  for (std::size_t i = 1; i < recs.size(); ++i)
    EXPECT_GE(recs[i].mbi.BaseAddress, recs[i - 1].mbi.BaseAddress + recs[i - 1].mbi.RegionSize)
        << "record " << i << " at " << std::hex << recs[i].mbi.BaseAddress;
  for (const auto& r : recs) {
    // Tries the first and the last byte of the record; the end itself is exclusive, hence the - 1.
    for (std::uint64_t a : {r.mbi.BaseAddress, r.mbi.BaseAddress + r.mbi.RegionSize - 1}) {
      const RegionRecord* found = snap.Find(a);
      ASSERT_NE(found, nullptr) << std::hex << a;
      EXPECT_EQ(found->mbi.BaseAddress, r.mbi.BaseAddress) << std::hex << a;
    }
  }
  // An address in the part left over after the image's end: it must have a record of its own
  // starting at the cut, marked as going on from the one before.
  const RegionRecord* rest = snap.Find(0xffff900000015800ull);
  ASSERT_NE(rest, nullptr);
  EXPECT_EQ(rest->mbi.BaseAddress, 0xffff900000015000ull);
  EXPECT_TRUE(rest->continuesPrevious);
  ASSERT_NE(snap.Find(0xffff900000020800ull), nullptr);
}

// Maps texts a fuzzer found (and their neighbours): whatever the lines, the
// records never overlap, never have size 0, and an address inside a line is
// found in the record that holds it.
TEST(RegionSnapshot, RecordsStayApartAndNonEmptyWhateverTheText) {
  struct Query { std::uint64_t addr; std::uint64_t base; };  // base 0: in no mapping
  struct Case {
    const char* what;
    std::vector<const char*> lines;
    std::vector<Query> queries;
  };
  // In the first two cases the line that starts earlier keeps its whole range: 0x800000001800 lies
  // in both lines but is expected in the record at 0x7ffffffff000. In the second case
  // 0x800000018000 lies only in the later line, past 0x800000010000, and is expected in no
  // mapping, while the separate line at 0x800000030000 is still found. In the third case lines of
  // no bytes leave no record, and 0x402000 is the exclusive end of the line before it.
  const Case cases[] = {
      {"a line across the user end, then one above it inside it",
       {"7ffffffff000-800000010000 rw-p 00000000 00:00 0", "800000001000-800000002000 rw-p 00000000 00:00 0"},
       {{0x800000001800ull, 0x7ffffffff000ull}, {0x800000005000ull, 0x7ffffffff000ull},
        {0x80000000f000ull, 0x7ffffffff000ull}, {0x800000010000ull, 0}}},
      {"a line across the user end, then one above it that reaches further",
       {"7ffffffff000-800000010000 rw-p 00000000 00:00 0", "800000008000-800000020000 rw-p 00000000 00:00 0",
        "800000030000-800000031000 rw-p 00000000 00:00 0"},
       {{0x800000009000ull, 0x7ffffffff000ull}, {0x800000018000ull, 0}, {0x800000030800ull, 0x800000030000ull}}},
      {"lines of no bytes, below and above the user end",
       {"00400000-00400000 r--p 00000000 00:00 0", "00401000-00402000 r--p 00000000 00:00 0",
        "00402000-00402000 rw-p 00000000 00:00 0", "900000000000-900000000000 rw-p 00000000 00:00 0"},
       {{0x400000, 0}, {0x401800, 0x401000}, {0x402000, 0}, {0x900000000000ull, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<MapsLine> lines;
    for (const char* text : c.lines) lines.push_back(Line(text));
    RegionSnapshot snap;
    snap.Build(lines, kUserEnd64, FakeClassify, nullptr);
    const auto& recs = snap.Records();
    for (std::size_t i = 0; i < recs.size(); ++i) {
      EXPECT_GT(recs[i].mbi.RegionSize, 0u) << "record " << i << " at " << std::hex << recs[i].mbi.BaseAddress;
      if (i > 0) {
        EXPECT_GE(recs[i].mbi.BaseAddress, recs[i - 1].mbi.BaseAddress + recs[i - 1].mbi.RegionSize)
            << "record " << i << " at " << std::hex << recs[i].mbi.BaseAddress;
      }
    }
    for (const Query& q : c.queries) {
      const RegionRecord* found = snap.Find(q.addr);
      if (q.base == 0) {
        // Both answers mean unmapped: a gap may be covered by a free record or by no record at
        // all. The continue then keeps a null result from being dereferenced below.
        EXPECT_TRUE(found == nullptr || found->mbi.State == MEM_FREE) << std::hex << q.addr;
        continue;
      }
      ASSERT_NE(found, nullptr) << std::hex << q.addr;
      EXPECT_EQ(found->mbi.BaseAddress, q.base) << std::hex << q.addr;
    }
  }
}

TEST(RegionSnapshot, FindsTheContainingRecord) {
  RegionSnapshot snap;
  // One page gives three records: free from 0 to 0x400000, the page, and free from 0x401000 to the
  // user end. No classifier is passed for this anonymous line.
  snap.Build({Line("00400000-00401000 r--p 00000000 00:00 0")}, kUserEnd32, nullptr, nullptr);
  ASSERT_EQ(snap.Records().size(), 3u);
  struct Case { std::uint64_t addr; bool found; std::uint64_t base; };
  // Probes both sides of each border. 0xFFFFFFFF is the last address of the final free record, and
  // 0x100000000 is already outside.
  const Case cases[] = {{0, true, 0},
                        {0x3FFFFF, true, 0},
                        {0x400000, true, 0x400000},
                        {0x400FFF, true, 0x400000},
                        {0x401000, true, 0x401000},
                        {0xFFFFFFFF, true, 0x401000},
                        {0x100000000ull, false, 0}};
  for (const Case& c : cases) {
    MemoryBasicInformation mbi;
    EXPECT_EQ(snap.Query(c.addr, mbi), c.found) << std::hex << c.addr;
    if (c.found) {
      EXPECT_EQ(mbi.BaseAddress, c.base) << std::hex << c.addr;
    }
  }
  RegionSnapshot empty;
  // A snapshot that was never built has no records, so even address 0 is not found.
  EXPECT_EQ(empty.Find(0), nullptr);
}

TEST(RegionSnapshot, A32BitTargetWithHighMappingsIsWidened) {
  RegionSnapshot snap;
  snap.Build({Line("7f0000000000-7f0000001000 r--p 00000000 00:00 0")}, kUserEnd32, nullptr, nullptr);
  // The line lies above 4 GiB, so Build has to replace the 32-bit end it was given with the 64-bit
  // one.
  EXPECT_EQ(snap.UserEnd(), kUserEnd64);
  EXPECT_NE(snap.Find(0x7f0000000000ull), nullptr);
}

// Builds just enough of a PE file for the header checks. The four bytes at 0x3C give the
// signature's offset, 0x80. The optional header follows 24 bytes later, after the 4-byte signature
// and the 20-byte file header; it begins with the magic, and the image size is 56 bytes into it
// for both 0x10B and 0x20B. The values are copied in the host's byte order, so this relies on a
// little-endian machine.
std::vector<unsigned char> Pe(std::uint16_t magic, std::uint32_t sizeOfImage) {
  std::vector<unsigned char> f(0x200, 0);
  f[0] = 'M';
  f[1] = 'Z';
  const std::uint32_t lfanew = 0x80;
  std::memcpy(&f[0x3C], &lfanew, 4);
  std::memcpy(&f[lfanew], "PE\0\0", 4);
  std::memcpy(&f[lfanew + 24], &magic, 2);
  std::memcpy(&f[lfanew + 24 + 56], &sizeOfImage, 4);
  return f;
}

std::size_t ReadVector(void* ctx, std::uint64_t off, void* buf, std::size_t len) {
  const auto* v = static_cast<const std::vector<unsigned char>*>(ctx);
  // Has to come before the subtraction, which would wrap around for an offset past the end. A read
  // that crosses the end is cut short: 64 bytes asked for 4 before the end return 4.
  if (off >= v->size()) return 0;
  const std::size_t n = std::min<std::size_t>(len, v->size() - off);
  std::memcpy(buf, v->data() + off, n);
  return n;
}

TEST(BinaryType, ByHeader) {
  std::vector<unsigned char> elf64(64, 0), elf32(64, 0);
  // The literal is split because \x takes every hex digit that follows, and the E of ELF is one.
  // The fifth byte is the class: 2 for 64-bit, 1 for 32-bit.
  std::memcpy(elf64.data(), "\x7f" "ELF\x02", 5);
  std::memcpy(elf32.data(), "\x7f" "ELF\x01", 5);
  // The header offset at 0x3C stays 0, so no newer header follows and the file is plain DOS.
  std::vector<unsigned char> dos(64, 0);
  dos[0] = 'M';
  dos[1] = 'Z';
  // Takes the PE layout for its valid offset at 0x3C, then overwrites the signature found there.
  std::vector<unsigned char> ne = Pe(0, 0);
  std::memcpy(&ne[0x80], "NE", 2);
  struct Case { std::vector<unsigned char> bytes; BinaryType type; };
  const Case cases[] = {{elf64, BinaryType::Bit64},        {elf32, BinaryType::Bit32},
                        {Pe(0x10B, 0), BinaryType::Bit32}, {Pe(0x20B, 0), BinaryType::Bit64},
                        {ne, BinaryType::Bit16},           {dos, BinaryType::Dos},
                        {{'#', '!', '/', 'b'}, BinaryType::Unknown}, {{}, BinaryType::Unknown}};
  for (const Case& c : cases) EXPECT_EQ(BinaryTypeOfHeader(c.bytes.data(), c.bytes.size()), c.type);
}

TEST(ImageSpan, FromPeAndElfHeaders) {
  std::vector<unsigned char> pe = Pe(0x10B, 0x12345);
  // The span is rounded up to whole 0x1000-byte pages: 0x12345 becomes 0x13000.
  EXPECT_EQ(ImageSpan(ReadVector, &pe), 0x13000u);

  // ELF64 with two loadable segments: [0, 0x1800) and [0x3000, 0x3000 + 0x2100).
  std::vector<unsigned char> elf(64 + 3 * 56, 0);
  std::memcpy(elf.data(), "\x7f" "ELF\x02", 5);
  const std::uint64_t phoff = 64;
  const std::uint16_t phentsize = 56, phnum = 3;
  std::memcpy(&elf[0x20], &phoff, 8);
  std::memcpy(&elf[0x36], &phentsize, 2);
  std::memcpy(&elf[0x38], &phnum, 2);
  // Fills one 56-byte program header: type at 0, virtual address at 0x10, size in memory at 0x28.
  // The other fields stay 0.
  auto ph = [&](int i, std::uint32_t type, std::uint64_t vaddr, std::uint64_t memsz) {
    unsigned char* p = &elf[64 + i * 56];
    std::memcpy(p, &type, 4);
    std::memcpy(p + 0x10, &vaddr, 8);
    std::memcpy(p + 0x28, &memsz, 8);
  };
  ph(0, 1, 0, 0x1800);
  ph(1, 6, 0x40, 0x100000);  // not loadable: ignored
  ph(2, 1, 0x3000, 0x2100);
  // The last loadable segment ends at 0x3000 + 0x2100 = 0x5100, rounded up to 0x6000. Counting the
  // type 6 entry would give a far larger span, as it reaches 0x100040.
  EXPECT_EQ(ImageSpan(ReadVector, &elf), 0x6000u);
  std::vector<unsigned char> junk(16, 0xAA);
  // Bytes with neither signature give 0, the same value FakeClassify uses for an unknown size.
  EXPECT_EQ(ImageSpan(ReadVector, &junk), 0u);
}

}  // namespace
