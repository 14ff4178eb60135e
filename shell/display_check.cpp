/*
 * Works out, before the GUI starts, whether to print one line about an unreachable display. The
 * long form settles the list of platforms asked for, gives up as soon as one needs no display, and
 * then looks at the display variables. The X server is probed only when the whole list is X11; an
 * empty result means start-up may go on.
 */
#include "shell/display_check.h"

#include <cstdlib>

#include "shell/x11_window_control.h"

namespace {

// A variable set to an empty text counts as not set.
bool IsSet(const EnvReader& env, const char* name) {
  const char* v = env(name);
  return v && *v;
}

std::string PlatformName(const std::string& platform) {
  return platform.substr(0, platform.find(':'));  // "xcb:opt=..." carries options
}

// The platforms that show their windows on an X or Wayland server.
bool NeedsDisplay(const std::string& platform) {
  const std::string name = PlatformName(platform);
  return name.empty() || name == "xcb" || name.rfind("wayland", 0) == 0;
}

// The entries of a ';'-separated platform list; the built-in default (X11)
// when none is asked for.
std::vector<std::string> PlatformList(const std::string& platforms) {
  // An empty text gives one empty entry, which NeedsDisplay takes as the built-in default;
  // "xcb;offscreen" gives two.
  std::vector<std::string> list;
  std::size_t from = 0;
  for (;;) {
    const std::size_t semi = platforms.find(';', from);
    list.push_back(platforms.substr(from, semi == std::string::npos ? std::string::npos : semi - from));
    if (semi == std::string::npos) break;
    from = semi + 1;
  }
  return list;
}

}  // namespace

std::string NoDisplayText(const EnvReader& env, const std::vector<std::string>& args, const DisplayProbe& probe) {
  std::string platforms;
  if (const char* v = env("QT_QPA_PLATFORM")) platforms = v;
  // Starts after the program's path and stops before the last argument, so an option without a
  // value is ignored. The last "-platform" given wins.
  for (std::size_t i = 1; i + 1 < args.size(); ++i)
    if (args[i] == "-platform" || args[i] == "--platform") platforms = args[i + 1];
  // The built-in default is a display platform too.
  const std::vector<std::string> list = PlatformList(platforms);
  bool onlyX11 = true;
  for (const std::string& p : list) {
    if (!NeedsDisplay(p)) return {};
    const std::string name = PlatformName(p);
    if (!name.empty() && name != "xcb") onlyX11 = false;
  }
  if (IsSet(env, "DISPLAY") || IsSet(env, "WAYLAND_DISPLAY")) {
    // With Wayland in the list, or no probe given, a set variable is taken as enough.
    if (!onlyX11 || !IsSet(env, "DISPLAY") || !probe) return {};
    const std::string display = env("DISPLAY");
    const std::string why = probe(display);
    if (why.empty()) return {};
    return "korvanta: cannot open the display \"" + display + "\" (" + why +
           "): run it in a desktop session, or set DISPLAY to a display that is running";
  }
  return "korvanta: no display: run it in a desktop session, or set DISPLAY";
}

std::string NoDisplayText(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  return NoDisplayText([](const char* name) { return static_cast<const char*>(std::getenv(name)); }, args,
                       &X11DisplayUnreachable);
}
