#pragma once
// The windows behind the scan engine's display: the progress window, the
// information window, and the main window's grid and status bars (reached
// through the hooks below until the main window provides them).
#include <functional>
#include <string>
#include <vector>

#include "scan/scan_ui.h"

class QObject;
class TForm5;
class TForm17;

class QtScanUi : public ScanUi {
 public:
  QtScanUi(TForm5* progress, TForm17* info);
  ~QtScanUi() override;

  void setGridRow(const ResultGridRow& row) override;
  void setFoundText(const std::string& text) override;
  void setStatusText(const std::string& text) override;
  void showTableCount() override;
  std::string fileNameTitle() override;
  void showProgress(const TProgressView& view) override;
  void processEvents() override;
  void errorsChanged(const std::vector<std::string>& lines) override;
  void showInfoWindow(const std::string& caption, const std::vector<std::string>& lines) override;
  // Shows the search dialog (TForm3) set up for the pass FirstPass names.
  void showSearchDialog() override;

  // What the main window does with the engine's rows and texts; unset hooks
  // go to the headless recorder.
  std::function<void(const ResultGridRow&)> gridRow;
  std::function<void(const std::string&)> foundText;
  std::function<void(const std::string&)> statusText;
  std::function<void()> tableCount;
  std::function<std::string()> fileNameLabel;

 private:
  TForm5* m_progress;
  TForm17* m_info;
  QObject* m_inputFilter;
};

// Makes the display live: installs ui as the pass view (progress, grid rows,
// the pass's error list and every opener of the information window). The one
// GUI install of the port, called from the composition root; nullptr puts the
// headless view back.
void InstallScanDisplay(QtScanUi* ui);
