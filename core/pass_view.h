#pragma once
// The port through which searches show themselves: the progress window, the
// first rows of the result grid, the found count and status panel, and the
// information window. The GUI installs its view once (from the composition
// root); until then, and in tests and command-line use, a headless view
// records every call.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/value_types.h"

// One row of the result grid as the engine fills it. The display makes
// column 1 with ResultAddressText and column 2 (the type text) from these
// fields.
struct ResultGridRow {
  std::uint32_t Row = 0;          // 1-based
  bool ShowName = false;          // column 0 is used (module numbers kept)
  std::string Name;               // column 0: module or file name
  std::uint64_t Addr = 0;         // column 1
  enum class TypeForm : std::uint8_t { Plain, Pointer, Structure } Form = TypeForm::Plain;
  std::uint8_t IDtype = 0;
  std::uint8_t Encoding = 0;
  std::uint64_t Size = 0;
  std::uint16_t Level = 0;        // pointer form: chain level
  tOffset Offsets = {};           // pointer form: the chain's offsets
};

// The progress window as the pass display sets it. The bar's ends are in
// bar units (BarUnit bytes each) and may exceed the range of a widget's bar:
// the window scales them (ScaleProgressBar).
struct TProgressView {
  // Numbers the passes: a new number shows the window, later states of the
  // same pass only update it (a window closed by the user stays hidden).
  std::uint32_t Pass = 0;
  bool Visible = false;
  std::string Caption;
  std::string Per;               // "37%"
  std::uint64_t BarMax = 0;
  std::uint64_t BarPos = 0;
  std::string Label2, Label3;    // size of the whole pass and of half of it
  std::string LabelTime, LabelSpeed, LabelTimeToFinish, LabelFound, LFilename;
  std::string ButtonCaption;     // BitBtn1: Break while the pass runs, OK after
  bool ButtonIsOk = false;
  bool ErrorsVisible = false;    // _Errors
  std::string ErrorsCaption;
  bool MainForm = false;         // the pass has a result list
};

class PassView {
 public:
  virtual ~PassView() = default;
  // Fills one grid row (GUI thread: the result writer keeps the rows a pass
  // stores, and the pass hands them over between blocks).
  virtual void setGridRow(const ResultGridRow& row) = 0;
  // Panel 0 of the first status bar: the found-count text.
  virtual void setFoundText(const std::string& text) { (void)text; }
  // Panel 0 of the second status bar; StatusPanelText says which text it is.
  virtual void setStatusText(const std::string& text) { (void)text; }
  // The table count in the second status bar (the table's ShowTableCount).
  virtual void showTableCount() {}
  // The caption of the table-properties dialog's file-name label, the title
  // of the name column of a folder target.
  virtual std::string fileNameTitle() { return {}; }
  // Shows the progress window in this state, or brings it up to date (GUI thread).
  virtual void showProgress(const TProgressView& view) { (void)view; }
  // Lets the windows handle their pending input during a pass, so the Break
  // button works (GUI thread).
  virtual void processEvents() {}
  // The pass's error list changed (a line added, or emptied).
  virtual void errorsChanged(const std::vector<std::string>& lines) { (void)lines; }
  // The information window opened modeless with this caption and these lines.
  virtual void showInfoWindow(const std::string& caption, const std::vector<std::string>& lines) = 0;
  // Shows the search dialog, set up for a first pass or a further one as the
  // search state says (FirstPass).
  virtual void showSearchDialog() {}
};

// Records every call (the grid rows as the grid keeps them); thread-safe.
class HeadlessPassView : public PassView {
 public:
  void setGridRow(const ResultGridRow& row) override;
  void setFoundText(const std::string& text) override;
  void setStatusText(const std::string& text) override;
  void showTableCount() override;
  void showProgress(const TProgressView& view) override;
  void processEvents() override;
  void showInfoWindow(const std::string& caption, const std::vector<std::string>& lines) override;
  void showSearchDialog() override;

  // The grid: row N at [N - 1], each as last set.
  std::vector<ResultGridRow> rows() const;
  std::vector<std::string> foundTexts() const;
  std::vector<std::string> statusTexts() const;
  unsigned tableCountShown() const;
  // Every state the progress window was given, in order.
  std::vector<TProgressView> progressViews() const;
  unsigned eventTurns() const;
  void clear();
  // Runs once at each processEvents, as a user's click would (tests).
  std::function<void()> onProcessEvents;

  // The information window as last opened.
  struct Info {
    std::string caption;
    std::vector<std::string> lines;
    unsigned shown = 0;
  };
  Info info() const;
  // How often the search dialog was shown.
  unsigned searchDialogShown() const;

 private:
  mutable std::mutex m_mutex;
  std::vector<ResultGridRow> m_rows;
  std::vector<std::string> m_found;
  std::vector<std::string> m_status;
  unsigned m_tableCount = 0;
  std::vector<TProgressView> m_views;
  unsigned m_turns = 0;
  Info m_info;
  unsigned m_searchDialog = 0;
};

// The installed view, or the headless one.
PassView& CurrentPassView();
// Installs view (nullptr: back to headless) and returns the one it replaced
// (nullptr: the headless one). The caller keeps it alive.
PassView* InstallPassView(PassView* view);
// The headless recorder that serves when nothing is installed.
HeadlessPassView& HeadlessView();
