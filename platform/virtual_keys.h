#pragma once
// Keys as the program stores them are Windows virtual-key codes (hot keys in
// the settings and in table files). X keysyms map to them here and back; the
// Qt side is views/forms/qt_virtual_keys.h. Self-contained: the keyboard hook
// plugin compiles this file into itself.
#include <cstdint>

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

}  // namespace plat
