#include "shell/keyboard_hook.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cstdint>
#include <vector>

#include "core/program_folder.h"
#include "core/services.h"
#include "core/settings.h"
#include "platform/process_list.h"
#include "platform/trusted_file.h"
#include "shell/keyboard_hook_abi.h"
#include "shell/message_port.h"

bool HookInstallTried = false;
void* HookLibrary = nullptr;
std::uint64_t KeyboardHook = 0;
void* HookMappingView = nullptr;

namespace {

KeyboardHookHost g_host{};

bool post(std::uint32_t msg, std::uint64_t wParam, std::uint64_t lParam) { return PostAppMessage(msg, wParam, lParam); }

// Under the hot keys' own caption: the plugin's path (text 27 holds its
// blank), why it failed, and that the hot keys are off.
void fail(const std::string& path, const std::string& why) {
  ShowMessageForm(LanText(199), LanText(27) + "\"" + path + "\": " + why + ". The hot keys are switched off.", false);
  Settings.HotKeysEnabled = 0;
}

// A plugin refused because others could have changed it is no fault of the
// user's setting: the hot keys are off for this run only (the setting is
// kept, and the hook is not tried again in this run), and the message says
// how to make the plugin and its folder trusted.
void refuse(const std::string& path, const std::string& why) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
  // The owners the rule takes, by name: run by sudo the user who asked for
  // root, not root's "you".
  std::string owners;
  const std::vector<std::uint32_t> trusted = plat::TrustedOwners(plat::TrustedOwner::OwnerOrRoot);
  for (std::size_t i = 0; i < trusted.size(); ++i)
    owners += (i == 0 ? "" : i + 1 == trusted.size() ? " or " : ", ") + plat::UserName(trusted[i]);
  ShowMessageForm(LanText(199),
                  LanText(27) + "\"" + path + "\": " + why +
                      ". The hot keys are off for this run. To use them, let the plugin and its folder belong to " +
                      owners + " and let only their owner change them (for instance: chmod go-w \"" + folder +
                      "\" \"" + path + "\"; sudo chown " + plat::UserName(trusted.back()) + " \"" + folder + "\" \"" +
                      path + "\"), then start the program again.",
                  false);
}

}  // namespace

std::string KeyboardHookPath() { return ProgramDir + ExeBaseName + ".so"; }

void InstallKeyboardHook() {
  if (!Settings.HotKeysEnabled || HookInstallTried) return;
  HookInstallTried = true;
  const std::string path = KeyboardHookPath();
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    fail(path, "there is no such file");
    return;
  }
  // Loading it runs its code with this program's rights (root's, when run
  // as root): only a plugin nobody else could have placed or changed.
  if (const std::string why = plat::UntrustedReason(path, plat::TrustedOwner::OwnerOrRoot); !why.empty()) {
    refuse(path, why);
    return;
  }
  if (HookLibrary) return;
  // The block the hook reads its destination from is this process's own
  // memory: no other process can open it, let alone redirect the keys.
  if (!HookMappingView) {
    void* view = ::mmap(nullptr, sizeof(KeyboardHookBlock), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    HookMappingView = view == MAP_FAILED ? nullptr : view;
  }
  HookLibrary = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!HookLibrary || !HookMappingView) {
    const char* error = HookLibrary ? nullptr : ::dlerror();
    fail(path, error ? "it is no library that can be loaded (" + std::string(error) + ")"
                     : std::string("no memory for the hook's block"));
    return;
  }
  // A plugin without the entry, or a hook that could not start (no X11
  // display), is as good as no plugin.
  auto proc = reinterpret_cast<KeyboardProcFn>(::dlsym(HookLibrary, "KeyboardProc"));
  auto* block = static_cast<KeyboardHookBlock*>(HookMappingView);
  g_host = KeyboardHookHost{sizeof(KeyboardHookHost), MainThreadId, block, post};
  KeyboardHook = proc ? proc(&g_host) : 0;
  if (KeyboardHook == 0) {
    fail(path, proc ? "the hook could not start (no X11 display to watch)" : "it has no hook entry");
    return;
  }
  block->MainThreadId = MainThreadId;
  block->Handle = KeyboardHook;
  __atomic_store_n(&block->Message, static_cast<std::uint32_t>(MsgHotKey), __ATOMIC_RELEASE);
}

void RemoveKeyboardHook() {
  if (HookLibrary && KeyboardHook) {
    if (auto unhook = reinterpret_cast<KeyboardUnhookFn>(::dlsym(HookLibrary, "KeyboardUnhook"))) unhook(KeyboardHook);
  }
  KeyboardHook = 0;
  if (HookLibrary) ::dlclose(HookLibrary);
  HookLibrary = nullptr;
}

void testing_hooks::ResetKeyboardHook() {
  RemoveKeyboardHook();
  if (HookMappingView) ::munmap(HookMappingView, sizeof(KeyboardHookBlock));
  HookMappingView = nullptr;
  HookInstallTried = false;
}
