/*
 * Holds the pointer through which table logic reaches its view: it starts on a headless object and
 * is never null, so callers need no check.
 */
#include "table/table_view.h"

#include "core/ports.h"
#include "core/services.h"

namespace {
TableView g_headless;
TableView* g_view = &g_headless;
}  // namespace

TableView& TableViewPort() { return *g_view; }

TableView* InstallTableView(TableView* view) {
  TableView* previous = g_view == &g_headless ? nullptr : g_view;
  g_view = view ? view : &g_headless;
  // Uninstalling is the same call with nullptr.
  NotePortInstalled("TableView", g_view == &g_headless ? nullptr : g_view, [] { InstallTableView(nullptr); });
  return previous;
}

void TableView::ShowStructure(const TStructureLayout&) {
  // The search dispatcher's words for a kind this program cannot run.
  ShowMessageForm(LanText(23), kSearchNotAvailableText, false);
}
