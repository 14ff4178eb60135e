#include "core/ports.h"

namespace {

// The headless sides' bodies are in core/headless_sides.cpp.
TableSide g_headlessTable;
ShellSide g_headlessShell;
TableSide* g_table = &g_headlessTable;
ShellSide* g_shell = &g_headlessShell;
bool g_passViewInstalled = false;

// A port, whether its real side is installed, and whether the program may
// run without it.
struct PortState {
  const char* name;
  bool (*installed)();
  bool required;
};

const PortState kPorts[] = {
    {"ShellSide", [] { return g_shell != &g_headlessShell; }, true},
    {"PassView", [] { return g_passViewInstalled; }, true},
    {"TableSide", [] { return g_table != &g_headlessTable; }, true},
};

}  // namespace

TableSide& TablePort() { return *g_table; }
ShellSide& ShellPort() { return *g_shell; }
void InstallTableSide(TableSide* side) { g_table = side ? side : &g_headlessTable; }
void InstallShellSide(ShellSide* side) { g_shell = side ? side : &g_headlessShell; }
void NotePassViewInstalled(bool installed) { g_passViewInstalled = installed; }

std::vector<std::string> PortsLeftHeadless() {
  std::vector<std::string> left;
  for (const PortState& p : kPorts)
    if (p.required && !p.installed()) left.push_back(p.name);
  return left;
}
