#pragma once
// The speed test: about six seconds of reading the program's own memory
// through the call that reads targets, the rounds of the last second as a
// score, shown beside three reference machines in a small bar chart.
#include <QDialog>
#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "core/speed_test.h"

class QLabel;
class QPushButton;

// Bars with a label under each and the value above it.
class TBarChart : public QWidget {
  Q_OBJECT
 public:
  explicit TBarChart(QWidget* parent = nullptr);
  void clear();
  void addBar(int x, std::uint32_t y, const std::string& label, std::uint32_t oleColour);
  void setValue(int index, std::uint32_t y);
  const std::vector<TBenchmarkBar>& bars() const { return m_bars; }
  // Where bar i is drawn (tests).
  QRect barRect(int index) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<TBenchmarkBar> m_bars;
};

class TForm13 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm13(QWidget* parent = nullptr);
  ~TForm13() override;

  TBarChart* Chart1 = nullptr;
  // What the bars and their numbers mean, under the chart.
  QLabel* Legend = nullptr;
  QPushButton* BitBtn1 = nullptr;

  void FormActivate();
  void BitBtn1Click();
  void FormClose();
  // The window was active during the running test.
  bool ActivatedDuringRun = false;

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
};

extern TForm13* Form13;

// The test; a second start while one runs does nothing.
void RunBenchmark();
bool BenchmarkRunning();
// TimerTest's tick (a main-window timer, once a second during the test).
void TimerTestTimer();
// The main window became active: a running test ends, once its own window
// has been active (so the switch to the test window itself ends nothing).
void BenchmarkMainWindowActivated();
// Makes the window and joins the main window's TimerTest and menu item.
class TForm1;
void CreateSpeedTest(TForm1* form);
