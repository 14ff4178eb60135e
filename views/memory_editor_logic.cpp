/*
 * Turns target bytes into a grid of texts and typed texts back into bytes. StartInEditor and the
 * column count N fix the address of each cell; RefreshEditor reads through the current memory
 * source and fills row by row, with titles in row 0, addresses in column 0, values in columns 1 to
 * N and characters in column N + 1. An edit runs from BeginEdit to CompleteEdit or CancelEdit, and
 * commands that move the view cancel it first. Writes meet in writeBytes, after which the grid is
 * read again, so it shows what the target really holds. The result files of the current step are
 * shared by the editor objects and stay open between moves until CloseEditorResultFiles.
 */
#include "views/memory_editor_logic.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/io_error.h"
#include "core/memory_source.h"
#include "core/module_list.h"
#include "core/pass_gate.h"
#include "core/region_list.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_access.h"
#include "core/target_state.h"
#include "core/value_format.h"
#include "core/typed_value.h"
#include "core/value_parser.h"
#include "core/value_types.h"
#include "core/search_patterns.h"
#include "scan/result_files.h"
#include "scan/results_grid.h"
#include "scan/search_state.h"
#include "scan/step_lists.h"
#include "table/pointer_commands.h"
#include "table/table_entries.h"
#include "table/table_grid.h"
#include "table/table_info.h"
#include "core/text_util.h"
#include "platform/file_util.h"

namespace {

// The types a box reads as a number (integers and floats).
bool numericType(std::uint8_t type) { return type >= 1 && type <= 9; }

// Address sums are masked with this so that they wrap at the build's pointer width: in a 32-bit
// build 0xFFFFFFFF + 1 gives 0.
constexpr std::uint64_t kAddrMask = kBuild64 ? ~std::uint64_t{0} : 0xFFFFFFFFull;

// The row block: N + S - 1 bytes at most (N <= 250, S <= 300).
constexpr std::size_t kRowBuffer = 102400;

// The result files of the shown step, shared by every editor window.
struct SharedResultFiles {
  // The addresses, 8 bytes a record; -1 while closed.
  int adr = -1;
  // The module numbers, 4 bytes a record; opened along with the addresses when module addressing
  // is on, else left at -1.
  int num = -1;
  std::uint32_t marker = 0;  // record read last (+1); 0: closed
  std::vector<StepModule> modules;
};
SharedResultFiles& shared() {
  static SharedResultFiles files;
  return files;
}

// The descriptor is forgotten before the throw, so a second call does not close a number that may
// belong to another file by then. A descriptor already at -1 is left alone.
void closeFd(int& fd) {
  if (fd >= 0 && ::close(fd) != 0) {
    fd = -1;
    throw EInOutError(errno == EBADF ? 6 : 5);
  }
  fd = -1;
}

// The name is built from StepCount at the time of the call. The caller owns the descriptor; a
// failure throws, so -1 is never returned.
int openResultFile(char letter) {
  const std::string path = Settings.WorkDir.str() + ResultFileName(letter, StepCount);
  const int fd = plat::OpenNoFollow(path, O_RDONLY);
  if (fd < 0) throw EInOutError(errno == ENOENT ? 2 : 5);
  return fd;
}

void readRecord(int fd, std::uint64_t index, void* out, std::size_t size) {
  // The index counts from 0: index 2 with size 8 reads bytes 16 to 23. pread leaves the file
  // position alone, so moves in any order need no seek. A failed read and a short one both throw.
  const ssize_t n = ::pread(fd, out, size, static_cast<off_t>(index * size));
  if (n != static_cast<ssize_t>(size)) throw EInOutError(100);  // read beyond the end of the file
}

// "$" + text as an unsigned hexadecimal number read to its end.
bool readHexToEnd(const std::string& text, std::uint64_t& value) {
  // Sixteen digits fill 64 bits exactly, so the shift below loses nothing. After a false return
  // value may hold a part of the number and must not be used.
  if (text.empty() || text.size() > 16) return false;
  value = 0;
  for (char c : text) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    value = value << 4 | static_cast<unsigned>(d);
  }
  return true;
}

// Reads hex digits up to the first other character, or the digit that would
// carry the value past the address width; the value read so far.
std::uint64_t readHexPrefix(const std::string& text) {
  std::uint64_t value = 0;
  for (char c : text) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else break;
    // Tested before the shift: with a 32-bit mask the limit is 0x0FFFFFFF, so after 12345678 a
    // ninth digit ends the reading. Leading zeros do not count towards it, and a text without
    // digits gives 0.
    if (value > (kAddrMask >> 4)) break;
    value = value << 4 | static_cast<unsigned>(d);
  }
  return value;
}

// The files-mode file opened for the view; closed when the object goes.
class FileAccess {
 public:
  // The reads and writes do not go through this object but through the current memory source, so
  // it has to live as long as they go on.
  FileAccess(const std::string& path, bool forWriting) { m_open = OpenTargetFile(nullptr, path, m_error, forWriting); }
  ~FileAccess() { CloseTargetFile(); }
  bool open() const { return m_open; }
  const std::string& error() const { return m_error; }

 private:
  bool m_open = false;
  std::string m_error;
};

}  // namespace

// To be called when the step changes: moveToResult opens the files only while adr is closed, and
// would otherwise go on reading those of the earlier step.
void CloseEditorResultFiles() {
  SharedResultFiles& f = shared();
  f.marker = 0;
  closeFd(f.adr);
  closeFd(f.num);
}

bool EditorResultFilesOpen() { return shared().adr >= 0; }

// ---------------------------------------------------------------- settings

void TMemoryEditor::LoadSettings(const TEditorSettings& s) {
  // Stored values are brought into range here, as the rest of the class indexes TypeSize and sizes
  // its reads by them without further checks.
  SetColumns(std::clamp(s.ValueColumns, 1, kMaxColumns));
  HexView = s.HexView != 0;
  HexEdit = s.HexEdit != 0;
  TypeEditor = s.CellType >= 1 && s.CellType <= 12 ? s.CellType : 1;
  EncodingEditor = s.CellEncoding ? s.CellEncoding : 1;
  CellReverse = s.CellReverse != 0;
  // The row block is sized for cells of at most 300 bytes.
  SizeEditor = static_cast<UIntPtr>(std::clamp(static_cast<IntPtr>(s.CellSize), IntPtr{1}, IntPtr{300}));
  CurTypeEditor = s.CurType >= 1 && s.CurType <= 12 ? s.CurType : 2;
  CurEncodingEditor = s.CurEncoding ? s.CurEncoding : 1;
  CurReverse = s.CurReverse != 0;
  CurVSize = static_cast<UIntPtr>(std::clamp(static_cast<IntPtr>(s.CurSize), IntPtr{1}, IntPtr{300}));
  // The highest mode, 3, scrolls through memory without a list of items; anything larger is taken
  // as that.
  MovingMode = std::min<int>(s.MovingMode, 3);
}

// The counterpart of LoadSettings: what is stored here passes through its range checks when it is
// loaded again.
void TMemoryEditor::StoreSettings(TEditorSettings& s) const {
  s.ValueColumns = N;
  s.HexView = HexView;
  s.HexEdit = HexEdit;
  s.CellType = TypeEditor;
  s.CellEncoding = EncodingEditor;
  s.CellReverse = CellReverse;
  s.CellSize = static_cast<IntPtr>(SizeEditor);
  s.CurType = CurTypeEditor;
  s.CurEncoding = CurEncodingEditor;
  s.CurReverse = CurReverse;
  s.CurSize = static_cast<IntPtr>(CurVSize);
  s.MovingMode = static_cast<std::uint8_t>(MovingMode);
}

bool TMemoryEditor::FilesMode() const { return CurrentMemorySource().opensPerAccess(); }

// ---------------------------------------------------------------- grid

int TMemoryEditor::LinesForHeight(int gridHeight, int rowHeight) {
  // For a height of 420 and rows of 19 this gives 400 / 20 = 20 lines. A grid too low for one row
  // still gets one, since the other methods count on a row 1.
  return std::max(1, (gridHeight - 20) / (rowHeight + 1));
}

// All texts are dropped, so the value rows stay empty until the next RefreshEditor; the titles are
// written again at once.
void TMemoryEditor::resizeCells() {
  m_cells.assign(static_cast<std::size_t>(RowCount()) * ColCount(), std::string());
  writeHeader();
}

void TMemoryEditor::writeHeader() {
  auto put = [this](int c, std::string text) {
    std::string& cell = cellRef(c, 0);
    // The version rises only when a title really changes, so an ordinary refresh leaves it alone.
    // Column 17, for example, changes from 16 to 10 when the view turns hexadecimal.
    if (cell == text) return;
    cell = std::move(text);
    ++m_headerVersion;
  };
  put(0, LanText(121));
  // A value column's title is the offset of its first byte in the row, in the
  // base the values are shown in: columns are one byte apart in every cell
  // type, so column c starts at offset c - 1.
  for (int c = 1; c <= N; ++c) put(c, HexView ? HexDigits(static_cast<std::uint64_t>(c - 1), 2) : std::to_string(c - 1));
  put(N + 1, TypeNames[10]);
}

void TMemoryEditor::SetLines(int count) {
  count = std::max(1, count);
  // Cancelled before the lines go, while the edited cell still exists. An edit in a row that
  // remains goes on.
  if (Editing() && EditRow > count) CancelEdit();
  // The cell count is compared too, so a grid whose cells do not match its size yet is built even
  // when the line count stays the same.
  if (count == CountLinesInEditor && m_cells.size() == static_cast<std::size_t>(RowCount()) * ColCount()) return;
  CountLinesInEditor = count;
  resizeCells();
  Row = std::min(Row, CountLinesInEditor);
  Selection.Top = std::min(Selection.Top, CountLinesInEditor);
  Selection.Bottom = std::min(Selection.Bottom, CountLinesInEditor);
}

void TMemoryEditor::SetColumns(int n) {
  // The edit must end under the old N: afterwards the same column and row would stand for another
  // address.
  CancelEdit();
  N = std::clamp(n, 1, kMaxColumns);
  resizeCells();
  Col = std::min(Col, N + 1);
  Selection.Left = std::min(Selection.Left, N + 1);
  Selection.Right = std::min(Selection.Right, N + 1);
}

// Rows count from 1: with a start of 0x1000 and N = 16, row 3 begins at 0x1020.
std::uint64_t TMemoryEditor::RowAddr(int r) const {
  return (StartInEditor + static_cast<std::uint64_t>(r - 1) * static_cast<std::uint64_t>(N)) & kAddrMask;
}

// Columns are one byte apart whatever the cell type, so wider cells overlap: in that row column 5
// is 0x1024, and a 4-byte cell there shares three bytes with column 6.
std::uint64_t TMemoryEditor::CellAddr(int r, int c) const {
  return (RowAddr(r) + static_cast<std::uint64_t>(c - 1)) & kAddrMask;
}

std::string TMemoryEditor::AddressText(std::uint64_t a) const { return HexDigits(a, Target64Bit ? 12 : 8); }

// Types without a fixed size take SizeEditor, at least 1, so a row's read length N + size - 1
// never falls below N. areaCellSize counts some of these types differently.
std::uint64_t TMemoryEditor::CellSize() const {
  return TypeSize[TypeEditor] ? TypeSize[TypeEditor] : std::max<std::uint64_t>(1, SizeEditor);
}

std::string TMemoryEditor::formatCell(const std::uint8_t* bytes, std::uint64_t available) const {
  std::string text;
  std::uint64_t size = SizeEditor;  // the formatter may change its copy
  double value = 0;
  // The byte order is CurReverse, which setCellTyped also uses, so an edited cell reads back as it
  // was typed. The count is capped because the parameter has 16 bits: 65536 would otherwise arrive
  // as 0.
  FormatValue(text, bytes, EncodingEditor, TypeEditor, size, CurReverse, HexView, value,
              static_cast<std::uint16_t>(std::min<std::uint64_t>(available, 0xFFFF)));
  return text;
}

// Bytes as the text column shows them: a zero or an unread byte is a blank.
static char textChar(std::uint8_t b) { return b == 0 ? ' ' : static_cast<char>(b); }

void TMemoryEditor::fillRowPath(int r, const std::uint8_t* buf, std::uint64_t got, std::uint64_t s,
                                std::string& chars) {
  // The number of columns whose cell lies wholly in the bytes read. With N = 16 and 4-byte cells,
  // 10 bytes give 7: columns 1 to 7 get values and the rest XX, while the characters still reach
  // column 10.
  const std::uint64_t f = got >= s ? got - s + 1 : 0;
  for (int c = 1; c <= N; ++c) {
    const auto i = static_cast<std::uint64_t>(c - 1);
    chars[i] = i < got ? textChar(buf[i]) : ' ';
    // Skipped after the character is set, so a cell being edited still shows its byte in the text
    // column.
    if (keptCell(c, r)) continue;
    cellRef(c, r) = static_cast<std::uint64_t>(c) <= f ? formatCell(buf + i, s) : "XX";
  }
}

// Used in process memory when the read of the whole row gave nothing, as when its first byte
// cannot be read. Cells are tried one by one from the left up to the first failure, then from the
// right down to the next one, and what lies between is marked unread. If columns 1 to 3 and 12 to
// 16 can be read, c1 is 4, c2 is 11, and columns 4 to 11 show XX.
void TMemoryEditor::fillCellPath(int r, std::uint64_t a, std::uint64_t s, std::string& chars) {
  MemorySource& source = CurrentMemorySource();
  std::uint8_t cell[512];
  const std::uint64_t len = std::min<std::uint64_t>(s, sizeof cell);
  auto readCell = [&](int c) {
    const plat::IoResult got = source.read((a + static_cast<std::uint64_t>(c - 1)) & kAddrMask, cell, len);
    if (got.bytes < len) return false;
    chars[static_cast<std::size_t>(c - 1)] = textChar(cell[0]);
    if (!keptCell(c, r)) cellRef(c, r) = formatCell(cell, len);
    return true;
  };
  int c1 = 1;
  while (c1 <= N && readCell(c1)) ++c1;
  // When every cell was read, c1 is N + 1 and the last loop has nothing to mark.
  int c2 = c1;
  // Column c1 is known to fail, so the way back stops before it instead of reading it again.
  if (c1 <= N) {
    int c = N;
    while (c > c1 && readCell(c)) --c;
    c2 = c;
  }
  for (int c = c1; c <= c2 && c <= N; ++c) {
    chars[static_cast<std::size_t>(c - 1)] = ' ';
    if (!keptCell(c, r)) cellRef(c, r) = "XX";
  }
}

void TMemoryEditor::RefreshEditor(int acol, int arow) {
  // acol and arow name a cell whose text must stay. With -1 the cell being edited takes that part,
  // so a refresh during typing does not wipe the text; CompleteEdit therefore ends the edit before
  // it refreshes.
  if (acol < 0 && Editing()) acol = EditCol, arow = EditRow;
  m_keepCol = acol;
  m_keepRow = arow;
  // The titles follow the base of the values shown.
  writeHeader();
  const std::uint64_t s = CellSize();
  MemorySource& source = CurrentMemorySource();
  const bool files = source.opensPerAccess();
  std::uint64_t fileSize = 0;
  bool fileOpen = false;
  std::unique_ptr<FileAccess> file;
  if (files) {
    // Opened once for the whole refresh and closed on return, not once per row.
    file = std::make_unique<FileAccess>(EditorFilename, false);
    fileOpen = file->open();
    if (!fileOpen) {
      Caption = LanText(273) + " - " + file->error() + EditorFilename;
    } else {
      Caption = LanText(273) + " - " + EditorFilename;
      SourceRegion region;
      // The region at offset 0 is taken for the whole file. Without one the size stays 0 and every
      // value shows XX.
      if (source.regionAt(0, region)) fileSize = region.End();
    }
  } else {
    Caption = LanText(209);
  }
  // Kept between calls to spare the allocation. It still holds bytes of earlier rows, so nothing
  // past the count just read may be used.
  static thread_local std::vector<std::uint8_t> buf(kRowBuffer);
  std::string chars;
  for (int r = 1; r <= CountLinesInEditor; ++r) {
    const std::uint64_t a = RowAddr(r);
    if (!(acol == 0 && arow == r)) cellRef(0, r) = AddressText(a);
    chars.assign(static_cast<std::size_t>(N), ' ');
    if (files && !fileOpen) {
      for (int c = 1; c <= N; ++c)
        if (!keptCell(c, r)) cellRef(c, r) = "XX";
    } else {
      // The last column's cell begins at byte N - 1 and needs s bytes: 16 columns of 4-byte cells
      // take 19.
      std::uint64_t len = static_cast<std::uint64_t>(N) + s - 1;
      // Files mode reads up to the end of the file; process memory up to the
      // first byte that cannot be read.
      if (files) len = a >= fileSize ? 0 : std::min(len, fileSize - a);
      std::uint64_t got = 0;
      if (len > 0) got = source.read(a, buf.data(), static_cast<std::size_t>(len)).bytes;
      // In files mode an empty read needs no search for readable cells: the row lies past the end,
      // and fillRowPath marks it all as unread.
      if (got > 0 || files)
        fillRowPath(r, buf.data(), got, s, chars);
      else
        fillCellPath(r, a, s, chars);
    }
    if (!(acol == N + 1 && arow == r)) cellRef(N + 1, r) = chars;
  }
}

EditorStatus TMemoryEditor::RefreshStatus(int acol, int arow) {
  EditorStatus st;
  // The box is given a text of the program's on every way out.
  m_valueEdited = false;
  // The address and text columns hold no single value, so the box gets XX and the address is that
  // of the row; a row below 1 counts as row 1.
  if (acol <= 0 || acol > N) {
    st.Value = "XX";
    st.Address = AddressText(RowAddr(std::max(1, arow)));
    return st;
  }
  st.ValueEnabled = true;
  const std::uint64_t a = CellAddr(arow, acol);
  st.Address = AddressText(a);
  std::uint64_t s = TypeSize[CurTypeEditor] ? TypeSize[CurTypeEditor] : CurVSize;
  MemorySource& source = CurrentMemorySource();
  std::unique_ptr<FileAccess> file;
  std::uint64_t end = 0;
  if (source.opensPerAccess()) {
    file = std::make_unique<FileAccess>(EditorFilename, false);
    if (!file->open()) {
      Caption = LanText(273) + " - " + file->error() + EditorFilename;
      st.Value = "XX";
      return st;
    }
    SourceRegion region;
    if (source.regionAt(0, region)) end = region.End();
  }
  // Numbers need all their bytes, but a text may be cut short: 20 bytes before the end of its
  // region, 20 are read rather than none.
  const bool text = TypeSize[CurTypeEditor] == 0;
  if (text) {
    // The length of these types is found from the bytes, so as much as the buffer holds is asked
    // for; type 10 keeps the length set in CurVSize.
    if (CurTypeEditor == 11 || CurTypeEditor == 12) s = 512;
    if (!source.opensPerAccess()) {
      SourceRegion region;
      // A region that begins above the address does not hold it; the end is then the address
      // itself, which leaves 0 bytes and shows XX.
      end = source.regionAt(a, region) && region.Base <= a ? region.End() : a;
    }
    s = std::min<std::uint64_t>({s, end > a ? end - a : 0, 512});
  }
  std::uint8_t bytes[512];
  std::uint64_t got = 0;
  if (s > 0 && s <= sizeof bytes) got = source.read(a, bytes, static_cast<std::size_t>(s)).bytes;
  // All or nothing: a value is never formatted from a part of its bytes.
  if (s == 0 || got < s) {
    st.Value = "XX";
    return st;
  }
  double value = 0;
  std::uint64_t size = s;
  FormatValue(st.Value, bytes, CurEncodingEditor, CurTypeEditor, size, CurReverse, false, value,
              static_cast<std::uint16_t>(got));
  // Shown so that the box reads it back as the same value.
  m_valueShownBase = InputBase();
  st.Value = EditTextOfShownValue(st.Value, CurTypeEditor, false, m_valueShownBase);
  // Text, base and address are kept together for SetArea, which tells by them whether the box
  // still holds what was put there.
  m_valueShown = st.Value;
  m_valueShownAt = a;
  if (CurTypeEditor == 11 || CurTypeEditor == 12) {
    // The formatter has set size to the length it found; it becomes the current length, and the
    // flag tells the caller that it changed.
    CurVSize = static_cast<UIntPtr>(std::max<std::uint64_t>(1, size));
    st.CurSizeChanged = true;
  }
  return st;
}

// ---------------------------------------------------------------- editing

// The area and table commands count the text types 11 and 12 as 0 bytes.
std::uint64_t TMemoryEditor::areaCellSize() const { return TypeEditor == 10 ? SizeEditor : TypeSize[TypeEditor]; }

// True only when every byte was written. A file is opened for this one write and closed on return;
// its end can be asked for only after the opening.
bool TMemoryEditor::writeBytes(std::uint64_t addr, const std::uint8_t* bytes, std::uint32_t count) {
  MemorySource& source = CurrentMemorySource();
  if (source.opensPerAccess()) {
    // The editor changes bytes of a file; it never makes the file longer.
    FileAccess file(EditorFilename, true);
    if (!file.open()) return false;
    SourceRegion region;
    const std::uint64_t end = source.regionAt(0, region) ? region.End() : 0;
    // A value that would run past the end is not written in part.
    if (addr >= end || end - addr < count) return false;
    return source.write(addr, bytes, count).bytes == count;
  }
  std::uint32_t written = 0;
  return WriteTargetMemory(nullptr, EditorFilename, addr, bytes, count, written) && written == count;
}

bool TMemoryEditor::setCellTyped(std::uint64_t addr, std::string text, std::uint8_t type, std::uint8_t encoding,
                                 TInputBase base) {
  // An emptied number, or a lone "-", is refused as any text that does not
  // read, never taken for 0; an empty text of a text type counts as "0".
  if (text.empty() && !numericType(type)) text = "0";
  // Read before anything is encoded, so a refused text leaves the target untouched.
  if (!ReadTypedValue(text, type, base)) return false;
  std::uint8_t buffer[512] = {};
  // This is 0 for types without a fixed size; the length to write is therefore taken from size
  // after the encoding, and cut to the buffer.
  std::uint64_t size = TypeSize[type];
  EncodeValue(buffer, type, CurReverse, size, text, 1, encoding, 0);
  size = std::min<std::uint64_t>(size, sizeof buffer);
  return writeBytes(addr, buffer, static_cast<std::uint32_t>(size));
}

// Either the window's own tick or the program's input base is enough to make bare digits
// hexadecimal.
TInputBase TMemoryEditor::InputBase() const {
  return HexEdit || TypedInputBase() == TInputBase::Hexadecimal ? TInputBase::Hexadecimal : TInputBase::Decimal;
}

std::string TMemoryEditor::CellEditText(int c, int r) const {
  // The title row and places outside the grid give an empty text. The address and text columns are
  // edited just as they are shown.
  if (c < 0 || r < 1 || r > CountLinesInEditor || c > N + 1) return {};
  if (c < 1 || c > N) return Cell(c, r);
  // Integers are shown in hexadecimal under the window's hexadecimal view.
  return EditTextOfShownValue(Cell(c, r), TypeEditor, HexView, InputBase());
}

void TMemoryEditor::BeginEdit(int col, int row) {
  EditCol = col;
  EditRow = row;
  // Two texts are kept because they can differ: the one shown, which CancelEdit puts back, and the
  // one the editor starts with. CompleteEdit takes either as untouched, provided the view is still
  // the same.
  PrevStrEditor = Cell(col, row);
  m_editStartText = CellEditText(col, row);
  m_editView = currentView();
  m_cellEdited = false;
}

void TMemoryEditor::CancelEdit() {
  // Without an edit EditCol is -1 and nothing is put back, so callers need not ask first. Only the
  // shown text is restored; no byte is written.
  if (EditCol >= 0 && EditRow >= 1 && EditRow <= CountLinesInEditor && EditCol <= N + 1)
    cellRef(EditCol, EditRow) = PrevStrEditor;
  EditCol = EditRow = -1;
}

void TMemoryEditor::CompleteEdit(const std::string& text) {
  const int col = EditCol, r = EditRow;
  if (col < 0 || r < 1 || r > CountLinesInEditor || col > N + 1) {
    EditCol = EditRow = -1;
    return;
  }
  // The text belongs to the bytes the edit began on; under another view, or
  // left untouched as it was (a value shown rounded, a decimal read as
  // hexadecimal), writing it would change what the user never edited. The
  // same view puts the edited cell at the address it began on.
  if (m_editView != currentView() || (!m_cellEdited && (text == PrevStrEditor || text == m_editStartText))) {
    CancelEdit();
    return;
  }
  // Cleared before the refreshes below: RefreshEditor(-1, -1) would otherwise take this cell as
  // still being edited and keep the typed text in place of the real value.
  EditCol = EditRow = -1;
  cellRef(col, r) = text;
  if (col == 0) {
    if (std::any_of(text.begin(), text.end(), [](char ch) { return (ch >= 'G' && ch <= 'Z') || (ch >= 'g' && ch <= 'z'); })) {
      cellRef(col, r) = PrevStrEditor;
      return;
    }
    std::uint64_t value = 0;
    // A text that does not read, such as an empty one, leaves the start as it was, and the line
    // after this block shows the old address again.
    if (readHexToEnd(text, value)) {
      // The typed address becomes that of the edited row, not of the first one: 2000 typed in row
      // 3 with N = 16 gives a start of 0x1FE0.
      StartInEditor = static_cast<UIntPtr>((value - static_cast<std::uint64_t>(r - 1) * N) & kAddrMask);
      RefreshEditor(0, r);
    }
    cellRef(0, r) = AddressText(RowAddr(r));
    return;
  }
  if (col == N + 1) {
    // The text column holds bytes as Latin-1 characters; a changed one is
    // written as its low 8 bits.
    for (std::size_t i = 0; i < text.size() && i < static_cast<std::size_t>(N); ++i) {
      // Untouched characters must be skipped: a blank may stand for a zero or unread byte, and
      // writing it would put 0x20 there. Characters removed from the end leave their bytes alone.
      if (i < PrevStrEditor.size() && text[i] == PrevStrEditor[i]) continue;
      const auto b = static_cast<std::uint8_t>(text[i]);
      writeBytes((RowAddr(r) + i) & kAddrMask, &b, 1);
    }
    RefreshEditor(-1, -1);
    return;
  }
  // A text that does not read and a write that fails end alike: the old text comes back.
  if (!setCellTyped(CellAddr(r, col), text, TypeEditor, EncodingEditor, InputBase())) {
    cellRef(col, r) = PrevStrEditor;
    return;
  }
  RefreshEditor(-1, -1);
}

bool TMemoryEditor::SetCell(std::uint64_t addr, const std::string& valueText, TInputBase base) {
  // Uses the type and encoding of the value box, not those of the grid's cells, which CompleteEdit
  // uses.
  return setCellTyped(addr, valueText, CurTypeEditor, CurEncodingEditor, base);
}

std::string TMemoryEditor::SetArea(const std::string& valueText) {
  // The box is read whole before anything is written, as every value box
  // is; an empty box is no number (a text type takes it as "0"). What the
  // box was given reads back in the base it was given for, though the ticks
  // changed since.
  const std::string text = valueText.empty() && !numericType(CurTypeEditor) ? std::string("0") : valueText;
  // True while the box still holds the program's own text; its base then counts, not the one
  // ticked now.
  const bool unchanged = !m_valueEdited && !m_valueShown.empty() && valueText == m_valueShown;
  const TInputBase base = unchanged ? m_valueShownBase : InputBase();
  if (std::string refusal = TypedValueRefusal("Value", text, CurTypeEditor, base); !refusal.empty())
    return unchanged ? refusal + " It is the value the cell holds: nothing was written." : refusal;
  const EditorSelection s = Selection;
  // The untouched box aimed at the very cell it was filled from has nothing to write, and a value
  // shown rounded would even change it. With more cells selected the value is written to all of
  // them.
  if (unchanged && s.Left == s.Right && s.Top == s.Bottom && s.Left >= 1 && s.Left <= N &&
      CellAddr(s.Top, s.Left) == m_valueShownAt) {
    RefreshEditor(-1, -1);
    return {};
  }
  if (s.Left >= 1 && s.Left <= N)
    for (int i = s.Top; i <= s.Bottom; ++i)
      for (int j = s.Left; j <= s.Right && j <= N; ++j) SetCell(CellAddr(i, j), text, base);
  RefreshEditor(-1, -1);
  return {};
}

void TMemoryEditor::CopyTheArea() {
  const EditorSelection s = Selection;
  if (s.Left < 1 || s.Left > N) return;
  // Bytes per row, from the first column's first byte to the last column's last: columns 1 to 3 of
  // a 4-byte type give 2 + 4 = 6.
  ColArea = static_cast<std::uint16_t>(s.Right - s.Left + static_cast<int>(areaCellSize()));
  RowArea = static_cast<std::uint16_t>(s.Bottom - s.Top + 1);
  NumArea = 0;
  for (int i = s.Top; i <= s.Bottom; ++i) {
    // A row that no longer fits, or has no width, ends the copy. RowArea is cut to the rows
    // already held, so InsertTheArea meets whole rows only.
    if (ColArea == 0 || NumArea + ColArea > kAreaSize) {
      RowArea = static_cast<std::uint16_t>(i - s.Top);
      return;
    }
    std::uint32_t got = 0;
    if (!ReadTargetMemory(nullptr, EditorFilename, CellAddr(i, s.Left), BufArea + NumArea, ColArea, got)) got = 0;
    // A row that cannot be read in full ends the copy in the same way.
    if (got < ColArea) {
      RowArea = static_cast<std::uint16_t>(i - s.Top);
      return;
    }
    NumArea = static_cast<std::uint16_t>(NumArea + ColArea);
  }
}

void TMemoryEditor::InsertTheArea() {
  // Only the top left corner of the selection counts; the size is that of the copied area. The
  // rows go N bytes apart by the present N, and may run on below the last line shown.
  const EditorSelection s = Selection;
  if (s.Left >= 1 && s.Left <= N)
    for (int k = 0; k < RowArea; ++k) writeBytes(CellAddr(s.Top + k, s.Left), BufArea + k * ColArea, ColArea);
  RefreshEditor(-1, -1);
}

void TMemoryEditor::AddToTheTable() {
  const EditorSelection s = Selection;
  // The width comes from the grid's cell type, while the entries get the type, length and encoding
  // of the value box.
  const auto w = static_cast<std::uint16_t>(s.Right - s.Left + static_cast<int>(areaCellSize()));
  const int h = s.Bottom - s.Top + 1;
  auto add = [&](std::uint64_t addr) {
    AddElem(true, addr, "", "", CurTypeEditor, CurReverse, CurEncodingEditor,
            static_cast<std::uint16_t>(CurVSize), true, true, "", "", TTableInfo.VisibleGroup, false, 0, false, 0,
            false, "");
  };
  if ((w == 1 && h == 1) || (w == 2 && s.Right == 1)) {
    // A selection that starts on the address or text column stands for the first byte of its row.
    const int c = s.Left == 0 || s.Left == N + 1 ? 1 : s.Left;
    add(CellAddr(s.Bottom, c));
  } else if (s.Left >= 1 && s.Left <= N) {
    for (int i = s.Top; i <= s.Bottom; ++i)
      for (int j = s.Left; j <= s.Right; ++j) add(CellAddr(i, j));
  }
  // Once, after all the entries are in.
  RebuildTableGrid();
}

void TMemoryEditor::goSaveThisPointer() {
  const std::uint64_t a = Col >= 1 && Col <= N ? CellAddr(Row, Col) : RowAddr(Row);
  // A plain address, as the table's own save keeps one.
  TPointerChain chain;
  // Both addresses are the same, as there is no pointer to follow. Outside the value columns it is
  // the row's address.
  chain.RealAddr = a;
  chain.Base = a;
  chain.Level = 1;
  SaveResultChain(chain);
}

// ---------------------------------------------------------------- keys

bool TMemoryEditor::GrowLeft() {
  // The edge stops at column 1, short of the addresses, and a selection that reaches the text
  // column does not grow. False tells that nothing changed.
  if (!(Selection.Left > 1 && Selection.Right <= N)) return false;
  --Selection.Left;
  return true;
}
bool TMemoryEditor::GrowRight() {
  // Mirrors GrowLeft: the edge stops at column N, and a selection that holds the address column
  // does not grow.
  if (!(Selection.Left > 0 && Selection.Right < N)) return false;
  ++Selection.Right;
  return true;
}
bool TMemoryEditor::GrowUp() {
  // Row 0 holds the titles, so the top edge stops at 1.
  if (Selection.Top <= 1) return false;
  --Selection.Top;
  return true;
}
bool TMemoryEditor::GrowDown() {
  if (Selection.Bottom >= CountLinesInEditor) return false;
  ++Selection.Bottom;
  return true;
}

void TMemoryEditor::StepRows(long long rows) {
  CancelEdit();
  const std::uint64_t step = static_cast<std::uint64_t>(rows < 0 ? -rows : rows) * static_cast<std::uint64_t>(N);
  // Going back stops at 0, going on wraps at the address width: from 0x20 with N = 16, three rows
  // back would be 48 bytes, so the start becomes 0.
  if (rows < 0)
    StartInEditor = StartInEditor >= step ? static_cast<UIntPtr>(StartInEditor - step) : 0;
  else
    StartInEditor = static_cast<UIntPtr>((StartInEditor + step) & kAddrMask);
  RefreshEditor(-1, -1);
}

void TMemoryEditor::DragSelection(int startCol, int startRow, int acol, int arow) {
  // A drag over the address or text column or the titles changes nothing; one below the last line
  // counts as on it.
  if (acol < 1 || acol > N || arow < 1) return;
  arow = std::min(arow, CountLinesInEditor);
  // The current cell before the move decides which corner becomes current.
  const int col = Col, row = Row;
  int curCol, curRow;
  // The direction is judged from the current cell, not from where the drag began, and the first
  // case that fits decides. With start and current cell at column 5, row 5, a drag to column 8,
  // row 8 makes column 8, row 5 current.
  if (arow >= row && acol >= col) {
    curCol = acol, curRow = startRow;
  } else if (arow <= row && acol <= col) {
    curCol = startCol, curRow = arow;
  } else if (arow <= row && acol >= col) {
    curCol = acol, curRow = arow;
  } else {
    curCol = startCol, curRow = startRow;
  }
  Selection.Left = std::min(startCol, acol);
  Selection.Right = std::max(startCol, acol);
  Selection.Top = std::min(startRow, arow);
  Selection.Bottom = std::max(startRow, arow);
  Col = curCol;
  Row = curRow;
}

// ---------------------------------------------------------------- moving

std::uint32_t TMemoryEditor::MovingCount() const {
  switch (MovingMode) {
    // After a snapshot the step holds raw memory, no addresses.
    case 0: return LastWasDump ? 0 : FoundCount;
    // With a group shown, only its entries count, as the position is used to find a visible entry.
    case 1: return TTableInfo.VisibleGroup ? static_cast<std::uint32_t>(VisibleCount()) : ElemCount();
    case 2: return RegionCount;
    default: return 0;
  }
}

EditorMovingState TMemoryEditor::ChangeMoving(int ref) {
  EditorMovingState m;
  if (MovingMode == 3) {
    m.HasCount = false;
    m.Address = AddressText(StartInEditor);
    return m;
  }
  // Each mode keeps its own position, counted from 1; 0 means none, so changing modes loses no
  // place.
  std::uint32_t* pos = MovingMode == 0 ? &CurSearchResult : MovingMode == 1 ? &CurTable : &CurMemBlock;
  m.Total = MovingCount();
  if (MovingMode == 2 && ref == 1) {
    if (FilesMode()) {
      if (!ScanRegions.empty()) *pos = 1;
    } else {
      // Finds the first region that ends at or after the view's start. With regions at 0x1000 and
      // 0x5000, each 0x1000 long, a start of 0x3000 lies in the gap and gives position 2.
      for (std::size_t i = 0; i < ScanRegions.size(); ++i)
        if (ScanRegions[i].Addr + ScanRegions[i].Size - 1 >= StartInEditor) {
          *pos = static_cast<std::uint32_t>(i + 1);
          break;
        }
    }
  }
  // The list may have become shorter since the position was set.
  if (*pos > m.Total) *pos = 0;
  if (MovingMode == 2 && *pos >= 1 && *pos <= ScanRegions.size())
    m.BlockSize = std::to_string(ScanRegions[*pos - 1].Size);
  m.Position = *pos;
  return m;
}

void TMemoryEditor::moveToResult(std::uint32_t p, std::uint64_t d) {
  ResultsGrid& grid = CurrentResultsGrid();
  const bool files = FilesMode();
  // A result the grid holds is taken from its texts; one past its rows, or whose address does not
  // read, comes from the result files below.
  if (p < grid.rowCount()) {
    const ResultRowTexts row = grid.rowTexts(p);
    std::uint64_t addr = 0;
    if (!row.Address.empty() && readHexToEnd(row.Address, addr)) {
      if (!files && Settings.ModuleAddressing) {
        std::string name = row.Name;
        // The name is trimmed for the lookup. One made of blanks alone becomes empty, since npos +
        // 1 wraps to 0, and the address then stays as it is.
        name.erase(0, name.find_first_not_of(' '));
        name.erase(name.find_last_not_of(' ') + 1);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char ch) { return std::tolower(ch); });
        std::uint64_t base = 0, at = 0;
        if (!name.empty() && FindModuleBase(addr, name, base, at)) addr = at;
      }
      if (files) EditorFilename = FileTargetPath;
      // d is the distance from the top row to the cursor's row, so the result appears in the row
      // where the cursor stands.
      StartInEditor = static_cast<UIntPtr>((addr - d) & kAddrMask);
      return;
    }
  }
  SharedResultFiles& f = shared();
  const bool modules = !files && Settings.ModuleAddressing;
  if (f.adr < 0) {
    f.adr = openResultFile('a');
    if (modules) f.num = openResultFile('n');
  }
  std::uint64_t addr = 0;
  // Positions count from 1, records from 0: result 3 is at bytes 16 to 23 here and at 8 to 11
  // among the module numbers.
  readRecord(f.adr, p - 1, &addr, 8);
  if (modules && f.num >= 0) {
    std::uint32_t n = 0;
    readRecord(f.num, p - 1, &n, 4);
    if (f.modules.empty()) ReadModuleList(Settings.WorkDir.str() + ResultFileName('l', StepCount), f.modules);
    std::string name;
    // Module numbers count from 1 as well; 0 or one past the list names no module, and the address
    // is used as stored.
    if (n >= 1 && n <= f.modules.size()) {
      name = f.modules[n - 1].NameLOWER;
    } else if (f.modules.empty()) {
      // The step gave no module list, so the number is looked up among the modules of the running
      // target.
      if (ModuleList.Empty()) BuildModuleList(ModuleList, TargetPid, false);
      if (n >= 1 && n <= ModuleList.Count()) name = ModuleList.At(n - 1).NameLOWER;
    }
    std::uint64_t base = 0, at = 0;
    if (!name.empty() && FindModuleBase(addr, name, base, at)) addr = at;
  }
  f.marker = p;
  StartInEditor = static_cast<UIntPtr>((addr - d) & kAddrMask);
}

void TMemoryEditor::DoMoving(int where, std::uint64_t whereAddr) {
  CancelEdit();
  // With the cursor in row 3 and N = 16 this is 32, so an item at 0x2000 puts the view's start at
  // 0x1FE0.
  const std::uint64_t d = static_cast<std::uint64_t>(Row - 1) * static_cast<std::uint64_t>(N);
  const bool files = FilesMode();
  if (MovingMode <= 2) {
    std::uint32_t& p = MovingMode == 0 ? CurSearchResult : MovingMode == 1 ? CurTable : CurMemBlock;
    const std::uint32_t c = MovingCount();
    switch (where) {
      case 1: if (c > 0) p = 1; break;
      // The position may lie past a list that has shrunk: from 50 with 10 items left, going back
      // lands on 10.
      case 2: if (p > 1) p = std::min(p - 1, c); break;
      case 3: if (p < c) ++p; break;
      case 4: if (c > 0) p = c; break;
      case 5: if (whereAddr >= 1 && whereAddr <= c) p = static_cast<std::uint32_t>(whereAddr); break;
      default: break;
    }
    // Only a position inside the mode's items moves the view.
    if (p >= 1 && p <= c) {
      if (MovingMode == 0) {
        moveToResult(p, d);
      } else if (MovingMode == 1) {
        if (const TElem* e = FindVisibleElement(static_cast<int>(p))) {
          // Entries whose address is worked out, such as pointers, are shown at the result of
          // that; a plain one at its own address.
          const bool resolved = TTableInfo.Emul.UseEmulator || e->IsPointer || e->IsSize || e->ModuleAddressing;
          StartInEditor = static_cast<UIntPtr>(((resolved ? e->RealAddr : e->Addr) - d) & kAddrMask);
          if (files) EditorFilename = FileTargetPath;
        }
      } else if (p <= ScanRegions.size()) {
        // A region is shown from its first byte in the top row, wherever the cursor stands, so d
        // is not taken off.
        StartInEditor = static_cast<UIntPtr>(ScanRegions[p - 1].Addr & kAddrMask);
        if (files) EditorFilename = FileTargetPath;
      }
    }
  } else {
    switch (where) {
      case 1: if (!ScanRegions.empty()) StartInEditor = static_cast<UIntPtr>(ScanRegions.front().Addr); break;
      case 2: StepRows(-1); break;
      case 3: StepRows(1); break;
      case 4:
        if (!ScanRegions.empty()) {
          const TypeMapProcess& last = ScanRegions.back();
          const std::uint64_t page = static_cast<std::uint64_t>(CountLinesInEditor) * N;
          const std::uint64_t end = last.Addr + last.Size;
          // Puts the end of the last region at the end of the last line: 20 lines of 16 bytes
          // start 320 bytes before it, or at 0 where there is not that much room.
          StartInEditor = static_cast<UIntPtr>(end >= page ? end - page : 0);
        }
        break;
      default: break;
    }
  }
  RefreshEditor(-1, -1);
}

std::string TMemoryEditor::SetCurrent(const std::string& text) {
  long long v = 1;
  try {
    // stoll reads the leading number, so 12abc counts as 12. A text without one, or with one out
    // of range, throws and gives 1.
    if (!text.empty()) v = std::stoll(text);
  } catch (const std::exception&) {
    v = 1;
  }
  if (v == 0) v = 1;
  // A number past the mode's count leaves the position alone; a negative one only refreshes. The
  // number used is handed back as text for the box.
  if (v > 0) DoMoving(5, static_cast<std::uint64_t>(v));
  else RefreshEditor(-1, -1);
  return std::to_string(v);
}

void TMemoryEditor::SetAddr(const std::string& text) {
  CancelEdit();
  // The reading stops at the first other character: 12G4 goes to 0x12, and a text without hex
  // digits to 0.
  StartInEditor = static_cast<UIntPtr>(readHexPrefix(text));
  RefreshEditor(-1, -1);
}

std::string TMemoryEditor::SetSum(const std::string& address, const std::string& sum) const {
  if (sum.empty()) return address;
  // The integer types tell whether the text gave a number at all.
  TTypeFlags flags;
  ClearTypeFlags(flags);
  // Every integer type is offered to the parser; the flags still set afterwards are those that
  // took the text.
  for (int id = 1; id <= 5; ++id) flags[id] = true;
  try {
    // The sum box is no cell of the grid: bare numbers as the user types them.
    ParseValue(sum, 1, flags, TypedInputBase());
  } catch (const std::exception&) {
    return address;
  }
  // No integer type took the text: it is no number or expression.
  if (!(flags[1] || flags[2] || flags[3] || flags[4] || flags[5])) return address;
  const std::uint64_t a = readHexPrefix(address);
  // A negative sum subtracts by wrapping: 0x1000 and -0x10 give 0xFF0. Only the text is made here;
  // the view moves when it is handed to SetAddr.
  const std::uint64_t v = (a + static_cast<std::uint64_t>(ParsedInt[1])) & kAddrMask;
  return HexDigits(v, Target64Bit ? 12 : 8);
}

std::string TMemoryEditor::SpinAddress(const std::string& address, int delta) const {
  // The delta is widened with its sign before it turns unsigned, so -1 takes 0x1000 to 0xFFF, and
  // 0 to the highest address.
  const std::uint64_t v = (readHexPrefix(address) + static_cast<std::uint64_t>(static_cast<std::int64_t>(delta))) & kAddrMask;
  return HexDigits(v, Target64Bit ? 12 : 8);
}

char TMemoryEditor::FilterAddressChar(char c) {
  // Control characters such as Backspace pass, so the box can still be edited. The cast keeps
  // bytes above 127 from counting as negative and slipping through here.
  if (static_cast<unsigned char>(c) < 32) return c;
  if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 32);
  // A refused character becomes 27, the code of Escape, which puts no visible character in the
  // box.
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') ? c : 27;
}

char TMemoryEditor::FilterSumChar(char c) {
  if (static_cast<unsigned char>(c) < 32) return c;
  // Letters are raised before the lookup, so the list needs capitals only: x passes as X, while g
  // becomes 27.
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  static const std::string allowed = " ()*+-./0123456789ABCDEFHLMNORSTX";
  return allowed.find(c) != std::string::npos ? c : 27;
}

std::vector<std::vector<std::string>> TMemoryEditor::GridTexts() const {
  std::vector<std::vector<std::string>> rows;
  // Starts at the title row and takes in the address and text columns, so the copy matches the
  // grid as shown, XX included.
  for (int r = 0; r < RowCount(); ++r) {
    std::vector<std::string> row;
    for (int c = 0; c < ColCount(); ++c) row.push_back(Cell(c, r));
    rows.push_back(std::move(row));
  }
  return rows;
}
