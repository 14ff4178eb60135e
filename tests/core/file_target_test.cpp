// Files mode: the region of the target file, what choosing a file, a folder
// or nothing does, the names given to the table and the last search, the
// digest reused per chosen file, and the signatures searched again.
#include "core/file_target.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>

#include <fstream>
#include <string>
#include <vector>

#include "core/build_width.h"
#include "core/file_md5.h"
#include "core/module_list.h"
#include "core/pass_view.h"
#include "core/ports.h"
#include "core/program_title.h"
#include "core/region_list.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_access.h"
#include "core/target_file_kind.h"
#include "core/target_state.h"
#include "core/version_info.h"
#include "tests/support/temp_dir.h"

namespace {

// The ull suffix carries the product, and what is multiplied by it, in 64 bits: 5 * kGiB is
// 5368709120, which a 32-bit type cannot hold.
constexpr std::uint64_t kGiB = 1024ull * 1024 * 1024;

// Replaces what the file held. The stream closes on return, so the bytes are on disk before the
// caller chooses or measures the file.
void PutText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Takes the used slots in their stored order, the newest first. Blank slots are skipped, so a test
// can compare with a short list whatever the history's capacity.
std::vector<std::string> History() {
  std::vector<std::string> out;
  for (const auto& e : Settings.FileHistory)
    if (!e.str().empty()) out.push_back(e.str());
  return out;
}

// A table as the files mode sees it: its names, its signatures, what was
// asked of it.
class FakeTable : public TableSide {
 public:
  bool exists = true;
  TTableNames names;
  std::vector<TSignatureRef> signatures;
  // Counters that only go up. A test that measures one step sets them to 0 just before it, so that
  // earlier picks are not counted.
  int namesSet = 0, signaturesReset = 0, basesCleared = 0, refreshes = 0;

  // Fills out whatever exists says; the return value alone tells the caller whether there is a
  // table.
  bool TableNames(TTableNames& out) override {
    out = names;
    return exists;
  }
  // Counts a store even when the names come back unchanged, so a test can tell "stored as they
  // were" from "not stored at all".
  void SetTableNames(const TTableNames& in) override {
    names = in;
    ++namesSet;
  }
  std::vector<TSignatureRef> Signatures() override { return signatures; }
  void ResetSignatures() override { ++signaturesReset; }
  void ClearModuleBases() override { ++basesCleared; }
  void RefreshTableValues() override { ++refreshes; }
};

// The code under test works on globals: Settings, LanTexts, the region list, the target path and
// the last search. They are therefore reset before a test and again after it, so that neither an
// earlier suite nor the next one is affected by what a test leaves behind.
class FileTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDefaultOptions();
    // Comes after SetDefaultOptions, so that the defaults cannot replace it.
    Settings.TargetObject = 1;
    for (auto& e : Settings.FileHistory) e.clear();
    // Texts that are not named here stay empty. The ones below are compared word for word:
    // LanTexts[294] followed by 1234 must read "Size - 1234".
    LanTexts.assign(700, std::string());
    LanTexts[271] = "File not found: ";
    LanTexts[290] = "File information";
    LanTexts[293] = "Files - ";
    LanTexts[294] = "Size - ";
    LanTexts[326] = "A folder cannot be the target; choose a file.";
    ResetHeadlessUi();
    HeadlessView().clear();
    ResetTargetState();
    FreeRegionList(ScanRegions);
    FileTargetReady = false;
    FileTargetPath.clear();
    InstallTableSide(&table);
  }
  void TearDown() override {
    // The installed pointer refers to a member of this fixture, so it is withdrawn before the
    // fixture is destroyed.
    InstallTableSide(nullptr);
    FreeRegionList(ScanRegions);
    FileTargetPath.clear();
    FileTargetReady = false;
    ResetTargetState();
    SetDefaultOptions();
    ResetHeadlessUi();
    HeadlessView().clear();
  }

  FakeTable table;
  // Run as root, a test reads its files as the other user.
  testsupport::TempDir tmp = testsupport::TempDir::ForOtherUser("filetarget");
};

// --- The region -------------------------------------------------------------

TEST_F(FileTargetTest, TheRegionCoversTheFileOrTheUsersRangeInsideIt) {
  struct Case {
    const char* what;
    std::uint64_t size;
    std::uint8_t range;  // Settings.AddressRange
    // The user's range, with the end excluded: 0x1000 to 0x2000 covers 0x1000 bytes.
    std::uint64_t from, to;
    std::uint64_t start, length;
    bool wide;  // Target64Bit
  };
  const std::uint64_t five = 5 * kGiB;
  // The region is the overlap of file and range. A file of 0x1800 bytes with the range 0x1000 to
  // 0x2000 gives start 0x1000 and length 0x1800 - 0x1000 = 0x800. A start beyond the file is
  // pulled back to its end, and a range that ends before it starts has length 0 instead of
  // wrapping round to a huge number. A 32-bit build cuts 5 GiB to 4294967295 bytes.
  const Case cases[] = {
      {"5 GiB", five, 0, 0, 0, 0, kBuild64 ? five : 4294967295u, kBuild64},
      {"exactly 4294967295 bytes", 4294967295u, 0, 0, 0, 0, 4294967295u, false},
      {"empty file", 0, 0, 0, 0, 0, 0, false},
      {"range inside, file ends first", 0x1800, 1, 0x1000, 0x2000, 0x1000, 0x800, false},
      {"range inside, range ends first", 0x3000, 1, 0x1000, 0x2000, 0x1000, 0x1000, false},
      {"range starts beyond the file", 0x800, 1, 0x1000, 0x2000, 0x800, 0, false},
      {"range starts at the file's end", 0x1000, 1, 0x1000, 0x2000, 0x1000, 0, false},
      {"range ends before it starts", 0x1800, 1, 0x1000, 0x800, 0x1000, 0, false},
      {"an emulator range is the whole file", 0x1800, 2, 0x1000, 0x2000, 0, 0x1800, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreeRegionList(ScanRegions);
    // Starts narrow, so a true afterwards can only come from the call below. That a wide target
    // turns narrow again is left to the next test.
    Target64Bit = false;
    Settings.AddressRange = c.range;
    Settings.RangeFrom = static_cast<UIntPtr>(c.from);
    Settings.RangeTo = static_cast<UIntPtr>(c.to);
    // The size is passed in, so the path need not exist and no 5 GiB file is needed here.
    AddFileRegion("/some/file", c.size, true);
    // Even an empty file or an empty overlap leaves one region, of length 0. The check has to stop
    // the test, because front() on an empty list is undefined.
    ASSERT_EQ(ScanRegions.size(), 1u);
    const TypeMapProcess& r = ScanRegions.front();
    EXPECT_EQ(r.Addr, c.start);
    EXPECT_EQ(r.Size, c.length);
    EXPECT_EQ(r.Num, 1u);
    EXPECT_EQ(r.FileName, "");
    EXPECT_EQ(RegionCount, 1u);
    EXPECT_EQ(RegionTotal, c.length);
    EXPECT_EQ(Target64Bit, c.wide);
  }
}

// Builds the list twice without a reset between, so the second build has to clear the width flag
// and replace the first file's total instead of adding to it.
TEST_F(FileTargetTest, ALargeFileMakesTheTargetWideAndTheNextSmallOneNarrowAgain) {
  const std::string big = tmp.file("big.bin"), small = tmp.file("small.bin");
  PutText(small, "abcd");
  {
    std::ofstream touch(big);
  }
  // Sparse: takes no room on the disk.
  if (::truncate(big.c_str(), static_cast<off_t>(5 * kGiB)) != 0)
    GTEST_SKIP() << "this file system cannot hold a sparse 5 GiB file";
  FileTargetPath = big;
  ASSERT_TRUE(BuildFileList());
  EXPECT_EQ(Target64Bit, kBuild64);
  EXPECT_EQ(RegionTotal, kBuild64 ? 5 * kGiB : 4294967295u);
  FileTargetPath = small;
  ASSERT_TRUE(BuildFileList());
  EXPECT_FALSE(Target64Bit);
  EXPECT_EQ(RegionTotal, 4u);
}

// --- Choosing a file, a folder or nothing -------------------------------------

TEST_F(FileTargetTest, WhatTheBoxNamesDecidesTheTargetAndTheMessage) {
  const std::string file = tmp.file("game.sav");
  PutText(file, std::string(1234, 'x'));
  const std::string before = tmp.file("before.sav");
  PutText(before, std::string(99, 'b'));
  const std::string missing = tmp.file("gone.sav");
  const std::string pipe = tmp.file("pipe.sav");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // Write is set and the table has no entries, so its names are free to be replaced. In order the
  // fields are Write, ElemCount, GameName, Filename, ProcessVersion and ProcessMD5.
  const TTableNames names{true, 0, "", "", "", ""};
  struct Case {
    const char* what;
    bool fileBefore;  // "before.sav" chosen before the pick
    std::string box;
    // Stays true when a pick is refused while another file is the target, since that file remains
    // chosen. Together with path it tells the two outcomes apart.
    bool ok;                  // a file is the target after the pick
    std::string path;         // FileTargetPath after it: what the box shows
    std::uint64_t size;       // the target's region
    std::string message;      // empty: none
    bool modal;
    std::vector<std::string> history;
    int refreshes;            // the table's values read again
  };
  const Case cases[] = {
      {"a file", false, file, true, file, 1234, "", false, {file}, 1},
      {"a folder", false, tmp.path().string(), false, tmp.path().string(), 0, LanText(326), true, {}, 1},
      {"nothing of that name", false, missing, false, missing, 0, "File not found: " + missing, false, {}, 1},
      {"an empty box", false, "", false, "", 0, "", false, {}, 1},
      {"a file after another", true, file, true, file, 1234, "", false, {file, before}, 1},
      // A pick refused while a file is the target changes nothing: that file
      // stays the target and the box names it again.
      {"a folder after a file", true, tmp.path().string(), true, before, 99, LanText(326), true, {before}, 0},
      {"nothing of that name after a file", true, missing, true, before, 99, "File not found: " + missing, false,
       {before}, 0},
      {"a pipe after a file", true, pipe, true, before, 99, NotATargetFileText(pipe) + pipe, true, {before}, 0},
      // An emptied box chooses no file.
      {"an empty box after a file", true, "", false, "", 0, "", false, {before}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (auto& e : Settings.FileHistory) e.clear();
    FreeRegionList(ScanRegions);
    FileTargetReady = false;
    TargetFilesKind = 0;
    // The earlier file goes through a real pick, so the history and the state a refusal falls back
    // to are built by the code under test.
    if (c.fileBefore) {
      FileTargetPath = before;
      SelectTargetFile();
      ASSERT_TRUE(FileTargetReady);
    }
    // Drops the messages and status texts of the preparatory pick; the counts below belong to the
    // second pick alone.
    ResetHeadlessUi();
    HeadlessView().clear();
    table.names = names;
    table.namesSet = 0;
    table.refreshes = 0;
    // SelectTargetFile takes its input from FileTargetPath and may write to it: after a refusal it
    // holds the earlier file again. It is therefore set last, just before the call.
    FileTargetPath = c.box;

    SelectTargetFile();
    EXPECT_EQ(FileTargetReady, c.ok);
    EXPECT_EQ(TargetFilesKind, c.ok ? 1 : 0);
    EXPECT_EQ(FileTargetPath, c.path);
    EXPECT_EQ(History(), c.history) << "the history takes only a file that became the target";
    EXPECT_EQ(table.refreshes, c.refreshes) << "the table's values are read again after every choice made";
    EXPECT_EQ(ScanRegions.size(), c.ok ? 1u : 0u);
    EXPECT_EQ(RegionTotal, c.size);
    // True only where the name in the box became the target. A refused pick also has ok set, but
    // its path is the earlier file, and then no size may be announced. Both cases that get here
    // choose the file of 1234 bytes.
    if (c.ok && c.path == c.box) {
      ASSERT_FALSE(HeadlessView().statusTexts().empty());
      EXPECT_EQ(HeadlessView().statusTexts().back(), "Size - 1234");
    } else {
      EXPECT_TRUE(HeadlessView().statusTexts().empty());
    }
    if (c.refreshes == 0) {
      EXPECT_EQ(table.namesSet, 0) << "the table is named after the refused name";
    }
    if (c.message.empty()) {
      EXPECT_TRUE(Headless().messages.empty());
    } else {
      ASSERT_EQ(Headless().messages.size(), 1u);
      EXPECT_EQ(Headless().messages[0].caption, ProgramTitle()) << "the program's title, its version with it";
      EXPECT_EQ(Headless().messages[0].text, c.message);
      EXPECT_EQ(Headless().messages[0].modal, c.modal);
    }
  }
}

TEST_F(FileTargetTest, TheHistoryKeepsTheLastChosenFileOnTop) {
  const std::string a = tmp.file("a.bin"), b = tmp.file("b.bin");
  PutText(a, "a");
  PutText(b, "b");
  // Traced: a gives {a}, b gives {b, a}, the missing name changes nothing, and a again moves up to
  // give {a, b} without a second entry.
  for (const std::string& path : {a, b, tmp.file("none"), a}) {
    FileTargetPath = path;
    SelectTargetFile();
  }
  EXPECT_EQ(History(), (std::vector<std::string>{a, b}));
}

// --- Names ---------------------------------------------------------------------

TEST_F(FileTargetTest, TheTableIsNamedAfterTheTargetOnlyWhereItsNamesAreFree) {
  const std::string file = tmp.file("game.sav");
  PutText(file, "data");
  const std::string missing = tmp.file("gone");
  // Zero entries, so these names count as free although they are filled in. The variants below
  // change one condition at a time.
  const TTableNames old{true, 0, "Old game", "old.exe", "1.0", "0123"};
  struct Case {
    const char* what;
    TTableNames before;
    std::string box;
    TTableNames after;
    bool stored;
  };
  TTableNames withEntries = old;
  withEntries.ElemCount = 3;
  TTableNames freeNames = withEntries;
  freeNames.GameName.clear();
  freeNames.Filename.clear();
  freeNames.ProcessVersion.clear();
  TTableNames notMadeHere = old;
  notMadeHere.Write = false;
  // An empty table takes the new names and loses its old version and digest. With entries, names
  // already set are kept, while blank ones are filled and the digest "0123" stays. A table whose
  // Write is false is not stored to at all. A missing file gives its whole path as the name.
  const Case cases[] = {
      {"empty table, a file", old, file, {true, 0, "game.sav", "game.sav", "", ""}, true},
      {"entries and names set, a file", withEntries, file, withEntries, true},
      {"entries without names, a file", freeNames, file, {true, 3, "game.sav", "game.sav", "", "0123"}, true},
      {"empty table, nothing of that name", old, missing, {true, 0, missing, missing, "", ""}, true},
      {"entries and names set, a folder", withEntries, tmp.path().string(), withEntries, true},
      {"a table made elsewhere", notMadeHere, file, notMadeHere, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    table.names = c.before;
    table.namesSet = 0;
    FileTargetPath = c.box;
    // The result is ignored on purpose: a folder or a missing name yields no target, yet the
    // naming rules still apply.
    BuildFileList();
    EXPECT_EQ(table.namesSet, c.stored ? 1 : 0);
    EXPECT_EQ(table.names.GameName, c.after.GameName);
    EXPECT_EQ(table.names.Filename, c.after.Filename);
    EXPECT_EQ(table.names.ProcessVersion, c.after.ProcessVersion);
    EXPECT_EQ(table.names.ProcessMD5, c.after.ProcessMD5);
  }
}

TEST_F(FileTargetTest, TheLastSearchIsNamedOnceUntilItIsForgotten) {
  const std::string file = tmp.file("dir/level1.dat");
  // The folder has to exist before PutText, since opening a stream for writing does not create
  // folders.
  ASSERT_EQ(::mkdir(tmp.file("dir").c_str(), 0700), 0);
  PutText(file, "data");
  // A leftover digest and width do not count as a name: the search is still named below, and both
  // leftovers are reset with it.
  TLastSearch.ProcessMD5 = "stale";
  TLastSearch.is64bit = true;
  FileTargetPath = file;
  BuildFileList();
  EXPECT_EQ(TLastSearch.GameName, "level1.dat");
  EXPECT_EQ(TLastSearch.FileName, "level1.dat");
  EXPECT_EQ(TLastSearch.ProcessVersion, "");
  EXPECT_EQ(TLastSearch.ProcessMD5, "");
  EXPECT_EQ(TLastSearch.Target, 1);
  EXPECT_FALSE(TLastSearch.is64bit);
  // Named already: another file leaves the names.
  FileTargetPath = tmp.file("other");
  BuildFileList();
  EXPECT_EQ(TLastSearch.FileName, "level1.dat");
  // Blank names make the search nameable again. FileTargetPath still holds the missing "other", so
  // its whole path is expected instead of the last part.
  TLastSearch = TLastSearchInfo{};
  BuildFileList();
  EXPECT_EQ(TLastSearch.FileName, FileTargetPath) << "a name that is no file is kept whole";
}

// --- The digest and the information window ---------------------------------------

TEST_F(FileTargetTest, TheDigestIsComputedOncePerChosenFile) {
  const std::string a = tmp.file("a.bin"), b = tmp.file("b.bin");
  PutText(a, "abc");
  PutText(b, "message digest");
  // The published MD5 test value for "abc", so the digest is checked against something other than
  // the program's own result.
  const std::string abc = "900150983cd24fb0d6963f7d28e17f72";
  FileTargetPath = a;
  SelectTargetFile();
  ShowFileInformation();
  const HeadlessPassView::Info info = HeadlessView().info();
  EXPECT_EQ(info.caption, "File information");
  EXPECT_EQ(info.lines, (std::vector<std::string>{"Files - 1", "Size - 3", a, "MD5: " + abc}));
  EXPECT_EQ(info.shown, 1u);

  // Changed on disk: the digest of the chosen file is not taken again...
  PutText(a, "abd");
  EXPECT_EQ(FileInformationLines().back(), "MD5: " + abc);
  // ...until the file is chosen again.
  SelectTargetFile();
  // Compared with a fresh computation; the next line makes sure the two contents really differ in
  // digest, or this check would prove nothing.
  EXPECT_EQ(FileInformationLines().back(), "MD5: " + FileMd5(a));
  EXPECT_NE(FileMd5(a), abc);
  // A refresh onto another file does not show the first file's digest.
  FileTargetPath = b;
  // BuildFileList runs without SelectTargetFile, so the kept digest has to be tied to the path it
  // was taken from and not just dropped on a pick.
  BuildFileList();
  EXPECT_EQ(FileInformationLines().back(), "MD5: f96b697d7cb7938d525a2f31aaf161d0");
}

TEST_F(FileTargetTest, WithoutATargetFileTheInformationHasNoDigest) {
  FileTargetPath = tmp.file("none");
  SelectTargetFile();
  // The path and digest lines are left out altogether, not shown blank.
  EXPECT_EQ(FileInformationLines(), (std::vector<std::string>{"Files - 0", "Size - 0"}));
}

// --- Signatures ----------------------------------------------------------------

TEST_F(FileTargetTest, EveryChoiceSendsTheSignaturesToBeSearchedAgain) {
  const std::string file = tmp.file("f.bin");
  PutText(file, "data");
  // One box of each kind: a file, a folder, a missing name and an empty box. The reset must not
  // depend on whether a target results.
  for (const std::string& box : {file, tmp.path().string(), tmp.file("none"), std::string()}) {
    SCOPED_TRACE(box);
    table.signatures = {TSignatureRef{"sig", "sig", 0x1234, 8}};
    table.signaturesReset = table.basesCleared = 0;
    // Nonzero start values make the change visible: the first two times drop to 0, the third from
    // 900000 to 60000.
    SignatureScanTimes[0] = 100;
    SignatureScanTimes[1] = 200;
    SignatureScanTimes[2] = 900000;
    FileTargetPath = box;
    BuildFileList();
    EXPECT_EQ(table.signaturesReset, 1);
    EXPECT_EQ(table.basesCleared, 1);
    EXPECT_EQ(SignatureScanTimes[0], 0u);
    EXPECT_EQ(SignatureScanTimes[1], 0u);
    EXPECT_EQ(SignatureScanTimes[2], 60000u);
  }
  // A table without signatures keeps its rescan times.
  table.signatures.clear();
  table.signaturesReset = 0;
  SignatureScanTimes[2] = 900000;
  FileTargetPath = file;
  BuildFileList();
  EXPECT_EQ(table.signaturesReset, 0);
  EXPECT_EQ(SignatureScanTimes[2], 900000u);
}

// --- Writing ---------------------------------------------------------------------

// Runs f as a user without rights of its own when this test runs as root
// (root opens any file for writing), else here; f's result, or false when
// it could not run.
bool AsPlainUser(const std::function<bool()>& f, uid_t& uid) {
  // On return uid is the user f ran as, or was meant to run as, for the caller's failure message.
  uid = geteuid();
  if (uid != 0) return f();
  uid = 65534;
  // Rights given up with setuid cannot be taken back, so a child gives them up and the test
  // process stays root for its later steps and cleanup.
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    // The group goes first: once the user is changed, the process no longer has the right to
    // change its group. _exit skips the parent's exit handlers and buffered output, which the
    // child holds copies of.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    ::_exit(f() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // Only the exit status comes back from the child. Whatever f writes to captured variables is
  // lost there, so its whole verdict has to be in the returned bool.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(FileTargetTest, AFileWithoutWritePermissionIsRefusedForWritingAndKeepsItsMode) {
  const std::string file = tmp.file("locked.sav");
  PutText(file, "data");
  LanTexts[272] = "The file cannot be opened for writing: ";
  FileTargetPath = file;
  // Set by hand to the value a successful pick leaves, because this test opens the file without
  // choosing it.
  TargetFilesKind = 1;
  if (geteuid() == 0) {
    if (!tmp.unreachable().empty()) GTEST_SKIP() << tmp.unreachable();
    // The plain user owns the file and may reach it.
    ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
  }
  // Comes after the file is written and handed over. The plain user owns it and could therefore
  // change its mode, which is why the mode is checked again at the end.
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  uid_t uid = 0;
  const bool refused = AsPlainUser(
      [&] {
        std::string error;
        const bool forWriting = OpenTargetFile(nullptr, file, error, true);
        CloseTargetFile();
        std::string readError;
        const bool forReading = OpenTargetFile(nullptr, file, readError, false);
        CloseTargetFile();
        // Reading has to succeed as well, otherwise a file that cannot be reached at all would
        // pass for a refused write.
        return !forWriting && error == LanTexts[272] && forReading;
      },
      uid);
  EXPECT_TRUE(refused) << "as user " << uid << ": the write open was not refused, or reading failed";
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file type bits of st_mode and keeps the permissions.
  EXPECT_EQ(st.st_mode & 07777, 0444u) << "the user's file was made writable";
}

// --- What is no file -------------------------------------------------------------

// Runs step and tells whether it came back by itself within a few seconds.
// One that waits on a named pipe is set free by a writer's open, so that a
// fault fails the test instead of hanging it.
bool ReturnsWithoutWaiting(const std::string& path, const std::function<void()>& step) {
  // launch::async forces a thread of its own. A deferred step would not start until waited for,
  // and wait_for would never report it ready.
  std::future<void> done = std::async(std::launch::async, step);
  if (done.wait_for(std::chrono::seconds(5)) == std::future_status::ready) return true;
  // A writer's open releases a reader blocked on opening the pipe. O_NONBLOCK keeps this open from
  // blocking in turn: with no reader it fails, hence the check before close.
  const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
  // The step uses the caller's variables by reference, so it must have ended before this function
  // returns.
  done.wait();
  if (writer >= 0) ::close(writer);
  return false;
}

TEST_F(FileTargetTest, APipeASocketOrADeviceIsRefusedWithoutBeingWaitedOn) {
  const std::string pipe = tmp.file("pipe.sav");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::string socket = tmp.file("s.sock");
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path is a fixed array; strictly less leaves room for the terminating zero that strcpy
  // adds.
  ASSERT_LT(socket.size(), sizeof addr.sun_path);
  std::strcpy(addr.sun_path, socket.c_str());
  // Binding is what creates the socket's entry in the file system; nothing needs to listen on it.
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  struct Case {
    std::string path;
    const char* kind;
  };
  // The second field is the wording expected in the message, so a pipe gives "A named pipe cannot
  // be the target, ...".
  const Case cases[] = {{pipe, "named pipe"}, {socket, "socket"}, {"/dev/null", "character device"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ResetHeadlessUi();
    FileTargetPath = c.path;
    EXPECT_TRUE(ReturnsWithoutWaiting(c.path, [] { SelectTargetFile(); })) << "choosing it waited";
    EXPECT_FALSE(FileTargetReady);
    EXPECT_TRUE(ScanRegions.empty());
    EXPECT_TRUE(History().empty());
    ASSERT_EQ(Headless().messages.size(), 1u);
    EXPECT_EQ(Headless().messages[0].text,
              std::string("A ") + c.kind + " cannot be the target, only a file or a disk: " + c.path);
    EXPECT_TRUE(Headless().messages[0].modal);

    // Whatever asks about it directly does not wait either.
    std::string md5 = "x", version = "x", error;
    // Starts as the opposite of what is expected, like the "x" texts above, so a step that sets
    // nothing fails the checks.
    bool opened = true;
    EXPECT_TRUE(ReturnsWithoutWaiting(c.path, [&] { md5 = FileMd5(c.path); })) << "the digest waited";
    EXPECT_EQ(md5, "");
    EXPECT_TRUE(ReturnsWithoutWaiting(c.path, [&] { version = FileVersionText(c.path); })) << "the version waited";
    EXPECT_EQ(version, "");
    EXPECT_TRUE(ReturnsWithoutWaiting(c.path, [&] {
      opened = OpenTargetFile(nullptr, c.path, error);
      CloseTargetFile();
    })) << "the target file's open waited";
    EXPECT_FALSE(opened);
    EXPECT_EQ(error, NotATargetFileText(c.path));
    EXPECT_EQ(FileSizeByName(c.path), 0u);
  }
  ::close(sock);
}

TEST_F(FileTargetTest, ADiskIsATargetFile) {
  std::string disk;
  std::error_code ec;
  // With ec given, a /dev that cannot be read yields no entries instead of an exception, and the
  // test is then skipped.
  for (const auto& entry : std::filesystem::directory_iterator("/dev", ec)) {
    struct stat st{};
    // stat follows links, so a link to a disk counts as one too.
    if (::stat(entry.path().c_str(), &st) == 0 && S_ISBLK(st.st_mode)) {
      disk = entry.path().string();
      break;
    }
  }
  if (disk.empty()) GTEST_SKIP() << "this machine shows no block device in /dev";
  EXPECT_EQ(NotATargetFileText(disk), "");
  FileTargetPath = disk;
  EXPECT_TRUE(ReturnsWithoutWaiting(disk, [] { BuildFileList(); }));
  EXPECT_TRUE(FileTargetReady) << disk << " was refused";
  EXPECT_TRUE(Headless().messages.empty());
  // Its size is the disk's, where this user may open it.
  const int fd = ::open(disk.c_str(), O_RDONLY | O_NONBLOCK);
  // Opening a disk often needs rights the user lacks; the size is then left unchecked, while the
  // disk must still be accepted as a target.
  if (fd >= 0) {
    // Seeking to the end gives the size, since stat does not report a block device's capacity in
    // st_size.
    const off_t end = ::lseek(fd, 0, SEEK_END);
    ::close(fd);
    EXPECT_EQ(RegionTotal, static_cast<std::uint64_t>(end));
  }
}

}  // namespace
