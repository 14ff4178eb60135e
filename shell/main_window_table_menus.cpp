// The table's popup menu and the main menu's table commands: the Edit menu,
// Clear and Information of the Table menu with their buttons, and the
// pointer items of the result grid's popup menu and the Results menu. Each
// item runs one command of the table's logic; the popup menus' items first
// make the main window the window in use, the main menu's twins do not.
#include <QAction>
#include <QBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTableView>

#include "core/active_form.h"
#include "core/language_plugin.h"
#include "core/services.h"
#include "scan/results_grid.h"
#include "shell/forms/about_form.h"
#include "shell/main_window.h"
#include "table/entry_searches.h"
#include "table/freeze.h"
#include "table/pointer_commands.h"
#include "table/pointer_sort.h"
#include "table/forms/set_value_dialog.h"
#include "table/table_commands.h"
#include "table/table_entries.h"
#include "table/table_grid.h"
#include "table/forms/table_grid_widget.h"
#include "table/table_info.h"
#include "table/forms/table_info_dialog.h"
#include "table/table_view.h"
#include "views/structure_window_logic.h"
#include "shell/main_window_editor.h"
#include "views/forms/memory_editor.h"

namespace {

using Command = void (*)(TForm1*);

// One row of a menu table. A row whose name is null stands for a separator, and addItems reads
// nothing else from it. In a named row the shortcut must be an empty string rather than null,
// because addItems looks at its first character without a null test.
struct MenuItem {
  const char* name;
  const char* caption;  // the form's default; the language plugin replaces it
  const char* shortcut;  // empty: none
  // A plain function pointer, so the tables can be constant arrays. It returns nothing, so the
  // code that runs an item cannot tell whether the command changed anything.
  Command command;
  // Popup items make the main window the window in use first.
  bool setsMainForm;
};

// A submenu and the rows that fill it. The count must match the array behind items, since a bare
// pointer has lost its length; the tables take it with std::size from the same array they point
// to.
struct SubMenu {
  const char* name;
  const char* caption;
  const MenuItem* items;
  std::size_t count;
};

// These small functions give the commands the one signature a MenuItem can hold. Three items share
// the address dialog and differ only in its arguments: the first is true for the items that work
// on the selection, the second is 1 for the item that copies.
void editCurrent(TForm1*) { OpenAddressDialogCommand(false, 0); }
void editSelected(TForm1*) { OpenAddressDialogCommand(true, 0); }
void copySelected(TForm1*) { OpenAddressDialogCommand(true, 1); }
void setValue(TForm1* f) { f->ShowSetValueDialog(); }
void copyEntry(TForm1*) { DuplicateCommand(); }
void moveUp(TForm1*) { MoveRow(38); }
void moveDown(TForm1*) { MoveRow(40); }
void deleteEntries(TForm1*) { DeleteCommand(); }
void freeze(TForm1*) { FreezeSelected(true, 0, 0); }
void unfreeze(TForm1*) { FreezeSelected(false, 0, 0); }
void selectAll(TForm1*) { SelectAllRows(); }
void selectGroup(TForm1*) { SelectCurrentGroup(); }
void invertSelection(TForm1*) { InvertRowMarks(); }
void refresh(TForm1*) { RebuildTableGrid(); }
void setFilter(TForm1* f) { f->ShowSetFilterDialog(); }
// The five sort items run one command and differ only in the letter, so a new order needs a letter
// that SortTableCommand knows as well as rows in the menu tables.
void sortByDescription(TForm1*) { SortTableCommand('d'); }
void sortByAddress(TForm1*) { SortTableCommand('a'); }
void sortByValue(TForm1*) { SortTableCommand('v'); }
void sortByValueAsText(TForm1*) { SortTableCommand('t'); }
void sortByGroup(TForm1*) { SortTableCommand('g'); }
void searchInBlock(TForm1*) { TableViewPort().SearchInBlock(); }
// The number is all that tells the three pointer searches apart. The grid's own request for such a
// search, set up in CreateTableMenus, passes a kind to a function of the same name.
void searchPointer(TForm1*) { TableViewPort().PrepareSearchFromElement(9); }
void searchPointerToBlock(TForm1*) { TableViewPort().PrepareSearchFromElement(10); }
void searchPointerToPointer(TForm1*) { TableViewPort().PrepareSearchFromElement(11); }
// The argument picks what the structure is made from: 0 the whole table, 1 the group, 2 the
// selection.
void structureOfTable(TForm1*) { StructureFromElements(0); }
void structureOfGroup(TForm1*) { StructureFromElements(1); }
void structureOfSelection(TForm1*) { StructureFromElements(2); }
// These go through the form because they need the selected row of the result grid, even when
// chosen from the table's menu. With no row selected there they do nothing.
void offsetToAll(TForm1* f) { f->AutoApplyOffsetFromResultRow(false); }
void offsetToGroup(TForm1* f) { f->AutoApplyOffsetFromResultRow(true); }
void offsetAndCopy(TForm1* f) { f->AutoApplyOffsetAndCopyFromResultRow(); }
// The saved address is not read from a result row, so these call the table's logic directly and do
// not depend on a selection in the result grid.
void savingAddressToAll(TForm1*) { ApplySavingAddressToAll(); }
void savingAddressToGroup(TForm1*) { ApplySavingAddressToGroup(); }
void pointerToAll(TForm1* f) { f->SetPointerFromResultRow(false); }
void pointerToGroup(TForm1* f) { f->SetPointerFromResultRow(true); }
void savingPointerToAll(TForm1*) { SetSavingPointerToAll(); }
void savingPointerToGroup(TForm1*) { SetSavingPointerToGroup(); }
void pointersToAddress(TForm1*) { SetPointersToThisAddress(); }
void pointersToSavingAddress(TForm1*) { SetPointersToSavingAddress(); }
void saveThisPointer(TForm1*) { SaveThisPointer(); }
// Not the same source as saveThisPointer: this one saves the pointer held in the selected result
// row and is used by the two results menus, while the table's menus use the other.
void saveResultPointer(TForm1* f) { f->SaveResultRowPointer(); }
void convertPointers(TForm1*) { ConvertPointersToAddresses(); }
void sortPointers(TForm1*) { SortPointersByOffset(); }

// ---- the table grid's popup menu ----

const MenuItem kPopupSort[] = {
    {"SortByDescription1", "By description", "", sortByDescription, true},
    {"SortByAddress1", "By address", "", sortByAddress, true},
    {"SortByValue1", "By value", "", sortByValue, true},
    {"SortByValueAsText1", "By value as text", "", sortByValueAsText, true},
    {"SortByGroup1", "By group", "", sortByGroup, true},
};
// The structure items leave the window in use as it is: the structure
// window they open takes it.
const MenuItem kPopupSearch[] = {
    {"SearchInThisMemoryBlock1", "Search in this memory block", "Alt+M", searchInBlock, true},
    {"SearchPointer1", "Search pointer", "Alt+P", searchPointer, true},
    {"SearchPointerToBeginingOfMemoryBlock1", "Search pointer to the beginning of the memory block", "Alt+B",
     searchPointerToBlock, true},
    {"SearchPointer2Pointer", "Search pointer to pointer", "Alt+2", searchPointerToPointer, true},
    {"SearchTheStructureT", "Search the structure in the table", "", structureOfTable, false},
    {"SearchTheStructureG", "Search the structure in the group", "", structureOfGroup, false},
    {"SearchTheStructureS", "Search the structure in the selection", "", structureOfSelection, false},
};
// The first three shortcuts appear again in kResultsPopupOffset. Both sets can live in one window
// because activateShortcuts ties each to its own grid, so Alt+A runs the item of the grid that has
// the focus.
const MenuItem kPopupOffset[] = {
    {"AutoApplyTheOffseToAll1", "Apply the offset to all", "Alt+A", offsetToAll, true},
    {"AutoOffseApplyToGroup1", "Apply the offset to the group", "Alt+G", offsetToGroup, true},
    {"AutoApplyTheOffsetAndCopy3", "Apply the offset and copy", "Alt+C", offsetAndCopy, true},
    {"AutoApplyTheOffsetOfSavingAddressToAll1", "Apply the offset of the saved address to all", "",
     savingAddressToAll, true},
    {"AutoApplyTheOffsetOfSavingAddressToGroup1", "Apply the offset of the saved address to the group", "",
     savingAddressToGroup, true},
};
// Only the first two items start from a result row; those two are repeated in the result grid's
// popup menu, with the same keys.
const MenuItem kPopupPointer[] = {
    {"SetThePointerToAll1", "Set the pointer to all", "Ctrl+Alt+A", pointerToAll, true},
    {"SetThePointerToGroup1", "Set the pointer to the group", "Ctrl+Alt+G", pointerToGroup, true},
    {"SetSavingPointerToAll1", "Set the saved pointer to all", "", savingPointerToAll, true},
    {"SetSavingPointerToGroup1", "Set the saved pointer to the group", "", savingPointerToGroup, true},
    {"SetPointersToAddress1", "Set pointers to the address", "", pointersToAddress, true},
    {"SetPointersToSavingAddress1", "Set pointers to the saved address", "", pointersToSavingAddress, true},
};
const MenuItem kPopupMore[] = {
    {"SaveThisPointer1", "Save this pointer", "Ctrl+S", saveThisPointer, true},
    {"ConvertPointersToAddresses2", "Convert pointers to addresses", "", convertPointers, true},
};
// These rows come first in the popup menu and the submenus follow. Each command also has a row in
// kEditTop under another object name, so a change to a caption or to the order has to be made in
// both tables.
const MenuItem kPopupTop[] = {
    {"Edit1", "Edit", "Alt+Return", editCurrent, true},
    {"EditSelected2", "Edit selected", "Alt+E", editSelected, true},
    {"SetValue2", "Set value", "Alt+V", setValue, true},
    {"Copy1", "Copy", "", copyEntry, true},
    {"CopySelected", "Copy selected", "Ctrl+Ins", copySelected, true},
    {"MoveUP", "Move up", "Ctrl+Up", moveUp, true},
    {"MoveDOWN", "Move down", "Ctrl+Down", moveDown, true},
    {"Delete1", "Delete", "", deleteEntries, true},
    {nullptr, nullptr, nullptr, nullptr, false},
    {"Freeze2", "Freeze", "Ctrl+F", freeze, true},
    {"UnFreeze2", "Unfreeze", "Ctrl+U", unfreeze, true},
    {nullptr, nullptr, nullptr, nullptr, false},
    {"Selectall1", "Select all", "Ctrl+A", selectAll, true},
    {"SelectGroup1", "Select group", "Ctrl+G", selectGroup, true},
    {"InvertSelection2", "Invert selection", "Ctrl+I", invertSelection, true},
    {nullptr, nullptr, nullptr, nullptr, false},
    {"Refresh1", "Refresh", "Ctrl+R", refresh, true},
    {"SetFilter2", "Set filter", "Alt+F", setFilter, true},
};
const SubMenu kPopupSubMenus[] = {
    {"Sort1", "Sort", kPopupSort, std::size(kPopupSort)},
    {"Search3", "Search", kPopupSearch, std::size(kPopupSearch)},
    {"AutoOffseApply1", "Apply the offset", kPopupOffset, std::size(kPopupOffset)},
    {"SetThePointer1", "Set the pointer", kPopupPointer, std::size(kPopupPointer)},
    {"More1", "More", kPopupMore, std::size(kPopupMore)},
};

// ---- the main menu's Edit menu: the same commands, no shortcuts ----

const MenuItem kEditSort[] = {
    {"SortByDescription2", "By description", "", sortByDescription, false},
    {"SortByAddress2", "By address", "", sortByAddress, false},
    {"SortByValue2", "By value", "", sortByValue, false},
    {"SortByValueAsText2", "By value as text", "", sortByValueAsText, false},
    {"SortByGroup2", "By group", "", sortByGroup, false},
};
const MenuItem kEditSearch[] = {
    {"SearchInThisMemoryBlock2", "Search in this memory block", "", searchInBlock, false},
    {"SearchPointer2", "Search pointer", "", searchPointer, false},
    {"SearchPointerToBeginingOfMemoryBlock2", "Search pointer to the beginning of the memory block", "",
     searchPointerToBlock, false},
    {"SearchPointer2Pointer2", "Search pointer to pointer", "", searchPointerToPointer, false},
    {"SearchTheStructureT2", "Search the structure in the table", "", structureOfTable, false},
    {"SearchTheStructureG2", "Search the structure in the group", "", structureOfGroup, false},
    {"SearchTheStructureS2", "Search the structure in the selection", "", structureOfSelection, false},
};
const MenuItem kEditOffset[] = {
    {"AutoApplyTheOffseToAll4", "Apply the offset to all", "", offsetToAll, false},
    {"AutoOffseApplyToGroup4", "Apply the offset to the group", "", offsetToGroup, false},
    {"AutoApplyTheOffsetAndCopy4", "Apply the offset and copy", "", offsetAndCopy, false},
    {"AutoApplyTheOffsetOfSavingAddressToAll2", "Apply the offset of the saved address to all", "",
     savingAddressToAll, false},
    {"AutoApplyTheOffsetOfSavingAddressToGroup2", "Apply the offset of the saved address to the group", "",
     savingAddressToGroup, false},
};
const MenuItem kEditPointer[] = {
    {"SetThePointerToAll4", "Set the pointer to all", "", pointerToAll, false},
    {"SetThePointerToGroup4", "Set the pointer to the group", "", pointerToGroup, false},
    {"SetSavingPointerToAll2", "Set the saved pointer to all", "", savingPointerToAll, false},
    {"SetSavingPointerToGroup2", "Set the saved pointer to the group", "", savingPointerToGroup, false},
    {"SetPointersToAddress2", "Set pointers to the address", "", pointersToAddress, false},
    {"SetPointersToSavingAddress2", "Set pointers to the saved address", "", pointersToSavingAddress, false},
};
const MenuItem kEditMore[] = {
    {"SaveThisPointer4", "Save this pointer", "", saveThisPointer, false},
    {"ConvertPointersToAddresses3", "Convert pointers to addresses", "", convertPointers, false},
};
// The rows run the same functions as kPopupTop in the same order, but leave the window in use
// alone. Their shortcuts stay empty because the popup's keys are bound to the grid and a second
// binding here would act on the whole window.
const MenuItem kEditTop[] = {
    {"Edit3", "Edit", "", editCurrent, false},
    {"EditSelected1", "Edit selected", "", editSelected, false},
    {"SetValue1", "Set value", "", setValue, false},
    {"Copy2", "Copy", "", copyEntry, false},
    {"CopySelected2", "Copy selected", "", copySelected, false},
    {"MoveUP1", "Move up", "", moveUp, false},
    {"MoveDOWN1", "Move down", "", moveDown, false},
    {"Delete2", "Delete", "", deleteEntries, false},
    {nullptr, nullptr, nullptr, nullptr, false},
    {"Freeze1", "Freeze", "", freeze, false},
    {"UnFreeze1", "Unfreeze", "", unfreeze, false},
    {nullptr, nullptr, nullptr, nullptr, false},
    {"SelectAll2", "Select all", "", selectAll, false},
    {"SelectGroup2", "Select group", "", selectGroup, false},
    {"InvertSelection1", "Invert selection", "", invertSelection, false},
    {nullptr, nullptr, nullptr, nullptr, false},
    {"Refresh2", "Refresh", "", refresh, false},
    {"SetFilter3", "Set filter", "", setFilter, false},
};
const SubMenu kEditSubMenus[] = {
    {"Sort2", "Sort", kEditSort, std::size(kEditSort)},
    {"Search4", "Search", kEditSearch, std::size(kEditSearch)},
    {"AutoOffseApply4", "Apply the offset", kEditOffset, std::size(kEditOffset)},
    {"SetThePointer4", "Set the pointer", kEditPointer, std::size(kEditPointer)},
    {"More4", "More", kEditMore, std::size(kEditMore)},
};

// ---- the result grid's popup menu and the Results menu ----

const MenuItem kResultsPopupOffset[] = {
    {"AutoApplyTheOffseToAll2", "Apply the offset to all", "Alt+A", offsetToAll, true},
    {"AutoOffseApplyToGroup2", "Apply the offset to the group", "Alt+G", offsetToGroup, true},
    {"AutoApplyTheOffsetAndCopy", "Apply the offset and copy", "Alt+C", offsetAndCopy, true},
};
const MenuItem kResultsPopupPointer[] = {
    {"SetThePointerToAll2", "Set the pointer to all", "Ctrl+Alt+A", pointerToAll, true},
    {"SetThePointerToGroup2", "Set the pointer to the group", "Ctrl+Alt+G", pointerToGroup, true},
};
const MenuItem kResultsPopupMore[] = {
    {"SaveThisPointer2", "Save this pointer", "Ctrl+S", saveResultPointer, true},
    {"SortPointers1", "Sort pointers", "", sortPointers, true},
};
// Only commands that work from the results are offered here: applying an offset, setting or saving
// a pointer and sorting pointers. There is no table of top items, as these submenus are added to a
// menu that already exists.
const SubMenu kResultsPopupSubMenus[] = {
    {"AutoOffseApply2", "Apply the offset", kResultsPopupOffset, std::size(kResultsPopupOffset)},
    {"SetThePointer2", "Set the pointer", kResultsPopupPointer, std::size(kResultsPopupPointer)},
    {"More2", "More", kResultsPopupMore, std::size(kResultsPopupMore)},
};
const MenuItem kResultOffset[] = {
    {"AutoApplyTheOffseToAll3", "Apply the offset to all", "", offsetToAll, false},
    {"AutoOffseApplyToGroup3", "Apply the offset to the group", "", offsetToGroup, false},
    {"AutoApplyTheOffsetAndCopy2", "Apply the offset and copy", "", offsetAndCopy, false},
};
const MenuItem kResultPointer[] = {
    {"SetThePointerToAll3", "Set the pointer to all", "", pointerToAll, false},
    {"SetThePointerToGroup3", "Set the pointer to the group", "", pointerToGroup, false},
};
const MenuItem kResultMore[] = {
    {"SaveThisPointer3", "Save this pointer", "", saveResultPointer, false},
    {"SortPointers2", "Sort pointers", "", sortPointers, false},
};
const SubMenu kResultSubMenus[] = {
    {"AutoOffseApply3", "Apply the offset", kResultOffset, std::size(kResultOffset)},
    {"SetThePointer3", "Set the pointer", kResultPointer, std::size(kResultPointer)},
    {"More3", "More", kResultMore, std::size(kResultMore)},
};

// Adds the rows to the end of the menu in table order. The menu owns the actions, and the form is
// the context of each connection, so no command runs with a form that has been destroyed.
void addItems(TForm1* form, QMenu* menu, const MenuItem* items, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const MenuItem& item = items[i];
    if (!item.name) {
      menu->addSeparator();
      continue;
    }
    QAction* action = menu->addAction(QString::fromUtf8(item.caption));
    action->setObjectName(item.name);
    // An empty text sets no shortcut, which is also how activateShortcuts later knows to pass the
    // item over.
    if (item.shortcut[0] != '\0') action->setShortcut(QKeySequence(QString::fromLatin1(item.shortcut)));
    // The row is captured by value, so the handler does not depend on the loop's reference. The
    // same handler serves a click and a shortcut.
    QObject::connect(action, &QAction::triggered, form, [form, item] {
      // This must come before the command, which may look at the window in use. Opening a popup
      // has set the id to 33 or 35, and the item puts it back to 1; a shortcut gets here without
      // the menu having opened.
      if (item.setsMainForm) ActiveFormId = 1;
      item.command(form);
      // Keys that reached the item never reached the grid: it shows the
      // outcome (marks, current cell) as after its own keys.
      if (form->Grid2) {
        // Runs after every item, including one whose command found nothing to do, because commands
        // report no result. Without a table grid there is nothing to show and the step is skipped.
        TableViewPort().RepaintTable();
        form->Grid2->showCurrentCell();
      }
    });
  }
}

void addSubMenus(TForm1* form, QMenu* menu, const SubMenu* subs, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    QMenu* sub = menu->addMenu(QString::fromUtf8(subs[i].caption));
    sub->setObjectName(subs[i].name);
    // The submenu and the action that opens it are separate objects and get separate names: the
    // row "Sort1" gives a menu named Sort1 and an action named Sort1Item, so a lookup by name can
    // tell them apart.
    sub->menuAction()->setObjectName(QString::fromLatin1(subs[i].name) + "Item");
    addItems(form, sub, subs[i].items, subs[i].count);
  }
}

// A popup menu's shortcuts work while its grid has the focus, ahead of the
// grid's own keys (not while a cell editor has it).
void activateShortcuts(QMenu* menu, QWidget* grid) {
  // Goes down through the submenus, since most shortcuts sit in them. Call it only when the menu
  // is complete: an item added later keeps the default context and is not tied to the grid.
  for (QAction* action : menu->actions()) {
    if (QMenu* sub = action->menu()) {
      activateShortcuts(sub, grid);
    } else if (!action->shortcut().isEmpty()) {
      // Both steps are needed. The widget context limits the key to widgets that hold the action,
      // and adding the action to the grid makes the grid one of them. With the default window
      // context, a key used in both popup menus, such as Ctrl+S, would be ambiguous and run
      // neither item.
      action->setShortcutContext(Qt::WidgetShortcut);
      grid->addAction(action);
    }
  }
}

// What a control shows for plugin text n; fallback before a plugin was read.
QString shownText(int n, const QString& fallback) {
  // A text that is present but empty counts as missing and gives the fallback. The test bounds n
  // only from above, so callers must pass a number that is not negative.
  if (n < static_cast<int>(LanTextsAsRead.size()) && !LanTextsAsRead[static_cast<std::size_t>(n)].empty())
    return QString::fromStdString(LanTextsAsRead[static_cast<std::size_t>(n)]);
  return fallback;
}

// The parent owns the button, but it is not in any layout yet; the caller has to place it.
QPushButton* tableButton(QWidget* parent, const char* name, const char* caption) {
  auto* b = new QPushButton(QString::fromUtf8(caption), parent);
  b->setObjectName(name);
  return b;
}

// The row of command buttons that holds the save button.
QBoxLayout* commandRowOf(QWidget* button, QLayout* layout) {
  // Ends the recursion for layout items that hold a widget or a spacer, whose layout() is null.
  if (!layout) return nullptr;
  // indexOf sees only the layout's direct items, so a hit means this very layout holds the button.
  // If it is not a box layout the cast gives null, since the caller needs insertWidget with an
  // index.
  if (layout->indexOf(button) >= 0) return qobject_cast<QBoxLayout*>(layout);
  // Not here, so each nested layout is searched in depth, and the first match is returned.
  for (int i = 0; i < layout->count(); ++i)
    if (QBoxLayout* found = commandRowOf(button, layout->itemAt(i)->layout())) return found;
  return nullptr;
}

}  // namespace

// Needs the two grids, TePopupMenu3, Result1 and the table view to exist already.
// CreateTableFileCommands must also have run, because Table1 and LSave are made there and are used
// below without a null test.
void TForm1::CreateTableMenus() {
  TePopupMenu1 = new QMenu(this);
  TePopupMenu1->setObjectName("TePopupMenu1");
  addItems(this, TePopupMenu1, kPopupTop, std::size(kPopupTop));
  addSubMenus(this, TePopupMenu1, kPopupSubMenus, std::size(kPopupSubMenus));
  connect(TePopupMenu1, &QMenu::aboutToShow, this, &TForm1::TePopupMenu1Popup);
  // The custom policy makes the grid send a signal in place of a menu of its own. For a scrolling
  // view the point is in the viewport's coordinates, so it is mapped through viewport(); mapping
  // through the grid would be off by the headers and frame.
  Grid2->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(Grid2, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { TePopupMenu1->popup(Grid2->viewport()->mapToGlobal(at)); });
  // Comes after both the top items and the submenus are in place, so that every shortcut of the
  // menu is found.
  activateShortcuts(TePopupMenu1, Grid2);

  Edit2 = menuBar()->addMenu(QStringLiteral("Edit"));
  Edit2->setObjectName("Edit2");
  addItems(this, Edit2, kEditTop, std::size(kEditTop));
  addSubMenus(this, Edit2, kEditSubMenus, std::size(kEditSubMenus));

  // TePopupMenu3 was filled elsewhere; the separator sets its earlier items apart from the pointer
  // commands added here.
  TePopupMenu3->addSeparator();
  addSubMenus(this, TePopupMenu3, kResultsPopupSubMenus, std::size(kResultsPopupSubMenus));
  connect(TePopupMenu3, &QMenu::aboutToShow, this, &TForm1::TePopupMenu3Popup);
  // Walks the whole menu, so shortcuts of items that were in it before this method are tied to
  // Grid1 too.
  activateShortcuts(TePopupMenu3, Grid1);
  AddMemoryEditorItems(this);
  Result1->addSeparator();
  addSubMenus(this, Result1, kResultSubMenus, std::size(kResultSubMenus));

  // The Table menu's Clear and Information, and their buttons beside Save.
  Table1->addSeparator();
  // The menu item and the button made below share one slot, so both ways of clearing stay the
  // same; Information is wired in the same manner.
  QAction* clear = Table1->addAction(QStringLiteral("Clear"));
  clear->setObjectName("Clear1");
  connect(clear, &QAction::triggered, this, &TForm1::LClearClick);
  QAction* info = Table1->addAction(QStringLiteral("Information"));
  info->setObjectName("Info1");
  connect(info, &QAction::triggered, this, &TForm1::LInfoClick);
  LClear = tableButton(centralWidget(), "LClear", "Clear");
  LInfo = tableButton(centralWidget(), "LInfo", "Information");
  if (QBoxLayout* row = commandRowOf(LSave, centralWidget()->layout())) {
    // Both inserts use the same index, so the one inserted last ends up nearer to Save. With Save
    // at 1, at is 2: Information goes to 2, then Clear takes 2 and moves Information to 3.
    const int at = row->indexOf(LSave) + 1;
    row->insertWidget(at, LInfo);
    row->insertWidget(at, LClear);
  }
  connect(LClear, &QPushButton::clicked, this, &TForm1::LClearClick);
  connect(LInfo, &QPushButton::clicked, this, &TForm1::LInfoClick);

  // The commands the grid's keys and the table's logic ask of this window.
  QtTableView::Window& window = m_tableView->window();
  // The pointer and offset requests end in the same methods as the menu items, so a key in the
  // grid and a menu item cannot drift apart. The callbacks hold this form's pointer and must not
  // be called after the form is gone.
  window.setPointerToAll = [this] { SetPointerFromResultRow(false); };
  window.setPointerToGroup = [this] { SetPointerFromResultRow(true); };
  window.autoApplyOffsetToAll = [this] { AutoApplyOffsetFromResultRow(false); };
  window.autoApplyOffsetToGroup = [this] { AutoApplyOffsetFromResultRow(true); };
  window.autoApplyOffsetAndCopy = [this] { AutoApplyOffsetAndCopyFromResultRow(); };
  window.showSetValueDialog = [this] { ShowSetValueDialog(); };
  window.showSetFilterDialog = [this] { ShowSetFilterDialog(); };
  window.searchInBlock = [] { ::SearchInBlock(); };
  window.prepareSearchFromElement = [](int kind) { ::PrepareSearchFromElement(kind); };
  window.canShowStructure = [] { return StructureWindowBuilt(); };
  window.showStructure = [](const TStructureLayout& layout) { ShowStructureOfEntries(layout); };
  window.openEditorAtElement = [] { OpenEditorAtElement(); };
}

// The id marks the popup as in use while it is open. Its items set it back to 1 before they run,
// except the structure items, which leave it.
void TForm1::TePopupMenu1Popup() { ActiveFormId = 33; }
void TForm1::TePopupMenu3Popup() { ActiveFormId = 35; }

// The buttons and their menu items are not popup items: like the other
// buttons of the window they leave the window in use alone.
void TForm1::LClearClick() { ClearTable(); }

// The properties window refills itself from the header when it activates:
// an edit kept for the signature editor does not outlive a new opening.
void TForm1::LInfoClick() {
  // Form11 is null until the properties window has been built, hence the test. The flag has to be
  // cleared before the window is shown, because activation is when it refills.
  if (Form11) Form11->NotUpdate = false;
  ShowTableInfo();
}

void TForm1::ShowSetValueDialog() { ShowSetValueWindow(this); }

// TForm15's constructor must set Form15 itself, since the new pointer is not kept here and the
// next line already uses it. The window is made once and reused, also by PromptGroupName. It is
// shown without blocking, and raising it brings forward one that is already open.
void TForm1::ShowSetFilterDialog() {
  if (!Form15) new TForm15(this);
  Form15->show();
  Form15->raise();
  Form15->activateWindow();
}

// Returns false when nothing is selected or the row can no longer be fetched, and then leaves the
// caller's row as it was.
bool TForm1::SelectedResultRow(TResultRowCells& row) const {
  // The pointer commands take the top row of the selection.
  std::uint32_t r = 0, bottom = 0;
  if (!CurrentResultsGrid().selectedRows(r, bottom)) return false;
  // Asks for one row only, however long the selection is: with rows 4 to 9 selected the call is
  // for 4 to 4.
  std::vector<TResultRowCells> rows = ResultGridRows(r, r);
  if (rows.empty()) return false;
  row = std::move(rows.front());
  return true;
}

void TForm1::SetPointerFromResultRow(bool toGroup) {
  TResultRowCells row;
  TPointerChain chain;
  // The order matters: the row is parsed only after it has been filled. If either step fails the
  // table is left untouched, with no message from here.
  if (!SelectedResultRow(row) || !ParseResultRow(row, chain)) return;
  SetPointerFromChain(chain, toGroup);
}

// The row is handed on as it was read, not parsed into a chain first as the pointer commands do;
// making sense of the cells is left to the table's logic.
void TForm1::AutoApplyOffsetFromResultRow(bool toGroup) {
  TResultRowCells row;
  if (!SelectedResultRow(row)) return;
  if (toGroup)
    AutoApplyOffsetToGroup(row);
  else
    AutoApplyOffsetToAll(row);
}

void TForm1::AutoApplyOffsetAndCopyFromResultRow() {
  TResultRowCells row;
  // Both conditions are checked before the prompt, so no name is asked for when there is no result
  // row or no visible entry at the table's current row.
  if (!SelectedResultRow(row) || !FindVisibleElement(TableRows.Row)) return;
  const std::string name = PromptGroupName();
  // The logic ends the command for a name that is blank after trimming.
  ::AutoApplyOffsetAndCopy(row, name);
}

// Takes the same path from selected row to chain as SetPointerFromResultRow, but the chain is
// saved and not set on entries.
void TForm1::SaveResultRowPointer() {
  TResultRowCells row;
  TPointerChain chain;
  if (!SelectedResultRow(row) || !ParseResultRow(row, chain)) return;
  SaveResultChain(chain);
}

// Borrows the filter window to ask for a group name: its title and label are changed, it runs
// modally, and both are put back. The result is empty both when the prompt is cancelled and when
// nothing was typed, so a caller cannot tell the two apart.
std::string TForm1::PromptGroupName() {
  if (!Form15) new TForm15(this);
  TForm15* prompt = Form15;
  const QString caption = prompt->windowTitle();
  const QString label = prompt->Label1->text();
  // Set before the edit field is touched, because clearing it can send change signals, and
  // whatever handles them must already see that a name is being asked for and not a filter.
  GroupNamePrompt = true;
  const QString group = shownText(238, QStringLiteral("Group"));
  prompt->setWindowTitle(group);
  prompt->Label1->setText(group);
  prompt->Edit1->clear();
  const bool accepted = prompt->exec() == QDialog::Accepted;
  const std::string name = accepted ? prompt->Edit1->text().toStdString() : std::string();
  // The label comes from plugin text 8, and the one saved above is used only when that text is
  // missing or empty. The title has no such lookup and is restored exactly as saved.
  prompt->Label1->setText(shownText(8, label));
  prompt->setWindowTitle(caption);
  // Cleared last, once the window has its filter texts back. The calls above have no early return
  // between setting and clearing the flag; keep it so, or the filter window would go on being
  // treated as a name prompt.
  GroupNamePrompt = false;
  return name;
}
