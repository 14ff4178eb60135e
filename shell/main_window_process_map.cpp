#include "shell/main_window_process_map.h"

#include <QAction>
#include <QMenu>

#include "core/active_form.h"
#include "core/process_list.h"
#include "core/settings.h"
#include "shell/main_window.h"
#include "views/forms/memory_editor.h"
#include "views/forms/process_map.h"
#include "views/forms/xlsx_export.h"

void ProcessMapClick() {
  if (!Form21) return;
  const int row = ProcessBox().SelectedRow();
  if (row < 0 || ProcessBox().RowText(row).empty()) return;
  Form21->FillProcessMap();
  Form21->show();
  Form21->raise();
  Form21->activateWindow();
}

void CreateProcessMap(TForm1* form) {
  auto* map = new TForm21(form);
  map->OpenEditorHook = [](std::uint64_t address) { OpenEditorAtRegion(address); };
  map->ExportHook = [map](const TProcessMapSheet& sheet) {
    // The sheet's first row is the grid's header: the workbook writes the
    // titles itself, in the header's fill, so only the regions follow.
    std::vector<XlsxColumn> columns;
    for (const auto& c : sheet.Columns) columns.push_back({c.Title, c.Width});
    std::vector<XlsxRow> rows;
    for (std::size_t i = 1; i < sheet.Rows.size(); ++i) rows.push_back({sheet.Rows[i].Cells, sheet.Rows[i].OleColor});
    ExportRowsAndOpen(Settings.WorkDir.str(), "process_map", columns, rows, map->windowTitle().toStdString(),
                      sheet.Rows.empty() ? kXlsxNoFill : sheet.Rows[0].OleColor);
  };
  const struct {
    QMenu* menu;
    const char* name;
    bool popup;
  } items[] = {{form->TePopupMenu2, "ProcessMap1", true}, {form->Process1, "ProcessMap2", false}};
  for (const auto& item : items) {
    if (!item.menu) continue;
    QAction* action = item.menu->addAction("Process map");
    action->setObjectName(item.name);
    // The popup's item makes the main window the window in use; the menu's not.
    const bool popup = item.popup;
    QObject::connect(action, &QAction::triggered, form, [popup] {
      if (popup) ActiveFormId = 1;
      ProcessMapClick();
    });
  }
}
