/*
 * Splits a maps line into fields with one pointer moving left to right, checking the separator
 * after each number, and classifies a mapping from those parsed fields alone.
 */
#include "platform/maps_line.h"

#include <cstdlib>
#include <cstring>

#include "platform/proc_text.h"

namespace plat {

bool ParseMapsLine(const std::string& line, MapsLine& out) { return ParseMapsLine(line.c_str(), out); }

bool ParseMapsLine(const char* line, MapsLine& out) {
  // Callers reuse one MapsLine, so a line refused part way must not keep fields of the line
  // before.
  out = MapsLine{};
  const char* p = line;
  char* end = nullptr;
  out.start = std::strtoull(p, &end, 16);
  if (*end != '-') return false;
  out.end = std::strtoull(end + 1, &end, 16);
  // An empty range, start equal to end, passes.
  if (*end != ' ' || out.end < out.start) return false;
  p = end + 1;
  // The length test comes first so that p[4] and p + 5 stay inside the string.
  if (std::strlen(p) < 5 || p[4] != ' ') return false;
  out.read = p[0] == 'r';
  out.write = p[1] == 'w';
  out.exec = p[2] == 'x';
  out.shared = p[3] == 's';
  out.offset = std::strtoull(p + 5, &end, 16);
  if (*end != ' ') return false;
  out.devMajor = static_cast<std::uint32_t>(std::strtoul(end + 1, &end, 16));
  if (*end != ':') return false;
  out.devMinor = static_cast<std::uint32_t>(std::strtoul(end + 1, &end, 16));
  if (*end != ' ') return false;
  out.inode = std::strtoull(end + 1, &end, 10);
  // A mapping without a path may end right after its inode; path is then empty.
  if (*end != ' ' && *end != '\0') return false;
  p = end;
  while (*p == ' ') ++p;
  out.path = p;
  while (!out.path.empty() && (out.path.back() == '\n' || out.path.back() == '\r')) out.path.pop_back();
  out.deleted = StripDeletedSuffix(out.path);
  return true;
}

bool PrivateAnonymous(const MapsLine& m) {
  if (m.inode != 0 || m.devMajor != 0 || m.devMinor != 0 || m.shared || !m.read) return false;
  // rfind from position 0 matches only a prefix: "[stack:12]" passes, "[vdso]" does not.
  return m.path.empty() || m.path == "[heap]" || m.path.rfind("[stack", 0) == 0 || m.path.rfind("[anon:", 0) == 0;
}

}  // namespace plat
