#pragma once
// The keyboard map of an X display as the server holds it when read. Xlib's
// own copy in a Display (what XkbKeycodeToKeysym reads) follows a change of
// the layouts (setxkbmap, a desktop's layout switcher) only once that
// connection's events are read; the program's Qt reads its events on its own
// connection and the hook plugin none, so each reads the map itself.
// Header-only, with libX11: included by the hook plugin and the Qt side
// (views/forms/qt_virtual_keys.cpp) only.
#include <X11/XKBlib.h>

#include <cstdint>

namespace plat {

class XKeymap {
 public:
  explicit XKeymap(Display* display)
      : desc_(display ? XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd) : nullptr) {}
  ~XKeymap() {
    if (desc_) XkbFreeKeyboard(desc_, 0, True);
  }
  XKeymap(const XKeymap&) = delete;
  XKeymap& operator=(const XKeymap&) = delete;

  bool Read() const { return desc_ != nullptr; }

  // As XkbKeycodeToKeysym reads it: 0 for a key, layout or level the map
  // lacks.
  std::uint32_t Keysym(unsigned keycode, int group, int level) const {
    if (!desc_ || keycode < desc_->min_key_code || keycode > desc_->max_key_code || group < 0 || level < 0)
      return 0;
    const auto kc = static_cast<KeyCode>(keycode);
    if (group >= XkbKeyNumGroups(desc_, kc)) return 0;
    if (level >= XkbKeyGroupWidth(desc_, kc, group)) {
      // The core protocol's second symbol of a one-level key is its first.
      if (level != 1 || group > 1 || XkbKeyGroupWidth(desc_, kc, group) != 1) return 0;
      level = 0;
    }
    return static_cast<std::uint32_t>(XkbKeySymEntry(desc_, kc, level, group));
  }

 private:
  XkbDescPtr desc_;
};

}  // namespace plat
