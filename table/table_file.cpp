#include "table/table_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <tuple>
#include <fstream>
#include <iterator>
#include <optional>
#include <unordered_map>

#include "core/build_width.h"
#include "core/file_md5.h"
#include "core/float_file_text.h"
#include "core/info_lines.h"
#include "core/main_timers.h"
#include "core/os_info.h"
#include "core/pass_gate.h"
#include "core/ports.h"
#include "core/process_list.h"
#include "core/program_title.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_select.h"
#include "core/target_state.h"
#include "core/text_util.h"
#include "core/typed_value.h"
#include "core/user_folders.h"
#include "core/value_format.h"
#include "core/value_types.h"
#include "platform/file_util.h"
#include "table/elem_value.h"
#include "table/group_tree.h"
#include "table/languages.h"
#include "table/older_tables.h"
#include "table/table_entries.h"
#include "table/grid_fill.h"
#include "table/table_text.h"
#include "table/table_view.h"
#include "table/type_code.h"

namespace {

const char kTitle[] = "Korvanta Table";
const char kOldTableLabel[] = "Korvanta 6.0";

std::vector<std::string> g_problems;
// The process a load took as its target by the table's file name, for the
// status line (empty when it took none).
std::string g_takenTarget;

// A decimal number of at most max; nothing else (no sign, no blanks).
bool decimal(const std::string& t, std::uint32_t max, std::uint32_t& out) {
  if (t.empty() || t.size() > 10) return false;
  std::uint64_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (v > max) return false;
  out = static_cast<std::uint32_t>(v);
  return true;
}

// An empty field is 0.
bool decimalOrEmpty(const std::string& t, std::uint32_t max, std::uint32_t& out) {
  if (t.empty()) {
    out = 0;
    return true;
  }
  return decimal(t, max, out);
}

std::size_t slotOf(int language) {
  return static_cast<std::size_t>(language >= 1 && language <= kMaxLanguages ? language - 1 : 0);
}

int languageCount() {
  const int n = TableLanguages.LanguageNumber;
  return n < 1 ? 1 : std::min(n, kMaxLanguages);
}

bool developerMode() { return TableViewPort().IsDeveloperWord(Settings.Comment.str()); }

// A file that changes nothing: its name, why, and that the table stayed.
void showRefusal(const std::string& path, const std::string& why) {
  ShowMessageForm(LanText(22), "\"" + path + "\"\n" + why + "\n" + LanTextOr(433, kNothingLoadedText), false);
}

// Names the field a reader stopped at, with its text, for the refusal.
bool refuse(TTableFileData& d, const std::string& field, const std::string& text, const std::string& allowed) {
  d.Problem = field + " " + QuotedText(text) + (allowed.empty() ? "" : " (" + allowed + ")");
  return false;
}

// Emulators whose byte order was not stored before version 15.
bool reversedEmulatorTarget(const std::string& filename) {
  const std::string f = LowerAscii(filename);
  for (const char* name : {"fusion.exe", "freedo.exe", "4do.exe", "ssf.exe", "dolphin.exe"})
    if (f == name) return true;
  return false;
}

// ---- Reading ----

bool readEmulator(TTableTextReader& r, TTableFileData& d) {
  d.SystemName = r.Field();
  d.EmulatorName = r.Field();
  if (d.Version >= 15)
    d.EmulReverse = r.Field() == "R" ? 1 : 0;
  else
    d.EmulReverse = reversedEmulatorTarget(d.Filename) ? 1 : 0;
  std::uint32_t count = 0;
  const std::string countText = r.Field();
  if (!decimal(countText, 0xFFFFFFFFu, count)) return refuse(d, "emulator block count", countText, "a number");
  for (std::uint32_t i = 0; i < count; ++i) {
    // Every block has four fields: a count beyond the data is no count.
    if (r.AtEnd()) return refuse(d, "emulator block count", countText, "more blocks than the file holds");
    tEmulAdress b;
    b.Name = r.Field();
    std::uint64_t begin = 0, size = 0;
    const std::string beginText = r.Field();
    if (!ParseHexDigits(beginText, 8, begin)) return refuse(d, "emulator block start", beginText, "hexadecimal");
    const std::string placeText = r.Field();
    if (!ParseEmulPlace(placeText, b)) return refuse(d, "emulator block place", placeText, "");
    const std::string sizeText = r.Field();
    if (!ParseHexDigits(sizeText, 8, size)) return refuse(d, "emulator block size", sizeText, "hexadecimal");
    b.BegEmulAdr = static_cast<std::uint32_t>(begin);
    b.SizeEmul = static_cast<std::uint32_t>(size);
    CompleteEmulBlock(b);
    d.Blocks.push_back(std::move(b));
  }
  return true;
}

bool readGroups(TTableTextReader& r, TTableFileData& d) {
  std::uint32_t count = 0, visible = 0;
  const std::string countText = r.Field();
  if (!decimal(countText, kMaxTableGroups, count))
    return refuse(d, "group count", countText, "0 to " + std::to_string(kMaxTableGroups));
  const std::string visibleText = r.Field();
  if (!decimalOrEmpty(visibleText, 0xFFFFFFFFu, visible)) return refuse(d, "shown group", visibleText, "a number");
  for (std::uint32_t i = 0; i < count; ++i) {
    if (r.AtEnd()) return refuse(d, "group count", countText, "more groups than the file holds");
    TTableFileGroup g;
    for (int k = 0; k < d.LanguageCount; ++k) g.Name[static_cast<std::size_t>(k)] = r.Field();
    const std::string parentText = r.Field();
    if (!decimalOrEmpty(parentText, 0xFFFFFFFFu, g.Parent)) return refuse(d, "group parent", parentText, "a number");
    d.Groups.push_back(std::move(g));
  }
  const auto n = static_cast<std::uint32_t>(d.Groups.size());
  for (TTableFileGroup& g : d.Groups)
    if (g.Parent > n) g.Parent = 0;
  d.VisibleGroup = visible <= n ? visible : 0;
  return true;
}

// The entries up to an empty address field, a type code that cannot be read
// or the end of the data.
void readEntries(TTableTextReader& r, TTableFileData& d) {
  std::array<std::string, kMaxLanguages> lastDesc;
  TAddressField lastAddress;  // "00000000"
  std::string lastHotKeys, lastGroup, lastType, lastValue;
  const int descFields = d.Version >= 6 ? d.LanguageCount : 1;
  while (!r.AtEnd()) {
    TTableFileEntry e;
    for (int k = 0; k < descFields; ++k) {
      std::string t = r.Field();
      if (d.Version >= 13) t = t == "R" ? lastDesc[static_cast<std::size_t>(k)] : UnescapeRepeat(t);
      lastDesc[static_cast<std::size_t>(k)] = t;
      e.Desc[static_cast<std::size_t>(k)] = t;
    }
    for (int k = descFields; k < kMaxLanguages; ++k) e.Desc[static_cast<std::size_t>(k)] = e.Desc[0];

    const std::string address = r.Field();
    if (address.empty()) break;
    if (address == "R") {
      e.Address = lastAddress;
    } else if ((address[0] == '+' || address[0] == '-') && address.size() <= 7) {
      // Relative to the previous entry's address, in full address width.
      std::uint64_t delta = 0;
      if (!ParseHexDigits(address.substr(1), 6, delta)) break;
      const UIntPtr base = static_cast<UIntPtr>(lastAddress.Address);
      e.Address = TAddressField{};
      e.Address.Address = address[0] == '+' ? static_cast<UIntPtr>(base + delta) : static_cast<UIntPtr>(base - delta);
    } else {
      e.Address = ParseAddressField(address, false);
    }
    lastAddress = e.Address;

    std::string hot = r.Field();
    if (hot == "R") hot = lastHotKeys;
    lastHotKeys = hot;
    if (d.Version < 16 && !hot.empty() && hot[0] != '@') hot = "@" + hot;
    e.HotKeys = hot;

    if (d.Version >= 4) {
      std::string g = r.Field();
      if (g == "R") g = lastGroup;
      lastGroup = g;
      e.Group = g;
    }
    if (d.Version >= 5) e.FileName = r.Field();

    std::string type = r.Field();
    if (type == "R") type = lastType;
    lastType = type;
    if (!ParseTypeCode(type, e.TypeId, e.Size, e.Reverse, e.Encoding)) break;

    if (d.Version >= 5) {
      std::string v = r.Field();
      v = v == "R" ? lastValue : UnescapeRepeat(v);
      lastValue = v;
      e.Value = v;
    }
    if (d.Version >= 8) {
      std::uint32_t freeze = 0;
      if (!decimal(r.Field(), 255, freeze)) break;
      e.FreezeType = freeze <= 3 ? static_cast<std::uint8_t>(freeze) : 0;
      if (freeze == 3) {
        e.Min = r.Field();
        e.Max = r.Field();
      }
    }
    d.Entries.push_back(std::move(e));
  }
}

}  // namespace

TTableReadResult ReadTableText(std::string_view bytes, TTableFileData& d) {
  d = TTableFileData{};
  if (bytes.empty()) return TTableReadResult::Empty;
  TTableTextReader r(bytes);
  d.Unicode = r.Unicode();
  if (r.Field() != kTitle) return TTableReadResult::NotATable;
  std::uint32_t version = 0;
  const std::string versionText = r.Field();
  if (!decimal(versionText, 0xFFFFFFFFu, version) || version < 2 || version > kTableFormatVersion) {
    d.ProgramVersion = r.Field();
    d.Problem = QuotedText(versionText) + " (2 to " + std::to_string(kTableFormatVersion) + ")";
    return TTableReadResult::BadVersion;
  }
  const auto damaged = [&d](const std::string& field, const std::string& text, const std::string& allowed) {
    refuse(d, field, text, allowed);
    return TTableReadResult::Damaged;
  };
  d.Version = static_cast<int>(version);
  d.ProgramVersion = r.Field();
  // The checksum field itself does not count.
  const std::uint32_t before = r.Sum();
  const std::string stored = r.Field();
  r.SetSum(before);
  std::uint64_t storedSum = 0;
  const bool storedValid = stored.size() == 8 && ParseHexDigits(stored, 8, storedSum);
  r.Field();
  if (d.Version >= 5) r.Field();

  std::uint32_t n = 1;
  if (d.Version >= 6) {
    std::uint32_t current = 1;
    const std::string countText = r.Field(), currentText = r.Field();
    const std::string languages = "1 to " + std::to_string(kMaxLanguages);
    if (!decimal(countText, 0xFFFFFFFFu, n)) return damaged("language count", countText, languages);
    if (!decimal(currentText, 0xFFFFFFFFu, current)) return damaged("current language", currentText, "a number");
    if (n == 0) n = 1;
    if (n > static_cast<std::uint32_t>(kMaxLanguages)) return damaged("language count", countText, languages);
    d.Language = current == 0 || current > n ? 1 : static_cast<int>(current);
    d.LanguageCount = static_cast<int>(n);
    for (std::uint32_t k = 0; k < n; ++k) d.LanguageName[k] = r.Field();
  }
  for (std::uint32_t k = 0; k < n; ++k) d.GameName[k] = r.Field();
  d.Filename = d.Version >= 3 ? r.Field() : kOldTableLabel;
  if (d.Version >= 15) {
    d.ProcessVersion = r.Field();
    d.ProcessMD5 = r.Field();
  }
  d.Date = r.Field();
  struct NumberField {
    const char* name;
    std::uint32_t max;
    std::uint32_t* out;
  };
  const NumberField system[] = {{"operating system platform", 0xFFFFFFFFu, &d.PlatformId},
                                {"operating system major version", 0xFFFFFFFFu, &d.MajorVersion},
                                {"operating system minor version", 0xFFFFFFFFu, &d.MinorVersion},
                                {"operating system product type", 0xFF, &d.ProductType},
                                {"operating system suite", 0xFFFF, &d.SuiteMask},
                                {"processor architecture", 0xFFFF, &d.ProcessorArchitecture}};
  for (std::size_t i = 0; i < std::size(system) && (i < 3 || d.Version >= 9); ++i) {
    const std::string text = r.Field();
    if (!decimal(text, system[i].max, *system[i].out))
      return damaged(system[i].name, text, "0 to " + std::to_string(system[i].max));
  }
  d.ServicePack = r.Field();
  d.UserName = r.Field();
  d.Location = r.Field();
  if (d.Version >= 13) {
    const std::string second = r.Field();
    const std::string first = r.Field();
    d.Email = !first.empty() && !second.empty() ? first + "@" + second : second;
  } else {
    d.Email = r.Field();
  }
  if (d.Version >= 7) d.TargetObject = r.Field() == "F" ? 1 : 0;
  if (d.Version >= 11) d.is64bit = r.Field() == "64";
  if (d.Version >= 6) {
    d.AutoApplyTheOffset = r.Field() == "Y";
    d.UseEmulator = r.Field() == "Y";
    if (d.UseEmulator && !readEmulator(r, d)) return TTableReadResult::Damaged;
  }
  if (d.Version >= 17) {
    std::uint32_t count = 0;
    const std::string countText = r.Field();
    if (!decimalOrEmpty(countText, 0xFFFFFFFFu, count)) return damaged("signature count", countText, "a number");
    for (std::uint32_t i = 0; i < count; ++i) {
      if (r.AtEnd()) return damaged("signature count", countText, "more signatures than the file holds");
      tSignatureList s;
      if (ParseSignature(s, r.Field())) d.Signatures.push_back(std::move(s));
    }
  }
  if (d.Version >= 6) {
    d.HasGroupSection = true;
    if (!readGroups(r, d)) return TTableReadResult::Damaged;
  } else if (d.Version >= 4) {
    d.VisibleGroupName = r.Field();
  }
  for (std::uint32_t k = 0; k < n; ++k) r.Lines(d.Comment[k]);

  readEntries(r, d);
  d.Sum = r.Sum();
  d.StoredSum = storedValid ? static_cast<std::uint32_t>(storedSum) : ~d.Sum;
  return TTableReadResult::Ok;
}

// ---- Writing ----

namespace {

bool floatType(std::uint8_t id) { return id >= 1 && id <= kTypeIdCount && TypeKind[id] == 2; }

// A number in the form the reader takes back unchanged: integers in decimal
// whatever the view, floats as the very bytes they hold (ExactFloatText:
// the fewest digits that read back, a 10-byte real by its own 80 bits, the
// infinities and NaNs by name). Other types as shown.
std::string fileValueText(const TElem& e, const std::uint8_t* bytes, std::size_t available, bool reversed) {
  if (floatType(e.IDLocalType)) {
    const std::size_t n = TypeSize[e.IDLocalType];
    if (available < n || n > 10) return {};
    std::uint8_t native[10];
    for (std::size_t i = 0; i < n; ++i) native[i] = bytes[reversed ? n - 1 - i : i];
    return ExactFloatText(native, e.IDLocalType);
  }
  std::string text;
  std::uint64_t size = e.Size;
  double value = 0;
  FormatValue(text, bytes, e.Encoding, e.IDLocalType, size, reversed, false, value,
              static_cast<std::uint16_t>(available));
  return text;
}

std::string limitText(const TElem& e, const std::array<std::uint8_t, 10>& bytes) {
  // Limits are kept in native byte order.
  return fileValueText(e, bytes.data(), bytes.size(), false);
}

std::string valueText(TElem& e) {
  if (Settings.SaveValuesInFileTable == 0) return "";
  const std::string shown = ReadElemValue(e, 0, false);
  // A value that could not be read is stored as none, not as the error text.
  if (e.ErrorFlag) return std::string();
  const bool number = e.IDLocalType >= 1 && e.IDLocalType <= kTypeIdCount &&
                      (TypeKind[e.IDLocalType] == 1 || TypeKind[e.IDLocalType] == 2);
  if (!number) return shown;
  const std::size_t available = static_cast<std::size_t>(std::min<std::uint64_t>(e.Size, ElemValueBuffer.size()));
  const std::string exact = fileValueText(e, ElemValueBuffer.data(), available, e.Reverse);
  return exact.empty() ? shown : exact;
}

bool plainAddress(const TElem& e) { return !e.ModuleAddressing && !e.IsPointer && !e.IsSize; }

void writeEntries(TTableTextWriter& w) {
  const int n = languageCount();
  const bool longTable = ElemCount() >= 50;
  std::array<std::string, kMaxLanguages> lastDesc;
  std::string lastHotKeys, lastGroup, lastType, lastValue;
  std::uint64_t lastAddr = 0;
  bool lastPlain = false;
  bool first = true;
  for (auto& node : ElemList) {
    TElem& e = node->item;
    for (int k = 0; k < n; ++k) {
      const std::string& d = e.Desc[static_cast<std::size_t>(k)];
      std::string& last = lastDesc[static_cast<std::size_t>(k)];
      w.Field(longTable && !first && !last.empty() && d == last ? std::string("R") : EscapeRepeat(d));
      last = d;
    }

    std::string address;
    if (longTable && !first && plainAddress(e)) {
      if (e.Addr == lastAddr && lastPlain) {
        address = "R";
      } else {
        const bool up = e.Addr >= lastAddr;
        const std::uint64_t delta = up ? e.Addr - lastAddr : lastAddr - e.Addr;
        if (delta <= 0xFFFFFF) address = (up ? "+" : "-") + HexDigits(delta, 1);
      }
    }
    if (address.empty()) address = FormatAddressField(ElemAddressField(e), TTableInfo.is64bit);
    w.Field(address);
    lastAddr = e.Addr;
    lastPlain = plainAddress(e);

    const std::string hot = FormatHotKeyText(e);
    w.Field(!first && !hot.empty() && hot == lastHotKeys ? std::string("R") : hot);
    lastHotKeys = hot;

    const std::string group = e.Group ? std::to_string(e.Group->index) : std::string();
    w.Field(longTable && !first && group.size() >= 2 && group == lastGroup ? std::string("R") : group);
    lastGroup = group;

    w.Field(e.FileName);

    const std::string type = FormatTypeCode(e.IDLocalType, e.Size, e.Reverse, e.Encoding);
    w.Field(longTable && !first && type == lastType ? std::string("R") : type);
    lastType = type;

    const std::string value = valueText(e);
    w.Field(!first && !lastValue.empty() && value == lastValue ? std::string("R") : EscapeRepeat(value));
    lastValue = value;

    w.Field(std::to_string(e.FreezeType));
    if (e.FreezeType == 3) {
      w.Field(limitText(e, e.Min));
      w.Field(limitText(e, e.Max));
    }
    first = false;
  }
}

}  // namespace

namespace {

std::string tableFileBytes(bool unicode, bool& lossy) {
  TTableTextWriter w(unicode);
  const int n = languageCount();
  const TTableInfoRecord& t = TTableInfo;
  w.Field(kTitle);
  w.Field(std::to_string(kTableFormatVersion));
  w.Field(kProgramVersion);
  w.ChecksumField();
  w.Field("0");
  w.Field("0");
  w.Field(std::to_string(n));
  w.Field(std::to_string(TTableInfo.Language));
  for (int k = 0; k < n; ++k) w.Field(TableLanguages.LanguageName[static_cast<std::size_t>(k)]);
  for (int k = 0; k < n; ++k) w.Field(TableLanguages.GameName[static_cast<std::size_t>(k)]);
  w.Field(t.Filename);
  w.Field(t.ProcessVersion);
  w.Field(t.ProcessMD5);
  w.Field(t.Date.str());
  w.Field(std::to_string(t.OSInfo.PlatformId));
  w.Field(std::to_string(t.OSInfo.MajorVersion));
  w.Field(std::to_string(t.OSInfo.MinorVersion));
  w.Field(std::to_string(t.OSInfo.ProductType));
  w.Field(std::to_string(t.OSInfo.SuiteMask));
  w.Field(std::to_string(t.OSInfo.ProcessorArchitecture));
  w.Field(t.OSInfo.ServicePack.str());
  w.Field(t.UserName);
  w.Field(t.Location);
  const auto at = t.Email.find('@');
  if (at == std::string::npos || at + 1 == t.Email.size()) {
    w.Field(t.Email);
    w.Field("");
  } else {
    w.Field(t.Email.substr(at + 1));
    w.Field(t.Email.substr(0, at));
  }
  w.Field(t.TargetObject == 1 ? "F" : "M");
  w.Field(t.is64bit ? "64" : "32");
  w.Field(t.AutoApplyTheOffset ? "Y" : "N");
  w.Field(t.Emul.UseEmulator ? "Y" : "N");
  if (t.Emul.UseEmulator) {
    w.Field(t.Emul.SystemName);
    w.Field(t.Emul.EmulatorName);
    w.Field(t.Emul.Reverse == 1 ? "R" : "N");
    const EmulAdressList empty;
    const EmulAdressList& blocks = t.Emul.FirstAdress ? *t.Emul.FirstAdress : empty;
    w.Field(std::to_string(blocks.size()));
    for (const tEmulAdress& b : blocks) {
      w.Field(b.Name);
      w.Field(HexDigits(b.BegEmulAdr, 8));
      w.Field(FormatEmulPlace(b, t.is64bit));
      w.Field(HexDigits(b.SizeEmul, 1));
    }
  }
  w.Field(t.SignatureList.empty() ? std::string() : std::to_string(t.SignatureList.size()));
  for (const tSignatureList& s : t.SignatureList) w.Field(FormatSignature(s));

  RelinkGroupsInTreeOrder();
  Groups.CountGroups();
  w.Field(std::to_string(Groups.GroupNumber));
  w.Field(t.VisibleGroup ? std::to_string(t.VisibleGroup->index) : std::string());
  for (GroupElem g = Groups.FirstGroup; g; g = g->Next) {
    for (int k = 0; k < n; ++k) w.Field(g->Name[static_cast<std::size_t>(k)]);
    w.Field(g->Parent ? std::to_string(g->Parent->index) : std::string());
  }
  for (int k = 1; k <= n; ++k)
    w.Lines(k == TTableInfo.Language ? TableCommentMemo : TableLanguages.Comment[slotOf(k)]);

  writeEntries(w);
  lossy = w.Lossy();
  return w.Finish();
}

}  // namespace

std::string TableFileBytes() {
  bool lossy = false;
  std::string bytes = tableFileBytes(TTableInfo.SaveTableInUnicode, lossy);
  // A text the 8-bit code page cannot hold would come back as "?": such a
  // table is written in UTF-16, which the reader takes as well.
  if (lossy) bytes = tableFileBytes(true, lossy);
  return bytes;
}

bool WriteTableFile(const std::string& path) {
  TimerPause pause;
  if (TTableInfo.ProcessMD5.empty()) TTableInfo.ProcessMD5 = HeaderTargetDigest();
  const std::string bytes = TableFileBytes();
  int error = 0;
  if (!plat::WriteFileAtomic(path, bytes, &error)) {
    // The old file is as it was; the table stays marked as changed.
    // Modal: the program may be about to end, and the user must see it.
    ShowMessageForm(LanText(22), LanText(272) + path + " (" + std::strerror(error) + ")", true);
    return false;
  }
  TTableInfo.WasChanged = false;
  TTableInfo.TableCode = 0;
  return true;
}

// ---- Applying a read file ----

namespace {

void applyComments(const TTableFileData& d, int slotLanguage) {
  // slotLanguage 0: each language into its own slot; else every comment of
  // the file into that one language (the last stays).
  for (int k = 1; k <= d.LanguageCount; ++k) {
    const int into = slotLanguage == 0 ? k : slotLanguage;
    const std::vector<std::string>& lines = d.Comment[slotOf(k)];
    if (into == TTableInfo.Language)
      TableCommentMemo = lines;
    else
      TableLanguages.Comment[slotOf(into)] = lines;
  }
}

void applyHeader(const TTableFileData& d) {
  TTableInfoRecord& t = TTableInfo;
  if (d.Version >= 6) {
    TableLanguages.LanguageNumber = static_cast<std::uint8_t>(d.LanguageCount);
    t.Language = static_cast<std::uint8_t>(d.Language);
    const std::string ui = Settings.LanguagePlugin.str();
    for (int k = 1; k <= d.LanguageCount; ++k) {
      TableLanguages.LanguageName[slotOf(k)] = d.LanguageName[slotOf(k)];
      if (d.LanguageName[slotOf(k)] == ui) t.Language = static_cast<std::uint8_t>(k);
    }
  } else {
    TableLanguages.Default();
    t.Language = 1;
  }
  for (int k = 1; k <= d.LanguageCount; ++k) TableLanguages.GameName[slotOf(k)] = d.GameName[slotOf(k)];
  for (auto& c : TableLanguages.Comment) c.clear();
  TableCommentMemo.clear();
  applyComments(d, 0);

  t.Filename = d.Filename;
  t.ProcessVersion = d.ProcessVersion;
  t.ProcessMD5 = d.ProcessMD5;
  t.Date.set(plat::Utf16ToUtf8(plat::Utf8ToUtf16(d.Date).substr(0, 10)));
  t.OSInfo.PlatformId = d.PlatformId;
  t.OSInfo.MajorVersion = d.MajorVersion;
  t.OSInfo.MinorVersion = d.MinorVersion;
  t.OSInfo.ProductType = static_cast<std::uint8_t>(d.ProductType);
  t.OSInfo.SuiteMask = static_cast<std::uint16_t>(d.SuiteMask);
  t.OSInfo.ProcessorArchitecture = static_cast<std::uint16_t>(d.ProcessorArchitecture);
  t.OSInfo.ServicePack.set(d.ServicePack);
  t.OSInfo.x64 = 0;
  t.OSInfo.OSName.set(OsName(t.OSInfo));
  t.UserName = d.UserName;
  t.Location = d.Location;
  t.Email = d.Email;
  t.TargetObject = d.TargetObject;
  t.is64bit = d.is64bit;
  t.AutoApplyTheOffset = d.AutoApplyTheOffset;
  t.SaveTableInUnicode = d.Unicode;

  // The last search may hold the old block list: only the reference goes.
  t.Emul.FirstAdress.reset();
  t.Emul.UseEmulator = d.UseEmulator;
  t.Emul.SystemName = d.UseEmulator ? d.SystemName : std::string();
  t.Emul.EmulatorName = d.UseEmulator ? d.EmulatorName : std::string();
  t.Emul.Reverse = d.UseEmulator ? d.EmulReverse : 0;
  if (!d.Blocks.empty()) {
    auto list = std::make_shared<EmulAdressList>(d.Blocks);
    for (tEmulAdress& b : *list) ResolveEmulBlock(b);
    t.Emul.FirstAdress = std::move(list);
  }
}

// The groups of a load: the file's, numbered as the file numbers them.
std::vector<GroupElem> loadGroups(const TTableFileData& d) {
  Groups.DeleteAll();
  std::vector<GroupElem> byNumber(d.Groups.size() + 1, nullptr);
  for (std::size_t i = 0; i < d.Groups.size(); ++i) {
    GroupElem g = Groups.AddGroup("", true);
    g->index = static_cast<std::uint32_t>(i + 1);
    g->Name = d.Groups[i].Name;
    byNumber[i + 1] = g;
  }
  for (std::size_t i = 0; i < d.Groups.size(); ++i) byNumber[i + 1]->Parent = byNumber[d.Groups[i].Parent];
  Groups.CutParentLoops();
  return byNumber;
}

// The groups of a merge: a file's group joins the table's group of the same
// name in language 1, or is added.
std::vector<GroupElem> mergeGroups(const TTableFileData& d) {
  for (GroupElem g = Groups.FirstGroup; g; g = g->Next) g->index = 0;
  std::vector<GroupElem> byNumber(d.Groups.size() + 1, nullptr);
  for (std::size_t i = 0; i < d.Groups.size(); ++i) {
    const TTableFileGroup& fg = d.Groups[i];
    GroupElem g = fg.Name[0].empty() ? nullptr : Groups.FindByName(fg.Name[0]);
    if (!g) {
      // A group without a name is kept as a group of its own.
      g = Groups.AddGroup("", true);
      g->Name[0] = fg.Name[0];
    }
    g->index = static_cast<std::uint32_t>(i + 1);
    for (int k = 2; k <= d.LanguageCount; ++k) g->Name[slotOf(k)] = fg.Name[slotOf(k)];
    byNumber[i + 1] = g;
  }
  for (std::size_t i = 0; i < d.Groups.size(); ++i)
    if (d.Groups[i].Parent != 0 && byNumber[i + 1] != byNumber[d.Groups[i].Parent])
      byNumber[i + 1]->Parent = byNumber[d.Groups[i].Parent];
  Groups.CutParentLoops();
  return byNumber;
}

void applyVisibleGroup(const TTableFileData& d, const std::vector<GroupElem>& byNumber) {
  TableView& view = TableViewPort();
  if (d.HasGroupSection) {
    TTableInfo.VisibleGroup = d.VisibleGroup < byNumber.size() ? byNumber[d.VisibleGroup] : nullptr;
  } else if (d.Version >= 4) {
    TTableInfo.VisibleGroup = Groups.AddGroup(d.VisibleGroupName, false);
  } else {
    TTableInfo.VisibleGroup = nullptr;
  }
  view.SetVisibleGroupText(TTableInfo.VisibleGroup ? Groups.GetName(TTableInfo.VisibleGroup) : std::string());
}

// Groups by name for the files that name them (versions 4 and 5), found or
// added once per name; through an index, as a file may name thousands.
struct TGroupsByName {
  std::unordered_map<std::string, GroupElem> seen;
  std::optional<TGroupNameIndex> index;
};

GroupElem entryGroup(const TTableFileData& d, const TTableFileEntry& e, const std::vector<GroupElem>& byNumber,
                     TGroupsByName& byName) {
  if (e.Group.empty()) return nullptr;
  if (d.Version < 6) {
    const auto found = byName.seen.find(e.Group);
    if (found != byName.seen.end()) return found->second;
    if (!byName.index) byName.index.emplace(Groups);
    GroupElem g = byName.index->Find(e.Group);
    if (!g && Groups.Count() < kMaxTableGroups) g = byName.index->Add(e.Group);
    byName.seen.emplace(e.Group, g);
    return g;
  }
  std::uint32_t n = 0;
  if (!decimal(e.Group, 0xFFFFFFFFu, n) || n >= byNumber.size()) return nullptr;
  return byNumber[n];
}

// The base of a file's unmarked integer values and limits. This program
// writes them in decimal. A table kept in the hexadecimal view in the
// format's own form holds each as all the hexadecimal digits of its type,
// without a mark ("00000064" for 100 in four bytes); the file says nothing
// else of its view. Such a file is told by its texts alone: every integer
// text has its type's full width of hexadecimal digits, and one of them
// begins with a 0 or holds a letter, as no decimal text of more than one
// digit does.
TInputBase fileNumbersBase(const TTableFileData& d) {
  auto hexViewDigits = [](std::uint8_t type) -> std::size_t {
    switch (type) {
      case 1: return 2;
      case 2: return 4;
      case 3:
      case 4: return 8;
      case 5: return 16;
      default: return 0;
    }
  };
  bool hexOnly = false;
  for (const TTableFileEntry& e : d.Entries) {
    const std::size_t width = hexViewDigits(e.TypeId);
    if (width == 0) continue;
    const std::string* texts[] = {&e.Value, e.FreezeType == 3 ? &e.Min : nullptr, e.FreezeType == 3 ? &e.Max : nullptr};
    for (const std::string* t : texts) {
      if (!t || t->empty()) continue;
      // A text that is no number at all (a value that could not be read,
      // as the file's writer showed it) tells nothing of the view.
      const bool number = std::all_of(t->begin() + ((*t)[0] == '-' ? 1 : 0), t->end(),
                                      [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
      if (!number || *t == "-") continue;
      if (t->size() != width) return TInputBase::Decimal;
      for (const char c : *t) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return TInputBase::Decimal;
        if (!std::isdigit(static_cast<unsigned char>(c))) hexOnly = true;
      }
      if ((*t)[0] == '0') hexOnly = true;
    }
  }
  return hexOnly ? TInputBase::Hexadecimal : TInputBase::Decimal;
}

// Why a kept float text was not taken, as a line of the load's problems.
void floatNotTaken(std::size_t entry, const TElem& e, const char* what, const std::string& why) {
  g_problems.push_back("Entry " + std::to_string(entry) + " \"" + e.Desc[0] + "\": the " + what +
                       " was left unwritten: " + why + ".");
}

// A float kept as text: the bytes it was kept as (native order), or false
// with the reason in why (empty when another reading may take the text).
bool keptFloatBytes(const TElem& e, const std::string& text, TInputBase base, std::uint8_t* out, std::string& why) {
  if (ReadExactFloatText(text, e.IDLocalType, out, &why)) return true;
  if (why.empty() && !ReadTypedValue(text, e.IDLocalType, base)) {
    why = TypedValueRefusal("Value", text, e.IDLocalType, base);
    if (const std::size_t colon = why.find(": "); colon != std::string::npos) why.erase(0, colon + 2);
    if (!why.empty() && why.back() == '.') why.pop_back();
  }
  return false;
}

void loadLimit(std::size_t entry, TElem& e, const std::string& text, TInputBase base, bool upper) {
  if (floatType(e.IDLocalType) && !text.empty()) {
    std::uint8_t b[10] = {};
    std::string why;
    if (keptFloatBytes(e, text, base, b, why)) {
      // Limits are kept in native byte order.
      std::memcpy((upper ? e.Max : e.Min).data(), b, TypeSize[e.IDLocalType]);
      return;
    }
    if (!why.empty()) {
      floatNotTaken(entry, e, upper ? "upper limit" : "lower limit", why);
      return;
    }
  }
  if (upper) SetElemMax(e, text, base);
  else SetElemMin(e, text, base);
}

void loadValue(std::size_t entry, TElem& e, const std::string& text, TInputBase base) {
  if (floatType(e.IDLocalType)) {
    std::uint8_t b[10] = {};
    std::string why;
    if (keptFloatBytes(e, text, base, b, why)) {
      const std::size_t n = TypeSize[e.IDLocalType];
      if (e.Reverse) std::reverse(b, b + n);
      WriteElemBytes(e, b, n);
      return;
    }
    if (!why.empty()) {
      floatNotTaken(entry, e, "value", why);
      return;
    }
  }
  SetElemValue(e, text, base);
}

void addEntries(const TTableFileData& d, const std::vector<GroupElem>& byNumber) {
  const TInputBase numbers = fileNumbersBase(d);
  std::vector<std::tuple<std::size_t, TElem*, const std::string*, TInputBase>> values;
  TGroupsByName byName;
  std::size_t entry = 0;
  for (const TTableFileEntry& fe : d.Entries) {
    ++entry;
    const TAddressField& a = fe.Address;
    NewElemOffsets = a.Offsets;
    NewElemOffsetHex = a.OffsetHex;
    const std::uint32_t size = std::min<std::uint32_t>(fe.Size, static_cast<std::uint32_t>(kMaxElemSize));
    AddElem(false, a.Address, fe.FileName, "", fe.TypeId, fe.Reverse, fe.Encoding, static_cast<std::uint16_t>(size),
            false, false, fe.HotKeys, fe.Desc[0], entryGroup(d, fe, byNumber, byName), a.IsPointer, a.PointerLevel,
            a.IsSize, a.MABlockSize, a.ModuleAddressing, a.ModuleName);
    TElem* e = LastElem();
    if (d.Version >= 5) {
      for (int k = 0; k < kMaxLanguages; ++k) e->Desc[static_cast<std::size_t>(k)] = fe.Desc[static_cast<std::size_t>(k)];
    }
    // Integers in the base the file was written in, whatever the user's
    // options; other numbers are decimal in every view.
    const TInputBase base = fe.TypeId >= 1 && fe.TypeId <= 5 ? numbers : TInputBase::Decimal;
    if (d.Version >= 5 && Settings.SaveValuesInFileTable != 0 && !fe.Value.empty())
      values.emplace_back(entry, e, &fe.Value, base);
    e->FreezeType = fe.FreezeType;
    if (fe.FreezeType == 3) {
      loadLimit(entry, *e, fe.Min, base, false);
      loadLimit(entry, *e, fe.Max, base, true);
    }
  }
  NewElemOffsets = tOffset{};
  NewElemOffsetHex = tOffsetHex{};
  // Into the target only once the whole file was read and found sound.
  for (auto& [n, e, text, base] : values) loadValue(n, *e, *text, base);
}

bool sameEntryPlace(const TElem& e, const TAddressField& a) {
  if (e.IsPointer) return a.IsPointer && e.Addr == a.Address && e.Offset[0] == a.Offsets[0];
  return e.Addr == a.Address;
}

void languageMerge(const TTableFileData& d) {
  // The new language takes the file's name for it; files without language
  // names get the one the user interface does not use.
  std::string name = Settings.LanguagePlugin.str() == "english" ? "russian" : "english";
  if (d.Version >= 6 && !d.LanguageName[slotOf(d.LanguageCount)].empty()) name = d.LanguageName[slotOf(d.LanguageCount)];
  const int before = TableLanguages.LanguageNumber;
  TableLanguages.Add(name);
  if (TableLanguages.LanguageNumber == before) {
    // No room, or the language is there: nothing of the file is taken.
    g_problems.push_back("Язык не добавлен: " + name);
    return;
  }
  const int slot = TableLanguages.LanguageNumber;
  const std::size_t at = slotOf(slot);
  for (int k = 1; k <= d.LanguageCount; ++k) {
    if (d.Version >= 6) TableLanguages.LanguageName[at] = d.LanguageName[slotOf(k)];
    TableLanguages.GameName[at] = d.GameName[slotOf(k)];
  }
  applyComments(d, slot);
  for (const tSignatureList& s : d.Signatures) TTableInfo.SignatureList.push_back(s);

  // The table's entries by address (a chain's by its base), in list order.
  std::unordered_map<std::uint64_t, std::vector<TElem*>> byAddress;
  for (auto& node : ElemList) byAddress[node->item.Addr].push_back(&node->item);
  const std::vector<TElem*> none;

  const int descFields = d.Version >= 6 ? d.LanguageCount : 1;
  for (const TTableFileEntry& fe : d.Entries) {
    const std::string& desc = fe.Desc[slotOf(descFields)];
    const std::string where = HexDigits(fe.Address.Address, 12);
    TElem* firstMatch = nullptr;
    const auto sameAddress = byAddress.find(fe.Address.Address);
    for (TElem* candidate : sameAddress == byAddress.end() ? none : sameAddress->second) {
      TElem& e = *candidate;
      if (!sameEntryPlace(e, fe.Address)) continue;
      if (!firstMatch) {
        firstMatch = &e;
        e.Desc[at] = desc;
        if (e.Group) {
          e.Group->Name[at] = d.Version < 6 && !fe.Group.empty() ? fe.Group : e.Group->Name[0];
          if (e.Group->Name[at] == e.Group->Name[0]) g_problems.push_back("Одинаковые группы " + e.Group->Name[at]);
        }
      } else {
        g_problems.push_back("Повтор.адрес " + where + "=" + desc);
        g_problems.push_back("*=" + firstMatch->Desc[0] + "<>" + e.Desc[0]);
      }
    }
    if (!firstMatch) g_problems.push_back("Нет такого.адреса " + where + "=" + desc);
  }
}

// A load under a running pass that would have chosen its process: the
// status line says why it did not, after the table's count.
bool g_findRefused = false;

// Only the user's own processes: a name is all the table knows, and any user
// may start a program of that name.
void findTargetByTable() {
  if (TargetHandle.IsOpen() || TTableInfo.Filename.empty()) return;
  if (PassGateRunning()) {
    g_findRefused = true;
    return;
  }
  RefreshProcessList();
  const p_AProcess p = FindUserProcessByExeName(TTableInfo.Filename);
  if (!p) return;
  const std::string name = p->Item.ProcessName;
  const std::uint32_t pid = p->Item.ProcessID;
  ProcessBox().SelectRow(static_cast<int>(p->Item.N) - 1);
  if (SelectTargetProcess(true, true, 0) && TargetHandle.IsOpen())
    g_takenTarget = "process taken by its file name: pid " + std::to_string(pid) + ", " + name;
}

void followEmulator() {
  if (!TTableInfo.Emul.UseEmulator || Settings.TargetObject != 0 || !CurrentProcess) return;
  const std::string& md5 = TargetExecutableMd5OrEmpty();
  if (!md5.empty() && RedetectEmulator(TTableInfo.Emul, md5)) TTableInfo.WasChanged = true;
}

// True when the file was read and applied. A file that cannot be read as a
// table (missing, not a table, damaged, unreadable) changes nothing: the user
// is told, and the table in memory stays as it was.
bool readTextTable(const std::string& path, bool merge, bool langMerge) {
  const bool load = !merge && !langMerge;
  std::string bytes;
  struct stat st {};
  bool tooLarge = ::stat(path.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) > kMaxTableFileBytes;
  int openError = 0;
  if (!tooLarge) {
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) openError = errno ? errno : EIO;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    tooLarge = bytes.size() > kMaxTableFileBytes;
  }
  if (openError != 0) {
    // Not an empty table: the file could not be read, and the user is told why.
    showRefusal(path, std::strerror(openError));
    return false;
  }
  TTableFileData d;
  if (tooLarge) d.Problem = "the size of the file (more than " + std::to_string(kMaxTableFileBytes) + " bytes)";
  const TTableReadResult result = tooLarge ? TTableReadResult::Damaged : ReadTableText(bytes, d);
  switch (result) {
    case TTableReadResult::Empty:
      showRefusal(path, LanText(45));
      return false;
    case TTableReadResult::NotATable:
      showRefusal(path, LanText(25));
      return false;
    case TTableReadResult::BadVersion:
      showRefusal(path, LanText(43) + " " + d.Problem);
      return false;
    case TTableReadResult::Damaged:
      showRefusal(path, LanTextOr(434, kDamagedAtFieldText) + " " + d.Problem);
      return false;
    case TTableReadResult::Ok:
      break;
  }
  if (!d.SumMatches() && !developerMode()) {
    showRefusal(path, LanText(44));
    return false;
  }
  // Only a file found sound replaces what the table holds, and only then
  // does a pinned address dialog let go of its entry.
  TableViewPort().UnfixAddressDialog();
  if (load) DeleteAllEntries();
  if (!merge) TTableInfo.LoadFileName = path;
  if (langMerge) {
    languageMerge(d);
  } else {
    applyHeader(d);
    if (load) TTableInfo.SignatureList.clear();
    for (const tSignatureList& s : d.Signatures) TTableInfo.SignatureList.push_back(s);
    const std::vector<GroupElem> byNumber = merge ? mergeGroups(d) : loadGroups(d);
    applyVisibleGroup(d, byNumber);
    TTableInfo.Write = 1;
    addEntries(d, byNumber);
  }
  findTargetByTable();
  followEmulator();
  return true;
}

// A load leaves the table as its file holds it; a merge leaves a table that
// no file holds yet.
void commonEnd(bool load) {
  TablePort().SwitchTableBitness(!TargetHandle.IsOpen());
  ResolveEmulBlocks();
  // The rows follow the list (entries were added and removed), then the grid its cells.
  RebuildTableRows();
  FillGroupTree();
  ShowTableCount(false);
  if (!g_takenTarget.empty()) TableViewPort().ShowTableStatus(TableCountText(false) + "; " + g_takenTarget);
  if (g_findRefused) RefusedWhilePassRuns();
  g_findRefused = false;
  AutoRefresh = ElemCount() > 0;
  TTableInfo.TableCode = 0;
  TTableInfo.WasChanged = !load;
  if (!g_problems.empty()) ShowInfoWindow(LanText(22), g_problems);
}

}  // namespace

void LoadTableFile(const std::string& path, bool merge, bool langMerge) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  TimerPause pause;
  if (IsGameHackPath(path)) {
    if (!ReadGameHackTable(path, merge))
      showRefusal(path, LanText(25));
    else if (merge)
      TTableInfo.WasChanged = true;
    return;
  }
  g_problems.clear();
  g_takenTarget.clear();
  const bool read = IsBinaryTableList(path) ? ReadBinaryTableList(path, merge) : readTextTable(path, merge, langMerge);
  if (read) commonEnd(!merge && !langMerge);
}

bool MayReplaceTable(const std::function<bool()>& save) {
  // The same choice as at exit: a user who does not want the question is not asked.
  if (Settings.AskToSaveTheTable == 0 || !TTableInfo.WasChanged || ElemCount() == 0) return true;
  switch (AskQuestionOrCancel(LanText(444), LanText(444) + "?")) {
    case TAnswer::Yes:
      return save && save();
    case TAnswer::No:
      return true;
    case TAnswer::Cancel:
      break;
  }
  return false;
}

const std::vector<std::string>& TableLoadProblems() { return g_problems; }

std::string MakeFileNameFromTitle(const std::string& title) {
  std::string t = title;
  for (char& c : t) {
    switch (c) {
      case ':':
      case '"':
      case '|':
      case '/':
      case '\\':
      case '?':
        c = '-';
        break;
      case '[':
      case '{':
        c = '(';
        break;
      case ']':
      case '}':
        c = ')';
        break;
      default:
        break;
    }
  }
  return t;
}

std::string ProposedTableFileName() {
  if (!TTableInfo.LoadFileName.empty()) return TTableInfo.LoadFileName;
  return MakeFileNameFromTitle(TableLanguages.GameName[slotOf(TTableInfo.Language)]);
}

std::string AdjustTableFileName(const std::string& name) {
  std::string t = name;
  if (t.size() < 4) t += ".kvq";
  const char dot = t[t.size() - 4];
  const char k = t[t.size() - 3];
  if (!(dot == '.' && (k == 'k' || k == 'K'))) t += ".kvq";
  return t;
}

std::string TableFileToLoad(const std::string& typed) {
  struct stat st {};
  if (typed.empty() || ::stat(typed.c_str(), &st) == 0) return typed;
  const std::string saved = AdjustTableFileName(typed);
  return ::stat(saved.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? saved : typed;
}

std::string RecoveredTableStem() {
  // A file's name without its folders and its extension: a dot in a
  // folder's name is no extension's.
  const auto stemOf = [](const std::string& path, const char* slashes) {
    std::string name = path.substr(path.find_last_of(slashes) + 1);
    if (const std::size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
  };
  if (!TTableInfo.LoadFileName.empty()) return stemOf(TTableInfo.LoadFileName, "/");
  // The target's file name came from either system's paths (a table of
  // another machine's).
  if (const std::string target = stemOf(TTableInfo.Filename, "/\\"); !target.empty())
    return MakeFileNameFromTitle(target);
  return MakeFileNameFromTitle(TableLanguages.GameName[slotOf(TTableInfo.Language)]);
}

std::string WriteRecoveryTable(const std::vector<std::string>& folders, std::string* why) {
  why->clear();
  if (ElemCount() == 0) return {};
  std::string stem = ProposedTableFileName();
  std::vector<std::string> tried;
  // Beside the table's own file first (when that folder is the user's own;
  // it is never made anew).
  std::string own;
  if (const std::size_t slash = stem.rfind('/'); slash != std::string::npos) {
    own = slash == 0 ? std::string("/") : stem.substr(0, slash);
    stem = stem.substr(slash + 1);
    tried.push_back(own);
  }
  for (const std::string& folder : folders)
    if (!folder.empty() && std::find(tried.begin(), tried.end(), folder) == tried.end()) tried.push_back(folder);
  stem = RecoveredTableStem();
  if (stem.empty()) stem = "table";

  char when[32] = "";
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  std::strftime(when, sizeof when, "%Y-%m-%d %H-%M-%S", &t);
  const std::string bytes = TableFileBytes();
  const auto failed = [why](const std::string& folder, const std::string& reason) {
    if (!why->empty()) *why += "; ";
    *why += folder + ": " + reason;
  };
  for (std::string folder : tried) {
    // Made when missing; written only when it is then the user's own.
    if (folder != own && !MakeOwnFolder(folder)) {
      if (const std::string refusal = plat::WhyFolderNotMade(folder); !refusal.empty()) {
        failed(folder, refusal);
        continue;
      }
    }
    if (const std::string refusal = OwnFolderRefusal(folder); !refusal.empty()) {
      failed(folder, refusal);
      continue;
    }
    // Reached from / by descriptor and written through it: a folder on the
    // way that another user could rename or put a link in place of (the
    // table's own folder inside theirs, as run as root) is passed over.
    std::string walkWhy;
    const int dir = plat::OpenOwnFolder(folder, &walkWhy);
    if (dir < 0) {
      failed(folder, walkWhy);
      continue;
    }
    // Never over a file that is there, the user's, an earlier recovery or
    // the one another copy ended by the same signal writes in this second.
    const auto nameOf = [&stem, &when](int n) {
      return stem + " (recovered " + when + (n == 1 ? std::string() : " " + std::to_string(n)) + ").kvq";
    };
    int error = 0;
    const std::string name = plat::WriteNewFileIn(dir, nameOf, 1000, bytes, &error);
    ::close(dir);
    if (!name.empty()) return folder + (folder.back() == '/' ? "" : "/") + name;
    failed(folder, std::strerror(error));
  }
  if (why->empty()) *why = "no folder to write it to";
  return {};
}

bool SaveTableAs(const std::string& chosen) {
  if (ElemCount() == 0 || chosen.empty()) return false;
  const std::string path = AdjustTableFileName(chosen);
  if (!WriteTableFile(path)) return false;
  TTableInfo.LoadFileName = path;
  return true;
}
