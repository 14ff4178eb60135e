#pragma once
// The table's text file: writing it, reading it into a parsed form, and the
// loader that applies a file to the table in memory (load, merge, language
// merge) and picks the older readers. GUI thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/address_field.h"
#include "core/emulator_map.h"
#include "table/groups.h"
#include "table/table_info.h"

inline constexpr int kTableFormatVersion = 17;
// Larger files are refused unread: a table of this size holds far more
// entries than anyone keeps, and the reader's memory stays bounded.
inline constexpr std::uint64_t kMaxTableFileBytes = 16ull << 20;
// More groups than this are no table a person keeps: such a file is refused.
inline constexpr std::uint32_t kMaxTableGroups = 10000;

// One entry as the file holds it (repeat marks and relative addresses
// already resolved).
struct TTableFileEntry {
  std::array<std::string, kMaxLanguages> Desc;
  TAddressField Address;
  std::string HotKeys;  // as AddElem takes it (older form with "@")
  std::string Group;    // a number (from version 6) or a name (versions 4 and 5)
  std::string FileName;
  std::uint8_t TypeId = 4;
  std::uint32_t Size = 0;
  bool Reverse = false;
  std::uint8_t Encoding = 1;
  std::string Value;
  std::uint8_t FreezeType = 0;
  std::string Min, Max;
};

struct TTableFileGroup {
  std::array<std::string, kMaxLanguages> Name;
  std::uint32_t Parent = 0;  // 0: top level
};

// A whole text table as read, before anything of it reaches the table.
struct TTableFileData {
  int Version = 0;
  std::string ProgramVersion;
  bool Unicode = false;
  std::uint32_t StoredSum = 0;
  std::uint32_t Sum = 0;  // what the reader counted
  int LanguageCount = 1;  // 1..5
  int Language = 1;       // the file's current language
  std::array<std::string, kMaxLanguages> LanguageName;
  std::array<std::string, kMaxLanguages> GameName;
  std::array<std::vector<std::string>, kMaxLanguages> Comment;
  std::string Filename, ProcessVersion, ProcessMD5, Date;
  std::uint32_t PlatformId = 0, MajorVersion = 0, MinorVersion = 0;
  std::uint32_t ProductType = 1, SuiteMask = 512, ProcessorArchitecture = 0;
  std::string ServicePack;
  std::string UserName, Location, Email;
  std::uint8_t TargetObject = 0;
  bool is64bit = false;
  bool AutoApplyTheOffset = false;
  bool UseEmulator = false;
  std::string SystemName, EmulatorName;
  std::uint8_t EmulReverse = 0;
  std::vector<tEmulAdress> Blocks;  // completed, not resolved
  std::vector<tSignatureList> Signatures;
  bool HasGroupSection = false;  // version 6 on
  std::vector<TTableFileGroup> Groups;
  std::uint32_t VisibleGroup = 0;    // 0: none
  std::string VisibleGroupName;      // versions 4 and 5
  std::vector<TTableFileEntry> Entries;

  // Why a file was refused (BadVersion, Damaged): the field and its text.
  std::string Problem;

  bool SumMatches() const { return StoredSum == Sum; }
};

// Texts 433 and 434 in English, for a plugin that holds nothing there.
inline constexpr const char* kNothingLoadedText = "Nothing was loaded; the table is unchanged.";
inline constexpr const char* kDamagedAtFieldText = "The table file is damaged at the field:";

enum class TTableReadResult {
  Ok,
  Empty,       // text 45
  NotATable,   // text 25
  BadVersion,  // text 43 and the format number (Problem)
  Damaged,     // a count or number that cannot be right: text 434 and Problem
};

// Reads the text format from bytes. Never reads past them and allocates in
// proportion to them.
TTableReadResult ReadTableText(std::string_view bytes, TTableFileData& out);

// The table in memory as file bytes (the checksum in place): 8-bit when the
// table asks for it and its code page holds every text, else UTF-16.
std::string TableFileBytes();
// Writes the table into path through a temporary file renamed over it, so a
// failed save leaves the old file as it was; a failure is reported with text
// 272 and the system's reason. True when written.
bool WriteTableFile(const std::string& path);

// Reads a table file: load (both flags clear), merge (entries appended,
// groups merged by name) or language merge (another description language
// for the entries that are there).
void LoadTableFile(const std::string& path, bool merge, bool langMerge);

// Before a load replaces a changed table, the user is asked whether to save
// it (Yes, No, Cancel); "yes" runs save. True when the load may go on: the
// table is unchanged or empty, the user answered no, or the save succeeded
// (Cancel, or a cancelled or failed save, keeps the table and stops the load).
bool MayReplaceTable(const std::function<bool()>& save);

// The problem lines of the last load, merge or language merge (a kept float
// its entry's type cannot hold, a language not added, ...).
const std::vector<std::string>& TableLoadProblems();

// The file name the save command proposes: the file last loaded or saved,
// else one made from the game name.
std::string ProposedTableFileName();
// A chosen name gets ".kvq" unless it ends in ".k" and two more characters.
std::string AdjustTableFileName(const std::string& name);
// The file a load of a typed name reads: that name when something has it,
// else the name a save under it wrote (AdjustTableFileName) when that is a
// file, else the typed name ("road" loads road.kvq).
std::string TableFileToLoad(const std::string& typed);
// Characters a file name cannot hold become "-", brackets and braces round ones.
std::string MakeFileNameFromTitle(const std::string& title);
// The table's unsaved state in a new file, for a session that ends without
// asking (a signal): "NAME (recovered DATE TIME).kvq" in the first folder
// that takes it: beside the table's own file when that folder is the user's
// own (core/user_folders.h), then each of folders in order (a missing one is
// made). Each is reached from / by descriptor and written through it
// (plat::OpenOwnFolder): one with a folder on the way that another user
// owns or can change is passed over. Never over an existing file, and no
// message. The path written; or
// empty, and *why says for each folder tried why not ("" for an empty table).
std::string WriteRecoveryTable(const std::vector<std::string>& folders, std::string* why);
// NAME there: the table's file name, else its target's file name, each
// without folders and extension, else the game's name made a file name.
std::string RecoveredTableStem();
// Writes the table under a name the save dialog gave (adjusted first); on
// success the name becomes LoadFileName. Nothing for an empty table.
bool SaveTableAs(const std::string& chosen);
