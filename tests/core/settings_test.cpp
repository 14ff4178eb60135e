/*
 * Tests the fixed-layout settings record from its byte offsets up to the file it is saved in. The
 * layout tests pin offsets, sizes and the checksum rule, on which the file tests rest. These write
 * raw images into a scratch program folder, load and save through the global Settings, then
 * compare bytes, notes and set-aside copies. Because Settings, FormulaHistory, ExeBaseName and
 * DpiScale are globals, the fixture resets three of them before a test, and a test that changes
 * more restores it itself. Values under test are wiped or reset before loading, so a passing check
 * proves they came from the file. The closing tests cover the installer's choices taken from a
 * machine registry file.
 */
#include "core/settings.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/date_text.h"
#include "core/ports.h"
#include "core/program_folder.h"
#include "core/services.h"
#include "platform/codepage.h"
#include "platform/registry.h"
#include "core/testing.h"
#include "tests/core/temp_program_dir.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/scoped_ports.h"

namespace fs = std::filesystem;

// Multi-byte fields of packed records are compared as copies (+field):
// binding EXPECT_EQ's reference to a misaligned field is undefined behaviour.
namespace {

// One row per record member: what the compiler produced, beside the expected numbers for both
// widths. Keeping both expected sets in one row lets either build check the relation between the
// two layouts, even though it can measure just its own.
struct LayoutRow {
  const char* field;
  std::size_t offset, size;        // as built
  std::size_t off64, size64;       // x86-64 layout
  std::size_t off32, size32;       // i386 layout
};

// Rows stand in record order, because the first test walks them with a running offset; a member
// added without a row shows up as a gap at the next one. Where a size differs, later offsets drift
// apart: Reserved634 takes 8 bytes or 4, so Reserved642 starts at 642 or at 638. By Checksum the
// drift is 24 bytes, 32712 against 32688.
const LayoutRow kLayout[] = {
    {"VersionTag", offsetof(TSettings, VersionTag), sizeof(TSettings::VersionTag), 0, 13, 0, 13},
    {"GameType", offsetof(TSettings, GameType), sizeof(TSettings::GameType), 13, 1, 13, 1},
    {"ValueCount", offsetof(TSettings, ValueCount), sizeof(TSettings::ValueCount), 14, 1, 14, 1},
    {"SearchMode", offsetof(TSettings, SearchMode), sizeof(TSettings::SearchMode), 15, 1, 15, 1},
    {"NewSearchMode", offsetof(TSettings, NewSearchMode), sizeof(TSettings::NewSearchMode), 16, 1, 16, 1},
    {"TypeSet", offsetof(TSettings, TypeSet), sizeof(TSettings::TypeSet), 17, 1, 17, 1},
    {"BytesOrder", offsetof(TSettings, BytesOrder), sizeof(TSettings::BytesOrder), 18, 1, 18, 1},
    {"RefreshInterval", offsetof(TSettings, RefreshInterval), sizeof(TSettings::RefreshInterval), 19, 4, 19, 4},
    {"FreezeInterval", offsetof(TSettings, FreezeInterval), sizeof(TSettings::FreezeInterval), 23, 4, 23, 4},
    {"MainHeight", offsetof(TSettings, MainHeight), sizeof(TSettings::MainHeight), 27, 4, 27, 4},
    {"MainWidth", offsetof(TSettings, MainWidth), sizeof(TSettings::MainWidth), 31, 4, 31, 4},
    {"MainFullScreen", offsetof(TSettings, MainFullScreen), sizeof(TSettings::MainFullScreen), 35, 1, 35, 1},
    {"ResultsShown", offsetof(TSettings, ResultsShown), sizeof(TSettings::ResultsShown), 36, 4, 36, 4},
    {"TypeSetCustom", offsetof(TSettings, TypeSetCustom), sizeof(TSettings::TypeSetCustom), 40, 12, 40, 12},
    {"ColumnWidths", offsetof(TSettings, ColumnWidths), sizeof(TSettings::ColumnWidths), 52, 116, 52, 116},
    {"GlobalHotKeys", offsetof(TSettings, GlobalHotKeys), sizeof(TSettings::GlobalHotKeys), 168, 26, 168, 26},
    {"HotKeysEnabled", offsetof(TSettings, HotKeysEnabled), sizeof(TSettings::HotKeysEnabled), 194, 1, 194, 1},
    {"SaveTableInUnicode", offsetof(TSettings, SaveTableInUnicode), sizeof(TSettings::SaveTableInUnicode), 195, 1, 195, 1},
    {"DecimalDigits", offsetof(TSettings, DecimalDigits), sizeof(TSettings::DecimalDigits), 196, 1, 196, 1},
    {"PriorityClass", offsetof(TSettings, PriorityClass), sizeof(TSettings::PriorityClass), 197, 4, 197, 4},
    {"OSInfo", offsetof(TSettings, OSInfo), sizeof(TSettings::OSInfo), 201, 429, 201, 429},
    {"Reserved630", offsetof(TSettings, Reserved630), sizeof(TSettings::Reserved630), 630, 4, 630, 4},
    {"Reserved634", offsetof(TSettings, Reserved634), sizeof(TSettings::Reserved634), 634, 8, 634, 4},
    {"Reserved642", offsetof(TSettings, Reserved642), sizeof(TSettings::Reserved642), 642, 8, 638, 4},
    {"EconomizeDiskSpace", offsetof(TSettings, EconomizeDiskSpace), sizeof(TSettings::EconomizeDiskSpace), 650, 1, 642, 1},
    {"AutoDetectEmulator", offsetof(TSettings, AutoDetectEmulator), sizeof(TSettings::AutoDetectEmulator), 651, 1, 643, 1},
    {"AddressRange", offsetof(TSettings, AddressRange), sizeof(TSettings::AddressRange), 652, 1, 644, 1},
    {"RangeFrom", offsetof(TSettings, RangeFrom), sizeof(TSettings::RangeFrom), 653, 8, 645, 4},
    {"RangeTo", offsetof(TSettings, RangeTo), sizeof(TSettings::RangeTo), 661, 8, 649, 4},
    {"ResultsPanelWidth", offsetof(TSettings, ResultsPanelWidth), sizeof(TSettings::ResultsPanelWidth), 669, 2, 653, 2},
    {"BenchmarkScore", offsetof(TSettings, BenchmarkScore), sizeof(TSettings::BenchmarkScore), 671, 4, 655, 4},
    {"ShowProcesses", offsetof(TSettings, ShowProcesses), sizeof(TSettings::ShowProcesses), 675, 1, 659, 1},
    {"IntegerView", offsetof(TSettings, IntegerView), sizeof(TSettings::IntegerView), 676, 1, 660, 1},
    {"EnableUndoRedoTheSieving", offsetof(TSettings, EnableUndoRedoTheSieving), sizeof(TSettings::EnableUndoRedoTheSieving), 677, 1, 661, 1},
    {"UndocumentedMode", offsetof(TSettings, UndocumentedMode), sizeof(TSettings::UndocumentedMode), 678, 1, 662, 1},
    {"UnknownCompare", offsetof(TSettings, UnknownCompare), sizeof(TSettings::UnknownCompare), 679, 1, 663, 1},
    {"Reserved680", offsetof(TSettings, Reserved680), sizeof(TSettings::Reserved680), 680, 16, 664, 16},
    {"Reserved696", offsetof(TSettings, Reserved696), sizeof(TSettings::Reserved696), 696, 28, 680, 28},
    {"Reserved724", offsetof(TSettings, Reserved724), sizeof(TSettings::Reserved724), 724, 4, 708, 4},
    {"Reserved728", offsetof(TSettings, Reserved728), sizeof(TSettings::Reserved728), 728, 1, 712, 1},
    {"Reserved729", offsetof(TSettings, Reserved729), sizeof(TSettings::Reserved729), 729, 4, 713, 4},
    {"Reserved733", offsetof(TSettings, Reserved733), sizeof(TSettings::Reserved733), 733, 4, 717, 4},
    {"EditorSettings", offsetof(TSettings, EditorSettings), sizeof(TSettings::EditorSettings), 737, 1045, 721, 1037},
    {"Reserved1782", offsetof(TSettings, Reserved1782), sizeof(TSettings::Reserved1782), 1782, 1, 1758, 1},
    {"Reserved1783", offsetof(TSettings, Reserved1783), sizeof(TSettings::Reserved1783), 1783, 4, 1759, 4},
    {"Reserved1787", offsetof(TSettings, Reserved1787), sizeof(TSettings::Reserved1787), 1787, 4, 1763, 4},
    {"HexadecimalView", offsetof(TSettings, HexadecimalView), sizeof(TSettings::HexadecimalView), 1791, 1, 1767, 1},
    {"HexadecimalEdit", offsetof(TSettings, HexadecimalEdit), sizeof(TSettings::HexadecimalEdit), 1792, 1, 1768, 1},
    {"AreaDataReadOnly", offsetof(TSettings, AreaDataReadOnly), sizeof(TSettings::AreaDataReadOnly), 1793, 1, 1769, 1},
    {"AreaDataWritable", offsetof(TSettings, AreaDataWritable), sizeof(TSettings::AreaDataWritable), 1794, 1, 1770, 1},
    {"AreaCodeReadOnly", offsetof(TSettings, AreaCodeReadOnly), sizeof(TSettings::AreaCodeReadOnly), 1795, 1, 1771, 1},
    {"AreaCodeWritable", offsetof(TSettings, AreaCodeWritable), sizeof(TSettings::AreaCodeWritable), 1796, 1, 1772, 1},
    {"AreaHidden", offsetof(TSettings, AreaHidden), sizeof(TSettings::AreaHidden), 1797, 1, 1773, 1},
    {"AreaSystem", offsetof(TSettings, AreaSystem), sizeof(TSettings::AreaSystem), 1798, 1, 1774, 1},
    {"AreaShared", offsetof(TSettings, AreaShared), sizeof(TSettings::AreaShared), 1799, 1, 1775, 1},
    {"AreaGuarded", offsetof(TSettings, AreaGuarded), sizeof(TSettings::AreaGuarded), 1800, 1, 1776, 1},
    {"OptionsPage", offsetof(TSettings, OptionsPage), sizeof(TSettings::OptionsPage), 1801, 4, 1777, 4},
    {"ShowVisibleGroupPanel", offsetof(TSettings, ShowVisibleGroupPanel), sizeof(TSettings::ShowVisibleGroupPanel), 1805, 1, 1781, 1},
    {"AlwaysOnTop", offsetof(TSettings, AlwaysOnTop), sizeof(TSettings::AlwaysOnTop), 1806, 1, 1782, 1},
    {"TargetObject", offsetof(TSettings, TargetObject), sizeof(TSettings::TargetObject), 1807, 1, 1783, 1},
    {"FileHistory", offsetof(TSettings, FileHistory), sizeof(TSettings::FileHistory), 1808, 2560, 1784, 2560},
    {"TextEncodings", offsetof(TSettings, TextEncodings), sizeof(TSettings::TextEncodings), 4368, 255, 4344, 255},
    {"NullStringEncodings", offsetof(TSettings, NullStringEncodings), sizeof(TSettings::NullStringEncodings), 4623, 255, 4599, 255},
    {"PascalStringEncodings", offsetof(TSettings, PascalStringEncodings), sizeof(TSettings::PascalStringEncodings), 4878, 255, 4854, 255},
    {"Sign", offsetof(TSettings, Sign), sizeof(TSettings::Sign), 5133, 1, 5109, 1},
    {"Sign1", offsetof(TSettings, Sign1), sizeof(TSettings::Sign1), 5134, 1, 5110, 1},
    {"Sign2", offsetof(TSettings, Sign2), sizeof(TSettings::Sign2), 5135, 1, 5111, 1},
    {"StopProcessDuringSearch", offsetof(TSettings, StopProcessDuringSearch), sizeof(TSettings::StopProcessDuringSearch), 5136, 1, 5112, 1},
    {"SaveValuesInFileTable", offsetof(TSettings, SaveValuesInFileTable), sizeof(TSettings::SaveValuesInFileTable), 5137, 1, 5113, 1},
    {"WindowSizes", offsetof(TSettings, WindowSizes), sizeof(TSettings::WindowSizes), 5138, 18, 5114, 18},
    {"EditFont", offsetof(TSettings, EditFont), sizeof(TSettings::EditFont), 5156, 120, 5132, 120},
    {"TableFont", offsetof(TSettings, TableFont), sizeof(TSettings::TableFont), 5276, 120, 5252, 120},
    {"FaceFont", offsetof(TSettings, FaceFont), sizeof(TSettings::FaceFont), 5396, 120, 5372, 120},
    {"MainColor", offsetof(TSettings, MainColor), sizeof(TSettings::MainColor), 5516, 4, 5492, 4},
    {"InputColor", offsetof(TSettings, InputColor), sizeof(TSettings::InputColor), 5520, 4, 5496, 4},
    {"ButtonColor", offsetof(TSettings, ButtonColor), sizeof(TSettings::ButtonColor), 5524, 4, 5500, 4},
    {"TableColor", offsetof(TSettings, TableColor), sizeof(TSettings::TableColor), 5528, 4, 5504, 4},
    {"FastPointerSize", offsetof(TSettings, FastPointerSize), sizeof(TSettings::FastPointerSize), 5532, 4, 5508, 4},
    {"UseTableFont", offsetof(TSettings, UseTableFont), sizeof(TSettings::UseTableFont), 5536, 1, 5512, 1},
    {"UseFaceFont", offsetof(TSettings, UseFaceFont), sizeof(TSettings::UseFaceFont), 5537, 1, 5513, 1},
    {"UseEditFont", offsetof(TSettings, UseEditFont), sizeof(TSettings::UseEditFont), 5538, 1, 5514, 1},
    {"UseMainColor", offsetof(TSettings, UseMainColor), sizeof(TSettings::UseMainColor), 5539, 1, 5515, 1},
    {"UseInputColor", offsetof(TSettings, UseInputColor), sizeof(TSettings::UseInputColor), 5540, 1, 5516, 1},
    {"UseButtonColor", offsetof(TSettings, UseButtonColor), sizeof(TSettings::UseButtonColor), 5541, 1, 5517, 1},
    {"UseTableColor", offsetof(TSettings, UseTableColor), sizeof(TSettings::UseTableColor), 5542, 1, 5518, 1},
    {"ModificationTime", offsetof(TSettings, ModificationTime), sizeof(TSettings::ModificationTime), 5543, 1, 5519, 1},
    {"ShowMainMenu", offsetof(TSettings, ShowMainMenu), sizeof(TSettings::ShowMainMenu), 5544, 1, 5520, 1},
    {"Reserved5545", offsetof(TSettings, Reserved5545), sizeof(TSettings::Reserved5545), 5545, 2, 5521, 2},
    {"RefreshTheValues", offsetof(TSettings, RefreshTheValues), sizeof(TSettings::RefreshTheValues), 5547, 1, 5523, 1},
    {"RoundFloat", offsetof(TSettings, RoundFloat), sizeof(TSettings::RoundFloat), 5548, 1, 5524, 1},
    {"ShowTreeOfGroups", offsetof(TSettings, ShowTreeOfGroups), sizeof(TSettings::ShowTreeOfGroups), 5549, 1, 5525, 1},
    {"TreePanelWidth", offsetof(TSettings, TreePanelWidth), sizeof(TSettings::TreePanelWidth), 5550, 4, 5526, 4},
    {"ResultsRowHeight", offsetof(TSettings, ResultsRowHeight), sizeof(TSettings::ResultsRowHeight), 5554, 4, 5530, 4},
    {"TableRowHeight", offsetof(TSettings, TableRowHeight), sizeof(TSettings::TableRowHeight), 5558, 4, 5534, 4},
    {"AttachWithoutOpenProcess", offsetof(TSettings, AttachWithoutOpenProcess), sizeof(TSettings::AttachWithoutOpenProcess), 5562, 1, 5538, 1},
    {"HideMyProcess", offsetof(TSettings, HideMyProcess), sizeof(TSettings::HideMyProcess), 5563, 1, 5539, 1},
    {"HideMyWindows", offsetof(TSettings, HideMyWindows), sizeof(TSettings::HideMyWindows), 5564, 1, 5540, 1},
    {"SaveMode1", offsetof(TSettings, SaveMode1), sizeof(TSettings::SaveMode1), 5565, 1, 5541, 1},
    {"SaveMode2", offsetof(TSettings, SaveMode2), sizeof(TSettings::SaveMode2), 5566, 1, 5542, 1},
    {"SaveMode3", offsetof(TSettings, SaveMode3), sizeof(TSettings::SaveMode3), 5567, 1, 5543, 1},
    {"UseOwnFunctions", offsetof(TSettings, UseOwnFunctions), sizeof(TSettings::UseOwnFunctions), 5568, 1, 5544, 1},
    {"AutoMerge", offsetof(TSettings, AutoMerge), sizeof(TSettings::AutoMerge), 5569, 1, 5545, 1},
    {"AskToSaveTheTable", offsetof(TSettings, AskToSaveTheTable), sizeof(TSettings::AskToSaveTheTable), 5570, 1, 5546, 1},
    {"AddressType", offsetof(TSettings, AddressType), sizeof(TSettings::AddressType), 5571, 1, 5547, 1},
    {"AddressTypePointer", offsetof(TSettings, AddressTypePointer), sizeof(TSettings::AddressTypePointer), 5572, 1, 5548, 1},
    {"ModuleAddressing", offsetof(TSettings, ModuleAddressing), sizeof(TSettings::ModuleAddressing), 5573, 1, 5549, 1},
    {"StaticAddressOnly", offsetof(TSettings, StaticAddressOnly), sizeof(TSettings::StaticAddressOnly), 5574, 1, 5550, 1},
    {"SavedSearchArea", offsetof(TSettings, SavedSearchArea), sizeof(TSettings::SavedSearchArea), 5575, 10, 5551, 10},
    {"Reserved5585", offsetof(TSettings, Reserved5585), sizeof(TSettings::Reserved5585), 5585, 1, 5561, 1},
    {"HideTheText", offsetof(TSettings, HideTheText), sizeof(TSettings::HideTheText), 5586, 1, 5562, 1},
    {"CheckForNewVersion", offsetof(TSettings, CheckForNewVersion), sizeof(TSettings::CheckForNewVersion), 5587, 1, 5563, 1},
    {"MoreOptions", offsetof(TSettings, MoreOptions), sizeof(TSettings::MoreOptions), 5588, 1, 5564, 1},
    {"Reserved5589", offsetof(TSettings, Reserved5589), sizeof(TSettings::Reserved5589), 5589, 1, 5565, 1},
    {"FastPointerMode", offsetof(TSettings, FastPointerMode), sizeof(TSettings::FastPointerMode), 5590, 1, 5566, 1},
    {"Reserved5591", offsetof(TSettings, Reserved5591), sizeof(TSettings::Reserved5591), 5591, 1, 5567, 1},
    {"RoundingType", offsetof(TSettings, RoundingType), sizeof(TSettings::RoundingType), 5592, 1, 5568, 1},
    {"ThreadCount", offsetof(TSettings, ThreadCount), sizeof(TSettings::ThreadCount), 5593, 1, 5569, 1},
    {"MainPlace", offsetof(TSettings, MainPlace), sizeof(TSettings::MainPlace), 5594, 8, 5570, 8},
    {"PointerLevelFrom", offsetof(TSettings, PointerLevelFrom), sizeof(TSettings::PointerLevelFrom), 5602, 1, 5578, 1},
    {"PointerLevelTo", offsetof(TSettings, PointerLevelTo), sizeof(TSettings::PointerLevelTo), 5603, 1, 5579, 1},
    {"PointerMaxOffset", offsetof(TSettings, PointerMaxOffset), sizeof(TSettings::PointerMaxOffset), 5604, 4, 5580, 4},
    {"ReservedDate", offsetof(TSettings, ReservedDate), sizeof(TSettings::ReservedDate), 5608, 8, 5584, 8},
    {"ReservedVersion", offsetof(TSettings, ReservedVersion), sizeof(TSettings::ReservedVersion), 5616, 4, 5592, 4},
    {"Reserved5620", offsetof(TSettings, Reserved5620), sizeof(TSettings::Reserved5620), 5620, 542, 5596, 542},
    {"LanguagePlugin", offsetof(TSettings, LanguagePlugin), sizeof(TSettings::LanguagePlugin), 6162, 81, 6138, 81},
    {"ManualLanguage", offsetof(TSettings, ManualLanguage), sizeof(TSettings::ManualLanguage), 6243, 81, 6219, 81},
    {"StructureName", offsetof(TSettings, StructureName), sizeof(TSettings::StructureName), 6324, 101, 6300, 101},
    {"Value1History", offsetof(TSettings, Value1History), sizeof(TSettings::Value1History), 6425, 2560, 6401, 2560},
    {"Value2History", offsetof(TSettings, Value2History), sizeof(TSettings::Value2History), 8985, 2560, 8961, 2560},
    {"PointerHistory", offsetof(TSettings, PointerHistory), sizeof(TSettings::PointerHistory), 11545, 2560, 11521, 2560},
    {"FormulaHistoryHead", offsetof(TSettings, FormulaHistoryHead), sizeof(TSettings::FormulaHistoryHead), 14105, 2560, 14081, 2560},
    {"FormulaHistoryTail", offsetof(TSettings, FormulaHistoryTail), sizeof(TSettings::FormulaHistoryTail), 16665, 2560, 16641, 2560},
    {"FileMask", offsetof(TSettings, FileMask), sizeof(TSettings::FileMask), 19225, 101, 19201, 101},
    {"FileDate", offsetof(TSettings, FileDate), sizeof(TSettings::FileDate), 19326, 11, 19302, 11},
    {"FileTime", offsetof(TSettings, FileTime), sizeof(TSettings::FileTime), 19337, 9, 19313, 9},
    {"WorkDir", offsetof(TSettings, WorkDir), sizeof(TSettings::WorkDir), 19346, 256, 19322, 256},
    {"LastExecutable", offsetof(TSettings, LastExecutable), sizeof(TSettings::LastExecutable), 19602, 256, 19578, 256},
    {"AddressDialogText", offsetof(TSettings, AddressDialogText), sizeof(TSettings::AddressDialogText), 19858, 81, 19834, 81},
    {"SetValueText", offsetof(TSettings, SetValueText), sizeof(TSettings::SetValueText), 19939, 81, 19915, 81},
    {"SetFilterText", offsetof(TSettings, SetFilterText), sizeof(TSettings::SetFilterText), 20020, 81, 19996, 81},
    {"SetValueStep", offsetof(TSettings, SetValueStep), sizeof(TSettings::SetValueStep), 20101, 81, 20077, 81},
    {"UserName", offsetof(TSettings, UserName), sizeof(TSettings::UserName), 20182, 202, 20158, 202},
    {"Location", offsetof(TSettings, Location), sizeof(TSettings::Location), 20384, 101, 20360, 101},
    {"Email", offsetof(TSettings, Email), sizeof(TSettings::Email), 20485, 101, 20461, 101},
    {"Comment", offsetof(TSettings, Comment), sizeof(TSettings::Comment), 20586, 20, 20562, 20},
    {"Reserved20606", offsetof(TSettings, Reserved20606), sizeof(TSettings::Reserved20606), 20606, 81, 20582, 81},
    {"StructureValues", offsetof(TSettings, StructureValues), sizeof(TSettings::StructureValues), 20687, 1620, 20663, 1620},
    {"Value1Text", offsetof(TSettings, Value1Text), sizeof(TSettings::Value1Text), 22307, 81, 22283, 81},
    {"Value2Text", offsetof(TSettings, Value2Text), sizeof(TSettings::Value2Text), 22388, 81, 22364, 81},
    {"PointerText", offsetof(TSettings, PointerText), sizeof(TSettings::PointerText), 22469, 81, 22445, 81},
    {"GameSystemName", offsetof(TSettings, GameSystemName), sizeof(TSettings::GameSystemName), 22550, 81, 22526, 81},
    {"EmulatorName", offsetof(TSettings, EmulatorName), sizeof(TSettings::EmulatorName), 22631, 81, 22607, 81},
    {"Reserved22712", offsetof(TSettings, Reserved22712), sizeof(TSettings::Reserved22712), 22712, 10000, 22688, 10000},
    {"Checksum", offsetof(TSettings, Checksum), sizeof(TSettings::Checksum), 32712, 4, 32688, 4},
};

TEST(SettingsLayout, EveryFieldAtItsOffsetForThisWidth) {
  // Running end of the previous field. It starts at 0 so that the first row must begin at the very
  // start of the record, and after the loop it must equal the size of the whole record.
  std::size_t next = 0;
  for (const auto& r : kLayout) {
    SCOPED_TRACE(r.field);
    // ByWidth picks the first value in a 64-bit build and the second in a 32-bit one, so one table
    // serves both.
    EXPECT_EQ(r.offset, ByWidth(r.off64, r.off32));
    EXPECT_EQ(r.size, ByWidth(r.size64, r.size32));
    // Contiguity matters beyond the layout itself: the file tests compare whole records byte by
    // byte, and padding would bring bytes into that comparison that no field owns.
    EXPECT_EQ(r.offset, next) << "gap or overlap before the field";
    next = r.offset + r.size;
  }
  EXPECT_EQ(next, sizeof(TSettings));
  // The end of the last field in numbers: 32712 + 4 = 32716 for 64 bits and 32688 + 4 = 32692 for
  // 32 bits. A change here means that existing settings files no longer have the size this build
  // reads.
  EXPECT_EQ(sizeof(TSettings), ByWidth<std::size_t>(32716, 32692));
  EXPECT_EQ(sizeof(tOSInfo), 429u);
  EXPECT_EQ(sizeof(TFontRec), 120u);
  EXPECT_EQ(sizeof(TEditorSettings), ByWidth<std::size_t>(1045, 1037));
}

// Checks the table against itself, without looking at the compiled record, so a mistyped number
// for the other width is caught in this build too.
TEST(SettingsLayout, BothWidthsDifferOnlyByTheSixAddressFields) {
  // The i386 layout moves every later field down by 4 bytes per shrunk field.
  const std::size_t shrunk64[] = {634, 642, 653, 661, 1753, 1764};
  for (const auto& r : kLayout) {
    std::size_t shift = 0;
    // The comparison is strict because a shrunk field moves what follows it, not itself. RangeTo
    // at 661 lies after 634, 642 and 653, giving a shift of 12 and an offset of 649; its own four
    // bytes count from ResultsPanelWidth on, 669 - 16 = 653.
    for (std::size_t at : shrunk64)
      if (r.off64 > at) shift += 4;
    // EditorSettings starts at 737, behind four of the six shrunk fields, hence 16. The other two,
    // at 1753 and 1764, lie inside it: they cut its size from 1045 to 1037 and move what comes
    // after, so Reserved1782 is down by the full 24, at 1758.
    if (std::strcmp(r.field, "EditorSettings") == 0) shift = 16;  // holds two of them
    EXPECT_EQ(r.off32, r.off64 - shift) << r.field;
  }
}

// Fixture for the tests that touch the settings file. It gives them a program folder of their own,
// default settings in the global record, and helpers that treat a record and a file alike as
// strings of bytes.
class SettingsFile : public ::testing::Test {
 protected:
  // The order counts: the record is zeroed first, then the hooks and the scale go back to neutral,
  // then the system width is set, and the defaults come last because they are worked out from the
  // width and the scale.
  void SetUp() override {
    std::memset(&Settings, 0, sizeof Settings);
    // FormulaHistory lives outside the record as full-length strings, so zeroing the record does
    // not empty it.
    for (auto& f : FormulaHistory) f.clear();
    ResetHooks();
    // Zeroing has just cleared this flag, and the defaults depend on it: column 1 is 100 wide with
    // it and 70 without. Fixing it here keeps the expected numbers independent of the machine.
    Settings.OSInfo.x64 = 1;
    SetDefaultOptions();
  }
  void TearDown() override { ResetHooks(); }
  // The headless user interface, the save block, the GUI hooks and the scale
  // a test may have changed.
  static void ResetHooks() {
    ResetHeadlessUi();
    testing_hooks::ResetConfigSaveBlock();
    // A shell left over from an earlier test would be a pointer to a local object that is gone,
    // and SetDefaultOptions and SaveConfig both call into the shell.
    InstallShellSide(nullptr);
    DpiScale = 1.0f;
  }

  // Asked afresh at each call and not stored, since the answer changes within a test: another
  // ExeBaseName or other permissions on the program folder lead to another file.
  std::string path() const { return ConfigFileName(); }
  // The record's bytes including its checksum, in the form in which the file holds them, so an
  // image can be written out as a file or compared with one.
  static std::string image(const TSettings& s) {
    return std::string(reinterpret_cast<const char*>(&s), sizeof s);
  }
  // A file that is missing gives an empty string, the same as an empty file. Where the difference
  // matters, a test checks the file's existence or size as well.
  static std::string fileBytes(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The stream is a temporary, closed at the end of the statement, so the bytes are in the file
  // before the next call loads it. Opening goes through a symbolic link, so on a linked path the
  // target is what gets written.
  static void writeBytes(const std::string& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
  }
  // A valid settings image: the defaults with a change applied, sealed.
  static TSettings sealed(const std::function<void(TSettings&)>& change) {
    // Starts from the live settings, so a caller that wants defaults underneath must have reset
    // them first. Settings itself is not changed.
    TSettings s = Settings;
    change(s);
    // Computed last, over the changed bytes. Sealing before the change would make the image fail
    // on its sum, and a test about a tag, an owner or a range would then be refused for the wrong
    // reason.
    s.Checksum = ConfigChecksumOf(s);
    return s;
  }

  // The second name is the program's base name and so the stem of the settings file, korvtest.cfg.
  TempProgramDir programDir_{"settings", "korvtest"};
  // Initialised from programDir_, so it must stay declared after it: members are built in
  // declaration order.
  std::string dir_ = programDir_.path();
};

TEST_F(SettingsFile, FileNameIsProgramFolderBaseNameAndCfg) {
  EXPECT_EQ(ConfigFileName(), dir_ + "/korvtest.cfg");
}

// Derives the sum from its rule rather than from stored results: the byte at offset k adds (k + 1)
// XOR its value to a seed, in 32-bit arithmetic.
TEST(SettingsChecksum, ZeroRecordAndPerByteRule) {
  static TSettings zero{};
  const std::uint32_t n = offsetof(TSettings, Checksum);
  // With zero bytes the terms are just the positions 1 to n, whose sum is n(n + 1) / 2. For n =
  // 32712 that is 32712 * 32713 / 2 = 535053828, and for n = 32688 it is 534269016.
  const std::uint32_t sumOfPositions = ByWidth<std::uint32_t>(535053828u, 534269016u);
  EXPECT_EQ(ConfigChecksumOf(zero), static_cast<std::uint32_t>(kSettingsChecksumSeed + sumOfPositions));

  struct Case { std::uint32_t k; std::uint8_t b; };
  // Picked for the edges: the first covered byte, the last one before the checksum, and values
  // that cancel the position. At offset 13 the position is 14 and 0x0E is 14, so the term drops to
  // 0.
  const Case cases[] = {{0, 1}, {0, 0xFF}, {13, 0x0E}, {5000, 0x80}, {n - 1, 0xAB}, {n - 1, 0xFF}};
  for (const auto& c : cases) {
    static TSettings s{};
    // The record is static and built once, so it still carries the byte set by the case before;
    // without this copy the differences would add up from case to case.
    s = zero;
    reinterpret_cast<std::uint8_t*>(&s)[c.k] = c.b;
    const std::uint32_t i = c.k + 1;
    // Unsigned on both sides, so a falling term wraps the same way on each. For offset 0 and value
    // 1 the term goes from 1 to 1 XOR 1 = 0, and both sides give 0xFFFFFFFF; for value 0xFF it
    // goes from 1 to 254, a difference of 253.
    EXPECT_EQ(ConfigChecksumOf(s) - ConfigChecksumOf(zero), (i ^ c.b) - i) << "offset " << c.k;
  }
  // The checksum field itself is not covered.
  static TSettings withSum{};
  withSum = zero;
  withSum.Checksum = 0xDEADBEEF;
  EXPECT_EQ(ConfigChecksumOf(withSum), ConfigChecksumOf(zero));
}

// Spot-checks the defaults, and above all that the record is already sealed when SetDefaultOptions
// returns, so it can be compared or written without another step.
TEST_F(SettingsFile, DefaultsEndWithTheirChecksumAndTheBuildsTag) {
  EXPECT_EQ(Settings.Checksum, ConfigChecksum());
  EXPECT_EQ(Settings.VersionTag.str(), SettingsVersionTag());
  // The same number that ends the version tag, and it differs by width: 8070 for 64 bits, 8060 for
  // 32. That lets a load tell a file of the other width from a damaged one.
  EXPECT_EQ(Settings.ReservedVersion, ByWidth(8070, 8060));
  EXPECT_EQ(+Settings.PriorityClass, 0x100u);
  EXPECT_EQ(+Settings.RangeTo, 0x80000000u);
  EXPECT_EQ(Settings.FileMask.str(), "*.*");
  EXPECT_EQ(Settings.FileDate.str(), CurrentDateText());
  EXPECT_EQ(Settings.GlobalHotKeys[0].lParam, kHotKeyCtrl);
  EXPECT_EQ(Settings.GlobalHotKeys[0].button, 123);
  EXPECT_EQ(Settings.GlobalHotKeys[9].button, 121);
  // A key slot between two filled ones: slots without a default key stay at 0.
  EXPECT_EQ(Settings.GlobalHotKeys[2].button, 0);
  EXPECT_EQ(Settings.TextEncodings[0], 1);
  EXPECT_EQ(Settings.TextEncodings[1], 0);
  EXPECT_EQ(Settings.PascalStringEncodings[2], 1);
  EXPECT_EQ(+Settings.EditorSettings.ColWidths[17], 200);
  EXPECT_EQ(Settings.EditFont.Charset, 1);
  EXPECT_GT(Settings.ReservedDate, 45000.0);  // a day after 2023
  EXPECT_EQ(Settings.AskToSaveTheTable, 1) << "a changed table is offered for saving at exit";
}

TEST_F(SettingsFile, DefaultsFollowTheSystemWidthAndScreenScale) {
  struct Case { std::uint8_t x64; float scale; std::uint8_t area0; std::int32_t col1, sig2, mainWidth; };
  // The second case shows the width alone at work (columns of 70 instead of 100 and 90), the third
  // the scale alone: 100 * 1.5 = 150 and 90 * 1.5 = 135. The main width gives 645 * 1.5 = 967.5
  // and is cut, not rounded, to 967.
  const Case cases[] = {{1, 1.0f, 3, 100, 90, 645}, {0, 1.0f, 1, 70, 70, 645}, {1, 1.5f, 3, 150, 135, 967}};
  for (const auto& c : cases) {
    Settings.OSInfo.x64 = c.x64;
    DpiScale = c.scale;
    // Width and scale are read during this call, so both must be set before it; changing them
    // later would leave the old numbers in Settings.
    SetDefaultOptions();
    EXPECT_EQ(Settings.SavedSearchArea[0].AddressType, c.area0);
    EXPECT_EQ(Settings.ColumnWidths[1], c.col1);
    EXPECT_EQ(Settings.ColumnWidths[11], c.sig2);
    EXPECT_EQ(+Settings.MainWidth, c.mainWidth);
    EXPECT_EQ(Settings.ColumnWidths[8], -1);  // hidden columns stay hidden at any scale
    EXPECT_EQ(Settings.WindowSizes[4], 580);  // unscaled
  }
}

// Dirties fields of both sorts before resetting: those the defaults own must come back, those they
// do not set must survive. A new field in SetDefaultOptions belongs to one of these two groups,
// and this test is the place to say which.
TEST_F(SettingsFile, DefaultButtonResetsTextsKeysAndFontsButKeepsUnsetFields) {
  Settings.Value1Text.set("123");
  Settings.PointerText.set("abc");
  Settings.GlobalHotKeys[0] = {0, 0};
  Settings.ColumnWidths[3] = 999;
  Settings.TableFont.Size = 30;
  Settings.TypeSetCustom[4] = 1;
  PushFileHistory("/tmp/game.bin");
  struct Shell : ShellSide {
    // Stands in for the user interface, which supplies the default fonts. Setting just one member
    // in each font shows which of its answers reach the settings.
    bool DefaultFonts(TFontRec& edit, TFontRec& table, TFontRec& face) override {
      edit.Name.set("Mono");
      table.Size = 11;
      // The test expects 1 here in the end: the character set is settled by SetDefaultOptions and
      // not left to the shell's answer, while the name and the size the shell gives are kept.
      face.Charset = 0;
      return true;
    }
  } shell;
  // Declared after the shell, so it is destroyed first and the shell object outlives its guard.
  testsupport::ScopedShellSide shellGuard(&shell);
  SetDefaultOptions();
  EXPECT_EQ(Settings.Value1Text.len, 0);
  EXPECT_EQ(Settings.PointerText.len, 0);
  EXPECT_EQ(Settings.GlobalHotKeys[0].button, 123);
  EXPECT_EQ(Settings.ColumnWidths[3], 25);
  EXPECT_EQ(Settings.EditFont.Name.str(), "Mono");
  EXPECT_EQ(+Settings.TableFont.Size, 11);
  EXPECT_EQ(Settings.FaceFont.Charset, 1);
  // The user's own type set and the file history are not defaults; a reset that cleared them would
  // lose data the user cannot get back from a button.
  EXPECT_EQ(Settings.TypeSetCustom[4], 1);
  EXPECT_EQ(Settings.FileHistory[0].str(), "/tmp/game.bin");
}

TEST_F(SettingsFile, LoadCases) {
  // A file that is there but cannot be taken is the user's: it is kept under
  // a name that says why, the message names it, and the defaults stay. The
  // session's settings are then saved as a new file beside it.
  enum class Kind { Missing, OtherTag, FlippedByte, ShortFile, Valid, Empty, RandomBytes, Newer, Twin, Longer };
  // One way the file can look at start-up, with what LoadConfig must answer and where the refused
  // bytes must end up. A case that is not loaded but has no suffix is the one in which there was
  // no file.
  struct Case {
    const char* name;
    Kind kind;
    bool result;
    const char* keptAs;  // the suffix of the kept file; empty: none kept
  };
  // The tag that the build of the other width writes: a 64-bit build looks for the 8060 one and a
  // 32-bit build for 8070. Such a file is whole but laid out differently, so it gets a suffix of
  // its own rather than the one for damage.
  const std::string twinTag = kBuild64 ? "KorvCfg 8060" : "KorvCfg 8070";
  const Case cases[] = {
      {"missing", Kind::Missing, false, ""},
      {"other tag", Kind::OtherTag, false, ".damaged"},
      {"one byte flipped", Kind::FlippedByte, false, ".damaged"},
      {"short file", Kind::ShortFile, false, ".damaged"},
      {"valid", Kind::Valid, true, ""},
      {"empty", Kind::Empty, false, ".empty"},
      {"random bytes", Kind::RandomBytes, false, ".damaged"},
      {"newer version", Kind::Newer, false, ".newer"},
      {"the other width's build", Kind::Twin, false, ".other"},
      {"longer than a settings file", Kind::Longer, false, ".damaged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases run in one test body without SetUp between them, so messages, the save block and
    // the settings have to be put back here.
    ResetHeadlessUi();
    testing_hooks::ResetConfigSaveBlock();
    SetDefaultOptions();
    // Kept copies of the case before must go as well: the next refused file would otherwise get a
    // numbered name, and the check for the plain suffix would fail.
    for (const auto& e : fs::directory_iterator(dir_)) fs::remove_all(e.path());
    // A digit count other than the default serves as a marker: if it turns up in Settings, bytes
    // from the file got in.
    const TSettings good = sealed([](TSettings& s) { s.DecimalDigits = 7; });
    std::string bytes = image(good);
    // Seals after changing the tag, so the sum fits and the tag alone decides the outcome.
    const auto tagged = [&](const std::string& tag) {
      return image(sealed([&](TSettings& s) { s.VersionTag.setBytes(tag); s.DecimalDigits = 7; }));
    };
    switch (c.kind) {
      case Kind::Missing: bytes.clear(); break;
      case Kind::OtherTag: bytes = tagged("OtherBuild 1"); break;
      // Offset 20000 falls inside a text field in both layouts, so neither the tag nor the length
      // gives the file away. Flipping the lowest bit alters that byte's term by exactly 1, which
      // is the smallest change the sum can show.
      case Kind::FlippedByte: bytes[20000] ^= 0x01; break;
      case Kind::ShortFile: bytes = bytes.substr(0, 5000); break;
      case Kind::Valid: break;
      case Kind::Empty: bytes.clear(); break;
      case Kind::RandomBytes: {
        // A fixed seed gives the same bytes on each run, so a failure can be repeated.
        std::mt19937 rng(7);
        for (char& b : bytes) b = static_cast<char>(rng());
        break;
      }
      case Kind::Newer: bytes = tagged("KorvCfg 9990"); break;
      case Kind::Twin: bytes = tagged(twinTag); break;
      // The record in front of the extra byte is intact and its sum fits; the length alone makes
      // the file unacceptable.
      case Kind::Longer: bytes += "x"; break;
    }
    if (c.kind != Kind::Missing) writeBytes(path(), bytes);
    // Taken after the file is written and before the load, so it is the state a refused file must
    // leave byte for byte.
    const std::string before = image(Settings);

    EXPECT_EQ(LoadConfig(), c.result);
    EXPECT_FALSE(Headless().terminateRequested) << "the program goes on";
    // The refused file was moved out of the way, so nothing of the user's is left to overwrite and
    // saving may go on.
    EXPECT_FALSE(ConfigSaveBlocked());
    EXPECT_TRUE(Headless().plainMessages.empty());
    // One check for both outcomes: the images must be equal when the load is refused and must
    // differ when it succeeds, since the good file carries the marker.
    EXPECT_EQ(image(Settings) == before, !c.result) << "a refused file must not reach the settings";
    if (c.kind == Kind::Valid) {
      EXPECT_EQ(Settings.DecimalDigits, 7);
    }
    // With an empty suffix this is just the settings path, and it is not looked at in that case.
    const std::string kept = path() + c.keptAs;
    if (*c.keptAs) {
      EXPECT_FALSE(fs::exists(path()));
      EXPECT_EQ(fileBytes(kept), bytes) << "the kept file is the file as it was";
      EXPECT_NE(ConfigLoadNote().find(kept), std::string::npos) << ConfigLoadNote();
      // Saved at exit beside it, never over it.
      ASSERT_TRUE(SaveConfig());
      // Checked again after the save: the new file must not have gone through to the kept one, for
      // example by way of a shared name.
      EXPECT_EQ(fileBytes(kept), bytes);
      EXPECT_EQ(fs::file_size(path()), sizeof(TSettings));
    } else {
      EXPECT_EQ(ConfigLoadNote(), "");
    }
  }
}

// The first copy has a plain suffix and counting starts at 2, so with two copies present the third
// gets -3. The five bytes of "third" are far short of a record, which makes the file damaged.
TEST_F(SettingsFile, ARefusedFileNeverReplacesOneKeptBefore) {
  writeBytes(path() + ".damaged", "first");
  writeBytes(path() + ".damaged-2", "second");
  writeBytes(path(), "third");
  EXPECT_FALSE(LoadConfig());
  EXPECT_EQ(fileBytes(path() + ".damaged"), "first");
  EXPECT_EQ(fileBytes(path() + ".damaged-2"), "second");
  EXPECT_EQ(fileBytes(path() + ".damaged-3"), "third");
  EXPECT_NE(ConfigLoadNote().find(path() + ".damaged-3"), std::string::npos);
}

// A file that cannot be read (a folder in its place here) and cannot be moved
// aside either (its kept name would be longer than a file name may be) is
// not written over at exit.
TEST_F(SettingsFile, AFileThatCannotBeKeptAsideIsNotSavedOver) {
  // ExeBaseName is global and the fixture does not reset it. The checks in this test are of the
  // EXPECT kind, which carry on after a failure, so the restoring line at the end is still
  // reached.
  const std::string savedBase = ExeBaseName;
  // 248 letters and ".cfg" make 252, which fits the usual limit of 255 bytes for a file name.
  // Adding ".damaged" would make 260, so the settings path can exist while a name to keep it under
  // cannot.
  ExeBaseName = std::string(248, 'k');
  fs::create_directories(path());
  // The folder gets some content, so the check at the end shows that neither the folder nor what
  // is in it was removed to make room.
  std::ofstream(path() + "/inside") << "x";
  EXPECT_FALSE(LoadConfig());
  EXPECT_TRUE(ConfigSaveBlocked());
  EXPECT_NE(ConfigLoadNote().find("could not be kept aside"), std::string::npos) << ConfigLoadNote();
  // Starts at a value that is no errno, so the 0 expected below must have been written by
  // SaveConfig. Zero tells a save that was held back from one the system refused.
  int error = -1;
  EXPECT_FALSE(SaveConfig(&error));
  EXPECT_EQ(error, 0);
  EXPECT_TRUE(fs::exists(path() + "/inside"));
  fs::remove_all(path());
  ExeBaseName = savedBase;
}

// Bad starts in a row keep the newest few copies, and saving goes on
// whatever an older version left behind.
TEST_F(SettingsFile, SetAsideCopiesStayFewAndNeverStopSaving) {
  // An older version stopped at a thousand.
  writeBytes(path() + ".damaged", "");
  // With the unnumbered copy this makes exactly 1000. The next copy must therefore become -1001,
  // and the old ones have to be cleared away rather than counted against the user.
  for (int n = 2; n <= 1000; ++n) writeBytes(path() + ".damaged-" + std::to_string(n), "");
  // Shares the folder and the stem but not the suffix. Clearing out the damaged copies must not
  // reach it.
  writeBytes(path() + ".empty", "another reason");
  for (int start = 1; start <= 6; ++start) {
    SCOPED_TRACE(start);
    ResetHeadlessUi();
    testing_hooks::ResetConfigSaveBlock();
    // Much shorter than a record and so refused, with the round's number in the text so that the
    // surviving copy can be told from the others.
    writeBytes(path(), "bad start " + std::to_string(start));
    EXPECT_FALSE(LoadConfig());
    EXPECT_FALSE(ConfigSaveBlocked());
    // Searches for the common start of the kept names and not for the exact number, which differs
    // from round to round.
    EXPECT_NE(ConfigLoadNote().find("It was kept as " + path() + ".damaged"), std::string::npos) << ConfigLoadNote();
    ASSERT_TRUE(SaveConfig());
    EXPECT_EQ(fs::file_size(path()), sizeof(TSettings));
    fs::remove(path());
  }
  std::vector<std::string> damaged;
  for (const auto& e : fs::directory_iterator(dir_))
    if (e.path().filename().string().find(".damaged") != std::string::npos) damaged.push_back(e.path().string());
  // A directory is listed in no set order. Sorting by text gives the order by number here because
  // the surviving numbers all have four digits.
  std::sort(damaged.begin(), damaged.end());
  // Six starts count on from 1000 to 1006 and three copies remain, so 1001 to 1003 are gone again
  // along with the thousand from before.
  EXPECT_EQ(damaged, (std::vector<std::string>{path() + ".damaged-1004", path() + ".damaged-1005",
                                               path() + ".damaged-1006"}));
  EXPECT_EQ(fileBytes(path() + ".damaged-1006"), "bad start 6") << "the newest is kept";
  EXPECT_EQ(fileBytes(path() + ".empty"), "another reason") << "another reason's copy is its own";
}

// A link the user made to a settings file of their own stays a link: the
// file it names gets the settings. Any other link is left as it is, and the
// message says why the settings were not saved.
TEST_F(SettingsFile, ALinkToTheUsersOwnFileIsKeptAndAnyOtherIsRefusedWithAMessage) {
  testsupport::TempDir elsewhere{"dotfiles"};
  const std::string target = elsewhere.file("korvanta.cfg");
  // The old content is no valid settings file, which does not matter to a save: it replaces the
  // content without reading it.
  writeBytes(target, "old settings");
  ::chmod(target.c_str(), 0640);
  fs::create_symlink(target, path());
  Settings.DecimalDigits = 6;
  ASSERT_TRUE(SaveConfig());
  EXPECT_TRUE(fs::is_symlink(path())) << "the link was replaced by a file";
  EXPECT_EQ(fs::read_symlink(path()).string(), target);
  EXPECT_EQ(fileBytes(target), image(Settings));
  // The mode was set to 0640 above. A save that made a new file with default permissions in the
  // target's place would lose it and could open the settings to more readers.
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms(0640));
  // Puts the digit count back to its default, so the 6 below can have come from nowhere but the
  // file behind the link.
  SetDefaultOptions();
  ASSERT_TRUE(LoadConfig());
  EXPECT_EQ(Settings.DecimalDigits, 6);
  // Removes the link itself and not its target, which the cases below still use.
  fs::remove(path());

  // A link that leads nowhere (and, as root, another user's link) is neither
  // followed nor replaced.
  struct Case {
    const char* name;
    // Makes the link and returns whether the situation could be set up at all; without root the
    // owner of a link cannot be changed, and the case is reported as skipped instead of failing.
    std::function<bool()> plant;
    const char* said;
  };
  const Case cases[] = {
      {"a link to nothing", [&] { fs::create_symlink(elsewhere.file("gone.cfg"), path()); return true; },
       "does not exist"},
      {"another user's link", [&] {
         // Points to the same good file the save above went through, so the refusal can come from
         // the link's owner and from nothing about the target.
         fs::create_symlink(target, path());
         // lchown changes the owner of the link, where chown would follow it and change the
         // target. The check for root comes first, so nothing is tried without it.
         return ::geteuid() == 0 && ::lchown(path().c_str(), 65534, 65534) == 0;
       }, "belongs to user 65534"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A link may be left from the case before; creating another on the same name would throw.
    // Removing a name that is not there does no harm.
    fs::remove(path());
    const std::string before = fileBytes(target);
    if (!c.plant()) {
      std::printf("skipped case \"%s\": giving a link to another user needs root\n", c.name);
      continue;
    }
    const fs::path pointsTo = fs::read_symlink(path());
    // The opposite start from the test of a blocked save: here SaveConfig must put in a value
    // other than 0, from which ConfigSaveFailedText then builds the message.
    int error = 0;
    EXPECT_FALSE(SaveConfig(&error));
    EXPECT_NE(error, 0);
    EXPECT_TRUE(fs::is_symlink(path()));
    EXPECT_EQ(fs::read_symlink(path()), pointsTo);
    // Even a refusal must come before anything is written: the target still has the bytes it had
    // before the attempt.
    EXPECT_EQ(fileBytes(target), before);
    const std::string text = ConfigSaveFailedText(error);
    EXPECT_NE(text.find(path() + " is a link"), std::string::npos) << text;
    EXPECT_NE(text.find(c.said), std::string::npos) << text;
  }
  fs::remove(path());
}

// Settings are read only from the user's own regular file: one another user
// planted (or a link of theirs) is not read; the planted file is kept aside
// under a name that says why and never saved over, the link left as it is.
TEST_F(SettingsFile, OnlyTheUsersOwnFileIsRead) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the planted file must be another user's";
  // Sealed and correct throughout, so ownership is the one ground on which it can be refused. The
  // marker 9 shows whether it was read all the same.
  const std::string planted = image(sealed([](TSettings& s) { s.DecimalDigits = 9; }));
  writeBytes(path(), planted);
  ASSERT_EQ(::chown(path().c_str(), 65534, 65534), 0);
  EXPECT_FALSE(LoadConfig());
  EXPECT_NE(Settings.DecimalDigits, 9) << "another user's settings were read";
  EXPECT_NE(ConfigLoadNote().find("it belongs to user 65534"), std::string::npos) << ConfigLoadNote();
  // Once the foreign file is set aside the path is free, and the save makes a file that holds the
  // current settings.
  ASSERT_TRUE(SaveConfig());
  EXPECT_EQ(fileBytes(path() + ".foreign"), planted) << "the planted file was not kept as it was";
  EXPECT_EQ(fileBytes(path()), image(Settings));
  // Clears the first half's copy before the second, in which no copy is expected to be made.
  fs::remove(path() + ".foreign");

  // A link of another user's to a valid settings file: neither read nor moved.
  testsupport::TempDir elsewhere{"theirs"};
  // This file is the runner's own and valid. The link that leads to it is what belongs to someone
  // else, so the second half tests the owner of the link, separately from the owner of the file.
  writeBytes(elsewhere.file("k.cfg"), planted);
  fs::remove(path());
  fs::create_symlink(elsewhere.file("k.cfg"), path());
  // Done after the link is made, and on the link itself, as plain chown would hand the target over
  // and turn this into a repeat of the first half.
  ASSERT_EQ(::lchown(path().c_str(), 65534, 65534), 0);
  SetDefaultOptions();
  EXPECT_FALSE(LoadConfig());
  EXPECT_NE(Settings.DecimalDigits, 9) << "read through another user's link";
  EXPECT_NE(ConfigLoadNote().find("it is a link"), std::string::npos) << ConfigLoadNote();
  EXPECT_TRUE(fs::is_symlink(path()));
  // Together with the check on the link this shows that a foreign link is left entirely alone:
  // what it names is not moved or rewritten either.
  EXPECT_EQ(fileBytes(elsewhere.file("k.cfg")), planted);
  fs::remove(path());
}

// A settings file that is the user's own link to a damaged file of theirs:
// the damaged bytes are kept beside the file the link names, the link stays
// and names the new settings after the save.
TEST_F(SettingsFile, TheUsersOwnLinkToADamagedFileStays) {
  testsupport::TempDir elsewhere{"dotfiles"};
  const std::string target = elsewhere.file("korvanta.cfg");
  writeBytes(target, "damaged bytes");
  fs::create_symlink(target, path());
  EXPECT_FALSE(LoadConfig());
  EXPECT_FALSE(ConfigSaveBlocked());
  ASSERT_TRUE(fs::is_symlink(path())) << "the link was moved aside";
  EXPECT_EQ(fs::read_symlink(path()).string(), target);
  // The copy takes its name from the target and not from the link, so it lands in the folder where
  // the user's real file is.
  EXPECT_EQ(fileBytes(target + ".damaged"), "damaged bytes");
  EXPECT_NE(ConfigLoadNote().find("It was kept as " + target + ".damaged"), std::string::npos) << ConfigLoadNote();
  EXPECT_FALSE(fs::exists(path() + ".damaged"));
  // A change after the refused load gives the new file content that can be told from both the
  // defaults and the damaged bytes.
  Settings.DecimalDigits = 5;
  ASSERT_TRUE(SaveConfig());
  ASSERT_TRUE(fs::is_symlink(path()));
  EXPECT_EQ(fs::read_symlink(path()).string(), target);
  EXPECT_EQ(fileBytes(target), image(Settings));
  // The kept bytes must not share a file with the new settings; were the copy just a second name
  // for the target, writing through the link would alter both.
  EXPECT_EQ(fileBytes(target + ".damaged"), "damaged bytes") << "the kept copy changed with the new settings";
  SetDefaultOptions();
  ASSERT_TRUE(LoadConfig());
  EXPECT_EQ(Settings.DecimalDigits, 5);
  fs::remove(path());
}

// A program folder that keeps its settings reads its own, whatever the
// user's config folder holds: settings there may be another build's or a
// packaged copy's, valid, damaged or of another version. A newer file there
// is only named at the start, with how to take it; it is neither read nor
// set aside, and the program folder's settings are kept at the next save.
// One this build cannot use is named at every start while it is there: the
// save between two starts makes it the older file, not a used one.
TEST_F(SettingsFile, AProgramFolderThatKeepsItsSettingsReadsItsOwnAndOnlyNamesNewerOnesElsewhere) {
  testsupport::TempDir home{"home"};
  // HOME and the four XDG folders all lead into the scratch home, so the search outside the
  // program folder finds what the test puts there and not the real settings of whoever runs it.
  testsupport::ScopedEnv homeVar("HOME", home.dir().c_str());
  testsupport::ScopedEnv config("XDG_CONFIG_HOME", home.file("config").c_str());
  testsupport::ScopedEnv data("XDG_DATA_HOME", home.file("data").c_str());
  testsupport::ScopedEnv cache("XDG_CACHE_HOME", home.file("cache").c_str());
  testsupport::ScopedEnv state("XDG_STATE_HOME", home.file("state").c_str());
  // The place used when the program folder does not hold the settings. Its name has the same stem
  // as the file in the program folder, and the two are compared by age.
  const std::string mine = home.dir() + "config/korvanta/korvtest.cfg";
  // Both folders are set to 0700 right after, so the outcome does not hang on the umask: the rules
  // tested below turn on whether others can write to a folder.
  fs::create_directories(home.dir() + "config/korvanta");
  ::chmod((home.dir() + "config").c_str(), 0700);
  ::chmod((home.dir() + "config/korvanta").c_str(), 0700);
  // Sets a file's access and modification times to so many seconds ago. The assertion inside
  // leaves just this lambda, so after a failure the test runs on with the wrong age and reports
  // that too.
  const auto setAge = [](const std::string& file, time_t secondsAgo) {
    const timespec when[2] = {{::time(nullptr) - secondsAgo, 0}, {::time(nullptr) - secondsAgo, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), when, 0), 0);
  };
  // The program folder's copy carries 3 and the other one 7, so after a load the digit count names
  // the file that was read.
  const std::string own = image(sealed([](TSettings& s) { s.DecimalDigits = 3; }));
  std::string otherVersion = image(sealed([](TSettings& s) { s.DecimalDigits = 7; }));
  // Byte 12 is the last of the 13-byte version tag at the front of the record, so this alters the
  // tag's final digit. A '9' becomes '1' because adding 1 would give no digit. The sum is left as
  // it was and no longer fits, and the note must still speak of a version and not of damage.
  otherVersion[12] = otherVersion[12] == '9' ? '1' : static_cast<char>(otherVersion[12] + 1);
  struct Case {
    const char* what;
    std::string elsewhere;  // the file in the user's config folder
    bool ownThere;          // the program folder holds its own settings
    bool elsewhereNewer;
    // Whether the first start must mention the file. Of the cases below just one is silent: a
    // usable file older than the program folder's own, which has nothing to tell the user.
    bool named;
    // Why this build cannot use it ("" when it can): then no advice to copy
    // it over the program folder's settings.
    const char* unusable;
  };
  const Case cases[] = {
      {"valid and newer", image(sealed([](TSettings& s) { s.DecimalDigits = 7; })), true, true, true, ""},
      {"damaged and newer", "damaged bytes", true, true, true, "it is no settings file of this program"},
      {"of another version and newer", otherVersion, true, true, true, "it was written by a"},
      {"valid and older", image(sealed([](TSettings& s) { s.DecimalDigits = 7; })), true, false, false, ""},
      {"valid, the program folder has none yet", image(sealed([](TSettings& s) { s.DecimalDigits = 7; })), false,
       true, true, ""},
      {"damaged, the program folder has none yet", "damaged bytes", false, true, true,
       "it is no settings file of this program"},
      {"damaged and older", "damaged bytes", true, false, true, "it is no settings file of this program"},
      {"of another version and older", otherVersion, true, false, true, "it was written by a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetDefaultOptions();
    // Noted here because the cases in which the program folder has no file must end with the
    // default still in place.
    const std::uint8_t defaults = Settings.DecimalDigits;
    // Guards the premise of the round: the program folder is still the one that keeps the
    // settings. Otherwise the file written next would be the other copy itself.
    ASSERT_EQ(path(), dir_ + "/korvtest.cfg");
    fs::remove(path());
    if (c.ownThere) {
      writeBytes(path(), own);
      // The ages are 60 and 3600 seconds, swapped by the flag. The gap is wide enough for any file
      // system's time stamps and for a slow run.
      setAge(path(), c.elsewhereNewer ? 3600 : 60);
    }
    writeBytes(mine, c.elsewhere);
    setAge(mine, c.elsewhereNewer ? 60 : 3600);

    // A usable file elsewhere does not turn this into a success: without settings of its own the
    // program folder counts as having none, and the defaults stay.
    EXPECT_EQ(LoadConfig(), c.ownThere);
    EXPECT_EQ(Settings.DecimalDigits, c.ownThere ? 3 : defaults) << "the other copy's settings were read";
    EXPECT_EQ(ConfigLoadNote().find("were read from"), std::string::npos) << ConfigLoadNote();
    if (c.named) {
      // "Newer" needs something to be newer than. With no file in the program folder, or an older
      // one elsewhere, the note uses the plain wording.
      const char* start = c.ownThere && c.elsewhereNewer ? "Newer settings in " : "Settings in ";
      EXPECT_NE(ConfigLoadNote().find(std::string(start) + mine + " were not read"),
                std::string::npos)
          << ConfigLoadNote();
      if (*c.unusable) {
        EXPECT_NE(ConfigLoadNote().find(std::string("could not be used here anyway: ") + c.unusable),
                  std::string::npos)
            << ConfigLoadNote();
        // Advice to copy an unusable file over would replace working settings with one the next
        // start refuses.
        EXPECT_EQ(ConfigLoadNote().find("copy them"), std::string::npos) << ConfigLoadNote();
      } else {
        EXPECT_NE(ConfigLoadNote().find("copy them to " + path()), std::string::npos) << ConfigLoadNote();
      }
    } else {
      EXPECT_EQ(ConfigLoadNote(), "");
    }
    EXPECT_EQ(fileBytes(mine), c.elsewhere) << "the other copy's file was touched";
    for (const char* aside : {".damaged", ".other", ".newer", ".older"})
      EXPECT_FALSE(fs::exists(mine + aside)) << "the other copy's file was set aside as " << aside;
    EXPECT_FALSE(ConfigSaveBlocked());
    // Besides the content this changes the ages: the file just written is newer than the other
    // one, which is at least 60 seconds old. The second start depends on that.
    ASSERT_TRUE(SaveConfig());
    EXPECT_EQ(fileBytes(mine), c.elsewhere);
    // The next start, after that save: the program folder's file is the
    // newer now. An unusable file there is still named, a usable one no more.
    SetDefaultOptions();
    // This one succeeds in all cases, even those that began without a file in the program folder,
    // as the save has made one.
    ASSERT_TRUE(LoadConfig());
    if (*c.unusable) {
      EXPECT_NE(ConfigLoadNote().find("Settings in " + mine + " were not read"), std::string::npos)
          << "the unused file is no longer named: " << ConfigLoadNote();
      EXPECT_EQ(ConfigLoadNote().find("Newer settings"), std::string::npos) << ConfigLoadNote();
      EXPECT_NE(ConfigLoadNote().find(std::string("could not be used here anyway: ") + c.unusable),
                std::string::npos)
          << ConfigLoadNote();
    } else {
      EXPECT_EQ(ConfigLoadNote(), "");
    }
    EXPECT_EQ(fileBytes(mine), c.elsewhere) << "the other copy's file was touched at the second start";
    // What was saved is what was read: the program folder's own.
    SetDefaultOptions();
    // With the other copy gone the program folder's file is the one left, so the digits read now
    // are those the save wrote.
    fs::remove(mine);
    ASSERT_TRUE(LoadConfig());
    EXPECT_EQ(Settings.DecimalDigits, c.ownThere ? 3 : defaults) << "the program folder's settings were lost";
  }
  fs::remove(mine);
  fs::remove(path());

  // The program folder not the user's alone: its settings, even newer ones,
  // are never read, but the start says where they are.
  const std::string inProgramFolder = path();
  // The program folder's path was noted beforehand: once the folder is opened to others below,
  // path() no longer gives it.
  writeBytes(mine, image(sealed([](TSettings& s) { s.DecimalDigits = 7; })));
  ::chmod(dir_.c_str(), 0777);
  // The premise of this part: the same call now names the file in the config folder, because the
  // program folder can be written to by others.
  ASSERT_EQ(path(), mine);
  writeBytes(inProgramFolder, image(sealed([](TSettings& s) { s.DecimalDigits = 4; })));
  // The program folder's file was written a moment ago, so it is the newer by an hour. It must
  // still lose, and the note must call it newer.
  setAge(mine, 3600);
  SetDefaultOptions();
  ASSERT_TRUE(LoadConfig());
  EXPECT_EQ(Settings.DecimalDigits, 7) << "settings were read from a folder others can write to";
  EXPECT_NE(ConfigLoadNote().find("Newer settings in " + inProgramFolder + " were not read"), std::string::npos)
      << ConfigLoadNote();
  EXPECT_NE(ConfigLoadNote().find("others can write to it"), std::string::npos) << ConfigLoadNote();
  ::chmod(dir_.c_str(), 0700);
  fs::remove(inProgramFolder);
  fs::remove(mine);

  // The user's own program folder made read-only is theirs alone still:
  // the note gives the rule's reason, never "not yours alone". (Root writes
  // into a read-only folder: there the folder keeps the settings.)
  if (::geteuid() != 0) {
    // Root gets no further than the condition above, since permission bits do not hold it back and
    // the folder would still count as writable.
    writeBytes(mine, image(sealed([](TSettings& s) { s.DecimalDigits = 7; })));
    setAge(mine, 3600);
    writeBytes(inProgramFolder, image(sealed([](TSettings& s) { s.DecimalDigits = 4; })));
    ::chmod(dir_.c_str(), 0500);
    SetDefaultOptions();
    // Checked while the folder is read-only. The mode is put back after the load, as the file in
    // it could not be removed otherwise.
    ASSERT_EQ(path(), mine);
    ASSERT_TRUE(LoadConfig());
    ::chmod(dir_.c_str(), 0700);
    EXPECT_NE(ConfigLoadNote().find("the program folder cannot keep your settings (it cannot be written"),
              std::string::npos)
        << ConfigLoadNote();
    EXPECT_EQ(ConfigLoadNote().find("not yours alone"), std::string::npos) << ConfigLoadNote();
    fs::remove(inProgramFolder);
    fs::remove(mine);
  }
}

// The trap is a load that reads a short file straight into the live record: what it did not
// overwrite would complete the file, and the sum would come out right.
TEST_F(SettingsFile, ATruncatedFileIsKeptAsideEvenWhenItsSumFits) {
  // A file cut before its end cannot say what the missing bytes held, even
  // when the sum of the whole record still fits.
  TSettings s = sealed([](TSettings& t) { t.ValueCount = 5; });
  const std::string full = image(s);
  // 100 bytes hold the version tag and the value count but end far before the checksum, so the
  // file has a good beginning and no sum of its own.
  writeBytes(path(), full.substr(0, 100));
  Settings.Checksum = ConfigChecksumOf(s);  // the missing tail agrees with s
  // Puts the missing bytes from 100 on into the live record. Overlaying the file's 100 bytes on it
  // would now rebuild s exactly, sum included.
  std::memcpy(reinterpret_cast<char*>(&Settings) + 100, full.data() + 100, full.size() - 100);
  // ValueCount sits at offset 14, where the file says 5. If 9 is still there after the load, not
  // even the part that could be read was copied in.
  Settings.ValueCount = 9;  // inside the first 100 bytes
  EXPECT_FALSE(LoadConfig());
  EXPECT_EQ(Settings.ValueCount, 9);
  EXPECT_EQ(fileBytes(path() + ".damaged"), full.substr(0, 100));
}

TEST_F(SettingsFile, SaveAndLoadRoundTrip) {
  Settings.DecimalDigits = 4;
  // Members of 1, 4 and 8 bytes, texts and histories are all changed, so a slip in one kind of
  // field does not pass unseen.
  Settings.RangeFrom = 0x401000;
  Settings.EditorSettings.CurSize = 12;
  Settings.UserName.set("Ivan");
  PushValue1History("100");
  PushValue1History("200");
  // Longer than the record can hold, to show that the save does the splitting itself and that 500
  // of the 600 bytes survive.
  FormulaHistory[0] = std::string(600, 'f');
  struct Shell : ShellSide {
    bool hookRan = false;
    // SaveConfig calls this before it writes, so the window can put its current state into the
    // settings. The new width must be found in the file, which shows the order: hook first, then
    // checksum and write.
    void TakeBackWindowState() override {
      hookRan = true;
      Settings.MainWidth = 1234;
    }
  } shell;
  testsupport::ScopedShellSide shellGuard(&shell);
  ASSERT_TRUE(SaveConfig());
  EXPECT_TRUE(shell.hookRan);
  EXPECT_EQ(fs::file_size(path()), sizeof(TSettings));
  // Holds only if the checksum in memory was renewed too, after the hook had changed the width.
  EXPECT_EQ(fileBytes(path()), image(Settings));
  EXPECT_EQ(Settings.FormulaHistoryHead[0].len, 255);
  EXPECT_EQ(Settings.FormulaHistoryTail[0].len, 245);

  // Wipes what the load must bring back. The width flag and the defaults are then set up again in
  // the fixture's order.
  std::memset(&Settings, 0, sizeof Settings);
  for (auto& f : FormulaHistory) f.clear();
  Settings.OSInfo.x64 = 1;
  SetDefaultOptions();
  ASSERT_TRUE(LoadConfig());
  // Loading fills the two halves in the record; joining them into FormulaHistory is a separate
  // step, which the caller has to take.
  JoinFormulaHistory();
  EXPECT_EQ(Settings.DecimalDigits, 4);
  EXPECT_EQ(+Settings.RangeFrom, 0x401000u);
  EXPECT_EQ(+Settings.EditorSettings.CurSize, 12);
  EXPECT_EQ(+Settings.MainWidth, 1234);
  EXPECT_EQ(Settings.UserName.str(), "Ivan");
  EXPECT_EQ(Settings.Value1History[0].str(), "200");
  EXPECT_EQ(Settings.Value1History[1].str(), "100");
  EXPECT_EQ(FormulaHistory[0], std::string(500, 'f'));
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(SettingsFile, FailedSaveLeavesTheOldFileIntact) {
  Settings.DecimalDigits = 3;
  ASSERT_TRUE(SaveConfig());
  // The reference for the end of the test: a complete file with the digit count 3.
  const std::string old = fileBytes(path());

  // Let writes fail past 1000 bytes (works as root too).
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Passing the size limit raises SIGXFSZ, which ends the process by default. With the signal
  // ignored the write fails with an error, as on a full disk, and SaveConfig can deal with it.
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Lowers the soft limit and leaves the hard one, so the limit can be raised again without
  // special rights. A record of more than 32000 bytes cannot fit into 1000.
  small.rlim_cur = 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  Settings.DecimalDigits = 9;
  // The result is kept and checked after limit and signal are restored, because the limit also
  // applies to output the test framework may be writing to a file.
  const bool ok = SaveConfig();
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(ok);
  EXPECT_EQ(fileBytes(path()), old);
  // Still a single entry, so the part written before the failure has been removed and the old file
  // was not taken away first.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(SettingsFile, OutOfRangeFieldsAreClampedAfterLoad) {
  // A pair of functions per case: one spoils a valid record before it is sealed, the other looks
  // at the live settings after the load.
  struct Case {
    const char* name;
    std::function<void(TSettings&)> damage;
    std::function<void(const TSettings&)> check;
  };
  // Two kinds of repair are mixed here. Counts go to the nearest limit: ValueCount 255 becomes 20
  // and 0 becomes 1. Choices out of a list fall back to a fixed value: SearchMode 12 becomes 0 and
  // TypeSet 10 becomes 1. Zero intervals are in range and must stay, while those from 2^31 up
  // become 10000, which is no limit but a usable pace.
  const Case cases[] = {
      {"ValueCount 255", [](TSettings& s) { s.ValueCount = 255; }, [](const TSettings& s) { EXPECT_EQ(s.ValueCount, 20); }},
      {"ValueCount 0", [](TSettings& s) { s.ValueCount = 0; }, [](const TSettings& s) { EXPECT_EQ(s.ValueCount, 1); }},
      {"ResultsShown 0", [](TSettings& s) { s.ResultsShown = 0; }, [](const TSettings& s) { EXPECT_EQ(s.ResultsShown, 1u); }},
      {"ResultsShown huge", [](TSettings& s) { s.ResultsShown = 0xFFFFFFFF; }, [](const TSettings& s) { EXPECT_EQ(s.ResultsShown, 1000000u); }},
      {"DecimalDigits", [](TSettings& s) { s.DecimalDigits = 200; }, [](const TSettings& s) { EXPECT_EQ(s.DecimalDigits, 10); }},
      {"FastPointerSize 0", [](TSettings& s) { s.FastPointerSize = 0; }, [](const TSettings& s) { EXPECT_EQ(s.FastPointerSize, 1u); }},
      {"FastPointerSize huge", [](TSettings& s) { s.FastPointerSize = 100000; }, [](const TSettings& s) { EXPECT_EQ(s.FastPointerSize, 512u); }},
      {"pointer levels", [](TSettings& s) { s.PointerLevelFrom = 0; s.PointerLevelTo = 9; },
       [](const TSettings& s) { EXPECT_EQ(s.PointerLevelFrom, 1); EXPECT_EQ(s.PointerLevelTo, 5); }},
      {"TypeSet and BytesOrder", [](TSettings& s) { s.TypeSet = 10; s.BytesOrder = 3; },
       [](const TSettings& s) { EXPECT_EQ(s.TypeSet, 1); EXPECT_EQ(s.BytesOrder, 0); }},
      {"ThreadCount", [](TSettings& s) { s.ThreadCount = 0; }, [](const TSettings& s) { EXPECT_EQ(s.ThreadCount, 1); }},
      {"editor value columns", [](TSettings& s) { s.EditorSettings.ValueColumns = 100000; },
       [](const TSettings& s) { EXPECT_EQ(+s.EditorSettings.ValueColumns, 250); }},
      {"editor value columns negative", [](TSettings& s) { s.EditorSettings.ValueColumns = -3; },
       [](const TSettings& s) { EXPECT_EQ(+s.EditorSettings.ValueColumns, 1); }},
      {"editor sizes", [](TSettings& s) { s.EditorSettings.CellSize = -1; s.EditorSettings.CurSize = 1 << 30; },
       [](const TSettings& s) { EXPECT_EQ(+s.EditorSettings.CellSize, 1); EXPECT_EQ(+s.EditorSettings.CurSize, 300); }},
      {"signs and search kinds", [](TSettings& s) { s.Sign = 6; s.Sign2 = 200; s.SearchMode = 12; s.GameType = 5; },
       [](const TSettings& s) { EXPECT_EQ(s.Sign, 0); EXPECT_EQ(s.Sign2, 2); EXPECT_EQ(s.SearchMode, 0); EXPECT_EQ(s.GameType, 0); }},
      {"intervals of 2^31 ms and more", [](TSettings& s) { s.RefreshInterval = 0x80000000u; s.FreezeInterval = 0xFFFFFFFFu; },
       [](const TSettings& s) { EXPECT_EQ(+s.RefreshInterval, 10000u); EXPECT_EQ(+s.FreezeInterval, 10000u); }},
      {"intervals that keep a timer still", [](TSettings& s) { s.RefreshInterval = 0; s.FreezeInterval = 0; },
       [](const TSettings& s) { EXPECT_EQ(+s.RefreshInterval, 0u); EXPECT_EQ(+s.FreezeInterval, 0u); }},
      {"editor refresh time", [](TSettings& s) { s.EditorSettings.RefreshTime = -5; },
       [](const TSettings& s) { EXPECT_EQ(+s.EditorSettings.RefreshTime, 0); }},
      {"editor refresh time huge", [](TSettings& s) { s.EditorSettings.RefreshTime = 1 << 30; },
       [](const TSettings& s) { EXPECT_EQ(+s.EditorSettings.RefreshTime, 65000); }},
      {"text lengths", [](TSettings& s) { s.Value1Text.len = 255; s.StructureValues[19].len = 81; s.Comment.len = 20; s.FileDate.len = 200; },
       [](const TSettings& s) {
         // A length byte may say at most the field's size less one, as the byte itself takes the
         // first place: 80 in a field of 81, 19 in one of 20, 10 in one of 11. Anything higher
         // would count bytes of the next field as text.
         EXPECT_EQ(s.Value1Text.len, 80); EXPECT_EQ(s.StructureValues[19].len, 80);
         EXPECT_EQ(s.Comment.len, 19); EXPECT_EQ(s.FileDate.len, 10);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both the record being spoiled and the state before the load start from defaults, so a repair
    // made in one case cannot pass for the next.
    SetDefaultOptions();
    // Sealed after the damage, so the sum fits and the load accepts the file. A matching checksum
    // says nothing about ranges, which is why they are checked separately.
    writeBytes(path(), image(sealed(c.damage)));
    ASSERT_TRUE(LoadConfig());
    c.check(Settings);
  }
}

TEST_F(SettingsFile, FormulaHistorySplitsAt255AndKeeps500) {
  struct Case { std::size_t length, head, tail, back; };
  // The head takes up to 255 bytes and the tail the rest up to a total of 500. So 600 becomes 255
  // + 245 and loses 100, 500 comes back whole, and 256 is the shortest text that needs the tail,
  // for one byte.
  const Case cases[] = {{600, 255, 245, 500}, {500, 255, 245, 500}, {256, 255, 1, 256}, {255, 255, 0, 255}, {0, 0, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    std::string text;
    // A running alphabet rather than one repeated letter, so parts joined in the wrong order or
    // with a byte missing at the seam do not compare equal.
    for (std::size_t i = 0; i < c.length; ++i) text += char('a' + i % 26);
    FormulaHistory[3] = text;
    SplitFormulaHistory();
    EXPECT_EQ(Settings.FormulaHistoryHead[3].len, c.head);
    EXPECT_EQ(Settings.FormulaHistoryTail[3].len, c.tail);
    // Spoils the full-length copy so that joining has to replace it. For length 0 this also shows
    // that two empty halves give an empty text and do not leave the old one standing.
    FormulaHistory[3] = "changed";
    JoinFormulaHistory();
    EXPECT_EQ(FormulaHistory[3], text.substr(0, c.back));
  }
}

// Paths and typed texts with letters outside the 8-bit code page.
const std::string kPolish = "pf\xC5\x81\xC3\xB3" "d\xC5\xBA";                // pfŁódź
// Eight letters of two bytes, 16 bytes in all. The tests on cutting count with this: a limit at an
// odd distance into the word falls inside a letter, one at an even distance between two.
const std::string kGreek = "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC";  // Ελληνικά

// The Western pair of code pages for the length of a test.
struct WesternCodePages {
  // Filled in before the constructor's body runs, so these hold the pair that was in force before
  // the switch.
  std::string ansi = plat::AnsiCodePage(), oem = plat::OemCodePage();
  WesternCodePages() { plat::SetCodePages("CP1252", "CP437"); }
  // Runs on an early return from a failed assertion too, so later tests do not inherit the Western
  // pages.
  ~WesternCodePages() { plat::SetCodePages(ansi, oem); }
};

TEST_F(SettingsFile, PathsAndTypedTextsKeepEveryLetterAcrossSaveAndLoad) {
  // These pages have no place for most of the letters used, so a text that went through them on
  // its way to the file would come back altered.
  WesternCodePages western;
  const std::string folder = "/home/u/" + kPolish + "/";
  Settings.WorkDir.set(folder + "Temp/");
  Settings.LastExecutable.set(folder + "game");
  PushFileHistory(folder + "save.dat");
  PushValue1History(kGreek);
  PushPointerHistory(kPolish);
  Settings.Value1Text.set(kGreek);
  Settings.StructureValues[0].set(kGreek);
  Settings.UserName.set(kPolish);
  Settings.Comment.set(kGreek);
  Settings.LanguagePlugin.set(kPolish);
  FormulaHistory[0] = kGreek + "*2";
  ASSERT_TRUE(SaveConfig());

  // The texts are wiped from the record and from the formula list, so what is compared afterwards
  // has been through the file.
  std::memset(&Settings, 0, sizeof Settings);
  for (auto& f : FormulaHistory) f.clear();
  Settings.OSInfo.x64 = 1;
  SetDefaultOptions();
  ASSERT_TRUE(LoadConfig());
  JoinFormulaHistory();
  EXPECT_EQ(Settings.WorkDir.str(), folder + "Temp/");
  EXPECT_EQ(Settings.LastExecutable.str(), folder + "game");
  EXPECT_EQ(Settings.FileHistory[0].str(), folder + "save.dat");
  EXPECT_EQ(Settings.Value1History[0].str(), kGreek);
  EXPECT_EQ(Settings.PointerHistory[0].str(), kPolish);
  EXPECT_EQ(Settings.Value1Text.str(), kGreek);
  EXPECT_EQ(Settings.StructureValues[0].str(), kGreek);
  EXPECT_EQ(Settings.UserName.str(), kPolish);
  EXPECT_EQ(Settings.Comment.str(), kGreek);
  EXPECT_EQ(Settings.LanguagePlugin.str(), kPolish);
  EXPECT_EQ(FormulaHistory[0], kGreek + "*2");
}

TEST_F(SettingsFile, TextFieldsCutAtTheirByteLimitOnACharacterBoundary) {
  // What goes in and what must be stored, for a field that holds 255 bytes.
  struct Case { const char* name; std::string text; std::string stored; };
  const std::string a254(254, 'a'), a253(253, 'a');
  // 253 + 2 = 255 fits. 254 + 2 = 256 is one too many, and the letter goes as a whole, leaving
  // 254. The three-byte and four-byte characters would end at 256 and 257, so both leave 253. A
  // cut by bytes alone would keep a piece of a letter.
  const Case cases[] = {
      {"fits exactly", a253 + "\xC5\x81", a253 + "\xC5\x81"},
      {"a two-byte letter across the limit goes whole", a254 + "\xC5\x81", a254},
      {"a three-byte character across the limit goes whole", a253 + "\xE2\x82\xAC", a253},
      {"a four-byte character across the limit goes whole", a253 + "\xF0\x9F\x98\x80", a253},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Settings.FileHistory[0].set(c.text);
    // Looks at the stored bytes as well as the text read from them: a leftover piece of a letter
    // would show in the bytes even if reading hid it.
    EXPECT_EQ(std::string(Settings.FileHistory[0].bytes()), c.stored);
    EXPECT_EQ(Settings.FileHistory[0].str(), c.stored);
  }
  // A short field: 19 bytes of the comment.
  Settings.Comment.set(std::string(9, ' ') + kGreek);
  // Nine spaces leave 10 of the 19 bytes, which is five letters of two bytes. Here the limit falls
  // between two letters, so the field is filled to the end.
  EXPECT_EQ(Settings.Comment.str(), std::string(9, ' ') + kGreek.substr(0, 10));
}

TEST_F(SettingsFile, BytesOfAnOlderFileInTheCodePageAreReadThroughIt) {
  WesternCodePages western;
  // setBytes puts the bytes in as an old file would hold them, without the conversion a typed text
  // gets. In UTF-8 0xE9 would open a three-byte character, which the "t" after it cannot continue,
  // so the bytes can only be read by the code page.
  Settings.FileHistory[0].setBytes("/home/\xE9t\xE9/a.dat");  // "été" in windows-1252
  EXPECT_EQ(Settings.FileHistory[0].str(), "/home/\xC3\xA9t\xC3\xA9/a.dat");
  Settings.FormulaHistoryHead[0].setBytes("x\xB2");  // "x²"
  // An empty tail, so the joined text is what the head alone gives. The same reading by code page
  // must apply on the way into FormulaHistory.
  Settings.FormulaHistoryTail[0].clear();
  JoinFormulaHistory();
  EXPECT_EQ(FormulaHistory[0], "x\xC2\xB2");
}

TEST_F(SettingsFile, FormulaHistorySplitsOnACharacterBoundary) {
  // A Greek letter (two bytes) would straddle byte 255.
  const std::string text = std::string(254, 'a') + kGreek;
  FormulaHistory[2] = text;
  SplitFormulaHistory();
  // One byte stays unused: the first Greek letter would take bytes 255 and 256, so it goes into
  // the tail whole. The tail then holds all 16 Greek bytes, and joining gives back the 270 bytes
  // of the original.
  EXPECT_EQ(Settings.FormulaHistoryHead[2].len, 254);
  EXPECT_EQ(Settings.FormulaHistoryTail[2].str(), kGreek);
  FormulaHistory[2].clear();
  JoinFormulaHistory();
  EXPECT_EQ(FormulaHistory[2], text);
}

// Takes the history as a reference to an array of ten, so a history of another length does not
// compile. Unused entries come out as empty strings and count in the comparison.
std::vector<std::string> entries(const UStr<255> (&h)[10]) {
  std::vector<std::string> v;
  for (const auto& e : h) v.push_back(e.str());
  return v;
}

TEST_F(SettingsFile, HistoryPushes) {
  // Pushes t10 first and t1 last. The newest entry stands in front, so the list reads t1 to t10
  // and is full, which is what the case of the dropped entry needs.
  auto fill = [] {
    for (int i = 10; i >= 1; --i) PushValue2History("t" + std::to_string(i));
  };
  using V = std::vector<std::string>;
  struct Case { const char* name; std::string push; V expected; };
  const std::string longText(300, 'x');
  // An entry pushed again moves to the front and those before it go down by one, while the ones
  // behind keep their places: t4 moves ahead of t1 to t3, and t5 onwards do not stir. A new text
  // pushes all down and the tenth falls out.
  const Case cases[] = {
      {"entry 4 moves to the front", "t4", {"t4", "t1", "t2", "t3", "t5", "t6", "t7", "t8", "t9", "t10"}},
      {"entry 1 again changes nothing", "t1", {"t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8", "t9", "t10"}},
      {"last entry moves to the front", "t10", {"t10", "t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8", "t9"}},
      {"a new text drops entry 10", "new", {"new", "t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8", "t9"}},
      {"a long text is cut to 255", longText, {std::string(255, 'x'), "t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8", "t9"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The push of the case before has changed the order, so each case begins with an empty list
    // and fills it again.
    for (auto& e : Settings.Value2History) e.clear();
    fill();
    PushValue2History(c.push);
    EXPECT_EQ(entries(Settings.Value2History), c.expected);
  }
  // Texts that are equal once stored are one entry.
  for (auto& e : Settings.Value2History) e.clear();
  PushValue2History(longText);
  // The texts differ at byte 301, but the field keeps 255. The comparison has to be made with the
  // shortened text, or the list would hold two entries that look the same.
  PushValue2History(longText + "y");
  EXPECT_EQ(Settings.Value2History[1].len, 0);

  // Each push routine has its own history; the formula history keeps whole texts.
  PushFileHistory("a");
  PushValue1History("b");
  PushPointerHistory("c");
  // Formulas are kept as full strings outside the record, so the 300 letters must not be cut here.
  // Pushed again after "f", the long one moves to the front and is found by its whole text, which
  // leaves two entries and an empty third.
  PushFormulaHistory(longText);
  PushFormulaHistory("f");
  PushFormulaHistory(longText);
  EXPECT_EQ(Settings.FileHistory[0].str(), "a");
  EXPECT_EQ(Settings.Value1History[0].str(), "b");
  EXPECT_EQ(Settings.PointerHistory[0].str(), "c");
  EXPECT_EQ(FormulaHistory[0], longText);
  EXPECT_EQ(FormulaHistory[1], "f");
  EXPECT_EQ(FormulaHistory[2], "");
}

}  // namespace

namespace {

// The installer's choices in a machine registry of their own.
class FirstRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running; TearDown is still called.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the machine registry is read only from root's files";
    // Points the machine registry at a scratch file, so the tests neither depend on nor alter the
    // one on the computer they run on.
    plat::SetRegistryFile(plat::RegScope::Machine, ini);
    SetDefaultOptions();
  }
  void TearDown() override { plat::SetRegistryFile(plat::RegScope::Machine, ""); }
  // Each value line passed in must end with a line break, as the next section's heading follows
  // directly. That second section has a LanPlugin of its own, which would show up as "x" if the
  // reader ignored where the first one ends.
  void Write(const std::string& values) {
    std::ofstream(ini) << "[Software\\Korvanta]\n" << values << "[Software\\Korvanta\\Other]\n\"LanPlugin\"=\"x\"\n";
  }
  std::string Read() const {
    std::ifstream in(ini);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  testsupport::TempDir dir{"firstrun"};
  // Built from dir, so it has to be declared after it.
  std::string ini = dir.file("machine.ini");
};

TEST_F(FirstRunTest, InstallerChoicesAreTakenAndTheMachineFileKept) {
  // Ten letters more than the 80 the field holds in its 81 bytes, so the value must be shortened
  // and not refused.
  const std::string longName(90, 'a');
  Write("\"LanPlugin\"=\"" + longName + "\"\n\"Kept\"=\"1\"\n\"LanManual\"=\"Deutsch\"\n");
  const std::string before = Read();
  FirstRunSetup();
  EXPECT_EQ(Settings.LanguagePlugin.str(), std::string(80, 'a'));
  EXPECT_EQ(Settings.ManualLanguage.str(), "Deutsch");
  EXPECT_FALSE(Settings.UserName.str().empty());
  // The whole text is compared, so the file has neither lost the values that were used nor been
  // written anew in another form.
  EXPECT_EQ(Read(), before) << "the machine's file was written";

  // A later first run (settings lost) takes them again.
  SetDefaultOptions();
  FirstRunSetup();
  EXPECT_EQ(Settings.LanguagePlugin.str(), std::string(80, 'a'));
  EXPECT_EQ(Settings.ManualLanguage.str(), "Deutsch");
}

TEST_F(FirstRunTest, AManualNameWithPathPartsIsRefused) {
  // As written in the file (a backslash is escaped there).
  for (const char* value : {"../../../tmp/evil", "/etc/passwd", "..", "sub\\\\deutsch"}) {
    SCOPED_TRACE(value);
    SetDefaultOptions();
    // The name before the call is the measure, as a refused value must leave the setting alone and
    // not empty it.
    const std::string manual = Settings.ManualLanguage.str();
    // The value comes to the file as given. In the last case the C++ text stands for two
    // backslashes, which the registry file in turn reads as one, so the name to be refused holds a
    // single backslash.
    Write(std::string("\"LanManual\"=\"") + value + "\"\n");
    FirstRunSetup();
    EXPECT_EQ(Settings.ManualLanguage.str(), manual);
  }
}

TEST_F(FirstRunTest, EmptyOrMissingValuesChangeNothing) {
  SetDefaultOptions();
  const std::string plugin = Settings.LanguagePlugin.str(), manual = Settings.ManualLanguage.str();
  // Covers both halves of the test at once: LanPlugin is there but empty, and LanManual is not
  // there at all.
  Write("\"LanPlugin\"=\"\"\n");
  FirstRunSetup();
  EXPECT_EQ(Settings.LanguagePlugin.str(), plugin);
  EXPECT_EQ(Settings.ManualLanguage.str(), manual);
  EXPECT_NE(Read().find("\"LanPlugin\"=\"\""), std::string::npos) << "an empty value stays";
  // A file that was not created: with no machine registry the first run must go through just the
  // same and change nothing.
  plat::SetRegistryFile(plat::RegScope::Machine, dir.file("none.ini"));
  FirstRunSetup();
  EXPECT_EQ(Settings.LanguagePlugin.str(), plugin);
}

}  // namespace
