// Run at build time: writes the GUI library's own paths, as the installed
// library has them built in, as a qt.conf that the program carries inside
// itself (":/qt/etc/qt.conf"). The library reads that one before any file
// beside the program, so a qt.conf or qt6.conf that someone puts there
// decides nothing. Every key is written: one left out would be taken
// relative to the program's folder.
//
// No application object is made here, so the library reads no qt.conf of
// its own beside this tool: what it answers is its built-in paths.
#include <QLibraryInfo>
#include <QString>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
    return 2;
  }
  struct Key {
    const char* name;
    QLibraryInfo::LibraryPath path;
  };
  const Key keys[] = {
      {"Prefix", QLibraryInfo::PrefixPath},
      {"Documentation", QLibraryInfo::DocumentationPath},
      {"Headers", QLibraryInfo::HeadersPath},
      {"Libraries", QLibraryInfo::LibrariesPath},
      {"LibraryExecutables", QLibraryInfo::LibraryExecutablesPath},
      {"Binaries", QLibraryInfo::BinariesPath},
      {"Plugins", QLibraryInfo::PluginsPath},
      {"QmlImports", QLibraryInfo::QmlImportsPath},
      {"ArchData", QLibraryInfo::ArchDataPath},
      {"Data", QLibraryInfo::DataPath},
      {"Translations", QLibraryInfo::TranslationsPath},
      {"Examples", QLibraryInfo::ExamplesPath},
      {"Tests", QLibraryInfo::TestsPath},
      {"Settings", QLibraryInfo::SettingsPath},
  };
  std::string text = "[Paths]\n";
  for (const Key& k : keys) {
    const QString value = QLibraryInfo::path(k.path);
    // The library reads "$(NAME)" in these values as an environment
    // variable, and a relative path against the program's folder: either
    // would hand the choice back to whoever starts the program.
    if (value.isEmpty() || !value.startsWith(u'/') || value.contains(u"$(")) {
      std::fprintf(stderr, "%s: the GUI library's %s path \"%s\" is not a plain absolute path\n", argv[0], k.name,
                   value.toLocal8Bit().constData());
      return 1;
    }
    // Quoted, so that a comma or a semicolon stays part of the path.
    std::string quoted;
    for (const char c : value.toStdString()) {
      if (c == '"' || c == '\\') quoted += '\\';
      quoted += c;
    }
    text += std::string(k.name) + "=\"" + quoted + "\"\n";
  }
  FILE* out = std::fopen(argv[1], "w");
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  if (std::fclose(out) != 0 || !written) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
