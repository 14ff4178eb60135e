/*
 * Holds the table and shell sides in use, and a list by port name of what was last installed. Both
 * installers go through installSide, which swaps the slot and notes the change; the pass view
 * keeps its pointer elsewhere and reports here. PortsLeftHeadless asks kPorts instead of the list,
 * so a port that was never installed is still found.
 */
#include "core/ports.h"

#include <cstring>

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

// Few ports, installed rarely and from the GUI thread before any worker.
std::vector<TInstalledPort>& installedPorts() {
  // Built on first use, so it exists even for an install made during static initialisation.
  static std::vector<TInstalledPort> ports;
  return ports;
}

template <class Side>
Side* installSide(Side*& slot, Side& headless, Side* side, const char* name, void (*reset)()) {
  Side* previous = slot == &headless ? nullptr : slot;
  // The slot is never null, so TablePort and ShellPort dereference it unchecked.
  slot = side && side != &headless ? side : &headless;
  NotePortInstalled(name, slot == &headless ? nullptr : slot, reset);
  return previous;
}

}  // namespace

TableSide& TablePort() { return *g_table; }
ShellSide& ShellPort() { return *g_shell; }
TableSide* InstallTableSide(TableSide* side) {
  return installSide(g_table, g_headlessTable, side, "TableSide", [] { InstallTableSide(nullptr); });
}
ShellSide* InstallShellSide(ShellSide* side) {
  return installSide(g_shell, g_headlessShell, side, "ShellSide", [] { InstallShellSide(nullptr); });
}

void NotePortInstalled(const char* name, const void* side, void (*reset)()) {
  for (TInstalledPort& p : installedPorts())
    if (std::strcmp(p.name, name) == 0) {
      // Name and reset stay as first noted; a port put back keeps its entry, with a null side.
      p.side = side;
      return;
    }
  installedPorts().push_back({name, side, reset});
}

// Returns a copy, so a caller can run the resets, which write to the list, while walking it.
std::vector<TInstalledPort> InstalledPorts() { return installedPorts(); }

void NotePassViewInstalled(bool installed) { g_passViewInstalled = installed; }

std::vector<std::string> PortsLeftHeadless() {
  std::vector<std::string> left;
  for (const PortState& p : kPorts)
    if (p.required && !p.installed()) left.push_back(p.name);
  return left;
}
