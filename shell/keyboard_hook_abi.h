#pragma once
// What the program and its keyboard hook plugin (ProgramDir + ExeBaseName +
// ".so", loaded with dlopen) agree on. The plugin exports
//   std::uint64_t KeyboardProc(const KeyboardHookHost* host)
// which starts the hook and returns its handle (0: no hook, e.g. no X11
// display), and
//   void KeyboardUnhook(std::uint64_t handle)
// which ends it. While it runs the plugin posts (message number, virtual-key
// code, modifier bits 1 Alt, 2 Ctrl, 4 Shift) through host->post for every
// key pressed on the display, auto-repeats included, never a release; it
// keeps no record of the keys.
#include <cstdint>

extern "C" {

// The block the program writes after the hook is installed: the GUI
// thread's id, the message number and the hook handle (the layout of the
// shared block the keyboard hook reads, kept in this process's own memory).
struct KeyboardHookBlock {
  std::uint32_t MainThreadId;
  std::uint32_t Message;  // 0 until written: the hook posts nothing before
  std::uint64_t Handle;
};

struct KeyboardHookHost {
  std::uint32_t Size;  // sizeof(KeyboardHookHost)
  std::uint32_t ThreadId;  // the installing (GUI) thread
  // Lives as long as the process; read by the hook's own thread.
  const volatile KeyboardHookBlock* Block;
  // Puts one message into the installing process's message port; callable
  // from any thread. False when it was dropped.
  bool (*Post)(std::uint32_t msg, std::uint64_t wParam, std::uint64_t lParam);
};

using KeyboardProcFn = std::uint64_t (*)(const KeyboardHookHost* host);
using KeyboardUnhookFn = void (*)(std::uint64_t handle);

}  // extern "C"
