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
#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_util.h"

enum class UserFolderKind { Config, Data, Cache };

// A folder the program may write the user's files into passes the one rule
// of platform/file_util.h (plat::OwnFolderRefusal says why not; the work
// folder is judged by it too).
using plat::OwnFolderRefusal;

// Makes folder and its missing parents (mode 0700), each only inside a
// folder that already passes that rule, and tells whether folder then
// passes it. Nothing is ever made in a folder of another user's.
bool MakeOwnFolder(const std::string& folder);

// The places of the user's folder of a kind, in the order they are tried,
// each "korvanta/" (ending in "/") under: the XDG variable when it names an
// absolute path, HOME's default (~/.config, ~/.local/share, ~/.cache), the
// account's own home's default (for a HOME that names another user's home).
// Run as root, a variable or HOME that names a place in another user's
// folder (sudo -E) is passed over. Nothing is made.
std::vector<std::string> UserFolderPlaces(UserFolderKind kind);
// The first place that exists as a private folder of the user's; "".
std::string UserFolder(UserFolderKind kind);
// The first place that is, or is made (0700, with its parents), a private
// folder of the user's under a private base folder; "" when none can be.
std::string MakeUserFolder(UserFolderKind kind);

// Whether the user's files are kept in the program folder: it is the user's
// own and writable, and the walk to it from / passes (plat::OpenOwnFolder:
// no folder on the way that another user could rename or put a link in
// place of); a program folder not yet set, a relative one, counts as kept,
// as it always was. MakeOwnFolder and UserFolder take the same rule.
bool ProgramFolderKeepsUserFiles();
// Why a program folder that is the user's own is passed over all the same:
// the walk's reason ("its folder /x belongs to user 1000"); "" when it is
// not (kept, or refused for its own sake).
std::string ProgramFolderPassedOver();

// The folder of the settings file and of the note a signal's end leaves
// (ending in "/"): the program folder when it keeps the user's files, else
// the user's config folder; "" when there is none (the settings are then not
// kept: a folder the rule refused never takes them).
std::string SettingsFolder();
// Why SettingsFolder() is "": each place tried and what is wrong with it.
std::string SettingsFolderTrouble();

// Run as root with HOME or an XDG_*_HOME variable naming another user's
// folder (sudo -E), the libraries the program uses (the GUI library's own
// settings, font and shader caches) would make root's files there: each such
// XDG variable is set to root's own folder (HOME stays: the display's
// authority file is read from it). Called before the GUI library starts.
void PointLibrariesAtOwnFolders();

// The folder (no trailing "/") the user's files of one kind ("Tables",
// "Data") are offered in and kept in: the program folder's subfolder when
// the program folder keeps the user's files and the subfolder is missing or
// the user's own; else that subfolder of the user's data folder. "" when
// neither can be used.
std::string UserFilesFolder(const std::string& sub);

// The folder (no trailing "/") where user uid, whose home is home, keeps
// their files of one kind as their own runs of the program keep them: the
// program folder's subfolder while the program folder is theirs (as
// UserFilesFolder), else "korvanta/<sub>" of ~/.local/share in home, else
// home itself; only folders of theirs that nobody else can change
// (plat::FolderRefusalFor). "" when none is.
std::string FilesFolderOf(const std::string& sub, std::uint32_t uid, const std::string& home);
// The folder the table and set dialogs open in. Run as root for a user who
// asked for root (plat::AskingUser), that user's (FilesFolderOf with their
// account's home): root's own folders are private to root, where the user
// finds nothing of theirs and can open nothing saved later without root.
// Otherwise, or when no folder of theirs can be found, UserFilesFolder(sub).
std::string DialogFolder(const std::string& sub);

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
