#include "core/settings.h"

#include <pwd.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string_view>
#include <utility>

#include "core/date_text.h"
#include "core/ports.h"
#include "core/program_folder.h"
#include "core/services.h"
#include "core/testing.h"
#include "core/user_folders.h"
#include "platform/file_util.h"
#include "platform/registry.h"

TSettings Settings{};
std::string FormulaHistory[10];

namespace {

bool g_saveBlocked = false;

// Default of the language plugin and of the manual: the plugin the program
// ships, so that a first run has its texts.
constexpr const char* kDefaultLanguage = "english";

// Windows system colours as the colour fields store them.
constexpr std::uint32_t kColorButtonFace = 0xFF00000F;
constexpr std::uint32_t kColorWindow = 0xFF000005;
constexpr std::uint32_t kColorWindowText = 0xFF000008;

PStr<12> ownTag() {
  PStr<12> tag{};
  tag.setBytes(SettingsVersionTag());
  return tag;
}

// A length in pixels at the screen's scale, truncated.
std::int32_t scaled(int pixels) { return static_cast<std::int32_t>(pixels * static_cast<double>(DpiScale)); }

// Today as a day count from 30 December 1899.
double todayDayCount() {
  using namespace std::chrono;
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  sys_days today{year{t.tm_year + 1900} / month{static_cast<unsigned>(t.tm_mon + 1)} /
                 day{static_cast<unsigned>(t.tm_mday)}};
  sys_days epoch{year{1899} / December / day{30}};
  return static_cast<double>((today - epoch).count());
}

// A font every Linux desktop has, for use without a GUI.
TFontRec headlessFont() {
  TFontRec f{};
  f.Color = kColorWindowText;
  f.Height = -12;
  f.Name.set("DejaVu Sans");
  f.Pitch = 0;
  f.PixelsPerInch = 96;
  f.Size = 9;
  f.Style = 0;
  f.Charset = 1;
  return f;
}

template <std::size_t N>
void setAll(std::int32_t (&dst)[N], const std::int32_t (&src)[N]) {
  for (std::size_t i = 0; i < N; ++i) dst[i] = src[i] < 0 ? src[i] : scaled(src[i]);
}

// Text encodings searched by default: 1 and 3.
void setDefaultEncodings(std::uint8_t (&flags)[255]) {
  std::memset(flags, 0, sizeof flags);
  flags[0] = 1;
  flags[2] = 1;
}

template <typename T>
void pushInto(T (&history)[10], const T& item) {
  for (int n = 1; n < 10; ++n) {
    if (history[n] == item) {
      for (int k = n; k > 0; --k) history[k] = history[k - 1];
      history[0] = item;
      return;
    }
  }
  if (history[0] == item) return;
  for (int k = 9; k > 0; --k) history[k] = history[k - 1];
  history[0] = item;
}

void pushRecordHistory(UStr<255> (&history)[10], const std::string& text) {
  // Compared as stored: two texts that differ only beyond 255 bytes are one
  // entry.
  UStr<255> item{};
  item.set(text);
  pushInto(history, item);
}

// By value: most fields of the packed record are misaligned, and a reference
// to one would be undefined behaviour.
template <typename T>
T clamped(T v, T lo, T hi) {
  return v < lo ? lo : v > hi ? hi : v;
}

// An enumeration byte outside its values gets its default.
void enumOr(std::uint8_t& v, std::uint8_t last, std::uint8_t def) {
  if (v > last) v = def;
}

template <typename T, std::size_t M>
void clampLengths(T (&texts)[M]) {
  for (auto& t : texts) t.clampLength();
}

}  // namespace

const char* SettingsVersionTag() { return kBuild64 ? "KorvCfg 8070" : "KorvCfg 8060"; }

std::string ConfigFileName() {
  // "" when no folder may keep the settings (a relative program folder, as
  // in tests, still names its file).
  const std::string folder = SettingsFolder();
  return folder.empty() && !ProgramFolderKeepsUserFiles() ? std::string() : folder + ExeBaseName + ".cfg";
}
bool ConfigSaveBlocked() { return g_saveBlocked; }
void testing_hooks::ResetConfigSaveBlock() { g_saveBlocked = false; }

std::uint32_t ConfigChecksumOf(const TSettings& s) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&s);
  std::uint32_t sum = kSettingsChecksumSeed;
  const std::uint32_t count = offsetof(TSettings, Checksum);
  for (std::uint32_t i = 1; i <= count; ++i) sum += i ^ bytes[i - 1];
  return sum;
}

std::uint32_t ConfigChecksum() { return ConfigChecksumOf(Settings); }

void SetDefaultOptions() {
  TSettings& s = Settings;
  const bool x64 = s.OSInfo.x64 != 0;

  s.VersionTag = ownTag();
  s.GameType = 0;
  s.ValueCount = 2;
  s.SearchMode = 0;
  s.NewSearchMode = 0;
  s.TypeSet = 1;
  s.BytesOrder = 0;
  s.RefreshInterval = 800;
  s.FreezeInterval = 300;
  s.MainHeight = scaled(468);
  s.MainWidth = scaled(645);
  s.MainFullScreen = 0;
  s.ResultsShown = 1000;
  // Base type id 5 keeps what it had: the defaults never set it.
  const std::uint8_t custom[12] = {1, 1, 0, 1, s.TypeSetCustom[4], 0, 0, 0, 0, 0, 0, 0};
  std::memcpy(s.TypeSetCustom, custom, sizeof custom);

  const std::int32_t widths[29] = {
      100, x64 ? 100 : 70, 115,                          // result grid
      25, 100, 70, 70, 121, -1,                          // table grid
      20, 90, x64 ? 90 : 70, 50, 70, -1, 45, 20, 70, -1,  // signature grid
      30, 60, 60, 50, 60, 80, 80, 55, 300, -1};          // process map
  setAll(s.ColumnWidths, widths);

  const THotKey keys[13] = {{kHotKeyCtrl, 123}, {kHotKeyCtrl, 122}, {0, 0}, {0, 0},
                            {kHotKeyCtrl, 118}, {kHotKeyCtrl, 119}, {0, 0}, {kHotKeyCtrl, 120},
                            {0, 0}, {kHotKeyCtrl, 121}, {0, 0}, {0, 0}, {0, 0}};
  std::memcpy(s.GlobalHotKeys, keys, sizeof keys);

  s.HotKeysEnabled = 1;
  s.SaveTableInUnicode = 0;
  s.DecimalDigits = 2;
  s.PriorityClass = 0x100;
  s.Reserved630 = 0;
  s.Reserved634 = 0;
  s.Reserved642 = 0;
  s.EconomizeDiskSpace = 0;
  s.AutoDetectEmulator = 1;
  s.AddressRange = 0;
  s.RangeFrom = 0;
  s.RangeTo = 0x80000000u;
  s.ResultsPanelWidth = kDefaultResultsPanelWidth;
  s.ShowProcesses = 1;
  s.IntegerView = 0;
  s.EnableUndoRedoTheSieving = 0;
  s.UndocumentedMode = 0;
  s.UnknownCompare = 0;
  const std::int32_t r680[4] = {86, 141, 155, 210};
  std::memcpy(s.Reserved680, r680, sizeof r680);
  s.Reserved724 = 16;
  s.Reserved728 = 0;
  s.Reserved729 = 820;
  s.Reserved733 = 575;

  TEditorSettings& e = s.EditorSettings;
  e.ColWidths[0] = scaled(72);
  for (int c = 1; c <= 16; ++c) e.ColWidths[c] = scaled(24);
  e.ColWidths[17] = scaled(200);
  e.RowHeight = 16;
  e.ValueColumns = 16;
  e.RefreshTime = 800;
  e.HexView = 1;
  e.HexEdit = 1;
  e.CellType = 1;
  e.CellReverse = 0;
  e.CellSize = 1;
  e.CellEncoding = 1;
  e.CurType = 2;
  e.CurReverse = 0;
  e.CurSize = 1;
  e.CurEncoding = 1;
  e.MovingMode = 0;
  e.Width = scaled(742);
  e.Height = scaled(480);
  s.Reserved1782 = 1;
  s.Reserved1783 = 1024;
  s.Reserved1787 = 555;

  s.HexadecimalView = 0;
  s.HexadecimalEdit = 0;
  s.AreaDataReadOnly = 0;
  s.AreaDataWritable = 1;
  s.AreaCodeReadOnly = 0;
  s.AreaCodeWritable = 1;
  s.AreaHidden = 0;
  s.AreaSystem = 0;
  s.AreaShared = 1;
  s.AreaGuarded = 0;
  s.OptionsPage = 3;
  s.ShowVisibleGroupPanel = 0;
  s.AlwaysOnTop = 0;
  s.TargetObject = 0;
  setDefaultEncodings(s.TextEncodings);
  setDefaultEncodings(s.NullStringEncodings);
  setDefaultEncodings(s.PascalStringEncodings);
  s.Sign = 0;
  s.Sign1 = 0;
  s.Sign2 = 2;
  s.StopProcessDuringSearch = 0;
  s.SaveValuesInFileTable = 0;
  const std::uint16_t sizes[9] = {
      static_cast<std::uint16_t>(scaled(400)), static_cast<std::uint16_t>(scaled(300)),
      static_cast<std::uint16_t>(scaled(620)), static_cast<std::uint16_t>(scaled(460)),
      580, 450, 250, 200, 200};
  std::memcpy(s.WindowSizes, sizes, sizeof sizes);

  TFontRec edit = headlessFont(), table = headlessFont(), face = headlessFont();
  ShellPort().DefaultFonts(edit, table, face);
  edit.Charset = table.Charset = face.Charset = 1;
  s.EditFont = edit;
  s.TableFont = table;
  s.FaceFont = face;

  s.MainColor = kColorButtonFace;
  s.InputColor = kColorWindow;
  s.ButtonColor = kColorButtonFace;
  s.TableColor = kColorWindow;
  s.FastPointerSize = 5;
  s.UseTableFont = 1;
  s.UseFaceFont = 0;
  s.UseEditFont = 0;
  s.UseMainColor = 0;
  s.UseInputColor = 0;
  s.UseButtonColor = 0;
  s.UseTableColor = 0;
  s.ModificationTime = 0;
  s.ShowMainMenu = 1;
  s.Reserved5545[0] = s.Reserved5545[1] = 1;
  s.RefreshTheValues = 1;
  s.RoundFloat = 1;
  s.ShowTreeOfGroups = 0;
  s.TreePanelWidth = 120;
  s.ResultsRowHeight = 16;
  s.TableRowHeight = 16;
  s.AttachWithoutOpenProcess = s.HideMyProcess = s.HideMyWindows = 0;
  s.SaveMode1 = s.SaveMode2 = s.SaveMode3 = 0;
  s.UseOwnFunctions = 0;
  s.AutoMerge = 0;
  // A changed table is offered for saving at exit unless the user turns it off.
  s.AskToSaveTheTable = 1;
  s.AddressType = 0;
  s.AddressTypePointer = 0;
  s.ModuleAddressing = 0;
  s.StaticAddressOnly = 0;
  s.SavedSearchArea[0] = {static_cast<std::uint8_t>(x64 ? 3 : 1), 1, 1, 0, 0};
  s.SavedSearchArea[1] = {0, 0, 0, 1, 1};
  s.Reserved5585 = 0;
  s.HideTheText = 0;
  s.CheckForNewVersion = 0;
  s.MoreOptions = 0;
  s.Reserved5589 = 0;
  s.FastPointerMode = 0;
  s.Reserved5591 = 0;
  s.RoundingType = 0;
  s.ThreadCount = 1;
  s.MainPlace[0] = s.MainPlace[1] = 0;
  s.PointerLevelFrom = 1;
  s.PointerLevelTo = 2;
  s.PointerMaxOffset = 8192;
  s.ReservedDate = todayDayCount();
  s.ReservedVersion = kSettingsVersion;
  std::memset(s.Reserved5620, 0, sizeof s.Reserved5620);
  s.LanguagePlugin.set(kDefaultLanguage);
  s.ManualLanguage.set(kDefaultLanguage);
  s.FileMask.set("*.*");
  s.FileDate.set(CurrentDateText());
  s.FileTime.set(CurrentTimeText());
  s.LastExecutable.clear();
  s.AddressDialogText.clear();
  s.SetValueText.clear();
  s.SetValueStep.clear();
  s.Comment.clear();
  std::memset(s.Reserved20606, 0, sizeof s.Reserved20606);
  s.Value1Text.clear();
  s.Value2Text.clear();
  s.PointerText.clear();
  std::memset(s.Reserved22712, 0, sizeof s.Reserved22712);
  s.Checksum = ConfigChecksum();
}

namespace {

std::string g_configNote;

// Why a file that is there cannot be taken as this build's settings: a
// short word for the kept file's name, and the reason told to the user.
struct TRefusal {
  std::string word, reason;
};

TRefusal refusalOf(const std::string& bytes) {
  if (bytes.empty()) return {"empty", "it is empty"};
  PStr<12> tag{};
  std::memcpy(&tag, bytes.data(), std::min(bytes.size(), sizeof tag));
  const std::string_view own = SettingsVersionTag();
  const std::string_view text(tag.s, tag.len <= 12 ? tag.len : 12);
  if (bytes.size() >= sizeof tag && text == own) return {"damaged", "it is damaged or cut short"};
  // Another build's tag: "KorvCfg " and its version number.
  constexpr std::string_view kStem = "KorvCfg ";
  if (bytes.size() >= sizeof tag && text.size() == own.size() && text.substr(0, kStem.size()) == kStem &&
      text.find_first_not_of("0123456789", kStem.size()) == std::string_view::npos) {
    const std::string_view twin = kBuild64 ? "KorvCfg 8060" : "KorvCfg 8070";
    if (text == twin) return {"other", kBuild64 ? "it was written by the 32-bit build" : "it was written by the 64-bit build"};
    if (text > own) return {"newer", "it was written by a newer version"};
    return {"older", "it was written by an older version"};
  }
  return {"damaged", "it is no settings file of this program"};
}

// Up to one byte more than a settings file holds: enough to judge any file.
// Read only as the user's own regular file, never through a link (the
// user's own link is resolved before); anything else is refused, with why.
bool readSettingsBytes(const std::string& name, std::string& bytes, TRefusal& refusal) {
  const int fd = plat::OpenNoFollow(name, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    refusal = {"unreadable", std::string("it cannot be read: ") + std::strerror(errno)};
    return false;
  }
  struct stat st {};
  const int notOwn = ::fstat(fd, &st) != 0 ? EINVAL : plat::OwnRegularFileError(st);
  if (notOwn != 0) {
    refusal = notOwn == EINVAL ? TRefusal{"unreadable", "it is no regular file"}
                               : TRefusal{"foreign", "it belongs to user " + std::to_string(st.st_uid)};
    ::close(fd);
    return false;
  }
  bytes.assign(sizeof(TSettings) + 1, '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      refusal = {"unreadable", std::string("it cannot be read: ") + std::strerror(errno)};
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(got);
  return true;
}

// Why a settings file cannot be taken as this build's ("" when it can).
std::string unusableSettingsReason(const std::string& name) {
  std::string bytes;
  TRefusal refusal;
  if (!readSettingsBytes(name, bytes, refusal)) return refusal.reason;
  if (bytes.size() == sizeof(TSettings)) {
    TSettings s;
    std::memcpy(&s, bytes.data(), sizeof s);
    const PStr<12> own = ownTag();
    if (s.VersionTag.len == own.len && std::memcmp(s.VersionTag.s, own.s, own.len) == 0 &&
        ConfigChecksumOf(s) == s.Checksum)
      return {};
  }
  return refusalOf(bytes).reason;
}

bool modifiedLater(const struct stat& a, const struct stat& b) {
  return a.st_mtim.tv_sec != b.st_mtim.tv_sec ? a.st_mtim.tv_sec > b.st_mtim.tv_sec
                                              : a.st_mtim.tv_nsec > b.st_mtim.tv_nsec;
}

// Settings in the user's own config folder while the program folder keeps
// its own: another build or a packaged copy may keep its settings there, or
// this one did while the program folder could not keep them. They are never
// read in place of the program folder's (whoever wrote them), only named
// when they are newer, or the program folder has none yet, with how to take
// them. One this build cannot use is named at every start while it is
// there: the program folder's next save makes it the older one, and it is
// no less unused for that. "" when there is nothing to say.
std::string otherSettingsNote(const std::string& name) {
  if (name.empty() || name[0] != '/' || !ProgramFolderKeepsUserFiles()) return {};
  const std::string mine = UserFolder(UserFolderKind::Config);
  if (mine.empty()) return {};
  const std::string other = mine + ExeBaseName + ".cfg";
  struct stat here {}, there {};
  const bool own = ::stat(name.c_str(), &here) == 0;
  if (other == name || ::lstat(other.c_str(), &there) != 0 || !S_ISREG(there.st_mode) ||
      there.st_uid != ::geteuid())
    return {};
  const bool newer = !own || modifiedLater(there, here);
  // A file this build cannot read is no help: copied over the program
  // folder's good settings, the next start would set it aside.
  const std::string why = unusableSettingsReason(other);
  if (newer && why.empty())
    return std::string(own ? "Newer settings in " : "Settings in ") + other +
           " were not read: the program folder keeps its own settings (" + name +
           "). If they are yours, copy them to " + name + " while the program is closed.";
  if (why.empty()) return {};
  return std::string(own && newer ? "Newer settings in " : "Settings in ") + other +
         " were not read: the program folder keeps its own settings (" + name +
         "). That file could not be used here anyway: " + why + ". It was left as it is.";
}

// How many set-aside copies of each reason are kept: the newest.
constexpr int kKeptAsideCopies = 3;

// Why the last save went nowhere: a link at the settings file's name that
// the program neither follows nor replaces, or the walk that refused the
// folder the file is in.
std::string g_linkRefusal;
std::string g_folderRefusal;

std::string folderPart(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string namePart(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The folder of path, reached from / by descriptor (plat::OpenOwnFolder):
// the settings file and its set-aside copies are written only through it.
// A relative path (a program folder not yet set, as in tests) is the
// working folder's. -1 with *why.
int openSettingsFolder(const std::string& path, std::string* why) {
  if (path.empty() || path[0] != '/') return ::open(folderPart(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return plat::OpenOwnFolder(folderPart(path), why);
}

}  // namespace

namespace {

bool loadConfigFile();

// Settings the program folder holds but cannot be trusted with (others can
// write to it): never read, but named when they are newer than what was
// read, so that the user knows where they are.
std::string unreadProgramFolderSettings(const std::string& read) {
  if (ProgramDir.empty() || ProgramDir[0] != '/' || ProgramFolderKeepsUserFiles()) return {};
  const std::string theirs = ProgramDir + ExeBaseName + ".cfg";
  struct stat there {}, here {};
  if (theirs == read || ::lstat(theirs.c_str(), &there) != 0 || plat::OwnRegularFileError(there) != 0 ||
      (::stat(read.c_str(), &here) == 0 && !modifiedLater(there, here)))
    return {};
  // The folder may be the user's own and only closed to writing: the rule's
  // own words say which.
  const std::string note = "Newer settings in " + theirs + " were not read: the program folder cannot keep your " +
                           "settings (" + plat::OwnFolderRefusal(ProgramDir) + ").";
  const std::string why = unusableSettingsReason(theirs);
  if (!why.empty()) return note + " That file could not be used here anyway: " + why + ".";
  return note + " If they are yours, copy them to " + (read.empty() ? std::string("your own folder") : read) +
         " while the program is closed.";
}

}  // namespace

bool LoadConfig() {
  const std::string name = ConfigFileName();
  // Judged before the program folder's file may be set aside.
  const std::string other = otherSettingsNote(name);
  const bool loaded = loadConfigFile();
  for (const std::string& unread : {unreadProgramFolderSettings(name), other})
    if (!unread.empty()) g_configNote += (g_configNote.empty() ? "" : "\n") + unread;
  return loaded;
}

namespace {

bool loadConfigFile() {
  g_configNote.clear();
  const std::string saveName = ConfigFileName();
  if (saveName.empty()) {
    // Never a folder the rule refused: the defaults, and nothing saved.
    g_saveBlocked = true;
    g_configNote = "No folder of yours can keep the settings: " + SettingsFolderTrouble() +
                   ".\nThe program runs on its default settings, and they will not be saved.";
    return false;
  }
  const std::string& name = saveName;
  struct stat st {};
  // No file: a first run on the defaults.
  if (::stat(name.c_str(), &st) != 0) return false;

  // The user's own link to a file of theirs is read through, and the file it
  // names is the one kept aside, so that the link stays. Any other link is
  // neither read nor moved (saving refuses it too, and says why).
  std::string file = name;
  const bool link = ::lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  if (link) {
    std::string why;
    file = plat::OwnLinkEnd(name, &why);
    if (file.empty()) {
      g_configNote = "The settings file " + name + " was not used: it is a link, and " + why +
                     ".\nIt was left as it is. The program runs on its default settings.";
      return false;
    }
  }

  std::string bytes;
  TRefusal refusal;
  if (readSettingsBytes(file, bytes, refusal)) {
    if (bytes.size() == sizeof(TSettings)) {
      TSettings loaded;
      std::memcpy(&loaded, bytes.data(), sizeof loaded);
      const PStr<12> own = ownTag();
      if (loaded.VersionTag.len == own.len && std::memcmp(loaded.VersionTag.s, own.s, own.len) == 0 &&
          ConfigChecksumOf(loaded) == loaded.Checksum) {
        ClampSettings(loaded);
        Settings = loaded;
        return true;
      }
    }
    refusal = refusalOf(bytes);
  }
  // The file is the user's: kept under a name that says why, and the
  // program runs on the defaults. One that cannot be kept is not written
  // over at exit either.
  int error = 0;
  std::string folderWhy;
  const int folder = openSettingsFolder(file, &folderWhy);
  const std::string kept = folder < 0 ? std::string()
                                      : plat::KeepAsideIn(folder, namePart(file), refusal.word, kKeptAsideCopies,
                                                          &error, link);
  if (folder >= 0) ::close(folder);
  std::string note = "The settings file " + name + " was not used: " + refusal.reason + ".\n";
  if (kept.empty()) {
    g_saveBlocked = true;
    note += "It could not be kept aside (" + (folder < 0 ? folderWhy : std::string(std::strerror(error))) +
            "), so this session's settings will not be saved over it.\n";
  } else {
    note += "It was kept as " + file.substr(0, file.size() - namePart(file).size()) + kept +
            (link ? " (the link stays, and the new settings go where it leads)" : "") + ".\n";
  }
  g_configNote = note + "The program runs on its default settings.";
  return false;
}

}  // namespace

const std::string& ConfigLoadNote() { return g_configNote; }

bool SaveConfig(int* error) {
  if (error) *error = 0;
  if (g_saveBlocked) return false;
  ShellPort().TakeBackWindowState();
  SplitFormulaHistory();
  Settings.Checksum = ConfigChecksum();
  // A link the user made to a settings file of their own (kept elsewhere,
  // say with their other settings) stays a link: the file it names is
  // replaced. Any other link is neither followed nor replaced.
  std::string path = ConfigFileName();
  g_linkRefusal.clear();
  g_folderRefusal.clear();
  if (path.empty()) {
    if (error) *error = ENOENT;
    return false;
  }
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    std::string why;
    const std::string end = plat::OwnLinkEnd(path, &why);
    if (end.empty()) {
      g_linkRefusal = why;
      if (error) *error = ELOOP;
      return false;
    }
    path = end;
  }
  // A program folder of the user's own that the walk from / refuses (run as
  // root, inside another user's folder) keeps no settings: they went to the
  // user's own folder, and stderr says why.
  if (const std::string passedOver = ProgramFolderPassedOver(); !passedOver.empty())
    std::fprintf(stderr, "korvanta: the settings are saved to %s, not to the program folder %s: %s\n", path.c_str(),
                 ProgramDir.c_str(), passedOver.c_str());
  const int folder = openSettingsFolder(path, &g_folderRefusal);
  if (folder < 0) {
    if (error) *error = EPERM;
    return false;
  }
  const bool saved = plat::WriteFileAtomicIn(
      folder, namePart(path), std::string_view(reinterpret_cast<const char*>(&Settings), sizeof Settings), error);
  ::close(folder);
  return saved;
}

std::string ConfigSaveFailedText(int error) {
  if (ConfigFileName().empty())
    return "The settings were not saved: no folder of yours can keep them (" + SettingsFolderTrouble() + ").";
  if (error == ELOOP && !g_linkRefusal.empty())
    return "The settings were not saved: " + ConfigFileName() + " is a link, and " + g_linkRefusal +
           ". The link was left as it is; replace it by a settings file of your own, or by a link to one.";
  if (error == EPERM && !g_folderRefusal.empty())
    return "The settings could not be saved to " + ConfigFileName() + ": " + g_folderRefusal + ".";
  return "The settings could not be saved to " + ConfigFileName() + ": " + std::strerror(error);
}

void PushFileHistory(const std::string& text) { pushRecordHistory(Settings.FileHistory, text); }
void PushValue1History(const std::string& text) { pushRecordHistory(Settings.Value1History, text); }
void PushValue2History(const std::string& text) { pushRecordHistory(Settings.Value2History, text); }
void PushPointerHistory(const std::string& text) { pushRecordHistory(Settings.PointerHistory, text); }
void PushFormulaHistory(const std::string& text) { pushInto(FormulaHistory, text); }

void SplitFormulaHistory() {
  constexpr std::size_t kHalf = 255, kWhole = 500;
  for (int i = 0; i < 10; ++i) {
    // Both halves end on a character boundary, so each is UTF-8 of its own
    // and the two together give the text back.
    const std::string_view text = plat::CutUtf8(FormulaHistory[i], kWhole);
    const std::string_view head = plat::CutUtf8(text, kHalf);
    Settings.FormulaHistoryHead[i].set(head);
    Settings.FormulaHistoryTail[i].set(text.substr(head.size()));
  }
}

void JoinFormulaHistory() {
  for (int i = 0; i < 10; ++i) {
    std::string bytes(Settings.FormulaHistoryHead[i].bytes());
    bytes += Settings.FormulaHistoryTail[i].bytes();
    // An older file split ANSI bytes, which may cut no character in two.
    FormulaHistory[i] = plat::IsUtf8(bytes) ? bytes : plat::AnsiToUtf8(bytes);
  }
}

void ClampSettings(TSettings& s) {
  // Counts and sizes.
  s.ValueCount = clamped<std::uint8_t>(s.ValueCount, 1, 20);
  s.ResultsShown = clamped<std::uint32_t>(s.ResultsShown, 1, 1000000);
  s.DecimalDigits = clamped<std::uint8_t>(s.DecimalDigits, 0, 10);
  s.FastPointerSize = clamped<std::uint32_t>(s.FastPointerSize, 1, 512);
  s.PointerLevelFrom = clamped<std::uint8_t>(s.PointerLevelFrom, 1, 5);
  s.PointerLevelTo = clamped<std::uint8_t>(s.PointerLevelTo, 1, 5);
  s.ThreadCount = clamped<std::uint8_t>(s.ThreadCount, 1, 4);
  // Intervals within what their boxes offer: the timers take an int, and a
  // larger value would wrap to 0 or below and stop them.
  s.RefreshInterval = clamped<std::uint32_t>(s.RefreshInterval, 0, kMaxTimerInterval);
  s.FreezeInterval = clamped<std::uint32_t>(s.FreezeInterval, 0, kMaxTimerInterval);
  s.EditorSettings.RefreshTime = clamped<std::int32_t>(s.EditorSettings.RefreshTime, 0, kMaxEditorRefreshTime);
  // The editor shows up to 250 value columns (the widths of the last two
  // grid columns are then not kept).
  s.EditorSettings.ValueColumns = clamped<std::int32_t>(s.EditorSettings.ValueColumns, 1, 250);
  s.EditorSettings.CellSize = clamped<IntPtr>(s.EditorSettings.CellSize, 1, 300);
  s.EditorSettings.CurSize = clamped<IntPtr>(s.EditorSettings.CurSize, 1, 300);

  // Enumerations that index tables.
  enumOr(s.GameType, 4, 0);
  enumOr(s.SearchMode, 11, 0);
  enumOr(s.NewSearchMode, 11, 0);
  enumOr(s.TypeSet, 9, 1);
  enumOr(s.BytesOrder, 2, 0);
  enumOr(s.AddressRange, 2, 0);
  enumOr(s.ShowProcesses, 2, 1);
  enumOr(s.IntegerView, 1, 0);
  enumOr(s.UnknownCompare, 6, 0);
  enumOr(s.TargetObject, 1, 0);
  enumOr(s.Sign, 5, 0);
  enumOr(s.Sign1, 5, 0);
  enumOr(s.Sign2, 5, 2);
  enumOr(s.ShowTreeOfGroups, 2, 0);
  enumOr(s.AddressType, 5, 0);
  enumOr(s.AddressTypePointer, 5, 0);
  for (auto& area : s.SavedSearchArea) enumOr(area.AddressType, 5, 0);
  enumOr(s.RoundingType, 3, 0);
  if (s.EditorSettings.CellType < 1 || s.EditorSettings.CellType > 12) s.EditorSettings.CellType = 1;
  if (s.EditorSettings.CurType < 1 || s.EditorSettings.CurType > 12) s.EditorSettings.CurType = 2;
  if (s.EditorSettings.CellEncoding == 0) s.EditorSettings.CellEncoding = 1;
  if (s.EditorSettings.CurEncoding == 0) s.EditorSettings.CurEncoding = 1;
  for (TFontRec* f : {&s.EditFont, &s.TableFont, &s.FaceFont}) {
    enumOr(f->Pitch, 2, 0);
    f->Name.clampLength();
  }

  // Text lengths.
  s.VersionTag.clampLength();
  s.OSInfo.ServicePack.clampLength();
  s.OSInfo.OSName.clampLength();
  clampLengths(s.FileHistory);
  clampLengths(s.Value1History);
  clampLengths(s.Value2History);
  clampLengths(s.PointerHistory);
  clampLengths(s.FormulaHistoryHead);
  clampLengths(s.FormulaHistoryTail);
  clampLengths(s.StructureValues);
  for (auto* t : {&s.LanguagePlugin, &s.ManualLanguage, &s.AddressDialogText, &s.SetValueText,
                  &s.SetFilterText, &s.SetValueStep, &s.Value1Text, &s.Value2Text, &s.PointerText})
    t->clampLength();
  s.GameSystemName.clampLength();
  s.EmulatorName.clampLength();
  for (auto* t : {&s.StructureName, &s.FileMask, &s.Location, &s.Email}) t->clampLength();
  s.FileDate.clampLength();
  s.FileTime.clampLength();
  s.WorkDir.clampLength();
  s.LastExecutable.clampLength();
  s.UserName.clampLength();
  s.Comment.clampLength();
}

namespace {

// The login name of the user running the program, trimmed of blanks.
std::string LoginName() {
  std::string name;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_name) name = pw->pw_name;
  const std::size_t first = name.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return name.substr(first, name.find_last_not_of(' ') - first + 1);
}

// The first n characters of a UTF-8 text.
std::string FirstChars(const std::string& text, int n) {
  std::size_t at = 0;
  for (int chars = 0; at < text.size() && chars < n; ++chars) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return text.substr(0, at);
}

}  // namespace

void FirstRunSetup() {
  // The installer's choices; the machine's file is the administrator's and
  // stays as it is.
  plat::RegistryKey key;
  if (key.open(plat::RegScope::Machine, "Software\\Korvanta")) {
    std::string text;
    if (key.readString("LanPlugin", text) && !text.empty()) Settings.LanguagePlugin.set(FirstChars(text, 80));
    text.clear();
    // A manual is a file of the Help folder, named without path parts.
    if (key.readString("LanManual", text) && IsPlainName(text)) Settings.ManualLanguage.set(FirstChars(text, 80));
    key.close();
  }
  const std::string user = LoginName();
  Settings.UserName.set(user.empty() ? "Unknown" : FirstChars(user, 100));
}
