// The file walk of a files-mode pass: opening the file behind a region, and
// the error lines of the regions that cannot be read.
#include "scan/region_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/info_lines.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/memory_source.h"
#include "core/target_access.h"
#include "core/target_state.h"
#include "scan/scan_ui.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Drives OpenRegionFile against a temporary folder holding one small file and checks what it
// leaves behind. Each test sets FileTargetPath and TargetFilesKind, passes a TRegionFileRef, then
// looks at TargetFileSource, the progress views or the scan error lines. All of these are globals
// shared between tests, so SetUp gives them known values and TearDown closes the file and clears
// the target.
class RegionFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir / "sub");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file, so all 300 bytes are on disk before a test opens it.
    std::ofstream((dir / "sub" / "a.bin").string(), std::ios::binary) << std::string(300, 'x');
    // Known prefixes at these indices let ErrorLines compare whole lines and tell which message
    // was chosen.
    LanTexts.assign(300, "");
    LanTexts[271] = "missing ";
    LanTexts[272] = "unopenable ";
    LanTexts[275] = "beyond ";
    ClearScanErrorLines();
    Settings.TargetObject = 1;
    Settings.AddressRange = 0;
    FileTargetPath.clear();
  }
  void TearDown() override {
    CloseTargetFile();
    FileTargetPath.clear();
    ResetTargetState();
    Settings.TargetObject = 0;
  }
  // Must stay declared before dir, which is initialised from it.
  testsupport::TempDir temp{"region"};
  fs::path dir = temp.path();
  // The file box: the main window sets the files-mode path.
  std::string& box = FileTargetPath;
};

TEST_F(RegionFileTest, OneFileAndFolder) {
  FileTargetPath = (dir / "sub" / "a.bin").string();
  TargetFilesKind = 1;
  const TRegionFileRef whole{"", 0};
  ASSERT_TRUE(OpenRegionFile(&whole));
  EXPECT_EQ(TargetFileSource().size(), 300u);
  EXPECT_TRUE(TargetFileSource().isOpen());

  // A folder target: the region's file inside it; the file shows under the bar.
  FileTargetPath = dir.string();
  TargetFilesKind = 2;
  const TRegionFileRef inFolder{"sub/a.bin", 0};
  // Opened with no CloseTargetFile since the first open, so this also covers replacing a file that
  // is still open.
  ASSERT_TRUE(OpenRegionFile(&inFolder));
  EXPECT_TRUE(TargetFileSource().isOpen()) << "the previous file was not closed";
  const auto views = HeadlessScan().progressViews();
  ASSERT_FALSE(views.empty());
  EXPECT_EQ(views.back().LFilename, "sub/a.bin");
  EXPECT_EQ(ScanErrorCount, 0u);
}

TEST_F(RegionFileTest, ErrorLines) {
  FileTargetPath = dir.string();
  TargetFilesKind = 2;
  // Without a region there is no name to append, so the expected line ends with the folder alone.
  EXPECT_FALSE(OpenRegionFile(nullptr));
  const TRegionFileRef missing{"none.bin", 0};
  EXPECT_FALSE(OpenRegionFile(&missing));
  Settings.AddressRange = 1;
  // 0x12345 is 74565, far past the 300 bytes of a.bin; the expected line gives the start in 12 hex
  // digits and the size, 300 = 0x12C, in 8.
  const TRegionFileRef beyond{"sub/a.bin", 0x12345};
  EXPECT_FALSE(OpenRegionFile(&beyond));
  const std::string path = (dir / "sub" / "a.bin").string();
  EXPECT_EQ(ScanErrorLines(), (std::vector<std::string>{"missing " + dir.string(),
                                                         "missing " + (dir / "none.bin").string(),
                                                         "beyond " + path + " 000000012345>0000012C"}));
  EXPECT_EQ(ScanErrorCount, 3u);
}

}  // namespace
