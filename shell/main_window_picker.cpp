/*
 * Runs an outside program to choose the target process and passes word of its answer on as a
 * posted message. A click plans the launch; without a plan Form23 is shown instead. Otherwise the
 * child gets a number, the picker session begins under it, and output is fed to that session until
 * the child ends or fails to start.
 */
#include "shell/main_window_picker.h"

#include <QHBoxLayout>
#include <QProcess>
#include <QPushButton>

#include <unistd.h>

#include <cstdint>

#include "core/process_picker.h"
#include "core/settings.h"
#include "shell/forms/about_form.h"
#include "shell/main_window.h"
#include "shell/message_port.h"
#include "shell/process_box.h"

namespace {

std::uint64_t g_nextChild = 0;

QStringList ToQt(const std::vector<std::string>& items) {
  QStringList list;
  for (const std::string& s : items) list << QString::fromStdString(s);
  return list;
}

}  // namespace

void PickProcessExternally() {
  TPickerLaunch launch;
  if (!PlanPickerLaunch(static_cast<std::uint32_t>(::getpid()), MainThreadId,
                        reinterpret_cast<std::uintptr_t>(&PickerTransfer), launch)) {
    if (Form23) Form23->show();
    return;
  }
  const std::uint64_t child = ++g_nextChild;
  // Begins before the process starts, so the session already knows this child when its first bytes
  // arrive.
  PickerSession().Begin(child, launch.Protocol);
  auto* process = new QProcess(Form1);
  process->setProgram(QString::fromStdString(launch.Program));
  process->setArguments(ToQt(launch.Arguments));
  process->setWorkingDirectory(QString::fromStdString(launch.Folder));
  process->setStandardInputFile(QProcess::nullDevice());
  process->setProcessChannelMode(QProcess::SeparateChannels);
  process->setStandardErrorFile(QProcess::nullDevice());
  QObject::connect(process, &QProcess::readyReadStandardOutput, process, [process, child] {
    const QByteArray bytes = process->readAllStandardOutput();
    // Only this child's answer, once, while its pick is pending.
    if (PickerSession().Feed(child, bytes.constData(), static_cast<std::size_t>(bytes.size())))
      PostAppMessage(2051, 0, 0);
  });
  // Uses deleteLater, not delete, because this runs inside a signal of the process itself.
  auto done = [process, child] {
    PickerSession().End(child);
    process->deleteLater();
  };
  QObject::connect(process, &QProcess::finished, process, done);
  // A failed start emits no finished signal, so the cleanup must happen here. A crash emits both
  // signals, and without the test done would run twice.
  QObject::connect(process, &QProcess::errorOccurred, process, [process, done](QProcess::ProcessError e) {
    // A picker that fails to start is not reported.
    if (e == QProcess::FailedToStart) done();
  });
  process->start();
}

void BSelectProcessClick() { PickProcessExternally(); }

void CreatePickerButton(TForm1* form) {
  auto* button = new QPushButton("...", form->SelectProcess->parentWidget());
  button->setObjectName("BSelectProcess");
  button->setFixedWidth(button->fontMetrics().horizontalAdvance("...") + 16);
  QObject::connect(button, &QPushButton::clicked, form, [] { BSelectProcessClick(); });
  // Right of the process box, in its row.
  const QWidget* parent = form->SelectProcess->parentWidget();
  // The search is recursive, and indexOf gives -1 for rows without the box; with the box at 2, the
  // button goes in at 3.
  for (QHBoxLayout* row : parent->findChildren<QHBoxLayout*>()) {
    const int at = row->indexOf(form->SelectProcess);
    if (at >= 0) {
      row->insertWidget(at + 1, button);
      break;
    }
  }
  button->setVisible(Settings.TargetObject != 1);
}

QPushButton* PickerButton(TForm1* form) { return form ? form->findChild<QPushButton*>("BSelectProcess") : nullptr; }
