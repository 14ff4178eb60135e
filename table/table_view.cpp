#include "table/table_view.h"

#include "core/services.h"

namespace {
TableView g_headless;
TableView* g_view = &g_headless;
}  // namespace

TableView& TableViewPort() { return *g_view; }

void InstallTableView(TableView* view) { g_view = view ? view : &g_headless; }

void TableView::ShowStructure(const TStructureLayout&) {
  // The search dispatcher's words for a kind this program cannot run.
  ShowMessageForm(LanText(23), kSearchNotAvailableText, false);
}
