/*
 * Writes and reads the three kinds of list file and copies the target's live module and region
 * lists into the structs they carry. A writer gathers its lines in a ListWriter and saves them in
 * one go; a reader loads the whole file through a ListReader, checks the kind line and then takes
 * the lines in the order they were written. That order is the only structure a file has, so a
 * writer and its reader must change together. Reading a map also shifts regions to where their
 * modules lie now.
 */
#include "scan/step_lists.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/io_error.h"
#include "core/module_list.h"
#include "core/region_list.h"
#include "core/settings.h"
#include "core/text_util.h"
#include "platform/codepage.h"
#include "platform/file_util.h"

namespace {


[[noreturn]] void raiseErrno(int err) { throw EInOutError(EInOutError::FromErrno(err)); }

// Sixteen digits and the closing zero fit the buffer. The value 0 gives "0", not an empty line,
// which would end a map early.
std::string hexText(std::uint64_t v) {
  char buf[20];
  std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(v));
  return buf;
}

std::uint64_t hexValue(const std::string& line) {
  // Sixteen digits fill 64 bits exactly, so the sum below cannot overflow; "1A" gives 1 * 16 + 10
  // = 26.
  if (line.empty() || line.size() > 16) return 0;
  std::uint64_t v = 0;
  for (char c : line) {
    const int d = HexDigitValue(c);
    if (d < 0) return 0;
    v = v * 16 + static_cast<unsigned>(d);
  }
  return v;
}

// Collects the lines of a list and writes the file in one go.
class ListWriter {
 public:
  explicit ListWriter(const char* kind) { line(kind); }
  void line(const std::string& utf8) {
    std::u16string text = plat::Utf8ToUtf16(utf8);
    text += u"\r\n";
    // Low byte first, to agree with the byte order mark: "A" becomes 41 00.
    for (char16_t c : text) {
      m_bytes.push_back(static_cast<char>(c & 0xFF));
      m_bytes.push_back(static_cast<char>(c >> 8));
    }
  }
  // The list is written whole or not at all.
  void save(const std::string& path) {
    int err = 0;
    // A failure that left no error code is raised as EIO, so the error never carries 0.
    if (!plat::WriteFileAtomic(path, m_bytes, &err, plat::FileModeOf::Private)) raiseErrno(err ? err : EIO);
  }

 private:
  // Set before the constructor's body runs, so the mark stands ahead of the kind line.
  std::string m_bytes{"\xFF\xFE", 2};
};

// Reads a list line by line: a line ends at CR, LF or CR LF; past the end a
// read gives an empty line.
class ListReader {
 public:
  explicit ListReader(const std::string& path) {
    int fd = plat::OpenNoFollow(path, O_RDONLY);
    if (fd < 0) raiseErrno(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
      // Opening a folder for reading can succeed, so it is refused here. The code is saved before
      // close, which may change errno.
      int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
      ::close(fd);
      raiseErrno(err);
    }
    std::string bytes;
    char buf[4096];
    for (;;) {
      ssize_t got = ::read(fd, buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        int err = errno;
        ::close(fd);
        raiseErrno(err);
      }
      if (got == 0) break;
      bytes.append(buf, static_cast<std::size_t>(got));
    }
    ::close(fd);
    // The byte order mark is optional. Without one the text starts at byte 0 and is still taken as
    // low byte first.
    std::size_t start = (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') ? 2 : 0;
    m_text.reserve((bytes.size() - start) / 2);
    // An odd byte at the end makes no whole character and is dropped.
    for (std::size_t i = start; i + 1 < bytes.size(); i += 2)
      m_text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                             static_cast<unsigned char>(bytes[i + 1]) << 8));
  }

  std::string line() {
    std::size_t begin = m_pos;
    while (m_pos < m_text.size() && m_text[m_pos] != u'\r' && m_text[m_pos] != u'\n') ++m_pos;
    std::u16string_view text(m_text.data() + begin, m_pos - begin);
    if (m_pos < m_text.size()) {
      // CR LF counts as one line end; taken as two, it would put an empty line after each line and
      // end the lists at once.
      if (m_text[m_pos] == u'\r' && m_pos + 1 < m_text.size() && m_text[m_pos + 1] == u'\n') ++m_pos;
      ++m_pos;
    }
    return plat::Utf16ToUtf8(text);
  }

 private:
  std::u16string m_text;
  std::size_t m_pos = 0;
};

std::string nameAfterLastSlash(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Empties a region list before it is read again; the counts start over only
// when there was a list to empty.
void clearRegionList(std::vector<StepRegion>& List, std::uint32_t& RegionCount, std::uint64_t& RegionTotal) {
  if (List.empty()) return;
  List.clear();
  RegionCount = 0;
  RegionTotal = 0;
}

}  // namespace

std::vector<StepModule> TargetStepModules() {
  std::vector<StepModule> out;
  out.reserve(ModuleList.Count());
  for (const auto& m : ModuleList.Items)
    out.push_back({m->FileName, m->Addr, m->Size, m->FileNameLOWER, m->Name, m->NameLOWER});
  return out;
}

std::vector<StepRegion> TargetStepRegions() {
  std::vector<StepRegion> out;
  out.reserve(ScanRegions.size());
  // The values fill StepRegion by position, so their order must follow its fields.
  for (const TypeMapProcess& r : ScanRegions) out.push_back({r.FileName, r.Addr, r.AddrModule, r.Size, r.Num});
  return out;
}

void WriteModuleList(const std::string& FileName, const std::vector<StepModule>& modules) {
  ListWriter w("mod");
  for (const StepModule& m : modules) {
    w.line(m.FileName);
    w.line(hexText(m.Addr));
    w.line(hexText(m.Size));
  }
  w.save(FileName);
}

void WriteFolderList(const std::string& FileName, const std::vector<StepRegion>& regions) {
  ListWriter w("fol");
  for (const StepRegion& r : regions) w.line(r.FileName);
  w.save(FileName);
}

void WriteRegionMap(const std::string& FileName, const std::vector<StepRegion>& regions) {
  ListWriter w("map");
  // A region without a module writes an empty name line but still has its address line, which is
  // what the reader tests for the end.
  for (const StepRegion& r : regions) {
    w.line(r.FileName);
    w.line(hexText(r.Addr));
    w.line(hexText(r.AddrModule));
    w.line(hexText(r.Size));
  }
  w.save(FileName);
}

void WriteModuleList(const std::string& FileName) {
  WriteModuleList(FileName, TargetStepModules());
}
void WriteFolderList(const std::string& FileName) {
  WriteFolderList(FileName, TargetStepRegions());
}
void WriteRegionMap(const std::string& FileName) {
  WriteRegionMap(FileName, TargetStepRegions());
}

void ReadModuleList(const std::string& FileName, std::vector<StepModule>& List) {
  // Emptied before the file is opened, so List is empty too when opening raises an error.
  List.clear();
  ListReader in(FileName);
  if (in.line() != "mod") return;
  for (std::string name = in.line(); !name.empty(); name = in.line()) {
    StepModule m;
    m.FileName = name;
    m.FileNameLOWER = LowerAscii(name);
    m.Name = nameAfterLastSlash(name);
    m.NameLOWER = LowerAscii(m.Name);
    // Base and size are read in separate statements because each call moves the reader on one
    // line. In a file cut short after a name, both become 0.
    m.Addr = hexValue(in.line());
    m.Size = hexValue(in.line());
    List.push_back(std::move(m));
  }
}

void ReadFolderList(const std::string& FileName, std::vector<StepRegion>& List, std::uint32_t& RegionCount,
                    std::uint64_t& RegionTotal) {
  clearRegionList(List, RegionCount, RegionTotal);
  ListReader in(FileName);
  if (in.line() != "fol") return;
  // A list can come back from a saved result set: a name that would lead out
  // of the target folder makes the whole list unusable.
  std::vector<StepRegion> files;
  // Names gather in a separate list, so a refused name leaves List empty and RegionCount without a
  // partial sum.
  for (std::string name = in.line(); !name.empty(); name = in.line()) {
    if (!IsSafeListFileName(name)) return;
    StepRegion r;
    r.FileName = name;
    r.Num = static_cast<std::uint32_t>(files.size() + 1);
    files.push_back(std::move(r));
  }
  RegionCount += static_cast<std::uint32_t>(files.size());
  List = std::move(files);
}

void ReadRegionMap(const std::string& FileName, std::vector<StepRegion>& List, std::uint32_t& RegionCount,
                   std::uint64_t& RegionTotal) {
  clearRegionList(List, RegionCount, RegionTotal);
  ListReader in(FileName);
  if (in.line() != "map") return;
  for (;;) {
    std::string name = in.line();
    std::string addrText = in.line();
    // The name cannot mark the end, since it is empty for regions without a module.
    if (addrText.empty()) break;
    ++RegionCount;
    StepRegion r;
    r.FileName = name;
    r.Addr = hexValue(addrText);
    r.AddrModule = hexValue(in.line());
    r.Size = hexValue(in.line());
    RegionTotal += r.Size;
    if (!name.empty()) {
      std::uint64_t base = 0;
      std::uint64_t address = 0;
      // With a result of 0 the region keeps the addresses from the file.
      r.Num = FindModuleBase(0, LowerAscii(name), base, address);
      if (r.Num != 0 && base != r.AddrModule) {
        // Keeps the distance from the module base: address 7F1200 with base 7F1000 becomes 551200
        // when the module now lies at 551000. For a lower base the unsigned difference wraps, and
        // the addition wraps it back.
        r.Addr = r.Addr + (base - r.AddrModule);
        r.AddrModule = base;
      }
    } else {
      r.AddrModule = 0;
      if (Settings.StaticAddressOnly) continue;
    }
    List.push_back(std::move(r));
  }
}

bool IsSafeListFileName(const std::string& name) {
  if (name.empty() || name.front() == '/') return false;
  // A line break inside a name would turn it into two lines of the list.
  if (name.find_first_of("\r\n") != std::string::npos) return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    // Only a whole part equal to ".." is refused: "a/../b" fails, while "a..b" passes.
    if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  return true;
}
