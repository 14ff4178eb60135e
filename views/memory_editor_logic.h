#pragma once
// The memory editor's state and commands without widgets: the grid's texts
// (address column, N value columns one byte apart, the text column), the
// current cell, in-place edits, the area buffer, the table commands and the
// moving panel. The window TForm14 (views/forms/memory_editor.h) shows the
// texts and passes its events here. GUI thread; every read and write goes
// through the current memory source.
#include <cstdint>
#include <string>
#include <vector>

#include "core/build_width.h"
#include "core/value_parser.h"

struct TEditorSettings;

// The selection rectangle in grid columns and rows (Left <= Right, Top <= Bottom).
struct EditorSelection {
  int Left = 1, Top = 1, Right = 1, Bottom = 1;
};

// What the current-cell group shows.
struct EditorStatus {
  std::string Value;
  bool ValueEnabled = false;
  std::string Address;
  bool CurSizeChanged = false;  // types 11 and 12: CurVSize follows the text's length
};

// The moving panel's counters for the mode shown.
struct EditorMovingState {
  std::uint32_t Total = 0;
  std::uint32_t Position = 0;
  bool HasCount = true;   // modes 0..2
  std::string BlockSize;  // mode 2: the current block's size, decimal
  std::string Address;    // mode 3: the start address
};

class TMemoryEditor {
 public:
  static constexpr int kMaxColumns = 250;
  static constexpr int kAreaSize = 4096;

  // --- view state
  UIntPtr StartInEditor = 0;
  int N = 16;                    // value columns
  int CountLinesInEditor = 1;    // data rows
  std::uint8_t TypeEditor = 1, EncodingEditor = 1;
  UIntPtr SizeEditor = 1;
  std::uint8_t CurTypeEditor = 2, CurEncodingEditor = 1;
  UIntPtr CurVSize = 1;
  bool CurReverse = false;       // the byte order of every cell
  bool CellReverse = false;      // kept, changes nothing of the reading
  bool HexView = true, HexEdit = true;
  std::string EditorFilename;    // files mode: the file shown
  std::string Caption;

  // --- current cell and selection
  int Col = 1, Row = 1;
  EditorSelection Selection;

  // --- moving
  int MovingMode = 0;  // 0 results, 1 table, 2 memory blocks, 3 address
  std::uint32_t CurSearchResult = 1, CurTable = 1, CurMemBlock = 1;

  // --- in-place edit: the cell being edited (-1: none) and its text at the start
  int EditCol = -1, EditRow = -1;
  std::string PrevStrEditor;
  bool Editing() const { return EditCol >= 0; }

  // --- area buffer
  std::uint8_t BufArea[kAreaSize] = {};
  std::uint16_t NumArea = 0, ColArea = 0, RowArea = 0;

  // The view of the settings record (clamped) and back.
  void LoadSettings(const TEditorSettings& s);
  void StoreSettings(TEditorSettings& s) const;

  // Files mode: addresses are offsets of EditorFilename.
  bool FilesMode() const;

  // --- grid
  int ColCount() const { return N + 2; }
  int RowCount() const { return CountLinesInEditor + 1; }
  // Texts of column c, row r (row 0 the header).
  const std::string& Cell(int c, int r) const { return m_cells[static_cast<std::size_t>(r) * ColCount() + c]; }
  void SetCellText(int c, int r, const std::string& text) { cellRef(c, r) = text; }
  // Data rows for a grid of that height.
  static int LinesForHeight(int gridHeight, int rowHeight);
  void SetLines(int count);
  void SetColumns(int n);
  std::uint64_t RowAddr(int r) const;
  std::uint64_t CellAddr(int r, int c) const;
  std::string AddressText(std::uint64_t a) const;
  // The cell size of the grid's cells (S).
  std::uint64_t CellSize() const;
  // Reads and formats every cell; (acol, arow) is a cell left as it is
  // ((-1, -1): the cell of the open edit, if any). The open edit stays open.
  void RefreshEditor(int acol, int arow);
  EditorStatus RefreshStatus(int acol, int arow);

  // --- editing
  // The edit of cell (col, row) begins with the cell's text, bound to the
  // bytes under it now: a move of the view cancels it (StepRows, DoMoving,
  // SetAddr, SetColumns), and a commit under another view writes nothing.
  void BeginEdit(int col, int row);
  void CancelEdit();
  // Commits text as the new content of the edited cell; the cell may get its
  // old text back (a refused value, an emptied number). A text left as it
  // began, or as its editor began (CellEditText), writes nothing unless the
  // user edited it (NoteCellEdited).
  void CompleteEdit(const std::string& text);
  // The user typed into, pasted into or cleared the open edit's editor (the
  // widget says so): its text is written though it came back to the text
  // the edit began with. Cleared as an edit begins.
  void NoteCellEdited() { m_cellEdited = true; }
  // The base of bare numbers typed into the grid's value cells and the Value
  // box: hexadecimal while the window's "Hexadecimal input" box (HexEdit) is
  // ticked or the user's option says so (TypedInputBase).
  TInputBase InputBase() const;
  // The text an in-place edit of cell (c, r) starts with: a value cell's
  // number as it reads back in InputBase ("2Ah" for a 42 shown in decimal
  // under hexadecimal input, "10h" for a 10 shown in hexadecimal under
  // decimal input); any other cell's text as it is.
  std::string CellEditText(int c, int r) const;
  // Writes valueText as the current cell's type at addr, bare numbers read
  // in base; false when it is no value of that type or the write failed.
  bool SetCell(std::uint64_t addr, const std::string& valueText, TInputBase base);
  // SetCell with valueText for every selected value cell; an empty text is
  // refused for a number (a text type takes it as "0"). The box shows the current cell's value (RefreshStatus) so that it
  // reads back in InputBase: in decimal, or in hexadecimal with its "h".
  // The text it showed is read in the base it was shown for, whatever was
  // ticked since; any other text in InputBase. A text that is no value of
  // the current cell's type writes nothing: the refusal that names the box,
  // else empty. The box's own text, untouched, over its one cell writes
  // nothing (a rounded text would change the value), and one the box cannot
  // read back (a 10-byte real past the double's range) is refused, saying so.
  std::string SetArea(const std::string& valueText);
  // The user typed into, pasted into or cleared the Value box since
  // RefreshStatus gave it its text (the form says so): SetArea then writes
  // the box's text like any other, though it is the text the box was given.
  void NoteValueEdited() { m_valueEdited = true; }
  void CopyTheArea();
  void InsertTheArea();
  void AddToTheTable();
  void goSaveThisPointer();

  // --- selection by keys (false: the selection stayed)
  bool GrowLeft();
  bool GrowRight();
  bool GrowUp();
  bool GrowDown();
  // Page up and down; one row up and down.
  void StepRows(long long rows);
  // The mouse's corner rule: the selection from the start cell to the cell
  // under the pointer, and the corner that becomes the current cell.
  void DragSelection(int startCol, int startRow, int acol, int arow);

  // --- moving panel
  std::uint32_t MovingCount() const;
  EditorMovingState ChangeMoving(int ref);
  void DoMoving(int where, std::uint64_t whereAddr);
  // The number typed in Current (empty: 1); returns the text to show.
  std::string SetCurrent(const std::string& text);
  void SetAddr(const std::string& text);
  // The address text after adding sum; address unchanged when sum does not parse.
  std::string SetSum(const std::string& address, const std::string& sum) const;
  std::string SpinAddress(const std::string& address, int delta) const;
  static char FilterAddressChar(char c);
  static char FilterSumChar(char c);

  // Counts the changes of the header row's texts, for the view's titles.
  std::uint64_t HeaderVersion() const { return m_headerVersion; }

  // --- export: the texts of every row, header first
  std::vector<std::vector<std::string>> GridTexts() const;

 private:
  std::string& cellRef(int c, int r) { return m_cells[static_cast<std::size_t>(r) * ColCount() + c]; }
  void resizeCells();
  void writeHeader();
  std::uint64_t areaCellSize() const;
  std::string formatCell(const std::uint8_t* bytes, std::uint64_t available) const;
  bool writeBytes(std::uint64_t addr, const std::uint8_t* bytes, std::uint32_t count);
  bool setCellTyped(std::uint64_t addr, std::string text, std::uint8_t type, std::uint8_t encoding, TInputBase base);
  void moveToResult(std::uint32_t p, std::uint64_t d);
  void fillRowPath(int r, const std::uint8_t* buf, std::uint64_t got, std::uint64_t s, std::string& chars);
  void fillCellPath(int r, std::uint64_t a, std::uint64_t s, std::string& chars);
  bool keptCell(int c, int r) const { return c == m_keepCol && r == m_keepRow; }

  // The view an open edit began under; a commit under another writes nothing.
  struct EditView {
    UIntPtr start = 0;
    int n = 0;
    std::uint8_t type = 0, encoding = 0;
    UIntPtr size = 0;
    bool reverse = false;
    bool operator==(const EditView&) const = default;
  };
  EditView currentView() const { return {StartInEditor, N, TypeEditor, EncodingEditor, SizeEditor, CurReverse}; }
  EditView m_editView;
  std::string m_editStartText;  // what the open edit's editor began with
  bool m_cellEdited = false;    // NoteCellEdited since the open edit began
  // What the Value box was last given, and the base it reads back in.
  std::string m_valueShown;
  TInputBase m_valueShownBase = TInputBase::Decimal;
  std::uint64_t m_valueShownAt = 0;  // the cell whose value the box shows
  bool m_valueEdited = false;        // NoteValueEdited since the box was given its text
  int m_keepCol = -1, m_keepRow = -1;  // the cell a refresh leaves as it is
  std::uint64_t m_headerVersion = 0;

  std::vector<std::string> m_cells = std::vector<std::string>(2 * 18);
};

// The result files of the shown step, shared by every editor: opened on the
// first move in mode 0, closed when any editor closes.
void CloseEditorResultFiles();
bool EditorResultFilesOpen();
