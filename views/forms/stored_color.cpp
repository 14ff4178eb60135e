#include "views/forms/stored_color.h"

bool IsSystemColor(std::uint32_t stored) {
  const std::uint32_t high = stored & 0xFF000000u;
  return high == 0xFF000000u || high == 0x80000000u;
}

QPalette::ColorRole SystemColorRole(std::uint32_t index) {
  switch (index) {
    case 0: return QPalette::Button;             // scroll bar
    case 2:                                      // active caption
    case 13:                                     // highlight
    case 27:                                     // active caption's gradient
    case 29: return QPalette::Highlight;         // menu highlight
    case 5: return QPalette::Base;               // window
    case 6: return QPalette::Shadow;             // window frame
    case 7:                                      // menu text
    case 19: return QPalette::WindowText;        // inactive caption text
    case 8: return QPalette::Text;               // window text
    case 9:                                      // caption text
    case 14: return QPalette::HighlightedText;   // highlight text
    case 12:                                     // application workspace
    case 16: return QPalette::Dark;              // button shadow
    case 15: return QPalette::Button;            // button face
    case 17: return QPalette::PlaceholderText;   // grey text
    case 18: return QPalette::ButtonText;        // button text
    case 20: return QPalette::Light;             // button highlight
    case 21: return QPalette::Shadow;            // 3-D dark shadow
    case 22: return QPalette::Midlight;          // 3-D light
    case 23: return QPalette::ToolTipText;       // info text
    case 24: return QPalette::ToolTipBase;       // info background
    case 26: return QPalette::Link;              // hot light
    default: return QPalette::Window;            // desktop, menus, borders, ...
  }
}

QColor ColorFromStored(std::uint32_t stored, const QPalette& palette) {
  if (IsSystemColor(stored)) return palette.color(SystemColorRole(stored & 0xFFu));
  return QColor(static_cast<int>(stored & 0xFF), static_cast<int>((stored >> 8) & 0xFF),
                static_cast<int>((stored >> 16) & 0xFF));
}
