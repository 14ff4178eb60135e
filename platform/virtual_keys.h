#pragma once
// Keys as the program stores them are Windows virtual-key codes (hot keys in
// the settings and in table files). X keysyms map to them here and back; the
// Qt side is views/forms/qt_virtual_keys.h. Self-contained: the keyboard hook
// plugin compiles this file into itself.
#include <cstdint>
#include <functional>

namespace plat {

// Virtual-key codes of the modifiers, which are no hot key of their own.
inline constexpr std::uint8_t kVkShift = 16;
inline constexpr std::uint8_t kVkControl = 17;
inline constexpr std::uint8_t kVkMenu = 18;  // Alt

// The virtual-key code of an X keysym; 0 for a keysym without one. Left and
// right modifiers both give 16, 17, 18; the keypad's digits give 96..105 and
// its navigation keys the main block's codes; shifted characters of a US
// layout give their key's code ('!' gives '1').
std::uint8_t KeysymToVirtualKey(std::uint32_t keysym);

// The keysym a virtual-key code stands for (the unshifted, left-hand key);
// 0 when there is none.
std::uint32_t VirtualKeyToKeysym(std::uint8_t virtualKey);

// The keyboard map: the keysym of key `keycode` in layout (XKB group)
// `group` at shift level `level`; 0 for none.
using KeyboardMap = std::function<std::uint32_t(unsigned keycode, int group, int level)>;

// The keysym that names the key of an X key event, the same for the
// keyboard hook and the hot-key capture, read at the key's first level (the
// keypad's second, its digits, while NumLock is on), so that neither Shift
// nor AltGr changes it: they are modifiers of the hot key. Its virtual key
// comes from the layout in use (the group the event's state names) where
// that layout writes Latin letters and gives the key a virtual key, so a
// German layout keeps its own Z and Y; else from the first layout that
// writes Latin letters and gives the key one, so a key of a Russian or
// Greek layout is the Latin key it sits on; else from any layout that gives
// the key one. state is the event's state field.
std::uint32_t KeyEventKeysym(const KeyboardMap& keysymAt, unsigned keycode, unsigned state);

}  // namespace plat
