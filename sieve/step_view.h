#pragma once
// The step history as the result grid shows it: showing the results of any
// step still on disk (ShowFilterPass, the only routine that sets StepCount
// from the files), undo and redo between the steps, the texts of a shown
// row, and the grid's keyboard commands. Qt-free; GUI thread.
//
// The grid reads a shown step's rows on demand through TStepRows, a chunk
// of records at a time, so a step of millions of results costs neither time
// nor memory when it is shown; only the rows on screen are formatted, in the
// language loaded at that moment. The table takes the shown rows through
// the grid (table/table_entries.h, AddAllResults).
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/value_types.h"
#include "scan/result_set.h"
#include "scan/results_grid.h"
#include "scan/step_lists.h"

// The rows of one step's files. A file that does not hold one record per
// address (a damaged or foreign step) is read as missing, so the grid shows
// what the step still has instead of reading past an end.
class TStepRows : public ResultRowSource {
 public:
  enum class Names : std::uint8_t { None, Modules, Files };

  TStepRows() = default;
  ~TStepRows() override { close(); }
  TStepRows(const TStepRows&) = delete;
  TStepRows& operator=(const TStepRows&) = delete;

  // What ShowFilterPass found in the folder's files of step.
  struct Layout {
    std::uint64_t Addresses = 0;   // records of the address file
    bool HasTypes = false;         // a type file with its 2-byte header
    bool Snapshot = false;         // an empty type file: a memory snapshot
    std::uint16_t TextChars = 0;   // the type file's header
    Names NameKind = Names::None;
    bool HasChains = false;        // a pointer-chain file exists
    std::uint16_t Levels = 0;      // its header; 1 level of width 0 when it is empty
    std::uint16_t Width = 0;
    bool HasValues = false;
    std::uint64_t ValueBytes = 0;  // size of the value file
  };

  // Opens the files of step in folder; false without an address file.
  // shown: the rows the grid may ask for; target64: the address digits.
  bool open(const std::string& folder, std::uint16_t step, std::uint64_t shown, bool target64);
  void close();
  bool isOpen() const { return m_adr.fd >= 0; }
  const Layout& layout() const { return m_layout; }

  // Raw fields of row i (0-based).
  struct Row {
    std::uint64_t Addr = 0;
    std::uint32_t Num = 0;
    std::uint8_t IDtype = 4, Encoding = 1;
    std::uint16_t Level = 0;
    tOffset Offsets = {};
  };
  bool row(std::uint64_t i, Row& out);

  std::uint64_t rowCount() const override { return m_shown; }
  bool rowTexts(std::uint64_t i, ResultRowTexts& out) override;
  void release() override { close(); }

 private:
  using File = TRecordFile;
  bool records(File& f, std::uint64_t i, const std::uint8_t*& at) { return f.records(i, m_layout.Addresses, at); }
  static void closeFile(File& f);

  File m_adr, m_typ, m_num, m_off;
  Layout m_layout;
  std::uint64_t m_shown = 0;
  bool m_target64 = true;
  std::vector<std::string> m_moduleNames;                   // by 1-based position - 1
  std::unordered_map<std::uint32_t, std::string> m_fileNames;  // by file number
};

// The rows of the step shown last (empty before the first).
TStepRows& ShownStepRows();

// The byte size of a text result of the type file's character count c and
// the encoding's bytes per character (0 for the other types).
std::uint64_t StepTextSize(std::uint8_t id, std::uint8_t encoding, std::uint16_t chars);

// Shows step N's results in the grid and makes N the current step; a step
// without an address file only changes the status text (193 below the
// current step, 194 above it, 195 at it).
void ShowFilterPass(std::uint16_t N);
// The main window after every change of the target: results of another
// target are put away (scan/results_target.h), and put-away results come
// back, their step shown with its undo and redo, when their target (or the
// same program started again) is chosen again. Returns the name of the
// process they were found in when they are read in another one from now on
// (a copy of the program chosen after theirs ended; the caller says so,
// TakenOverText), else "".
std::string ResultsFollowChosenTarget();
// One step back (text 193 at the first), one step forward; refused while
// the results are put away for another target.
void UndoFilterPass();
void RedoFilterPass();

// The grid's keyboard commands. Keys are virtual-key codes: letters are
// their upper-case character, 0x0D Enter, 0x25..0x28 Left, Up, Right, Down.
enum class GridKeyCommand : std::uint8_t {
  None,
  SetPointerToAll,
  SetPointerToGroup,
  AutoApplyOffsetToAll,
  AutoApplyOffsetToGroup,
  AutoApplyOffsetAndCopy,
  OpenEditorAtResult,
  SaveThisAddress,     // "Save this address/pointer"
  PanelNarrower,
  PanelWider,
  RowHigher,
  RowLower,
  ColumnNarrower,
  ColumnWider,
  AddResults,
};
inline constexpr std::uint16_t kVkReturn = 0x0D, kVkLeft = 0x25, kVkUp = 0x26, kVkRight = 0x27, kVkDown = 0x28;
// A command needs its Ctrl and Alt down; Shift and further modifiers do not
// matter, and the first matching command wins (Ctrl+Alt+A is not Alt+A).
GridKeyCommand Grid1KeyCommand(std::uint16_t key, bool ctrl, bool alt);
// The row-height and column-width commands clear the key: the grid does not
// handle it further.
bool GridKeyClears(GridKeyCommand command);
// The row height after RowHigher / RowLower (unchanged at the limits), and
// a column's width after ColumnNarrower / ColumnWider.
int GridRowHeightAfter(GridKeyCommand command, int height);
int GridColumnWidthAfter(GridKeyCommand command, int width);
