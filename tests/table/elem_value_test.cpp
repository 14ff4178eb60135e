// An entry's value read and written through every address form, the
// failures that must stay failures, texts at the end of their region, files
// that keep their length, and the value texts and freeze limits.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "core/language_plugin.h"
#include "core/services.h"
#include "core/target_access.h"
#include "value_fixture.h"

namespace {

using ElemValueTest = ValueTest;
using Slots = std::array<std::uint64_t, 7>;

// Each case is written and read at an address the test computes itself, so a resolver that is
// wrong in the same way for reading and writing still fails. RealAddr must be the final address in
// every case, while RealAddrMas holds the steps that led to it and stays all zero for a plain
// absolute address.
TEST_F(ElemValueTest, EveryAddressFormReadsAndWritesItsValue) {
  struct Case {
    std::string name;
    std::uint64_t addr;
    std::function<void(TElem&)> make;
    std::uint64_t valueAt;
    std::vector<std::uint64_t> slots;  // the expected RealAddrMas from [0]; the rest 0
  };
  std::vector<Case> cases;
  cases.push_back({"absolute", kData + 0x20, [](TElem&) {}, kData + 0x20, {}});
  cases.push_back({"module-relative", 0x20, [](TElem& e) {
                     e.ModuleAddressing = true;
                     e.ModuleName = "Game.exe";
                     e.ModuleNameLOWER = "game.exe";
                   },
                   kModule + 0x20, {kModule + 0x20}});
  cases.push_back({"block", 0x20, [](TElem& e) {
                     e.IsSize = true;
                     e.MABlockSize = kBlockSize;
                   },
                   kBlock + 0x20, {kBlock + 0x20}});
  // Chains of 1..6 levels, with a negative offset among them: level j at [j - 1].
  const std::vector<std::int32_t> offs = {0x10, -0x8, 0x28, 0x0, 0x40, 0x18};
  for (int levels = 1; levels <= 6; ++levels) {
    const std::vector<std::int32_t> o(offs.begin(), offs.begin() + levels);
    // Every chain length gets its own base and its own 0x1000 bytes of nodes, because all chains
    // are laid before the first case runs and must not overwrite each other.
    const std::uint64_t base = kData + 0x400 + 0x10 * static_cast<std::uint64_t>(levels);
    const std::uint64_t nodes = kHeap + 0x1000 * static_cast<std::uint64_t>(levels);
    const std::uint64_t end = LayChain(base, o, nodes);
    std::vector<std::uint64_t> slots;
    // Slot k is the pointer read at that level plus its offset. With two levels the slots are
    // kHeap + 0x2000 + 0x80 + 0x10 = kHeap + 0x2090 and kHeap + 0x2000 + 0x100 + 0x80 - 0x8 =
    // kHeap + 0x2178. The negative offset is sign-extended, so the unsigned sum wraps round to a
    // subtraction.
    for (int k = 0; k < levels; ++k)
      slots.push_back(nodes + 0x100 * static_cast<std::uint64_t>(k) + 0x80 +
                      static_cast<std::uint64_t>(static_cast<std::int64_t>(o[static_cast<std::size_t>(k)])));
    // The offsets are captured by value: the vector dies with this loop pass, but the lambda runs
    // in the loop over the cases further down.
    cases.push_back({"chain of " + std::to_string(levels), base, [o](TElem& e) { Chain(e, o); }, end, slots});
  }
  // A module-relative chain: the base in [0], level j at [j].
  const std::uint64_t end = LayChain(kModule + 0x800, {0x30, -0x10}, kHeap + 0x8000);
  cases.push_back({"module-relative chain", 0x800, [](TElem& e) {
                     e.ModuleAddressing = true;
                     // Only the lower-case name is set here, and the module must still be found by
                     // it.
                     e.ModuleNameLOWER = "game.exe";
                     Chain(e, {0x30, -0x10});
                   },
                   end, {kModule + 0x800, kHeap + 0x8080 + 0x30, end}});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TElem e = Entry(c.addr);
    c.make(e);
    Put(c.valueAt, LE(123456, 4));
    EXPECT_EQ(ReadElemValue(e, 0, true), "123456");
    EXPECT_FALSE(e.ErrorFlag);
    EXPECT_TRUE(e.BufValid);
    EXPECT_EQ(e.RealAddr, c.valueAt);
    // Seven slots leave room for a base in [0] and six levels behind it. Starting from zeros also
    // checks that the read leaves nothing in the slots past the case's own steps.
    Slots want{};
    std::copy(c.slots.begin(), c.slots.end(), want.begin());
    EXPECT_EQ(e.RealAddrMas, want);
    ASSERT_TRUE(SetElemValue(e, "-2", TInputBase::Decimal));
    // -2 is stored in two's complement over four bytes, 2^32 - 2 = 0xFFFFFFFE.
    EXPECT_EQ(Get(c.valueAt, 4), LE(0xFFFFFFFE, 4));
    EXPECT_EQ(Bytes(e.Buf.begin(), e.Buf.begin() + 4), LE(0xFFFFFFFE, 4)) << "the written value is the frozen one";
  }
}

TEST_F(ElemValueTest, EmulatorAddressesAndThirtyTwoBitPointers) {
  struct Case {
    const char* name;
    bool emulator;
    bool table64;
    std::uint64_t addr;
    std::vector<std::int32_t> offsets;
    std::uint64_t valueAt;
    Slots slots;
  };
  // 32-bit pointers: 0x80000000 stays positive (zero-extended), -4 is
  // subtracted. The bytes after it are not part of the pointer.
  mem.add(0x7FFFF000, Bytes(0x1000, 0));
  // Read as four bytes this is 0x80000000, and minus 4 gives 0x7FFFFFFC, the last four bytes of
  // the region added above. Reading all eight bytes, or sign-extending the four, would give
  // 0xFFFFFFFF80000000 and miss that region.
  Put(kData + 0x100, {0x00, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0xFF});
  // Emulated pointers are emulator addresses (4 bytes), translated per level.
  Put(kRam + 0x100, LE(0x2000, 4));
  // The emulator chain keeps both views of an address: 0x100 becomes kRam + 0x100 in [0], the
  // pointer there plus the offset is 0x2000 + 0x10 = 0x2010 in [1], and its translation kRam +
  // 0x2010 goes in [2]. The pointer stays four bytes wide although the table is 64-bit.
  const Case cases[] = {
      {"emulator address", true, true, 0x1234, {}, kRam + 0x1234, {kRam + 0x1234}},
      {"32-bit table, high pointer, negative offset", false, false, kData + 0x100, {-4}, 0x7FFFFFFC,
       {0x7FFFFFFC}},
      {"emulator chain", true, true, 0x100, {0x10}, kRam + 0x2010, {kRam + 0x100, 0x2010, kRam + 0x2010}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTableInfo.is64bit = c.table64;
    // The table settings are global, so the emulator is switched off before each case; otherwise
    // the 32-bit case would inherit it from the case before.
    TTableInfo.Emul = TEmulInfo{};
    if (c.emulator) UseEmulator();
    TElem e = Entry(c.addr);
    if (!c.offsets.empty()) Chain(e, c.offsets);
    Put(c.valueAt, LE(777, 4));
    EXPECT_EQ(ReadElemValue(e, 0, false), "777");
    EXPECT_EQ(e.RealAddr, c.valueAt);
    EXPECT_EQ(e.RealAddrMas, c.slots);
    ASSERT_TRUE(SetElemValue(e, "778", TInputBase::Decimal));
    EXPECT_EQ(Get32(c.valueAt), 778u);
  }
}

TEST_F(ElemValueTest, AnUnresolvedStepFailsAndNeverTouchesTheBareAddress) {
  // Sentinels where an unresolved base would leave the address.
  const Bytes sentinel = LE(0x5E5E5E5E, 4);
  Put(kData + 0x40, sentinel);
  const std::uint64_t end = LayChain(kData + 0x600, {0x10, 0x20, 0x30, 0x40}, kHeap);
  // Level 2 of 4 fails: level 1's pointer leads into a hole.
  Put(kData + 0x700, LE(0x50000000, 8));
  struct Case {
    const char* name;
    std::function<void(TElem&)> make;
    Slots slots;
  };
  const Case cases[] = {
      {"module not loaded", [](TElem& e) {
         e.ModuleAddressing = true;
         e.ModuleNameLOWER = "missing.dll";
       }, {}},
      {"no block of that size", [](TElem& e) {
         e.IsSize = true;
         e.MABlockSize = 0x7000;
       }, {}},
      {"emulator address outside every block", [this](TElem& e) {
         UseEmulator();
         // Moving the block's range to 0x100000 through 0x10FFFF puts the entry's address outside
         // it, so the translation finds no match and must not fall back to the untranslated
         // address.
         auto& block = TTableInfo.Emul.FirstAdress->front();
         block.BegEmulAdr = 0x100000;
         block.EndEmulAdr = 0x10FFFF;
         e.Addr = kData + 0x40;
       }, {}},
      {"chain fails at level 2 of 4", [](TElem& e) {
         // The first pointer reads fine and gives 0x50000000 + 0x10 = 0x50000010, which stays in
         // [0]. The next read fails there, so the later slots must be zero.
         e.Addr = kData + 0x700;
         Chain(e, {0x10, 0x20, 0x30, 0x40});
       }, {0x50000010}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the emulator that an earlier case may have switched on, since the chain case expects
    // ordinary pointers.
    TTableInfo.Emul = TEmulInfo{};
    TElem e = Entry(kData + 0x40);
    // Stale values stand in for an earlier successful access. The failed read has to clear them,
    // or a later write that does not resolve would use the old address.
    e.RealAddrMas.fill(0xDEAD);
    e.RealAddr = 0xDEAD;
    c.make(e);
    EXPECT_EQ(ReadElemValue(e, 0, true), LanText(234));
    EXPECT_TRUE(e.ErrorFlag);
    EXPECT_FALSE(e.BufValid);
    EXPECT_EQ(e.RealAddr, 0u);
    EXPECT_EQ(e.RealAddrMas, c.slots);
    // Cleared so that the write has to raise the flag itself and cannot pass on what the read
    // left.
    e.ErrorFlag = false;
    EXPECT_FALSE(SetElemValue(e, "1", TInputBase::Decimal));
    EXPECT_TRUE(e.ErrorFlag);
    // A freeze write without resolving has no address after the failure.
    e.BufValid = true;
    // The buffer was just marked valid, so the refusal can only come from the zero RealAddr. The
    // last argument is false, which means no new resolving.
    EXPECT_FALSE(WriteElemValue(e, "", true, false));
    EXPECT_EQ(Get(kData + 0x40, 4), sentinel);
  }
  EXPECT_EQ(Get32(end), 0u) << "the good chain's end was never written";
}

TEST_F(ElemValueTest, AWriteWithoutResolvingUsesTheLastResolvedAddress) {
  const std::uint64_t first = LayChain(kData + 0x200, {0x10}, kHeap);
  TElem e = Entry(kData + 0x200);
  Chain(e, {0x10});
  Put(first, LE(5, 4));
  ASSERT_EQ(ReadElemValue(e, 0, true), "5");
  // The target moves its object: the pointer now leads elsewhere.
  const std::uint64_t moved = LayChain(kData + 0x200, {0x10}, kHeap + 0x4000);
  // The old location gets a 6 so that the 5 still held in Buf shows up when it is written there.
  Put(first, LE(6, 4));
  ASSERT_TRUE(WriteElemValue(e, "", true, false));
  EXPECT_EQ(Get32(first), 5u) << "the cached address serves until a resolving access";
  EXPECT_EQ(Get32(moved), 0u);
  ASSERT_TRUE(WriteElemValue(e, "", true, true));
  EXPECT_EQ(Get32(moved), 5u);
  EXPECT_EQ(e.RealAddr, moved);
  // Buf that no read filled is never written.
  TElem fresh = Entry(kData + 0x300);
  Put(kData + 0x300, LE(9, 4));
  // Resolving is allowed and the address is good, so the unfilled buffer is the only reason left
  // to refuse.
  EXPECT_FALSE(WriteElemValue(fresh, "", true, true));
  EXPECT_EQ(Get32(kData + 0x300), 9u);
}

TEST_F(ElemValueTest, TextsReadUpToTheEndOfTheirRegion) {
  // A region right behind the data region: the text must not run into it.
  mem.add(kData + kDataSize, Bytes(0x100, 'Z'));
  const std::uint64_t at = kData + kDataSize - 10;
  Put(at, Bytes{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J'});
  // Texts that run over a page boundary inside their region are read whole.
  const Bytes over = {'p', 'a', 'g', 'e', 's', 0, 'o', 'v', 'e', 'r'};
  // Starting three bytes before the boundary puts "pag" on one page and "es" with its zero on the
  // next; "over" behind the zero must not show up in the text.
  Put(kHeap + 0x1000 - 3, over);
  // Type 12 starts one byte earlier, with a 5 in front of the text. Both sizes come to 6: five
  // characters plus either the closing zero or that leading byte.
  for (std::uint8_t id : {11, 12}) {
    TElem e = Entry(kHeap + 0x1000 - 3 - (id == 12 ? 1 : 0), id);
    if (id == 12) Put(e.Addr, {5});
    EXPECT_EQ(ReadElemValue(e, 0, false), "pages") << int{id};
    EXPECT_EQ(e.Size, 6u) << int{id};
  }
  struct Case {
    const char* name;
    std::uint8_t id;
    std::uint64_t size;
    bool ok;
    std::string text;  // byte blocks show no text
    std::uint64_t sizeAfter;
  };
  const Case cases[] = {
      {"zero-terminated text without its zero", 11, 0, true, "ABCDEFGHIJ", 10},
      {"byte block that fits", 25, 10, true, "", 10},
      {"byte block longer than the rest of the region", 25, 16, false, "", 16},
      {"fixed text of 10", 10, 10, true, "ABCDEFGHIJ", 10},
      // A fixed length is read whole, over the region's end into the next one.
      {"fixed text of 11", 10, 11, true, "ABCDEFGHIJZ", 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TElem e = Entry(at, c.id);
    e.Size = c.size;
    const std::string text = ReadElemValue(e, 0, true);
    EXPECT_EQ(e.ErrorFlag, !c.ok);
    EXPECT_EQ(e.BufValid, c.ok);
    EXPECT_EQ(text, c.ok ? c.text : LanText(234));
    // Buf is only compared after a successful read. Ten bytes are enough for every case; the
    // eleventh character of the longer text is checked through the returned string.
    if (c.ok) {
      EXPECT_EQ(Bytes(e.Buf.begin(), e.Buf.begin() + 10), Get(at, 10));
    }
    EXPECT_EQ(e.Size, c.sizeAfter);
  }
}

TEST_F(ElemValueTest, GridRowShowsTheResolvedAddressAndANewTextSize) {
  Put(kModule + 0x40, LE(31, 4));
  Put(kData + 0x80, {'h', 'i', 0});
  struct Case {
    const char* name;
    bool table64;
    std::function<void(TElem&)> make;
    // An empty string means the cell must stay unwritten.
    std::string cell2;
    std::string cell4;
  };
  const Case cases[] = {
      {"module-relative, 64-bit table", true, [](TElem& e) {
         e.Addr = 0x40;
         e.ModuleAddressing = true;
         e.ModuleNameLOWER = "game.exe";
       }, "000000400040", ""},
      {"module-relative, 32-bit table", false, [](TElem& e) {
         e.Addr = 0x40;
         e.ModuleAddressing = true;
         e.ModuleNameLOWER = "game.exe";
       }, "00400040", ""},
      {"absolute: the grid shows Addr itself", true, [](TElem& e) { e.Addr = kModule + 0x40; }, "", ""},
      {"text whose size changed", true, [](TElem& e) {
         // The stored size of 40 is out of date: "hi" and its zero take 3 bytes, and that change
         // is what makes the read rewrite the type cell.
         e.Addr = kData + 0x80;
         e.IDtype = e.IDLocalType = 11;
         e.Size = 40;
       }, "", "?"},
  };
  int row = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTableInfo.is64bit = c.table64;
    TElem e = Entry(0);
    c.make(e);
    // Starts as true so that a read which shows no address has to set it to false.
    bool shown = true;
    ReadElemValue(e, static_cast<std::uint16_t>(row), false, &shown);
    EXPECT_EQ(shown, !c.cell2.empty());
    EXPECT_EQ(TableCell(2, row), c.cell2);
    // The question mark stands for a text built by TypeDescription at run time, here for type 11
    // with size 3.
    if (c.cell4 == "?") {
      EXPECT_EQ(e.Size, 3u);
      EXPECT_EQ(TableCell(4, row), TypeDescription(e.Offset, 11, 1, 3, 1, false, 0));
    } else {
      EXPECT_EQ(TableCell(4, row), "");
    }
    // A fresh row per case keeps cells written earlier from satisfying or breaking a later check.
    ++row;
  }
}

TEST_F(ElemValueTest, ValueTextsAreParsedForTheEntrysType) {
  struct Case {
    const char* name;
    std::uint8_t id;
    std::uint8_t encoding;
    std::string text;
    bool ok;
    Bytes written;  // the bytes at the address afterwards
    std::uint64_t sizeAfter;
  };
  std::string long600(600, 'x');
  Bytes utf16;
  // 254 characters of two bytes plus a two-byte zero make 510 bytes, which is where the 600
  // characters must be cut.
  for (int i = 0; i < 254; ++i) utf16.insert(utf16.end(), {'x', 0});
  utf16.insert(utf16.end(), {0, 0});
  // 16909060 is 0x01020304, so the reversed type stores 1, 2, 3, 4. The double 2.5 is
  // 0x4004000000000000, stored lowest byte first. 300 does not fit in a byte, whose largest value
  // is 255.
  const Case cases[] = {
      {"4-byte integer", 4, 1, "1234", true, LE(1234, 4), 4},
      {"byte-reversed 4-byte integer", 15, 1, "16909060", true, {1, 2, 3, 4}, 4},
      {"8-byte float", 8, 1, "2.5", true, {0, 0, 0, 0, 0, 0, 4, 0x40}, 8},
      {"not a number for an integer", 4, 1, "qq", false, LE(0x11111111, 4), 4},
      {"too large for one byte", 1, 1, "300", false, {0x11}, 1},
      {"600 characters of UTF-16, zero-terminated", 11, kEncodingUnicode, long600, true, utf16, 510},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint64_t at = kHeap + 0x1000;
    // The 0x11 filler makes a rejected text visible as untouched memory: the failing cases expect
    // exactly these bytes afterwards.
    Put(at, Bytes(600, 0x11));
    TElem e = Entry(at, c.id);
    e.Encoding = c.encoding;
    if (e.Size == 0) e.Size = 2;
    EXPECT_EQ(SetElemValue(e, c.text, TInputBase::Decimal), c.ok);
    EXPECT_EQ(Get(at, c.written.size()), c.written);
    EXPECT_EQ(e.Size, c.sizeAfter);
    EXPECT_EQ(e.BufValid, c.ok);
    if (c.ok) {
      EXPECT_EQ(Bytes(e.Buf.begin(), e.Buf.begin() + static_cast<long>(c.written.size())), c.written);
    }
  }
}

TEST_F(ElemValueTest, FreezeLimitsAreKeptInNativeOrder) {
  TElem e = Entry(kData, 15);  // byte-reversed 4-byte integer
  // 168496141 is 0x0A0B0C0D. The limit is kept as 0D 0C 0B 0A, although a value of this type lies
  // in the target the other way round.
  SetElemMin(e, "168496141", TInputBase::Decimal);
  SetElemMax(e, "300", TInputBase::Decimal);
  EXPECT_EQ(Bytes(e.Min.begin(), e.Min.begin() + 4), LE(0x0A0B0C0D, 4));
  EXPECT_EQ(Bytes(e.Max.begin(), e.Max.begin() + 4), LE(300, 4));
  SetElemMax(e, "nonsense", TInputBase::Decimal);
  EXPECT_EQ(Bytes(e.Max.begin(), e.Max.begin() + 4), LE(300, 4)) << "a text that does not fit keeps the limit";
  TElem d = Entry(kData, 8);
  SetElemMin(d, "-1.5", TInputBase::Decimal);
  double v = 0;
  // Min is raw bytes, so the double is copied out rather than read through a cast pointer.
  std::memcpy(&v, d.Min.data(), 8);
  EXPECT_EQ(v, -1.5);
}

TEST_F(ElemValueTest, SizeFromAFileIsClampedToTheValueBuffer) {
  // The type code of a table file can name 60000 bytes.
  mem.add(kHeap + kHeapSize, Bytes(0x10000, 'q'));
  // The size takes two routes: here it passes through AddElem, which must clamp it and still read
  // a value. The region holds 65536 bytes, so even 60000 would be readable and only the clamp can
  // shorten it.
  AddElem(false, kHeap + kHeapSize, "", "", 10, false, 1, 60000, false, false, "", "", nullptr, false, 0, false, 0,
          false, "");
  TElem& added = *LastElem();
  EXPECT_EQ(added.Size, kMaxElemSize);
  EXPECT_TRUE(added.BufValid);
  TElem loaded = Entry(kHeap + kHeapSize, 10);
  // Set directly, past AddElem, so the read itself has to clamp before it fills the buffer.
  loaded.Size = 60000;
  EXPECT_EQ(ReadElemValue(loaded, 0, true), std::string(kMaxElemSize, 'q'));
  EXPECT_LE(loaded.Size, kMaxElemSize);
  EXPECT_LE(loaded.BufSize(), kElemValueBufferSize);
}

TEST_F(ElemValueTest, WithoutATargetTheReadReportsAndLeavesTheFlag) {
  mem.vanish();
  TElem e = Entry(kData);
  e.ErrorFlag = false;
  EXPECT_EQ(ReadElemValue(e, 0, true), LanText(234));
  // The caller gets the same failure text as for an unresolved address, but there the flag is
  // raised and here it stays as it was. A write without a target does raise it, as the last check
  // shows.
  EXPECT_FALSE(e.ErrorFlag);
  EXPECT_FALSE(ReadElemBytes(e, true));
  EXPECT_FALSE(e.BufValid);
  // Forced to true so that the write fails for want of a target and not for want of a value.
  e.BufValid = true;
  EXPECT_FALSE(WriteElemValue(e, "", true, true));
  EXPECT_TRUE(e.ErrorFlag);
}

// Files mode: the chosen file is the target, and it keeps its length.
TEST_F(ElemValueTest, FilesModeKeepsTheFileLength) {
  InstallMemorySource(nullptr);
  testing_hooks::UseRecordedTargetSpace(nullptr);
  testsupport::TempDir dir("table-files");
  const std::string path = dir.file("save.dat");
  {
    // The inner block closes the stream, so all 16 letters, a through p, are on disk before the
    // first access.
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < 16; ++i) out.put(static_cast<char>('a' + i));
  }
  Settings.TargetObject = 1;
  TargetFilesKind = 1;
  FileTargetPath = path;
  struct Case {
    const char* name;
    std::uint64_t addr;
    std::uint8_t id;
    std::string read;  // empty: fails
    bool writes;
  };
  // The cases share one file and depend on their order. The first replaces "mnop" with "WXYZ",
  // which is why the third reads "XYZ" at 13. Four bytes at 13 would end at 17, past the 16 bytes
  // of the file, so that case must fail for reading and writing.
  const Case cases[] = {
      {"4 bytes at the last 4", 12, 10, "mnop", true},
      {"4 bytes at the last 3", 13, 10, "", false},
      {"zero-terminated text cut at the end", 13, 11, "XYZ", true},
      {"beyond the end", 16, 10, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TElem e = Entry(c.addr, c.id);
    e.Size = c.id == 10 ? 4 : 0;
    const std::string text = ReadElemValue(e, 0, true);
    EXPECT_EQ(text, c.read.empty() ? LanText(234) : c.read);
    EXPECT_EQ(SetElemValue(e, c.id == 10 ? "WXYZ" : "W", TInputBase::Decimal), c.writes);
    EXPECT_EQ(std::filesystem::file_size(path), 16u) << "the file never grows";
    EXPECT_FALSE(TargetFileSource().isOpen()) << "the file is closed after each access";
  }
  std::ifstream in(path, std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The third case wrote "W" and a zero at 13 and 14, leaving W, W, 0, Z at the end. The length is
  // given explicitly because the string would otherwise stop at the embedded zero.
  EXPECT_EQ(all, std::string("abcdefghijklWW\0Z", 16));
  FileTargetPath.clear();
  TargetFilesKind = 0;
}

}  // namespace
