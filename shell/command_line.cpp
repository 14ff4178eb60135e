#include "shell/command_line.h"

#include <cctype>

#include "core/build_width.h"
#include "core/convert_error.h"
#include "core/program_folder.h"
#include "core/settings.h"
#include "core/text_util.h"
#include "scan/scan_buffers.h"

std::string PendingTable;
std::uint8_t CmdThreadCount = 0;

namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The runtime's text-to-integer conversion: an optional sign and decimal
// digits within 32 signed bits, blanks around allowed.
std::int32_t strToInt(const std::string& text) {
  std::string t = TrimBlanks(text);
  bool negative = false;
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
    negative = t[0] == '-';
    t.erase(0, 1);
  }
  const std::int64_t magnitude = StrToDec32(t);  // throws on anything else
  const std::int64_t v = negative ? -magnitude : magnitude;
  if (v > INT32_MAX || v < INT32_MIN) throw EConvertError(text);
  return static_cast<std::int32_t>(v);
}

// A size with an optional "k" or "m". A negative number or a product beyond
// 32 bits is refused as a conversion error rather than wrapped into a
// buffer size of gigabytes.
std::uint32_t sizeValue(const std::string& text) {
  if (text.empty()) return 0;
  std::uint64_t unit = 1;
  std::string digits = text;
  if (digits.back() == 'k') unit = 1024;
  if (digits.back() == 'm') unit = 1048576;
  if (unit != 1) digits.pop_back();
  const std::int32_t n = strToInt(digits);
  const std::uint64_t bytes = static_cast<std::uint64_t>(n < 0 ? 0 : n) * unit;
  if (n < 0 || bytes > 0xFFFFFFFFull) throw EConvertError(text);
  return static_cast<std::uint32_t>(bytes);
}

}  // namespace

void ParseCommandOption(const std::string& option, int /*index*/) {
  if (option.size() < 3) return;
  const std::string o = lower(option);
  if (o.rfind("np=", 0) == 0) {
    std::uint8_t n = static_cast<std::uint8_t>(strToInt(o.substr(3)) & 0xFF);
    CmdThreadCount = n > 4 ? 4 : n;
  } else if (o.rfind("b1=", 0) == 0) {
    const std::uint32_t size = sizeValue(o.substr(3));
    ScanBlockSize = size <= kMinScanBlockSize ? kMinScanBlockSize : size;
  } else if (o.rfind("b2=", 0) == 0) {
    const std::uint32_t size = sizeValue(o.substr(3));
    // A sieve window of 0 bytes would stop every sieve: kept as it is.
    if (size != 0) ScanAreaSize = size < ScanBlockSize ? size : ScanBlockSize;
  } else if (o == "undoc") {
    Settings.UndocumentedMode = 1;
  } else if (o == "doc") {
    Settings.UndocumentedMode = 0;
  }
}

void ReadCommandLine(const std::vector<std::string>& params) {
  if (params.empty()) return;
  std::string line;
  for (const std::string& p : params) line += (line.empty() ? "" : " ") + p;
  const std::string low = lower(line);
  if (endsWith(low, ".kvq") || endsWith(low, ".gh")) {
    // File names are case-sensitive here: the name keeps its case.
    const std::size_t start = line.find_first_not_of(' ');
    PendingTable = start == std::string::npos ? std::string() : line.substr(start);
    return;
  }
  if (params[0] == "plugin") {
    // set() cuts to the field's 80 bytes.
    Settings.LanguagePlugin.set(params.size() > 1 ? params[1] : std::string());
    return;
  }
  if (params[0] == "manual") {
    // A manual is a file of the Help folder: a name with path parts is refused.
    if (params.size() > 1 && !IsPlainName(params[1])) return;
    Settings.ManualLanguage.set(params.size() > 1 ? params[1] : std::string());
    const std::string name = Settings.ManualLanguage.str();
    if (lower(name) == (kBuild64 ? "russian" : "english")) Settings.ManualLanguage.set(name + "2");
    return;
  }
  for (std::size_t i = 0; i < params.size(); ++i) ParseCommandOption(params[i], static_cast<int>(i + 1));
}

bool InstallerMode(const std::vector<std::string>& params) { return !params.empty() && params[0] == "INSTALL"; }

std::string MergeLanguageName(const std::string& tableName) {
  const std::size_t at = lower(tableName).find("russian");
  if (at == std::string::npos) return {};
  std::string name = tableName;
  name.replace(at, 7, "english");
  return name;
}
