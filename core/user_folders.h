#pragma once
// Where the files the user keeps go. The program folder provides what ships
// with the program (plugins, manual, data); what the user writes (the
// settings file, tables, saved result sets, structures) is kept there only
// while the program folder is a folder of the running user's own that they
// can write. Otherwise, and for a subfolder of it that is a link or someone
// else's, the user's own folders take it, in the same formats: the settings
// file in "korvanta/" under $XDG_CONFIG_HOME (~/.config), tables, sets and
// structures in "Tables/", "Data/" and "Structure/" of "korvanta/" under
// $XDG_DATA_HOME (~/.local/share). The work folder's cache is chosen the same
// way (scan/work_dir.h).
#include <string>
#include <vector>

enum class UserFolderKind { Config, Data, Cache };

// Why the program must not write into folder, in a few words ("it is a
// link", "it belongs to another user", ...); "" when it may: the running
// user's own real folder (lstat, no link), which nobody else can change and
// which the user can write.
std::string OwnFolderRefusal(const std::string& folder);
inline bool IsOwnWritableFolder(const std::string& folder) { return OwnFolderRefusal(folder).empty(); }

// Makes folder and its missing parents (mode 0700) and tells whether it is
// then one the program may write into.
bool MakeOwnFolder(const std::string& folder);

// The places of the user's folder of a kind, in the order they are tried,
// each "korvanta/" (ending in "/") under: the XDG variable when it names an
// absolute path, HOME's default (~/.config, ~/.local/share, ~/.cache), the
// account's own home's default (for a HOME that names another user's home).
// Nothing is made.
std::vector<std::string> UserFolderPlaces(UserFolderKind kind);
// The first place that exists as a private folder of the user's; "".
std::string UserFolder(UserFolderKind kind);
// The first place that is, or is made (0700, with its parents), a private
// folder of the user's under a private base folder; "" when none can be.
std::string MakeUserFolder(UserFolderKind kind);

// Whether the user's files are kept in the program folder: it is the user's
// own and writable (a program folder not yet set, a relative one, counts as
// kept, as it always was).
bool ProgramFolderKeepsUserFiles();

// The folder of the settings file and of the note a signal's end leaves
// (ending in "/"): the program folder when it keeps the user's files, else
// the user's config folder; the program folder again when there is none.
std::string SettingsFolder();

// The folder (no trailing "/") the user's files of one kind ("Tables",
// "Data") are offered in and kept in: the program folder's subfolder when
// the program folder keeps the user's files and the subfolder is missing or
// the user's own; else that subfolder of the user's data folder. "" when
// neither can be used.
std::string UserFilesFolder(const std::string& sub);

// The folders a table kept at a signal's end may go to, in order, after the
// folder of the table's own file: the tables folder in use, then "Tables/"
// in each place of the user's data folder (the last ones always the user's
// own, so that one full or read-only disk does not lose the table).
std::vector<std::string> RecoveryTableFolders();

// At start-up: makes the user's folders that the settings, tables and sets
// will need when the program folder does not take them.
void PrepareUserFolders();

// The structure file of a name: the user's own "Structure/<name>.str" when
// the program folder does not keep the user's files and the user has one,
// else the program folder's.
std::string StructureFilePath(const std::string& name);
