#pragma once
// What the main window needs of the program above it. Start-up and the
// stay-on-top timer reach every form, the main window among them, so they
// hand their steps down here before start-up makes the window
// (CreateMainWindow); the main window includes none of their headers.
#include <string>

class TForm1;

struct TMainWindowParts {
  // Start-up's bodies of the window's creation, of every activation and of
  // its close (InitProgram, ActivateMainWindow, ShutdownMain; shell/startup.h).
  // Close answers false when the user kept the program open.
  void (*Create)(TForm1* form) = nullptr;
  void (*Activate)(TForm1* form) = nullptr;
  bool (*Close)(TForm1* form) = nullptr;
  // One tick of the stay-on-top timer (PlaceActiveFormOnTop; shell/topmost.h).
  void (*PlaceOnTop)() = nullptr;
};
extern TMainWindowParts MainWindowParts;

// The hidden developer mode (the settings' comment holds the developer code);
// start-up sets it.
extern bool DeveloperMode;

// The plugin the last activation loaded ("<>" before the first one); start-up
// compares it with the settings' plugin at every activation.
extern std::string LoadedPlugin;
// The next activation of the main window loads the plugin again.
void ForgetLoadedPlugin();
