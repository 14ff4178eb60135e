/*
 * Carries byte signatures between the table's list, a grid of text cells and the editor's fields,
 * and parses or formats each cell on the way. SignaturesToGrid renders the list and
 * GridToSignatures reads it back, so both must agree on every cell's form. The editor path runs
 * from NewSignature or EditSignature to SignatureEditorOk, with EditLine carrying the row between
 * them. The list itself is the global TTableInfo.SignatureList, while grid and fields belong to
 * the caller. A rescan chains both conversions around the search, so it also commits pending grid
 * edits to the list.
 */
#include "table/signature_grid.h"

#include <cstdio>
#include <limits>

#include "core/build_width.h"
#include "core/file_target.h"
#include "core/search_patterns.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_select.h"
#include "core/text_util.h"
#include "core/typed_value.h"
#include "scan/pass_display.h"
#include "scan/scan_ui.h"
#include "table/table_info.h"

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

std::size_t skipBlanks(const std::string& t) {
  std::size_t i = 0;
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
  return i;
}

// Yields 0 when no digit stands at i, so callers cannot tell a missing number from a real zero.
std::uint64_t digitsFrom(const std::string& t, std::size_t i, unsigned base) {
  std::uint64_t v = 0;
  for (; i < t.size(); ++i) {
    int d = -1;
    if (base == 16) d = HexDigitValue(t[i]);
    else if (t[i] >= '0' && t[i] <= '9') d = t[i] - '0';
    if (d < 0) break;
    // Tests before multiplying, since the product would wrap. In base 10, v = 1844674407370955161
    // still takes a 5 (giving the 64-bit maximum), but a 6 stops the reading and v is returned
    // without it.
    if (v > (kMax - static_cast<std::uint64_t>(d)) / base) break;
    v = v * base + static_cast<std::uint64_t>(d);
  }
  return v;
}

// Readers of the grid only test such a cell for being empty, so any other text would count as on
// too.
const char* mark(bool on) { return on ? "X" : ""; }

std::string hex2(std::uint8_t v) {
  char buf[4];
  std::snprintf(buf, sizeof buf, "%02X", v);
  return buf;
}

}  // namespace

// No sign is understood: "-16" stops at the "-" and gives 0, so callers strip it first. A lone "0"
// has no second character to test and falls through to decimal.
std::uint64_t LeadingNumber(const std::string& text) {
  std::size_t i = skipBlanks(text);
  if (i < text.size() && text[i] == '$') return digitsFrom(text, i + 1, 16);
  if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X'))
    return digitsFrom(text, i + 2, 16);
  return digitsFrom(text, i, 10);
}

// Takes bare digits only: in "0x1F" the reading ends at the "x" and gives 0. The address and
// region cells are written without a prefix.
std::uint64_t LeadingHexNumber(const std::string& text) { return digitsFrom(text, skipBlanks(text), 16); }

std::string SignatureAddressText(std::uint64_t addr, bool table64) {
  // A 32-bit build shows 8 digits at least, whatever the table says.
  return ResultAddressText(addr, kBuild64 && table64);
}

// Array index equals bit number, the same order AreasOfMask unpacks: data writable plus code
// writable sets bits 0 and 2, giving 0x05.
std::uint8_t RegionMask(const TSignatureAreas& areas) {
  std::uint8_t m = 0;
  for (std::size_t bit = 0; bit < areas.size(); ++bit)
    if (areas[bit]) m = static_cast<std::uint8_t>(m | (1u << bit));
  return m;
}

TSignatureAreas AreasOfMask(std::uint8_t mask) {
  TSignatureAreas a{};
  for (std::size_t bit = 0; bit < a.size(); ++bit) a[bit] = (mask >> bit) & 1u;
  return a;
}

// The height mark, not the row count, makes the grid empty: the blank row left here would
// otherwise count as a signature.
void ClearSignatureGrid(TSignatureGrid& grid) {
  grid.Rows.assign(2, TSignatureGrid::Row{});
  grid.DefaultRowHeight = TSignatureGrid::kEmptyMark;
  grid.SelectionTop = -1;
}

void MarkSignatureGridFilled(TSignatureGrid& grid) { grid.DefaultRowHeight = TSignatureGrid::kFilledRowHeight; }

void SignaturesToGrid(TSignatureGrid& grid) {
  const auto& list = TTableInfo.SignatureList;
  if (list.empty()) {
    ClearSignatureGrid(grid);
    return;
  }
  MarkSignatureGridFilled(grid);
  grid.Rows.assign(list.size() + 1, TSignatureGrid::Row{});
  // The list may have become shorter than the grid was. At least two rows exist here, so the clamp
  // lands on a signature row, never on the header; -1 stays -1.
  if (grid.SelectionTop >= grid.RowCount()) grid.SelectionTop = grid.RowCount() - 1;
  int row = 1;
  for (const tSignature& s : list) {
    auto& r = grid.Rows[static_cast<std::size_t>(row++)];
    r[kSigColAuto] = mark(s.Auto);
    r[kSigColName] = s.Name;
    r[kSigColAddress] = s.Addr ? SignatureAddressText(s.Addr, TTableInfo.is64bit) : "";
    r[kSigColSize] = std::to_string(s.Size);
    r[kSigColPattern] = s.HEXSequence;
    // Sign and magnitude are stored apart: 16 with IsMinusOffset shows "-16". A zero offset shows
    // nothing, so a minus flag on it does not survive the way back.
    r[kSigColOffset] = s.Offset ? (s.IsMinusOffset ? "-" : "") + std::to_string(s.Offset) : "";
    // The mask the search uses, which is the stored one whenever both came
    // from the file or from this grid.
    r[kSigColRegions] = hex2(SignatureAreaMask(s));
    r[kSigColStatic] = mark(s.StaticAddressOnly);
    r[kSigColModule] = TrimBlanks(s.ModuleName);
    r[kSigColEmulator] = mark(s.Emulator);
  }
}

// Matches records to rows by position, not by name. Fields not assigned below keep whatever the
// record at that position held.
void GridToSignatures(const TSignatureGrid& grid, bool takeAddresses) {
  auto& list = TTableInfo.SignatureList;
  const int rows = grid.DataRows();
  if (rows == 0) {
    list.clear();
    return;
  }
  // Records beyond the grid's rows go; the others are filled in place.
  list.resize(static_cast<std::size_t>(rows));
  for (int row = 1; row <= rows; ++row) {
    tSignature& s = list[static_cast<std::size_t>(row - 1)];
    const auto& r = grid.Rows[static_cast<std::size_t>(row)];
    s.Name = r[kSigColName];
    // The lower-case copies must be renewed together with their originals here, or they would
    // still describe the previous text.
    s.NameLower = LowerAscii(s.Name);
    s.ModuleName = r[kSigColModule];
    s.ModuleNameLower = LowerAscii(s.ModuleName);
    s.HEXSequence = r[kSigColPattern];
    s.Addr = takeAddresses && !r[kSigColAddress].empty() ? LeadingHexNumber(r[kSigColAddress]) : 0;
    s.Auto = !r[kSigColAuto].empty();
    s.Emulator = !r[kSigColEmulator].empty();
    s.StaticAddressOnly = !r[kSigColStatic].empty();
    SetSignatureAreas(s, static_cast<std::uint8_t>(LeadingHexNumber(r[kSigColRegions])));
    s.Size = LeadingNumber(r[kSigColSize]);
    std::string offset = r[kSigColOffset];
    // The sign has to come off before the number is read: "-16" becomes the flag plus "16",
    // whereas LeadingNumber on the whole text would give 0.
    s.IsMinusOffset = !offset.empty() && offset[0] == '-';
    if (s.IsMinusOffset) offset = TrimBlanks(offset.substr(1));
    s.Offset = LeadingNumber(offset);
  }
}

void NewSignature(TSignatureEditorFields& f) {
  f.Caption = LanText(648);
  f.Name.clear();
  f.HEXSequence.clear();
  f.ModuleName.clear();
  // Row 0 is the header and can never be edited, which frees 0 to mean "append" in
  // SignatureEditorOk.
  f.EditLine = 0;
  f.Size = 1024;
  f.Auto = true;
  f.StaticAddressOnly = Settings.StaticAddressOnly != 0;
  // The order must follow the mask's bits, because RegionMask later packs these by index.
  f.Areas = {Settings.AreaDataWritable != 0, Settings.AreaDataReadOnly != 0, Settings.AreaCodeWritable != 0,
             Settings.AreaCodeReadOnly != 0, Settings.AreaShared != 0,       Settings.AreaSystem != 0,
             Settings.AreaGuarded != 0,      Settings.AreaHidden != 0};
  f.Emulator = false;
}

bool EditSignature(const TSignatureGrid& grid, TSignatureEditorFields& f) {
  const int row = grid.SelectionTop;
  // Checked before f is touched. Row 0 (header) and -1 (no selection) both fail the lower bound.
  if (grid.DataRows() == 0 || row < 1 || row > grid.DataRows()) return false;
  const auto& r = grid.Rows[static_cast<std::size_t>(row)];
  f.EditLine = static_cast<std::uint32_t>(row);
  f.Name = r[kSigColName];
  f.ModuleName = r[kSigColModule];
  f.HEXSequence = r[kSigColPattern];
  f.Areas = AreasOfMask(static_cast<std::uint8_t>(LeadingHexNumber(r[kSigColRegions])));
  f.Auto = !r[kSigColAuto].empty();
  f.Emulator = !r[kSigColEmulator].empty();
  f.StaticAddressOnly = !r[kSigColStatic].empty();
  // The cell keeps it decimal; the box shows it so that it reads back as the
  // user's numbers read ("10h" for 16 under hexadecimal input).
  f.Offset = EditTextOfShownValue(r[kSigColOffset], 5, false, TypedInputBase());
  // As the spin box takes it.
  const std::uint64_t size = LeadingNumber(r[kSigColSize]);
  // Compared as 64-bit before the cast, so a huge number is clamped rather than cut: 2000000
  // becomes 1048576, and an empty cell, read as 0, becomes 1.
  f.Size = size < kSignatureSizeMin   ? kSignatureSizeMin
           : size > kSignatureSizeMax ? kSignatureSizeMax
                                      : static_cast<int>(size);
  return true;
}

bool HasSignatureSeparator(const std::string& text) { return text.find_first_of(";\"") != std::string::npos; }

// Every text check precedes the first change to the grid, so a refusal leaves the rows and
// writtenRow as they were.
SignatureOkResult SignatureEditorOk(TSignatureGrid& grid, const TSignatureEditorFields& f, int* writtenRow) {
  const std::string name = TrimBlanks(f.Name);
  const std::string pattern = TrimBlanks(f.HEXSequence);
  const std::string module = TrimBlanks(f.ModuleName);
  if (name.empty()) return SignatureOkResult::kEmptyName;
  if (pattern.empty()) return SignatureOkResult::kEmptyPattern;
  if (HasSignatureSeparator(name)) return SignatureOkResult::kNameRefused;
  if (HasSignatureSeparator(pattern)) return SignatureOkResult::kPatternRefused;
  if (HasSignatureSeparator(module)) return SignatureOkResult::kModuleRefused;
  if (!SignaturePatternRefusal(pattern).empty()) return SignatureOkResult::kPatternUnreadable;
  std::string offsetCell;
  if (!SignatureOffsetRefusal(f.Offset, &offsetCell).empty()) return SignatureOkResult::kOffsetRefused;

  // Signed 64 bits hold any EditLine without wrapping and compare correctly with the int row
  // counts.
  std::int64_t row = f.EditLine;
  if (row == 0) {
    if (grid.DataRows() == 0) {
      // Clearing sets the empty mark, so marking as filled must come second. The blank row then
      // becomes row 1 and is overwritten below.
      ClearSignatureGrid(grid);
      MarkSignatureGridFilled(grid);
      row = 1;
    } else {
      grid.Rows.emplace_back();
      // With two signatures the grid has three rows; after the append RowCount is 4 and the new
      // row is 3.
      row = grid.RowCount() - 1;
    }
  }
  // Rows can be deleted while an edit is pending. An emptied grid has 0 data rows, so any
  // remembered row is refused there as well.
  if (row > grid.DataRows()) return SignatureOkResult::kRowGone;
  auto& r = grid.Rows[static_cast<std::size_t>(row)];
  r[kSigColAddress].clear();
  r[kSigColSize] = std::to_string(f.Size);
  r[kSigColOffset] = offsetCell;
  r[kSigColName] = name;
  r[kSigColModule] = module;
  r[kSigColPattern] = pattern;
  r[kSigColRegions] = hex2(RegionMask(f.Areas));
  r[kSigColAuto] = mark(f.Auto);
  r[kSigColEmulator] = mark(f.Emulator);
  r[kSigColStatic] = mark(f.StaticAddressOnly);
  if (writtenRow) *writtenRow = static_cast<int>(row);
  return SignatureOkResult::kWritten;
}

std::string SignaturePatternRefusal(const std::string& pattern) {
  std::vector<std::uint8_t> bytes, mask;
  // Only the verdict matters; the decoded bytes and mask are thrown away.
  if (SignaturePattern(pattern, bytes, mask)) return "";
  return "HEX sequence: " + QuotedText(pattern) +
         " cannot be read as a byte pattern. Accepted: pairs of hexadecimal digits (0-9, A-F), \"X\", \"x\" "
         "or \"?\" for a digit that matches anything, at least one byte without one and at most " +
         std::to_string(kPatternBytes) + " bytes; blanks, \"-\", \"_\" and \"H\" are ignored.";
}

std::string SignatureOffsetRefusal(const std::string& offset, std::string* cell) {
  const std::string t = TrimBlanks(offset);
  if (cell) cell->clear();
  if (t.empty()) return "";
  // As far as an address reaches, either way.
  constexpr std::int64_t limit = kBuild64 ? std::numeric_limits<std::int64_t>::max() : std::int64_t{0xFFFFFFFF};
  std::int64_t v = 0;
  // The range is symmetric, which keeps the negation of v below from overflowing even at the
  // 64-bit limit.
  if (std::string refusal = IntegerBoxRefusal(LanTextOr(649, "Offset"), t, TypedInputBase(), -limit, limit, v); !refusal.empty())
    return refusal;
  if (cell && v != 0) *cell = (v < 0 ? "-" : "") + std::to_string(v < 0 ? -v : v);
  return "";
}

// Pattern and offset refusals are worked out again from f, so f must still hold the refused texts.
// The written and the two empty-field results give an empty text.
std::string SignatureRefusalText(SignatureOkResult r, const TSignatureEditorFields& f) {
  if (r == SignatureOkResult::kPatternUnreadable) return SignaturePatternRefusal(TrimBlanks(f.HEXSequence));
  if (r == SignatureOkResult::kOffsetRefused) return SignatureOffsetRefusal(f.Offset);
  if (r == SignatureOkResult::kRowGone) return "The signature's row was deleted meanwhile: nothing was written.";
  const char* field = r == SignatureOkResult::kNameRefused      ? "name"
                      : r == SignatureOkResult::kPatternRefused ? "HEX sequence"
                      : r == SignatureOkResult::kModuleRefused  ? "module name"
                                                                : nullptr;
  if (!field) return "";
  return std::string("The signature's ") + field +
         " may not contain \";\" or '\"': the table file could not keep it.";
}

bool DeleteSignatureRow(TSignatureGrid& grid) {
  const int row = grid.SelectionTop;
  const int rows = grid.DataRows();
  if (rows == 0 || row < 1 || row > rows) return false;
  // Erasing the last signature would leave a header alone with the filled mark still set; clearing
  // restores the blank row and drops the selection.
  if (rows == 1) {
    ClearSignatureGrid(grid);
    return true;
  }
  grid.Rows.erase(grid.Rows.begin() + row);
  // The selection keeps its index and so moves to the signature that followed. Deleting row 3 of 3
  // leaves two, and the selection steps back to 2.
  if (grid.SelectionTop > grid.DataRows()) grid.SelectionTop = grid.DataRows();
  return true;
}

bool RescanSignaturesClick(TSignatureGrid& grid) {
  // A pass owns the target's reading: the rescan would find nothing, and
  // the found addresses taken from the grid would all be lost.
  if (PassRunning()) return false;
  if (Settings.TargetObject != 0) {
    if (!FileTargetReady) return false;
  } else if (!IsTargetAlive(true)) {
    return false;
  }
  // Edits go into the list first because the search works on the list. Passing false zeroes every
  // address, so the cells filled afterwards show only what this search found.
  GridToSignatures(grid, false);
  RescanSignatures(TTableInfo.SignatureList, false);
  SignaturesToGrid(grid);
  return true;
}
