#include "scan/scan_ui.h"
#include "table/table_grid.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cstdio>
#include <vector>

#include "core/services.h"
#include "core/settings.h"
#include "core/target_select.h"
#include "core/text_util.h"
#include "core/typed_value.h"
#include "core/value_types.h"
#include "table/address_dialog_logic.h"
#include "table/elem_value.h"
#include "table/freeze.h"
#include "table/table_entries.h"
#include "table/table_info.h"
#include "table/table_view.h"

std::string GridEditText;
bool GridEditReopening = false;
bool GridCellEdited = false;
bool RowDragActive = false;
int RowDragAnchor = 0;

namespace {

// The address cell shows a computed address rather than Addr.
bool hasDerivedAddress(const TElem& e) {
  return TTableInfo.Emul.UseEmulator || e.ModuleAddressing || e.IsPointer || e.IsSize;
}

void markRange(int a, int b) {
  if (a > b) std::swap(a, b);
  for (int r = std::max(a, 1); r <= b && r < TableRows.RowCount; ++r) MarkRow(r);
}

void openAddressDialogOn(int row, int copies) {
  AddressDialogCopies = copies;
  TableViewPort().OpenAddressDialog(row);
}

// The pinned dialog applied before it follows another row; false: a box does
// not parse and the row must not change, or the edits would be lost.
bool applyFixedAddressDialog() {
  TableView& view = TableViewPort();
  if (!view.AddressDialogFixed()) return true;
  if (!view.ApplyAddressDialogToEntries()) return false;
  AddressDialogCopies = 0;
  return true;
}

}  // namespace

std::string Grid2GetEditMask(int col) {
  if (col != 2) return {};
  return TTableInfo.is64bit ? ">AAAAAAAAAAAA" : ">AAAAAAAA";
}

std::string Grid2GetEditText(int col, int row, const std::string& text) {
  std::string shown = text;
  const TElem* e = FindVisibleElement(row);
  // A derived address is edited as the recipe's own number, not the result.
  if (col == 2 && e && hasDerivedAddress(*e)) shown = TableAddressText(e->Addr);
  // A value shown in hexadecimal is edited with its mark, so that it reads
  // back as the number shown; the cell keeps its own text.
  if (col == 3 && e) shown = ValueEditText(text, e->IDLocalType, TypedInputBase());
  if (!GridEditReopening) {
    GridCellEdited = false;
    GridEditText = col == 3 ? text : shown;
    GridEditCol = col;
    GridEditRow = row;
  }
  TableRows.Editing = true;
  return shown;
}

void CommitGridEdit() {
  TElem* e = FindVisibleElement(GridEditRow);
  if (!e) return;
  const int row = GridEditRow;
  const std::string text = TableCell(GridEditCol, row);
  switch (GridEditCol) {
    case 1:
      TTableInfo.WasChanged = true;
      e->Desc[CurrentLanguageSlot()] = text;
      break;
    case 2: {
      TTableInfo.WasChanged = true;
      if (hasDerivedAddress(*e) && text == GridEditText) break;
      const bool refused = std::any_of(text.begin(), text.end(), [](char ch) {
        return (ch >= 'G' && ch <= 'Z') || (ch >= 'g' && ch <= 'z');
      });
      std::uint64_t addr = 0;
      const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), addr, 16);
      if (refused || text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        SetTableCell(2, row, GridEditText);
        ShowMessageForm(LanText(22), "Address cell: " + QuotedText(text) +
                                         " cannot be read as an address. Accepted: 1 to 16 hexadecimal digits "
                                         "(0-9, A-F).",
                        false);
        break;
      }
      const bool moved = e->Addr != addr;
      e->Addr = addr;
      // A frozen entry holds the value of its new place, as the address
      // dialog does it; until that place is read, nothing is written back.
      if (moved && e->Freeze) {
        e->BufValid = false;
        ReadElemBytes(*e, true);
      }
      RefreshTableValues();
      break;
    }
    case 3: {
      // The text the cell showed (or its editor was given), left untouched,
      // is no new value: a value shown rounded, in hexadecimal or with its
      // line breaks as blanks would be written back changed. What the user
      // typed is written, though it reads as that text.
      const TInputBase base = TypedInputBase();
      if (!GridCellEdited && (text == GridEditText || text == ValueEditText(GridEditText, e->IDLocalType, base))) {
        SetTableCell(3, row, GridEditText);
        break;
      }
      // Any text must read whole: an emptied number is refused, not taken
      // for 0 (a text type takes it as "0").
      const bool number = e->IDLocalType >= 1 && e->IDLocalType <= 9;
      const std::string value = text.empty() && !number ? std::string("0") : text;
      if (const std::string refusal = TypedValueRefusal("Value cell", value, e->IDLocalType, base); !refusal.empty()) {
        SetTableCell(3, row, GridEditText);
        ShowMessageForm(LanText(22), refusal, false);
      } else if (!SetElemValue(*e, value, base)) {
        SetTableCell(3, row, GridEditText);
      } else {
        // What the target now holds, not what was typed.
        SetTableCell(3, row, ReadElemValue(*e, 0, false));
        if (e->IDLocalType <= kTypeIdCount && TypeSize[e->IDLocalType] == 0) SetTableCell(4, row, EntryTypeText(*e));
      }
      break;
    }
    default:
      break;
  }
  TableViewPort().CellsChanged(row, row);
}

void EndGridEdit(bool keep) {
  if (!TableRows.Editing) return;
  TableViewPort().CloseCellEditor(keep);
  TableRows.Editing = false;
  if (keep) {
    CommitGridEdit();
  } else {
    SetTableCell(GridEditCol, GridEditRow, GridEditText);
    TableViewPort().CellsChanged(GridEditRow, GridEditRow);
  }
}

bool Grid2SelectCell(int col, int row, const TGridShift& shift) {
  if (TableRows.Editing) EndGridEdit(true);
  TableView& view = TableViewPort();
  if (ElemList.empty()) {
    TableGridCol = col;
    return true;
  }
  if (col == 0) {
    if (TElem* e = FindVisibleElement(row)) {
      ToggleFreezeAtRow(row);
      SetTableCell(0, row, EntryFreezeText(*e));
      view.CellsChanged(row, row);
    }
    return false;
  }
  if (col == 4) {
    if (applyFixedAddressDialog()) openAddressDialogOn(row, 0);
    return false;
  }
  if (shift.ctrl) {
    // A pinned dialog for the marked entries goes to them before the marks
    // change, and then shows the new set.
    const bool several = view.AddressDialogFixed() && AddressDialogRow < 1;
    if (several && !applyFixedAddressDialog()) return false;
    ToggleRowMark(row, true);
    EnsureSelection();
    if (several) openAddressDialogOn(-1, 0);
    view.RepaintTable();
    return false;
  }
  // A pinned dialog goes to the entries it edits before the click changes the
  // marks: one opened for the marked entries would otherwise land on the newly
  // marked ones. Refused (a box does not parse), the click changes nothing.
  const bool fixed = view.AddressDialogFixed();
  if (fixed && !applyFixedAddressDialog()) return false;
  if (shift.shift) {
    int nearest = 0;
    for (int r = 1; r < TableRows.RowCount; ++r) {
      if (!IsRowMarked(r)) continue;
      // Rows are walked upwards, so on a tie the lower row number stays.
      if (nearest == 0 || std::abs(r - row) < std::abs(nearest - row)) nearest = r;
    }
    markRange(nearest == 0 ? row : nearest, row);
  } else {
    UnmarkRow(TableRows.Row);
    UnselectAllRows();
    MarkRow(row);
  }
  if (fixed) openAddressDialogOn(row, 0);
  TableRows.Row = row;
  TableGridCol = col;
  view.RepaintTable();
  return true;
}

void Grid2MouseDown(bool ctrl) {
  if (ctrl || RowDragActive) return;
  RowDragActive = true;
  RowDragAnchor = TableRows.Row;
}

void Grid2MouseMove(int where, int col, int row) {
  if (!RowDragActive) return;
  if (where == 0) {
    if (col != 1) {
      RowDragActive = false;
      return;
    }
    if (row != TableRows.Row) markRange(RowDragAnchor, row);
  } else if (where < 0) {
    if (TableShownFirst >= 2) {
      const int top = TableShownFirst - 1;
      TableViewPort().ScrollTableTo(top);
      SetTableShownRows(top, TableShownLast - 1);
      markRange(top, RowDragAnchor);
    }
  } else if (TableRows.Row < TableRows.RowCount - 1) {
    ++TableRows.Row;
    markRange(RowDragAnchor, TableRows.Row);
  }
  TableViewPort().RepaintTable();
}

void Grid2MouseUp() { RowDragActive = false; }

void OpenAddressDialogCommand(bool marked, int copies) {
  if (ElemList.empty()) return;  // the dialog has nothing to show
  openAddressDialogOn(marked ? -1 : TableRows.Row, copies);
}

bool Grid2KeyDown(std::uint16_t key, const TGridShift& s) {
  TableView& view = TableViewPort();
  if (TableRows.Editing) {
    switch (key) {
      case kKeyReturn:
        // The address editor's text reaches the cell before the commit; the
        // recorded edit stays as it was.
        if (GridEditCol == 2) {
          GridEditReopening = true;
          view.CloseCellEditor(true);
          GridEditReopening = false;
        }
        EndGridEdit(true);
        return true;
      case kKeyEscape:
        EndGridEdit(false);
        return true;
      case kKeyTab:
        EndGridEdit(false);
        view.FocusSearchButton();
        return true;
      default:
        return false;
    }
  }
  const int row = TableRows.Row;
  const bool ctrl = s.ctrl, alt = s.alt;
  if (key == kKeyTab) {
    view.FocusSearchButton();
    return true;
  }
  if (ctrl && alt && key == 'A') {
    view.SetPointerToAll();
  } else if (ctrl && alt && key == 'G') {
    view.SetPointerToGroup();
  } else if (alt && key == kKeyReturn) {
    OpenAddressDialogCommand(false, 0);
  } else if (alt && key == 'E') {
    OpenAddressDialogCommand(true, 0);
  } else if (alt && key == 'V') {
    view.ShowSetValueDialog();
  } else if (ctrl && key == 'F') {
    FreezeSelected(true, 0, 0);
  } else if (ctrl && key == 'U') {
    FreezeSelected(false, 0, 0);
  } else if (ctrl && key == 'A') {
    SelectAllRows();
  } else if (ctrl && key == 'G') {
    SelectCurrentGroup();
  } else if (ctrl && key == 'I') {
    InvertRowMarks();
  } else if (ctrl && key == 'M') {
    view.OpenEditorAtElement();
  } else if (ctrl && key == 'R') {
    RebuildTableGrid();
  } else if (ctrl && key == 'S') {
    view.SaveThisPointer();
  } else if (alt && key == 'F') {
    view.ShowSetFilterDialog();
  } else if (alt && key == 'M') {
    view.SearchInBlock();
  } else if (ctrl && key == kKeyInsert) {
    OpenAddressDialogCommand(true, 1);
  } else if (key == kKeyInsert) {
    DuplicateCommand();
  } else if (key == kKeyDelete) {
    DeleteCommand();
  } else if (alt && key == 'P') {
    view.PrepareSearchFromElement(9);
  } else if (alt && key == 'B') {
    view.PrepareSearchFromElement(10);
  } else if (alt && key == 'A') {
    view.AutoApplyOffsetToAll();
  } else if (alt && key == 'G') {
    view.AutoApplyOffsetToGroup();
  } else if (alt && key == 'C') {
    view.AutoApplyOffsetAndCopy();
  } else if (ctrl && (key == kKeyEnd || key == kKeyHome)) {
    // To the last or first row, marked as the arrows mark; the view moves
    // the cursor there.
    const int to = key == kKeyEnd ? TableRows.RowCount - 1 : 1;
    if (TableRows.RowCount > 1 && to != row) {
      UnmarkRow(row);
      UnselectAllRows();
      MarkRow(to);
    }
  } else if (key == kKeyEnd) {
    return true;
  } else if (ctrl && (key == kKeyLeft || key == kKeyRight)) {
    view.ResizeResultsPanel(key == kKeyLeft ? -1 : 1);
    return true;
  } else if (ctrl && (key == kKeyUp || key == kKeyDown)) {
    // MoveRow puts the cursor on the moved entry itself.
    MoveRow(key);
    view.RepaintTable();
    return true;
  } else if (alt && (key == kKeyUp || key == kKeyDown)) {
    int h = TableDefaultRowHeight;
    if (key == kKeyUp && h > 0 && h < 250) ++h;
    else if (key == kKeyDown && h > 10) --h;
    if (h != TableDefaultRowHeight) {
      TableDefaultRowHeight = h;
      Settings.TableRowHeight = h;
      view.SetTableRowHeight(h);
    }
    return true;
  } else if (alt && (key == kKeyLeft || key == kKeyRight)) {
    if (TableGridCol >= 0 && TableGridCol < kTableColumns) {
      const int w = view.TableColumnWidth(TableGridCol);
      if (key == kKeyLeft && w > 5) view.SetTableColumnWidth(TableGridCol, w - 1);
      if (key == kKeyRight && w < 1024) view.SetTableColumnWidth(TableGridCol, w + 1);
    }
    return true;
  } else if (s.shift && key == kKeyUp) {
    if (TableGridCol == 1 && row > 1) {
      MarkRow(row - 1);
      MarkRow(row);
    }
  } else if (s.shift && key == kKeyDown) {
    if (TableGridCol == 1 && row < TableRows.RowCount - 1) {
      MarkRow(row);
      MarkRow(row + 1);
    }
  } else if (key == kKeyDown) {
    if (row < TableRows.RowCount - 1) {
      UnmarkRow(row);
      UnselectAllRows();
      MarkRow(row + 1);
    }
  } else if (key == kKeyUp) {
    if (row > 1) {
      UnmarkRow(row);
      UnselectAllRows();
      MarkRow(row - 1);
    }
  }
  view.RepaintTable();
  return false;
}
