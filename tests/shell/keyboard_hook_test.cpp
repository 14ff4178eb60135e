// The keyboard hook: the plugin beside the program, its install once per run
// and its failures; under an X server of the test's own, keys typed into
// another window (the live target's) reach AppMessage and freeze the
// target's value.
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <cinttypes>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core/language_plugin.h"
#include "core/process_list.h"
#include "core/program_folder.h"
#include "core/region_list.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_state.h"
#include "platform/asking_user.h"
#include "platform/process_handle.h"
#include "platform/process_list.h"
#include "program_folder_env.h"
#include "shell/keyboard_hook.h"
#include "shell/message_port.h"
#include "table/hotkeys.h"
#include "table/table_entries.h"
#include "table/table_testing.h"
#include "tests/support/live_target.h"
#include "tests/support/scoped_env.h"
#include "tests/support/x_desktop.h"
#include "tests/support/source_dir.h"

namespace {

namespace fs = std::filesystem;

// The environment variable as it was, put back when the test ends.
class EnvGuard {
 public:
  explicit EnvGuard(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) {
      had_ = true;
      value_ = v;
    }
  }
  ~EnvGuard() {
    if (had_)
      setenv(name_, value_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string value_;
};

struct Message {
  std::uint32_t msg;
  std::uint64_t wParam, lParam;
};

class KeyboardHookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_hooks::ResetKeyboardHook();
    ResetHeadlessUi();
    savedTexts = LanTexts;
    LanTexts.assign(700, "");
    LanTexts[22] = "Table";
    LanTexts[199] = "Hotkeys";
    LanTexts[27] = WithFixedAddition(27, "Cannot load the library");  // as the plugin gives it
    InitProgramPaths("/opt/korvanta/korvanta");  // the folder comes from the environment
    Settings.HotKeysEnabled = 1;
    MsgHotKey = 2049;
    MainThreadId = static_cast<std::uint32_t>(::gettid());
  }
  void TearDown() override {
    testing_hooks::ResetKeyboardHook();
    LanTexts = savedTexts;
    ResetHeadlessUi();
  }
  void PutPlugin() { fs::copy_file(testsupport::Relocated(KORV_HOOK_PLUGIN), folder.path() / "korvanta.so"); }
  // Under the hot keys' caption: the plugin's path, why, and that the keys are off.
  void ExpectFailureShown(const std::string& why) {
    ASSERT_EQ(Headless().messages.size(), 1u);
    EXPECT_EQ(Headless().messages[0].caption, "Hotkeys");
    const std::string& text = Headless().messages[0].text;
    EXPECT_EQ(text.rfind("Cannot load the library \"" + KeyboardHookPath() + "\": ", 0), 0u) << text;
    EXPECT_NE(text.find(why), std::string::npos) << text;
    EXPECT_NE(text.find("The hot keys are switched off."), std::string::npos) << text;
    EXPECT_EQ(text.find("  "), std::string::npos) << text;
    EXPECT_FALSE(Headless().messages[0].modal);
    EXPECT_EQ(Settings.HotKeysEnabled, 0);
  }

  ProgramFolderEnv folder{"hook"};
  std::vector<std::string> savedTexts;
};

TEST_F(KeyboardHookTest, MissingPluginIsShownOnceAndSwitchesHotKeysOff) {
  EXPECT_EQ(KeyboardHookPath(), (folder.path() / "korvanta.so").string());
  InstallKeyboardHook();
  ExpectFailureShown("there is no such file");
  EXPECT_TRUE(HookInstallTried);
  EXPECT_EQ(HookLibrary, nullptr);
  // Switched on again in the same run (the options dialog): nothing is tried again.
  PutPlugin();
  Settings.HotKeysEnabled = 1;
  InstallKeyboardHook();
  EXPECT_EQ(Headless().messages.size(), 1u);
  EXPECT_EQ(HookLibrary, nullptr);
  EXPECT_EQ(Settings.HotKeysEnabled, 1);
}

TEST_F(KeyboardHookTest, HotKeysOffTriesNothing) {
  Settings.HotKeysEnabled = 0;
  InstallKeyboardHook();
  EXPECT_FALSE(HookInstallTried);
  EXPECT_TRUE(Headless().messages.empty());
}

TEST_F(KeyboardHookTest, APluginThatIsNoLibraryOrCannotHookFails) {
  struct Case {
    const char* name;
    std::function<void()> place;
    const char* display;  // nullptr: no display at all
    const char* why;
  } cases[] = {
      {"not a library", [&] { std::ofstream(folder.path() / "korvanta.so") << "not an ELF file"; }, ":0",
       "it is no library that can be loaded ("},
      // The real plugin where no X display can be reached (Wayland without
      // XWayland, a console): the hook cannot start.
      {"no display", [&] { PutPlugin(); }, nullptr, "the hook could not start"},
      {"a display nobody serves", [&] { PutPlugin(); }, ":4093", "the hook could not start"},
  };
  EnvGuard display("DISPLAY");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_hooks::ResetKeyboardHook();
    ResetHeadlessUi();
    Settings.HotKeysEnabled = 1;
    fs::remove(folder.path() / "korvanta.so");
    c.place();
    if (c.display)
      setenv("DISPLAY", c.display, 1);
    else
      unsetenv("DISPLAY");
    InstallKeyboardHook();
    ExpectFailureShown(c.why);
    EXPECT_EQ(KeyboardHook, 0u);
  }
}

// Loading the plugin runs its code with the program's rights: one that
// another user could have placed or changed is refused, named with the
// reason and what makes it trusted. The hot keys are off for this run only:
// the user's setting is kept for the next start.
TEST_F(KeyboardHookTest, PluginOthersCouldChangeIsRefusedWithTheReason) {
  const fs::path plugin = folder.path() / "korvanta.so";
  struct Case {
    const char* name;
    std::function<void()> place;
    const char* reason;
    bool needsRoot;
  } cases[] = {
      {"plugin writable by others", [&] { PutPlugin(); fs::permissions(plugin, fs::perms::others_write, fs::perm_options::add); },
       "it is writable by others", false},
      {"plugin writable by its group", [&] { PutPlugin(); fs::permissions(plugin, fs::perms::group_write, fs::perm_options::add); },
       "it is writable by its group", false},
      {"folder writable by others",
       [&] { PutPlugin(); fs::permissions(folder.path(), fs::perms::all); },
       "is writable by others", false},
      {"a link to the plugin", [&] { fs::create_symlink(testsupport::Relocated(KORV_HOOK_PLUGIN), plugin); }, "it is a symbolic link", false},
      {"plugin of another user", [&] { PutPlugin(); ASSERT_EQ(::chown(plugin.c_str(), 65534, 65534), 0); },
       "it belongs to user 65534", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && ::geteuid() != 0) {
      std::printf("skipped case \"%s\": giving a file to another user needs root\n", c.name);
      continue;
    }
    testing_hooks::ResetKeyboardHook();
    ResetHeadlessUi();
    Settings.HotKeysEnabled = 1;
    fs::permissions(folder.path(), fs::perms::owner_all);
    fs::remove(plugin);
    c.place();
    InstallKeyboardHook();
    fs::permissions(folder.path(), fs::perms::owner_all);
    EXPECT_EQ(HookLibrary, nullptr) << "the plugin was loaded";
    EXPECT_EQ(Settings.HotKeysEnabled, 1) << "the setting was switched off for good";
    ASSERT_EQ(Headless().messages.size(), 1u);
    const std::string& text = Headless().messages[0].text;
    EXPECT_EQ(text.rfind("Cannot load the library \"" + plugin.string() + "\": ", 0), 0u) << text;
    EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    EXPECT_NE(text.find("off for this run"), std::string::npos) << text;
    EXPECT_NE(text.find("chmod go-w \"" + folder.path().string() + "\" \"" + plugin.string() + "\""), std::string::npos)
        << text;
    // Not tried again in this run, also when the options switch them on again.
    fs::permissions(folder.path(), fs::perms::owner_all);
    fs::remove(plugin);
    PutPlugin();
    InstallKeyboardHook();
    EXPECT_EQ(HookLibrary, nullptr);
    EXPECT_EQ(Headless().messages.size(), 1u);
  }
}

// Run by sudo, a plugin and folder of the user who asked for root, that
// nobody else can change, are that user's to trust (they could run anything
// as root): the plugin is loaded (here it then finds no display). With
// nobody who asked, or another user's, it is refused, and the message names
// the owners that would make it trusted.
TEST_F(KeyboardHookTest, UnderSudoThePluginOfTheUserWhoAskedIsTrusted) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: only root's program works for the user who asked for root";
  if (!::getpwuid(65534)) GTEST_SKIP() << "this system has no user 65534";
  const std::string nobody = plat::UserName(65534);
  const fs::path plugin = folder.path() / "korvanta.so";
  EnvGuard display("DISPLAY");
  ::unsetenv("DISPLAY");
  struct Case {
    const char* name;
    const char* sudoUid;
    uid_t owner;
    const char* says;   // in the message
    bool refused;
    const char* names;  // the owners the refusal names
  } cases[] = {
      {"sudo by the owner", "65534", 65534, "the hook could not start", false, nullptr},
      {"pkexec by the owner", nullptr, 65534, "the hook could not start", false, nullptr},
      {"root with nobody who asked", nullptr, 65534, "it belongs to user 65534", true, "belong to root and"},
      {"sudo by another user", "65534", 1, "it belongs to user 1", true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool byPkexec = std::string(c.name).rfind("pkexec", 0) == 0;
    testsupport::ScopedEnv sudo("SUDO_UID", c.sudoUid), pkexec("PKEXEC_UID", byPkexec ? "65534" : nullptr);
    // No login uid may name the user where the case wants nobody.
    if (!c.sudoUid && !byPkexec && plat::AskingUser() != plat::kNoUser) {
      std::printf("skipped case \"%s\": the session's login uid names a user\n", c.name);
      continue;
    }
    testing_hooks::ResetKeyboardHook();
    ResetHeadlessUi();
    Settings.HotKeysEnabled = 1;
    fs::permissions(folder.path(), fs::perms::owner_all);
    fs::remove(plugin);
    PutPlugin();
    ASSERT_EQ(::chown(plugin.c_str(), c.owner, c.owner), 0);
    ASSERT_EQ(::chown(folder.path().c_str(), c.owner, c.owner), 0);
    InstallKeyboardHook();
    ASSERT_EQ(::chown(folder.path().c_str(), 0, 0), 0);
    ASSERT_EQ(Headless().messages.size(), 1u);
    const std::string& text = Headless().messages[0].text;
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
    EXPECT_EQ(text.find("off for this run") != std::string::npos, c.refused) << text;
    if (c.refused) {
      const std::string names = c.names ? std::string(c.names) : "belong to root or " + nobody + " and";
      EXPECT_NE(text.find(names), std::string::npos) << text;
    }
  }
  testing_hooks::ResetKeyboardHook();
}

// Posted messages reach AppMessage through the port: only 2049, and only
// while hot keys are on (the hook stays installed when they are switched off).
TEST_F(KeyboardHookTest, PostedKeysActOnlyWhileHotKeysAreOn) {
  QObject owner;
  InstallMessagePort(&owner);
  ASSERT_NE(MessagePort(), nullptr);
  std::memset(Settings.GlobalHotKeys, 0, sizeof Settings.GlobalHotKeys);
  Settings.GlobalHotKeys[4] = Settings.GlobalHotKeys[5] = THotKey{2, 118};  // Ctrl+F7 toggles stay-on-top
  Settings.AlwaysOnTop = 0;
  auto deliver = [] {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  };
  struct Case {
    std::uint8_t enabled;
    std::uint32_t msg;
    std::uint8_t onTopAfter;
  } cases[] = {{0, 2049, 0}, {1, 2050, 0}, {1, 2052, 0}, {1, 2049, 1}, {1, 2049, 0}};
  for (const Case& c : cases) {
    Settings.HotKeysEnabled = c.enabled;
    ASSERT_TRUE(PostAppMessage(c.msg, 118, 2));
    deliver();
    EXPECT_EQ(Settings.AlwaysOnTop, c.onTopAfter) << "message " << c.msg << " hot keys " << int(c.enabled);
  }
}

// A desktop of the test's own with the hook installed; messages the hook
// posts reach the handler given.
class HookOnDesktop : public KeyboardHookTest {
 protected:
  void SetUp() override {
    KeyboardHookTest::SetUp();
    const std::string why = desk.Start();
    if (!why.empty()) GTEST_SKIP() << "no X server for the hook: " << why;
    setenv("DISPLAY", desk.Display().c_str(), 1);
    // The other window: the live target's own, in front.
    ASSERT_TRUE(target.Start()) << target.Error();
    // A window mapped while the window manager is still settling may never
    // be shown: a second one is asked for then.
    for (int attempt = 1; attempt <= 3 && !window; ++attempt) {
      title = "Hook target " + std::to_string(target.Pid()) + " " + std::to_string(attempt);
      ASSERT_EQ(target.Command("window " + desk.Display() + " " + title).rfind("ok", 0), 0u);
      window = desk.WaitWindow("^" + title + "$", 10000);
    }
    ASSERT_NE(window, 0u) << "the target's window did not come up";
    ASSERT_TRUE(desk.Activate(window));

    PutPlugin();
    InstallMessagePort(&portOwner);
    ASSERT_NE(MessagePort(), nullptr);
    MessagePort()->handler = [this](std::uint32_t m, std::uint64_t w, std::uint64_t l, bool& handled) {
      received.push_back({m, w, l});
      if (passOn) AppMessage(m, w, l, handled);
    };
    InstallKeyboardHook();
    ASSERT_TRUE(Headless().messages.empty()) << Headless().messages[0].text;
    ASSERT_NE(KeyboardHook, 0u);
  }
  void TearDown() override {
    testing_hooks::ResetKeyboardHook();
    if (MessagePort()) MessagePort()->handler = AppMessage;
    desk.Stop();
    KeyboardHookTest::TearDown();
  }
  // Delivers posted messages until pred holds or the time is up.
  bool PumpUntil(const std::function<bool()>& pred, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < ms) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      usleep(10000);
    }
    return pred();
  }
  std::vector<Message> KeysOf(std::uint64_t vk) const {
    std::vector<Message> out;
    for (const Message& m : received)
      if (m.wParam == vk) out.push_back(m);
    return out;
  }

  EnvGuard display{"DISPLAY"};
  testsupport::XDesktop desk;
  testsupport::LiveTarget target;
  std::string title;
  unsigned long window = 0;
  QObject portOwner;
  std::vector<Message> received;
  bool passOn = false;
};

TEST_F(HookOnDesktop, KeyPressesOfAnotherWindowArriveAsMessagesReleasesNever) {
  desk.Key("ctrl+F12");
  ASSERT_TRUE(PumpUntil([&] { return !KeysOf(123).empty(); })) << "Ctrl+F12 never arrived";
  desk.Key("shift+alt+a");
  desk.Key("Tab");
  desk.Key("KP_Multiply");
  ASSERT_TRUE(PumpUntil([&] { return !KeysOf(106).empty(); }));
  PumpUntil([] { return false; }, 300);  // late duplicates would show now
  const std::vector<Message> f12 = KeysOf(123), a = KeysOf('A'), tab = KeysOf(9), star = KeysOf(106);
  ASSERT_EQ(f12.size(), 1u) << "one press, its release not reported";
  EXPECT_EQ(f12[0].msg, 2049u);
  EXPECT_EQ(f12[0].lParam, 2u);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].lParam, 5u);
  ASSERT_EQ(tab.size(), 1u);
  EXPECT_EQ(tab[0].lParam, 0u);
  ASSERT_EQ(star.size(), 1u);
  EXPECT_EQ(star[0].lParam, 0u);
  // The modifiers themselves come as keys as well (AppMessage drops them).
  EXPECT_FALSE(KeysOf(17).empty());
  // The key stayed with the window it was typed into: the hook only listens.
  EXPECT_EQ(desk.ActiveWindow(), window);

  // After the hook is removed nothing more arrives.
  RemoveKeyboardHook();
  const std::size_t before = received.size();
  desk.Key("ctrl+F12");
  PumpUntil([] { return false; }, 500);
  EXPECT_EQ(received.size(), before);
}

TEST_F(HookOnDesktop, AKeyTypedIntoTheTargetFreezesItsValue) {
  testing_hooks::ResetTableState();
  ASSERT_EQ(TargetHandle.Open(static_cast<std::uint32_t>(target.Pid())), 0);
  TargetPid = static_cast<std::uint32_t>(target.Pid());
  Settings.TargetObject = 0;
  Settings.OSInfo.x64 = sizeof(void*) == 8;
  Settings.AreaDataWritable = Settings.AreaDataReadOnly = 1;
  BuildTargetRegionLists();
  const std::uint64_t at = target.Address("int32");
  AddElem(false, at, "", "", 4, false, 1, 4, false, false, "", "", nullptr, false, 0, false, 0, false, "");
  TElem& e = *LastElem();
  e.FreezeKey = e.UnFreezeKey = THotKey{2, 123};  // Ctrl+F12 toggles
  EntryKeysTick = HotkeyTickCount() - 1000;
  passOn = true;

  desk.Key("ctrl+F12");
  ASSERT_TRUE(PumpUntil([&] { return e.Freeze; })) << "the key did not reach the entry";
  EXPECT_EQ(FrozenCount, 1u);
  ASSERT_TRUE(e.BufValid) << "the frozen value was read from the target";
  EXPECT_EQ(static_cast<std::int32_t>(e.Buf[0] | e.Buf[1] << 8 | e.Buf[2] << 16 | e.Buf[3] << 24),
            std::stoll(target.Value("int32.value")));

  // The same key 300 ms later unfreezes.
  PumpUntil([] { return false; }, 350);
  desk.Key("ctrl+F12");
  ASSERT_TRUE(PumpUntil([&] { return !e.Freeze; }));
  EXPECT_EQ(FrozenCount, 0u);

  testing_hooks::ResetTableState();
  FreeRegionList(ScanRegions);
  FreeRegionList(MemoryMap);
  ResetTargetState();
}

// How many threads this process runs.
std::size_t ThreadCount() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// The display goes under the running hook: its recording thread meets the
// loss and ends, and the hook's removal then returns at once. Xlib waits
// for good on a connection whose loss another thread met.
TEST_F(HookOnDesktop, TheHookIsRemovedWithoutWaitingOnceTheDisplayWent) {
  const std::size_t threads = ThreadCount();
  desk.EndServer();
  PumpUntil([&] { return ThreadCount() < threads; }, 10000);
  ASSERT_LT(ThreadCount(), threads) << "the hook's recording thread did not end with the display";
  std::promise<void> removed;
  std::future<void> done = removed.get_future();
  std::thread remover([&removed] {
    RemoveKeyboardHook();
    removed.set_value();
  });
  if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // The removal waits for good inside the plugin: this process cannot
    // unload it or end its tests in order.
    std::fprintf(stderr, "the hook's removal still waits 10 s after the display went\n");
    std::fflush(nullptr);
    std::_Exit(1);
  }
  remover.join();
  EXPECT_EQ(KeyboardHook, 0u);
}

}  // namespace
