#pragma once
// A hot key as the settings file and table entries store it: modifier bits
// (1 Alt, 2 Ctrl, 4 Shift), then a Windows virtual-key code (0: no hot key).
// Virtual-key codes stay the stored key ids on every platform.
#include <cstdint>

#pragma pack(push, 1)
struct THotKey {
  std::uint8_t lParam;  // modifier bits
  std::uint8_t button;  // virtual-key code
};
#pragma pack(pop)
static_assert(sizeof(THotKey) == 2);

inline constexpr std::uint8_t kHotKeyAlt = 1;
inline constexpr std::uint8_t kHotKeyCtrl = 2;
inline constexpr std::uint8_t kHotKeyShift = 4;
