#pragma once
#include <QFont>
#include <QMainWindow>
#include <cstdint>
#include <memory>
#include <string>

class QAction;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QTableView;
class QMenu;
class QStatusBar;
class QTimer;
class QPushButton;
class QFileDialog;
class QFrame;
class QtResultsGrid;
class QtScanUi;
class TProcessComboBox;
class TTableGridView;
class QtTableView;
struct TResultRowCells;
class TGroupTreePanel;
class TGroupTreeEdge;
class TVisibleGroupPanel;

// The main window.
class TForm1 : public QMainWindow {
  Q_OBJECT
 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  QStatusBar* StatusBar1 = nullptr;
  QStatusBar* StatusBar2 = nullptr;
  // The first panels of the two status bars: the found count, and the table
  // count or a state text.
  QLabel* StatusBar1Panel0 = nullptr;
  QLabel* StatusBar2Panel0 = nullptr;
  // The target process, chosen from the running processes.
  TProcessComboBox* SelectProcess = nullptr;
  QLabel* LSelectProcess = nullptr;

  void SelectProcessDropDown();
  void SelectProcessChange();
  void SelectProcessCloseUp();

  // The process commands: the process box's popup menu and the main menu's
  // "Process" menu.
  QMenu* TePopupMenu2 = nullptr;
  QMenu* Process1 = nullptr;
  void TePopupMenu2Popup();
  void info_oldClick();
  void Info3Click();
  void StopTheProcess1_oldClick();
  void StopTheProcess2Click();
  void ResumeTheProcess1_oldClick();
  void ResumeTheProcess2Click();
  void kill_oldClick();
  void Kill3Click();
  void Show1_oldClick();
  void Show2Click();
  void Hide1_oldClick();
  void Hide2Click();
  void KeepTheProcessInMemory1Click();
  void KeepTheProcessInMemory2Click();
  void RunNewProcess1Click();
  void RunNewProcess2Click();
  // Whether the process box opens its popup menu by itself (right button).
  void SetProcessMenuAutoPopup(bool on);

  // The progress and information windows of a pass (made in the program's
  // form order), and the engine's display over them and the status bars.
  void CreateProgressWindow();
  void CreateInfoWindow();
  // The table properties window, made in the same order.
  void CreateTableInfoForm();
  void CreatePassWindows();

  // The result panel and the splitter right of it; dragging the splitter
  // moves the panel's right edge. The panel's width is bounded so that the
  // table keeps some room and the window fits on the screen: a width the
  // window or the screen cannot hold is cut, dragged or restored.
  QWidget* Panel4 = nullptr;
  QFrame* Panel6 = nullptr;
  int Panel4Width() const;
  void SetPanel4Width(int width);
  // The widest the result panel may be now.
  int Panel4WidthBound() const;
  void Panel6MouseDown(int x);
  void Panel6MouseMove(int x);
  void Panel6MouseUp();

  // Value refresh, freeze, the topmost placement (50 ms) and the speed test's clock.
  QTimer* Timer1 = nullptr;
  QTimer* Timer2 = nullptr;
  QTimer* TimerOnTop = nullptr;
  QTimer* TimerTest = nullptr;
  void TimerOnTopTimer();
  // Watches the chosen process (250 ms), so that its end is said in the
  // status line at once, not at the next search.
  QTimer* TimerTarget = nullptr;
  void TimerTargetTimer();

  // Searching (shell/main_window_search.cpp): the Search and Filter buttons.
  QPushButton* Lsearch = nullptr;
  QPushButton* LFilter = nullptr;
  void LSearchClick();
  void LFilterClick();

  // Files mode (shell/main_window_files.cpp): the file box of the target
  // file with its label, its "..." button and its popup menu; the main menu's
  // target kind and files menu. The file editor's items come with the editor.
  QComboBox* SelectFile = nullptr;
  QLabel* LSelectFile = nullptr;
  QPushButton* BSelectFile = nullptr;
  QMenu* TePopupMenu5 = nullptr;
  QMenu* Object1 = nullptr;
  QMenu* Files1 = nullptr;
  QAction* Process2 = nullptr;
  QAction* Files2 = nullptr;
  QAction* SelectFile1 = nullptr;
  QAction* SelectFile2 = nullptr;
  QAction* SelectDirectory1 = nullptr;
  QAction* SelectDirectory2 = nullptr;
  QAction* FileInformation1 = nullptr;
  QAction* FileInformation2 = nullptr;
  QAction* Refresh3 = nullptr;
  // Key is the key's Qt code; Enter and Return choose the file.
  void SelectFileKeyDown(int key);
  void SelectFileExit();
  void SelectFileDropDown();
  void TePopupMenu5Popup();
  void BSelectFileClick();
  void SelectFile1_oldClick();
  void SelectFile2Click();
  void SelectDirectory1_oldClick();
  void SelectDirectory2Click();
  void FileInformation_oldClick();
  void FileInformation2Click();
  void Process2Click();
  void Files2Click();
  void Refresh3Click();
  // Shows the process box or the file box as Settings.TargetObject says;
  // a change of the kind chooses the target of the new kind.
  void ApplyTargetObject();
  // The box shows the last file target (start-up).
  void ShowLastFileTarget();
  // The text of the file box; setting it makes it the files-mode path.
  void SetFileBoxText(const std::string& text);

  // The result grid (shell/main_window_results.cpp), inside Panel4, the
  // grid's popup menu and the main menu's "Search" and "Results" menus.
  QTableView* Grid1 = nullptr;
  QtResultsGrid* ResultsGrid1 = nullptr;  // the grid as the passes and steps drive it
  QMenu* TePopupMenu3 = nullptr;
  QAction* undoFilter1 = nullptr;
  QAction* redoFilter1 = nullptr;
  QAction* saveFilter1 = nullptr;
  QAction* loadFilter1 = nullptr;
  QMenu* Search1 = nullptr;
  QAction* Search2 = nullptr;
  QAction* Filter1 = nullptr;
  QMenu* Result1 = nullptr;
  QAction* UndoFilter2 = nullptr;
  QAction* RedoFilter2 = nullptr;
  QAction* SaveFilter2 = nullptr;
  QAction* LoadFilter2 = nullptr;
  // Into the table: the buttons below the grid, the popup's and the "Results"
  // menu's items (the selected rows, and every row shown).
  QPushButton* Ladd = nullptr;
  QPushButton* LaddAll = nullptr;
  QAction* Add1 = nullptr;
  QAction* addall1 = nullptr;
  QAction* Add2 = nullptr;
  QAction* AddAll2 = nullptr;
  // The grid's selected rows, top to bottom, into the table.
  void AddSelectedResults();
  void Add_oldClick();
  void addall_oldClick();
  void Add2Click();
  void AddAll2Click();
  void Grid1DblClick();
  // The grid's keys (virtual-key codes); true when the key was used up.
  bool Grid1KeyDown(std::uint16_t key, bool ctrl, bool alt);
  // After a language change: the type texts in the new language.
  void RetranslateResultsGrid();
  // The column widths (-1 hides a column) and the colours from the
  // settings (start-up); the widths back into them (SaveConfig).
  void ApplyResultsGridSettings();
  void TakeBackResultsGrid();
  void SaveFilterFiles();
  void LoadFilterFiles();
  // The set of the file chosen becomes step 1, or a refusal says why not.
  void LoadFilterSet(const QString& chosen);
  void undo_oldClick();
  void redo_oldClick();
  void save_oldClick();
  void load_oldClick();
  void UndoFilter2Click();
  void RedoFilter2Click();
  void SaveFilter2Click();
  void LoadFilter2Click();
  void Search2Click();
  void Filter1Click();

  // The address table's grid (shell/main_window_table.cpp) right of the
  // result panel, and the table view port over it. Timer1 refreshes its
  // shown values, Timer2 writes the frozen entries.
  TTableGridView* Grid2 = nullptr;
  void Timer1Timer();
  void Timer2Timer();
  // The column widths (column 5 always hidden) and colours from the
  // settings (start-up); the widths back into them (SaveConfig).
  void ApplyTableGridSettings();
  // Rows and widths of both grids after their fonts changed: widths only
  // grow, the user's own are kept.
  void FitGridsToFonts();
  void FitTableGridToFont();
  // Widens the window (within its screen) until the table shows every
  // column without scrolling; start-up calls it once, before the user has
  // sized the window (never after a search or an option changed).
  void WidenToShowTable();
  // With the groups tree shown, widens the window (within its screen) as
  // far as the table needs to show its columns up to the value column, and
  // then takes what the screen lacked from an empty result list (down to
  // its titles): at a start with a kept size, after the fonts, and when the
  // options show the tree.
  void WidenToShowTableValues();
  void TakeBackTableGrid();
  // Whether the table's values may refresh now: the program and this window in front.
  bool MainWindowInFront() const;

  // The groups (shell/main_window_groups.cpp): the tree panel beside the grid
  // with the edge strip that resizes it, and the visible-group panel above
  // the grid. Placement 0 hides the tree (its width is kept), 1 puts it
  // left of the grid, 2 right.
  TGroupTreePanel* TreePanel = nullptr;
  TGroupTreeEdge* TreeEdge = nullptr;
  TVisibleGroupPanel* VisiblePanel = nullptr;
  void ApplyGroupTreePlacement();
  void ApplyVisibleGroupPanel();
  int TreePanelWidth() const;
  void SetTreePanelWidth(int width);
  int TreePanelSide() const { return m_treeSide; }
  // SaveConfig: a shown panel's width into the settings.
  void TakeBackGroupTree();

  // Merging another language's descriptions: shown in developer mode only.
  QAction* MergeLan = nullptr;

  // Table files (shell/main_window_table_files.cpp): the load and save
  // buttons, the load button's menu, the Table menu's items and the dialogs.
  QPushButton* LLoad = nullptr;
  QPushButton* LSave = nullptr;
  QMenu* TePopupMenu4 = nullptr;
  QMenu* Table1 = nullptr;
  QAction* Load1 = nullptr;
  QAction* Merge1 = nullptr;
  QAction* Save1 = nullptr;
  QAction* Load6 = nullptr;
  QAction* Merge6 = nullptr;
  QFileDialog* OpenDialogKVQ = nullptr;
  QFileDialog* SaveDialogKVQ = nullptr;
  void LSaveClick();
  void Save1Click();
  void LLoadClick();
  void Load1Click();
  void Merge1Click();
  void Load1_oldClick();
  void Merge_oldClick();
  void MergeLanClick();
  void TePopupMenu4Popup();
  // Save with the save dialog (nothing for an empty table); load or merge
  // the file the open dialog gives.
  // False when the save failed or the user cancelled it.
  bool SaveTable();
  void LoadTableCommand();
  void MergeTableCommand();
  void SetTableDialogFolder(const std::string& folder);
  // The table named on the command line, and with AutoMerge its other language.
  void LoadPendingTableFile(const std::string& path);
  // At exit: a changed table, when the options ask for it.
  // False when the user cancelled: the program stays open with its table.
  bool AskToSaveTableAtExit();

  // The table's commands (shell/main_window_table_menus.cpp): the grid's
  // popup menu, the main menu's Edit menu, the Table menu's Clear and
  // Information with their buttons, and the pointer items of the result
  // grid's menus. Items are found by their object names.
  QMenu* TePopupMenu1 = nullptr;
  QMenu* Edit2 = nullptr;
  QPushButton* LClear = nullptr;
  QPushButton* LInfo = nullptr;
  void TePopupMenu1Popup();
  void TePopupMenu3Popup();
  // The buttons and the Table menu's Clear1 and Info1 alike.
  void LClearClick();
  void LInfoClick();
  // The Set value and Set filter windows, not modal.
  void ShowSetValueDialog();
  void ShowSetFilterDialog();
  // The result grid's selected row as the table takes it; false without one.
  bool SelectedResultRow(TResultRowCells& row) const;
  // The commands over the selected result row; each does nothing without one.
  void SetPointerFromResultRow(bool toGroup);
  void AutoApplyOffsetFromResultRow(bool toGroup);
  void AutoApplyOffsetAndCopyFromResultRow();
  void SaveResultRowPointer();
  // The set-filter window as a modal name prompt; empty when cancelled.
  std::string PromptGroupName();

  // The options window (shell/main_window_options.cpp): the button and the
  // main menu's item, both opening it non-modal.
  QPushButton* LOptions = nullptr;
  QAction* Options1 = nullptr;
  void LOptionsClick();
  void Options1Click();

  // The help menu: the manual, the about window, the end of the program.
  QMenu* Help1 = nullptr;
  // The command buttons of the manual and the about window.
  QPushButton* LHelp = nullptr;
  QPushButton* LAbout = nullptr;
  void LHelpClick();
  void Manual1Click();
  void LAboutClick();
  void About1Click();
  void Exit1Click();

 protected:
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Widens the window within its screen until the table shows its first
  // `columns` columns without scrolling; the pixels the screen lacked.
  int widenToShowTableColumns(int columns);
  void FormCreate();
  void FormActivate();
  bool FormClose();

  void CreateProcessBox();
  void CreateProcessMenus();
  void CreateBody(class QVBoxLayout* layout);
  void CreateHelpMenu();
  void CreateTimers();
  // The status line as tall as its text needs at its width and font.
  void FitStatusLine();
  // Each in the file of its subject.
  void CreateSearchCommands(QHBoxLayout* commands);
  void CreateOptionsCommands(QHBoxLayout* commands);
  void CreateOptionsMenuItem();
  void CreateTableFileCommands(QHBoxLayout* commands);
  std::string ChooseTableFile();
  void CreateFileBox(QHBoxLayout* row);
  void CreateFileMenus();
  // The open dialog of the target file and the folder dialog.
  void ChooseTargetFile(bool focusSearch);
  void ChooseTargetFolder();
  void CreateResultsGrid();
  void CreateTableGrid(QWidget* panel);
  // The grid with the group panels around it, and their part of the table view.
  QWidget* CreateGroupPanels(QWidget* panel);
  void ConnectGroupPanels();
  // The table's forms and menus, after the grid and the process menus.
  void CreateTableMenus();
  void CreateAddressDialog();
  void CreateTableInfoDialog();

  bool m_activatedOnce = false;
  // Enter chose the file and moves the focus on: that leaving of the box
  // chooses nothing again.
  bool m_fileChosenByKey = false;
  std::unique_ptr<QtScanUi> m_scanUi;
  std::unique_ptr<QtTableView> m_tableView;
  class QHBoxLayout* m_groupRow = nullptr;
  QWidget* m_gridSide = nullptr;
  int m_treeSide = 1;
};

extern TForm1* Form1;
// The target kind ApplyTargetObject applied last; 255 before the first.
extern std::uint8_t LastTargetObject;

#include "core/active_form.h"

// A mouse button is down on the splitter, and where in it the press began.
extern bool PanelDragging;
extern int PanelDragX;
