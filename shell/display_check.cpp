#include "shell/display_check.h"

#include <cstdlib>

namespace {

bool IsSet(const EnvReader& env, const char* name) {
  const char* v = env(name);
  return v && *v;
}

// The platforms that show their windows on an X or Wayland server.
bool NeedsDisplay(const std::string& platform) {
  const std::string name = platform.substr(0, platform.find(':'));  // "xcb:opt=..." carries options
  return name.empty() || name == "xcb" || name.rfind("wayland", 0) == 0;
}

}  // namespace

std::string NoDisplayText(const EnvReader& env, const std::vector<std::string>& args) {
  if (IsSet(env, "DISPLAY") || IsSet(env, "WAYLAND_DISPLAY")) return {};
  std::string platforms;
  if (const char* v = env("QT_QPA_PLATFORM")) platforms = v;
  for (std::size_t i = 1; i + 1 < args.size(); ++i)
    if (args[i] == "-platform" || args[i] == "--platform") platforms = args[i + 1];
  // The built-in default is a display platform too.
  if (!platforms.empty()) {
    std::size_t from = 0;
    for (;;) {
      const std::size_t semi = platforms.find(';', from);
      if (!NeedsDisplay(platforms.substr(from, semi == std::string::npos ? std::string::npos : semi - from)))
        return {};
      if (semi == std::string::npos) break;
      from = semi + 1;
    }
  }
  return "korvanta: no display: run it in a desktop session, or set DISPLAY";
}

std::string NoDisplayText(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  return NoDisplayText([](const char* name) { return static_cast<const char*>(std::getenv(name)); }, args);
}
