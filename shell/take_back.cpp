#include "shell/take_back.h"

#include <QScreen>

#include "core/settings.h"
#include "shell/main_window.h"
#include "table/forms/signature_page.h"
#include "views/forms/process_map.h"

namespace {

void TakeMainWindow() {
  if (!Form1) return;
  Settings.MainHeight = Form1->height();
  Settings.MainWidth = Form1->width();
  // Where the user left it, for the next start (the frame's corner).
  const QPoint place = Form1->frameGeometry().topLeft();
  Settings.MainPlace[0] = place.x();
  Settings.MainPlace[1] = place.y();
  // Full screen only when the window also covers the work area: a window
  // manager often puts a new window at the corner, and such a window would
  // otherwise come back filling the screen instead of at its own size.
  bool fills = Form1->isMaximized() || Form1->isFullScreen();
  if (!fills && Form1->x() <= 0 && Form1->y() <= 0) {
    if (QScreen* screen = Form1->screen()) {
      const QRect area = screen->availableGeometry();
      const QRect frame = Form1->frameGeometry();
      fills = frame.right() >= area.right() && frame.bottom() >= area.bottom();
    }
  }
  Settings.MainFullScreen = fills ? 1 : 0;
}

void TakeResultsPanel() {
  if (!Form1 || !Form1->Panel4) return;
  Settings.ResultsPanelWidth = static_cast<std::uint16_t>(Form1->Panel4Width());
}

void TakeResultsGrid() {
  if (Form1) Form1->TakeBackResultsGrid();
}

void TakeTableGrid() {
  if (Form1) Form1->TakeBackTableGrid();
}

void TakeSignatureGrid() {
  if (SignaturePage) SignaturePage->TakeBackColumnWidths();
}

void TakeGroupTree() {
  if (Form1) Form1->TakeBackGroupTree();
}

void TakeProcessMap() {
  if (Form21) Form21->TakeBackState();
}

void TakeFonts() {
  if (!FontObjectsMade) return;
  FontToRecord(Settings.TableFont, TableFontObject);
  FontToRecord(Settings.FaceFont, FaceFontObject);
  FontToRecord(Settings.EditFont, EditFontObject);
}

// One row per owner of state that SaveConfig takes back, in the order it
// takes them. Each row does nothing while its owner does not exist. A new
// form with state of its own (the process map's size and columns, the group
// tree panel) adds its row here.
struct TakeBack {
  const char* owner;
  void (*take)();
};
const TakeBack kTakeBacks[] = {
    {"main window: height, width, place, full screen", TakeMainWindow},
    {"main window: results panel width", TakeResultsPanel},
    {"main window: result grid column widths", TakeResultsGrid},
    {"main window: table grid column widths", TakeTableGrid},
    {"properties window: signature grid column widths", TakeSignatureGrid},
    {"main window: group tree panel width", TakeGroupTree},
    {"process map: width, height, column widths", TakeProcessMap},
    {"font objects: table, face, edit", TakeFonts},
};

}  // namespace

void TakeBackFormState() {
  for (const TakeBack& t : kTakeBacks) t.take();
}

bool DefaultFontsOfForms(TFontRec& edit, TFontRec& table, TFontRec& face) {
  if (!FontObjectsMade) return false;
  FontToRecord(edit, EditFontObject);
  FontToRecord(table, TableFontObject);
  FontToRecord(face, FaceFontObject);
  return true;
}
