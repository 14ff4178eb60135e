#pragma once
// The progress window: how far a pass has come, the stop button (OK once the
// pass has ended) and the button that lists the problems of the pass. Filled
// by the pass display through ScanUi; shown modeless.
#include <QDialog>
#include <QPointer>

#include "scan/scan_ui.h"
#include "views/forms/window_place.h"

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;

class TForm5 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm5(QWidget* parent = nullptr);
  ~TForm5() override;

  QFrame* Panel1 = nullptr;
  QProgressBar* Progress = nullptr;
  QPushButton* BitBtn1 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* LabelTime = nullptr;
  QLabel* Label5 = nullptr;
  QLabel* Label7 = nullptr;
  QLabel* LabelSpeed = nullptr;
  QLabel* Label8 = nullptr;
  QLabel* LabelTimeToFinish = nullptr;
  QLabel* Label12 = nullptr;
  QLabel* LabelFound = nullptr;
  QLabel* LFilename = nullptr;
  QPushButton* _Errors = nullptr;
  QLabel* Per = nullptr;

  // True when the current or last pass has a result list: the buttons then
  // bring the main window forward, else the table-properties dialog.
  bool MainForm = false;
  // The windows the buttons bring forward; set when they are made.
  QPointer<QWidget> MainWindowForm;
  QPointer<QWidget> TablePropertiesForm;

  // Takes the state the pass display keeps; shows the window at the start of
  // a pass (a window the user closed during the pass stays hidden).
  void ApplyView(const TProgressView& view);
  // The captions of the fixed labels (after a language change).
  void ApplyTexts();

  void BitBtn1Click();
  void _ErrorsClick();
  void FormActivate();

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  std::uint32_t m_shownPass = 0;
};

extern TForm5* Form5;
