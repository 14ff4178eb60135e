#include "views/search_dispatch.h"

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <limits>
#include <system_error>
#include <utility>

#include "core/file_target.h"
#include "core/io_error.h"
#include "core/binary_type.h"
#include "core/build_width.h"
#include "core/emulator_map.h"
#include "core/encodings.h"
#include "core/pass_gate.h"
#include "core/ports.h"
#include "core/process_list.h"
#include "core/real48_ext80.h"
#include "core/search_patterns.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_select.h"
#include "core/target_state.h"
#include "core/text_util.h"
#include "core/typed_value.h"
#include "core/value_parser.h"
#include "core/value_types.h"
#include "core/version_info.h"
#include "platform/process_list.h"
#include "scan/pass_display.h"
#include "scan/pointer_search.h"
#include "scan/result_files.h"
#include "scan/results_target.h"
#include "scan/work_dir.h"
#include "scan/scan_exact.h"
#include "scan/scan_not_equal.h"
#include "scan/scan_range.h"
#include "scan/search_entry.h"
#include "scan/search_state.h"
#include "sieve/sieve_drivers.h"
#include "unknown/snapshot/snapshot_search.h"
#include "unknown/snapshot/unknown_conditions.h"
#include "unknown/stored/stored_sieve.h"
#include "views/memory_editor_logic.h"

namespace {
void (*g_openSeveralValues)() = nullptr;
}  // namespace

void SetSeveralValuesOpener(void (*open)()) { g_openSeveralValues = open; }

const SearchDrivers& BuiltSearchDrivers() {
  static const SearchDrivers drivers = [] {
    SearchDrivers d;
    d.RunScanExact = [](std::uint8_t kind, std::string_view v) { RunScanExact(kind, v); };
    d.RunScanNotEqual = [](std::uint8_t kind, std::string_view v) { RunScanNotEqual(kind, v); };
    d.RunScanRange = [](std::uint8_t kind, std::string_view s1, std::string_view s2, std::string_view v1,
                        std::string_view v2) { RunScanRange(kind, s1, s2, v1, v2); };
    d.RunSieveExact = [](std::uint8_t kind, std::string_view v) { RunSieveExact(kind, v); };
    d.RunSieveExactInv = [](std::uint8_t kind, std::string_view v) { RunSieveExactInv(kind, v); };
    d.RunSieveRange = [](std::string_view s1, std::string_view s2, std::string_view v1, std::string_view v2) {
      RunSieveRange(s1, s2, v1, v2);
    };
    d.RunScanPointer = [](std::string_view v) { RunScanPointer(v); };
    d.SaveMemoryDump = [] { SaveMemoryDump(); };
    d.RunSieveSecondUnknown = [](std::string_view sign, std::string_view op, std::string_view x, bool byByte) {
      RunSieveSecondUnknown(sign, op, x, byByte);
    };
    // The sieve over stored values has no type modes: the dialog always passes 0.
    d.RunSieveUnknown = [](std::string_view sign, std::string_view op, std::string_view x, bool byByte,
                           std::uint8_t) { RunSieveUnknown(sign, op, x, byByte); };
    // The several-values kind needs its window; without it the kind is
    // reported as not available.
    d.OpenSeveralValues = [] {
      if (g_openSeveralValues) g_openSeveralValues();
      else ShowMessageForm(LanText(23), kSearchNotAvailableText, false);
    };
    return d;
  }();
  return drivers;
}

std::int64_t ReadNumberText(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  unsigned base = 10;
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && text[i + 1] == 'x') {
    base = 16;
    i += 2;
  }
  // Wraps like the unsigned 64-bit value it is read into.
  std::uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const int digit = HexDigitValue(text[i]);
    if (digit < 0 || static_cast<unsigned>(digit) >= base) break;
    value = value * base + static_cast<unsigned>(digit);
  }
  if (negative) value = 0 - value;
  return static_cast<std::int64_t>(value);
}

namespace {

// An address typed in a range field is hexadecimal whatever its form: blanks
// around it do not make it 0, and a text that already says it is
// hexadecimal ("0x10", "$10") is not prefixed a second time.
std::uint64_t ReadHexField(const std::string& raw) {
  const std::string text = TrimBlanks(raw);
  const bool marked = !text.empty() && (text[0] == '$' || text[0] == 'x' || text[0] == 'X' ||
                                        (text.size() > 1 && text[0] == '0' && text[1] == 'x'));
  return static_cast<std::uint64_t>(ReadNumberText(marked ? text : "$" + text));
}

const char* const kSigns[] = {"=", "<>", ">=", ">", "<=", "<"};
const char* const kBoundSigns[] = {">=", ">", "<=", "<"};

std::string SignText(std::uint8_t position) { return position < 6 ? kSigns[position] : ""; }
std::string BoundSignText(std::uint8_t position) { return position < 4 ? kBoundSigns[position] : ""; }

}  // namespace

bool UnknownComparison(std::uint8_t compare, const std::string& v2, std::string& sign, std::string& op,
                       std::string& x) {
  struct Row {
    const char* sign;
    const char* op;
    bool withOperand;
  };
  static const Row rows[] = {{"<>", "+", false}, {"=", "+", false}, {">", "+", false}, {"<", "+", false},
                             {"=", "+", true},   {"=", "-", true},  {"=", "~", true}};
  if (compare >= std::size(rows)) return false;
  sign = rows[compare].sign;
  op = rows[compare].op;
  x = rows[compare].withOperand ? v2 : std::string();
  return true;
}

namespace {

// The value boxes of a kind read as its driver will read them: a box that
// gives no pattern is refused while the dialog is still open, with what
// was wrong. Settings hold the dialog's choices already.
SearchRefusal valueRefusal(std::uint8_t kind, int compare, std::string& message) {
  const std::string v1 = Settings.Value1Text.str(), v2 = Settings.Value2Text.str(), p = Settings.PointerText.str();
  auto noPattern = [](std::uint8_t k, std::uint8_t order, const std::string& a, const std::string& b) {
    try {
      PrepareSearchValues(k, order, a, b, false, TypedInputBase());
    } catch (const EOverflow&) {
      return true;
    }
    return SearchPatternTable.PatternCount == 0;
  };
  const bool range = kind == 2 || (kind == 0 && Settings.Sign >= 2);
  if (range) {
    if ((!v1.empty() || v2.empty() || kind == 0) && noPattern(2, 1, v1, "")) {
      message = SearchValueRefusal("Value", v1);
      return SearchRefusal::FocusEdit1;
    }
    if (kind == 2 && !v2.empty()) {
      if (noPattern(2, 1, v2, "")) {
        message = SearchValueRefusal("Second value", v2);
        return SearchRefusal::FocusEdit2;
      }
      if (!v1.empty() && noPattern(2, 1, v1, v2)) {
        message = "Second value: no type chosen for the search holds both " + QuotedText(v1) + " and " + QuotedText(v2) + ".";
        return SearchRefusal::FocusEdit2;
      }
    }
    return SearchRefusal::None;
  }
  switch (kind) {
    case 0:
      if (noPattern(0, 0, v1, "")) {
        message = SearchValueRefusal("Value", v1);
        return SearchRefusal::FocusEdit1;
      }
      break;
    case 3: {
      std::string clean;
      if (PrepareHexText(v1, clean) == THexText::AllWildcards || noPattern(3, 0, clean, "")) {
        message = "Value: " + QuotedText(v1) + " cannot be read as a HEX sequence. Accepted: pairs of hexadecimal digits (0-9, A-F), wildcard digits "
                  "for some of them.";
        return SearchRefusal::FocusEdit1;
      }
      break;
    }
    case 4: {
      // A further pass compares by an amount: the sieve takes it as a number
      // of the types chosen, and without one it would only compare for
      // equality under another name.
      std::string sign, op, x;
      const int position = compare >= 0 ? compare : Settings.UnknownCompare;
      if (FirstPass || !UnknownComparison(static_cast<std::uint8_t>(position), "x", sign, op, x) || x.empty()) break;
      if (TrimBlanks(v2).empty()) {
        message = "Amount: no amount was typed. Accepted: a number of the types chosen for the search.";
        return SearchRefusal::FocusEdit2;
      }
      bool numeric = false;
      try {
        PrepareSearchValues(2, 0, v2, "", false, TypedInputBase());
        for (std::uint64_t j = 1; j <= SearchPatternTable.PatternCount; ++j)
          numeric = numeric || UnknownTypedId(SearchPatternTable.PatternType[j]);
      } catch (const EOverflow&) {
      }
      if (!numeric) {
        message = SearchValueRefusal("Amount", v2);
        return SearchRefusal::FocusEdit2;
      }
      break;
    }
    case 9:
    case 10:
    case 11:
      if (noPattern(9, 0, p, "")) {
        message = SearchValueRefusal("Pointer", p, kind);
        return SearchRefusal::FocusEditPointer;
      }
      break;
    default:
      break;
  }
  return SearchRefusal::None;
}

std::string encodingNames(const std::vector<std::uint8_t>& encodings) {
  std::string names;
  for (std::uint8_t e : encodings)
    if (e >= 1 && e <= EncodingCount) names += (names.empty() ? "" : ", ") + Encodings[e]->Name.str();
  return names;
}

void ShowSearchStop(int text) { ShowMessageForm(LanText(23), LanText(text), false); }
void ShowNoBlock() { ShowMessageForm(LanText(23), LanText(481) + " " + Settings.PointerText.str(), false); }

std::uint64_t ParsedPointer(const std::string& text) {
  TTypeFlags flags;
  SetAllTypeFlags(flags);
  ParseValue(text, 1, flags, TypedInputBase());
  return static_cast<std::uint64_t>(ParsedInt[1]);
}

std::string Hex8(std::uint64_t v) {
  char b[24];
  std::snprintf(b, sizeof b, "%08llX", static_cast<unsigned long long>(v));
  return std::string(b) + "h";
}

// The region lists, the emulator blocks and the pointed block of a first
// pass; false when the pass must not start (the message was shown).
bool PrepareFirstPass(std::uint8_t kind) {
  const std::string pointer = Settings.PointerText.str();
  // The table may hold the same block list; it keeps its own reference.
  FreeEmulAdressList(TLastSearch.Emul.FirstAdress);
  if (Settings.AddressRange == kRangeEmulator) {
    TLastSearch.Emul.UseEmulator = true;
    TLastSearch.Emul.SystemName = Settings.GameSystemName.str();
    TLastSearch.Emul.EmulatorName = Settings.EmulatorName.str();
    std::uint8_t model = Settings.GameType;
    if (model == 0) {
      const std::string type = ProcessBinaryType();
      model = type == "64BIT" ? 1 : type == "16BIT" ? 3 : type == "DOS" ? 4 : 2;
    }
    Target64Bit = kBuild64 && model == 1;
    LoadEmulSystem(TLastSearch.Emul, true);
    if (kind >= 9 && kind <= 11) {
      std::uint64_t address = ParsedPointer(pointer);
      if (!EmulToPcAddress(address, false, false)) Settings.AddressRange = kRangeWhole;
    }
  } else {
    TLastSearch.Emul.UseEmulator = false;
    TLastSearch.Emul.SystemName.clear();
    TLastSearch.Emul.EmulatorName.clear();
    TLastSearch.Emul.Reverse = 3;
  }
  BlockStartText.clear();

  if (Settings.TargetObject == 1) {
    if (FileTargetReady) ShellPort().BuildFileList();
    return true;
  }
  bool findBlock = false;
  if (kind == 10) {
    PointedAddress = ParsedPointer(pointer);
    if (Settings.AddressRange == kRangeEmulator) {
      if (TLastSearch.Emul.FirstAdress)
        for (const tEmulAdress& block : *TLastSearch.Emul.FirstAdress)
          if (block.BegEmulAdr <= PointedAddress && PointedAddress <= block.EndEmulAdr) {
            BlockStartText = Hex8(block.BegEmulAdr);
            break;
          }
      if (BlockStartText.empty()) {
        ShowNoBlock();
        return false;
      }
    } else {
      findBlock = true;
    }
  }
  BuildRegionList(ScanRegions, MemoryMap, true, true, Settings.AddressRange, Settings.ModuleAddressing != 0,
                  Settings.StaticAddressOnly != 0, "", Settings.AreaSystem != 0, Settings.AreaShared != 0, true,
                  kind == 11, findBlock);
  if (findBlock && BlockStartText.empty()) {
    ShowNoBlock();
    return false;
  }
  return true;
}

void FillLastSearch() {
  TLastSearch.Target = Settings.TargetObject;
  TLastSearch.is64bit = Target64Bit;
  if (Settings.TargetObject == 1) {
    if (FileTargetReady) {
      TLastSearch.GameName = TLastSearch.FileName = plat::FileNamePart(FileTargetPath);
      // The file's own digest, never one left from a process target.
      TLastSearch.ProcessMD5 = KnownTargetFileMd5();
      TLastSearch.ProcessVersion = FileVersionText(FileTargetPath);
    } else {
      TLastSearch.GameName = TLastSearch.FileName = FileTargetPath;
      TLastSearch.ProcessMD5.clear();
      TLastSearch.ProcessVersion.clear();
    }
    return;
  }
  const int row = ProcessBox().SelectedRow();
  TLastSearch.GameName = row >= 0 ? ProcessBox().RowText(row) : std::string();
  const std::string path = CurrentProcess ? CurrentProcess->Item.FileName : std::string();
  TLastSearch.FileName = CurrentProcess ? CurrentProcess->Item.FileNameEXE : std::string();
  // An image that opens but cannot be read leaves the digest empty.
  TLastSearch.ProcessMD5 = TargetExecutableMd5OrEmpty();
  TLastSearch.ProcessVersion = TargetExecutableVersionText(path);
}

// The emulated system's byte order for the length of the driver call; the
// user's own comes back however the driver leaves (a failed pass throws).
class EmulatorByteOrder {
 public:
  EmulatorByteOrder() {
    if (Settings.AddressRange == kRangeEmulator && TLastSearch.Emul.Reverse != 3) {
      m_saved = Settings.BytesOrder;
      m_replaced = true;
      Settings.BytesOrder = TLastSearch.Emul.Reverse;
    }
  }
  ~EmulatorByteOrder() {
    if (m_replaced) Settings.BytesOrder = m_saved;
  }
  EmulatorByteOrder(const EmulatorByteOrder&) = delete;
  EmulatorByteOrder& operator=(const EmulatorByteOrder&) = delete;

 private:
  std::uint8_t m_saved = 0;
  bool m_replaced = false;
};

void SaveSearchArea(std::uint8_t kind) {
  auto fill = [](TSavedSearchArea& area, bool all) {
    area.AddressType = Settings.AddressType;
    if (!all) return;
    area.ModuleAddressing = Settings.ModuleAddressing;
    area.StaticAddressOnly = Settings.StaticAddressOnly;
    area.AreaSystem = Settings.AreaSystem;
    area.AreaShared = Settings.AreaShared;
  };
  if (kind <= 6) fill(Settings.SavedSearchArea[1], true);
  else if (kind >= 9 && kind <= 11) fill(Settings.SavedSearchArea[0], Settings.AddressRange != kRangeEmulator);
}

// Calls f with the arguments when the driver exists; otherwise says the kind
// is not available.
template <typename F, typename... A>
void Call(const F& f, A&&... args) {
  if (f) f(std::forward<A>(args)...);
  else ShowMessageForm(LanText(23), kSearchNotAvailableText, false);
}

void dispatchKind(const SearchDrivers& d, std::uint8_t kind);

// A pass ended by a failed file of the work folder says which folder, what
// is wrong with it and what became of the results (scan: the pass read the
// target anew).
template <typename F>
void RunTellingFailedPass(bool scan, const F& run) {
  try {
    run();
  } catch (const EInOutError& e) {
    const std::string text = FailedPassText(e.code(), e.what(), scan);
    // The steps went with their folder: the grid and the count must not
    // go on showing them.
    if (WorkFolderGone(Settings.WorkDir.str())) ForgetSearch();
    throw EInOutError(e.code(), text);
  }
}

void Dispatch(const SearchDrivers& d, std::uint8_t kind) {
  RunTellingFailedPass(FirstPass || LastWasDump, [&] { dispatchKind(d, kind); });
}

void dispatchKind(const SearchDrivers& d, std::uint8_t kind) {
  const std::string v1 = Settings.Value1Text.str(), v2 = Settings.Value2Text.str(), p = Settings.PointerText.str();
  const bool first = FirstPass;
  const bool scan = first || LastWasDump;
  const std::string s1 = MirrorSign(BoundSignText(Settings.Sign1)), s2 = BoundSignText(Settings.Sign2);
  std::string sign, op, x;
  switch (kind) {
    case 0: {
      const std::uint8_t pos = Settings.Sign;
      if (pos == 0) scan ? Call(d.RunScanExact, 0, v1) : Call(d.RunSieveExact, 0, v1);
      else if (pos == 1) scan ? Call(d.RunScanNotEqual, 0, v1) : Call(d.RunSieveExactInv, 0, v1);
      else if (scan) Call(d.RunScanRange, 2, MirrorSign(SignText(pos)), "", v1, "");
      else Call(d.RunSieveRange, MirrorSign(SignText(pos)), "", v1, "");
      break;
    }
    case 1:
      Call(d.OpenSeveralValues);
      break;
    case 2:
      scan ? Call(d.RunScanRange, 2, s1, s2, v1, v2) : Call(d.RunSieveRange, s1, s2, v1, v2);
      break;
    case 3:
      scan ? Call(d.RunScanExact, 3, v1) : Call(d.RunSieveExact, 3, v1);
      break;
    case 4:
    case 5:
      if (first) {
        Call(d.SaveMemoryDump);
        break;
      }
      if (kind == 5 && Settings.UnknownCompare > 1) break;
      if (!UnknownComparison(Settings.UnknownCompare, v2, sign, op, x)) break;
      if (kind == 5) {
        op = "+";
        x.clear();
      }
      if (LastWasDump) Call(d.RunSieveSecondUnknown, sign, op, x, kind == 5);
      else Call(d.RunSieveUnknown, sign, op, x, kind == 5, 0);
      break;
    case 6:
      Call(d.SaveMemoryDump);
      break;
    case 9:
      first ? Call(d.RunScanExact, 9, p) : Call(d.RunSieveExact, 9, p);
      break;
    case 10:
      first ? Call(d.RunScanRange, 10, s1, s2, BlockStartText, p) : Call(d.RunSieveExact, 9, p);
      break;
    case 11:
      first ? Call(d.RunScanPointer, p) : Call(d.RunSieveExact, 11, p);
      break;
    default:
      break;  // 7 and 8 are not search kinds of this program
  }
}

}  // namespace

std::string LackingEncodingsRefusal(const std::string& text, const std::vector<std::uint8_t>& lacking) {
  return "Value: " + QuotedText(text) + " has letters that the chosen encodings (" + encodingNames(lacking) +
         ") cannot hold, so nothing was searched. Choose an encoding that has them (UNICODE has every letter) "
         "and search again.";
}

std::string LackingEncodingsNote(const std::string& text, const std::vector<std::uint8_t>& lacking) {
  return QuotedText(text) + " is not searched in " + encodingNames(lacking) +
         ": it has letters that encoding cannot hold. It is searched in the other encodings chosen.";
}

SearchRefusal StoreSearchParameters(const TSearchDialogValues& v) {
  // The settings, the step and the region lists belong to the running pass.
  if (RefusedWhilePassRuns()) return SearchRefusal::PassRuns;
  // An empty box is said, as any other text that does not read.
  if (v.Kind == 0 && v.Edit1.empty()) {
    ShowMessageForm(LanText(23), SearchValueRefusal("Value", v.Edit1), false);
    return SearchRefusal::FocusEdit1;
  }
  if (v.Kind >= 9 && v.Kind <= 11 && v.EditPointer.empty()) {
    ShowMessageForm(LanText(23), SearchValueRefusal("Pointer", v.EditPointer), false);
    return SearchRefusal::FocusEditPointer;
  }
  // The largest offset of a pointer search must read whole; the box is
  // hidden for the other kinds, which keep the setting when it does not.
  std::int64_t maxOffset = 0;
  const std::string offsetRefusal = IntegerBoxRefusal(LanTextOr(512, kMaxOffsetLabel), v.MaxOffset, TypedInputBase(),
                                                      0, std::numeric_limits<std::uint32_t>::max(), maxOffset);
  if (!offsetRefusal.empty() && v.Kind == 11) {
    ShowMessageForm(LanText(23), offsetRefusal, false);
    return SearchRefusal::FocusMaxOffset;
  }
  // What the dialog stores is taken back when a value box is refused below.
  const TSettings before = Settings;
  // A new search changes the step the memory editors' result files belong to.
  CloseEditorResultFiles();

  if (offsetRefusal.empty()) Settings.PointerMaxOffset = static_cast<std::uint32_t>(maxOffset);
  Settings.PointerLevelFrom = static_cast<std::uint8_t>(ReadNumberText(v.Level1));
  Settings.PointerLevelTo = static_cast<std::uint8_t>(ReadNumberText(v.Level2));
  Settings.FastPointerSize = static_cast<std::uint32_t>(ReadNumberText(v.EFastPointerSize));
  Settings.RangeFrom = static_cast<UIntPtr>(ReadHexField(v.Adr1));
  Settings.RangeTo = static_cast<UIntPtr>(ReadHexField(v.Adr2));
  Settings.GameSystemName.set(TrimBlanks(v.GameSystem));
  Settings.EmulatorName.set(TrimBlanks(v.Emulator));

  Settings.AddressType = static_cast<std::uint8_t>(v.AddressType);
  Settings.AddressTypePointer = static_cast<std::uint8_t>(v.AddressTypePointer);
  Settings.ModuleAddressing = v.ModuleAddressing;
  Settings.StaticAddressOnly = v.StaticAddressOnly;
  Settings.AreaSystem = v.AreaSystem;
  Settings.AreaShared = v.AreaShared;
  Settings.AreaHidden = v.AreaHidden;
  Settings.AreaGuarded = v.AreaGuarded;
  Settings.AreaDataReadOnly = v.AreaDataReadOnly;
  Settings.AreaDataWritable = v.AreaDataWritable;
  Settings.AreaCodeReadOnly = v.AreaCodeReadOnly;
  Settings.AreaCodeWritable = v.AreaCodeWritable;
  Settings.AddressRange = static_cast<std::uint8_t>(v.AddressRange);
  if (Settings.AddressRange == kRangeEmulator) Settings.ModuleAddressing = Settings.StaticAddressOnly = 0;
  Settings.FastPointerMode = v.EFastPointerMode;

  if (FirstPass) Settings.NewSearchMode = v.Kind;
  Settings.SearchMode = v.Kind;
  Settings.TypeSet = static_cast<std::uint8_t>(v.TypeSet);
  Settings.Sign = static_cast<std::uint8_t>(v.Sign);
  Settings.Sign1 = static_cast<std::uint8_t>(v.Sign1);
  Settings.Sign2 = static_cast<std::uint8_t>(v.Sign2);
  Settings.ValueCount = static_cast<std::uint8_t>(v.ValueCount);

  // The stored texts (cut to their field) are what the histories and the
  // drivers get.
  Settings.Value1Text.set(v.Edit1);
  Settings.Value2Text.set(v.Edit2);
  Settings.PointerText.set(v.EditPointer);
  // A text is searched in the chosen encodings that have all its letters.
  const std::string value = Settings.Value1Text.str();
  const TTextEncodingFit fit = TextEncodingFit(v.Kind, Settings.Sign, value);
  if (!fit.Lacking.empty() && fit.Holding == 0) {
    Settings = before;
    ShowMessageForm(LanText(23), LackingEncodingsRefusal(value, fit.Lacking), false);
    return SearchRefusal::FocusEdit1;
  }
  std::string refusalText;
  if (const SearchRefusal r = valueRefusal(v.Kind, v.SelChanged, refusalText); r != SearchRefusal::None) {
    Settings = before;
    ShowMessageForm(LanText(23), refusalText, false);
    return r;
  }
  if (!fit.Lacking.empty()) ShowMessageForm(LanText(23), LackingEncodingsNote(value, fit.Lacking), false);
  // The boxes the kind used were entered for this target; a hidden box's
  // text keeps the owner it had.
  const bool usesEdit1 = v.Kind == 0 || v.Kind == 2 || v.Kind == 3 || (v.Kind == 11 && !FirstPass);
  if (usesEdit1) NoteStoredSearchText(StoredSearchText::Value1);
  if (const Edit2Role role = Edit2RoleFor(v.Kind, FirstPass, v.SelChanged); role != Edit2Role::None)
    NoteStoredSearchText(StoredSearchText::Value2, static_cast<int>(role));
  if (v.Kind >= 9 && v.Kind <= 11) NoteStoredSearchText(StoredSearchText::Pointer);
  PushValue1History(Settings.Value1Text.str());
  PushValue2History(Settings.Value2Text.str());
  PushPointerHistory(Settings.PointerText.str());
  if (v.SelChanged >= 0) Settings.UnknownCompare = static_cast<std::uint8_t>(v.SelChanged);
  return SearchRefusal::None;
}

StoredSearchEntries StoredEntriesOfTarget() {
  StoredSearchEntries e;
  e.Sign = Settings.Sign;
  e.Sign1 = Settings.Sign1;
  e.Sign2 = Settings.Sign2;
  e.Value1 = Settings.Value1Text.str();
  e.Value2 = Settings.Value2Text.str();
  e.Pointer = Settings.PointerText.str();
  e.Value1Role = StoredSearchTextRole(StoredSearchText::Value1);
  e.Value2Role = StoredSearchTextRole(StoredSearchText::Value2);
  e.PointerRole = StoredSearchTextRole(StoredSearchText::Pointer);
  return e;
}

namespace {

// The checks before any pass: a process that ended starts nothing, and a
// further pass reads the results only in the target they were found in.
bool TargetReadyForPass() {
  if (Settings.TargetObject == 0 && !IsTargetAlive(true)) {
    ShowSearchStop(371);
    return false;
  }
  return FirstPass || ResultsFollowTarget();
}

// What a pass about to start needs: the region lists of a first pass,
// TLastSearch, the files of the search it replaces gone, the result file
// names. False when the pass must not start.
bool PreparePass(std::uint8_t kind) {
  if (FirstPass && !PrepareFirstPass(kind)) return false;
  FillLastSearch();
  // A new search replaces the one shown, files and all.
  if (FirstPass) ForgetSearch();
  SetResultFileNames(StepCount, static_cast<std::uint16_t>(StepCount + 1));
  if (FirstPass) SaveSearchArea(kind);
  return true;
}

}  // namespace

void RunStoredSearch(const SearchDrivers& drivers) {
  if (RefusedWhilePassRuns()) return;
  // The dialog stays open while the target may change.
  if (!TargetReadyForPass()) return;
  const std::uint8_t kind = Settings.SearchMode;
  // Several values are asked for in a window of their own: the results
  // shown stay until its OK starts the pass, and its Cancel keeps them.
  if (kind == 1) {
    Dispatch(drivers, kind);
    return;
  }
  if (!PreparePass(kind)) return;
  EmulatorByteOrder byteOrder;
  Dispatch(drivers, kind);
}

void RunSeveralValuesPass(const SearchDrivers& drivers) {
  if (RefusedWhilePassRuns()) return;
  const std::string first = Settings.StructureValues[0].str();
  // Other passes may have run, and the target changed, while the window was open.
  if (!TargetReadyForPass() || !PreparePass(1)) return;
  EmulatorByteOrder byteOrder;
  const bool scan = FirstPass || LastWasDump;
  RunTellingFailedPass(scan, [&] {
    if (scan) Call(drivers.RunScanExact, 1, first);
    else Call(drivers.RunSieveExact, 1, first);
  });
}
