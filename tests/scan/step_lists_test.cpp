#include "scan/step_lists.h"

#include <gtest/gtest.h>

#include "core/io_error.h"
#include "core/module_list.h"
#include "core/ports.h"
#include "core/region_list.h"
#include "core/settings.h"
#include "scan_test_util.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds the expected bytes low byte first. It copies code units as they are, so a character
// beyond the BMP comes out as its two surrogates. Without the mark it gives input for the readers.
Bytes Utf16Le(std::u16string_view text, bool bom = true) {
  Bytes b;
  if (bom) b = {0xFF, 0xFE};
  for (char16_t c : text) {
    b.push_back(std::uint8_t(c & 0xFF));
    b.push_back(std::uint8_t(c >> 8));
  }
  return b;
}

// The running target as the tests see it: "game.so" now loads 0x10000 higher
// as module 3 (the module lookups take the table's signatures first, so the
// table stands in for the target); nothing else is loaded.
struct GameTable : TableSide {
  // The order counts: "game.so" stands third, and the region map test expects module number 3 for
  // it.
  std::vector<TSignatureRef> Signatures() override {
    return {{"a", "a", 0x1000, 0x10}, {"b", "b", 0x2000, 0x10}, {"game.so", "game.so", 0x7F0010010000, 0x8000}};
  }
};

class StepListsTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallTableSide(&table); }
  void TearDown() override {
    // The table is a member of the fixture, so its pointer is taken back before the fixture is
    // destroyed.
    InstallTableSide(nullptr);
    FreeModuleList(ModuleList);
    FreeRegionList(ScanRegions);
  }
  GameTable table;
  TempDir tmp;
  // Must stay declared after tmp, because members are initialised in order of declaration and this
  // one calls tmp.
  std::string path = tmp.file("memtemp.l01");
};

TEST_F(StepListsTest, RegionMapBytesAndMovedModule) {
  std::vector<StepRegion> regions(3);
  // The values are name, address, module address, size and number. The number is not written to
  // the file, so the reader has to find it again.
  regions[0] = {"game.so", 0x7F0010002000, 0x7F0010000000, 0x2000, 1};
  regions[1] = {"", 0x10000000, 0, 0x1000, 0};
  regions[2] = {"Old.so", 0x500000, 0x4F0000, 0, 2};
  WriteRegionMap(path, regions);
  Bytes bytes = FileBytes(path);
  // Spelled out by hand, so that an error in Utf16Le cannot hide one in the writer.
  Bytes head = {0xFF, 0xFE, 0x6D, 0, 0x61, 0, 0x70, 0, 0x0D, 0, 0x0A, 0, 0x67, 0, 0x61, 0, 0x6D, 0, 0x65, 0};
  ASSERT_GE(bytes.size(), head.size());
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + head.size()), head);
  EXPECT_EQ(bytes, Utf16Le(u"map\r\ngame.so\r\n7F0010002000\r\n7F0010000000\r\n2000\r\n"
                           u"\r\n10000000\r\n0\r\n1000\r\n"
                           u"Old.so\r\n500000\r\n4F0000\r\n0\r\n"));

  std::vector<StepRegion> list;
  std::uint32_t count = 5;  // an empty list leaves the counters running
  std::uint64_t total = 0x100;
  Settings.StaticAddressOnly = 0;
  ReadRegionMap(path, list, count, total);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(count, 8u);
  EXPECT_EQ(total, 0x100u + 0x3000u);
  // Moved with its module, which is module 3 now.
  EXPECT_EQ(list[0].Addr, 0x7F0010012000u);
  // The distance from the module's base is kept: 0x7F0010002000 - 0x7F0010000000 = 0x2000, and
  // added to the new base 0x7F0010010000 that gives 0x7F0010012000.
  EXPECT_EQ(list[0].AddrModule, 0x7F0010010000u);
  EXPECT_EQ(list[0].Num, 3u);
  EXPECT_EQ(list[0].Size, 0x2000u);
  EXPECT_EQ(list[1].FileName, "");
  EXPECT_EQ(list[1].Addr, 0x10000000u);
  EXPECT_EQ(list[1].AddrModule, 0u);
  // A module that is gone: number 0, the stored addresses kept.
  EXPECT_EQ(list[2].Num, 0u);
  EXPECT_EQ(list[2].Addr, 0x500000u);
  EXPECT_EQ(list[2].AddrModule, 0x4F0000u);

  // A list that was not empty is replaced, and the counters start again;
  // static-only drops the region without a module but counts it.
  Settings.StaticAddressOnly = 1;
  ReadRegionMap(path, list, count, total);
  Settings.StaticAddressOnly = 0;
  // "Old.so" stays although its module is no longer loaded; the region dropped is the one with no
  // name and module address 0. Its 0x1000 bytes are still in the total: 0x2000 + 0x1000 + 0.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].FileName, "game.so");
  EXPECT_EQ(list[1].FileName, "Old.so");
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(total, 0x3000u);
}

TEST_F(StepListsTest, ModuleListRoundTrip) {
  std::vector<StepModule> modules(2);
  modules[0].FileName = "/usr/lib/Game/LibGame.so";
  modules[0].Addr = 0x7F0010000000;
  modules[0].Size = 0x10000;
  modules[1].FileName = "/opt/x/zero";
  modules[1].Addr = 0;
  modules[1].Size = 0;
  WriteModuleList(path, modules);
  EXPECT_EQ(FileBytes(path),
            Utf16Le(u"mod\r\n/usr/lib/Game/LibGame.so\r\n7F0010000000\r\n10000\r\n/opt/x/zero\r\n0\r\n0\r\n"));
  // Starts with one entry, so a reader that appended would return three.
  std::vector<StepModule> back = {StepModule{}};
  ReadModuleList(path, back);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].FileName, modules[0].FileName);
  // The file holds just the path, address and size; the short name and the lower-case forms are
  // derived on reading.
  EXPECT_EQ(back[0].FileNameLOWER, "/usr/lib/game/libgame.so");
  EXPECT_EQ(back[0].Name, "LibGame.so");
  EXPECT_EQ(back[0].NameLOWER, "libgame.so");
  EXPECT_EQ(back[0].Addr, 0x7F0010000000u);
  EXPECT_EQ(back[0].Size, 0x10000u);
  EXPECT_EQ(back[1].Addr, 0u);

  WriteModuleList(path, {});  // a target without modules
  EXPECT_EQ(FileBytes(path), Utf16Le(u"mod\r\n"));
  // The list still holds two entries here, which reading an empty list has to remove.
  ReadModuleList(path, back);
  EXPECT_TRUE(back.empty());
}

TEST_F(StepListsTest, FolderListRoundTripWithNonAsciiNames) {
  std::vector<StepRegion> files(3);
  files[0].FileName = "save.dat";
  files[1].FileName = "Spielstand ü.sav";
  files[2].FileName = "sub/\xF0\x9F\x8E\xAE.bin";  // a character beyond the BMP: a surrogate pair
  WriteFolderList(path, files);
  Bytes bytes = FileBytes(path);
  // U+1F3AE is stored as the units D83C DFAE, that is the bytes 3C D8 AE DF.
  EXPECT_EQ(bytes, Utf16Le(u"fol\r\nsave.dat\r\nSpielstand \u00FC.sav\r\nsub/\U0001F3AE.bin\r\n"));
  std::vector<StepRegion> back;
  std::uint32_t count = 0;
  std::uint64_t total = 0;
  ReadFolderList(path, back, count, total);
  ASSERT_EQ(back.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(back[k].FileName, files[k].FileName);
    EXPECT_EQ(back[k].Num, k + 1);  // file k carries number k, as memtemp.n does
  }
  EXPECT_EQ(count, 3u);
}

TEST_F(StepListsTest, ReadingToleratesLineEndsAndShortGroups) {
  struct Case {
    const char* what;
    Bytes file;
    std::size_t modules;
    std::uint64_t lastSize;
  };
  // Numbers are hexadecimal. A last line without a line end still counts, a group cut off before
  // its size is kept with size 0, and an unreadable address neither drops the entry nor shifts the
  // size after it.
  const Case cases[] = {
      {"LF only, no BOM", Utf16Le(u"mod\n/a\n10\n20\n", false), 1, 0x20},
      {"CR only", Utf16Le(u"mod\r/a\r10\r20\r/b\r30\r40"), 2, 0x40},
      {"cut short", Utf16Le(u"mod\r\n/a\r\n10\r\n20\r\n/b\r\n30"), 2, 0},
      {"bad number", Utf16Le(u"mod\r\n/a\r\nxyz\r\n20\r\n"), 1, 0x20},
      {"stops at an empty name", Utf16Le(u"mod\r\n/a\r\n1\r\n2\r\n\r\n/b\r\n3\r\n4\r\n"), 1, 2},
      {"another kind", Utf16Le(u"map\r\n/a\r\n1\r\n2\r\n"), 0, 0},
      {"empty file", Bytes{}, 0, 0},
  };
  for (const Case& c : cases) {
    PutFile(path, c.file);
    std::vector<StepModule> list;
    ReadModuleList(path, list);
    ASSERT_EQ(list.size(), c.modules) << c.what;
    // For cases that expect no modules, lastSize is not checked, as back() needs an entry.
    if (!list.empty()) {
      EXPECT_EQ(list.back().Size, c.lastSize) << c.what;
    }
  }
}

TEST_F(StepListsTest, FolderListLeadingOutOfTheFolderLoadsNothing) {
  for (std::u16string bad : {u"../etc/passwd", u"/etc/passwd", u"a/../../b"}) {
    // A good name comes first, so the test shows that one bad name rejects the whole list.
    PutFile(path, Utf16Le(u"fol\r\nok.dat\r\n" + bad + u"\r\n"));
    std::vector<StepRegion> list;
    std::uint32_t count = 0;
    std::uint64_t total = 0;
    ReadFolderList(path, list, count, total);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(count, 0u);
  }
  // Two dots inside a longer name are allowed; as a whole path component they are not.
  EXPECT_TRUE(IsSafeListFileName("a..b/c..d"));
  EXPECT_FALSE(IsSafeListFileName(".."));
}

TEST_F(StepListsTest, MissingOrUnwritableListRaisesFileError) {
  std::vector<StepModule> list;
  EXPECT_THROW(ReadModuleList(tmp.file("none"), list), EInOutError);
  EXPECT_THROW(WriteModuleList(tmp.file("no/such/folder"), list), EInOutError);
}

TEST_F(StepListsTest, WritersUseTheTargetsLists) {
  TModuleElem* m = nullptr;
  // m points to the new element, whose name is filled in afterwards; the assertion guards that
  // access.
  ASSERT_TRUE(InsertModuleSorted(ModuleList, 0x1000, 0x10, m));
  m->FileName = "/x/a.so";
  TypeMapProcess r;
  r.FileName = "f.bin";
  r.Size = 9;
  r.Num = 1;
  ScanRegions = {r};
  WriteModuleList(path);
  EXPECT_EQ(FileBytes(path), Utf16Le(u"mod\r\n/x/a.so\r\n1000\r\n10\r\n"));
  WriteFolderList(path);
  EXPECT_EQ(FileBytes(path), Utf16Le(u"fol\r\nf.bin\r\n"));
  WriteRegionMap(path);
  EXPECT_EQ(FileBytes(path), Utf16Le(u"map\r\nf.bin\r\n0\r\n0\r\n9\r\n"));
}

}  // namespace
