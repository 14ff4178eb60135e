// Hot keys over an in-memory target: key messages as the keyboard hook posts
// them, a clock of the test's own for the entry-key throttle, and a desk that
// records the global actions in the order they run.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "core/pass_gate.h"
#include "core/pass_view.h"
#include "core/real48_ext80.h"
#include "core/services.h"
#include "platform/virtual_keys.h"
#include "core/target_state.h"
#include "scan/results_target.h"
#include "scan/search_state.h"
#include "table/address_dialog_logic.h"
#include "table/hotkeys.h"
#include "table/table_text.h"
#include "value_fixture.h"
#include "tests/support/scoped_ports.h"

namespace {

std::uint32_t g_now = 0;
std::uint32_t fakeClock() { return g_now; }

class RecordingDesk : public HotkeyDesk {
 public:
  std::vector<std::string> calls;
  bool chosen = true;
  bool ownInFront = false;
  std::uint64_t front = 0x4400001;
  bool ProcessChosen() override { return chosen; }
  void SelectForegroundProcess() override { calls.push_back("select"); }
  void SuspendProcess() override { calls.push_back("suspend"); }
  void ResumeProcess() override { calls.push_back("resume"); }
  std::uint64_t ForegroundWindow() override { return front; }
  bool ForegroundIsOwn() override { return ownInFront; }
  void BringToFront() override { calls.push_back("front"); }
  void ActivateWindow(std::uint64_t w) override { calls.push_back("activate " + std::to_string(w)); }
  void SetStayOnTop(bool on) override { calls.push_back(on ? "top on" : "top off"); }
  void SaveMemoryDump() override { calls.push_back("dump"); }
  void Beep() override { calls.push_back("beep"); }
};

constexpr THotKey kCtrlF5{2, 116};
constexpr THotKey kF6{0, 117};
constexpr THotKey kShiftF7{4, 118};
constexpr THotKey kAltF8{1, 119};

class HotkeyTest : public ValueTest {
 protected:
  void SetUp() override {
    ValueTest::SetUp();
    savedTexts = LanTexts;
    LanTexts.assign(700, "");
    LanTexts[16] = "None";
    LanTexts[234] = "??";
    std::memset(Settings.GlobalHotKeys, 0, sizeof Settings.GlobalHotKeys);
    Settings.HotKeysEnabled = 1;
    Settings.AlwaysOnTop = 0;
    Settings.DecimalDigits = 2;
    HotkeyBusy = false;
    PopupTookFocus = false;
    PopupPrevWindow = 0;
    g_now = 100000;
    EntryKeysTick = 0;
    testing_hooks::SetHotkeyClock(fakeClock);
    InstallHotkeyDesk(&desk);
  }
  void TearDown() override {
    InstallHotkeyDesk(nullptr);
    testing_hooks::SetHotkeyClock(nullptr);
    LanTexts = savedTexts;
    ValueTest::TearDown();
  }
  // An entry in the list at addr holding value (4 bytes unless the type says).
  TElem& Add(std::uint64_t addr, std::uint8_t id, const Bytes& value) {
    AddElem(false, addr, "", "", id, false, 1, 0, false, false, "", "", nullptr, false, 0, false, 0, false, "");
    TElem& e = *LastElem();
    e.FreezeKey = e.UnFreezeKey = THotKey{};
    if (!value.empty()) Put(addr, value);
    return e;
  }
  bool Send(THotKey key) {
    bool handled = false;
    RunHotKeyMessage(key.button, key.lParam, handled);
    return handled;
  }
  std::string Cell(int col, int row) { return TableCell(col, row); }

  RecordingDesk desk;
  std::vector<std::string> savedTexts;
};

TEST_F(HotkeyTest, ModifierKeysAloneAndBusyKeysAreTakenAndDropped) {
  TElem& e = Add(kData, 4, LE(7, 4));
  // Bound to these very codes, they still do nothing.
  Settings.GlobalHotKeys[6] = THotKey{2, 17};
  e.FreezeKey = THotKey{0, 16};
  e.SetValueKey1 = THotKey{4, 18};
  e.ForSetValue1 = "99";
  for (THotKey k : {THotKey{2, 17}, THotKey{0, 16}, THotKey{4, 18}, THotKey{1, 18}}) EXPECT_TRUE(Send(k));
  EXPECT_TRUE(desk.calls.empty());
  EXPECT_FALSE(e.Freeze);
  EXPECT_EQ(Get32(kData), 7u);
  EXPECT_EQ(EntryKeysTick, 0u) << "no entry walk for a modifier";

  // A key that arrives while another is handled (a message window open) is swallowed.
  e.SetValueKey1 = kCtrlF5;
  Settings.GlobalHotKeys[6] = kCtrlF5;
  HotkeyBusy = true;
  EXPECT_TRUE(Send(kCtrlF5));
  EXPECT_TRUE(desk.calls.empty());
  EXPECT_EQ(Get32(kData), 7u);
  HotkeyBusy = false;
  EXPECT_TRUE(Send(kCtrlF5));
  EXPECT_EQ(desk.calls, std::vector<std::string>{"suspend"});
  EXPECT_EQ(Get32(kData), 99u);
  EXPECT_FALSE(HotkeyBusy);
}

TEST_F(HotkeyTest, MatchIsExactOnKeyAndModifiers) {
  EXPECT_TRUE(HotKeyMatches(kCtrlF5, 116, 2));
  EXPECT_FALSE(HotKeyMatches(kCtrlF5, 116, 6)) << "an extra Shift is another key";
  EXPECT_FALSE(HotKeyMatches(kCtrlF5, 116, 0));
  EXPECT_FALSE(HotKeyMatches(kCtrlF5, 116 + 256, 2)) << "compared as whole numbers, not bytes";
  EXPECT_FALSE(HotKeyMatches(THotKey{0, 0}, 0, 0)) << "no button never matches";
}

TEST_F(HotkeyTest, GlobalSlotsRunInTheirOrderAndBeforeTheEntries) {
  // One key bound to every slot with an action (5 differs from 4).
  for (int slot : {0, 1, 4, 6, 7, 8, 9, 10}) Settings.GlobalHotKeys[slot] = kCtrlF5;
  Settings.GlobalHotKeys[5] = kF6;
  TElem& e = Add(kData, 4, LE(1, 4));
  e.FreezeKey = kCtrlF5;
  e.UnFreezeKey = kF6;
  desk.chosen = false;
  FirstPass = true;
  StepCount = 5;
  Settings.SearchMode = 0;
  bool frozenDuringGlobals = true;
  struct Watch : RecordingDesk {
    TElem* e = nullptr;
    bool* frozen = nullptr;
    void Beep() override {
      RecordingDesk::Beep();
      *frozen = e->Freeze;
    }
  } watch;
  watch.e = &e;
  watch.frozen = &frozenDuringGlobals;
  watch.chosen = false;
  testsupport::ScopedHotkeyDesk watchGuard(&watch);
  EXPECT_TRUE(Send(kCtrlF5));
  const std::vector<std::string> want = {
      "select", "front",                          // 0: no process chosen, then the popup
      "top on",                                   // 4
      "select",                                   // 1
      "suspend",                                  // 6
      "resume",                                   // 8
      "select", "front", "suspend",               // 7: popup, then stop
      "resume", "activate " + std::to_string(watch.front),  // 9: back to the window in front
      "select", "dump", "beep",                   // 10
  };
  EXPECT_EQ(watch.calls, want);
  EXPECT_FALSE(frozenDuringGlobals) << "the entry keys run after every global slot";
  EXPECT_TRUE(e.Freeze);
  EXPECT_EQ(Settings.AlwaysOnTop, 1);
  EXPECT_EQ(Settings.SearchMode, 6);
  EXPECT_EQ(StepCount, 0) << "a pending new search starts its steps again";
  EXPECT_FALSE(FirstPass);
}

// The dump key is a pass of its own: under a running pass (or the speed
// test) it is refused with the status line's word and leaves the running
// pass's step, its search kind and the pending new search alone.
TEST_F(HotkeyTest, TheDumpKeyWaitsForTheRunningPass) {
  Settings.GlobalHotKeys[10] = kCtrlF5;
  Settings.GlobalHotKeys[6] = kCtrlF5;  // another slot on the same key still acts
  TElem& e = Add(kData, 4, LE(1, 4));
  e.FreezeKey = kCtrlF5;
  desk.chosen = false;
  FirstPass = true;
  StepCount = 3;
  LastWasDump = true;
  Settings.SearchMode = 2;
  HeadlessView().clear();
  SetPassGateRunning(true);
  EXPECT_TRUE(Send(kCtrlF5));
  SetPassGateRunning(false);
  EXPECT_EQ(desk.calls, std::vector<std::string>{"suspend"});
  EXPECT_EQ(StepCount, 3);
  EXPECT_TRUE(LastWasDump);
  EXPECT_TRUE(FirstPass);
  EXPECT_EQ(Settings.SearchMode, 2);
  EXPECT_TRUE(e.Freeze) << "the entry keys still act";
  const std::vector<std::string> status = HeadlessView().statusTexts();
  ASSERT_FALSE(status.empty());
  EXPECT_EQ(status.back(), kPassRunsRefusal);

  // The pass over, the same key saves the dump.
  g_now += 1000;
  desk.calls.clear();
  EXPECT_TRUE(Send(kCtrlF5));
  EXPECT_EQ(desk.calls, (std::vector<std::string>{"suspend", "select", "dump", "beep"}));
  EXPECT_EQ(Settings.SearchMode, 6);
  LastWasDump = false;
}

// Results put away for another target: the dump's step would be written
// over their first one, so the dump is a new search that replaces them,
// though the dialog was last opened as a filter.
TEST_F(HotkeyTest, TheDumpKeyInAnotherTargetReplacesThePutAwayResults) {
  Settings.GlobalHotKeys[10] = kCtrlF5;
  Settings.TargetObject = 1;
  TargetFilesKind = 1;
  FileTargetPath = "/saves/found.dat";
  StepCount = 2;
  FoundCount = 5;
  NoteResultsOwner();
  FileTargetPath = "/saves/other.dat";
  ASSERT_EQ(PlaceResults(), ResultsPlace::PutAway);
  ASSERT_TRUE(ResultsAreAway());
  FirstPass = false;
  EXPECT_TRUE(Send(kCtrlF5));
  EXPECT_EQ(desk.calls, (std::vector<std::string>{"dump", "beep"}));
  EXPECT_FALSE(ResultsAreAway()) << "the dump's step would come back as theirs";
  FileTargetPath = "/saves/found.dat";
  EXPECT_EQ(PlaceResults(), ResultsPlace::Here);
  Settings.TargetObject = 0;
  TargetFilesKind = 0;
  FileTargetPath.clear();
  ResultsTarget = TTargetIdentity{};
  LastWasDump = false;
  Settings.SearchMode = 0;
}

TEST_F(HotkeyTest, PopupOnlyWhenAnotherProgramIsInFront) {
  Settings.GlobalHotKeys[0] = kCtrlF5;
  Settings.GlobalHotKeys[7] = kF6;
  Settings.GlobalHotKeys[9] = kShiftF7;
  desk.ownInFront = true;
  Send(kCtrlF5);
  Send(kF6);
  Send(kShiftF7);
  // Our own window in front: no raise, no stop; the switch back has nowhere to go.
  EXPECT_EQ(desk.calls, std::vector<std::string>{"resume"});
  desk.calls.clear();
  desk.ownInFront = false;
  desk.front = 77;
  Send(kCtrlF5);
  desk.front = 88;  // the switch back goes to the window of the last popup, not the one in front now
  Send(kShiftF7);
  EXPECT_EQ(desk.calls, (std::vector<std::string>{"front", "resume", "activate 77"}));
}

TEST_F(HotkeyTest, StayOnTopKeysToggleWhenEqualElseSwitchOneWay) {
  Settings.GlobalHotKeys[4] = Settings.GlobalHotKeys[5] = kAltF8;
  Send(kAltF8);
  EXPECT_EQ(Settings.AlwaysOnTop, 1);
  Send(kAltF8);
  EXPECT_EQ(Settings.AlwaysOnTop, 0);
  Send(kAltF8);
  EXPECT_EQ(desk.calls, (std::vector<std::string>{"top on", "top off", "top on"}));

  desk.calls.clear();
  Settings.GlobalHotKeys[5] = kF6;
  Send(kAltF8);
  Send(kAltF8);
  EXPECT_EQ(Settings.AlwaysOnTop, 1) << "the on key never switches off";
  Send(kF6);
  Send(kF6);
  EXPECT_EQ(Settings.AlwaysOnTop, 0);
  EXPECT_EQ(desk.calls, (std::vector<std::string>{"top on", "top on", "top off", "top off"}));
}

// A value a hot key keeps is the number typed, whatever "Hexadecimal input"
// says when the key runs: after an OK of the address dialog opened again
// under the other option, and in the entry a table file's hot-key text
// makes, the key writes the same number under either option.
TEST_F(HotkeyTest, AKeptValueIsTheNumberTypedUnderEitherOption) {
  struct Case {
    const char* text;
    bool typedHex;
    bool amount;         // Add to value (the entry holds 1000 before the key)
    std::uint8_t type;
    double want;
  } cases[] = {
      {"10", false, false, 4, 10},       {"10", true, false, 4, 16},      {"-10", true, false, 4, -16},
      {"1A", false, false, 4, 26},       {"10+5", true, false, 4, 0x15},  {"10+5", false, false, 4, 15},
      {"99", true, false, 1, 0x99},      {"12", false, false, 1, 12},     {"2.5", true, false, 8, 2.5},
      {"10", true, false, 8, 16},        {"10", false, false, 8, 10},     {"10", true, true, 4, 1016},
      {"-10", true, true, 4, 984},       {"5", false, true, 4, 1005},
      // An empty value is no number: the key writes nothing.
      {"", true, false, 4, 1000},
      // A sign before an expression belongs to its first number.
      {"-10+5", true, false, 4, -11},    {"-10+5", false, false, 4, -5},  {"-10+5", true, true, 4, 989},
      {"-10+5", true, false, 8, -11},    {"-1.5+2", true, false, 8, 0.5}, {"-(10+5)", true, false, 4, -21},
  };
  auto value = [this](std::uint8_t type) -> double {
    if (type == 8) {
      double d = 0;
      const Bytes b = Get(kData, 8);
      std::memcpy(&d, b.data(), 8);
      return d;
    }
    const Bytes b = Get(kData, TypeSize[type]);
    std::uint64_t v = 0;
    std::memcpy(&v, b.data(), b.size());
    if (type == 4) return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    return static_cast<double>(v);
  };
  auto held = [](std::uint8_t type) -> Bytes {
    if (type != 8) return LE(1000, TypeSize[type]);
    const double d = 1000;
    Bytes b(8);
    std::memcpy(b.data(), &d, 8);
    return b;
  };
  for (const Case& c : cases)
    for (bool hexAtKey : {false, true}) {
      SCOPED_TRACE(std::string(c.amount ? "amount " : "value ") + "\"" + c.text + "\" typed" +
                   (c.typedHex ? " as hexadecimal" : "") + ", type " + std::to_string(c.type) +
                   (hexAtKey ? ", key under hexadecimal input" : ", key under decimal input"));
      ResetTable();
      TElem& typed = Add(kData, c.type, held(c.type));
      typed.SetValueKey1 = kCtrlF5;
      typed.AddValueKey1 = kF6;
      Settings.HexadecimalEdit = c.typedHex;
      ASSERT_TRUE(FillAddressDialog(1));
      (c.amount ? AddressDialog.AddToValue : AddressDialog.SetValue) = c.text;
      ASSERT_TRUE(ApplyAddressDialogToEntries());
      // Opened again and confirmed unchanged under the other option.
      Settings.HexadecimalEdit = !c.typedHex;
      ASSERT_TRUE(FillAddressDialog(1));
      ASSERT_TRUE(ApplyAddressDialogToEntries());
      // The entry a table file's hot-key text makes.
      const std::string fileText = FormatHotKeyText(typed);
      ResetTable();
      AddElem(false, kData, "", "", c.type, false, 1, 0, false, false, fileText, "", nullptr, false, 0, false, 0, false,
              "");
      TElem& e = *LastElem();
      Settings.HexadecimalEdit = hexAtKey;
      if (c.amount) HotkeyAddValue(e, e.ForAddValue1, 0);
      else HotkeySetValue(e, e.ForSetValue1, 0);
      Settings.HexadecimalEdit = 0;
      EXPECT_EQ(value(c.type), c.want) << "kept as " << (c.amount ? e.ForAddValue1 : e.ForSetValue1);
    }
}

TEST_F(HotkeyTest, EntryKeysAtMostOncePer300Milliseconds) {
  Settings.GlobalHotKeys[6] = kCtrlF5;
  TElem& e = Add(kData, 4, LE(0, 4));
  e.AddValueKey1 = kCtrlF5;
  e.ForAddValue1 = "1";
  struct Step {
    std::uint32_t at;
    std::uint64_t value;  // after the key
  } steps[] = {{100000, 1}, {100100, 1}, {100299, 1}, {100300, 2}, {100301, 2}, {100700, 3}};
  for (const Step& s : steps) {
    g_now = s.at;
    Send(kCtrlF5);
    EXPECT_EQ(Get32(kData), s.value) << "at " << s.at;
  }
  EXPECT_EQ(desk.calls.size(), std::size(steps)) << "the global slots run on every key";

  // The tick count wraps after 49 days: the difference is taken unsigned.
  EntryKeysTick = 0xFFFFFF00u;
  g_now = 0x10;  // 0x110 = 272 ms later
  Send(kCtrlF5);
  EXPECT_EQ(Get32(kData), 3u);
  g_now = 0x2D;  // 301 ms later
  Send(kCtrlF5);
  EXPECT_EQ(Get32(kData), 4u);
}

TEST_F(HotkeyTest, FreezeKeysToggleWhenEqualElseEachOneWay) {
  TElem& same = Add(kData, 4, LE(5, 4));
  same.FreezeKey = same.UnFreezeKey = kCtrlF5;
  TElem& apart = Add(kData + 8, 4, LE(6, 4));
  apart.FreezeKey = kCtrlF5;
  apart.UnFreezeKey = kF6;
  auto press = [&](THotKey k) {
    g_now += 1000;
    Send(k);
  };
  press(kCtrlF5);
  EXPECT_TRUE(same.Freeze);
  EXPECT_TRUE(apart.Freeze);
  EXPECT_EQ(Cell(0, 1), FreezeTypeMark(same));
  EXPECT_EQ(FrozenCount, 2u);
  EXPECT_TRUE(AnyFrozen);
  // The frozen value is the one read when the key froze it.
  EXPECT_TRUE(same.BufValid);
  EXPECT_EQ(Bytes(same.Buf.begin(), same.Buf.begin() + 4), LE(5, 4));
  press(kCtrlF5);
  EXPECT_FALSE(same.Freeze) << "the same key again unfreezes";
  EXPECT_EQ(Cell(0, 1), "");
  EXPECT_TRUE(apart.Freeze) << "a freeze key alone only freezes";
  press(kF6);
  EXPECT_FALSE(apart.Freeze);
  EXPECT_EQ(FrozenCount, 0u);
  EXPECT_FALSE(AnyFrozen);
  EXPECT_EQ(timerShell.pauses, timerShell.resumes) << "every action resumes the timers it paused";
  EXPECT_GT(timerShell.pauses, 0);
}

TEST_F(HotkeyTest, OnlyTheFirstMatchingValueKeyActs) {
  TElem& e = Add(kData, 4, LE(10, 4));
  e.SetValueKey1 = e.SetValueKey2 = e.AddValueKey1 = e.AddValueKey2 = kCtrlF5;
  e.ForSetValue1 = "100";
  e.ForSetValue2 = "200";
  e.ForAddValue1 = "1";
  e.ForAddValue2 = "2";
  struct Case {
    int firstBound;  // keys before it are unbound
    std::uint64_t want;
  } cases[] = {{0, 100}, {1, 200}, {2, 11}, {3, 12}};
  for (const Case& c : cases) {
    THotKey* keys[] = {&e.SetValueKey1, &e.SetValueKey2, &e.AddValueKey1, &e.AddValueKey2};
    for (int k = 0; k < 4; ++k) *keys[k] = k < c.firstBound ? THotKey{} : kCtrlF5;
    Put(kData, LE(10, 4));
    g_now += 1000;
    Send(kCtrlF5);
    EXPECT_EQ(Get32(kData), c.want) << "first bound key " << c.firstBound;
  }
  // A freeze key and a value key on the same key both act.
  e.FreezeKey = kCtrlF5;
  g_now += 1000;
  Send(kCtrlF5);
  EXPECT_TRUE(e.Freeze);
}

TEST_F(HotkeyTest, HiddenEntriesActButWriteNoCell) {
  GroupElem shown = Groups.AddGroup("shown", false);
  GroupElem hidden = Groups.AddGroup("hidden", false);
  TElem& a = Add(kData, 4, LE(1, 4));
  TElem& b = Add(kData + 8, 4, LE(2, 4));
  TElem& c = Add(kData + 16, 4, LE(3, 4));
  a.Group = hidden;
  b.Group = shown;
  c.Group = shown;
  TTableInfo.VisibleGroup = shown;
  for (TElem* e : {&a, &b, &c}) {
    e->FreezeKey = kCtrlF5;
    e->SetValueKey1 = kCtrlF5;
    e->ForSetValue1 = "not a number";
  }
  Send(kCtrlF5);
  EXPECT_TRUE(a.Freeze);
  EXPECT_TRUE(b.Freeze);
  EXPECT_TRUE(c.Freeze);
  // Rows count the shown entries only: b is row 1, c row 2, a none.
  EXPECT_EQ(Cell(0, 1), FreezeTypeMark(b));
  EXPECT_EQ(Cell(3, 1), "??");
  EXPECT_EQ(Cell(3, 2), "??");
  EXPECT_EQ(Cell(0, 3), "");
  EXPECT_EQ(Cell(3, 3), "");
}

// An empty text or a lone "-" (a table file may keep either) is no number:
// the key writes nothing and its cell says so, as for any text that does
// not read; a text entry takes "" as "0" and "-" as the text it is.
TEST_F(HotkeyTest, SetValueWritesWhatReadsAndMarksAFailure) {
  TElem& e = Add(kData, 4, LE(55, 4));
  TElem& f = Add(kData + 0x40, 8, LE(0x4004000000000000ull, 8));  // 2.5
  struct Case {
    TElem* entry;
    const char* text;
    std::uint64_t want;
    const char* cell;
  } cases[] = {{&e, "", 55, "??"},         {&e, "-", 55, "??"},     {&e, " - ", 55, "??"},
               {&e, "-3", 0xFFFFFFFDu, ""}, {&e, "12", 12, ""},       {&e, "xyz", 12, "??"},
               {&f, "", 0x4004000000000000ull, "??"},                {&f, "-", 0x4004000000000000ull, "??"},
               {&f, "-1.5", 0xBFF8000000000000ull, ""}};
  mem.logWrites();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\" into type " + std::to_string(c.entry->IDLocalType));
    mem.clearWrites();
    SetTableCell(3, 1, "");
    HotkeySetValue(*c.entry, c.text, 1);
    const std::size_t width = c.entry->IDLocalType == 8 ? 8 : 4;
    std::uint64_t now = 0;
    const Bytes b = Get(c.entry->Addr, width);
    for (std::size_t i = width; i-- > 0;) now = now << 8 | b[i];
    EXPECT_EQ(now, c.want);
    EXPECT_EQ(Cell(3, 1), c.cell);
    if (*c.cell) {
      EXPECT_TRUE(mem.writes().empty()) << "a refused text writes nothing";
    }
  }
  mem.logWrites(false);
  // A text entry's type cell follows the length written.
  TElem& t = Add(kData + 0x100, 11, {});
  HotkeySetValue(t, "hello", 2);
  EXPECT_EQ(Get(kData + 0x100, 5), (Bytes{'h', 'e', 'l', 'l', 'o'}));
  EXPECT_GE(t.Size, 5u);
  EXPECT_EQ(Cell(4, 2), TypeDescription(t.Offset, t.IDtype, t.Encoding, t.Size, 1, false, 0));
  HotkeySetValue(t, "-", 2);
  EXPECT_EQ(Get(kData + 0x100, 2), (Bytes{'-', 0}));
  HotkeySetValue(t, "", 2);
  EXPECT_EQ(Get(kData + 0x100, 2), (Bytes{'0', 0}));
}

TEST_F(HotkeyTest, AddValue) {
  auto f32 = [](float f) {
    Bytes b(4);
    std::memcpy(b.data(), &f, 4);
    return b;
  };
  auto f64 = [](double d) {
    Bytes b(8);
    std::memcpy(b.data(), &d, 8);
    return b;
  };
  auto f6 = [](double d) {
    Bytes b(6);
    DoubleToReal48(d, b.data());
    return b;
  };
  auto f10 = [](long double v) {
    Bytes b(10);
    LongDoubleToExtended80(v, b.data());
    return b;
  };
  // Past the double's range, which the 10-byte form holds on both widths.
  const Bytes beyondDouble = f10(1e4000L);
  const std::uint8_t reversed2 = JoinTypeId(2, true);
  struct Case {
    const char* name;
    std::uint8_t id;
    Bytes before;
    const char* amount;
    Bytes after;       // the target's bytes afterwards
    const char* cell;  // the value cell of the shown row
  } cases[] = {
      {"4 bytes 3 - 5", 4, LE(3, 4), "-5", LE(static_cast<std::uint32_t>(-2), 4), "-2"},
      {"empty amount: nothing", 4, LE(3, 4), "", LE(3, 4), ""},
      {"only a minus: nothing, as for an empty amount", 4, LE(3, 4), "-", LE(3, 4), ""},
      {"two minus signs: nothing", 4, LE(3, 4), "--", LE(3, 4), ""},
      {"not a number: nothing", 4, LE(3, 4), "xyz", LE(3, 4), ""},
      {"byte 255 + 1 leaves the byte range: refused", 1, LE(255, 1), "1", LE(255, 1), "??"},
      {"byte 10 - 3", 1, LE(10, 1), "-3", LE(7, 1), "7"},
      {"3 bytes 0xFFFFFE + 1", 3, LE(0xFFFFFE, 3), "1", LE(0xFFFFFF, 3), "16777215"},
      {"8 bytes max + 1 leaves the 64-bit range: refused", 5, LE(0x7FFFFFFFFFFFFFFFull, 8), "1",
       LE(0x7FFFFFFFFFFFFFFFull, 8), "??"},
      {"8 bytes min - 1: refused", 5, LE(0x8000000000000000ull, 8), "-1", LE(0x8000000000000000ull, 8), "??"},
      {"8 bytes max - 1", 5, LE(0x7FFFFFFFFFFFFFFFull, 8), "-1", LE(0x7FFFFFFFFFFFFFFEull, 8),
       "9223372036854775806"},
      {"float 0.1 + 0.2, two decimals", 6, f32(0.1f), "0.2", f32(0.3f), "0.30"},
      {"double 1.25 - 0.5", 8, f64(1.25), "-0.5", f64(0.75), "0.75"},
      // Every float width adds the amount as its own type reads it.
      {"10 bytes 2 + 1.5", 9, f10(2.0L), "1.5", f10(3.5L), "3.50"},
      {"10 bytes 2 - 1.5", 9, f10(2.0L), "-1.5", f10(0.5L), "0.50"},
      {"6 bytes 2 + 1.5", 7, f6(2.0), "1.5", f6(3.5), "3.50"},
      {"6 bytes 2 - 0.25", 7, f6(2.0), "-0.25", f6(1.75), "1.75"},
      // A 10-byte value no double holds has no sum: it stays, and the cell
      // says the key failed.
      {"10 bytes past the double's range: refused", 9, beyondDouble, "1.5", beyondDouble, "??"},
      {"reversed 2 bytes: 0x0102 + 1", reversed2, {0x01, 0x02}, "1", {0x01, 0x03}, "259"},
  };
  mem.logWrites();
  for (const Case& c : cases) {
    Put(kData, c.before);
    mem.clearWrites();
    TElem e = Entry(kData, c.id);
    SetTableCell(3, 1, "");
    HotkeyAddValue(e, c.amount, 1);
    EXPECT_EQ(Get(kData, c.after.size()), c.after) << c.name;
    EXPECT_EQ(Cell(3, 1), c.cell) << c.name;
    if (c.after == c.before) {
      EXPECT_TRUE(mem.writes().empty()) << c.name << ": nothing is written";
    }
  }
  // At no decimals the cell shows the sum rounded, and the sum itself is
  // written: never the number the cell shows.
  Settings.DecimalDigits = 0;
  const Case whole[] = {
      {"double 0.5 + 0.25 at no decimals", 8, f64(0.5), "0.25", f64(0.75), "1"},
      {"float 2 + 1.5 at no decimals", 6, f32(2.0f), "1.5", f32(3.5f), "4"},
      {"10 bytes 2 + 1.5 at no decimals", 9, f10(2.0L), "1.5", f10(3.5L), "4"},
  };
  for (const Case& c : whole) {
    Put(kData, c.before);
    TElem e = Entry(kData, c.id);
    HotkeyAddValue(e, c.amount, 1);
    EXPECT_EQ(Get(kData, c.after.size()), c.after) << c.name;
    EXPECT_EQ(Cell(3, 1), c.cell) << c.name;
  }
  Settings.DecimalDigits = 2;
  mem.logWrites(false);
}

TEST_F(HotkeyTest, AddValueLeavesTextsAndUnreadableEntriesAlone) {
  TElem text = Add(kData, 11, {});
  Put(kData, {'a', 'b', 0});
  HotkeyAddValue(text, "1", 1);
  EXPECT_EQ(Get(kData, 3), (Bytes{'a', 'b', 0}));
  // An address no region holds: the read fails and nothing is written.
  TElem gone = Entry(0x7000000, 4);
  HotkeyAddValue(gone, "1", 2);
  EXPECT_EQ(Cell(3, 2), "");
  EXPECT_EQ(timerShell.pauses, timerShell.resumes);
}

TEST(HotkeyAddArithmetic, RefusesOverflowAndKeepsTheDecimals) {
  std::string out;
  const std::uint8_t max64[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
  ASSERT_TRUE(AddToValueText(5, max64, false, std::numeric_limits<std::int64_t>::max(), 0, 2, out));
  EXPECT_EQ(out, "") << "beyond 64 bits: no value";
  ASSERT_TRUE(AddToValueText(5, max64, true, std::numeric_limits<std::int64_t>::max(), 0, 2, out));
  EXPECT_EQ(out, "0");
  const std::uint8_t minus1[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  ASSERT_TRUE(AddToValueText(4, minus1, true, std::numeric_limits<std::int64_t>::min(), 0, 2, out));
  EXPECT_EQ(out, "9223372036854775807") << "-1 - min fits";
  ASSERT_TRUE(AddToValueText(4, minus1, false, std::numeric_limits<std::int64_t>::min(), 0, 2, out));
  EXPECT_EQ(out, "") << "-1 + min overflows";
  const double half = 0.5;
  std::uint8_t d[8];
  std::memcpy(d, &half, 8);
  ASSERT_TRUE(AddToValueText(8, d, false, 0, 0.25, 4, out));
  EXPECT_EQ(out, "0.7500");
  std::string exact;
  ASSERT_TRUE(AddToValueText(8, d, false, 0, 0.25, 0, out, &exact));
  EXPECT_EQ(out, "1") << "no decimals: rounded";
  EXPECT_EQ(exact, "0.75") << "the sum itself, for the write";
  EXPECT_FALSE(AddToValueText(11, d, false, 0, 0, 2, out));
}

TEST(HotkeyKeyNames, EveryCode) {
  const std::vector<std::string> saved = LanTexts;
  LanTexts.assign(700, "");
  LanTexts[16] = "None";
  const std::pair<int, const char*> named[] = {
      {8, "BackSpace"}, {9, "Tab"}, {12, "Clear"}, {13, "Enter"}, {16, "Shift"}, {17, "Ctrl"}, {18, "Alt"},
      {19, "Pause"}, {20, "CapsLock"}, {27, "ESC"}, {32, "Space"}, {33, "PageUp"}, {34, "PageDown"},
      {35, "End"}, {36, "Home"}, {37, "Left"}, {38, "Up"}, {39, "Right"}, {40, "Down"}, {41, "Select"},
      {43, "Execute"}, {44, "PrintScr"}, {45, "Ins"}, {46, "Del"}, {47, "Help"}, {91, "LeftWindows"},
      {92, "RightWindows"}, {93, "Applications"}, {106, "Multiply"}, {107, "Add"}, {108, "Separator"},
      {109, "Subtract"}, {110, "Decimal"}, {111, "Divide"}, {144, "NumLock"}, {145, "ScrLock"}, {186, ";"},
      {187, "+"}, {188, "<"}, {189, "-"}, {190, ">"}, {191, "/"}, {192, "`"}, {219, "["}, {220, "\\"},
      {221, "]"}, {222, "\""}, {246, "Attn"}, {247, "CrSel"}, {248, "ExSel"}, {249, "Erase"}, {250, "Play"},
      {251, "Zoom"}, {252, "NoName"}, {253, "PA1"}, {254, "Clear"}};
  for (int k = 0; k < 256; ++k) {
    std::string want;
    if (k >= '0' && k <= '9') want = std::string(1, static_cast<char>(k));
    else if (k >= 'A' && k <= 'Z') want = std::string(1, static_cast<char>(k));
    else if (k >= 96 && k <= 105) want = "N" + std::to_string(k - 96);
    else if (k >= 112 && k <= 135) want = "F" + std::to_string(k - 111);
    for (const auto& [code, name] : named)
      if (code == k) want = name;
    if (want.empty()) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02X", k);
      want = std::string("#") + hex;
    }
    EXPECT_EQ(KeyName(static_cast<std::uint8_t>(k)), want) << "code " << k;
  }
  struct Case {
    std::uint8_t mods, key;
    const char* want;
  } cases[] = {{0, 0, "None"},          {6, 0, "None"},   {6, 116, "Ctrl-Shift-F5"}, {7, 65, "Alt-Ctrl-Shift-A"},
               {0, 226, "#E2"},         {0, 135, "F24"},  {3, 96, "Alt-Ctrl-N0"},    {5, 188, "Alt-Shift-<"},
               {1, 9, "Alt-Tab"}};
  for (const Case& c : cases) EXPECT_EQ(HotKeyToText(THotKey{c.mods, c.key}), c.want);
  LanTexts = saved;
}

TEST(VirtualKeys, KeysymsMapToVirtualKeysAndBack) {
  struct Case {
    std::uint32_t keysym;
    std::uint8_t vk;
    bool back;  // the keysym is the one the code maps back to
  } cases[] = {
      {0x61, 'A', true},     {0x41, 'A', false},   {0x35, '5', true},    {0x25, '5', false},  // 'a', 'A', '5', '%'
      {0xffc9, 123, true},   {0xffbe, 112, true},  {0xffd5, 135, true},                       // F12, F1, F24
      {0xffb0, 96, true},    {0xffb9, 105, true},  {0xff95, 36, false},                       // keypad
      {0xff0d, 13, true},    {0xff8d, 13, false},  {0xff09, 9, true},    {0xfe20, 9, false},
      {0xffe1, 16, true},    {0xffe2, 16, false},  {0xffe4, 17, false},  {0xffea, 18, false},
      {0xff1b, 27, true},    {0x20, 32, true},     {0xffff, 46, true},   {0xff63, 45, true},
      {0x2c, 188, true},     {0x3c, 188, false},   {0x60, 192, true},    {0x27, 222, true},
      {0xffab, 107, true},   {0xff7f, 144, true},  {0xff14, 145, true},  {0xffeb, 91, true},
      {0x1008fe09, 120, false},                    // XF86Switch_VT_9: Ctrl+Alt+F9
      {0x10000e4, 0, false}, {0xfe52, 0, false},  // a non-Latin character, a dead key
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plat::KeysymToVirtualKey(c.keysym), c.vk) << std::hex << c.keysym;
    if (c.back) {
      EXPECT_EQ(plat::VirtualKeyToKeysym(c.vk), c.keysym) << int(c.vk);
    }
  }
  // Every code that has a keysym comes back to itself.
  for (int vk = 1; vk < 256; ++vk) {
    const std::uint32_t ks = plat::VirtualKeyToKeysym(static_cast<std::uint8_t>(vk));
    if (ks != 0) {
      EXPECT_EQ(plat::KeysymToVirtualKey(ks), vk) << vk;
    }
  }
}

// A keyboard of a few keys in the layouts a test combines: [keycode] gives
// the first two levels of each key. Missing keys give nothing.
struct Layout {
  std::map<unsigned, std::array<std::uint32_t, 2>> keys;
};

const Layout& LayoutNamed(const std::string& name) {
  constexpr std::uint32_t kKpHome = 0xff95, kKp7 = 0xffb7, kF11 = 0xffc8, kAltR = 0xffea, kLevel3 = 0xfe03;
  static const std::map<std::string, Layout> layouts = {
      {"us", {{{24, {'q', 'Q'}}, {52, {'z', 'Z'}}, {29, {'y', 'Y'}}, {38, {'a', 'A'}}, {20, {'-', '_'}},
               {61, {'/', '?'}}, {79, {kKpHome, kKp7}}, {95, {kF11, kF11}}, {108, {kAltR, kAltR}}}}},
      {"de", {{{24, {'q', 'Q'}}, {52, {'y', 'Y'}}, {29, {'z', 'Z'}}, {38, {'a', 'A'}}, {20, {0xdf, '?'}},
               {61, {'-', '_'}}, {79, {kKpHome, kKp7}}, {108, {kLevel3, kLevel3}}}}},
      // Cyrillic_shorti, _ya, _en, _ef; the key right of the period writes '.'.
      {"ru", {{{24, {0x6ca, 0x6ea}}, {52, {0x6d1, 0x6f1}}, {29, {0x6ce, 0x6ee}}, {38, {0x6c6, 0x6e6}}, {20, {'-', '_'}},
               {61, {'.', ','}}, {79, {kKpHome, kKp7}}, {108, {kLevel3, kLevel3}}}}},
      // The Q key writes ';' in Greek; Greek_zeta, _upsilon, _alpha.
      {"gr", {{{24, {';', ':'}}, {52, {0x7f6, 0x7d6}}, {29, {0x7f5, 0x7d5}}, {38, {0x7e1, 0x7c1}}, {20, {'-', '_'}},
               {61, {'/', '?'}}, {79, {kKpHome, kKp7}}}}},
  };
  return layouts.at(name);
}

// The key of an event under a keyboard of two layouts: the layout in use
// gives the key where it writes Latin letters and gives the key a virtual
// key (German keeps its own Z and Y); a Russian or Greek layout's keys are
// the Latin keys they sit on, so letter hot keys work in every layout; a key
// a layout leaves without a virtual key reads as the first layout's.
// Neither Shift nor AltGr changes the key; NumLock gives the keypad's digits.
TEST(HotkeyKeysyms, TheKeyOfAnEventIsTheLatinKeyItSitsOnUnlessTheLayoutWritesLatin) {
  constexpr unsigned kShift = 1, kNumLock = 1u << 4, kAltGr = 1u << 7, kSecond = 1u << 13;
  constexpr std::uint32_t kKpHome = 0xff95, kKp7 = 0xffb7, kF11 = 0xffc8, kAltR = 0xffea, kLevel3 = 0xfe03;
  const struct {
    const char* layouts;  // first, second
    unsigned keycode;
    unsigned state;
    std::uint32_t keysym;
    std::uint8_t vk;
  } cases[] = {
      {"us,de", 52, 0, 'z', 'Z'},
      {"us,de", 52, kSecond, 'y', 'Y'},
      {"us,de", 29, kSecond | kShift, 'z', 'Z'},
      {"us,de", 24, kSecond | kAltGr, 'q', 'Q'},
      {"us,de", 20, kSecond, '-', 189},  // sharp s has no key code: the US key's
      {"us,de", 61, kSecond, '-', 189},  // German's own minus
      {"us,de", 79, 0, kKpHome, 36},
      {"us,de", 79, kNumLock, kKp7, 103},
      {"us,de", 79, kSecond | kNumLock, kKp7, 103},
      {"us,de", 95, kSecond, kF11, 122},  // nothing in the second layout
      {"us,de", 108, kSecond, kLevel3, 18},
      {"us,ru", 24, 0, 'q', 'Q'},
      {"us,ru", 24, kSecond, 'q', 'Q'},
      {"us,ru", 24, kSecond | kShift, 'q', 'Q'},
      {"us,ru", 52, kSecond | kAltGr, 'z', 'Z'},
      {"us,ru", 38, kSecond, 'a', 'A'},
      {"us,ru", 61, kSecond, '/', 191},  // the Latin key, not the '.' it writes
      {"us,ru", 95, kSecond, kF11, 122},
      {"us,ru", 79, kSecond | kNumLock, kKp7, 103},
      {"us,ru", 108, kSecond, kAltR, 18},
      {"ru,us", 24, 0, 'q', 'Q'},  // Russian first, in use
      {"ru,us", 24, kSecond, 'q', 'Q'},
      {"ru,us", 29, 0, 'y', 'Y'},
      {"us,gr", 24, kSecond, 'q', 'Q'},  // not the ';' it writes
      {"us,gr", 38, kSecond, 'a', 'A'},
      {"us,gr", 29, kSecond | kShift, 'y', 'Y'},
      {"us,gr", 61, kSecond, '/', 191},
  };
  for (const auto& c : cases) {
    const std::string names = c.layouts;
    const Layout* groups[2] = {&LayoutNamed(names.substr(0, 2)), &LayoutNamed(names.substr(3, 2))};
    const plat::KeyboardMap keyboard = [&groups](unsigned code, int group, int level) -> std::uint32_t {
      if (group < 0 || group > 1 || level < 0 || level > 1) return 0;
      const auto key = groups[group]->keys.find(code);
      return key == groups[group]->keys.end() ? 0 : key->second[static_cast<std::size_t>(level)];
    };
    const std::uint32_t sym = plat::KeyEventKeysym(keyboard, c.keycode, c.state);
    EXPECT_EQ(sym, c.keysym) << c.layouts << " key " << c.keycode << " state " << std::hex << c.state;
    EXPECT_EQ(plat::KeysymToVirtualKey(sym), c.vk) << c.layouts << " key " << c.keycode << " state " << std::hex << c.state;
  }
}

}  // namespace
