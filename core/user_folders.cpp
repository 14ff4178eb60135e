#include "core/user_folders.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/program_folder.h"
#include "platform/asking_user.h"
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

const char* xdgVariable(UserFolderKind kind) {
  return kind == UserFolderKind::Config ? "XDG_CONFIG_HOME"
         : kind == UserFolderKind::Data ? "XDG_DATA_HOME"
                                        : "XDG_CACHE_HOME";
}

const char* underHome(UserFolderKind kind) {
  return kind == UserFolderKind::Config ? ".config"
         : kind == UserFolderKind::Data ? ".local/share"
                                        : ".cache";
}

std::string accountHome() {
  const passwd* pw = ::getpwuid(::geteuid());
  return pw && pw->pw_dir && absolute(pw->pw_dir) ? std::string(pw->pw_dir) : std::string();
}

std::string parentOf(const std::string& p) { return p.substr(0, std::max<std::size_t>(p.rfind('/'), 1)); }

// Whether path, or a folder it lies in (links on the way resolved), belongs
// to another user than the running one and root: a place of theirs,
// whatever its own owner.
bool inAnotherUsersFolder(const std::string& path) {
  std::string p = withoutSlash(path);
  struct stat st {};
  while (absolute(p) && p != "/" && ::lstat(p.c_str(), &st) != 0) p = parentOf(p);
  char* real = absolute(p) ? ::realpath(p.c_str(), nullptr) : nullptr;
  if (!real) return false;
  const std::string resolved = real;
  std::free(real);
  for (std::string at : {p, resolved}) {
    for (;; at = parentOf(at)) {
      if (::lstat(at.c_str(), &st) == 0 && st.st_uid != 0 && st.st_uid != ::geteuid()) return true;
      if (at == "/") break;
    }
  }
  return false;
}

// The base folders of a kind, in order, without the program's own subfolder.
std::vector<std::string> baseFolders(UserFolderKind kind) {
  std::vector<std::string> bases;
  const bool root = ::geteuid() == 0;
  const auto add = [&bases, root](const std::string& base) {
    const std::string b = withoutSlash(base);
    // Root never keeps its files in the home of the user it acts for.
    if (root && inAnotherUsersFolder(b)) return;
    for (const std::string& had : bases)
      if (had == b) return;
    bases.push_back(b);
  };
  if (const char* xdg = std::getenv(xdgVariable(kind)); xdg && absolute(xdg)) add(xdg);
  const char* home = std::getenv("HOME");
  const bool homeTaken = home && absolute(home) && !(root && inAnotherUsersFolder(withSlash(home) + underHome(kind)));
  if (homeTaken) add(withSlash(home) + underHome(kind));
  // The account's home only in place of a HOME there is not, or that was
  // passed over: a HOME of its own (a test's, a sandbox's) keeps the user's
  // files there alone, and the account's folders are neither read nor named.
  if (const std::string own = accountHome(); !own.empty() && !homeTaken) add(withSlash(own) + underHome(kind));
  return bases;
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Why the walk from / refuses folder for the user's files (a folder on the
// way that another user could rename or put a link in place of, a FUSE
// mount of another's); "" when it passes.
std::string walkRefusal(const std::string& folder) {
  std::string why;
  const int fd = plat::OpenOwnFolder(folder, &why);
  if (fd < 0) return why.empty() ? std::string("it cannot be reached") : why;
  ::close(fd);
  return {};
}

// The one rule for a folder the user's files are written into: the own-
// folder rule on its path (no link, the user's alone), and the walk to it.
std::string writeFolderRefusal(const std::string& folder) {
  if (std::string refusal = plat::OwnFolderRefusal(folder); !refusal.empty()) return refusal;
  return walkRefusal(folder);
}

}  // namespace

bool MakeOwnFolder(const std::string& folder) {
  const std::string p = withoutSlash(folder);
  if (!absolute(p)) return false;
  for (std::size_t slash = p.find('/', 1);; slash = p.find('/', slash + 1)) {
    const std::string part = slash == std::string::npos ? p : p.substr(0, slash);
    if (!exists(part)) {
      // Made only inside a folder of the user's own, reached from / and
      // made through it: never a root-owned folder in the home of a user
      // root acts for, nor where a folder swapped on the way leads.
      const std::size_t cut = part.rfind('/');
      const std::string parent = cut == 0 ? std::string("/") : part.substr(0, cut);
      if (!plat::IsPrivateFolder(parent)) return false;
      const int dir = plat::OpenOwnFolder(parent, nullptr);
      if (dir < 0) return false;
      const int made = ::mkdirat(dir, part.substr(cut + 1).c_str(), 0700) == 0 ? 0 : errno;
      ::close(dir);
      if (made != 0 && made != EEXIST) return false;
    }
    if (slash == std::string::npos) break;
  }
  return writeFolderRefusal(p).empty();
}

std::vector<std::string> UserFolderPlaces(UserFolderKind kind) {
  std::vector<std::string> places;
  for (const std::string& base : baseFolders(kind)) places.push_back(base + "/korvanta/");
  return places;
}

std::string UserFolder(UserFolderKind kind) {
  for (const std::string& base : baseFolders(kind))
    if (plat::IsPrivateFolder(base) && writeFolderRefusal(base + "/korvanta").empty()) return base + "/korvanta/";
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
  return !absolute(ProgramDir) || writeFolderRefusal(ProgramDir).empty();
}

std::string ProgramFolderPassedOver() {
  if (!absolute(ProgramDir) || !plat::IsPrivateFolder(ProgramDir)) return {};
  return walkRefusal(ProgramDir);
}

std::string SettingsFolder() {
  if (ProgramFolderKeepsUserFiles()) return ProgramDir;
  return UserFolder(UserFolderKind::Config);
}

std::string SettingsFolderTrouble() {
  std::string text = "the program folder " + ProgramDir + " (" + writeFolderRefusal(ProgramDir) + ")";
  const std::vector<std::string> places = UserFolderPlaces(UserFolderKind::Config);
  if (places.empty()) return text + ", and no folder of your own is known (HOME is not set)";
  for (const std::string& place : places) {
    // A place that is missing: why it could not be made (a read-only home),
    // not that it is missing.
    std::string why = plat::WhyFolderNotMade(place);
    if (why.empty()) why = writeFolderRefusal(place);
    text += ", " + place + " (" + why + ")";
  }
  return text;
}

void PointLibrariesAtOwnFolders() {
  if (::geteuid() != 0) return;
  const std::string own = accountHome();
  if (own.empty()) return;
  const char* home = std::getenv("HOME");
  const struct {
    const char* variable;
    const char* under;
  } places[] = {{"XDG_CONFIG_HOME", ".config"},
                {"XDG_DATA_HOME", ".local/share"},
                {"XDG_CACHE_HOME", ".cache"},
                {"XDG_STATE_HOME", ".local/state"}};
  for (const auto& place : places) {
    const char* set = std::getenv(place.variable);
    // What a library takes: the variable when it names an absolute path,
    // else HOME's default.
    const std::string used = set && absolute(set)           ? std::string(set)
                             : home && absolute(home)       ? withSlash(home) + place.under
                                                            : std::string();
    if (!used.empty() && inAnotherUsersFolder(used))
      ::setenv(place.variable, (withSlash(own) + place.under).c_str(), 1);
  }
}

namespace {

// The program folder's subfolder, when it takes the user's files of a kind.
bool programSubfolderKeeps(const std::string& sub) {
  if (!ProgramFolderKeepsUserFiles()) return false;
  // Never made: the dialogs start there all the same, as they always did.
  return !exists(withoutSlash(ProgramDir + sub)) || plat::IsPrivateFolder(ProgramDir + sub);
}

}  // namespace

std::string UserFilesFolder(const std::string& sub) {
  if (programSubfolderKeeps(sub)) return ProgramDir + sub;
  const std::string data = UserFolder(UserFolderKind::Data);
  if (!data.empty() && plat::IsPrivateFolder(data + sub)) return data + sub;
  return {};
}

std::string FilesFolderOf(const std::string& sub, std::uint32_t uid, const std::string& home) {
  const auto theirs = [uid](const std::string& folder) { return plat::FolderRefusalFor(folder, uid).empty(); };
  if (absolute(ProgramDir) && theirs(ProgramDir) &&
      (!exists(withoutSlash(ProgramDir + sub)) || theirs(ProgramDir + sub)))
    return ProgramDir + sub;
  if (!absolute(home)) return {};
  const std::string data = withSlash(home) + ".local/share/korvanta/" + sub;
  if (theirs(data)) return data;
  return theirs(home) ? withoutSlash(home) : std::string();
}

std::string DialogFolder(const std::string& sub) {
  const std::uint32_t asking = ::geteuid() == 0 ? plat::AskingUser() : plat::kNoUser;
  if (asking != plat::kNoUser && asking != 0) {
    passwd pw{};
    passwd* found = nullptr;
    std::vector<char> buf(16384);
    const std::string home = ::getpwuid_r(asking, &pw, buf.data(), buf.size(), &found) == 0 && found && pw.pw_dir
                                 ? std::string(pw.pw_dir)
                                 : std::string();
    if (std::string folder = FilesFolderOf(sub, asking, home); !folder.empty()) return folder;
  }
  return UserFilesFolder(sub);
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
