#pragma once
// The table's byte signatures as the properties window edits them: a grid of
// ten text columns (row 0 the header, one row per signature below it), its
// conversion to and from TTableInfo.SignatureList, the grid's commands and
// the signature editor's fields. Edits stay in the grid until the window's
// OK or a rescan writes the list back. Plain data, so that every command can
// be run without a window; the Qt page only shows the cells.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "scan/signature_rescan.h"

constexpr int kSignatureColumns = 10;
// The grid's columns.
enum SignatureColumn {
  kSigColAuto = 0,     // "X" or empty
  kSigColName = 1,
  kSigColAddress = 2,  // hexadecimal; empty while not found
  kSigColSize = 3,     // decimal
  kSigColPattern = 4,
  kSigColOffset = 5,   // decimal, "-" in front for a backward offset; empty for 0
  kSigColRegions = 6,  // two hexadecimal digits
  kSigColStatic = 7,   // "X" or empty
  kSigColModule = 8,
  kSigColEmulator = 9  // "X" or empty
};
// The design widths of the columns, in pixels.
inline constexpr int kSignatureDesignWidths[kSignatureColumns] = {14, 63, 61, 49, 96, 33, 13, 75, 75, 75};

// The cells of the signature grid. An empty grid keeps a header and one blank
// row and is told apart by its default row height of -1; every command treats
// it as having no rows.
struct TSignatureGrid {
  using Row = std::array<std::string, kSignatureColumns>;
  static constexpr int kEmptyMark = -1;
  static constexpr int kFilledRowHeight = 16;

  std::vector<Row> Rows = std::vector<Row>(2);
  int DefaultRowHeight = kEmptyMark;
  int SelectionTop = -1;  // top row of the selection; -1 none

  int RowCount() const { return static_cast<int>(Rows.size()); }
  bool IsEmpty() const { return DefaultRowHeight == kEmptyMark; }
  // Signature rows below the header (0 for an empty grid).
  int DataRows() const { return IsEmpty() || Rows.size() < 2 ? 0 : RowCount() - 1; }
  std::string& Cell(int col, int row) { return Rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)]; }
  const std::string& Cell(int col, int row) const {
    return Rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
  }
};

// The number at the start of a text: blanks skipped, then decimal digits, or
// hexadecimal ones after "$" or "0x"; reading stops at the first other
// character (or where the value would overflow) and keeps what it has.
std::uint64_t LeadingNumber(const std::string& text);
// The hexadecimal digits at the start of a text (blanks skipped), as far as they go.
std::uint64_t LeadingHexNumber(const std::string& text);
// A found address as the grid shows it: upper-case hexadecimal, at least 12
// digits in a 64-bit table and 8 otherwise (the 32-bit program: 8 always).
std::string SignatureAddressText(std::uint64_t addr, bool table64);

// The eight region classes in mask order: bit 0 data writable, 1 data
// read-only, 2 code writable, 3 code read-only, 4 shared, 5 system,
// 6 guarded, 7 hidden.
using TSignatureAreas = std::array<bool, 8>;
std::uint8_t RegionMask(const TSignatureAreas& areas);
TSignatureAreas AreasOfMask(std::uint8_t mask);

// Empty state: header and one blank row, no selection.
void ClearSignatureGrid(TSignatureGrid& grid);
// Filled state (the grid has signature rows).
void MarkSignatureGridFilled(TSignatureGrid& grid);
// TTableInfo.SignatureList into the grid, one row per signature.
void SignaturesToGrid(TSignatureGrid& grid);
// The grid back into TTableInfo.SignatureList, reusing its records in order
// (a record keeps its UseInBlock). takeAddresses: a found address in the grid
// is kept; otherwise every signature counts as not found.
void GridToSignatures(const TSignatureGrid& grid, bool takeAddresses);

// What the signature editor shows and edits: one grid row.
struct TSignatureEditorFields {
  std::string Caption;
  std::string Name, HEXSequence, Offset, ModuleName;
  bool Auto = true;
  bool StaticAddressOnly = false;
  int Size = 1024;  // the spin box's 1..1048576
  TSignatureAreas Areas{};
  // The grid row being edited; 0 = a new row. Wide enough for any row.
  std::uint32_t EditLine = 0;
  // The row's emulator flag, passed through unchanged.
  bool Emulator = false;
};
constexpr int kSignatureSizeMin = 1;
constexpr int kSignatureSizeMax = 1048576;

// Fields for a new row: the add caption, empty texts (the offset stays as it
// was), Auto on, size 1024, the static-only choice and the region classes of
// the options.
void NewSignature(TSignatureEditorFields& f);
// Fields from the selected grid row; false (nothing changed) when there is none.
bool EditSignature(const TSignatureGrid& grid, TSignatureEditorFields& f);

enum class SignatureOkResult {
  kWritten,
  kEmptyName,         // focus to the name
  kEmptyPattern,      // focus to the pattern
  kNameRefused,       // ";" or a quote: the table file could not hold it
  kPatternRefused,
  kModuleRefused,
  kPatternUnreadable,  // not a byte pattern the search can use
  kOffsetRefused,      // not a number, or beyond an address
  kRowGone            // the edited row no longer exists: nothing written
};
// The characters a name, pattern or module name may not carry: ";" separates
// a signature's fields in the table file and a quote ends the field.
bool HasSignatureSeparator(const std::string& text);
// The editor's OK on the grid: checks the fields and writes the row (a new
// row below the last, or the first of an empty grid). The found address is
// cleared: the signature has to be searched again. writtenRow gets the row.
SignatureOkResult SignatureEditorOk(TSignatureGrid& grid, const TSignatureEditorFields& f, int* writtenRow = nullptr);
// The text shown when OK refuses a field (f: the fields it refused) or finds
// its row gone.
std::string SignatureRefusalText(SignatureOkResult r, const TSignatureEditorFields& f = {});
// Empty when the pattern reads as a byte pattern, else the refusal.
std::string SignaturePatternRefusal(const std::string& pattern);
// Empty when the offset box reads whole, as every number box reads it (bare
// digits in the user's base, TypedInputBase; a
// letter a-f, a trailing "h" or a leading "0x" makes it hexadecimal; a "-"
// in front a backward offset), else the refusal. Cell, when given, gets the
// grid's form of it: decimal, "-" in front when backward, empty for 0.
std::string SignatureOffsetRefusal(const std::string& offset, std::string* cell = nullptr);

// Removes the selected row; the only row leaves an empty grid. False when
// there is no row to remove.
bool DeleteSignatureRow(TSignatureGrid& grid);
// Searches every signature of the grid again (found addresses forgotten) and
// shows what was found. Nothing without a live target process, or in files
// mode without a ready file; false then.
bool RescanSignaturesClick(TSignatureGrid& grid);
