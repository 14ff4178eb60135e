/*
 * Records what a search pass shows while no other view is installed, and holds the pointer that
 * decides which view callers get. A call through CurrentPassView reaches the installed view or
 * else g_headless, whose setters store or count under m_mutex. The readers take the same mutex and
 * return copies, so a caller can go through a result while a pass keeps recording. InstallPassView
 * switches the pointer and reports the change to the port bookkeeping.
 */
#include "core/pass_view.h"

#include "core/ports.h"

namespace {
HeadlessPassView g_headless;
PassView* g_installed = nullptr;
}  // namespace

void HeadlessPassView::setGridRow(const ResultGridRow& row) {
  // Kept as the grid keeps them, row N in place N: a run of passes holds
  // the rows one pass shows, not every row every pass handed.
  if (row.Row == 0) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  // Grows only, so rows may come in any order: if row 3 comes first there are three entries, and
  // the first two keep Row 0 until they are set.
  if (m_rows.size() < row.Row) m_rows.resize(row.Row);
  m_rows[row.Row - 1] = row;
}
void HeadlessPassView::setFoundText(const std::string& text) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_found.push_back(text);
}
void HeadlessPassView::setStatusText(const std::string& text) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_status.push_back(text);
}
void HeadlessPassView::showTableCount() {
  std::lock_guard<std::mutex> lock(m_mutex);
  ++m_tableCount;
}
void HeadlessPassView::showProgress(const TProgressView& view) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_views.push_back(view);
}
void HeadlessPassView::processEvents() {
  {
    // The lock ends with this block, before the hook runs: the hook may call rows() or clear() on
    // this view, and m_mutex is not recursive.
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_turns;
  }
  if (onProcessEvents) onProcessEvents();
}
std::vector<ResultGridRow> HeadlessPassView::rows() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_rows;
}
std::vector<std::string> HeadlessPassView::foundTexts() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_found;
}
std::vector<std::string> HeadlessPassView::statusTexts() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_status;
}
unsigned HeadlessPassView::tableCountShown() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_tableCount;
}
std::vector<TProgressView> HeadlessPassView::progressViews() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_views;
}
unsigned HeadlessPassView::eventTurns() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_turns;
}
// Drops the records and counts but leaves onProcessEvents set.
void HeadlessPassView::clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_rows.clear();
  m_found.clear();
  m_status.clear();
  m_tableCount = 0;
  m_views.clear();
  m_turns = 0;
  m_info = Info{};
  m_searchDialog = 0;
}

void HeadlessPassView::showInfoWindow(const std::string& caption, const std::vector<std::string>& lines) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_info.caption = caption;
  m_info.lines = lines;
  m_info.shown += 1;
}
void HeadlessPassView::showSearchDialog() {
  std::lock_guard<std::mutex> lock(m_mutex);
  ++m_searchDialog;
}
unsigned HeadlessPassView::searchDialogShown() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_searchDialog;
}
HeadlessPassView::Info HeadlessPassView::info() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_info;
}

PassView& CurrentPassView() { return g_installed ? *g_installed : g_headless; }
PassView* InstallPassView(PassView* view) {
  // nullptr stands for the headless view in both directions, so passing the returned value to a
  // later call restores the earlier state.
  PassView* previous = g_installed == &g_headless ? nullptr : g_installed;
  g_installed = view == &g_headless ? nullptr : view;
  NotePassViewInstalled(g_installed != nullptr);
  NotePortInstalled("PassView", g_installed, [] { InstallPassView(nullptr); });
  return previous;
}
HeadlessPassView& HeadlessView() { return g_headless; }

