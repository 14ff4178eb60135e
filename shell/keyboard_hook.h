#pragma once
// The global keyboard hook that delivers hot keys while another program has
// the focus: the plugin ProgramDir + ExeBaseName + ".so" (shell/keyboard_hook_abi.h),
// which posts key messages 2049 into this process's message port.
#include <cstdint>
#include <string>

// Installs the hook once per run when hot keys are switched on; a failure is
// shown to the user and switches hot keys off. A plugin refused because
// others could have changed it leaves the setting on: the keys are off for
// this run only.
void InstallKeyboardHook();
// Ends the hook and frees the plugin (shut-down).
void RemoveKeyboardHook();

// The state of the install, for the shell and tests.
extern bool HookInstallTried;
extern void* HookLibrary;
extern std::uint64_t KeyboardHook;
extern void* HookMappingView;
// The plugin's path.
std::string KeyboardHookPath();

namespace testing_hooks {
// Forgets an earlier install (removing a running hook first), as a new run.
void ResetKeyboardHook();
}  // namespace testing_hooks
