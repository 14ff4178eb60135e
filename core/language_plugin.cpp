#include "core/language_plugin.h"
#include "core/program_title.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

#include "core/build_width.h"
#include "core/program_folder.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/value_types.h"
#include "platform/codepage.h"
#include "platform/trusted_file.h"

std::vector<std::string> LanTextsAsRead;
std::string MonthNames[13];
std::string LanText8Blank;
std::string StructureWord = "Structure";
std::string PrevStructureWord = "Structure";
TTranslatorCredit TranslatorCredit;

namespace {

constexpr const char* kNotOfficial = "This language plugin is not official!";
// The plugin the program ships.
constexpr const char* kShippedPlugin = "english";
// Shown without any plugin's texts, so in English: the file, what is wrong
// with it, and how to get it back.
// atStart: no plugin was loaded in this run yet, so the program ends before
// its session began and keeps the settings file as it was.
std::string invalidPluginText(const std::string& path, const std::string& what, bool atStart) {
  const std::size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
  const std::string shipped = std::string(kShippedPlugin) + ".lng";
  std::string restore = "To restore it, copy \"" + name + "\" from the program's package (its Plugin folder) into \"" +
                        folder + "\", or install the program again.";
  // Another language's file came from elsewhere. In a running session the
  // setting falls back; a start saves nothing, so the way to start meanwhile
  // is said.
  if (name != shipped)
    restore = "To restore it, copy \"" + name + "\" again into \"" + folder + "\" from where it came" +
              (atStart ? std::string("; until then, start the program with the parameters \"plugin ") + kShippedPlugin +
                             "\" to use the " + kShippedPlugin + " texts."
                       : std::string("; until then the program uses the language it had before."));
  return "The language file \"" + path + "\" " + what +
         ". The program cannot show its texts without it and ends now; nothing else was changed. " + restore;
}
// The name of the plugin loaded last; empty before the first.
std::string g_lastLoadedPlugin;

std::u16string signatureUtf16() { return plat::Utf8ToUtf16(kPluginSignature); }

// Low 32 bits of up to 8 hex digits ("" is 0); false for anything else.
bool parseSumLine(const std::string& s, std::uint32_t& value) {
  value = 0;
  if (s.size() > 8) return false;
  for (char c : s) {
    int d = (c >= '0' && c <= '9') ? c - '0'
            : (c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                     : -1;
    if (d < 0) return false;
    value = (value << 4) | static_cast<std::uint32_t>(d);
  }
  return true;
}

std::string hex8(std::uint32_t v) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s(8, '0');
  for (int i = 7; i >= 0; --i, v >>= 4) s[static_cast<std::size_t>(i)] = digits[v & 15];
  return s;
}

void appendUtf16le(std::string& out, std::u16string_view units) {
  for (char16_t u : units) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  }
}

}  // namespace

bool PluginVersionAccepted(const std::string& version) {
  return version == "8.05" || version == kProgramVersion;
}

TPluginReader::TPluginReader(std::string bytes, bool hideTheText)
    : PluginBuffer(std::move(bytes)), HideTheText(hideTheText) {}

std::u16string TPluginReader::readRaw(bool utf16, int maxUnits) {
  // Characters up to the first CR, the end of the data or the unit limit.
  const std::int32_t end = utf16 ? PluginUnits() : PluginSize();
  std::int32_t limit = end;
  if (maxUnits >= 0 && PluginPos - 1 + maxUnits < limit) limit = PluginPos - 1 + maxUnits;
  std::u16string units;   // UTF-16 mode
  std::string bytes;      // ANSI mode
  std::int32_t pos = PluginPos;
  bool cr = false;
  while (pos <= limit) {
    std::uint16_t code;
    if (utf16) {
      const auto lo = static_cast<unsigned char>(PluginBuffer[static_cast<std::size_t>(2 * (pos - 1))]);
      const auto hi = static_cast<unsigned char>(PluginBuffer[static_cast<std::size_t>(2 * (pos - 1) + 1)]);
      code = static_cast<std::uint16_t>(lo | (hi << 8));
    } else {
      code = static_cast<unsigned char>(PluginBuffer[static_cast<std::size_t>(pos - 1)]);
    }
    if (code == 13) {
      cr = true;
      break;
    }
    if (utf16) units.push_back(static_cast<char16_t>(code));
    else bytes.push_back(static_cast<char>(code));
    ++pos;
  }
  // A CR takes the character after it along, whatever it is; a CR that ends
  // the data has none, and the next line starts right after it.
  PluginPos = cr ? std::min(pos + 2, end + 1) : pos;
  LastEndedByCr = cr;
  LastCrEndedTheData = cr && pos == end;

  // The comment cut, then the sum over what is left.
  std::uint32_t sum = PluginSum;
  const auto weight = static_cast<std::uint32_t>(PluginWeight);
  if (utf16) {
    if (std::size_t c = units.find(u"//"); c != std::u16string::npos) units.resize(c);
    for (std::size_t i = 0; i < units.size(); ++i)
      sum += ((static_cast<std::uint32_t>(i + 1)) ^ static_cast<std::uint32_t>(units[i])) * weight;
  } else {
    if (std::size_t c = bytes.find("//"); c != std::string::npos) bytes.resize(c);
    for (std::size_t i = 0; i < bytes.size(); ++i)
      sum += ((static_cast<std::uint32_t>(i + 1)) ^ static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i]))) *
             weight;
  }
  PluginSum = sum;
  PluginWeight = static_cast<std::int32_t>(static_cast<std::uint32_t>(PluginWeight) +
                                           static_cast<std::uint32_t>(kPluginWeightStep));
  if (utf16) return units;
  return plat::Utf8ToUtf16(plat::AnsiToUtf8(bytes));
}

bool TPluginReader::ReadPluginLine(bool Apply) {
  bool began;
  if (PluginPos == 1 && PluginMode == 0) {
    // Line 1 says the encoding: UTF-16 with or without a byte-order mark,
    // else 8-bit text.
    began = PluginUnits() >= 1;
    const std::u16string signature = signatureUtf16();
    Text = readRaw(true, 20);
    if (Text == signature || (!Text.empty() && Text.substr(1) == signature)) {
      PluginMode = 2;
      Text = signature;
    } else {
      PluginPos = 1;
      began = PluginSize() >= 1;
      Text = readRaw(false, -1);
      if (Text == signature) PluginMode = 1;
    }
  } else {
    const bool utf16 = PluginMode == 2;
    began = PluginPos <= (utf16 ? PluginUnits() : PluginSize());
    Text = readRaw(utf16, -1);
  }
  // The mark is put in after summing: it never changes the sum.
  if (HideTheText && Apply && Text.size() > 1) Text.insert(1, u"'");
  return began;
}

std::string TPluginReader::TextUtf8() const { return plat::Utf16ToUtf8(Text); }

std::size_t TPluginReader::ByteOffset() const {
  const auto units = static_cast<std::size_t>(PluginPos - 1);
  return PluginMode == 2 ? 2 * units : units;
}

TPluginParse ParsePlugin(const std::string& bytes, bool hideTheText) {
  TPluginParse p;
  p.Texts.assign(kPluginTextCount + 1, std::string());
  if (bytes.size() > kPluginMaxBytes) return p;
  TPluginReader r(bytes, hideTheText);
  r.ReadPluginLine(false);
  p.Mode = r.PluginMode;
  if (r.PluginMode == 0) return p;
  bool terminated = r.LastEndedByCr;
  r.ReadPluginLine(false);
  terminated = terminated && r.LastEndedByCr;
  p.Version = r.TextUtf8();
  if (!PluginVersionAccepted(p.Version)) return p;
  p.Valid = true;
  // The credit lines are never marked: the name and address build a link.
  std::string* credit[] = {&p.CreditCaption, &p.TranslatorName, &p.TranslatorEmail};
  for (std::string* field : credit) {
    r.ReadPluginLine(false);
    terminated = terminated && r.LastEndedByCr;
    *field = r.TextUtf8();
  }
  for (int n = 1; n <= kPluginTextCount; ++n) {
    r.ReadPluginLine(n != 3);  // text 3, the date template, stays unmarked
    terminated = terminated && r.LastEndedByCr;
    // The signature grid's headers are built from the first character of 650
    // and 651: an empty one is a damaged plugin.
    if ((n == 650 || n == 651) && r.Text.empty()) {
      p.Failed = true;
      break;
    }
    p.Texts[static_cast<std::size_t>(n)] = r.TextUtf8();
    p.AppliedThrough = n;
  }
  p.AllLinesTerminated = terminated && !p.Failed;
  if (!p.Failed) {
    // The sum line adds nothing to the sum.
    const std::uint32_t kept = r.PluginSum;
    p.SumLineOffset = r.ByteOffset();
    p.SumLineAfterBareCr = r.LastCrEndedTheData;
    const bool began = r.ReadPluginLine(false);
    r.PluginSum = kept;
    p.SumLineRead = began && parseSumLine(r.TextUtf8(), p.StoredSum);
  }
  p.ComputedSum = r.PluginSum;
  return p;
}

std::string WithFixedAddition(int n, const std::string& t) {
  switch (n) {
    case 12: case 13: case 14: case 15: case 18: case 19: case 20: case 31: case 32: case 33:
      return " " + t;
    case 17: case 27: case 38:
      return t + " ";
    case 21: case 35: case 36:
      return " " + t + " ";
    case 174: case 175: case 176: case 287: case 288:
      return t + ":";
    case 293: case 294:
      return t + " - ";
    default:
      return t;
  }
}

std::string PluginPath(const std::string& name) { return ProgramDir + "Plugin/" + name + ".lng"; }

namespace {

// Run as root, the texts root is shown (the questions it answers among
// them) come only from a file nobody else could have written: why this one
// is not such a file, or empty.
std::string untrustedForRoot(const std::string& path) {
  if (::geteuid() != 0) return {};
  const std::string why = plat::UntrustedReason(path, plat::TrustedOwner::OwnerOrRoot);
  return why.empty() ? why : why + ", so another user could have written it";
}

}  // namespace

TPluginLoadOutcome LoadLanguagePlugin() {
  const std::string chosen = Settings.LanguagePlugin.str();
  const std::string path = PluginPath(chosen);
  struct stat st {};
  const bool present = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  const std::string untrusted = present ? untrustedForRoot(path) : std::string();
  TPluginLoadOutcome out;
  if ((!present || !untrusted.empty()) && chosen != kShippedPlugin) {
    // A wrong name (mistyped after "plugin", or none) must not end this and
    // every later start: the shipped plugin takes its place in the setting.
    ShowPlainMessage((present ? "Language plugin file not read: " + path + " (" + untrusted + ")"
                              : "Language plugin file not found: " + path) +
                     " - the " + kShippedPlugin + " plugin is used instead.");
    Settings.LanguagePlugin.set(kShippedPlugin);
    out = LoadLanguagePluginFile(PluginPath(kShippedPlugin));
  } else {
    out = LoadLanguagePluginFile(path);
  }
  if (out.Result == PluginLoadResult::Invalid) {
    // The program ends; the setting it saves names a plugin that loaded.
    Settings.LanguagePlugin.set(g_lastLoadedPlugin.empty() ? kShippedPlugin : g_lastLoadedPlugin);
  } else {
    g_lastLoadedPlugin = Settings.LanguagePlugin.str();
  }
  return out;
}

TPluginLoadOutcome LoadLanguagePluginFile(const std::string& path) {
  TPluginLoadOutcome out;
  KeepTypeNamesAsPrevious();
  PrevStructureWord = StructureWord;

  auto invalid = [&](const std::string& what) {
    ShowPlainMessage(invalidPluginText(path, what, g_lastLoadedPlugin.empty()));
    TerminateApplication();
    out.Result = PluginLoadResult::Invalid;
    return out;
  };
  const std::string tooLarge = "is larger than any language file (" + std::to_string(kPluginMaxBytes) + " bytes at most)";
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return invalid(errno == ENOENT ? "is missing" : "cannot be read (" + std::string(std::strerror(errno)) + ")");
  if (!S_ISREG(st.st_mode)) return invalid("is not a file");
  if (const std::string why = untrustedForRoot(path); !why.empty()) return invalid("is not read: " + why);
  if (st.st_size == 0) return invalid("is empty");
  // A file larger than the reader's buffer is never read.
  if (static_cast<std::uint64_t>(st.st_size) > kPluginMaxBytes) return invalid(tooLarge);
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return invalid("cannot be read (" + std::string(std::strerror(errno ? errno : EIO)) + ")");
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() > kPluginMaxBytes) return invalid(tooLarge);

  const TPluginParse p = ParsePlugin(bytes, Settings.HideTheText != 0);
  if (!p.Valid) return invalid("is damaged or is not a language file of this version of the program");

  TranslatorCredit = {p.CreditCaption, p.TranslatorName, p.TranslatorEmail};
  LanTextsAsRead = p.Texts;
  LanTexts.assign(kPluginTextCount + 1, std::string());
  for (int n = 1; n <= p.AppliedThrough; ++n)
    LanTexts[static_cast<std::size_t>(n)] = WithFixedAddition(n, p.Texts[static_cast<std::size_t>(n)]);
  // 483 only completes 482's entry.
  if (p.AppliedThrough >= 483) {
    LanTexts[482] = p.Texts[482] + " (" + p.Texts[483] + ")";
    LanTexts[483].clear();
  }
  LanText8Blank = LanTexts[8] + " ";
  for (int m = 1; m <= 12; ++m) MonthNames[m] = LanTexts[static_cast<std::size_t>(69 + m)];
  TypeNamesFromLanTexts();
  if (!LanTexts[447].empty()) StructureWord = LanTexts[447];

  out.AppliedThrough = p.AppliedThrough;
  // One warning, whether a text failed or the sum differs.
  if (p.Official()) {
    out.Result = PluginLoadResult::Official;
  } else {
    ShowPlainMessage(kNotOfficial);
    out.Result = PluginLoadResult::NotOfficial;
  }
  return out;
}

std::string FormatDateByTemplate(const std::string& DateText) {
  const std::string d = DateText + std::string(DateText.size() < 10 ? 10 - DateText.size() : 0, ' ');
  const std::string month = d.substr(0, 2), day = d.substr(3, 2), year = d.substr(6, 4), shortYear = d.substr(8, 2);
  auto number = [](const std::string& two) {
    int v = 0;
    for (char c : two)
      if (c >= '0' && c <= '9') v = v * 10 + (c - '0');
    return v;
  };
  int m = number(month);
  if (m < 1 || m > 12) m = 1;
  std::string s = LanText(3);
  auto put = [&s](const char* token, const std::string& value) {
    const std::string t(token);
    if (std::size_t at = s.find(t); at != std::string::npos) s.replace(at, t.size(), value);
  };
  put("<yyyy>", year);
  put("<yy>", shortYear);
  put("<mm>", month);
  put("<ms>", MonthNames[m]);
  put("<dd>", day);
  put("<d>", std::to_string(number(day)));
  put("<m>", std::to_string(number(month)));
  return s;
}

std::string BuildSignedPlugin(std::vector<std::string> lines) {
  lines.resize(kPluginLineCount);
  std::string bytes("\xFF\xFE", 2);
  for (int i = 0; i < kPluginLineCount; ++i) {
    if (i == kPluginLineCount - 1) {
      appendUtf16le(bytes, u"00000000");
    } else {
      appendUtf16le(bytes, plat::Utf8ToUtf16(lines[static_cast<std::size_t>(i)]));
      appendUtf16le(bytes, u"\r\n");
    }
  }
  std::string why;
  SignPluginBytes(bytes, why);
  return bytes;
}

bool PluginSourceLines(const std::string& utf8, std::vector<std::string>& lines, std::string& why) {
  lines.clear();
  std::size_t start = 0;
  while (start < utf8.size()) {
    std::size_t end = utf8.find('\n', start);
    if (end == std::string::npos) end = utf8.size();
    std::string line = utf8.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find('\r') != std::string::npos) {
      why = "a CR inside line " + std::to_string(lines.size() + 1);
      return false;
    }
    lines.push_back(std::move(line));
    start = end + 1;
  }
  if (lines.size() != static_cast<std::size_t>(kPluginLineCount - 1)) {
    why = "expected " + std::to_string(kPluginLineCount - 1) + " lines, found " + std::to_string(lines.size());
    return false;
  }
  return true;
}

bool SignPluginBytes(std::string& bytes, std::string& why) {
  if (bytes.size() > kPluginMaxBytes) {
    why = "larger than " + std::to_string(kPluginMaxBytes) + " bytes";
    return false;
  }
  const TPluginParse p = ParsePlugin(bytes, false);
  if (!p.Valid) {
    why = "not a plugin: bad signature line or version";
    return false;
  }
  if (p.Failed) {
    why = "text 650 or 651 is empty";
    return false;
  }
  if (!p.AllLinesTerminated) {
    why = "fewer than 660 lines ending in CR LF";
    return false;
  }
  // Line 661 is rewritten whole: whatever stood there (a line break, a short
  // or long sum) goes.
  std::string signedBytes = bytes.substr(0, p.SumLineOffset);
  // A bare CR at the very end would take the sum's first character along
  // when read back: it gets its LF.
  if (p.SumLineAfterBareCr) {
    if (p.Mode == 2) appendUtf16le(signedBytes, u"\n");
    else signedBytes += '\n';
  }
  const std::string sum = hex8(p.ComputedSum);
  if (p.Mode == 2) appendUtf16le(signedBytes, plat::Utf8ToUtf16(sum));
  else signedBytes += sum;
  if (signedBytes.size() > kPluginMaxBytes) {
    why = "the signed file would be larger than " + std::to_string(kPluginMaxBytes) + " bytes";
    return false;
  }
  bytes = std::move(signedBytes);
  return true;
}
