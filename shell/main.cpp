#include "shell/startup.h"
#include "shell/wiring.h"

int main(int argc, char** argv) {
  WirePorts();
  return RunProgram(argc, argv);
}
