/*
 * Puts the loaded language plugin's texts on the windows that exist. LoadPluginIntoForms reads the
 * plugin and tells ApplyPluginTexts how far the texts go; that empties the lists to be appended
 * to, walks the target table, and then runs the steps that build on the result, from fixed texts
 * and copied lists to column widths. Forms and controls are looked up by object name each time,
 * and a name that finds nothing is skipped. ControlText reads a text back through the same lookup.
 */
#include "shell/plugin_texts.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QSet>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>

#include "core/file_target.h"
#include "core/language_plugin.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_select.h"
#include "scan/pass_display.h"
#include "scan/search_state.h"
#include "shell/main_window.h"
#include "core/program_title.h"
#include "views/forms/column_fit.h"
#include "views/forms/qt_text.h"

namespace {

using qt_text::q;

// The window a control belongs to: its nearest ancestor that is a window of
// its own (menus pop up as windows but belong to theirs).
QWidget* owningWindow(QObject* obj) {
  // Starts at the parent, so an object that is itself a window yields the window above it. An
  // action in a popup menu of Form1 passes over the menu and yields Form1.
  for (QObject* a = obj->parent(); a; a = a->parent()) {
    auto* w = qobject_cast<QWidget*>(a);
    if (w && w->isWindow() && !qobject_cast<QMenu*>(w)) return w;
  }
  return nullptr;
}

// QTabWidget keeps its pages in an inner stacked widget, so the tab widget is the page's
// grandparent, not its parent.
QTabWidget* tabOwner(QWidget* page) {
  QWidget* stack = page->parentWidget();
  return stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
}

// Menus, buttons, labels and group boxes are widgets too, so the plain QWidget case has to stay
// last or it would catch them all and set a window title nobody sees.
void setCaption(QObject* c, const QString& text) {
  if (auto* a = qobject_cast<QAction*>(c)) a->setText(text);
  else if (auto* m = qobject_cast<QMenu*>(c)) m->setTitle(text);
  else if (auto* b = qobject_cast<QAbstractButton*>(c)) b->setText(text);
  else if (auto* l = qobject_cast<QLabel*>(c)) l->setText(text);
  else if (auto* g = qobject_cast<QGroupBox*>(c)) g->setTitle(text);
  else if (auto* w = qobject_cast<QWidget*>(c)) {
    // A tab page shows its caption on the tab, which belongs to the tab widget.
    if (QTabWidget* tabs = tabOwner(w)) tabs->setTabText(tabs->indexOf(w), text);
    else w->setWindowTitle(text);
  }
}

// Tests the types in the same order as setCaption, so it reads the very property that was written
// there. A type added to one must be added to the other.
QString captionOf(QObject* c) {
  if (auto* a = qobject_cast<QAction*>(c)) return a->text();
  if (auto* m = qobject_cast<QMenu*>(c)) return m->title();
  if (auto* b = qobject_cast<QAbstractButton*>(c)) return b->text();
  if (auto* l = qobject_cast<QLabel*>(c)) return l->text();
  if (auto* g = qobject_cast<QGroupBox*>(c)) return g->title();
  if (auto* w = qobject_cast<QWidget*>(c)) {
    if (QTabWidget* tabs = tabOwner(w)) return tabs->tabText(tabs->indexOf(w));
    return w->windowTitle();
  }
  return {};
}

void applyTarget(const TPluginTextTarget& t) {
  QWidget* form = FindForm(t.form);
  if (!form) return;
  const QString text = TargetText(t);
  // Has to come before the control lookup, since an entry for the form itself has an empty control
  // name.
  if (t.role == TextRole::kFormCaption) {
    form->setWindowTitle(text);
    return;
  }
  QObject* c = FindControl(form, t.control);
  if (!c) return;
  switch (t.role) {
    case TextRole::kHint:
      if (auto* a = qobject_cast<QAction*>(c)) a->setToolTip(text);
      else if (auto* w = qobject_cast<QWidget*>(c)) w->setToolTip(text);
      break;
    case TextRole::kItem:
      // A list too short for the index is padded with empty items first: index 3 on an empty box
      // makes four items, and the last one gets the text.
      if (auto* box = qobject_cast<QComboBox*>(c)) {
        while (box->count() <= t.index) box->addItem(QString());
        box->setItemText(t.index, text);
      }
      break;
    case TextRole::kAddedItem:
      if (auto* box = qobject_cast<QComboBox*>(c)) box->addItem(text);
      break;
    case TextRole::kHeader:
      // QTableWidget derives from QTableView, so it is tested first. It can grow columns and hold
      // header items itself, while a plain view's titles belong to its model and change only if
      // that model accepts them.
      if (auto* grid = qobject_cast<QTableWidget*>(c)) {
        if (grid->columnCount() <= t.index) grid->setColumnCount(t.index + 1);
        // The grid takes ownership of the new item and deletes the one it replaces.
        grid->setHorizontalHeaderItem(t.index, new QTableWidgetItem(text));
      } else if (auto* view = qobject_cast<QTableView*>(c); view && view->model()) {
        view->model()->setHeaderData(t.index, Qt::Horizontal, text);
      }
      break;
    default:
      setCaption(c, text);
      break;
  }
}

// Lists that get items added on every load are emptied first, so a second
// load does not leave the first one's items behind.
void clearAddedItemLists() {
  // Several entries can name the same box; the set keeps it from being cleared again for each of
  // them.
  QSet<QComboBox*> done;
  for (const TPluginTextTarget& t : PluginTextTable()) {
    if (t.role != TextRole::kAddedItem) continue;
    QWidget* form = FindForm(t.form);
    auto* box = form ? qobject_cast<QComboBox*>(FindControl(form, t.control)) : nullptr;
    if (box && !done.contains(box)) {
      box->clear();
      done.insert(box);
    }
  }
}

// Texts that are fixed, not taken from the plugin.
void applyFixedTexts() {
  if (QWidget* form2 = FindForm("TForm2")) {
    if (auto* box = qobject_cast<QComboBox*>(FindControl(form2, "GameType"))) {
      const char* items[] = {"Windows 64-Bit", "Windows 32-Bit", "Windows 16-Bit", "DOS"};
      // The four names go to items 1 to 4. Item 0 keeps its text, or is added empty when the list
      // has no items yet.
      for (int i = 0; i < 4; ++i) {
        while (box->count() <= i + 1) box->addItem(QString());
        box->setItemText(i + 1, QString::fromUtf8(items[i]));
      }
    }
  }
  for (const char* form : {"TForm21", "TForm11"}) {
    QWidget* f = FindForm(form);
    auto* grid = f ? qobject_cast<QTableWidget*>(FindControl(f, form[6] == '2' ? "Grid1" : "EmulGrid1")) : nullptr;
    if (grid) {
      if (grid->columnCount() < 1) grid->setColumnCount(1);
      grid->setHorizontalHeaderItem(0, new QTableWidgetItem(QString::fromUtf8(" № ")));
    }
  }
}

// Lists that take their items from another form's list once all lines are
// applied: the type selector's presets are the search dialog's.
void applyClosingCopies() {
  // In each row the list to be renamed comes first and its source second.
  const std::pair<const char*, const char*> copies[][2] = {
      {{"TForm4", "SelType"}, {"TForm3", "SelType"}},
      {{"TForm4", "BytesOrder"}, {"TForm2", "BytesOrder"}},
  };
  for (const auto& c : copies) {
    QWidget* to = FindForm(c[0].first);
    QWidget* from = FindForm(c[1].first);
    auto* target = to ? qobject_cast<QComboBox*>(FindControl(to, c[0].second)) : nullptr;
    auto* source = from ? qobject_cast<QComboBox*>(FindControl(from, c[1].second)) : nullptr;
    if (!target || !source) continue;
    // Renaming the current item would otherwise signal a change, and handlers of the target would
    // react as if the user had chosen something.
    const QSignalBlocker block(target);
    // Stops at the shorter list and adds nothing: with five source items and three in the target,
    // three are renamed.
    for (int i = 0; i < source->count() && i < target->count(); ++i) target->setItemText(i, source->itemText(i));
  }
}

// The status bars show their texts in the new language.
void refreshStatusBars() {
  if (!Form1) return;
  int text = 0;
  // StatusPanelText remembers which message the panel shows, so the message can be fetched again
  // in the new language: state 2 gives text 14. States 4 and 6 write their own texts and leave
  // text at 0, which skips the common write below.
  switch (StatusPanelText) {
    case 2: text = 14; break;
    case 3: text = 15; break;
    case 4:  // a chosen file shows its size there instead
      if (Settings.TargetObject == 0 || !FileTargetReady) Form1->StatusBar2Panel0->setText(q(NoTargetText()));
      break;
    case 5: text = 13; break;
    default: break;  // 1: the table count, rewritten by the table
  }
  if (text) Form1->StatusBar2Panel0->setText(q(LanText(text)));
  if (StatusPanelText == 6) Form1->StatusBar2Panel0->setText(q(TargetEndedStatusText()));
  // An empty panel shows no count, so it is left empty.
  if (!Form1->StatusBar1Panel0->text().isEmpty()) ShowFoundCount();
}

// Every grid's titles show whole in the language just applied: a column is
// widened to its title where it is narrower.
void fitGridTitles() {
  // Dialogs are top-level widgets and also children of their owner, so a grid in an owned dialog
  // can be met twice. Hidden columns report a width of 0 and are left out.
  for (QWidget* top : QApplication::topLevelWidgets())
    for (QTableView* grid : top->findChildren<QTableView*>())
      for (int col = 0; col < grid->horizontalHeader()->count(); ++col)
        if (!grid->isColumnHidden(col)) FitColumn(grid, col, grid->columnWidth(col));
}

}  // namespace

QWidget* FindForm(const char* form) {
  const QString name = QString::fromLatin1(form[0] == 'T' ? form + 1 : form);
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == name) return w;
  return nullptr;
}

// The search by name also descends into dialogs the form owns. The message form is a child of
// Form1, so its button "OK" turns up in a search from Form1 and is rejected by its owning window.
QObject* FindControl(QWidget* form, const char* name) {
  for (QObject* obj : form->findChildren<QObject*>(QString::fromLatin1(name)))
    if (owningWindow(obj) == form) return obj;
  return nullptr;
}

// A number beyond the lines read gives an empty text, so the control shows just the suffix. With
// ten lines read, 9 is the last number that has a text.
QString TargetText(const TPluginTextTarget& t) {
  QString text = t.text < static_cast<int>(LanTextsAsRead.size())
                     ? q(LanTextsAsRead[static_cast<std::size_t>(t.text)])
                     : QString();
  return text + QString::fromLatin1(t.suffix);
}

QString ControlText(const TPluginTextTarget& t) {
  QWidget* form = FindForm(t.form);
  if (!form) return {};
  if (t.role == TextRole::kFormCaption) return form->windowTitle();
  QObject* c = FindControl(form, t.control);
  if (!c) return {};
  switch (t.role) {
    case TextRole::kHint:
      if (auto* a = qobject_cast<QAction*>(c)) return a->toolTip();
      if (auto* w = qobject_cast<QWidget*>(c)) return w->toolTip();
      return {};
    case TextRole::kItem:
      if (auto* box = qobject_cast<QComboBox*>(c)) return box->itemText(t.index);
      return {};
    case TextRole::kAddedItem:
      if (auto* box = qobject_cast<QComboBox*>(c)) {
        // An added item has no stored position, so it is searched for by its expected text. The
        // result is that text or empty, never a different item's.
        const int at = box->findText(TargetText(t));
        return at >= 0 ? box->itemText(at) : QString();
      }
      return {};
    case TextRole::kHeader:
      if (auto* grid = qobject_cast<QTableWidget*>(c)) {
        if (QTableWidgetItem* item = grid->horizontalHeaderItem(t.index)) return item->text();
      } else if (auto* view = qobject_cast<QTableView*>(c); view && view->model()) {
        return view->model()->headerData(t.index, Qt::Horizontal).toString();
      }
      return {};
    default:
      return captionOf(c);
  }
}

void ApplyPluginTexts(int appliedThrough) {
  // Must run before the table is applied, or it would remove the items just added.
  clearAddedItemLists();
  // The table is in text order, as the loader reads the lines.
  for (const TPluginTextTarget& t : PluginTextTable())
    if (t.text <= appliedThrough) applyTarget(t);
  // From here on the order matters: the copies need the source lists finished, and the columns are
  // fitted last because their widths depend on the final titles.
  applyFixedTexts();
  applyClosingCopies();
  refreshStatusBars();
  if (Form1) Form1->RetranslateResultsGrid();
  fitGridTitles();
}

bool LoadPluginIntoForms() {
  // The program is ending after an invalid plugin: an activation while its
  // message closes must not load (and complain) again.
  if (TerminationRequested()) return false;
  const TPluginLoadOutcome out = LoadLanguagePlugin();
  // Nothing has been applied at this point, so the forms keep the texts they had.
  if (out.Result == PluginLoadResult::Invalid) return false;
  ApplyPluginTexts(out.AppliedThrough);
  // The options window's Debug page stays hidden after every load.
  if (QWidget* form2 = FindForm("TForm2")) {
    auto* pages = qobject_cast<QTabWidget*>(FindControl(form2, "TePageControl1"));
    auto* debug = qobject_cast<QWidget*>(FindControl(form2, "DebugPage"));
    // Stays -1 when the tab widget or the page is not found, and then nothing is hidden.
    const int at = pages && debug ? pages->indexOf(debug) : -1;
    // Hidden, not removed: the page keeps its index, so a caption entry can still find its tab.
    if (at >= 0) pages->setTabVisible(at, false);
  }
  TranslatorMailLink = TranslatorCredit.Caption.empty()
                           ? QUrl()
                           : MakeTranslatorMailLink(TranslatorCredit.Name, TranslatorCredit.Email,
                                                    ProgramTitle());
  // Set after ApplyPluginTexts, so the program title replaces any caption the table gave the main
  // window.
  if (Form1) Form1->setWindowTitle(QString::fromStdString(ProgramTitle()));
  return true;
}
