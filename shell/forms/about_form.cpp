/*
 * Holds four small dialogs and the functions that open the manual and the about window. The first
 * instance of a dialog registers itself in its global pointer, and its destructor clears that
 * pointer again. Three of the dialogs run FormActivate both when shown and when they become the
 * active window, which records their number in ActiveFormId. Opening the manual goes from the
 * language in the settings through a descriptor file to a document of the Help folder, with checks
 * at both steps.
 */
#include "shell/forms/about_form.h"

#include <sys/stat.h>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <fstream>

#include "core/active_form.h"
#include "core/language_plugin.h"
#include "core/ports.h"
#include "core/program_folder.h"
#include "core/services.h"
#include "core/settings.h"
#include "platform/codepage.h"
#include "platform/file_util.h"
#include "platform/trusted_file.h"
#include "shell/justified_text.h"
#include "shell/translator_link.h"
#include "core/program_title.h"
#include "table/table_commands.h"
#include "views/forms/box_focus.h"
#include "views/forms/window_place.h"

TForm10* Form10 = nullptr;
TForm15* Form15 = nullptr;
TForm22* Form22 = nullptr;
TForm23* Form23 = nullptr;
// While this is set, TForm15 serves as a name prompt: it leaves Edit1 as the caller filled it, and
// OK neither stores nor applies a filter.
bool GroupNamePrompt = false;

namespace {

QPushButton* makeButton(QWidget* parent, const char* name, const char* text) {
  auto* b = new QPushButton(QString::fromLatin1(text), parent);
  b->setObjectName(name);
  return b;
}

QLabel* makeLabel(QWidget* parent, const char* name) {
  auto* l = new QLabel(parent);
  l->setObjectName(name);
  return l;
}

// Qt sends ActivationChange on losing activation as well as on gaining it; the second test keeps
// only the gain.
bool activated(QWidget* w, QEvent* event) { return event->type() == QEvent::ActivationChange && w->isActiveWindow(); }

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

// ---- TForm10: about ----

TForm10::TForm10(QWidget* parent) : QDialog(parent) {
  setObjectName("Form10");
  // Shown again and again: where it was left, never moved on by the window
  // manager's frame from its second showing.
  KeepPlaceOnScreen(this);
  setWindowTitle("About");
  auto* layout = new QVBoxLayout(this);
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName("PageControl1");
  auto* page = new QWidget;
  page->setObjectName("TabSheet1");
  auto* pageLayout = new QVBoxLayout(page);
  Image1 = makeLabel(page, "Image1");
  Ltitle = makeLabel(page, "Ltitle");
  Ltitle->setText(QString::fromStdString(ProgramTitle()));
  translation1 = makeLabel(page, "translation1");
  translation2 = makeLabel(page, "translation2");
  // A QLabel has no clicked signal, so the click is caught in eventFilter as a mouse release.
  translation2->installEventFilter(this);
  for (QLabel* l : {Image1, Ltitle, translation1, translation2}) pageLayout->addWidget(l);
  PageControl1->addTab(page, QStringLiteral("Korvanta"));
  layout->addWidget(PageControl1);
  OK = makeButton(this, "OK", "OK");
  layout->addWidget(OK, 0, Qt::AlignRight);
  connect(OK, &QPushButton::clicked, this, &TForm10::OKClick);
  if (!Form10) Form10 = this;
}

TForm10::~TForm10() {
  // A second instance never took the pointer, so its end must not clear it for the first.
  if (Form10 == this) Form10 = nullptr;
}

// Runs again at every return to the window, so the first page comes back to the front each time.
void TForm10::FormActivate() {
  ActiveFormId = 10;
  PageControl1->setCurrentIndex(0);
}

void TForm10::OKClick() { close(); }

void TForm10::translation2Click() { OpenTranslatorMailLink(); }

// An empty caption means there is no credit: both labels are emptied and the hand cursor is taken
// off. Call it again after the credit changes, since the labels keep copies of the texts.
void TForm10::ShowTranslatorCredit() {
  const bool credit = !TranslatorCredit.Caption.empty();
  translation1->setText(QString::fromStdString(TranslatorCredit.Caption));
  translation2->setText(credit ? QString::fromStdString(TranslatorCredit.Name + " ( " + TranslatorCredit.Email + " )")
                               : QString());
  const Qt::CursorShape cursor = credit ? Qt::PointingHandCursor : Qt::ArrowCursor;
  translation1->setCursor(cursor);
  translation2->setCursor(cursor);
}

// Replaces the bare title set by the constructor with the title and the build date, the date
// rewritten by FormatDateByTemplate.
void TForm10::ShowTitle() {
  Ltitle->setText(QString::fromStdString(ProgramTitle() + "  ( " +
                                         FormatDateByTemplate(BuildDateText()) + " )"));
}

void TForm10::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormActivate();
}

void TForm10::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (activated(this, event)) FormActivate();
}

bool TForm10::eventFilter(QObject* watched, QEvent* event) {
  // The event is still passed on afterwards, so the label handles the release as usual.
  if (watched == translation2 && event->type() == QEvent::MouseButtonRelease) translation2Click();
  return QDialog::eventFilter(watched, event);
}

// ---- TForm15: set filter, name prompt ----

TForm15::TForm15(QWidget* parent) : QDialog(parent) {
  setObjectName("Form15");
  // Shown again and again: where it was left, never moved on by the window
  // manager's frame from its second showing.
  KeepPlaceOnScreen(this);
  setWindowTitle("Set filter");
  auto* layout = new QVBoxLayout(this);
  Label1 = makeLabel(this, "Label1");
  Edit1 = new QLineEdit(this);
  Edit1->setObjectName("Edit1");
  BitBtn1 = makeButton(this, "BitBtn1", "OK");
  BitBtn2 = makeButton(this, "BitBtn2", "Cancel");
  // Enter in Edit1 presses this button.
  BitBtn1->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(BitBtn1);
  buttons->addWidget(BitBtn2);
  layout->addWidget(Label1);
  layout->addWidget(Edit1);
  layout->addLayout(buttons);
  connect(BitBtn1, &QPushButton::clicked, this, &TForm15::BitBtn1Click);
  connect(BitBtn2, &QPushButton::clicked, this, &TForm15::BitBtn2Click);
  if (!Form15) Form15 = this;
}

TForm15::~TForm15() {
  if (Form15 == this) Form15 = nullptr;
}

void TForm15::FormActivate() {
  ActiveFormId = 15;
  // Must come before the text is set, or the stored filter would overwrite the name the prompt's
  // caller put in the box.
  if (GroupNamePrompt) return;
  Edit1->setText(QString::fromStdString(Settings.SetFilterText.str()));
  FocusWholeText(Edit1);
}

void TForm15::BitBtn1Click() {
  // An empty text is not accepted in either mode: the dialog stays open with the cursor back in
  // the box.
  if (Edit1->text().isEmpty()) {
    Edit1->setFocus();
    return;
  }
  if (GroupNamePrompt) {
    // The caller of the modal prompt reads Edit1.
    accept();
    return;
  }
  // set() cuts to the field's 80 bytes.
  Settings.SetFilterText.set(Edit1->text().toStdString());
  // The dialog is closed before the table is filtered. The filter takes the text from the box, so
  // a text longer than the settings field is applied whole although it is stored cut.
  accept();
  FilterTableByValue(Edit1->text().toStdString());
}

void TForm15::BitBtn2Click() {
  // Emptied so that a caller reading Edit1 after Cancel does not find the text typed before it.
  Edit1->clear();
  reject();
}

void TForm15::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormActivate();
}

void TForm15::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (activated(this, event)) FormActivate();
}

// ---- TForm22: number of addresses (never shown) ----

TForm22::TForm22(QWidget* parent) : QDialog(parent) {
  setObjectName("Form22");
  auto* layout = new QVBoxLayout(this);
  Label1 = makeLabel(this, "Label1");
  NUM = new QSpinBox(this);
  NUM->setObjectName("NUM");
  OK = makeButton(this, "OK", "OK");
  layout->addWidget(Label1);
  layout->addWidget(NUM);
  layout->addWidget(OK);
  connect(OK, &QPushButton::clicked, this, &TForm22::OKClick);
  if (!Form22) Form22 = this;
}

TForm22::~TForm22() {
  if (Form22 == this) Form22 = nullptr;
}

void TForm22::OKClick() { close(); }

// ---- TForm23: the picker's offer ----

TForm23::TForm23(QWidget* parent) : QDialog(parent) {
  setObjectName("Form23");
  // Shown again and again: where it was left, never moved on by the window
  // manager's frame from its second showing.
  KeepPlaceOnScreen(this);
  // Starts from the present palette so that only the window colour changes.
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
  setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(this);
  Lmessage = new QWidget(this);
  Lmessage->setObjectName("Lmessage");
  // A plain widget without a layout has no size hint; without a minimum the layout could squeeze
  // the message to nothing.
  Lmessage->setMinimumSize(360, 120);
  // The message is drawn from this dialog's eventFilter, which spares a widget class of its own.
  Lmessage->installEventFilter(this);
  OK = makeButton(this, "OK", "OK");
  layout->addWidget(Lmessage, 1);
  layout->addWidget(OK, 0, Qt::AlignHCenter);
  connect(OK, &QPushButton::clicked, this, &TForm23::OKClick);
  if (!Form23) Form23 = this;
}

TForm23::~TForm23() {
  if (Form23 == this) Form23 = nullptr;
}

void TForm23::FormActivate() { ActiveFormId = 23; }

// To be called only while Lmessage handles a paint event, since Qt lets a widget be painted only
// then. The text is laid out anew at each paint from the widget's present width, so a resized
// window wraps it again.
void TForm23::LmessagePaint() {
  QPainter painter(Lmessage);
  const QFontMetrics metrics(painter.font());
  // Captures the metrics by reference, which is enough because the layout uses it within this
  // function.
  const TextWidthFn width = [&metrics](const std::u16string& s) {
    return metrics.horizontalAdvance(QString::fromStdU16String(s));
  };
  const std::u16string text = QString::fromStdString(LanText(426)).toStdU16String();
  // drawText expects the baseline, hence the ascent added to the piece's y.
  for (const TJustifiedPiece& piece :
       LayoutJustifiedText(Lmessage->width(), metrics.boundingRect(QStringLiteral("A")).height(), width, text))
    painter.drawText(piece.x, piece.y + metrics.ascent(), QString::fromStdU16String(piece.text));
}

void TForm23::OKClick() { close(); }

void TForm23::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormActivate();
}

void TForm23::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (activated(this, event)) FormActivate();
}

bool TForm23::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Lmessage && event->type() == QEvent::Paint) {
    LmessagePaint();
    // Returning true ends the event here; the widget's own paint handler does not run after it.
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

// ---- The manual and the about window ----

std::string ManualToOpen(std::string* refusal) {
  // An empty result means there is nothing to open. The refusal, which may be null, gets a text
  // only from the ownership check below; the other failures stay silent. It is cleared first so
  // that no earlier text is taken for this call's.
  if (refusal) refusal->clear();
  const std::string language = Settings.ManualLanguage.str();
  // The name becomes part of a path, so it is checked before it is joined to the folder.
  if (!IsPlainName(language)) return {};
  const std::string help = ProgramDir + "Help/";
  const std::string descriptorPath = help + language + ".mnl";
  // What the descriptor names is handed to the desktop, which may run it:
  // both files must be beyond the reach of other users.
  auto trusted = [refusal](const std::string& path) {
    const std::string why = plat::UntrustedReason(path, plat::TrustedOwner::OwnerOrRoot);
    if (!why.empty() && refusal) *refusal = path + " is not opened: " + why + ".";
    return why.empty();
  };
  // Asked before the ownership check, so that a language without a descriptor ends quietly instead
  // of with a refusal.
  if (plat::KindOfFile(descriptorPath) == plat::FileKind::Missing) return {};
  if (!trusted(descriptorPath)) return {};
  std::ifstream descriptor(descriptorPath, std::ios::binary);
  if (!descriptor) return {};
  std::string raw;
  std::getline(descriptor, raw);
  // The file is read in binary, so a line ending in CR LF still carries its CR, which would become
  // part of the file name.
  if (!raw.empty() && raw.back() == '\r') raw.pop_back();
  // Converted before the checks, so that they see the very name used in the path.
  const std::string line = plat::AnsiToUtf8(raw);
  // Only a document of the Help folder: absolute paths, network paths and
  // links to elsewhere are refused.
  if (!IsPlainName(line)) return {};
  const std::string target = help + line;
  // A .desktop file is a launcher: opening it can start a program instead of showing a document.
  if (endsWith(target, ".desktop")) return {};
  if (!trusted(target)) return {};
  struct stat st {};
  // lstat looks at a link itself, not at its target. Linux gives symbolic links the mode 0777, so
  // the test for execute bits refuses them too. A document of mode 0644 passes (0644 & 0111 is 0),
  // one of mode 0755 does not.
  if (::lstat(target.c_str(), &st) != 0 || (st.st_mode & 0111)) return {};
  return target;
}

std::string BuildDateText(const char* compilerDate) {
  // The compiler's form: "Mmm dd yyyy", the day blank-padded.
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::string d(compilerDate);
  // The fixed positions read below need 11 characters: the month at 0, the day at 4 and the year
  // at 7.
  if (d.size() < 11) return {};
  int month = 0;
  for (int m = 0; m < 12; ++m)
    if (d.compare(0, 3, kMonths[m]) == 0) month = m + 1;
  // "Mar  5" has a blank at position 4, so the day becomes "05" and the result starts with
  // "03/05/"; a day of two digits is taken as it stands.
  const std::string day = d[4] == ' ' ? "0" + d.substr(5, 1) : d.substr(4, 2);
  return (month < 10 ? "0" : "") + std::to_string(month) + "/" + day + "/" + d.substr(7, 4);
}

// Opens the manual or shows why it was refused; when there is neither a path nor a refusal,
// nothing happens.
void OpenManual() {
  std::string refusal;
  const std::string target = ManualToOpen(&refusal);
  if (!target.empty())
    ShellPort().OpenDocument(target);
  else if (!refusal.empty())
    ShowMessageForm(LanText(97), refusal, false);
}

void ShowAboutWindow() {
  if (!Form10) return;
  Form10->show();
  // show() does nothing for a window already open, so raise() brings it out from behind the
  // others.
  Form10->raise();
}
