// The freeze engine over an in-memory target: what each freeze kind takes
// over or writes back, which entries a tick writes, when chains are walked
// again, and the frozen count and timer that follow the list.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

#include "core/pass_view.h"
#include "core/target_state.h"
#include "value_fixture.h"
#include "tests/support/scoped_ports.h"

namespace {

// Counts the reads at one address (a chain's base).
class CountingSource : public testsupport::FakeMemorySource {
 public:
  std::uint64_t watched = 0;
  int watchedReads = 0;
  plat::IoResult read(std::uint64_t addr, void* buf, std::size_t len) override {
    if (addr == watched) ++watchedReads;
    return FakeMemorySource::read(addr, buf, len);
  }
};

class FreezeTest : public ValueTest {
 protected:
  void SetUp() override {
    ValueTest::SetUp();
    FreezeTick = 0;
    FreezeBusy = false;
    FreezeTarget = TTargetIdentity{};
  }
  // An entry added at addr and frozen with a freeze type.
  TElem& Frozen(std::uint64_t addr, std::uint8_t id, std::uint8_t freezeType) {
    AddElem(false, addr, "", "", id, false, 1, 4, false, false, "", "", nullptr, false, 0, false, 0, false, "");
    TElem& e = *LastElem();
    e.FreezeType = freezeType;
    const int row = static_cast<int>(ElemCount());
    FreezeSelected(true, row, row);
    return e;
  }
};

Bytes F32(float f) {
  Bytes b(4);
  std::memcpy(b.data(), &f, 4);
  return b;
}

TEST_F(FreezeTest, EachKindTakesOverOrWritesBack) {
  struct Step {
    Bytes target;  // what the target writes before the tick
    Bytes after;   // what the tick leaves there
  };
  struct Case {
    const char* name;
    std::uint8_t id;
    std::uint8_t freezeType;
    int integerView;
    Bytes frozen;
    const char* min;
    const char* max;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"keep", 4, 0, 0, LE(100, 4), nullptr, nullptr, {{LE(150, 4), LE(100, 4)}, {LE(50, 4), LE(100, 4)}}},
      {"rise: 150 taken over, then 120 written back", 4, 1, 0, LE(100, 4), nullptr, nullptr,
       {{LE(150, 4), LE(150, 4)}, {LE(120, 4), LE(150, 4)}}},
      {"fall", 4, 2, 0, LE(100, 4), nullptr, nullptr, {{LE(150, 4), LE(100, 4)}, {LE(60, 4), LE(60, 4)}}},
      {"rise 5 to -1, signed view: written back", 4, 1, 1, LE(5, 4), nullptr, nullptr,
       {{LE(0xFFFFFFFF, 4), LE(5, 4)}}},
      {"rise 5 to -1, unsigned view: taken over", 4, 1, 0, LE(5, 4), nullptr, nullptr,
       {{LE(0xFFFFFFFF, 4), LE(0xFFFFFFFF, 4)}}},
      {"3-byte integer compares unsigned in any view", 3, 1, 1, LE(0x10, 3), nullptr, nullptr,
       {{LE(0xFFFFFF, 3), LE(0xFFFFFF, 3)}}},
      {"range 10..20 on 2 bytes: 15 taken over, 25 written back", 2, 3, 0, LE(12, 2), "10", "20",
       {{LE(15, 2), LE(15, 2)}, {LE(25, 2), LE(15, 2)}, {LE(20, 2), LE(20, 2)}, {LE(9, 2), LE(20, 2)}}},
      // Big-endian: 255 < 256 as numbers, though its stored bytes compare greater.
      {"byte-reversed fall compares numbers", 15, 2, 0, {0, 0, 1, 0}, nullptr, nullptr,
       {{{0, 0, 0, 0xFF}, {0, 0, 0, 0xFF}}, {{0, 0, 2, 0}, {0, 0, 0, 0xFF}}}},
      {"float rise: not a number never taken over", 6, 1, 0, F32(1.5f), nullptr, nullptr,
       {{F32(std::numeric_limits<float>::quiet_NaN()), F32(1.5f)}, {F32(2.5f), F32(2.5f)}}},
      {"text rise: always written back", 10, 1, 0, {'a', 'b', 'c', 'd'}, nullptr, nullptr,
       {{{'w', 'x', 'y', 'z'}, {'a', 'b', 'c', 'd'}}}},
      {"freeze type outside 0..3: never written", 4, 7, 0, LE(100, 4), nullptr, nullptr,
       {{LE(150, 4), LE(150, 4)}}},
  };
  std::uint64_t at = kData;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings.IntegerView = static_cast<std::uint8_t>(c.integerView);
    Put(at, c.frozen);
    TElem& e = Frozen(at, c.id, c.freezeType);
    if (c.min) SetElemMin(e, c.min, TInputBase::Decimal);
    if (c.max) SetElemMax(e, c.max, TInputBase::Decimal);
    ASSERT_TRUE(e.BufValid);
    for (const Step& s : c.steps) {
      Put(at, s.target);
      RefreshFreeze();
      EXPECT_EQ(Get(at, s.after.size()), s.after);
    }
    EXPECT_FALSE(FreezeBusy);
    at += 0x10;
  }
  EXPECT_EQ(FrozenCount, ElemCount()) << "the type outside 0..3 counts as frozen";
  EXPECT_EQ(FreezeTypeMark(*LastElem()), "");
}

TEST_F(FreezeTest, EveryFrozenEntryIsWrittenWhateverHappensToTheOthers) {
  // A hidden entry, one on a read-only page, one whose chain broke, one
  // never read, and a plain one: only the readable and writable ones change.
  mem.add(0x60000000, LE(1, 4), false);
  GroupElem shown = Groups.AddGroup("shown", false);
  GroupElem hidden = Groups.AddGroup("hidden", false);
  Put(kData, LE(10, 4));
  Put(kData + 0x10, LE(20, 4));
  TElem& hiddenOne = Frozen(kData, 4, 0);
  hiddenOne.Group = hidden;
  TElem& readOnly = Frozen(0x60000000, 4, 0);
  readOnly.Group = shown;
  const std::uint64_t end = LayChain(kData + 0x100, {0x10}, kHeap);
  Put(end, LE(33, 4));
  AddElem(false, kData + 0x100, "", "", 4, false, 1, 4, false, false, "", "", shown, false, 0, false, 0, false, "");
  TElem& chained = *LastElem();
  chained.IsPointer = true;
  chained.PointerLevel = 1;
  chained.Offset[0] = 0x10;
  FreezeSelected(true, 3, 3);
  TElem& neverRead = Frozen(0x70000000, 4, 0);
  neverRead.Group = shown;
  TElem& plain = Frozen(kData + 0x10, 4, 0);
  plain.Group = shown;
  ASSERT_FALSE(neverRead.BufValid);
  TTableInfo.VisibleGroup = shown;
  ASSERT_FALSE(IsElemVisible(hiddenOne));

  Put(kData, LE(11, 4));
  Put(kData + 0x10, LE(21, 4));
  Put(kData + 0x100, LE(0x50000000, 8));  // the chain now leads into a hole
  Put(end, LE(34, 4));
  FreezeTick = 10;                          // this tick walks the chains
  RefreshFreeze();
  EXPECT_EQ(Get32(kData), 10u) << "hidden entries are written too";
  EXPECT_EQ(Get32(kData + 0x10), 20u);
  EXPECT_TRUE(readOnly.ErrorFlag);
  EXPECT_TRUE(chained.ErrorFlag);
  EXPECT_EQ(Get32(end), 34u) << "the walk went elsewhere: the old place is left alone";
  EXPECT_EQ(FrozenCount, 5u) << "failing entries stay frozen";

  // The never-read entry writes nothing until a read gives it a value.
  mem.add(0x70000000, LE(77, 4));
  RefreshFreeze();
  EXPECT_EQ(Get32(0x70000000), 77u);
  EXPECT_TRUE(neverRead.BufValid);
  Put(0x70000000, LE(88, 4));
  RefreshFreeze();
  EXPECT_EQ(Get32(0x70000000), 77u);

  // A target that ends in the middle leaves nothing hanging.
  mem.vanish();
  RefreshFreeze();
  EXPECT_FALSE(FreezeBusy);
  EXPECT_TRUE(plain.ErrorFlag);
  EXPECT_EQ(FrozenCount, 5u);
}

TEST_F(FreezeTest, KeepTypeChainsAreWalkedOnEveryEleventhTickOnly) {
  CountingSource counting;
  for (auto [base, size] : {std::pair{kData, kDataSize}, {kHeap, kHeapSize}}) counting.add(base, Bytes(size, 0));
  testsupport::ScopedMemorySource countingGuard(&counting);
  const std::uint64_t base = kData + 0x200;
  std::uint64_t end = 0;
  {
    std::uint64_t at = base;
    for (std::uint64_t node : {kHeap + 0x100, kHeap + 0x200}) {
      const Bytes p = LE(node, 8);
      counting.write(at, p.data(), 8);
      at = node + 8;
    }
    end = at;
  }
  const Bytes v = LE(42, 4);
  counting.write(end, v.data(), 4);
  AddElem(false, base, "", "", 4, false, 1, 4, false, false, "", "", nullptr, false, 0, false, 0, false, "");
  TElem& e = *LastElem();
  e.IsPointer = true;
  e.PointerLevel = 2;
  e.Offset[0] = 8;
  e.Offset[1] = 8;
  FreezeSelected(true, 1, 1);
  ASSERT_TRUE(e.BufValid);
  ASSERT_EQ(e.RealAddr, end);
  counting.watchedReads = 0;
  counting.watched = base;
  std::vector<int> walked;
  for (int tick = 1; tick <= 33; ++tick) {
    const int before = counting.watchedReads;
    RefreshFreeze();
    if (counting.watchedReads != before) walked.push_back(tick);
  }
  EXPECT_EQ(walked, (std::vector<int>{11, 22, 33}));
  EXPECT_EQ(FreezeTick, 0);
}

TEST_F(FreezeTest, FrozenCountFollowsTheListAndTheTimerFollowsAtOnce) {
  for (int i = 0; i < 3; ++i) {
    Put(kData + 4 * static_cast<std::uint64_t>(i), LE(static_cast<std::uint64_t>(i), 4));
    AddElem(false, kData + 4 * static_cast<std::uint64_t>(i), "", "", 4, false, 1, 4, false, false, "", "", nullptr,
            false, 0, false, 0, false, "");
  }
  RebuildTableRows();
  LastElem()->FreezeType = 3;
  UnselectAllRows();
  MarkRow(1);
  MarkRow(3);
  FreezeSelected(true, 0, 0);
  EXPECT_EQ(FrozenCount, 2u);
  EXPECT_TRUE(AnyFrozen);
  EXPECT_EQ(timerShell.anyFrozenAtResume.back(), true) << "the timers resume with the new state";
  EXPECT_EQ(timerShell.pauses, timerShell.resumes);
  EXPECT_EQ(TableCell(0, 1), "x");
  EXPECT_EQ(TableCell(0, 3), "><");
  EXPECT_EQ(TableCell(0, 2), "");

  // A path elsewhere copies a frozen entry without counting it.
  ElemList.push_back(std::make_unique<TListElem>(*ElemList.front()));
  RebuildTableRows();
  ToggleFreezeAtRow(2);
  EXPECT_EQ(FrozenCount, 4u);
  EXPECT_EQ(timerShell.freezeTimer.back(), true);
  for (int row : {1, 2, 3}) ToggleFreezeAtRow(row);
  EXPECT_EQ(FrozenCount, 1u);
  ASSERT_TRUE(AnyFrozen) << "the copy is still frozen";
  ToggleFreezeAtRow(4);
  EXPECT_EQ(FrozenCount, 0u);
  EXPECT_FALSE(AnyFrozen);
  EXPECT_EQ(timerShell.freezeTimer.back(), false) << "unfreezing the last entry stops the timer at once";
  EXPECT_EQ(TableCell(0, 4), "");
}

TEST_F(FreezeTest, AFrozenTextIsWrittenWholeAfterAShorterOneWasRead) {
  struct Case {
    const char* name;
    std::uint8_t id;
    Bytes frozen;
    Bytes target;
  };
  const Case cases[] = {
      {"zero-terminated", 11, {'H', 'e', 'l', 'l', 'o', 0}, {'H', 'i', 0, 'X', 'Y', 'Z'}},
      {"length byte first", 12, {5, 'H', 'e', 'l', 'l', 'o'}, {2, 'H', 'i', 'X', 'Y', 'Z'}},
  };
  std::uint64_t at = kData;
  for (const Case& c : cases) {
    for (std::uint8_t type : {0, 1}) {
      SCOPED_TRACE(std::string(c.name) + (type ? ", rise" : ", keep"));
      Put(at, c.frozen);
      TElem& e = Frozen(at, c.id, type);
      ASSERT_EQ(e.Size, c.frozen.size());
      Put(at, c.target);
      ReadElemValue(e, 0, false);  // the table's refresh takes the shorter length
      ASSERT_EQ(e.Size, 3u);
      RefreshFreeze();
      EXPECT_EQ(Get(at, c.frozen.size()), c.frozen);
      at += 0x10;
    }
  }
}

TEST_F(FreezeTest, MarksAndABusyTick) {
  const std::pair<int, const char*> marks[] = {{0, "x"}, {1, ">"}, {2, "<"}, {3, "><"}, {4, ""}, {255, ""}};
  for (auto [type, mark] : marks) {
    TElem e;
    e.FreezeType = static_cast<std::uint8_t>(type);
    EXPECT_EQ(FreezeTypeMark(e), mark) << type;
  }
  Put(kData, LE(3, 4));
  Frozen(kData, 4, 0);
  Put(kData, LE(4, 4));
  FreezeBusy = true;  // a tick still running
  RefreshFreeze();
  EXPECT_EQ(Get32(kData), 4u);
  FreezeBusy = false;
  RefreshFreeze();
  EXPECT_EQ(Get32(kData), 3u);
  // Unfreezing keeps Buf; freezing again takes the current value.
  FreezeSelected(false, 1, 1);
  Put(kData, LE(9, 4));
  RefreshFreeze();
  EXPECT_EQ(Get32(kData), 9u);
  EXPECT_FALSE(AnyFrozen);
  EXPECT_EQ(timerShell.freezeTimer.back(), false) << "a tick with nothing frozen stops its timer";
  FreezeSelected(true, 1, 1);
  Put(kData, LE(10, 4));
  RefreshFreeze();
  EXPECT_EQ(Get32(kData), 9u);
}

}  // namespace

namespace {

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void PutLE32(const std::string& path, std::uint64_t at, std::uint32_t v) {
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(static_cast<std::streamoff>(at));
  const Bytes b = LE(v, 4);
  f.write(reinterpret_cast<const char*>(b.data()), 4);
}

std::uint32_t GetLE32(const std::string& path, std::uint64_t at) {
  const std::string all = FileBytes(path);
  std::uint32_t v = 0;
  if (all.size() >= at + 4) std::memcpy(&v, all.data() + at, 4);
  return v;
}

// Files mode: an entry frozen in one file writes nothing into another file
// chosen in the box (its bytes stay as they were) and says so; back in its
// own file it is written again; frozen again in the other file, it is
// written there.
TEST_F(FreezeTest, AFrozenEntryWritesNothingIntoAnotherFileUntilFrozenAgain) {
  InstallMemorySource(nullptr);
  testing_hooks::UseRecordedTargetSpace(nullptr);
  FreezeTarget = TTargetIdentity{};
  HeadlessView().clear();
  testsupport::TempDir dir("freeze-files");
  const std::string first = dir.file("first.sav"), second = dir.file("second.sav");
  constexpr std::uint64_t at = 0x100000;
  for (const std::string& path : {first, second}) {
    std::ofstream out(path, std::ios::binary);
    for (std::uint64_t i = 0; i < at + 16; ++i) out.put(static_cast<char>(i * 7 + (path == first)));
  }
  Settings.TargetObject = 1;
  TargetFilesKind = 1;
  FileTargetPath = first;
  struct Reset {
    ~Reset() {
      FileTargetPath.clear();
      TargetFilesKind = 0;
      Settings.TargetObject = 0;
    }
  } reset;
  PutLE32(first, at, 4242);
  TElem& e = Frozen(at, 4, 0);
  ASSERT_TRUE(e.BufValid);
  PutLE32(first, at, 1);
  RefreshFreeze();
  ASSERT_EQ(GetLE32(first, at), 4242u) << "not frozen in its own file";

  // Another file chosen: the freeze timer runs on, and the file keeps its bytes.
  FileTargetPath = second;
  const std::string kept = FileBytes(second);
  for (int tick = 0; tick < 12; ++tick) RefreshFreeze();
  EXPECT_EQ(FileBytes(second), kept) << "written into a file it was not frozen in";
  const std::vector<std::string> status = HeadlessView().statusTexts();
  ASSERT_EQ(status.size(), 1u) << "the pause said once";
  EXPECT_NE(status[0].find("Freezing paused"), std::string::npos) << status[0];
  EXPECT_NE(status[0].find(first), std::string::npos) << status[0];
  EXPECT_NE(status[0].find(second), std::string::npos) << status[0];
  EXPECT_TRUE(e.Freeze && AnyFrozen) << "the entry stays frozen";

  // Its own file again: written there.
  FileTargetPath = first;
  PutLE32(first, at, 2);
  RefreshFreeze();
  EXPECT_EQ(GetLE32(first, at), 4242u);

  // Frozen again in the other file: the user's choice, written there.
  FileTargetPath = second;
  RefreshFreeze();
  EXPECT_EQ(FileBytes(second), kept);
  FreezeSelected(true, 1, 1);
  RefreshFreeze();
  EXPECT_EQ(GetLE32(second, at), 4242u);
}

// Unfrozen while freezing paused, the entries leave "Nothing is frozen now."
// in the status line; a freeze after it says what is frozen now, by the
// command or by a click in the freeze column.
TEST_F(FreezeTest, AFreezeAfterNothingWasFrozenSaysWhatIsFrozen) {
  InstallMemorySource(nullptr);
  testing_hooks::UseRecordedTargetSpace(nullptr);
  testsupport::TempDir dir("freeze-said");
  const std::string first = dir.file("first.sav"), second = dir.file("second.sav");
  for (const std::string& path : {first, second}) std::ofstream(path, std::ios::binary) << std::string(64, '\0');
  Settings.TargetObject = 1;
  TargetFilesKind = 1;
  struct Reset {
    ~Reset() {
      FileTargetPath.clear();
      TargetFilesKind = 0;
      Settings.TargetObject = 0;
    }
  } reset;
  for (const bool byClick : {false, true}) {
    SCOPED_TRACE(byClick ? "a click in the freeze column" : "the freeze command");
    ElemList.clear();
    RecountFrozen();
    FileTargetPath = first;
    Frozen(0x10, 4, 0);
    FileTargetPath = second;
    RefreshFreeze();
    HeadlessView().clear();
    FreezeSelected(false, 1, 1);
    std::vector<std::string> status = HeadlessView().statusTexts();
    ASSERT_FALSE(status.empty());
    ASSERT_EQ(status.back(), kNothingFrozenText);
    if (byClick) ToggleFreezeAtRow(1);
    else FreezeSelected(true, 1, 1);
    ASSERT_TRUE(AnyFrozen);
    status = HeadlessView().statusTexts();
    EXPECT_EQ(status.back(), FrozenNowText(1));
    RefreshFreeze();
    EXPECT_EQ(HeadlessView().statusTexts().back(), FrozenNowText(1)) << "a tick said something else";
  }
}

}  // namespace
