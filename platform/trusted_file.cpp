#include "platform/trusted_file.h"

#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "platform/asking_user.h"

namespace plat {

namespace {

// What is wrong with one file system object already looked at; empty when
// nothing is.
std::string OwnerAndModeReason(const struct stat& st, TrustedOwner owner) {
  const std::vector<std::uint32_t> owners = TrustedOwners(owner);
  const bool ownerOk = std::find(owners.begin(), owners.end(), static_cast<std::uint32_t>(st.st_uid)) != owners.end();
  if (!ownerOk) return "belongs to user " + std::to_string(st.st_uid);
  if (st.st_mode & S_IWOTH) return "is writable by others";
  if (st.st_mode & S_IWGRP) return "is writable by its group";
  return {};
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::vector<std::uint32_t> TrustedOwners(TrustedOwner owner) {
  std::vector<std::uint32_t> owners{0};
  if (owner == TrustedOwner::RootOnly) return owners;
  const auto euid = static_cast<std::uint32_t>(::geteuid());
  if (euid != 0) owners.push_back(euid);
  else if (const std::uint32_t asking = AskingUser(); asking != kNoUser) owners.push_back(asking);
  return owners;
}

std::string UntrustedFolderReason(const std::string& folder, TrustedOwner owner) {
  struct stat st {};
  // A link to the folder is followed: installs are often reached through one.
  if (::stat(folder.c_str(), &st) != 0) return "its folder " + folder + " cannot be read";
  if (!S_ISDIR(st.st_mode)) return folder + " is no folder";
  const std::string why = OwnerAndModeReason(st, owner);
  return why.empty() ? why : "its folder " + folder + " " + why;
}

std::string UntrustedReason(const std::string& path, TrustedOwner owner) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "it does not exist";
  if (S_ISLNK(st.st_mode)) return "it is a symbolic link";
  if (!S_ISREG(st.st_mode)) return "it is not a regular file";
  if (std::string why = OwnerAndModeReason(st, owner); !why.empty()) return "it " + why;
  return UntrustedFolderReason(FolderOf(path), owner);
}

std::string OthersCouldChangeReason(const std::string& path) {
  auto modeReason = [](const std::string& what, const std::string& p) -> std::string {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return what + " " + p + " cannot be read";
    if (st.st_mode & S_IWOTH) return what + " " + p + " is writable by others";
    if (st.st_mode & S_IWGRP) return what + " " + p + " is writable by its group";
    return {};
  };
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return "it cannot be read";
  const std::string file = real;
  std::free(real);
  for (const auto& [what, p] : {std::pair<std::string, std::string>{"the file", file},
                                {"its folder", FolderOf(file)},
                                {"its folder", FolderOf(path)}})
    if (std::string why = modeReason(what, p); !why.empty()) return why;
  return {};
}

bool RunsWithExtraRights() { return ::getauxval(AT_SECURE) != 0; }

std::string ExtraRightsRefusal(const std::string& programPath) {
  const std::string program = programPath.empty() ? std::string("<program>") : programPath;
  return "korvanta: refusing to run with extra rights (set-user-id, set-group-id or file capabilities on " +
         program +
         "): every user who starts it would hold them.\n"
         "Take them away with\n"
         "  sudo setcap -r " + program + "    (or: sudo chmod u-s,g-s " + program + ")\n"
         "and read other programs in one of these ways:\n"
         "  - start the program to be read from Korvanta (Process > Run new process);\n"
         "  - on a machine with one user, run both as that user after\n"
         "      sudo sysctl kernel.yama.ptrace_scope=0\n"
         "  - or run Korvanta as root.";
}

}  // namespace plat
