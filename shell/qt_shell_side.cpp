#include "shell/qt_shell_side.h"

// Qt
#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QTimer>

// Korvanta
#include "core/pass_view.h"
#include "core/process_list.h"
#include "core/program_title.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_select.h"
#include "platform/opener.h"
#include "scan/results_target.h"
#include "sieve/step_view.h"
#include "scan/search_state.h"
#include "table/freeze.h"
#include "table/table_entries.h"
#include "shell/main_window.h"
#include "shell/forms/message_form.h"
#include "shell/process_box.h"
#include "shell/take_back.h"
#include "shell/x11_window_control.h"
#include "shell/x11_windows.h"

namespace {

// The X11 window commands, looked up once at the first use.
const WindowControl& windowControl() {
  static const WindowControl control = X11WindowControl();
  return control;
}

TProcessComboBox* ProcessCombo() { return Form1 ? Form1->SelectProcess : nullptr; }

}  // namespace

// A message without Modal returns at once: a pass that reports an error must
// not stop until the user answers.
void QtShellSide::ShowMessage(const std::string& caption, const std::string& text, bool modal) {
  MessageForm()->ShowMessageForm(caption, text, modal);
}

bool QtShellSide::AskQuestion(const std::string& caption, const std::string& text) {
  return MessageForm()->AskQuestion(caption, text);
}

TAnswer QtShellSide::AskQuestionOrCancel(const std::string& caption, const std::string& text) {
  return MessageForm()->AskQuestionOrCancel(caption, text);
}

void QtShellSide::ShowPlainMessage(const std::string& text) {
  QMessageBox::information(nullptr, QCoreApplication::applicationName(), QString::fromStdString(text));
}

void QtShellSide::ShowErrorBox(const std::string& text) {
  QMessageBox::critical(QApplication::activeWindow(), QCoreApplication::applicationName(), QString::fromStdString(text));
}

void QtShellSide::TerminateApplication() { QTimer::singleShot(0, qApp, &QCoreApplication::quit); }

void QtShellSide::PauseTimers() {
  if (!Form1) return;
  Form1->Timer1->stop();
  Form1->Timer2->stop();
}

namespace {
// A running timer keeps its phase: restarting it at every resume would starve
// it while commands come faster than its interval.
void resumeTimer(QTimer* timer, std::uint32_t interval, bool on) {
  // An interval of 0 keeps the timer from firing (a Qt timer of interval 0
  // would fire at every pass of the event loop).
  if (!on || interval == 0) {
    timer->stop();
    return;
  }
  if (timer->interval() != static_cast<int>(interval)) timer->setInterval(static_cast<int>(interval));
  if (!timer->isActive()) timer->start();
}
}  // namespace

void QtShellSide::ResumeTimers() {
  if (!Form1) return;
  resumeTimer(Form1->Timer1, Settings.RefreshInterval, AutoRefresh);
  EnableFreezeTimer(AnyFrozen);
}

void QtShellSide::EnableFreezeTimer(bool on) {
  if (!Form1) return;
  resumeTimer(Form1->Timer2, Settings.FreezeInterval, on);
}

void QtShellSide::SetActiveForm(int id) { ActiveFormId = static_cast<std::uint8_t>(id); }

void QtShellSide::ShowTargetChosen() {
  if (Form1) Form1->StatusBar2Panel0->setText(QString::fromStdString(LanText(13)));
  StatusPanelText = 5;
  // Results of another target are put away, and the user is told, at once;
  // put-away results of this target come back. Freezing likewise pauses
  // or goes on (said in the status line, after the text above).
  const std::string results = ResultsFollowChosenTarget();
  const std::string frozen = FreezeFollowChosenTarget();
  // Another copy of the program, chosen after theirs ended, takes them
  // over: said by name, never silently.
  if (!results.empty() || !frozen.empty())
    CurrentPassView().setStatusText(TakenOverText(results, frozen, CurrentTargetIdentity().Name));
}

void QtShellSide::ShowTargetFollowed(const std::string& text) {
  CurrentPassView().setStatusText(text);
  // What the old image held is left behind at once, and said once: the
  // launcher's usual case (a start script found and froze nothing) says
  // nothing more.
  const TTargetIdentity now = CurrentTargetIdentity();
  const std::string resultsOwner = ResultsTarget.Name, freezeOwner = FreezeTarget.Name;
  const bool results = ResultsLeaveReplacedImage();
  const bool frozen = FreezeLeavesReplacedImage();
  if (results || frozen)
    ShowMessageForm(ProgramTitle(), ImageLeftBehindText(results ? resultsOwner : freezeOwner, now.Name, results, frozen),
                    false);
}

void QtShellSide::ShowTargetEnded() {
  if (Form1) Form1->StatusBar2Panel0->setText(QString::fromStdString(TargetEndedStatusText()));
  StatusPanelText = 6;
  // A process let go runs on, and nothing is written into it: its frozen
  // entries must not look as if they were.
  if (TargetWasLetGo()) FreezePauseTargetLetGo();
}

void QtShellSide::SetProcessMenuAutoPopup(bool on) {
  if (Form1) Form1->SetProcessMenuAutoPopup(on);
}

// The box is filled and set without events: they are the list's own changes,
// not the user's choice.
void QtShellSide::ShowProcessRows(const std::vector<std::string>& rows) {
  TProcessComboBox* box = ProcessCombo();
  if (!box) return;
  const QSignalBlocker block(box);
  box->clear();
  for (const std::string& row : rows) box->addItem(QString::fromStdString(row));
}

void QtShellSide::ShowChosenProcessRow(int row) {
  TProcessComboBox* box = ProcessCombo();
  if (!box) return;
  const QSignalBlocker block(box);
  box->setCurrentIndex(row >= 0 && row < box->count() ? row : -1);
}

// Executables have no extension here: every file is offered, and one that
// may not be run is not taken.
void QtShellSide::OpenDocument(const std::string& path) {
  // An argument list, no shell: the path is never read as a command. Run as
  // root, the opener runs as the user who asked for root, or not at all.
  std::string failure;
  // An opener that starts but cannot open the file is told on the GUI
  // thread, when it ends.
  auto failedLater = [](const std::string& text) {
    if (QCoreApplication* app = QCoreApplication::instance())
      QMetaObject::invokeMethod(app, [text] { ShowMessageForm(LanText(97), text, false); }, Qt::QueuedConnection);
  };
  if (plat::OpenOnDesktop(path, plat::OpenerTarget::File, &failure, failedLater) != 0)
    ShowMessageForm(LanText(97), failure, false);
}

std::string QtShellSide::ChooseExecutable(const std::string& last) {
  const QString path = QFileDialog::getOpenFileName(nullptr, QString(), QString::fromStdString(last),
                                                    QStringLiteral("Executable files (*)"));
  return !path.isEmpty() && QFileInfo(path).isExecutable() ? path.toStdString() : std::string();
}

// Window titles come from the X server; elsewhere (Wayland, no display) the
// process list has the processes alone.
bool QtShellSide::ListWindows(std::vector<TopWindow>& windows) {
  if (QGuiApplication::platformName() != "xcb") return false;
  static X11Windows x11;
  return x11.List(windows);
}

bool QtShellSide::ShowWindow(std::uint64_t window) { return windowControl().Show && windowControl().Show(window); }

bool QtShellSide::HideWindow(std::uint64_t window) { return windowControl().Hide && windowControl().Hide(window); }

std::uint32_t QtShellSide::ForegroundPid() {
  return windowControl().ForegroundPid ? windowControl().ForegroundPid() : 0;
}

void QtShellSide::TakeBackWindowState() { TakeBackFormState(); }

bool QtShellSide::DefaultFonts(TFontRec& edit, TFontRec& table, TFontRec& face) {
  return DefaultFontsOfForms(edit, table, face);
}
