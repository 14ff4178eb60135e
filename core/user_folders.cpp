#include "core/user_folders.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/program_folder.h"
#include "platform/file_util.h"

namespace {

std::string withoutSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string withSlash(std::string dir) {
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

bool absolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

// The base folders of a kind, in order, without the program's own subfolder.
std::vector<std::string> baseFolders(UserFolderKind kind) {
  const char* var = kind == UserFolderKind::Config ? "XDG_CONFIG_HOME"
                    : kind == UserFolderKind::Data ? "XDG_DATA_HOME"
                                                   : "XDG_CACHE_HOME";
  const char* under = kind == UserFolderKind::Config ? ".config"
                      : kind == UserFolderKind::Data ? ".local/share"
                                                     : ".cache";
  std::vector<std::string> bases;
  const auto add = [&bases](const std::string& base) {
    const std::string b = withoutSlash(base);
    for (const std::string& had : bases)
      if (had == b) return;
    bases.push_back(b);
  };
  if (const char* xdg = std::getenv(var); xdg && absolute(xdg)) add(xdg);
  if (const char* home = std::getenv("HOME"); home && absolute(home)) add(withSlash(home) + under);
  if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir && absolute(pw->pw_dir))
    add(withSlash(pw->pw_dir) + under);
  return bases;
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::string OwnFolderRefusal(const std::string& folder) {
  const std::string p = withoutSlash(folder);
  struct stat st {};
  if (p.empty() || ::lstat(p.c_str(), &st) != 0) {
    const int error = p.empty() ? ENOENT : errno;
    return std::string("it cannot be reached: ") + std::strerror(error);
  }
  if (S_ISLNK(st.st_mode)) return "it is a link";
  if (!S_ISDIR(st.st_mode)) return "it is not a folder";
  if (st.st_uid != ::geteuid()) return "it belongs to user " + std::to_string(st.st_uid);
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "others can write to it";
  if (::faccessat(AT_FDCWD, p.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    const int error = errno;
    return std::string("it cannot be written: ") + std::strerror(error);
  }
  return {};
}

bool MakeOwnFolder(const std::string& folder) {
  const std::string p = withoutSlash(folder);
  if (!absolute(p)) return false;
  for (std::size_t slash = p.find('/', 1);; slash = p.find('/', slash + 1)) {
    const std::string part = slash == std::string::npos ? p : p.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
  }
  return IsOwnWritableFolder(p);
}

std::vector<std::string> UserFolderPlaces(UserFolderKind kind) {
  std::vector<std::string> places;
  for (const std::string& base : baseFolders(kind)) places.push_back(base + "/korvanta/");
  return places;
}

std::string UserFolder(UserFolderKind kind) {
  for (const std::string& base : baseFolders(kind))
    if (plat::IsPrivateFolder(base) && IsOwnWritableFolder(base + "/korvanta")) return base + "/korvanta/";
  return {};
}

std::string MakeUserFolder(UserFolderKind kind) {
  for (const std::string& base : baseFolders(kind)) {
    // The base folder is made only when missing; one that others can change
    // is passed over.
    if (!exists(base) && !MakeOwnFolder(base)) continue;
    if (!plat::IsPrivateFolder(base)) continue;
    if (MakeOwnFolder(base + "/korvanta")) return base + "/korvanta/";
  }
  return {};
}

bool ProgramFolderKeepsUserFiles() {
  return !absolute(ProgramDir) || IsOwnWritableFolder(ProgramDir);
}

std::string SettingsFolder() {
  if (ProgramFolderKeepsUserFiles()) return ProgramDir;
  const std::string mine = UserFolder(UserFolderKind::Config);
  return mine.empty() ? ProgramDir : mine;
}

namespace {

// The program folder's subfolder, when it takes the user's files of a kind.
bool programSubfolderKeeps(const std::string& sub) {
  if (!ProgramFolderKeepsUserFiles()) return false;
  // Never made: the dialogs start there all the same, as they always did.
  return !exists(withoutSlash(ProgramDir + sub)) || IsOwnWritableFolder(ProgramDir + sub);
}

}  // namespace

std::string UserFilesFolder(const std::string& sub) {
  if (programSubfolderKeeps(sub)) return ProgramDir + sub;
  const std::string data = UserFolder(UserFolderKind::Data);
  if (!data.empty() && IsOwnWritableFolder(data + sub)) return data + sub;
  return {};
}

std::vector<std::string> RecoveryTableFolders() {
  std::vector<std::string> folders;
  // A tables folder that cannot be used is still named, with why, when
  // nothing takes the table.
  std::string tables = UserFilesFolder("Tables");
  folders.push_back(tables.empty() ? ProgramDir + "Tables" : std::move(tables));
  for (const std::string& place : UserFolderPlaces(UserFolderKind::Data)) folders.push_back(place + "Tables");
  return folders;
}

void PrepareUserFolders() {
  if (!ProgramFolderKeepsUserFiles()) MakeUserFolder(UserFolderKind::Config);
  for (const char* sub : {"Tables", "Data"}) {
    if (programSubfolderKeeps(sub)) continue;
    if (const std::string data = MakeUserFolder(UserFolderKind::Data); !data.empty()) MakeOwnFolder(data + sub);
  }
}

std::string StructureFilePath(const std::string& name) {
  const std::string file = "Structure/" + name + ".str";
  if (!ProgramFolderKeepsUserFiles()) {
    for (const std::string& place : UserFolderPlaces(UserFolderKind::Data))
      if (plat::IsOwnRegularFile(place + file)) return place + file;
  }
  return ProgramDir + file;
}
