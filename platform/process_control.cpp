#include "platform/process_control.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/opener.h"
#include "platform/proc_text.h"

extern char** environ;

namespace plat {

namespace {

// Only this child is waited for: other children of the program are left to
// their own owners.
void ReapWhenEnded(pid_t child) {
  std::thread([child] {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace

int SpawnProcess(const std::string& path, const std::string& folder, const OpenerPlan& plan, std::uint32_t& pid) {
  pid = 0;
  if (plan.kind == OpenerPlan::Kind::NotRun) return EPERM;
  if (plan.kind != OpenerPlan::Kind::AsInvokingUser) return SpawnProcess(path, folder, pid);
  // Run as root for the user who asked: that user's process, started as the
  // opener starts the desktop's opener.
  StartOptions options;
  options.folder = folder;
  const int err = StartPlanned(plan, path, {}, options, pid);
  if (err == 0) ReapWhenEnded(static_cast<pid_t>(pid));
  return err;
}

int SpawnProcess(const RootProgram& program, const std::string& path, const std::string& folder, std::uint32_t& pid) {
  pid = 0;
  if (program.Descriptor() < 0) return EBADF;
  OpenerPlan self;
  self.kind = OpenerPlan::Kind::AsSelf;
  self.uid = static_cast<std::uint32_t>(::geteuid());
  StartOptions options;
  options.folder = folder;
  // A script's interpreter opens it again by the name it is given: a
  // descriptor's name (/dev/fd/N) would be gone with the close-on-exec
  // descriptor, and would stand for the script's own path ($0), by which
  // start scripts find their game.
  if (!program.Script()) options.program = program.Descriptor();
  const int err = StartPlanned(self, program.Script() ? program.RealPath() : path, {}, options, pid);
  if (err == 0) ReapWhenEnded(static_cast<pid_t>(pid));
  return err;
}

int SpawnProcess(const std::string& path, const std::string& folder, std::uint32_t& pid) {
  pid = 0;
  posix_spawn_file_actions_t actions;
  if (int err = ::posix_spawn_file_actions_init(&actions)) return err;
  // The child inherits no descriptor of this program beyond the standard three.
  int err = ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (err == 0 && !folder.empty()) err = ::posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  // The started program is a program of its own, not a job of this one: in a
  // process group of its own, the terminal's interrupt and the hang-up of a
  // stopped job (a target held stopped for a pass) do not reach it.
  posix_spawnattr_t attr;
  if (err == 0) err = ::posix_spawnattr_init(&attr);
  const bool attrMade = err == 0;
  if (err == 0) err = ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  if (err == 0) err = ::posix_spawnattr_setpgroup(&attr, 0);
  pid_t child = 0;
  if (err == 0) {
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    err = ::posix_spawn(&child, path.c_str(), &actions, &attr, argv, environ);
  }
  if (attrMade) ::posix_spawnattr_destroy(&attr);
  ::posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return err;
  pid = static_cast<std::uint32_t>(child);
  ReapWhenEnded(child);
  return 0;
}

std::vector<std::uint32_t> ListThreadIds(std::uint32_t pid) {
  std::vector<std::uint32_t> ids;
  DIR* dir = ::opendir(ProcPath(pid, "task").c_str());
  if (!dir) return ids;
  while (const dirent* e = ::readdir(dir)) {
    char* end = nullptr;
    const unsigned long id = std::strtoul(e->d_name, &end, 10);
    if (e->d_name[0] >= '0' && e->d_name[0] <= '9' && *end == '\0') ids.push_back(static_cast<std::uint32_t>(id));
  }
  ::closedir(dir);
  return ids;
}

bool ReadStatusBytes(std::uint32_t pid, const std::string& field, std::uint64_t& bytes) {
  std::string text;
  if (ReadTextFile(ProcPath(pid, "status"), text) != 0) return false;
  std::istringstream in(text);
  std::string line;
  const std::string key = field + ":";
  while (std::getline(in, line)) {
    if (line.compare(0, key.size(), key) != 0) continue;
    std::istringstream v(line.substr(key.size()));
    std::uint64_t n = 0;
    std::string unit;
    if (!(v >> n)) return false;
    v >> unit;
    bytes = unit == "kB" ? n * 1024 : n;
    return true;
  }
  return false;
}

}  // namespace plat
