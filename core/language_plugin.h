#pragma once
// Language plugins: the file that carries every user-interface text. A plugin
// is UTF-16LE (with or without a byte-order mark) or 8-bit text in the ANSI
// code page, lines ending in CR and one more character:
//   1 "Korvanta Plugin", 2 the format version, 3-5 the translator's credit
//   (caption, name, e-mail), 6-660 texts 1-655, 661 the integrity sum (hex).
// The reader, the checks and the sum are here, Qt-free, so that the signing
// tool (tools/plugin_sign) computes exactly what the loader checks. What the
// texts do to the windows is the GUI's part (shell/plugin_texts.h).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

inline constexpr int kPluginTextCount = 655;
inline constexpr int kPluginLineCount = 661;
// Larger files are refused: the reader's buffer is of this size.
inline constexpr std::size_t kPluginMaxBytes = 131072;
inline constexpr const char* kPluginSignature = "Korvanta Plugin";

// The integrity sum: per character (position XOR code) x weight, 32-bit wrap;
// the weight moves on by the step after every line read. Shared by the loader
// and the signer; changing any of them makes every signed plugin unofficial.
inline constexpr std::uint32_t kPluginSumStart = 0x4B4F5256u;
inline constexpr std::int32_t kPluginWeightStart = 0x2F1;
inline constexpr std::int32_t kPluginWeightStep = 0x65;

// Versions this build accepts on line 2 ("8.05" is read by both widths).
bool PluginVersionAccepted(const std::string& version);

// The reader over one plugin file held whole in memory.
struct TPluginReader {
  std::string PluginBuffer;    // the file's bytes
  std::int32_t PluginPos = 1;  // 1-based: a byte (ANSI) or a 16-bit unit (UTF-16)
  std::uint8_t PluginMode = 0; // 0 not recognised, 1 ANSI, 2 UTF-16LE
  std::uint32_t PluginSum = kPluginSumStart;
  std::int32_t PluginWeight = kPluginWeightStart;
  bool HideTheText = false;
  // The line read last, as UTF-16 units (ANSI lines already converted).
  std::u16string Text;
  // Whether the line read last ended in a CR (not at the end of the data).
  bool LastEndedByCr = false;
  bool LastCrEndedTheData = false;  // that CR was the data's last character

  explicit TPluginReader(std::string bytes, bool hideTheText = false);
  std::int32_t PluginSize() const { return static_cast<std::int32_t>(PluginBuffer.size()); }
  std::int32_t PluginUnits() const { return PluginSize() / 2; }
  // Reads the next line into Text; true when the read began inside the data.
  // Apply allows the HideTheText mark.
  bool ReadPluginLine(bool Apply);
  // Text as UTF-8.
  std::string TextUtf8() const;
  // Byte offset of the next line's start.
  std::size_t ByteOffset() const;

 private:
  std::u16string readRaw(bool utf16, int maxUnits);
};

// What a read of a whole plugin found, without touching any global.
struct TPluginParse {
  bool Valid = false;          // signature and version accepted
  bool Failed = false;         // a text failed while being applied (650/651 empty)
  std::uint8_t Mode = 0;
  std::string Version;
  std::string CreditCaption, TranslatorName, TranslatorEmail;
  // Texts 1..655 as read (index 0 unused), before the fixed additions.
  std::vector<std::string> Texts;
  // The last text number read and applied (655 when all were).
  int AppliedThrough = 0;
  std::uint32_t ComputedSum = 0;
  std::uint32_t StoredSum = 0;
  bool SumLineRead = false;
  // Byte offset where line 661 begins (meaningful when all 660 lines ended in CR).
  std::size_t SumLineOffset = 0;
  bool SumLineAfterBareCr = false;  // line 660 ends in a CR that ends the file
  bool AllLinesTerminated = false;
  bool Official() const { return Valid && !Failed && SumLineRead && ComputedSum == StoredSum; }
};
TPluginParse ParsePlugin(const std::string& bytes, bool hideTheText);

// The entry LanTexts holds for text n read as t (leading/trailing blanks,
// colons, dashes; 482 gets 483 joined when it is read).
std::string WithFixedAddition(int n, const std::string& t);

// Texts 1..655 of the last load as read (with the HideTheText mark, without
// the fixed additions): what the controls show.
extern std::vector<std::string> LanTextsAsRead;
// Further tables the loader fills (index 0 unused).
extern std::string MonthNames[13];
// Text 8 followed by a blank (its second entry).
extern std::string LanText8Blank;
// The structure word (text 447) and its form before the last load.
extern std::string StructureWord;
extern std::string PrevStructureWord;
// The translator's credit of the loaded plugin (empty caption = none).
struct TTranslatorCredit {
  std::string Caption, Name, Email;
};
extern TTranslatorCredit TranslatorCredit;

enum class PluginLoadResult { Official, NotOfficial, Invalid };

struct TPluginLoadOutcome {
  PluginLoadResult Result = PluginLoadResult::Invalid;
  int AppliedThrough = 0;
};

// Path of a plugin: ProgramDir + "Plugin/" + name + ".lng".
std::string PluginPath(const std::string& name);

// Loads TSettings.LanguagePlugin: fills LanTexts, TypeNames, MonthNames, the
// pointer and structure words and the credit. A chosen file that is missing
// is named in a plain message and the shipped "english" takes its place, in
// the setting too. A missing, empty, unreadable or damaged file is named in
// a plain message that says what is wrong with it and how to restore it, and
// the program is asked to end, the setting going back to the plugin loaded last
// ("english" before any), so a later start is not ended by it again; a
// failing text or a wrong sum shows "This language plugin is not official!"
// and keeps the texts. The caller applies texts 1..AppliedThrough to its
// windows.
TPluginLoadOutcome LoadLanguagePlugin();
// The same for a named file (tests, the options dialog's preview).
TPluginLoadOutcome LoadLanguagePluginFile(const std::string& path);

// Formats "mm/dd/yyyy" by the date template (text 3).
std::string FormatDateByTemplate(const std::string& DateText);

// Builds a plugin file: UTF-16LE with a byte-order mark, CR LF after every
// line but the last; `lines` are the 661 lines in UTF-8 (the sum line is
// replaced by the computed sum, so it may be anything).
std::string BuildSignedPlugin(std::vector<std::string> lines);
// Reads the maintained source of a plugin: UTF-8, lines 1 to 660 separated by
// LF (a CR before it is dropped); false with a reason when the count is wrong.
bool PluginSourceLines(const std::string& utf8, std::vector<std::string>& lines, std::string& why);
// Writes the sum over line 661 of a plugin in memory (either encoding); false
// with a reason when the file cannot be signed (invalid, a failing text, fewer
// than 660 complete lines).
bool SignPluginBytes(std::string& bytes, std::string& why);
