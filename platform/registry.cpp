/*
 * Parses registry export text into a RegistryKey's list of values, and deletes values by rewriting
 * the user's file. Text passes through ReadPhysicalLines, JoinLines, GroupOf and ParseValueLine,
 * and open() and deleteValue() both take this path, so they agree on what a line means. Lookups
 * use the copy that open() made, while deletion reads the file again and maps each logical line
 * back to its physical lines. The two path overrides are the only state shared between keys, and a
 * mutex guards them.
 */
#include "platform/registry.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>

#include "platform/file_util.h"
#include "platform/trusted_file.h"

namespace plat {
namespace {

std::mutex g_pathLock;
// Index 0 is Machine and 1 is User; an empty entry means the default file. Touch it only under
// g_pathLock.
std::string g_paths[2];

std::string DefaultFile(RegScope scope) {
  if (scope == RegScope::Machine) return "/etc/korvanta/registry.ini";
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A variable that is set but empty counts as unset, here and for HOME below.
  if (xdg && *xdg) return std::string(xdg) + "/korvanta/registry.ini";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.config/korvanta/registry.ini";
}

// Changes A to Z only, whatever the locale, so the bytes of UTF-8 letters must match exactly.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Key paths compare without the slashes at either end.
std::string_view TrimKey(std::string_view s) {
  s = Trim(s);
  while (!s.empty() && (s.front() == '\\' || s.front() == '/')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '\\' || s.back() == '/')) s.remove_suffix(1);
  return s;
}

// Reads a quoted text starting at s[i] == '"'; i ends after the closing quote.
std::optional<std::string> ReadQuoted(std::string_view s, std::size_t& i) {
  std::string out;
  for (++i; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      ++i;
      return out;
    }
    // A backslash makes the next character literal, whatever it is: \" does not end the text, and
    // \n gives a plain n.
    if (c == '\\' && i + 1 < s.size()) c = s[++i];
    out += c;
  }
  // The text ended without a closing quote.
  return std::nullopt;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = LowerAscii(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Digits pair up from the left and separators are optional: "0a,1F,7" gives the bytes 0A 1F 07.
// Any other character rejects the whole text.
std::optional<std::string> ReadHexBytes(std::string_view s) {
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == ',' || c == ' ' || c == '\t') {
      ++i;
      continue;
    }
    int hi = HexDigit(c);
    int lo = i + 1 < s.size() ? HexDigit(s[i + 1]) : -1;
    if (hi < 0) return std::nullopt;
    if (lo < 0) {  // a single digit stands for the byte 0x0N
      out += static_cast<char>(hi);
      ++i;
    } else {
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    }
  }
  return out;
}

// One logical line of the file: its text with continuations joined, and the
// range of physical lines it came from.
struct Line {
  std::string text;
  std::size_t first = 0, last = 0;
};

std::vector<std::string> ReadPhysicalLines(const std::string& path, bool& ok) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  // Tells a file that cannot be opened from an empty one, since both give no lines.
  ok = static_cast<bool>(in);
  std::string l;
  while (ok && std::getline(in, l)) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(l);
  }
  return lines;
}

std::vector<Line> JoinLines(const std::vector<std::string>& phys) {
  std::vector<Line> out;
  for (std::size_t i = 0; i < phys.size(); ++i) {
    Line line{phys[i], i, i};
    // "hex:" data continues over lines that end in a backslash.
    while (Trim(line.text).ends_with('\\') && line.text.find("=hex") != std::string::npos &&
           line.last + 1 < phys.size()) {
      std::string_view t = Trim(line.text);
      // t views line.text, so the new text is built completely before it replaces the old one.
      line.text = std::string(t.substr(0, t.size() - 1)) + std::string(Trim(phys[++line.last]));
    }
    // Skips the lines just joined; the loop's own step then moves to the next one.
    i = line.last;
    out.push_back(std::move(line));
  }
  return out;
}

// Group name of a "[...]" line, or nullopt.
std::optional<std::string_view> GroupOf(std::string_view text) {
  text = Trim(text);
  if (text.size() < 2 || text.front() != '[' || text.back() != ']') return std::nullopt;
  return TrimKey(text.substr(1, text.size() - 2));
}

bool IsComment(std::string_view text) {
  text = Trim(text);
  return text.empty() || text.front() == ';' || text.front() == '#';
}

std::optional<RegValue> ParseValueLine(std::string_view text) {
  text = Trim(text);
  RegValue v;
  std::size_t i = 0;
  if (text.starts_with('"')) {
    auto name = ReadQuoted(text, i);
    if (!name) return std::nullopt;
    v.Name = *name;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i >= text.size() || text[i] != '=') return std::nullopt;
  } else if (text.starts_with('@')) {
    // Only blanks may stand between "@" and "=". The name stays empty.
    i = text.find('=');
    if (i == std::string_view::npos || !Trim(text.substr(1, i - 1)).empty()) return std::nullopt;
  } else {
    i = text.find('=');
    if (i == std::string_view::npos) return std::nullopt;
    v.Name = std::string(Trim(text.substr(0, i)));
    // An empty name must be written as "@" or as a pair of quotes.
    if (v.Name.empty()) return std::nullopt;
  }
  std::string_view data = Trim(text.substr(i + 1));
  // The start of the data chooses the type. Once a quote or known prefix matches, bad data rejects
  // the line instead of falling back to bare text.
  if (data.starts_with('"')) {
    std::size_t j = 0;
    auto s = ReadQuoted(data, j);
    if (!s || !Trim(data.substr(j)).empty()) return std::nullopt;
    v.Type = RegType::String;
    v.Data = *s;
  } else if (data.size() >= 4 && SameName(data.substr(0, 4), "hex:")) {
    auto bytes = ReadHexBytes(data.substr(4));
    if (!bytes) return std::nullopt;
    v.Type = RegType::Binary;
    v.Data = *bytes;
  } else if (data.size() >= 6 && SameName(data.substr(0, 6), "dword:")) {
    std::string_view digits = Trim(data.substr(6));
    // Eight hex digits fill 32 bits exactly, so n cannot overflow below.
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    std::uint32_t n = 0;
    for (char c : digits) {
      int d = HexDigit(c);
      if (d < 0) return std::nullopt;
      n = n * 16 + static_cast<std::uint32_t>(d);
    }
    v.Type = RegType::DWord;
    // Lowest byte first, whatever the machine's own order: dword:0000000a is stored as 0A 00 00
    // 00.
    for (int k = 0; k < 4; ++k) v.Data += static_cast<char>((n >> (8 * k)) & 0xFF);
  } else if (data.size() >= 4 && SameName(data.substr(0, 4), "hex(")) {
    return std::nullopt;  // hex(n): other registry types have no use here
  } else {
    v.Type = RegType::String;  // a bare INI text
    v.Data = std::string(data);
  }
  return v;
}

}  // namespace

// Returns a copy, so the caller may use the path after the lock is released.
std::string RegistryFile(RegScope scope) {
  std::lock_guard<std::mutex> g(g_pathLock);
  const std::string& p = g_paths[scope == RegScope::Machine ? 0 : 1];
  return p.empty() ? DefaultFile(scope) : p;
}

void SetRegistryFile(RegScope scope, const std::string& path) {
  std::lock_guard<std::mutex> g(g_pathLock);
  g_paths[scope == RegScope::Machine ? 0 : 1] = path;
}

bool RegistryKey::open(RegScope scope, std::string_view keyPath) {
  // Closing first means that a failed open leaves no values of an earlier key behind.
  close();
  const std::string file = RegistryFile(scope);
  // The machine's values name programs the program runs: only root may have
  // written them.
  if (scope == RegScope::Machine && !UntrustedReason(file, TrustedOwner::RootOnly).empty()) return false;
  bool ok = false;
  auto lines = JoinLines(ReadPhysicalLines(file, ok));
  if (!ok) return false;
  std::string_view key = TrimKey(keyPath);
  bool inKey = false;
  for (const auto& line : lines) {
    if (auto group = GroupOf(line.text)) {
      inKey = SameName(*group, key);
      // Once set it stays set: a key without values still opens, and groups that repeat the key's
      // name add their values to the same list.
      m_open = m_open || inKey;
      continue;
    }
    if (!inKey || IsComment(line.text)) continue;
    auto v = ParseValueLine(line.text);
    // A line that does not parse is skipped and does not make the open fail.
    if (v && !value(v->Name)) m_values.push_back(std::move(*v));
  }
  if (m_open) {
    m_scope = scope;
    // Kept trimmed, because deleteValue compares it with the trimmed names from GroupOf.
    m_key = std::string(key);
  }
  return m_open;
}

void RegistryKey::close() {
  m_open = false;
  m_key.clear();
  m_values.clear();
}

// The pointer leads into m_values, so it must not be used after the next open, close or successful
// deleteValue.
const RegValue* RegistryKey::value(std::string_view name) const {
  for (const auto& v : m_values)
    if (SameName(v.Name, name)) return &v;
  return nullptr;
}

// out is left as it was when the result is false.
bool RegistryKey::readString(std::string_view name, std::string& out) const {
  const RegValue* v = value(name);
  if (!v || v->Type != RegType::String) return false;
  out = v->Data;
  return true;
}

bool RegistryKey::deleteValue(std::string_view name) {
  // The machine's file is the administrator's: the program never writes it.
  if (!m_open || m_scope == RegScope::Machine || !value(name)) return false;
  std::string path = RegistryFile(m_scope);
  bool ok = false;
  // The lines are read afresh because m_values does not record where in the file a value stood.
  auto phys = ReadPhysicalLines(path, ok);
  if (!ok) return false;
  std::vector<bool> drop(phys.size(), false);
  bool inKey = false, found = false;
  for (const auto& line : JoinLines(phys)) {
    if (auto group = GroupOf(line.text)) {
      inKey = SameName(*group, m_key);
      continue;
    }
    if (!inKey || IsComment(line.text)) continue;
    auto v = ParseValueLine(line.text);
    // Every repeat of the name goes, not just the first. Otherwise a later one, which open() had
    // passed over, would appear as the value at the next open.
    if (v && SameName(v->Name, name)) {
      // Covers the continuation lines too, which would be left as stray text without their first
      // line.
      for (std::size_t i = line.first; i <= line.last; ++i) drop[i] = true;
      found = true;
    }
  }
  if (!found) return false;
  std::vector<std::string> kept;
  // Comments, other keys and lines that do not parse are carried over in their order.
  for (std::size_t i = 0; i < phys.size(); ++i)
    if (!drop[i]) kept.push_back(phys[i]);
  std::string body;
  for (const auto& l : kept) body += l + "\n";
  if (!WriteFileAtomic(path, body)) return false;
  // Done only after the write succeeded, so a failed deletion leaves the value in memory as well
  // as in the file.
  std::erase_if(m_values, [&](const RegValue& v) { return SameName(v.Name, name); });
  return true;
}

}  // namespace plat
