#pragma once
// Qt's key events as Windows virtual-key codes, the stored form of every hot
// key, and back. On X11 the event's key read in the layout in use decides
// (plat::KeyEventKeysym, as the keyboard hook reads the same key); elsewhere
// Qt's key code does.
#include <QKeyEvent>

#include <cstdint>

// 0 for a key without a code.
std::uint8_t QtKeyToVirtualKey(int qtKey, Qt::KeyboardModifiers modifiers, quint32 nativeVirtualKey = 0);
std::uint8_t VirtualKeyOf(const QKeyEvent& event);
// The Qt key (with Qt::KeypadModifier for the keypad's codes) that gives the
// code; Qt::Key_unknown when there is none.
int VirtualKeyToQtKey(std::uint8_t virtualKey, Qt::KeyboardModifiers* modifiers = nullptr);
