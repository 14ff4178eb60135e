#include "shell/appliers.h"

#include <QAbstractItemView>
#include <QAction>
#include <QColor>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QTableView>
#include <QTimer>
#include <QWidget>

#include <initializer_list>

#include "core/pass_gate.h"
#include "core/settings.h"
#include "shell/font_record.h"
#include "shell/main_window.h"
#include "shell/plugin_texts.h"
#include "shell/take_back.h"
#include "table/table_entries.h"

namespace {

struct Control {
  const char* form;
  const char* name;
};

// The input controls that take the edit font.
constexpr Control kEditFontControls[] = {
    {"TForm1", "SelectProcess"}, {"TForm1", "SelectFile"},       {"TForm1", "EVisibleGroup"},
    {"TForm2", "TargetObject"},  {"TForm2", "ShowTreeOfGroups"}, {"TForm2", "AddressType"},
    {"TForm2", "EManual"},       {"TForm2", "ELanguage"},        {"TForm2", "GameType"},
    {"TForm2", "EShowProcesses"}, {"TForm2", "BytesOrder"},      {"TForm2", "SpinEdit1"},
    {"TForm2", "SpinEdit2"},     {"TForm2", "EShowAddress"},     {"TForm2", "SpinEdit4"},
    {"TForm2", "IntegerView"},   {"TForm2", "UserName"},         {"TForm2", "Email"},
    {"TForm2", "Location"},      {"TForm2", "Comment"},          {"TForm2", "FileMask"},
    {"TForm2", "FileTime"},      {"TForm2", "FileDate"},         {"TForm2", "ModificationTime"},
    {"TForm3", "Adr1"},          {"TForm3", "Adr2"},             {"TForm11", "TargetObject"},
};

// The input controls that take the input colour: the edit font's controls
// but the search dialog's and the properties window's, and these.
constexpr Control kInputColorControls[] = {
    {"TForm17", "Memo1"},      {"TForm16", "CheckListBox1"}, {"TForm3", "ComboBoxEmpty"}, {"TForm3", "Edit1"},
    {"TForm3", "Edit2"},       {"TForm3", "EditPointer"},    {"TForm3", "SelChanged"},    {"TForm3", "SelMode"},
    {"TForm3", "SelType"},     {"TForm3", "SpinEdit1"},      {"TForm3", "AddressRange"},  {"TForm3", "AddressType"},
    {"TForm3", "GameSystem"},  {"TForm3", "Emulator"},       {"TForm3", "Sign"},          {"TForm3", "Sign1"},
    {"TForm3", "Sign2"},       {"TForm3", "Adr1"},           {"TForm3", "Adr2"},          {"TForm11", "EVisibleGroup"},
    {"TForm11", "TargetObject"}, {"TForm4", "SelType"},      {"TForm4", "BytesOrder"},    {"TForm8", "EDesc"},
    {"TForm8", "EAddress"},    {"TForm8", "EValue"},         {"TForm8", "EGroup"},        {"TForm8", "SetValue"},
    {"TForm8", "AddToValue"},  {"TForm8", "Etype"},          {"TForm8", "EOffset"},       {"TForm8", "Esize"},
    {"TForm12", "Value1"},     {"TForm12", "Step1"},         {"TForm15", "Edit1"},
};

constexpr const char* kFaceFontForms[] = {"TForm1",  "TForm17", "TForm16", "TForm25", "TForm2",  "TForm3",
                                          "TForm10", "TForm11", "TForm13", "TForm6",  "TForm9",  "TForm4",
                                          "TForm5",  "TForm8",  "TForm12", "TForm15"};
constexpr const char* kMainColorForms[] = {"TForm2", "TForm3", "TForm10", "TForm11", "TForm13", "TForm6",
                                           "TForm9", "TForm4", "TForm5",  "TForm8",  "TForm12", "TForm15"};
constexpr Control kTableGrids[] = {{"TForm1", "Grid1"}, {"TForm1", "Grid2"}, {"TForm25", "grid1"}};
constexpr Control kTableColored[] = {{"TForm1", "Grid1"}, {"TForm1", "Grid2"}, {"TForm25", "grid1"},
                                     {"TForm11", "Tree"}, {"TForm1", "Tree"},  {"TForm21", "Grid1"}};

QWidget* widgetOf(const Control& c) {
  QWidget* form = FindForm(c.form);
  return form ? qobject_cast<QWidget*>(FindControl(form, c.name)) : nullptr;
}

// A control takes every part of a font object: the font and its colour.
void giveFont(QWidget* w, const TFontObject& font) {
  if (!w) return;
  w->setFont(font.font);
  QPalette pal = w->palette();
  const QColor text = ColorFromStored(font.color, pal);
  pal.setColor(QPalette::WindowText, text);
  pal.setColor(QPalette::Text, text);
  w->setPalette(pal);
}

// The background of an input control, a grid or a tree.
void giveBase(QWidget* w, std::uint32_t stored) {
  if (!w) return;
  QPalette pal = w->palette();
  pal.setColor(QPalette::Base, ColorFromStored(stored, pal));
  w->setPalette(pal);
}

// A form's or a bar's own face.
void giveFace(QWidget* w, std::uint32_t stored) {
  if (!w) return;
  QPalette pal = w->palette();
  const QColor c = ColorFromStored(stored, pal);
  pal.setColor(QPalette::Window, c);
  pal.setColor(QPalette::Button, c);
  w->setPalette(pal);
  w->setAutoFillBackground(true);
}

// The fixed row and column of a grid: its headers.
void giveHeaderFace(QWidget* w, std::uint32_t stored) {
  auto* view = qobject_cast<QTableView*>(w);
  if (!view) return;
  for (QHeaderView* h : {view->horizontalHeader(), view->verticalHeader()}) giveFace(h, stored);
}

void collectShortcutActions(QMenu* menu, QList<QAction*>& out) {
  for (QAction* a : menu->actions()) {
    if (a->menu()) collectShortcutActions(a->menu(), out);
    else if (!a->shortcut().isEmpty()) out.push_back(a);
  }
}

// A timer that is on fires at its interval; one of interval 0 stays
// stopped (a Qt timer of interval 0 would fire at every pass of the event
// loop) and starts again with a later interval.
void runTimer(QTimer* timer, std::uint32_t interval, bool on) {
  timer->setInterval(static_cast<int>(interval));
  if (interval == 0 || !on) timer->stop();
  else if (!timer->isActive()) timer->start();
}

}  // namespace

std::uint32_t StoredFromColor(const QColor& color) {
  return static_cast<std::uint32_t>(color.red()) | (static_cast<std::uint32_t>(color.green()) << 8) |
         (static_cast<std::uint32_t>(color.blue()) << 16);
}

void ApplyFontsAndColors() {
  // A switch that is off gives the system's font back.
  const TFontObject face = FaceFontInUse(), edit = EditFontInUse(), table = TableFontInUse();
  for (const char* name : kFaceFontForms) giveFont(FindForm(name), face);
  for (const Control& c : kEditFontControls) giveFont(widgetOf(c), edit);
  for (const Control& c : kTableGrids) giveFont(widgetOf(c), table);
  // The result list's title row has a font of its own: the face font, every
  // attribute set so that none comes from the rows' font.
  if (auto* results = qobject_cast<QTableView*>(widgetOf(Control{"TForm1", "Grid1"}))) {
    QFont titles;
    titles.fromString(face.font.toString());
    results->horizontalHeader()->setFont(titles);
  }
  // Rows and columns follow the table font.
  if (Form1) Form1->FitGridsToFonts();
  if (Settings.UseTableColor)
    for (const Control& c : kTableColored) giveBase(widgetOf(c), Settings.TableColor);
  if (Settings.UseMainColor) {
    const std::uint32_t main = Settings.MainColor;
    giveFace(FindForm("TForm1"), main);
    for (const Control& c : {Control{"TForm1", "Grid1"}, Control{"TForm1", "Grid2"}, Control{"TForm25", "grid1"}})
      giveHeaderFace(widgetOf(c), main);
    for (const Control& c : {Control{"TForm1", "StatusBar1"}, Control{"TForm1", "StatusBar2"}})
      giveFace(widgetOf(c), main);
    giveFace(FindForm("TForm25"), main);
    for (const char* name : kMainColorForms) giveFace(FindForm(name), main);
    for (const char* name : {"EAddress2", "EAddress3", "EAddress4", "EAddress5"})
      giveBase(widgetOf(Control{"TForm8", name}), main);
  }
  if (Settings.UseInputColor) {
    const std::uint32_t input = Settings.InputColor;
    for (const Control& c : kInputColorControls) giveBase(widgetOf(c), input);
    for (const Control& c : kEditFontControls) {
      const std::string form = c.form;
      if (form == "TForm3" || form == "TForm11") continue;  // listed with their own
      giveBase(widgetOf(c), input);
    }
  }
}

void ApplyShowMainMenu() {
  if (!Form1) return;
  QMenuBar* bar = Form1->menuBar();
  // A hidden menu bar disables its items' shortcuts: the window itself
  // carries them as well (an action is never added twice).
  QList<QAction*> keyed;
  for (QAction* top : bar->actions()) {
    if (top->menu()) collectShortcutActions(top->menu(), keyed);
    else if (!top->shortcut().isEmpty()) keyed.push_back(top);
  }
  Form1->addActions(keyed);
  bar->setVisible(Settings.ShowMainMenu != 0);
}

void ApplyTimerIntervals() {
  if (!Form1) return;
  // A pass holds the timers paused; its end resumes them with these intervals.
  if (PassGateRunning()) {
    Form1->Timer1->setInterval(static_cast<int>(Settings.RefreshInterval));
    Form1->Timer2->setInterval(static_cast<int>(Settings.FreezeInterval));
    return;
  }
  runTimer(Form1->Timer1, Settings.RefreshInterval, AutoRefresh);
  runTimer(Form1->Timer2, Settings.FreezeInterval, AnyFrozen);
}
