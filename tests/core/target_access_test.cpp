// Reading and writing the target: the live target process, and target files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "core/services.h"
#include "core/settings.h"
#include "core/memory_source.h"
#include "core/target_access.h"
#include "core/target_state.h"
#include "tests/support/live_target.h"

namespace {

namespace fs = std::filesystem;
using testsupport::LiveTarget;

// Leaves no target on either side of each test, because the target handle, Settings, LanTexts and
// FileTargetPath are globals that one test would otherwise hand to the next.
class TargetAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetTargetState();
    Settings.TargetObject = 0;
    // 300 entries make indexes 271 and 272 valid; their distinct words let a test tell which error
    // text came back.
    LanTexts.assign(300, "");
    for (int n : {271, 272}) LanTexts[n + 0] = "text" + std::to_string(n);
  }
  void TearDown() override {
    CloseTargetFile();
    ResetTargetState();
    Settings.TargetObject = 0;
    FileTargetPath.clear();
  }
};

TEST_F(TargetAccessTest, NoTargetReadsNothing) {
  std::uint8_t buf[4];
  // Starts at 99 so that the 0 below proves a failed read sets the count itself.
  std::uint32_t n = 99;
  EXPECT_FALSE(ReadTargetMemory(nullptr, "", 0x1000, buf, 4, n));
  EXPECT_EQ(n, 0u);
  plat::MemoryBasicInformation mbi;
  EXPECT_EQ(QueryProcessMem(0x1000, mbi), 0u);
}

TEST_F(TargetAccessTest, LiveTargetReadWrite) {
  LiveTarget target;
  ASSERT_TRUE(target.Start()) << target.Error();
  ASSERT_EQ(TargetHandle.Open(static_cast<std::uint32_t>(target.Pid())), 0);

  const std::uint64_t at = target.Address("int32");
  std::uint32_t v = 0, n = 0;
  ASSERT_TRUE(ReadTargetMemory(nullptr, "", at, &v, 4, n));
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(v, 123456789u);

  // Its lowest byte comes first in the target's memory, hence 44 33 22 11 below.
  const std::uint32_t w = 0x11223344;
  ASSERT_TRUE(WriteTargetMemory(nullptr, "", at, &w, 4, n));
  EXPECT_EQ(target.Get("int32", 4), (std::vector<std::uint8_t>{0x44, 0x33, 0x22, 0x11}));

  // A read-only page takes the write and stays read-only.
  const std::uint64_t ro = target.Address("ro_int32");
  ASSERT_TRUE(WriteTargetMemory(nullptr, "", ro, &w, 4, n));
  EXPECT_EQ(target.Get("ro_int32", 4), (std::vector<std::uint8_t>{0x44, 0x33, 0x22, 0x11}));
  plat::MemoryBasicInformation mbi;
  // Success returns the size of the structure; with no target the same call returns 0.
  ASSERT_EQ(QueryProcessMem(ro, mbi), sizeof mbi);
  EXPECT_EQ(mbi.Protect, plat::PAGE_READONLY);
  EXPECT_EQ(mbi.State, plat::MEM_COMMIT);

  // A read running into an unreadable page gives the bytes before it.
  if (target.Has("hole.page")) {
    const std::uint64_t hole = target.Address("hole") + target.Number("hole.page");
    std::vector<std::uint8_t> buf(16);
    // Asks for 16 bytes starting 8 before the unreadable page: the result is false, yet n is 8 and
    // those bytes count. False alone does not mean nothing was read.
    EXPECT_FALSE(ReadTargetMemory(nullptr, "", hole - 8, buf.data(), 16, n));
    EXPECT_EQ(n, 8u);
  }
}

// The same calls aimed at a file: every test gets a fresh ten-byte file in a folder named after
// the process id, so runs side by side do not collide.
class TargetFileTest : public TargetAccessTest {
 protected:
  void SetUp() override {
    // Must come first: the base sets TargetObject to 0 and would undo the 1 set next.
    TargetAccessTest::SetUp();
    Settings.TargetObject = 1;
    dir = fs::temp_directory_path() / ("korv_tf_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    file = (dir / "data.bin").string();
    // The unnamed stream is destroyed at the end of this statement, so the bytes are in the file
    // before a test opens it.
    std::ofstream(file, std::ios::binary) << "0123456789";
  }
  void TearDown() override {
    // Gives back rights a test took away. This overload throws when the file is missing, so a test
    // must not delete it.
    fs::permissions(file, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir);
    TargetAccessTest::TearDown();
  }
  // Reads through a stream of its own, so a write is checked apart from the code under test.
  std::string Contents() {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path dir;
  std::string file;
};

TEST_F(TargetFileTest, ReadWithinAndBeyondTheEnd) {
  char buf[8] = {};
  std::uint32_t n = 0;
  // Offset 6 of 10 leaves 4 bytes of the 8 asked for. A short read at the end of a file succeeds,
  // unlike one that runs into a hole in a live target.
  ASSERT_TRUE(ReadTargetMemory(nullptr, file, 6, buf, 8, n));
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(std::string(buf, n), "6789");
  EXPECT_TRUE(ReadTargetMemory(nullptr, file, 10, buf, 8, n));
  EXPECT_EQ(n, 0u);
  EXPECT_FALSE(TargetFileSource().isOpen());
}

TEST_F(TargetFileTest, WriteInsideAtEndAndBeyond) {
  std::uint32_t n = 0;
  ASSERT_TRUE(WriteTargetMemory(nullptr, file, 2, "ab", 2, n));
  EXPECT_EQ(n, 2u);
  ASSERT_TRUE(WriteTargetMemory(nullptr, file, 10, "XYZ", 3, n));  // appends
  EXPECT_EQ(Contents(), "01ab456789XYZ");
  // The file is 13 bytes long by now, so offset 13 would still append, while 14 would leave a gap.
  EXPECT_FALSE(WriteTargetMemory(nullptr, file, 14, "Q", 1, n));  // beyond the end
  EXPECT_EQ(Contents(), "01ab456789XYZ");
  // The refused write keeps no descriptor of the file open.
  EXPECT_FALSE(TargetFileSource().isOpen());
}

TEST_F(TargetFileTest, ReadingLeavesAReadOnlyFileReadOnly) {
  fs::permissions(file, fs::perms::owner_read);
  char buf[4];
  std::uint32_t n = 0;
  ASSERT_TRUE(ReadTargetMemory(nullptr, file, 0, buf, 4, n));
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::owner_write, fs::perms::none);
}

TEST_F(TargetFileTest, Errors) {
  std::string error;
  bool flag = false;
  const std::string entryName = "data.bin";
  TEntryFile entry{entryName, flag};
  // No usable file target.
  TargetFilesKind = 0;
  // A failure is also marked in the entry, which passes it on to the local flag.
  EXPECT_FALSE(OpenTargetFile(&entry, "", error));
  EXPECT_TRUE(flag);
  EXPECT_EQ(error, "text271");
  // Missing file.
  EXPECT_FALSE(OpenTargetFile(nullptr, (dir / "none").string(), error));
  EXPECT_EQ(error, "text271");
  EXPECT_EQ(TargetFileSource().size(), 0u);
  // A folder target: the entry's file inside the file box's folder.
  TargetFilesKind = 2;
  FileTargetPath = dir.string();
  // Cleared because the first failure set it; the check after the next open would otherwise see
  // that old mark.
  flag = false;
  ASSERT_TRUE(OpenTargetFile(&entry, "", error));
  EXPECT_FALSE(flag);
  EXPECT_EQ(TargetFileSource().size(), 10u);
  // Unlike a read or write by file name, this open lasts until CloseTargetFile.
  EXPECT_TRUE(TargetFileSource().isOpen());
  CloseTargetFile();
  EXPECT_FALSE(TargetFileSource().isOpen());
  EXPECT_EQ(FileSizeByName(file), 10u);
  EXPECT_EQ(FileSizeByName(dir.string()), 0u);
}

TEST_F(TargetFileTest, UnopenableFileGivesText272) {
  if (::geteuid() == 0) GTEST_SKIP() << "root opens every file";
  fs::permissions(file, fs::perms::none, fs::perm_options::replace);
  std::string error;
  // The file exists but cannot be opened, which gives text 272; a missing one gives 271.
  EXPECT_FALSE(OpenTargetFile(nullptr, file, error));
  EXPECT_EQ(error, "text272");
}

TEST_F(TargetFileTest, WorkerThreadGetsFalse) {
  // Starts true so that the false can only come from the call on the other thread, which is joined
  // before the check.
  bool ok = true;
  std::thread([&] {
    char buf[4];
    std::uint32_t n = 0;
    ok = ReadTargetMemory(nullptr, file, 0, buf, 4, n);
  }).join();
  EXPECT_FALSE(ok);
}

}  // namespace
