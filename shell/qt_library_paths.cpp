#include "shell/qt_library_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/trusted_file.h"

namespace {

// Why the library must not load the plugin at path, a file of a plugin
// folder that passed: the file, or a link and the file it names, could
// have been changed by another user. Empty when none.
std::string PluginFileRefusal(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {};
  if (S_ISLNK(st.st_mode)) {
    const std::vector<std::uint32_t> owners = plat::TrustedOwners(plat::TrustedOwner::OwnerOrRoot);
    if (std::find(owners.begin(), owners.end(), static_cast<std::uint32_t>(st.st_uid)) == owners.end())
      return "the plugin " + path + " is a link that belongs to user " + std::to_string(st.st_uid);
    std::error_code ec;
    const std::filesystem::path target = std::filesystem::canonical(path, ec);
    // A link that leads nowhere loads nothing.
    if (ec) return {};
    if (std::string why = plat::UntrustedReason(target.string(), plat::TrustedOwner::OwnerOrRoot); !why.empty())
      return "the plugin " + path + " leads to " + target.string() + ": " + why;
    return {};
  }
  if (!S_ISREG(st.st_mode)) return {};
  if (std::string why = plat::UntrustedReason(path, plat::TrustedOwner::OwnerOrRoot); !why.empty())
    return "the plugin " + path + ": " + why;
  return {};
}

// Why plugins must not be loaded from folder: the folder, a plugin folder
// in it or a plugin file there could have been changed by another user.
// Empty when none.
std::string FolderRefusal(const std::string& folder) {
  if (std::string why = plat::UntrustedFolderReason(folder, plat::TrustedOwner::OwnerOrRoot); !why.empty())
    return why;
  std::error_code ec;
  for (const auto& sub : std::filesystem::directory_iterator(folder, ec)) {
    std::error_code typeError;
    if (!sub.is_directory(typeError)) continue;
    if (std::string why = plat::UntrustedFolderReason(sub.path().string(), plat::TrustedOwner::OwnerOrRoot);
        !why.empty())
      return why;
    // Every file, whatever its name: the library tries any file of a
    // plugin folder as a plugin ("libx.so.-1", "libx.so.1 ", "x.txt").
    std::error_code listError;
    for (const auto& file : std::filesystem::directory_iterator(sub.path(), listError))
      if (std::string why = PluginFileRefusal(file.path().string()); !why.empty()) return why;
  }
  return {};
}

std::string ProgramFolder() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  const std::filesystem::path folder = std::filesystem::weakly_canonical(exe.parent_path(), ec);
  return ec ? std::string() : folder.string();
}

}  // namespace

std::vector<std::string> KeepQtPluginsToTrustedFolders(bool asRoot) {
  if (asRoot) {
    // A caller's variables decide nothing that runs with root's rights.
    for (const char* name : {"QT_PLUGIN_PATH", "QT_QPA_PLATFORM_PLUGIN_PATH", "QT_QPA_GENERIC_PLUGINS"})
      ::unsetenv(name);
    for (const char* name : {"QT_QPA_PLATFORMTHEME", "QT_QPA_PLATFORM", "QT_STYLE_OVERRIDE", "QT_IM_MODULE"})
      if (const char* v = std::getenv(name); v && std::string(v).find('/') != std::string::npos) ::unsetenv(name);
  }
  std::vector<std::string> refused;
  const std::string program = ProgramFolder();
  const std::string programWhy = program.empty() ? std::string() : FolderRefusal(program);
  // The library adds the program's folder when the application object is
  // made, and then takes out again what was in its earlier list and is not
  // in the list set here. So the earlier list is made with the program's
  // folder in it (through the one variable it reads), and the list set here
  // leaves it out.
  const char* old = std::getenv("QT_PLUGIN_PATH");
  const std::string kept = old ? old : "";
  const bool hadOld = old != nullptr;
  if (!programWhy.empty())
    ::setenv("QT_PLUGIN_PATH", (program + (kept.empty() ? "" : ":" + kept)).c_str(), 1);
  const QStringList paths = QCoreApplication::libraryPaths();
  if (hadOld) ::setenv("QT_PLUGIN_PATH", kept.c_str(), 1);
  else ::unsetenv("QT_PLUGIN_PATH");
  QStringList trusted;
  for (const QString& p : paths) {
    const std::string path = p.toStdString();
    if (!programWhy.empty() && path == program) {
      refused.push_back(path + ": " + programWhy);
      continue;
    }
    if (const std::string why = FolderRefusal(path); !why.empty()) {
      refused.push_back(path + ": " + why);
      continue;
    }
    trusted.push_back(p);
  }
  QCoreApplication::setLibraryPaths(trusted);
  return refused;
}

std::vector<std::string> IgnoredQtConfFiles() {
  std::vector<std::string> there;
  const std::string program = ProgramFolder();
  if (program.empty()) return there;
  for (const char* name : {"qt6.conf", "qt.conf"}) {
    const std::string path = program + "/" + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) there.push_back(path);
  }
  return there;
}
