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

// The keysym that names the key of an X key event, the same for the
// keyboard hook and the hot-key capture: the key's first level in the layout
// (XKB group) that the event's state names, in the first layout when that
// one gives the key nothing; the keypad's second level (its digits) while
// NumLock is on. Neither Shift nor AltGr changes it: they are modifiers of
// the hot key. keysymAt(group, level) is the keyboard map's keysym of the
// key, 0 for none; state is the event's state field.
std::uint32_t KeyEventKeysym(const std::function<std::uint32_t(int group, int level)>& keysymAt, unsigned state);

}  // namespace plat
