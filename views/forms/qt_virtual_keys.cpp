#include "views/forms/qt_virtual_keys.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include "platform/virtual_keys.h"

// Xlib last: its macros (None, KeyPress, Bool) would clash with Qt's names.
#include <X11/XKBlib.h>

#include "platform/x_keymap.h"

namespace {

struct QtPair {
  int key;
  std::uint8_t vk;
};

// Keys outside the letters, digits and function keys. The first row of a
// code is its way back.
constexpr QtPair kQtPairs[] = {
    {Qt::Key_Backspace, 8},  {Qt::Key_Tab, 9},        {Qt::Key_Backtab, 9},     {Qt::Key_Clear, 12},
    {Qt::Key_Return, 13},    {Qt::Key_Enter, 13},     {Qt::Key_Shift, 16},      {Qt::Key_Control, 17},
    {Qt::Key_Alt, 18},       {Qt::Key_AltGr, 18},     {Qt::Key_Pause, 19},      {Qt::Key_CapsLock, 20},
    {Qt::Key_Escape, 27},    {Qt::Key_Space, 32},     {Qt::Key_PageUp, 33},     {Qt::Key_PageDown, 34},
    {Qt::Key_End, 35},       {Qt::Key_Home, 36},      {Qt::Key_Left, 37},       {Qt::Key_Up, 38},
    {Qt::Key_Right, 39},     {Qt::Key_Down, 40},      {Qt::Key_Select, 41},     {Qt::Key_Execute, 43},
    {Qt::Key_Print, 44},     {Qt::Key_SysReq, 44},    {Qt::Key_Insert, 45},     {Qt::Key_Delete, 46},
    {Qt::Key_Help, 47},      {Qt::Key_Super_L, 91},   {Qt::Key_Super_R, 92},    {Qt::Key_Menu, 93},
    {Qt::Key_NumLock, 144},  {Qt::Key_ScrollLock, 145}, {Qt::Key_Semicolon, 186}, {Qt::Key_Colon, 186},
    {Qt::Key_Equal, 187},    {Qt::Key_Plus, 187},     {Qt::Key_Comma, 188},     {Qt::Key_Less, 188},
    {Qt::Key_Minus, 189},    {Qt::Key_Underscore, 189}, {Qt::Key_Period, 190},  {Qt::Key_Greater, 190},
    {Qt::Key_Slash, 191},    {Qt::Key_Question, 191}, {Qt::Key_QuoteLeft, 192}, {Qt::Key_AsciiTilde, 192},
    {Qt::Key_BracketLeft, 219}, {Qt::Key_BraceLeft, 219}, {Qt::Key_Backslash, 220}, {Qt::Key_Bar, 220},
    {Qt::Key_BracketRight, 221}, {Qt::Key_BraceRight, 221}, {Qt::Key_Apostrophe, 222},
    {Qt::Key_QuoteDbl, 222}, {Qt::Key_ParenRight, '0'}, {Qt::Key_Exclam, '1'}, {Qt::Key_At, '2'},
    {Qt::Key_NumberSign, '3'}, {Qt::Key_Dollar, '4'}, {Qt::Key_Percent, '5'}, {Qt::Key_AsciiCircum, '6'},
    {Qt::Key_Ampersand, '7'}, {Qt::Key_Asterisk, '8'}, {Qt::Key_ParenLeft, '9'},
};

// The keypad's own codes, by the key Qt reports with Qt::KeypadModifier.
constexpr QtPair kKeypadPairs[] = {
    {Qt::Key_Asterisk, 106}, {Qt::Key_Plus, 107}, {Qt::Key_Minus, 109},
    {Qt::Key_Period, 110},   {Qt::Key_Comma, 110}, {Qt::Key_Slash, 111},
};

bool onX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

}  // namespace

std::uint8_t QtKeyToVirtualKey(int key, Qt::KeyboardModifiers modifiers, quint32 native) {
  // The keysym the X server sent is what the keyboard hook maps as well.
  if (native != 0) {
    if (const std::uint8_t vk = plat::KeysymToVirtualKey(native)) return vk;
  }
  const bool keypad = modifiers.testFlag(Qt::KeypadModifier);
  if (keypad) {
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<std::uint8_t>(96 + (key - Qt::Key_0));
    for (const QtPair& p : kKeypadPairs)
      if (p.key == key) return p.vk;
  }
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<std::uint8_t>(key);
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<std::uint8_t>(key);
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return static_cast<std::uint8_t>(112 + (key - Qt::Key_F1));
  for (const QtPair& p : kQtPairs)
    if (p.key == key) return p.vk;
  return 0;
}

namespace {

// The event's key in the keyboard map of the program's display: the layout
// in use, first level, as the keyboard hook reads it. 0 when that cannot be told.
std::uint32_t displayKeysym(const QKeyEvent& event) {
  const quint32 code = event.nativeScanCode();
  if (code == 0 || code > 255) return 0;
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  Display* display = x11 ? x11->display() : nullptr;
  if (!display) return 0;
  // Read for this key: Xlib's copy of the map in Qt's display is not told
  // of a change of layouts, which Qt reads on its own connection.
  const plat::XKeymap keymap(display);
  if (!keymap.Read()) return 0;
  return plat::KeyEventKeysym([&keymap](unsigned key, int group, int level) { return keymap.Keysym(key, group, level); },
                              code, event.nativeModifiers());
}

}  // namespace

std::uint8_t VirtualKeyOf(const QKeyEvent& event) {
  if (!onX11()) return QtKeyToVirtualKey(event.key(), event.modifiers(), 0);
  // AltGr changes the character, not the key: the key's own code, as the
  // hook posts it.
  if (const std::uint8_t vk = plat::KeysymToVirtualKey(displayKeysym(event))) return vk;
  return QtKeyToVirtualKey(event.key(), event.modifiers(), event.nativeVirtualKey());
}

int VirtualKeyToQtKey(std::uint8_t vk, Qt::KeyboardModifiers* modifiers) {
  if (modifiers) *modifiers = Qt::NoModifier;
  if (vk >= 96 && vk <= 111) {
    if (modifiers) *modifiers = Qt::KeypadModifier;
    if (vk <= 105) return Qt::Key_0 + (vk - 96);
    for (const QtPair& p : kKeypadPairs)
      if (p.vk == vk) return p.key;
    return Qt::Key_unknown;  // 108, the separator: Qt has no key of its own for it
  }
  if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) return vk;
  if (vk >= 112 && vk <= 135) return Qt::Key_F1 + (vk - 112);
  for (const QtPair& p : kQtPairs)
    if (p.vk == vk) return p.key;
  return Qt::Key_unknown;
}
