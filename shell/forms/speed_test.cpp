/*
 * Runs a memory-reading speed test on the GUI thread and shows its score in a bar chart.
 * RunBenchmark repeats one read and one comparison pass, and handles pending events after each
 * round. Through those events the timer tick, the closing of the test window or the activation of
 * the main window sets ScanStopped, which ends the loop. The run's state is in g_run, so that the
 * window's handlers and the loop agree on whether a test runs and whether the timers are paused.
 */
#include "shell/forms/speed_test.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <unistd.h>

#include "core/active_form.h"
#include "core/main_timers.h"
#include "core/pass_gate.h"
#include "core/services.h"
#include "core/settings.h"
#include "platform/process_handle.h"
#include "scan/pass_display.h"
#include "scan/scan_buffers.h"
#include "scan/search_state.h"
#include "shell/main_window.h"
#include "views/forms/window_place.h"

TForm13* Form13 = nullptr;

namespace {

constexpr std::size_t kReadSize = 32768;
// One less than kReadSize, so the source's first byte is the destination's last. Together they
// need 32767 + 32768 = 65535 bytes.
constexpr std::size_t kSourceOffset = 32767;

// Red is in the lowest byte: 0x0000FF gives pure red, 0xFF0000 pure blue.
QColor OleColour(std::uint32_t bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

// timersPaused is kept apart from running because closing the window resumes the timers while the
// loop has still to finish its round.
struct RunState {
  bool running = false;
  bool timersPaused = false;
  TBenchmarkClock clock;
} g_run;

// Both FormClose and the end of the run come here; the flag lets only the first of them resume, so
// one PauseTimers is matched by one ResumeTimers.
void ResumeOnce() {
  if (!g_run.timersPaused) return;
  g_run.timersPaused = false;
  ResumeTimers();
}

void StopTestTimer() {
  if (Form1 && Form1->TimerTest) Form1->TimerTest->stop();
}

// Touches both blocks; volatile so that the compiler keeps every read.
void TouchMemory(const std::uint8_t* buffer, const std::uint8_t* source) {
  const volatile std::uint8_t* a = buffer;
  const volatile std::uint8_t* b = source;
  volatile bool same = false;
  // Compares 10000 byte pairs three times each; the highest index reached is 32767 + 10000 =
  // 42767, inside the 65535 bytes.
  for (int i = 1; i <= 10000; ++i)
    for (int k = 0; k < 3; ++k) same = a[i] == b[i];
  (void)same;
}

}  // namespace

// ---- TBarChart ----

TBarChart::TBarChart(QWidget* parent) : QWidget(parent) {
  setMinimumSize(360, 220);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
}

void TBarChart::clear() {
  m_bars.clear();
  update();
}

void TBarChart::addBar(int x, std::uint32_t y, const std::string& label, std::uint32_t oleColour) {
  m_bars.push_back({x, y, label, oleColour});
  update();
}

// The index is the bar's position in order of adding, not its x; an index out of range is ignored.
void TBarChart::setValue(int index, std::uint32_t y) {
  if (index < 0 || index >= static_cast<int>(m_bars.size())) return;
  m_bars[static_cast<std::size_t>(index)].Value = y;
  update();
}

// Heights are relative to the largest value. At a width of 360 with four bars the plot is 340
// wide, a slot 85 and a bar 51, so bar 1 starts at 10 + 85 + 17 = 112.
QRect TBarChart::barRect(int index) const {
  if (index < 0 || index >= static_cast<int>(m_bars.size())) return {};
  const int n = static_cast<int>(m_bars.size());
  // Starting at 1 keeps the division below valid when every bar is 0.
  std::uint32_t top = 1;
  for (const TBenchmarkBar& b : m_bars) top = std::max(top, b.Value);
  const int line = fontMetrics().height();
  // Leaves a text line above the tallest bar for its value and two lines below for the labels.
  const QRect plot = rect().adjusted(10, line + 8, -10, -(2 * line + 8));
  const int slot = plot.width() / n;
  const int barWidth = slot * 3 / 5;
  const TBenchmarkBar& b = m_bars[static_cast<std::size_t>(index)];
  const int h = static_cast<int>(static_cast<double>(b.Value) / top * plot.height());
  const int left = plot.left() + index * slot + (slot - barWidth) / 2;
  return QRect(left, plot.bottom() - h + 1, barWidth, h);
}

void TBarChart::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  QPainter p(this);
  const int line = fontMetrics().height();
  const int n = static_cast<int>(m_bars.size());
  if (n == 0) return;
  // The same margins as in barRect, so the bars stand directly on this line; a change to one needs
  // the other.
  const int baseY = height() - (2 * line + 8);
  p.setPen(Qt::gray);
  p.drawLine(8, baseY, width() - 8, baseY);
  const int slot = (width() - 20) / n;
  for (int i = 0; i < n; ++i) {
    const TBenchmarkBar& b = m_bars[static_cast<std::size_t>(i)];
    const QRect r = barRect(i);
    p.fillRect(r, OleColour(b.Colour));
    p.setPen(Qt::black);
    const QRect value(10 + i * slot, r.top() - line - 2, slot, line);
    p.drawText(value, Qt::AlignHCenter | Qt::AlignBottom, QString::number(b.Value));
    const QRect label(10 + i * slot, baseY + 4, slot, 2 * line);
    p.drawText(label, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, QString::fromStdString(b.Label));
  }
}

// ---- TForm13 ----

TForm13::~TForm13() {
  if (Form13 == this) Form13 = nullptr;
}

TForm13::TForm13(QWidget* parent) : QDialog(parent) {
  setObjectName("Form13");
  // Shown again and again: where it was left, never moved on by the window
  // manager's frame from its second showing.
  KeepPlaceOnScreen(this);
  setWindowTitle("Processor and memory speed test");
  setModal(false);
  auto* layout = new QVBoxLayout(this);
  Chart1 = new TBarChart(this);
  Chart1->setObjectName("Chart1");
  layout->addWidget(Chart1, 1);
  Legend = new QLabel(QString::fromUtf8(kBenchmarkLegend), this);
  Legend->setObjectName("Legend");
  Legend->setWordWrap(true);
  layout->addWidget(Legend);
  BitBtn1 = new QPushButton("OK", this);
  BitBtn1->setObjectName("BitBtn1");
  layout->addWidget(BitBtn1, 0, Qt::AlignHCenter);
  connect(BitBtn1, &QPushButton::clicked, this, &TForm13::BitBtn1Click);
  resize(520, 360);
  Form13 = this;
}

// Reached on showing and on activation. The mark it sets during a run is what lets the main
// window's activation end the test.
void TForm13::FormActivate() {
  ActiveFormId = 13;
  if (g_run.running) ActivatedDuringRun = true;
}

// May be called with no test running: each step then does nothing that matters. During a run the
// loop itself does the rest of the cleanup.
void TForm13::FormClose() {
  StopTestTimer();
  ResumeOnce();
  // Closing the window ends a running test too; no score is taken then
  // unless its measured second was already over.
  if (g_run.running) ScanStopped = true;
}

// hide() sends no close event, so the closing work is called here directly.
void TForm13::BitBtn1Click() {
  FormClose();
  hide();
}

void TForm13::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormActivate();
}

void TForm13::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // The event also comes when the window loses activation, hence the second condition.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

void TForm13::closeEvent(QCloseEvent* event) {
  FormClose();
  QDialog::closeEvent(event);
}

// ---- The run ----

bool BenchmarkRunning() { return g_run.running; }

// Called from within the loop's processEvents, so setting ScanStopped ends the loop right after
// the events are handled.
void TimerTestTimer() {
  if (!g_run.running) return;
  const std::string text = g_run.clock.Tick(ScanTickCount());
  if (Form13) Form13->BitBtn1->setText(QString::fromStdString(text));
  if (g_run.clock.StopRequested()) ScanStopped = true;
}

void BenchmarkMainWindowActivated() {
  if (g_run.running && Form13 && Form13->ActivatedDuringRun) ScanStopped = true;
}

void RunBenchmark() {
  if (g_run.running || !Form13 || !Form1) return;
  // Not beside a search either: both use the scan buffer and ScanStopped. The
  // test claims the pass for its run, so that no pass (a hot key's dump, a
  // search) starts during it and the target stays.
  if (RefusedWhilePassRuns()) return;
  TScanPassGuard claim;
  if (!claim.Claimed()) return;
  g_run.running = true;
  SetScanPriority();
  plat::ProcessHandle own;
  own.Open(static_cast<std::uint32_t>(::getpid()));
  // A stop left over from an earlier pass would otherwise end the test in its first round.
  ScanStopped = false;
  g_run.clock.Start(ScanTickCount());

  // Must come before show(), whose showEvent already sets the mark again.
  Form13->ActivatedDuringRun = false;
  Form13->Chart1->clear();
  for (const TBenchmarkBar& b : BenchmarkBars(Settings.OSInfo.OSver, Settings.BenchmarkScore, LanText(180)))
    Form13->Chart1->addBar(b.X, b.Value, b.Label, b.Colour);
  Form13->BitBtn1->setText(QString::fromStdString(LanText(116)));
  Form13->Legend->setText(QString::fromStdString(LanTextOr(428, kBenchmarkLegend)));
  Form13->show();
  Form13->raise();
  Form13->activateWindow();

  PauseTimers();
  g_run.timersPaused = true;
  if (!ScanBuffersAllocated()) AllocScanBuffers();
  std::vector<std::uint8_t> ownBuffer;
  std::uint8_t* buffer = ScanBuffer;
  // Falls back to a local block when the scan buffer is absent or its area is under 65535 bytes;
  // the vector has to outlive the loop.
  if (!buffer || ScanBufferAreaSize(1) < kSourceOffset + kReadSize) {
    ownBuffer.resize(kSourceOffset + kReadSize);
    buffer = ownBuffer.data();
  }
  const std::uint8_t* source = buffer + kSourceOffset;
  // Started anew, with a tick count taken after the window and the buffer are ready.
  g_run.clock.Start(ScanTickCount());
  Form1->TimerTest->start();
  for (;;) {
    // The read overlaps its own destination by a byte; the system's read
    // copies through the kernel, which a memcpy could not.
    own.Read(reinterpret_cast<std::uintptr_t>(source), buffer, kReadSize);
    TouchMemory(buffer, source);
    // Delivers the ticks and the user's clicks; without it the loop would get no tick to end it.
    QApplication::processEvents();
    // Tested before Round(), so the round in which the stop came is not counted.
    if (ScanStopped) break;
    g_run.clock.Round();
  }
  const std::uint32_t end = ScanTickCount();
  own.Close();
  StopTestTimer();
  ResumeOnce();
  std::uint32_t score = 0;
  // Without a result from Finish, the bar and the stored score keep their former values. Index 3
  // is the fourth bar, after the three reference machines.
  if (g_run.clock.Finish(end, Settings.ThreadCount, score)) {
    Form13->Chart1->setValue(3, score);
    Settings.BenchmarkScore = score;
    Form13->BitBtn1->setText(QString::fromStdString(LanText(208)));
  }
  ResetScanPriority();
  // Until here a second start is refused, even one from the menu during processEvents; the claim
  // on the pass is released on return.
  g_run.running = false;
}

// The window sets Form13 in its constructor and is owned by the main window. Without a Help1 menu
// the timer is still connected, but no item is added.
void CreateSpeedTest(TForm1* form) {
  new TForm13(form);
  QObject::connect(form->TimerTest, &QTimer::timeout, form, [] { TimerTestTimer(); });
  if (!form->Help1) return;
  auto* item = new QAction("Speed test", form->Help1);
  item->setObjectName("Benchmark");
  // If Exit1 is not found, the null pointer makes insertAction append the item at the end.
  QAction* before = form->Help1->findChild<QAction*>("Exit1");
  form->Help1->insertAction(before, item);
  QObject::connect(item, &QAction::triggered, form, [] { RunBenchmark(); });
}
