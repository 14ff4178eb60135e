#pragma once
// The program's command line: a table file to open, the language plugin and
// the manual, the scan engine's thread count and buffer sizes, the
// undocumented mode. Read once by start-up after the settings are loaded, so
// what it sets overrides them.
#include <cstdint>
#include <string>
#include <vector>

// The table file named on the command line; empty when none is pending.
extern std::string PendingTable;
// The thread count of "np=" (1..4); 0: the machine's count stays.
extern std::uint8_t CmdThreadCount;

// One parameter: "np=", "b1=", "b2=", "undoc", "doc" in any case; anything
// else is ignored. A number the conversion refuses throws EConvertError.
void ParseCommandOption(const std::string& option, int index);

// The parameters after the program path. A table file (the line ends in
// ".kvq" or ".gh") is the whole line; "plugin NAME" and "manual NAME" (exact
// case) choose the plugin and the manual; otherwise every parameter is an
// option. Throws EConvertError from the first refused number: the options
// after it are not read.
void ReadCommandLine(const std::vector<std::string>& params);

// The name merged after a pending table with AutoMerge: the first "russian"
// (any case) replaced by "english", the rest of the name kept as it is
// (file names are case-sensitive). Empty when the name holds no "russian".
std::string MergeLanguageName(const std::string& tableName);

// The installer's request (parameter 1 exactly "INSTALL").
bool InstallerMode(const std::vector<std::string>& params);
