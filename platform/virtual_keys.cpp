#include "platform/virtual_keys.h"

namespace plat {

namespace {

struct KeyPair {
  std::uint32_t keysym;
  std::uint8_t vk;
};

// Keysym values of the X protocol's keysym table. The first row of a virtual
// key is also its way back.
constexpr KeyPair kPairs[] = {
    {0xff08, 8},    // BackSpace
    {0xff09, 9},    // Tab
    {0xfe20, 9},    // ISO_Left_Tab (Shift+Tab)
    {0xff0b, 12},   // Clear
    {0xff0d, 13},   // Return
    {0xff8d, 13},   // KP_Enter
    {0xffe1, 16},   // Shift_L
    {0xffe2, 16},   // Shift_R
    {0xffe3, 17},   // Control_L
    {0xffe4, 17},   // Control_R
    {0xffe9, 18},   // Alt_L
    {0xffea, 18},   // Alt_R
    {0xfe03, 18},   // ISO_Level3_Shift (AltGr)
    {0xffe7, 18},   // Meta_L
    {0xffe8, 18},   // Meta_R
    {0xff13, 19},   // Pause
    {0xff6b, 19},   // Break
    {0xffe5, 20},   // Caps_Lock
    {0xff1b, 27},   // Escape
    {0x0020, 32},   // space
    {0xff80, 32},   // KP_Space
    {0xff55, 33},   // Prior
    {0xff9a, 33},   // KP_Prior
    {0xff56, 34},   // Next
    {0xff9b, 34},   // KP_Next
    {0xff57, 35},   // End
    {0xff9c, 35},   // KP_End
    {0xff50, 36},   // Home
    {0xff95, 36},   // KP_Home
    {0xff51, 37},   // Left
    {0xff96, 37},   // KP_Left
    {0xff52, 38},   // Up
    {0xff97, 38},   // KP_Up
    {0xff53, 39},   // Right
    {0xff98, 39},   // KP_Right
    {0xff54, 40},   // Down
    {0xff99, 40},   // KP_Down
    {0xff60, 41},   // Select
    {0xff62, 43},   // Execute
    {0xff61, 44},   // Print
    {0xff15, 44},   // Sys_Req
    {0xff63, 45},   // Insert
    {0xff9e, 45},   // KP_Insert
    {0xffff, 46},   // Delete
    {0xff9f, 46},   // KP_Delete
    {0xff6a, 47},   // Help
    {0xffeb, 91},   // Super_L
    {0xffec, 92},   // Super_R
    {0xff67, 93},   // Menu
    {0xff9d, 12},   // KP_Begin (keypad 5 without NumLock)
    {0xffaa, 106},  // KP_Multiply
    {0xffab, 107},  // KP_Add
    {0xffac, 108},  // KP_Separator
    {0xffad, 109},  // KP_Subtract
    {0xffae, 110},  // KP_Decimal
    {0xffaf, 111},  // KP_Divide
    {0xff7f, 144},  // Num_Lock
    {0xff14, 145},  // Scroll_Lock
    {0x003b, 186},  // semicolon
    {0x003a, 186},  // colon
    {0x003d, 187},  // equal
    {0x002b, 187},  // plus
    {0x002c, 188},  // comma
    {0x003c, 188},  // less
    {0x002d, 189},  // minus
    {0x005f, 189},  // underscore
    {0x002e, 190},  // period
    {0x003e, 190},  // greater
    {0x002f, 191},  // slash
    {0x003f, 191},  // question
    {0x0060, 192},  // grave
    {0x007e, 192},  // asciitilde
    {0x005b, 219},  // bracketleft
    {0x007b, 219},  // braceleft
    {0x005c, 220},  // backslash
    {0x007c, 220},  // bar
    {0x005d, 221},  // bracketright
    {0x007d, 221},  // braceright
    {0x0027, 222},  // apostrophe
    {0x0022, 222},  // quotedbl
    {0x0029, '0'},  // parenright
    {0x0021, '1'},  // exclam
    {0x0040, '2'},  // at
    {0x0023, '3'},  // numbersign
    {0x0024, '4'},  // dollar
    {0x0025, '5'},  // percent
    {0x005e, '6'},  // asciicircum
    {0x0026, '7'},  // ampersand
    {0x002a, '8'},  // asterisk
    {0x0028, '9'},  // parenleft
};

}  // namespace

std::uint8_t KeysymToVirtualKey(std::uint32_t keysym) {
  if (keysym >= '0' && keysym <= '9') return static_cast<std::uint8_t>(keysym);
  if (keysym >= 'A' && keysym <= 'Z') return static_cast<std::uint8_t>(keysym);
  if (keysym >= 'a' && keysym <= 'z') return static_cast<std::uint8_t>(keysym - 'a' + 'A');
  if (keysym >= 0xffb0 && keysym <= 0xffb9) return static_cast<std::uint8_t>(96 + (keysym - 0xffb0));  // KP_0..KP_9
  if (keysym >= 0xffbe && keysym <= 0xffd5) return static_cast<std::uint8_t>(112 + (keysym - 0xffbe));  // F1..F24
  // Ctrl+Alt+F1..F12 come as the console switch keysyms in the usual keymaps.
  if (keysym >= 0x1008fe01 && keysym <= 0x1008fe0c) return static_cast<std::uint8_t>(112 + (keysym - 0x1008fe01));
  for (const KeyPair& p : kPairs)
    if (p.keysym == keysym) return p.vk;
  return 0;
}

std::uint32_t VirtualKeyToKeysym(std::uint8_t vk) {
  if (vk >= '0' && vk <= '9') return vk;
  if (vk >= 'A' && vk <= 'Z') return static_cast<std::uint32_t>(vk - 'A' + 'a');
  if (vk >= 96 && vk <= 105) return 0xffb0u + (vk - 96u);
  if (vk >= 112 && vk <= 135) return 0xffbeu + (vk - 112u);
  for (const KeyPair& p : kPairs)
    if (p.vk == vk) return p.keysym;
  return 0;
}

namespace {

constexpr int kGroups = 4;  // XKB has four layouts at most

// Whether layout `group` writes Latin letters: some key gives one at its
// first level. A Russian or Greek layout gives none.
bool WritesLatin(const KeyboardMap& keysymAt, int group) {
  for (unsigned code = 8; code < 256; ++code) {
    const std::uint32_t sym = keysymAt(code, group, 0);
    if (sym >= 'a' && sym <= 'z') return true;
  }
  return false;
}

}  // namespace

std::uint32_t KeyEventKeysym(const KeyboardMap& keysymAt, unsigned keycode, unsigned state) {
  constexpr unsigned kNumLock = 1u << 4;  // Mod2, where X servers put NumLock
  const int active = static_cast<int>((state >> 13) & 3u);
  auto symIn = [&](int group) {
    std::uint32_t sym = keysymAt(keycode, group, 0);
    if (sym >= 0xff95 && sym <= 0xff9f && (state & kNumLock)) {  // KP_Home .. KP_Delete
      const std::uint32_t second = keysymAt(keycode, group, 1);
      if (second != 0) sym = second;
    }
    return sym;
  };
  const std::uint32_t own = symIn(active);
  auto latin = [&](int group) { return WritesLatin(keysymAt, group); };
  if (KeysymToVirtualKey(own) != 0 && latin(active)) return own;
  for (int group = 0; group < kGroups; ++group) {
    if (group == active) continue;
    const std::uint32_t sym = symIn(group);
    if (KeysymToVirtualKey(sym) != 0 && latin(group)) return sym;
  }
  if (KeysymToVirtualKey(own) != 0) return own;
  for (int group = 0; group < kGroups; ++group) {
    const std::uint32_t sym = symIn(group);
    if (KeysymToVirtualKey(sym) != 0) return sym;
  }
  // No virtual key anywhere: the layout's own keysym (a modifier the hook
  // keeps track of), else the first layout's.
  return own != 0 ? own : symIn(0);
}

}  // namespace plat
