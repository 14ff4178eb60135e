#include "core/emulator_map.h"

#include <fstream>
#include <iterator>
#include <optional>

#include "core/address_field.h"
#include "core/convert_error.h"
#include "core/module_list.h"
#include "core/pass_gate.h"
#include "core/ports.h"
#include "core/process_list.h"
#include "core/program_folder.h"
#include "core/region_list.h"
#include "core/settings.h"
#include "core/target_access.h"
#include "core/target_state.h"
#include "core/text_util.h"
#include "platform/codepage.h"

std::vector<std::string> EmulatorKeys;

std::string EmulFileName() { return ProgramDir + ExeBaseName + ".emul"; }

namespace {

// The file's lines in UTF-8; nothing when it is missing. Lines end at CR LF,
// or at a lone CR or LF.
std::optional<std::vector<std::string>> readEmulFile() {
  std::ifstream in(EmulFileName(), std::ios::binary);
  if (!in) return std::nullopt;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= bytes.size(); ++i) {
    if (i < bytes.size() && bytes[i] != '\r' && bytes[i] != '\n') continue;
    if (i == bytes.size() && start == i) break;
    lines.push_back(plat::AnsiToUtf8(std::string_view(bytes).substr(start, i - start)));
    if (i + 1 < bytes.size() && bytes[i] == '\r' && bytes[i + 1] == '\n') ++i;
    start = i + 1;
  }
  return lines;
}

std::string withoutComment(const std::string& line) {
  const auto at = line.find("//");
  return at == std::string::npos ? line : line.substr(0, at);
}

// A line with its comment removed and blanks trimmed.
std::string cleanLine(const std::string& line) { return TrimBlanks(withoutComment(line)); }

bool isHead(const std::string& line) { return !line.empty() && line[0] == '*'; }

// A head belongs to the system name S when it is S, or S followed by "/" and
// more (the head "NES/Famicom" is found under "NES").
bool headBelongsTo(const std::string& head, const std::string& S) {
  if (head == S) return true;
  return head.size() > S.size() && head.compare(0, S.size(), S) == 0 && head[S.size()] == '/';
}

// The lines of the first section whose head belongs to S: [first, last).
bool findSection(const std::vector<std::string>& lines, const std::string& S, std::size_t& first,
                 std::size_t& last) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!isHead(lines[i]) || !headBelongsTo(cleanLine(lines[i].substr(1)), S)) continue;
    first = i + 1;
    last = first;
    while (last < lines.size() && !isHead(lines[last])) ++last;
    return true;
  }
  return false;
}

// An emulator line: "name;pattern;letter;key". The letter is read when the
// text after the second ";" is one character, or its second character is
// ";"; a longer text without that is the key alone ("Emu;emu*.exe;ALL").
// Every routine reads the line by this one rule, so the lists and the
// auto-detection never disagree on a key.
struct EmulatorLine {
  std::string name;
  std::string pattern;  // lower case
  std::string key;
  std::uint8_t reverse = 3;
  bool hasFields = false;  // the line holds a ";"
};

EmulatorLine splitEmulatorLine(const std::string& clean) {
  EmulatorLine e;
  const auto first = clean.find(';');
  e.name = TrimBlanks(clean.substr(0, first));
  if (first == std::string::npos) return e;
  e.hasFields = true;
  const std::string rest = clean.substr(first + 1);
  const auto second = rest.find(';');
  e.pattern = LowerAscii(TrimBlanks(rest.substr(0, second)));
  if (second == std::string::npos) return e;
  const std::string tail = rest.substr(second + 1);
  if (tail.size() == 1 || (tail.size() >= 2 && tail[1] == ';')) {
    switch (tail[0]) {
      case 'N': case 'n': e.reverse = 0; break;
      case 'R': case 'r': e.reverse = 1; break;
      case 'A': case 'a': e.reverse = 2; break;
      default: e.reverse = 3; break;
    }
    if (tail.size() > 2) e.key = TrimBlanks(tail.substr(2));
  } else if (tail.size() > 1) {
    e.key = TrimBlanks(tail);
  }
  return e;
}

// A line of a section that is neither a head nor a block line, cleaned; empty
// for the others.
std::string emulatorLineText(const std::string& line) {
  if (isHead(line)) return {};
  std::string t = cleanLine(line);
  return !t.empty() && t[0] == ';' ? std::string() : t;
}

// The executable of the chosen process, lower case; for the lists only while
// the process box has a selection. Empty without one.
std::string currentExe(bool forListing) {
  if (!CurrentProcess || (forListing && ChosenProcessRow() < 0)) return {};
  return LowerAscii(TrimBlanks(CurrentProcess->Item.FileNameEXE));
}

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The patterns are written for Windows executables ("snes9x.exe"); an
// emulator built for Linux has no ".exe", so its name is also tried with the
// extension, and a Windows name also without it.
bool exeMatches(const std::string& pattern, const std::string& exe) {
  if (EmulPatternMatches(pattern, exe)) return true;
  if (exe.empty()) return false;
  if (endsWith(exe, ".exe")) return EmulPatternMatches(pattern, exe.substr(0, exe.size() - 4));
  return EmulPatternMatches(pattern, exe + ".exe");
}

bool processOpen() { return TargetHandle.IsOpen(); }

bool resolved(const tEmulAdress& b) { return b.BegPCAdr != 0 || b.IsZero; }

// ScanRegions and MemoryMap over the whole space, static-only off (which
// clears RegionsStaticOnly).
void rebuildRegions() { BuildTargetRegionLists(); }

TEmulInfo* chosenRecord(bool useTable) {
  if (!useTable) return &TLastSearch.Emul;
  return TablePort().TableEmul();
}

std::uint16_t scaleFactor(const std::string& text) {
  const std::uint32_t v = StrToDec32(text);
  if (v > 0xFFFF) throw EConvertError(text);
  return static_cast<std::uint16_t>(v);
}

}  // namespace

bool EmulPatternMatches(const std::string& P, const std::string& E) {
  const auto star = P.find('*');
  if (star != std::string::npos) {
    const std::string a = P.substr(0, star);
    const std::string b = P.substr(star + 1);
    if (E.compare(0, a.size(), a) != 0 || E.size() < a.size()) return false;
    const std::string rest = E.substr(a.size());
    return endsWith(rest, b);
  }
  if (P.find('?') == std::string::npos) return P == E;
  if (P.size() != E.size()) return false;
  for (std::size_t i = 0; i < P.size(); ++i)
    if (P[i] != '?' && P[i] != E[i]) return false;
  return true;
}

void ListEmulSystems(std::vector<std::string>& Items) {
  Items.clear();
  const auto lines = readEmulFile();
  if (!lines) return;
  const bool autoDetect = Settings.AutoDetectEmulator != 0;
  const std::string exe = autoDetect ? currentExe(true) : std::string();
  std::string head;
  bool listed = true;  // nothing before the first head is listed
  for (const std::string& line : *lines) {
    if (isHead(line)) {
      head = cleanLine(line.substr(1));
      listed = head.empty();
      if (!autoDetect && !listed) {
        Items.push_back(head);
        listed = true;
      }
      continue;
    }
    if (listed) continue;
    const std::string t = emulatorLineText(line);
    if (t.empty()) continue;
    const EmulatorLine e = splitEmulatorLine(t);
    if (e.hasFields && exeMatches(e.pattern, exe)) {
      Items.push_back(head);
      listed = true;
    }
  }
}

void ListSystemEmulators(std::vector<std::string>& Items, const std::string& SystemName) {
  Items.clear();
  EmulatorKeys.clear();
  const std::string system = TrimBlanks(SystemName);
  if (system.empty()) return;
  const auto lines = readEmulFile();
  std::size_t first = 0, last = 0;
  if (!lines || !findSection(*lines, system, first, last)) return;
  const bool autoDetect = Settings.AutoDetectEmulator != 0;
  const std::string exe = autoDetect ? currentExe(true) : std::string();
  for (std::size_t i = first; i < last; ++i) {
    const std::string t = emulatorLineText((*lines)[i]);
    if (t.empty()) continue;
    const EmulatorLine e = splitEmulatorLine(t);
    if (!e.hasFields || (autoDetect && !exeMatches(e.pattern, exe))) continue;
    // Listed trimmed, as the loader compares it: a name written with a blank
    // before its ";" must still load when chosen.
    Items.push_back(e.name);
    EmulatorKeys.push_back(e.key);
  }
}

std::string FindEmulSystem(const std::string& SystemName, const std::string& Key) {
  if (SystemName.empty()) return {};
  const auto lines = readEmulFile();
  std::size_t first = 0, last = 0;
  if (!lines || !findSection(*lines, SystemName, first, last)) return {};
  const std::string exe = currentExe(false);
  std::string candidate, preferred;
  for (std::size_t i = first; i < last; ++i) {
    const std::string t = emulatorLineText((*lines)[i]);
    if (t.empty()) continue;
    const EmulatorLine e = splitEmulatorLine(t);
    if (!Key.empty() && e.key == Key) return e.name;
    if (e.key == "ALL" && !e.name.empty() && !exe.empty() && exeMatches(e.pattern, exe)) {
      candidate = e.name;
      if (e.name.back() == '+') preferred = e.name;
    }
  }
  return !preferred.empty() ? preferred : candidate;
}

std::string TakeEmulField(std::string& Line) {
  if (!Line.empty() && Line[0] == ';') Line.erase(0, 1);
  const auto next = Line.find(';');
  std::string field = Line.substr(0, next);
  Line = next == std::string::npos ? std::string() : Line.substr(next);
  return field;
}

void ParseEmulPcField(const std::string& Field, tEmulAdress& Block) {
  std::string f = TrimBlanks(Field);
  Block.IsZero = f == "00000000";
  // The divisor comes first when both are given: "7E0000/2*4".
  if (const auto star = f.find('*'); star != std::string::npos) {
    Block.MultiAddr = scaleFactor(f.substr(star + 1));
    f.erase(star);
  }
  if (const auto slash = f.find('/'); slash != std::string::npos) {
    Block.DivideAddr = scaleFactor(f.substr(slash + 1));
    f.erase(slash);
  }
  const TAddressField a = ParseAddressField(f, true);
  Block.BegPCAdr = static_cast<UIntPtr>(a.Address);
  Block.IsPointer = a.IsPointer;
  Block.PointerLevel = a.PointerLevel;
  Block.IsSize = a.IsSize;
  Block.MABlockSize = static_cast<UIntPtr>(a.MABlockSize);
  Block.ModuleAddressing = a.ModuleAddressing;
  Block.ModuleName = a.ModuleName;
  Block.PointerOffset = a.Offsets;
  Block.PointerOffsetHex = a.OffsetHex;
}

void CompleteEmulBlock(tEmulAdress& Block) {
  Block.isNumBlock = Block.IsSize && !Block.IsPointer && Block.PointerLevel >= 1;
  Block.isControlRead = Block.IsSize && !Block.IsPointer && Block.PointerLevel >= 2;
  Block.PointerAddr = Block.BegPCAdr;
  if (Block.SizeEmul == 0) Block.SizeEmul = 1;
  // Scaled in 64 bits so that a large block does not wrap before the
  // division; a size beyond the 32-bit field is held at its largest value.
  std::uint64_t size = Block.SizeEmul;
  const std::uint64_t m = Block.MultiAddr, d = Block.DivideAddr;
  if (m != 0 && d != 0)
    size = size * d / m;
  else if (m != 0)
    size /= m;
  else if (d != 0)
    size *= d;
  Block.SizePC = size > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size);
  Block.EndEmulAdr = Block.BegEmulAdr + Block.SizeEmul - 1;
  Block.EndPCAdr = static_cast<UIntPtr>(Block.BegPCAdr + Block.SizePC - 1);
}

void FreeEmulAdressList(EmulAdress& Head) { Head.reset(); }

void LoadEmulSystem(TEmulInfo& Info, bool RebuildRegions) {
  FreeEmulAdressList(Info.FirstAdress);
  Info.Reverse = 3;
  if (Info.SystemName.empty() || Info.EmulatorName.empty()) return;
  const auto lines = readEmulFile();
  std::size_t first = 0, last = 0;
  if (!lines || !findSection(*lines, Info.SystemName, first, last)) return;

  std::size_t i = first;
  for (; i < last; ++i) {
    const std::string t = emulatorLineText((*lines)[i]);
    if (t.empty()) continue;
    const EmulatorLine e = splitEmulatorLine(t);
    if (e.name != Info.EmulatorName) continue;
    Info.Reverse = e.reverse;
    break;
  }
  if (i >= last) return;

  // The block lines that follow; blank and comment lines may stand between.
  for (++i; i < last; ++i) {
    std::string line = cleanLine((*lines)[i]);
    if (line.empty()) continue;
    if (line[0] != ';') break;
    tEmulAdress b;
    b.Name = TakeEmulField(line);
    const std::string begin = TakeEmulField(line);
    const std::string place = TakeEmulField(line);
    const std::string size = TakeEmulField(line);
    b.BegEmulAdr = StrToHex32(begin);
    ParseEmulPcField(place, b);
    if (RebuildRegions && b.IsSize) {
      rebuildRegions();
      RebuildRegions = false;
    }
    b.SizeEmul = StrToHex32(size);
    CompleteEmulBlock(b);
    ResolveEmulBlock(b);
    if (!Info.FirstAdress) Info.FirstAdress = std::make_shared<EmulAdressList>();
    Info.FirstAdress->push_back(std::move(b));
  }
}

bool ResolveEmulBlock(tEmulAdress& Block) {
  if (!Block.IsPointer && !Block.IsSize && !Block.ModuleAddressing) return true;
  auto setEnd = [&Block] { Block.EndPCAdr = static_cast<UIntPtr>(Block.BegPCAdr + Block.SizePC - 1); };
  if (Settings.TargetObject != 0 || !processOpen()) {
    // Files, or no process: the block maps onto its own emulator addresses.
    Block.BegPCAdr = Block.BegEmulAdr;
    setEnd();
    return true;
  }
  Block.BegPCAdr = Block.PointerAddr;
  if (Block.ModuleAddressing) {
    std::uint64_t base = 0, address = 0;
    if (FindModuleBase(Block.PointerAddr, LowerAscii(Block.ModuleName), base, address) > 0)
      Block.BegPCAdr = static_cast<UIntPtr>(base + Block.PointerAddr);
    setEnd();
  } else if (Block.IsSize) {
    std::uint64_t at = Block.PointerAddr;
    const std::uint32_t values[3] = {static_cast<std::uint32_t>(Block.PointerOffset[0]),
                                     static_cast<std::uint32_t>(Block.PointerOffset[1]),
                                     static_cast<std::uint32_t>(Block.PointerOffset[2])};
    const bool found = FindSizedBlock(at, Block.MABlockSize, Block.PointerLevel, values, Block.isControlRead,
                                      Block.isNumBlock);
    if (!found) {
      // A chain would start from the emulator address: no chain is read.
      Block.BegPCAdr = Block.BegEmulAdr;
      setEnd();
      return false;
    }
    Block.BegPCAdr = static_cast<UIntPtr>(at + Block.PointerAddr);
    setEnd();
  }
  if (Block.IsPointer) {
    bool wide = false;
    if constexpr (kBuild64) {
      const bool table64 = TablePort().TableIs64Bit();
      wide = table64 && Settings.OSInfo.x64 != 0;
    }
    for (int level = 0; level < Block.PointerLevel && level < 6; ++level) {
      std::uint64_t pointer = 0;
      std::uint32_t read = 0;
      bool ok;
      if (wide) {
        ok = ReadProcessMem(Block.BegPCAdr, &pointer, 8, read);
      } else {
        std::uint32_t p32 = 0;
        ok = ReadProcessMem(Block.BegPCAdr, &p32, 4, read);
        pointer = p32;
      }
      if (!ok) {
        Block.BegPCAdr = Block.BegEmulAdr;
        setEnd();
        return false;
      }
      Block.BegPCAdr = static_cast<UIntPtr>(pointer + static_cast<std::int64_t>(Block.PointerOffset[level]));
    }
    setEnd();
  }
  return true;
}

void ResolveEmulBlocks() {
  if (Settings.TargetObject != 0 || !processOpen()) return;
  TEmulInfo* table = chosenRecord(true);
  if (!table || !table->FirstAdress) return;
  for (tEmulAdress& b : *table->FirstAdress) ResolveEmulBlock(b);
}

bool RedetectEmulator(TEmulInfo& Info, const std::string& Md5) {
  const std::string name = FindEmulSystem(Info.SystemName, Md5);
  if (name == Info.EmulatorName) return false;
  TEmulInfo found;
  found.SystemName = Info.SystemName;
  found.EmulatorName = name;
  found.UseEmulator = true;
  LoadEmulSystem(found, true);
  if (!found.FirstAdress || found.FirstAdress->empty()) return false;
  Info = std::move(found);
  return true;
}

bool EmulToPcAddress(std::uint64_t& Address, bool UseTable, bool SwapValue) {
  // After a static-only search the lists lack the emulator's memory. The
  // blocks keep their resolution; only later reads see the new lists. Not
  // while a pass walks the lists (its workers translate), nor under a
  // snapshot's step.
  if (RegionsStaticOnly && !PassGateRunning() && !LastWasDump) rebuildRegions();
  const TEmulInfo* info = chosenRecord(UseTable);
  if (!info) return false;
  if (SwapValue && info->Reverse == 1) {
    const auto low = static_cast<std::uint32_t>(Address);
    const std::uint32_t swapped = (low >> 24) | ((low >> 8) & 0xFF00u) | ((low << 8) & 0xFF0000u) | (low << 24);
    Address = (Address & 0xFFFFFFFF00000000ull) | swapped;
  }
  if (!info->FirstAdress) return false;
  for (const tEmulAdress& b : *info->FirstAdress) {
    if (!resolved(b) || Address < b.BegEmulAdr || Address > b.EndEmulAdr) continue;
    // The build's address width: the i386 build computes in 32 bits.
    const auto d = static_cast<UIntPtr>(Address - b.BegEmulAdr);
    const UIntPtr m = b.MultiAddr, dv = b.DivideAddr;
    UIntPtr pc;
    if (m != 0 && dv != 0)
      pc = static_cast<UIntPtr>(b.BegPCAdr + d * dv / m);
    else if (m != 0)
      pc = static_cast<UIntPtr>(b.BegPCAdr + d / m);
    else if (dv != 0)
      pc = static_cast<UIntPtr>(b.BegPCAdr + d * dv);
    else
      pc = static_cast<UIntPtr>(b.BegPCAdr + d);
    Address = pc;
    return true;
  }
  return false;
}

bool PcToEmulAddress(std::uint64_t& Address, bool UseTable) {
  const TEmulInfo* info = chosenRecord(UseTable);
  if (!info || !info->FirstAdress) return false;
  for (const tEmulAdress& b : *info->FirstAdress) {
    if (!resolved(b) || Address < b.BegPCAdr || Address > b.EndPCAdr) continue;
    const auto p = static_cast<UIntPtr>(Address - b.BegPCAdr);
    const UIntPtr m = b.MultiAddr, dv = b.DivideAddr;
    UIntPtr e;
    if (m != 0 && dv != 0)
      e = static_cast<UIntPtr>(b.BegEmulAdr + p * m / dv);
    else if (m != 0)
      e = static_cast<UIntPtr>(b.BegEmulAdr + p * m);
    else if (dv != 0)
      e = static_cast<UIntPtr>(b.BegEmulAdr + p / dv);
    else
      e = static_cast<UIntPtr>(b.BegEmulAdr + p);
    Address = e;
    return true;
  }
  return false;
}

bool GetEmulScale(std::uint64_t Address, std::uint16_t& Multi, std::uint16_t& Divide) {
  Multi = 0;
  Divide = 0;
  const TEmulInfo* table = chosenRecord(true);
  if (!table || !table->FirstAdress) return false;
  for (const tEmulAdress& b : *table->FirstAdress) {
    if (Address < b.BegEmulAdr || Address > b.EndEmulAdr) continue;
    Multi = b.MultiAddr;
    Divide = b.DivideAddr;
    return true;
  }
  return false;
}
