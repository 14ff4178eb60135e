// The process map's rows over recorded maps texts: free gaps, reserved
// mappings, images, mapped files and private memory, allocation bases, the
// system and shared flags, and the end of the walk for both widths.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/module_list.h"
#include "core/settings.h"
#include "core/target_state.h"
#include "core/testing.h"
#include "platform/memory_regions.h"
#include "views/process_map.h"
#include "tests/support/scoped_ports.h"

namespace {

using plat::MapsLine;
using namespace plat;  // the region constants

// Files with an inode from 1000 to 1999 are ELF objects.
RegionSnapshot::ImageFacts Classify(void*, const MapsLine& first) {
  // In the texts below, game, libm and libkit (1001 to 1003) fall in this range, while data.bin
  // (500) and /dev/shm/board (600) do not and are expected as MEM_MAPPED. The anonymous and
  // bracketed lines carry inode 0 and are expected as MEM_PRIVATE.
  if (first.inode >= 1000 && first.inode < 2000) return {true, 0};
  return {};
}

// Turns a maps text into a recorded address space, so the tests need no living process. userEnd is
// the top of user space for the recorded width, kUserEnd64 or kUserEnd32.
void Record(TAddressSpace& space, const std::string& maps, const std::string& mainExe, std::uint64_t userEnd) {
  std::vector<MapsLine> lines;
  std::istringstream in(maps);
  std::string line;
  MapsLine m;
  // A line that does not parse is dropped without a failure, so a typo in a text shows up later as
  // a wrong row count or a larger free gap.
  while (std::getline(in, line))
    if (ParseMapsLine(line, m)) lines.push_back(m);
  space.Pid = 4242;
  space.MainExecutable = mainExe;
  space.Regions.Build(lines, userEnd, Classify, nullptr);
}

// 17 mappings, of which the 16 below the user end make 25 rows together with 9 free gaps.
// Neighbours that touch, such as 70020000-70030000 and data.bin at 70030000, have no free row
// between them. The pieces of one file differ in protection, so they remain separate rows that
// share an allocation base.
const char kMaps64[] =
    "00400000-00401000 r--p 00000000 08:01 1001 /opt/game/game\n"
    "00401000-00405000 r-xp 00001000 08:01 1001 /opt/game/game\n"
    "00405000-00406000 rw-p 00005000 08:01 1001 /opt/game/game\n"
    "01000000-01100000 rw-p 00000000 00:00 0 [heap]\n"
    "70000000-70001000 r--p 00000000 08:01 1002 /usr/lib/x86_64-linux-gnu/libm.so.6\n"
    "70001000-70003000 r-xp 00001000 08:01 1002 /usr/lib/x86_64-linux-gnu/libm.so.6\n"
    "70003000-70004000 ---p 00003000 08:01 1002 /usr/lib/x86_64-linux-gnu/libm.so.6\n"
    "70004000-70005000 rw-p 00003000 08:01 1002 /usr/lib/x86_64-linux-gnu/libm.so.6\n"
    "70020000-70030000 ---p 00000000 00:00 0\n"
    "70030000-70031000 r--p 00000000 08:01 500 /usr/share/game/data.bin\n"
    "70031000-70032000 r--p 00001000 08:01 500 /usr/share/game/data.bin\n"
    "70040000-70041000 rw-s 00000000 00:05 600 /dev/shm/board\n"
    "72000000-72001000 r-xp 00000000 08:01 1003 /opt/game/libkit.so\n"
    "7ffd0000-7ffd1000 rw-p 00000000 00:00 0 [stack]\n"
    "7ffd2000-7ffd4000 r--p 00000000 00:00 0 [vvar]\n"
    "7ffd4000-7ffd6000 r-xp 00000000 00:00 0 [vdso]\n"
    "ffffffffff600000-ffffffffff601000 --xp 00000000 00:00 0 [vsyscall]\n";

const char kLibm[] = "/usr/lib/x86_64-linux-gnu/libm.so.6";
const char kKit[] = "/opt/game/libkit.so";

// The field order matters, because the table below fills it by position. A flag of 0 means neither
// system nor shared.
struct ExpectedRow {
  std::uint64_t base, allocBase, size;
  std::uint32_t state, allocProtect, protect, type;
  const char* module;
  char flag;
};

class ProcessMapTest : public ::testing::Test {
 protected:
  // The module lists and Settings are globals, so they are emptied and reset before each test.
  // TargetObject 0 selects a process as the target; with 1, CollectProcessMap returns no rows.
  void SetUp() override {
    SetDefaultOptions();
    Settings.TargetObject = 0;
    FreeModuleList(ModuleList);
    FreeModuleList(OwnModuleList);
    // This program maps libkit.so and libm too: libm stays a system module.
    for (const char* path : {kLibm, kKit}) {
      TModuleElem* node = nullptr;
      // Comparing pointers works here because the loop runs over these very arrays. The bases
      // differ from the target's 0x70000000 and 0x72000000, so a shared flag cannot come from
      // equal addresses and has to come from the file name.
      const std::uint64_t base = path == kLibm ? 0x7f0000000000ull : 0x7f1000000000ull;
      ASSERT_TRUE(InsertModuleSorted(OwnModuleList, base, 0x1000, node));
      // Both paths are already lower case, so one string serves for both names.
      node->FileName = node->FileNameLOWER = path;
    }
  }
  // The recorded space is detached before the lists are freed, so no later test can reach a
  // TAddressSpace that was local to this one.
  void TearDown() override {
    testing_hooks::UseRecordedTargetSpace(nullptr);
    FreeModuleList(ModuleList);
    FreeModuleList(OwnModuleList);
    ResetTargetState();
  }
};

// Each set bit adds its word with a trailing blank, in ascending order of the bits, and unknown
// bits add nothing. For example, 0x1000 | 0x20000 gives "COMMIT PRIVATE ". The trailing blank is
// part of the cell text that other tests compare.
TEST(ProcessMapTexts, WordsOfStatesAndProtections) {
  const std::pair<std::uint32_t, const char*> states[] = {
      {0, ""},
      {0x1000 | 0x20000, "COMMIT PRIVATE "},
      {0x10000, "FREE "},
      {0x1000000 | 0x2000, "RESERVE IMAGE "},
      {0x40000, "MAPPED "},
      {0x4 | 0x80000, ""},  // no state or type bit
  };
  for (const auto& [flags, text] : states) EXPECT_EQ(RegionStateText(flags), text) << std::hex << flags;
  // Some of these combinations are unusual for a real page. They are there so that the cases
  // together cover every bit from 0x1 to 0x400 as well as the order of the words.
  const std::pair<std::uint32_t, const char*> protections[] = {
      {0, ""},
      {0x20, "EXECUTE_READ "},
      {0x1 | 0x4 | 0x100, "NOACCESS READWRITE GUARD "},
      {0x2 | 0x8 | 0x10 | 0x40 | 0x80 | 0x200 | 0x400,
       "READONLY WRITECOPY EXECUTE EXECUTE_READWRITE EXECUTE_WRITECOPY NOCACHE WRITECOMBINE "},
      {0x1000, ""},
  };
  for (const auto& [flags, text] : protections) EXPECT_EQ(RegionProtectText(flags), text) << std::hex << flags;
}

TEST_F(ProcessMapTest, RegionsOfA64BitSpace) {
  TAddressSpace space;
  Record(space, kMaps64, "/opt/game/game", kUserEnd64);
  // The module list has to be built from the same space first, since ProcessMapRegions takes it as
  // an input.
  BuildModuleList(ModuleList, space, true);
  const std::vector<TProcessMapRow> rows = ProcessMapRegions(space, ModuleList, 0x800000000000ull);

  // A free row has no allocation base, allocation protection or type, and its protection is
  // PAGE_NOACCESS. Its size is the distance to the next mapping: 0x70020000 - 0x70005000 =
  // 0x1B000. Pieces of one allocation repeat the base and protection of the first piece, so game's
  // code at 0x401000 has allocation base 0x400000 and PAGE_READONLY, although its own protection
  // is PAGE_EXECUTE_READ. Reserved rows have protection 0.
  const ExpectedRow expected[] = {
      {0, 0, 0x400000, MEM_FREE, 0, PAGE_NOACCESS, 0, "", 0},
      {0x400000, 0x400000, 0x1000, MEM_COMMIT, PAGE_READONLY, PAGE_READONLY, MEM_IMAGE, "/opt/game/game", 0},
      {0x401000, 0x400000, 0x4000, MEM_COMMIT, PAGE_READONLY, PAGE_EXECUTE_READ, MEM_IMAGE, "/opt/game/game", 0},
      {0x405000, 0x400000, 0x1000, MEM_COMMIT, PAGE_READONLY, PAGE_READWRITE, MEM_IMAGE, "/opt/game/game", 0},
      {0x406000, 0, 0x1000000 - 0x406000, MEM_FREE, 0, PAGE_NOACCESS, 0, "", 0},
      {0x1000000, 0x1000000, 0x100000, MEM_COMMIT, PAGE_READWRITE, PAGE_READWRITE, MEM_PRIVATE, "[heap]", 0},
      {0x1100000, 0, 0x70000000 - 0x1100000, MEM_FREE, 0, PAGE_NOACCESS, 0, "", 0},
      {0x70000000, 0x70000000, 0x1000, MEM_COMMIT, PAGE_READONLY, PAGE_READONLY, MEM_IMAGE, kLibm, '1'},
      {0x70001000, 0x70000000, 0x2000, MEM_COMMIT, PAGE_READONLY, PAGE_EXECUTE_READ, MEM_IMAGE, kLibm, '1'},
      // The library's "---p" gap holds its place only.
      {0x70003000, 0x70000000, 0x1000, MEM_RESERVE, PAGE_READONLY, 0, MEM_IMAGE, kLibm, '1'},
      {0x70004000, 0x70000000, 0x1000, MEM_COMMIT, PAGE_READONLY, PAGE_READWRITE, MEM_IMAGE, kLibm, '1'},
      {0x70005000, 0, 0x1B000, MEM_FREE, 0, PAGE_NOACCESS, 0, "", 0},
      {0x70020000, 0x70020000, 0x10000, MEM_RESERVE, PAGE_NOACCESS, 0, MEM_PRIVATE, "", 0},
      {0x70030000, 0x70030000, 0x1000, MEM_COMMIT, PAGE_READONLY, PAGE_READONLY, MEM_MAPPED,
       "/usr/share/game/data.bin", 0},
      // The second piece of the same file: one allocation from the first.
      {0x70031000, 0x70030000, 0x1000, MEM_COMMIT, PAGE_READONLY, PAGE_READONLY, MEM_MAPPED,
       "/usr/share/game/data.bin", 0},
      {0x70032000, 0, 0xE000, MEM_FREE, 0, PAGE_NOACCESS, 0, "", 0},
      {0x70040000, 0x70040000, 0x1000, MEM_COMMIT, PAGE_READWRITE, PAGE_READWRITE, MEM_MAPPED, "/dev/shm/board", 0},
      {0x70041000, 0, 0x72000000 - 0x70041000, MEM_FREE, 0, PAGE_NOACCESS, 0, "", 0},
      {0x72000000, 0x72000000, 0x1000, MEM_COMMIT, PAGE_EXECUTE_READ, PAGE_EXECUTE_READ, MEM_IMAGE, kKit, '2'},
      {0x72001000, 0, 0x7ffd0000 - 0x72001000, MEM_FREE, 0, PAGE_NOACCESS, 0, "", 0},
      {0x7ffd0000, 0x7ffd0000, 0x1000, MEM_COMMIT, PAGE_READWRITE, PAGE_READWRITE, MEM_PRIVATE, "[stack]", 0},
      {0x7ffd1000, 0, 0x1000, MEM_FREE, 0, PAGE_NOACCESS, 0, "", 0},
      // The kernel's pseudo mappings keep their names; [vvar] cannot be read.
      {0x7ffd2000, 0x7ffd2000, 0x2000, MEM_COMMIT, PAGE_NOACCESS, PAGE_NOACCESS, MEM_PRIVATE, "[vvar]", 0},
      {0x7ffd4000, 0x7ffd4000, 0x2000, MEM_COMMIT, PAGE_EXECUTE_READ, PAGE_EXECUTE_READ, MEM_PRIVATE, "[vdso]", 0},
      // The last region reaches the top of user space; [vsyscall] lies above it.
      {0x7ffd6000, 0, 0x800000000000ull - 0x7ffd6000, MEM_FREE, 0, PAGE_NOACCESS, 0, "", 0},
  };
  // This has to stop the test on a mismatch, because the loop runs to rows.size() and would read
  // past the end of expected.
  ASSERT_EQ(rows.size(), std::size(expected));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const TProcessMapRow& r = rows[i];
    const ExpectedRow& e = expected[i];
    SCOPED_TRACE(testing::Message() << "row " << i + 1 << " at 0x" << std::hex << e.base);
    EXPECT_EQ(r.Base, e.base);
    EXPECT_EQ(r.AllocationBase, e.allocBase);
    EXPECT_EQ(r.Size, e.size);
    EXPECT_EQ(r.State, e.state);
    EXPECT_EQ(r.AllocationProtect, e.allocProtect);
    EXPECT_EQ(r.Protect, e.protect);
    EXPECT_EQ(r.Type, e.type);
    EXPECT_EQ(r.Module, e.module);
    EXPECT_EQ(r.Flag, e.flag);
  }
}

// A 32-bit target on a 64-bit kernel has its libraries and stack above
// 3 GiB: the i386 build's walk covers the whole 4 GiB and lists them.
TEST_F(ProcessMapTest, TheI386WalkCoversTheWhole4GiBAndWritesEightDigits) {
  TAddressSpace space;
  Record(space,
         "08048000-08049000 r-xp 00000000 08:01 1001 /opt/game/game32\n"
         "09000000-09021000 rw-p 00000000 00:00 0 [heap]\n"
         "f7e00000-f7e01000 r-xp 00000000 08:01 1002 /usr/lib/i386-linux-gnu/libc.so.6\n"
         "fffdd000-ffffe000 rw-p 00000000 00:00 0 [stack]\n",
         "/opt/game/game32", kUserEnd32);
  BuildModuleList(ModuleList, space, true);
  // The constant depends on the build, so it is checked just in the 32-bit one. The walks below
  // get their end as a number and run in both builds.
  if (!kBuild64) {
    EXPECT_EQ(kProcessMapEnd, 0x100000000ull);
  }
  const std::vector<TProcessMapRow> rows = ProcessMapRegions(space, ModuleList, 0x100000000ull);
  // Four mappings with a free gap before, between and after them: rows[1] is the game, rows[3] the
  // heap, rows[5] libc and rows[7] the stack.
  ASSERT_EQ(rows.size(), 9u);
  EXPECT_EQ(rows[4].Base, 0x09021000u);
  EXPECT_EQ(rows[4].Size, 0xf7e00000u - 0x09021000u);
  EXPECT_EQ(rows[4].State, MEM_FREE);
  EXPECT_EQ(rows[5].Module, "/usr/lib/i386-linux-gnu/libc.so.6");
  // libc is not in OwnModuleList, so the system flag does not depend on this program mapping the
  // library too.
  EXPECT_EQ(rows[5].Flag, '1');
  EXPECT_EQ(rows[7].Base, 0xfffdd000u) << "the stack";
  EXPECT_EQ(rows.back().Base + rows.back().Size, 0x100000000ull);
  EXPECT_EQ(ProcessMapCells(rows[1], 2, 8)[1], "08048000");
  EXPECT_EQ(ProcessMapCells(rows[1], 2, 8)[2], "08048000");
  EXPECT_EQ(ProcessMapCells(rows[7], 2, 8)[1], "FFFDD000");

  // Walked to the 64-bit end, the same rows.
  const std::vector<TProcessMapRow> whole = ProcessMapRegions(space, ModuleList, 0x800000000000ull);
  // The last free row is bounded by the kUserEnd32 given to Record, not by the larger end of the
  // walk. It stays at 0xFFFFE000 with size 0x2000 in both walks.
  ASSERT_EQ(whole.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(whole[i].Base, rows[i].Base) << i;
    EXPECT_EQ(whole[i].Size, rows[i].Size) << i;
  }
}

TEST(ProcessMapCellsTest, CellsOfFreeAndModuleRows) {
  TProcessMapRow free;
  free.Base = 0x10000;
  free.Size = 0x1000;
  free.State = MEM_FREE;
  free.Protect = PAGE_NOACCESS;
  // The address is padded to the 12 digits asked for, while the size is plain hex. An allocation
  // base of 0 gives an empty cell, not a row of zeros, and so do the absent allocation protection,
  // type, module and flag.
  EXPECT_EQ(ProcessMapCells(free, 3, 12),
            (std::vector<std::string>{"3", "000000010000", "", "1000", "FREE ", "", "NOACCESS ", "", "", ""}));

  TProcessMapRow lib;
  lib.Base = 0x7F12AB001000ull;
  lib.AllocationBase = 0x7F12AB000000ull;
  lib.Size = 0x23000;
  lib.State = MEM_COMMIT;
  lib.AllocationProtect = PAGE_READONLY;
  lib.Protect = PAGE_EXECUTE_READ;
  lib.Type = MEM_IMAGE;
  lib.Module = kLibm;
  lib.Flag = '1';
  EXPECT_EQ(ProcessMapCells(lib, 251, 12),
            (std::vector<std::string>{"251", "7F12AB001000", "7F12AB000000", "23000", "COMMIT ", "READONLY ",
                                      "EXECUTE_READ ", "IMAGE ", kLibm, "1"}));
}

// The colours hold blue in the high byte and red in the low one. Flag 2 is 0xB7F6F5 here, and the
// window test finds it painted as RGB 0xF5F6B7. The colours of flag 1 and of plain rows read the
// same both ways, so flag 2 is the case that shows a swapped order.
TEST(ProcessMapColours, ByFlagAndCurrentRow) {
  const struct {
    const char* flag;
    bool current;
    std::uint32_t colour;
  } cases[] = {
      {"1", false, 0xCCFFCC}, {"1", true, 0xC0DCC0}, {"2", false, 0xB7F6F5},
      {"2", true, 0x00FFFF},  {"", false, 0xFFFFFF},  {"", true, 0xC0C0C0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ProcessMapRowColour(c.flag, c.current), c.colour) << c.flag << " " << c.current;
}

// The range is read back from the hex text in cells 1 (address) and 3 (size), and last is
// inclusive: 0x10000 + 0x1000 - 1 = 0x10FFF.
TEST(ProcessMapRange, SearchRangeOfARow) {
  std::uint64_t first = 0, last = 0;
  std::vector<std::string> cells = {"1", "000000010000", "", "1000", "COMMIT ", "", "", "", "", ""};
  ASSERT_TRUE(ProcessMapBlockRange(cells, first, last));
  EXPECT_EQ(first, 0x10000u);
  EXPECT_EQ(last, 0x10FFFu);
  // The last region below the top of user space ends right below it.
  cells[1] = "7FFFFFFF0000";
  cells[3] = "10000";
  ASSERT_TRUE(ProcessMapBlockRange(cells, first, last));
  EXPECT_EQ(last, 0x7FFFFFFFFFFFull);
  // A missing address or size, text that is not hex and a row without cells give no range. Neither
  // does size 0, whose inclusive end, 0xFFFF, would lie below its start.
  for (const auto& bad : {std::vector<std::string>{"1", "", "", "1000"},
                          std::vector<std::string>{"1", "10000", "", ""},
                          std::vector<std::string>{"1", "10000", "", "0"},
                          std::vector<std::string>{"1", "XYZ", "", "1000"}, std::vector<std::string>{}})
    EXPECT_FALSE(ProcessMapBlockRange(bad, first, last));
}

TEST(ProcessMapExport, SheetOfTheGrid) {
  const std::vector<std::vector<std::string>> grid = {
      {" № ", "Address", "Alloc", "Size", "State", "AP", "P", "Type", "Module", ""},
      {"1", "000000000000", "", "400000", "FREE ", "", "NOACCESS ", "", "", ""},
      {"2", "000070000000", "000070000000", "1000", "COMMIT ", "READONLY ", "READONLY ", "IMAGE ", kLibm, "1"},
      {"3", "000072000000", "000072000000", "1000", "COMMIT ", "", "", "IMAGE ", kKit, "2"},
  };
  const TProcessMapSheet sheet = ProcessMapSheet(grid, {30, 90, 90, 50, 60, 80, 80, 5, 300, -1});
  ASSERT_EQ(sheet.Columns.size(), 9u);
  // Pixel widths become a sixth as whole numbers: 90 gives 15, 80 gives 13 and 50 gives 8. The 5
  // pixel column gives 1, not 0. The tenth width, -1, belongs to the flag column and has no entry.
  const double widths[9] = {5, 15, 15, 8, 10, 13, 13, 1, 50};
  for (int k = 0; k < 9; ++k) EXPECT_EQ(sheet.Columns[k].Width, widths[k]) << k;
  EXPECT_EQ(sheet.Columns[8].Title, "Module");
  ASSERT_EQ(sheet.Rows.size(), 4u);  // N regions, N + 1 rows
  // The first colour is the header's grey. The others follow the flag in the last grid cell, which
  // still decides the colour although it is not exported, and they are the colours of rows that
  // are not current.
  const std::uint32_t colours[4] = {0xC0C0C0, 0xFFFFFF, 0xCCFFCC, 0xB7F6F5};
  for (int r = 0; r < 4; ++r) {
    EXPECT_EQ(sheet.Rows[r].OleColor, colours[r]) << r;
    ASSERT_EQ(sheet.Rows[r].Cells.size(), 9u) << "the flag column stays out";
  }
  EXPECT_EQ(sheet.Rows[2].Cells[1], "000070000000");  // text, leading zeros kept
  EXPECT_EQ(sheet.Rows[2].Cells[8], kLibm);
}

TEST_F(ProcessMapTest, CollectReadsTheTargetAndNothingInFilesMode) {
  TAddressSpace space;
  Record(space, kMaps64, "/opt/game/game", kUserEnd64);
  // Declared after space, so the guard is destroyed first and the recorded pointer does not
  // outlive what it points to.
  testsupport::ScopedRecordedTargetSpace spaceGuard(&space);
  TargetPid = space.Pid;
  // Starts with three stale rows to show that CollectProcessMap replaces the content and does not
  // append: 25 rows, not 28.
  std::vector<TProcessMapRow> rows(3);
  ASSERT_TRUE(CollectProcessMap(rows));
  EXPECT_EQ(rows.size(), 25u);
  EXPECT_EQ(rows[7].Flag, '1');
  // SetUp emptied the list and this test does not call BuildModuleList, so the collecting itself
  // has filled it.
  EXPECT_FALSE(ModuleList.Empty());

  Settings.TargetObject = 1;
  EXPECT_FALSE(CollectProcessMap(rows));
  // The 25 rows from the first call are still in the vector here, so a refusal has to clear it, or
  // the caller would go on showing the old process.
  EXPECT_TRUE(rows.empty());
}

}  // namespace
