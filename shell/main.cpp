#include <cstdio>

#include "shell/display_check.h"
#include "shell/startup.h"
#include "shell/wiring.h"

int main(int argc, char** argv) {
  // Before the GUI library starts: it would end the program with its own,
  // misleading advice.
  if (const std::string noDisplay = NoDisplayText(argc, argv); !noDisplay.empty()) {
    std::fprintf(stderr, "%s\n", noDisplay.c_str());
    return 1;
  }
  WirePorts();
  return RunProgram(argc, argv);
}
