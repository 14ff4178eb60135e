#pragma once
// Where the GUI library may load its plugins from (platforms, themes,
// styles, image formats, ...): never a folder another user could have put a
// library into. Called by main() before the application object is made.
#include <string>
#include <vector>

// Run as root or with extra rights (asRoot), the GUI library's own plugin
// variables (QT_PLUGIN_PATH, QT_QPA_PLATFORM_PLUGIN_PATH, a theme or
// module named by a path) are dropped from the environment. Then the
// library's paths are set to those of its list that pass the trust rule
// (`plat::UntrustedFolderReason`, with each plugin folder in them, and
// `plat::UntrustedReason` for every file there, whatever its name: the
// library tries any file of a plugin folder as a plugin; a link's owner and
// the file it names too), and
// the program's folder, which the library adds itself when the application
// object is made, is taken out again unless it passes. Returns the folders
// left out, each with why.
std::vector<std::string> KeepQtPluginsToTrustedFolders(bool asRoot);

// The qt.conf and qt6.conf beside the program that are there. The library
// never reads them: the program carries the library's own paths inside
// itself as its qt.conf (shell/qt_conf_writer.cpp), which the library reads
// first. The start names them, so that whoever put one there learns it
// changes nothing.
std::vector<std::string> IgnoredQtConfFiles();
