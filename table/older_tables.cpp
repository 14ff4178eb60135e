#include "table/older_tables.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/main_timers.h"
#include "core/settings.h"
#include "platform/codepage.h"
#include "table/languages.h"
#include "table/table_entries.h"
#include "table/grid_fill.h"
#include "table/table_info.h"
#include "table/table_view.h"

namespace {

constexpr std::size_t kListRecordSize = 50;
constexpr std::size_t kListNameMax = 44;
constexpr std::size_t kListAddressAt = 45;
constexpr std::size_t kListTypeAt = 49;
constexpr char kListMark[] = "Korvanta List";
constexpr std::uint8_t kListMarkType = 1;
constexpr char kListLabel[] = "Korvanta 6.0";
constexpr char kGameHackLabel[] = "GameHack 2.0";
// A ".gh" file of this size or smaller holds no entries: it is refused as
// no table rather than loaded as an empty one over the user's table.
constexpr std::int64_t kGameHackEmptySize = 19;

// Sequential reads of a regular file through a small buffer: nothing is read
// past its end and nothing is allocated by what the file says.
class ByteReader {
 public:
  explicit ByteReader(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    // A folder, a pipe or a device never passes for a table file.
    if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) {
      ::close(fd_);
      fd_ = -1;
    }
    if (fd_ >= 0) size_ = st.st_size;
  }
  ~ByteReader() {
    if (fd_ >= 0) ::close(fd_);
  }
  ByteReader(const ByteReader&) = delete;
  ByteReader& operator=(const ByteReader&) = delete;

  bool ok() const { return fd_ >= 0; }
  std::int64_t size() const { return size_; }
  std::int64_t pos() const { return pos_; }

  // Up to n bytes; fewer only when the file ended (or failed).
  std::size_t readUpTo(void* dst, std::size_t n) {
    auto* out = static_cast<std::uint8_t*>(dst);
    std::size_t done = 0;
    while (done < n) {
      if (at_ == filled_ && !refill()) break;
      const std::size_t take = std::min(n - done, filled_ - at_);
      std::memcpy(out + done, buf_.data() + at_, take);
      at_ += take;
      done += take;
    }
    pos_ += static_cast<std::int64_t>(done);
    return done;
  }
  // False when the file ended (or failed) before n bytes.
  bool read(void* dst, std::size_t n) { return readUpTo(dst, n) == n; }
  bool skip(std::size_t n) {
    std::array<std::uint8_t, 16> scratch{};
    while (n > 0) {
      const std::size_t take = std::min(n, scratch.size());
      if (!read(scratch.data(), take)) return false;
      n -= take;
    }
    return true;
  }

 private:
  bool refill() {
    if (fd_ < 0) return false;
    for (;;) {
      const ssize_t got = ::read(fd_, buf_.data(), buf_.size());
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      at_ = 0;
      filled_ = static_cast<std::size_t>(got);
      return true;
    }
  }

  int fd_ = -1;
  std::int64_t size_ = 0;
  std::int64_t pos_ = 0;
  std::array<std::uint8_t, 64 * 1024> buf_{};
  std::size_t at_ = 0;
  std::size_t filled_ = 0;
};

std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::string fromCodePage(const std::uint8_t* bytes, std::size_t n) {
  return plat::ToUtf8(std::string_view(reinterpret_cast<const char*>(bytes), n), OlderTableCodePage());
}

// The file's name without its folder and without its last "." and what follows.
std::string bareName(const std::string& path) {
  const auto slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

std::string& currentGameName() {
  const int lang = TTableInfo.Language;
  return TableLanguages.GameName[static_cast<std::size_t>(lang >= 1 && lang <= kMaxLanguages ? lang - 1 : 0)];
}

bool isListMark(const std::array<std::uint8_t, kListRecordSize>& rec) {
  const std::size_t len = sizeof kListMark - 1;
  return rec[0] == len && std::memcmp(&rec[1], kListMark, len) == 0 && rec[kListTypeAt] == kListMarkType;
}

// Old type code -> value type id and the reversed byte order.
struct OldType {
  std::uint8_t id;
  bool reversed;
};
OldType oldListType(std::uint8_t code) {
  static constexpr std::uint8_t kIds[17] = {4, 1, 2, 4, 6, 4, 7, 8, 9, 10, 2, 4, 6, 7, 8, 9, 10};
  if (code < 17) return {kIds[code], code >= 10};
  return {4, true};
}

struct GameHackType {
  std::uint8_t id;
  std::uint8_t valueSize;
};
GameHackType gameHackType(std::uint8_t ch) {
  switch (ch) {
    case '2': return {2, 2};
    case '4': return {4, 4};
    case '8': return {5, 8};
    case 'f': return {6, 4};
    case 'd': return {8, 8};
    default: return {1, 1};  // "1" and every character it does not know
  }
}

void addPlainEntry(std::uint32_t address, const OldType& type, const std::string& description) {
  AddElem(false, address, "", "", type.id, type.reversed, 1, 0, false, false, "", description, nullptr, false, 0,
          false, 0, false, "");
}

// Timers off while the table changes; the header's facts decide afterwards.
// One description language again, and it is the current one (its comment is the memo).
void resetToOneLanguage() {
  const int current = TTableInfo.Language;
  if (current != 1) {
    if (current >= 1 && current <= kMaxLanguages)
      TableLanguages.Comment[static_cast<std::size_t>(current - 1)] = TableCommentMemo;
    TableCommentMemo = TableLanguages.Comment[0];
    TTableInfo.Language = 1;
  }
  TableLanguages.Default();
}

// The lines of a text file in the 8-bit code page (CR, LF or CR LF end a
// line); false when there is no such file.
bool readCompanionLines(const std::string& path, TCommentLines& lines) {
  ByteReader in(path);
  if (!in.ok()) return false;
  const auto n = static_cast<std::size_t>(std::min<std::int64_t>(in.size(), kMaxCompanionBytes));
  std::vector<std::uint8_t> bytes(n);
  // A file that shrank since it was opened gives what it still holds.
  const std::size_t got = in.readUpTo(bytes.data(), n);
  lines.clear();
  std::size_t start = 0;
  for (std::size_t i = 0; i < got; ++i) {
    if (bytes[i] != '\r' && bytes[i] != '\n') continue;
    lines.push_back(fromCodePage(bytes.data() + start, i - start));
    if (bytes[i] == '\r' && i + 1 < got && bytes[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < got) lines.push_back(fromCodePage(bytes.data() + start, got - start));
  return true;
}

void takeAuthorFromOptions() {
  if (!TableViewPort().TakeAuthorFromOptions()) return;
  TTableInfo.UserName = Settings.UserName.str();
  TTableInfo.Location = Settings.Location.str();
  TTableInfo.Email = Settings.Email.str();
}

}  // namespace

const std::string& OlderTableCodePage() {
  static const std::string kCodePage = "CP1252";
  return kCodePage;
}

bool IsBinaryTableList(const std::string& path) {
  ByteReader in(path);
  std::array<std::uint8_t, kListRecordSize> rec{};
  return in.ok() && in.read(rec.data(), rec.size()) && isListMark(rec);
}

bool ReadBinaryTableList(const std::string& path, bool merge) {
  ByteReader in(path);
  std::array<std::uint8_t, kListRecordSize> rec{};
  if (!in.ok() || !in.read(rec.data(), rec.size()) || !isListMark(rec)) return false;
  TimerPause timers;
  // The file is a list: a pinned address dialog lets go of its entry now.
  TableViewPort().UnfixAddressDialog();
  if (!merge) {
    DeleteAllEntries();
    currentGameName() = bareName(path);
    TTableInfo.LoadFileName = path;
  }
  // Only whole records: a trailing piece is no entry.
  for (std::uint32_t n = 0; n < kMaxOlderTableEntries && in.read(rec.data(), rec.size()); ++n) {
    const std::size_t nameLen = std::min<std::size_t>(rec[0], kListNameMax);
    addPlainEntry(le32(&rec[kListAddressAt]), oldListType(rec[kListTypeAt]), fromCodePage(&rec[1], nameLen));
  }
  TTableInfo.VisibleGroup = nullptr;
  TableViewPort().SetVisibleGroupText("");
  if (ElemCount() > 0) TTableInfo.Filename = kListLabel;
  return true;
}

bool IsGameHackPath(const std::string& path) {
  // The extension itself, in the two spellings the other tool writes; a
  // name that merely ends in those letters is not one of its tables.
  const auto slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.size() < 4) return false;
  const std::string ext = name.substr(name.size() - 3);
  return ext == ".gh" || ext == ".GH";
}

bool ReadGameHackTable(const std::string& path, bool merge) {
  TimerPause timers;
  const std::string stem = path.size() >= 2 ? path.substr(0, path.size() - 2) : std::string();
  // The records are read first: a file that is no table leaves the table alone.
  struct Record {
    std::uint32_t address;
    GameHackType type;
    std::string description;
  };
  std::vector<Record> records;
  {
    ByteReader in(path);
    if (!in.ok() || in.size() <= kGameHackEmptySize) return false;
    // The records start after the first "on".
    std::uint8_t prev = 0, cur = 0;
    bool found = false;
    while (!found && in.read(&cur, 1)) {
      found = prev == 'o' && cur == 'n';
      prev = cur;
    }
    if (!found) return false;
    // A record cut short by the end of the file ends the reading; it adds nothing.
    while (in.pos() < in.size() && records.size() < kMaxOlderTableEntries) {
      std::array<std::uint8_t, 255> desc{};
      std::uint8_t head[6];
      if (!in.read(head, sizeof head)) break;
      const std::uint8_t len = head[5];
      std::uint8_t flags[2];
      if (!in.read(desc.data(), len) || !in.read(flags, sizeof flags)) break;
      const GameHackType type = gameHackType(head[4]);
      // The stored value is not used.
      if (flags[0] == 1 && !in.skip(type.valueSize)) break;
      if (!in.skip(4)) break;
      records.push_back({le32(head), type, fromCodePage(desc.data(), len)});
    }
  }
  // The file is a table: a pinned address dialog lets go of its entry now.
  TableViewPort().UnfixAddressDialog();
  if (!merge) {
    DeleteAllEntries();
    currentGameName() = bareName(path);
    // Saving proposes the same folder and name in the table format.
    TTableInfo.LoadFileName = stem + "kvq";
  }
  for (const Record& r : records) addPlainEntry(r.address, {r.type.id, false}, r.description);
  RebuildTableGrid();
  AutoRefresh = ElemCount() > 0;
  if (AutoRefresh) TTableInfo.Filename = kGameHackLabel;
  TTableInfo.TableCode = 0;
  resetToOneLanguage();
  TCommentLines lines;
  if (!stem.empty() && readCompanionLines(stem + "txt", lines)) {
    TableLanguages.Comment[0] = lines;
    TableCommentMemo = std::move(lines);
  }
  TTableInfo.is64bit = false;
  takeAuthorFromOptions();
  return true;
}
