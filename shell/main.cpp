#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

#include "core/user_folders.h"
#include "platform/trusted_file.h"
#include "shell/display_check.h"
#include "shell/qt_library_paths.h"
#include "shell/startup.h"
#include "shell/wiring.h"

int main(int argc, char** argv) {
  // First of all, before the GUI library reads a plugin path or loads a
  // plugin: rights lent by the program file would go to whoever starts it,
  // with that caller's environment, arguments and plugins.
  if (plat::RunsWithExtraRights()) {
    char exe[PATH_MAX] = {};
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    const std::string program =
        n > 0 ? std::string(exe, static_cast<std::size_t>(n)) : std::string(argc > 0 ? argv[0] : "");
    std::fprintf(stderr, "%s\n", plat::ExtraRightsRefusal(program).c_str());
    return 1;
  }
  // Before the GUI library starts: it would end the program with its own,
  // misleading advice.
  if (const std::string noDisplay = NoDisplayText(argc, argv); !noDisplay.empty()) {
    std::fprintf(stderr, "%s\n", noDisplay.c_str());
    return 1;
  }
  // Before the GUI library reads where its own files go.
  PointLibrariesAtOwnFolders();
  // Before the application object: it loads the platform and its theme
  // from the library's paths as it is made.
  for (const std::string& left : KeepQtPluginsToTrustedFolders(::geteuid() == 0))
    std::fprintf(stderr, "korvanta: no plugin of the GUI library is loaded from %s\n", left.c_str());
  for (const std::string& conf : IgnoredQtConfFiles())
    std::fprintf(stderr, "korvanta: %s is ignored: the GUI library keeps the paths of its installation\n",
                 conf.c_str());
  WirePorts();
  return RunProgram(argc, argv);
}
