// Merging tables, merging a language, saving under a name, and saves that
// fail without harming the file that was there.
#include <pwd.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "core/pass_gate.h"
#include "core/pass_view.h"
#include "core/process_list.h"
#include "core/region_list.h"
#include "core/target_select.h"
#include "core/settings.h"
#include "core/target_state.h"
#include "table/table_file.h"
#include "table_file_fixture.h"
#include "tests/support/live_target.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scoped_ports.h"

namespace {

class TableMerge : public TableFileTest {
 protected:
  // A table file of two languages with groups "Ammo" and "Keys" (child of
  // Ammo) and entries in each; descriptions in the second language end in "2".
  std::string OtherTable(bool damaged) {
    TableLanguages.LanguageNumber = 2;
    TableLanguages.LanguageName[1] = "french";
    GroupElem ammo = Groups.AddGroup("Ammo", true);
    GroupElem keys = Groups.AddGroup("Keys", true);
    ammo->Name[1] = "Munitions";
    keys->Name[1] = "Cles";
    Groups.SetParent(keys, ammo);
    TTableInfo.VisibleGroup = keys;
    AddElem(false, 0x3000, "", "", 4, false, 1, 0, false, false, "", "Bullets", ammo, false, 0, false, 0, false, "");
    LastElem()->Desc[1] = "Balles";
    AddElem(false, 0x3004, "", "", 4, false, 1, 0, false, false, "", "Key", keys, false, 0, false, 0, false, "");
    LastElem()->Desc[1] = "Cle";
    tSignatureList s;
    s.Name = "Sig";
    s.HEXSequence = "90";
    s.Size = 1;
    TTableInfo.SignatureList.push_back(s);
    std::string bytes = TableFileBytes();
    if (damaged) bytes.replace(bytes.find("Bullets"), 7, "Bullers");
    ResetTable();
    return bytes;
  }
  // The table in memory: group "Ammo" with one entry, one ungrouped.
  void Mine() {
    GroupElem ammo = Groups.AddGroup("Ammo", true);
    AddElem(false, 0x1000, "", "", 4, false, 1, 0, false, false, "", "Mine", ammo, false, 0, false, 0, false, "");
    Add(0x2000, "Loose");
    TTableInfo.LoadFileName = "/tables/mine.kvq";
  }
};

TEST_F(TableMerge, AppendsEntriesAndJoinsGroupsByName) {
  const std::string path = Write("other.kvq", OtherTable(false));
  Mine();
  GroupElem ammo = Groups.FirstGroup;
  LoadTableFile(path, true, false);
  EXPECT_TRUE(Headless().messages.empty());
  ASSERT_EQ(ElemCount(), 4u);
  EXPECT_EQ(ElemList[0]->item.Desc[0], "Mine");
  EXPECT_EQ(ElemList[2]->item.Desc[0], "Bullets");
  // The file's "Ammo" is the table's; "Keys" is new, below it.
  EXPECT_EQ(ElemList[2]->item.Group, ammo);
  GroupElem keys = ElemList[3]->item.Group;
  ASSERT_NE(keys, nullptr);
  EXPECT_NE(keys, ammo);
  EXPECT_EQ(keys->Name[0], "Keys");
  EXPECT_EQ(keys->Parent, ammo);
  EXPECT_EQ(ammo->Name[1], "Munitions");
  EXPECT_EQ(Groups.Count(), 2u);
  EXPECT_EQ(TTableInfo.VisibleGroup, keys);
  EXPECT_EQ(TTableInfo.SignatureList.size(), 1u);
  // A merge keeps the name a later save proposes.
  EXPECT_EQ(TTableInfo.LoadFileName, "/tables/mine.kvq");
  // The merged table is in no file yet.
  EXPECT_TRUE(TTableInfo.WasChanged);
}

TEST_F(TableMerge, ADamagedFileLeavesTheTableAsItWas) {
  const std::string path = Write("bad.kvq", OtherTable(true));
  Mine();
  Settings.SaveValuesInFileTable = 1;
  LoadTableFile(path, true, false);
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{Refusal(path, "T44")});
  ASSERT_EQ(ElemCount(), 2u);
  EXPECT_EQ(ElemList[0]->item.Desc[0], "Mine");
  EXPECT_EQ(ElemList[1]->item.Desc[0], "Loose");
  EXPECT_EQ(Groups.Count(), 1u);
  EXPECT_TRUE(TTableInfo.SignatureList.empty());

  // The same file as a load leaves the table as it was too.
  ResetHeadlessUi();
  const std::string language2 = TableLanguages.LanguageName[1];
  LoadTableFile(path, false, false);
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{Refusal(path, "T44")});
  ASSERT_EQ(ElemCount(), 2u);
  EXPECT_EQ(ElemList[0]->item.Desc[0], "Mine");
  EXPECT_EQ(TableLanguages.LanguageName[1], language2);
}

// A load replaces the table, and releases a pinned address dialog, only
// when the file is a table; a file refused leaves both as they were. A ".gh"
// file too short to hold a record is refused, not loaded as an empty table.
TEST_F(TableMerge, OnlyATableReplacesTheTableAndReleasesThePinnedDialog) {
  struct UnfixView : CountingView {
    std::vector<std::size_t> entriesAtUnfix;
    void UnfixAddressDialog() override { entriesAtUnfix.push_back(ElemList.size()); }
  } unfixView;
  // One ".gh" record of 12 bytes: address 5, type '1', no description.
  const std::string record = std::string("\x05\0\0\0" "1" "\0" "\0\x7F" "\xEE\xEE\xEE\xEE", 12);
  struct Case {
    const char* what;
    const char* name;
    std::string bytes;
    std::vector<std::string> said;
    std::vector<std::uint64_t> after;  // the addresses the table holds afterwards
  };
  const std::vector<std::uint64_t> mine = {0x1000, 0x2000};
  const Case cases[] = {
      {"a .gh file of 19 bytes", "short.gh", "xxxxxon" + record, {RefusalOf("short.gh", "T25")}, mine},
      {"an empty .gh file", "empty.gh", "", {RefusalOf("empty.gh", "T25")}, mine},
      {"a damaged table", "bad.kvq", OtherTable(true), {RefusalOf("bad.kvq", "T44")}, mine},
      {"no table at all", "text.kvq", "hello, world", {RefusalOf("text.kvq", "T25")}, mine},
      {"a .gh table of 20 bytes", "one.gh", "xxxxxxon" + record, {}, {5}},
      {"a sound table", "good.kvq", OtherTable(false), {}, {0x3000, 0x3004}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Write(c.name, c.bytes);
    ResetTable();
    ResetHeadlessUi();
    Mine();
    unfixView.entriesAtUnfix.clear();
    testsupport::ScopedTableView unfixViewGuard(&unfixView);
    LoadTableFile(path, false, false);
    InstallTableView(&view);
    EXPECT_EQ(MessageTexts(), c.said);
    EXPECT_EQ(Addresses(), c.after);
    if (c.said.empty())
      EXPECT_EQ(unfixView.entriesAtUnfix, std::vector<std::size_t>{2}) << "released once, before the entries go";
    else
      EXPECT_TRUE(unfixView.entriesAtUnfix.empty()) << "a refused file released the pinned dialog";
  }
}

class TableLanguageMerge : public TableMerge {
 protected:
  // The file: 1000h "Un", 2000h "Deux", 3000h "Trois", and a chain at
  // 4000h with first offset 8 "Quatre"; its language is "french".
  std::string FrenchFile(bool damaged) {
    TableLanguages.LanguageName[0] = "french";
    for (const auto& [addr, desc] : {std::pair{0x1000u, "Un"}, {0x2000u, "Deux"}, {0x3000u, "Trois"}}) Add(addr, desc);
    NewElemOffsets[0] = 8;
    AddElem(false, 0x4000, "", "", 4, false, 1, 0, false, false, "", "Quatre", nullptr, true, 1, false, 0, false, "");
    TableCommentMemo = {"Bonjour"};
    std::string bytes = TableFileBytes();
    if (damaged) bytes.replace(bytes.find("Deux"), 4, "Trex");
    ResetTable();
    return bytes;
  }
};

TEST_F(TableLanguageMerge, DescriptionsGoIntoANewLanguageAndProblemsAreListed) {
  const std::string path = Write("fr.kvq", FrenchFile(false));
  GroupElem g = Groups.AddGroup("Stuff", true);
  AddElem(false, 0x1000, "", "", 4, false, 1, 0, false, false, "", "One", g, false, 0, false, 0, false, "");
  Add(0x2000, "Two");
  Add(0x2000, "Two again");
  NewElemOffsets[0] = 8;
  AddElem(false, 0x4000, "", "", 4, false, 1, 0, false, false, "", "Four", nullptr, true, 2, false, 0, false, "");
  NewElemOffsets[0] = 0;
  LoadTableFile(path, false, true);
  ASSERT_EQ(TableLanguages.LanguageNumber, 2);
  EXPECT_EQ(TTableInfo.Language, 2);
  EXPECT_EQ(TableLanguages.LanguageName[1], "french");
  EXPECT_EQ(TableCommentMemo, std::vector<std::string>{"Bonjour"});
  ASSERT_EQ(ElemCount(), 4u);
  EXPECT_EQ(ElemList[0]->item.Desc[1], "Un");
  EXPECT_EQ(ElemList[0]->item.Desc[0], "One");
  EXPECT_EQ(ElemList[1]->item.Desc[1], "Deux");
  EXPECT_EQ(ElemList[3]->item.Desc[1], "Quatre");
  EXPECT_EQ(TableLoadProblems(),
            (std::vector<std::string>{"Одинаковые группы Stuff", "Повтор.адрес 000000002000=Deux",
                                      "*=Two<>Two again", "Нет такого.адреса 000000003000=Trois"}));
}

TEST_F(TableLanguageMerge, RefusedOrDamagedMergesChangeNothing) {
  struct Case {
    const char* name;
    bool damaged;
    int languages;
    const char* problem;  // "" none
    const char* message;  // "" none
  };
  const Case cases[] = {
      {"five languages", false, 5, "Язык не добавлен: french", ""},
      // The table has the file's language already: it is not overwritten.
      {"language there", false, 2, "Язык не добавлен: french", ""},
      {"damaged", true, 1, "", "T44"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetTable();
    ResetHeadlessUi();
    const std::string path = Write("fr.kvq", FrenchFile(c.damaged));
    for (int k = 2; k <= c.languages; ++k) TableLanguages.Add(c.languages == 2 ? "french" : "lang" + std::to_string(k));
    Add(0x1000, "One");
    const int current = TTableInfo.Language;
    LoadTableFile(path, false, true);
    EXPECT_EQ(TableLanguages.LanguageNumber, c.languages);
    EXPECT_EQ(TTableInfo.Language, current);
    for (const std::string& d : ElemList[0]->item.Desc) EXPECT_NE(d, "Un");
    EXPECT_EQ(TableLoadProblems(), c.problem[0] ? std::vector<std::string>{c.problem} : std::vector<std::string>{});
    EXPECT_EQ(MessageTexts(), c.message[0] ? std::vector<std::string>{Refusal(path, c.message)} : std::vector<std::string>{});
  }
}

// ---- Saving ----

TEST(TableFileNames, SaveNamesAndTitles) {
  const std::pair<const char*, const char*> names[] = {
      {"x", "x.kvq"},         {"abc", "abc.kvq"},      {"X.KVW", "X.KVW"},   {"x.kvq", "x.kvq"},
      {"x.txt", "x.txt.kvq"}, {"a.Kxy", "a.Kxy"},      {".kvq", ".kvq"},     {"/t/game", "/t/game.kvq"},
  };
  for (const auto& [in, out] : names) EXPECT_EQ(AdjustTableFileName(in), out) << in;
  EXPECT_EQ(MakeFileNameFromTitle("a:b\"c|d/e\\f?g[h]{i} j*"), "a-b-c-d-e-f-g(h)(i) j*");
}

TEST_F(TableFileTest, SaveProposesTheLoadedFileElseTheGameName) {
  TableLanguages.GameName[0] = "Game: Part [2]";
  EXPECT_EQ(ProposedTableFileName(), "Game- Part (2)");
  TTableInfo.LoadFileName = "/t/x.kvq";
  EXPECT_EQ(ProposedTableFileName(), "/t/x.kvq");

  EXPECT_FALSE(SaveTableAs(dir.file("empty")));  // an empty table is not saved
  EXPECT_FALSE(std::filesystem::exists(dir.file("empty.kvq")));
  Add(0x1000, "a");
  TTableInfo.WasChanged = true;
  ASSERT_TRUE(SaveTableAs(dir.file("saved")));
  EXPECT_EQ(TTableInfo.LoadFileName, dir.file("saved.kvq"));
  EXPECT_FALSE(TTableInfo.WasChanged);
  EXPECT_EQ(ReadBytes(dir.file("saved.kvq")), TableFileBytes());
}

// Run as root for user 65534 (sudo), a table saved into a folder of that
// user's is theirs, and saved over again it keeps their owner, group and
// mode: the user opens and saves it later without root.
TEST_F(TableFileTest, UnderSudoATableSavedIntoTheUsersFolderStaysTheirs) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: only root saves a table for another user";
  const passwd* pw = ::getpwuid(65534);
  if (!pw) GTEST_SKIP() << "this system has no user 65534";
  const gid_t primary = pw->pw_gid;
  testsupport::ScopedEnv sudo("SUDO_UID", "65534"), pkexec("PKEXEC_UID", nullptr);
  const std::string home = dir.file("home");
  std::filesystem::create_directory(home);
  ASSERT_EQ(::chown(home.c_str(), 65534, primary), 0);
  ASSERT_EQ(::chmod(home.c_str(), 0700), 0);
  Add(0x1000, "a");
  TTableInfo.WasChanged = true;
  ASSERT_TRUE(SaveTableAs(home + "/game"));
  const std::string path = home + "/game.kvq";
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, primary);
  // The user gives it a group and a mode of theirs; root saves it again.
  ASSERT_EQ(::chown(path.c_str(), 65534, 4242), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  Add(0x2000, "b");
  TTableInfo.WasChanged = true;
  ASSERT_TRUE(SaveTableAs(path));
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 4242u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadBytes(path), TableFileBytes());
}

// A target whose executable opens but cannot be read whole gives the table
// no digest; the save itself goes on.
TEST_F(TableFileTest, AnUnreadableTargetImageDoesNotStopTheSave) {
  const std::string image = "/sys/devices/system/cpu/online";  // a page-sized length, a few bytes
  struct stat st{};
  if (::stat(image.c_str(), &st) != 0 || st.st_size <= 64)
    GTEST_SKIP() << "no sysfs attribute with a page-sized length here";
  AProcess process;
  process.Item.FileName = image;
  CurrentProcess = &process;
  Settings.TargetObject = 0;
  TargetMd5.clear();
  TTableInfo.ProcessMD5.clear();
  Add(0x1000, "a");
  TTableInfo.WasChanged = true;
  const std::string path = dir.file("saved.kvq");
  const bool saved = WriteTableFile(path);
  CurrentProcess = nullptr;
  ASSERT_TRUE(saved);
  EXPECT_EQ(TTableInfo.ProcessMD5, "");
  EXPECT_FALSE(TTableInfo.WasChanged);
  EXPECT_EQ(ReadBytes(path), TableFileBytes());
}

// A table names the executable it was made for; loaded without a target it
// chooses that process, but not under a running pass: the table is loaded,
// the target stays, and the status line says why after the table's count.
TEST_F(TableFileTest, ALoadUnderAPassLeavesTheTargetAlone) {
  // A name of its own, so that no other program's process is found.
  const std::string exe = "korv_refind_" + std::to_string(::getpid());
  std::filesystem::copy_file(testsupport::LiveTarget::Path(), dir.file(exe));
  testsupport::LiveTarget target;
  target.SetProgram(dir.file(exe));
  ASSERT_TRUE(target.Start()) << target.Error();
  Settings.ShowProcesses = 0;
  Add(0x1000, "a");
  TTableInfo.Filename = exe;
  TTableInfo.WasChanged = true;
  const std::string path = dir.file("refind.kvq");
  ASSERT_TRUE(WriteTableFile(path));

  ResetTable();
  HeadlessView().clear();
  FreeProcessList();
  ProcessBox().SetRows({});
  SetPassGateRunning(true);
  LoadTableFile(path, false, false);
  SetPassGateRunning(false);
  EXPECT_EQ(ElemCount(), 1u) << "the table itself is loaded";
  EXPECT_EQ(TargetPid, 0u);
  EXPECT_FALSE(TargetHandle.IsOpen());
  EXPECT_EQ(ProcessBox().Count(), 0) << "the process list was made again";
  const std::vector<std::string> status = HeadlessView().statusTexts();
  ASSERT_FALSE(status.empty());
  EXPECT_EQ(status.back(), kPassRunsRefusal);

  // No pass: the same load chooses the table's process.
  ResetTable();
  LoadTableFile(path, false, false);
  EXPECT_EQ(TargetPid, static_cast<std::uint32_t>(target.Pid()));
  TargetHandle.Close();
  TargetPid = 0;
  FreeProcessList();
  FreeRegionList(ScanRegions);
  FreeRegionList(MemoryMap);
}

// Saves that cannot finish: the old file stays whole, the user is told,
// and the table stays marked as changed.
class TableSaveFailure : public TableFileTest {
 protected:
  void TearDown() override {
    if (!mounted_.empty()) ::umount2(mounted_.c_str(), MNT_DETACH);
    TableFileTest::TearDown();
  }
  // A small tmpfs at dir/name, or false where this machine cannot mount.
  bool MountTmpfs(const std::string& name, const char* options) {
    const std::string at = dir.file(name);
    std::filesystem::create_directory(at);
    if (::mount("tmpfs", at.c_str(), "tmpfs", 0, options) != 0) return false;
    mounted_ = at;
    return true;
  }
  void BigTable() {
    for (int k = 0; k < 3000; ++k) Add(0x1000 + 0x10000u * static_cast<unsigned>(k), "a long description " + std::to_string(k));
    TTableInfo.WasChanged = true;
  }
  void ExpectOldFileKept(const std::string& path) {
    EXPECT_FALSE(WriteTableFile(path));
    EXPECT_EQ(ReadBytes(path), "old table");
    ASSERT_EQ(Headless().messages.size(), 1u);
    EXPECT_EQ(Headless().messages[0].text.rfind("T272" + path, 0), 0u) << Headless().messages[0].text;
    EXPECT_TRUE(TTableInfo.WasChanged);
    // No temporary file is left beside it.
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path())) {
      (void)e;
      ++files;
    }
    EXPECT_EQ(files, 1);
  }
  std::string mounted_;
};

TEST_F(TableSaveFailure, AFullDiskKeepsTheOldFile) {
  if (!MountTmpfs("full", "size=16k")) GTEST_SKIP() << "this machine cannot mount a tmpfs (needs the mount right)";
  const std::string path = mounted_ + "/t.kvq";
  std::ofstream(path, std::ios::binary) << "old table";
  BigTable();
  ExpectOldFileKept(path);
}

// The process may not write files past a size, for the span of a test.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    oldSignal_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old_;
    small.rlim_cur = bytes;
    ok_ = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, oldSignal_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool ok() const { return ok_; }

 private:
  rlimit old_{};
  sighandler_t oldSignal_ = SIG_DFL;
  bool ok_ = false;
};

TEST_F(TableSaveFailure, AFileSizeLimitKeepsTheOldFile) {
  // The same failure as a full disk, on any machine: writes stop at 4 KiB.
  const std::string folder = dir.file("limit");
  std::filesystem::create_directory(folder);
  const std::string path = folder + "/t.kvq";
  std::ofstream(path, std::ios::binary) << "old table";
  BigTable();
  FileSizeLimit limit(4096);
  ASSERT_TRUE(limit.ok());
  ExpectOldFileKept(path);
}

TEST_F(TableSaveFailure, AReadOnlyFolderKeepsTheOldFile) {
  std::string folder;
  if (::geteuid() == 0) {
    // The superuser writes into any folder: a read-only mount stops it.
    if (!MountTmpfs("ro", "size=64k")) GTEST_SKIP() << "running as root and unable to mount a read-only tmpfs";
    folder = mounted_;
    std::ofstream(folder + "/t.kvq", std::ios::binary) << "old table";
    ASSERT_EQ(::mount("tmpfs", folder.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k"), 0);
  } else {
    folder = dir.file("ro");
    std::filesystem::create_directory(folder);
    std::ofstream(folder + "/t.kvq", std::ios::binary) << "old table";
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  }
  Add(0x1000, "a");
  TTableInfo.WasChanged = true;
  ExpectOldFileKept(folder + "/t.kvq");
  if (::geteuid() != 0) ::chmod(folder.c_str(), 0755);
}

}  // namespace
