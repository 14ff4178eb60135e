#pragma once
// The settings record: every option, remembered search parameter, history,
// font, colour and window size of the program in one packed record whose raw
// image is the settings file "<program folder><base name>.cfg".
//
// Booleans are bytes (0/1). Arrays that the rest of the program numbers from 1
// (histories: entry 1 newest; TypeSetCustom and the encoding flags: by id) are
// stored from index 0 here: entry k is [k - 1].
// The fields that hold addresses or sizes are as wide as the build's pointers,
// so the i386 build has its own layout and cannot read the x86-64 file.
// Paths, names and typed texts are UStr (UTF-8 bytes, cut on a character
// boundary); the texts the program makes itself stay PStr.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/build_width.h"
#include "core/hotkey.h"
#include "core/os_record.h"
#include "core/pstring.h"

#pragma pack(push, 1)

// One font, as the settings file keeps it.
struct TFontRec {
  std::uint32_t Color;           // colour, 0x00BBGGRR or a system colour 0xFF0000xx
  std::int32_t Height;
  UStr<100> Name;                // face name
  std::uint8_t Pitch;            // 0 default, 1 variable, 2 fixed
  std::int32_t PixelsPerInch;
  std::int32_t Size;             // point size
  std::uint8_t Style;            // bits: 1 bold, 2 italic, 4 underline, 8 strike-out
  std::uint8_t Charset;
};

// The memory editor window's state from one run to the next.
struct TEditorSettings {
  std::int32_t ColWidths[250];   // [0] address, [1..N] values, [N+1] text; N = ValueColumns
  std::int32_t RowHeight;
  std::int32_t ValueColumns;
  std::int32_t RefreshTime;      // ms; kept only when not 0
  std::uint8_t HexView;
  std::uint8_t HexEdit;
  std::uint8_t CellType;
  std::uint8_t CellReverse;
  IntPtr CellSize;
  std::uint8_t CellEncoding;
  std::uint8_t CurType;
  std::uint8_t CurReverse;
  IntPtr CurSize;
  std::uint8_t CurEncoding;
  std::uint8_t MovingMode;
  std::int32_t Width;
  std::int32_t Height;
};

// Region options the search dialog swaps in and out per search kind.
struct TSavedSearchArea {
  std::uint8_t AddressType;
  std::uint8_t ModuleAddressing;
  std::uint8_t StaticAddressOnly;
  std::uint8_t AreaSystem;
  std::uint8_t AreaShared;
};

struct TSettings {
  PStr<12> VersionTag;
  std::uint8_t GameType;                 // 0 auto, 1 win64, 2 win32, 3 win16, 4 DOS
  std::uint8_t ValueCount;               // 1..20
  std::uint8_t SearchMode;               // 0..11
  std::uint8_t NewSearchMode;
  std::uint8_t TypeSet;                  // 0..9
  std::uint8_t BytesOrder;               // 0 normal, 1 reversed, 2 both
  std::uint32_t RefreshInterval;         // ms
  std::uint32_t FreezeInterval;          // ms
  std::int32_t MainHeight;
  std::int32_t MainWidth;
  std::uint8_t MainFullScreen;
  std::uint32_t ResultsShown;            // 1..1000000
  std::uint8_t TypeSetCustom[12];        // by base type id 1..12
  // [0..2] result grid, [3..8] table grid, [9..18] signature grid of the
  // table-information window, [19..28] process map grid; -1 hides a column.
  std::int32_t ColumnWidths[29];
  // PopupKey, SelectCurrentProcess, FreezeKey, UnFreezeKey, AlwaysOnTopEnable,
  // AlwaysOnTopDisable, StopTheProcess, StopTheProcessAndPopup,
  // ResumeTheProcess, SwitchAndResumeTheProcess, SaveAMemoryDump,
  // SaveTheProcess, LoadTheProcess.
  THotKey GlobalHotKeys[13];
  std::uint8_t HotKeysEnabled;
  std::uint8_t SaveTableInUnicode;
  std::uint8_t DecimalDigits;            // 0..10
  std::uint32_t PriorityClass;           // 0x40 idle, 0x20 normal, 0x80 high, 0x100 realtime
  tOSInfo OSInfo;
  std::uint32_t Reserved630;
  UIntPtr Reserved634;
  UIntPtr Reserved642;
  std::uint8_t EconomizeDiskSpace;
  std::uint8_t AutoDetectEmulator;
  std::uint8_t AddressRange;             // 0 all, 1 custom, 2 emulator
  UIntPtr RangeFrom;
  UIntPtr RangeTo;
  std::uint16_t ResultsPanelWidth;
  std::uint32_t BenchmarkScore;
  std::uint8_t ShowProcesses;            // 0 all, 1 visible, 2 with windows
  std::uint8_t IntegerView;              // 0 unsigned, 1 signed
  std::uint8_t EnableUndoRedoTheSieving;
  std::uint8_t UndocumentedMode;
  std::uint8_t UnknownCompare;           // 0..6
  // Written by the defaults, read by nothing.
  std::int32_t Reserved680[4];
  std::uint8_t Reserved696[28];
  std::int32_t Reserved724;
  std::uint8_t Reserved728;
  std::int32_t Reserved729;
  std::int32_t Reserved733;
  TEditorSettings EditorSettings;
  std::uint8_t Reserved1782;
  std::int32_t Reserved1783;
  std::int32_t Reserved1787;
  std::uint8_t HexadecimalView;
  std::uint8_t HexadecimalEdit;
  std::uint8_t AreaDataReadOnly;
  std::uint8_t AreaDataWritable;
  std::uint8_t AreaCodeReadOnly;
  std::uint8_t AreaCodeWritable;
  std::uint8_t AreaHidden;
  std::uint8_t AreaSystem;
  std::uint8_t AreaShared;
  std::uint8_t AreaGuarded;
  std::int32_t OptionsPage;
  std::uint8_t ShowVisibleGroupPanel;
  std::uint8_t AlwaysOnTop;
  std::uint8_t TargetObject;             // 0 process memory, 1 files
  UStr<255> FileHistory[10];
  std::uint8_t TextEncodings[255];       // by encoding number 1..255
  std::uint8_t NullStringEncodings[255];
  std::uint8_t PascalStringEncodings[255];
  std::uint8_t Sign;                     // index into "=", "<>", ">=", ">", "<=", "<"
  std::uint8_t Sign1;
  std::uint8_t Sign2;
  std::uint8_t StopProcessDuringSearch;
  std::uint8_t SaveValuesInFileTable;
  // Information window width, height; process map width, height; structure
  // window width, height and its grid's three column widths.
  std::uint16_t WindowSizes[9];
  TFontRec EditFont;
  TFontRec TableFont;
  TFontRec FaceFont;
  std::uint32_t MainColor;
  std::uint32_t InputColor;
  std::uint32_t ButtonColor;
  std::uint32_t TableColor;
  std::uint32_t FastPointerSize;         // MB, 1..512
  std::uint8_t UseTableFont;
  std::uint8_t UseFaceFont;
  std::uint8_t UseEditFont;
  std::uint8_t UseMainColor;
  std::uint8_t UseInputColor;
  std::uint8_t UseButtonColor;
  std::uint8_t UseTableColor;
  std::uint8_t ModificationTime;
  std::uint8_t ShowMainMenu;
  std::uint8_t Reserved5545[2];
  std::uint8_t RefreshTheValues;
  std::uint8_t RoundFloat;
  std::uint8_t ShowTreeOfGroups;         // 0 none, 1 left, 2 right
  std::int32_t TreePanelWidth;
  std::int32_t ResultsRowHeight;
  std::int32_t TableRowHeight;
  // Controls of the options dialog that have no effect anywhere.
  std::uint8_t AttachWithoutOpenProcess;
  std::uint8_t HideMyProcess;
  std::uint8_t HideMyWindows;
  std::uint8_t SaveMode1;
  std::uint8_t SaveMode2;
  std::uint8_t SaveMode3;
  std::uint8_t UseOwnFunctions;
  std::uint8_t AutoMerge;
  std::uint8_t AskToSaveTheTable;
  std::uint8_t AddressType;              // 0 all, 1 even, 2 odd, 3 /4, 4 /8, 5 /16
  std::uint8_t AddressTypePointer;
  std::uint8_t ModuleAddressing;
  std::uint8_t StaticAddressOnly;
  TSavedSearchArea SavedSearchArea[2];   // [0] pointer kinds 9..11, [1] the others
  std::uint8_t Reserved5585;
  std::uint8_t HideTheText;
  std::uint8_t CheckForNewVersion;       // kept by the options dialog, no effect
  std::uint8_t MoreOptions;
  std::uint8_t Reserved5589;
  std::uint8_t FastPointerMode;
  std::uint8_t Reserved5591;
  std::uint8_t RoundingType;             // 0 nearest, 1 down, 2 up, 3 toward zero
  std::uint8_t ThreadCount;              // 1..4
  std::int32_t MainPlace[2];             // the main window frame's left and top at exit; 0, 0: none kept
  std::uint8_t PointerLevelFrom;         // 1..5
  std::uint8_t PointerLevelTo;           // 1..5
  std::uint32_t PointerMaxOffset;
  double ReservedDate;                   // day count since 1899-12-30 when the defaults were set
  std::int32_t ReservedVersion;          // version number written by the defaults
  std::uint8_t Reserved5620[542];
  UStr<80> LanguagePlugin;
  UStr<80> ManualLanguage;
  UStr<100> StructureName;
  UStr<255> Value1History[10];
  UStr<255> Value2History[10];
  UStr<255> PointerHistory[10];
  UStr<255> FormulaHistoryHead[10];      // each FormulaHistory text up to 255 bytes
  UStr<255> FormulaHistoryTail[10];      // the next 255 bytes of it
  UStr<100> FileMask;
  PStr<10> FileDate;
  PStr<8> FileTime;
  UStr<255> WorkDir;
  UStr<255> LastExecutable;
  UStr<80> AddressDialogText;
  UStr<80> SetValueText;
  UStr<80> SetFilterText;
  UStr<80> SetValueStep;
  UStr<201> UserName;                    // writers store at most 100 characters
  UStr<100> Location;
  UStr<100> Email;
  UStr<19> Comment;
  std::uint8_t Reserved20606[81];
  UStr<80> StructureValues[20];          // ValueCount of them in use
  UStr<80> Value1Text;
  UStr<80> Value2Text;
  UStr<80> PointerText;
  PStr<80> GameSystemName;
  PStr<80> EmulatorName;
  std::uint8_t Reserved22712[10000];
  std::uint32_t Checksum;                // ConfigChecksum of every byte before it
};

#pragma pack(pop)

static_assert(sizeof(TFontRec) == 120);
static_assert(offsetof(TFontRec, Name) == 8);
static_assert(offsetof(TFontRec, Pitch) == 109);
static_assert(offsetof(TFontRec, PixelsPerInch) == 110);
static_assert(offsetof(TFontRec, Size) == 114);
static_assert(offsetof(TFontRec, Style) == 118);
static_assert(offsetof(TFontRec, Charset) == 119);
static_assert(sizeof(TEditorSettings) == ByWidth<std::size_t>(1045, 1037));
static_assert(offsetof(TEditorSettings, RowHeight) == 1000);
static_assert(offsetof(TEditorSettings, ValueColumns) == 1004);
static_assert(offsetof(TEditorSettings, RefreshTime) == 1008);
static_assert(offsetof(TEditorSettings, HexView) == 1012);
static_assert(offsetof(TEditorSettings, CellSize) == 1016);
static_assert(offsetof(TEditorSettings, CellEncoding) == ByWidth<std::size_t>(1024, 1020));
static_assert(offsetof(TEditorSettings, CurSize) == ByWidth<std::size_t>(1027, 1023));
static_assert(offsetof(TEditorSettings, CurEncoding) == ByWidth<std::size_t>(1035, 1027));
static_assert(offsetof(TEditorSettings, Width) == ByWidth<std::size_t>(1037, 1029));
static_assert(sizeof(TSavedSearchArea) == 5);

static_assert(offsetof(TSettings, VersionTag) == 0);
static_assert(offsetof(TSettings, GameType) == 13);
static_assert(offsetof(TSettings, ValueCount) == 14);
static_assert(offsetof(TSettings, SearchMode) == 15);
static_assert(offsetof(TSettings, NewSearchMode) == 16);
static_assert(offsetof(TSettings, TypeSet) == 17);
static_assert(offsetof(TSettings, BytesOrder) == 18);
static_assert(offsetof(TSettings, RefreshInterval) == 19);
static_assert(offsetof(TSettings, FreezeInterval) == 23);
static_assert(offsetof(TSettings, MainHeight) == 27);
static_assert(offsetof(TSettings, MainWidth) == 31);
static_assert(offsetof(TSettings, MainFullScreen) == 35);
static_assert(offsetof(TSettings, ResultsShown) == 36);
static_assert(offsetof(TSettings, TypeSetCustom) == 40);
static_assert(offsetof(TSettings, ColumnWidths) == 52);
static_assert(offsetof(TSettings, GlobalHotKeys) == 168);
static_assert(offsetof(TSettings, HotKeysEnabled) == 194);
static_assert(offsetof(TSettings, SaveTableInUnicode) == 195);
static_assert(offsetof(TSettings, DecimalDigits) == 196);
static_assert(offsetof(TSettings, PriorityClass) == 197);
static_assert(offsetof(TSettings, OSInfo) == 201);
static_assert(offsetof(TSettings, Reserved630) == 630);
static_assert(offsetof(TSettings, Reserved634) == 634);
static_assert(offsetof(TSettings, Reserved642) == ByWidth<std::size_t>(642, 638));
static_assert(offsetof(TSettings, EconomizeDiskSpace) == ByWidth<std::size_t>(650, 642));
static_assert(offsetof(TSettings, AutoDetectEmulator) == ByWidth<std::size_t>(651, 643));
static_assert(offsetof(TSettings, AddressRange) == ByWidth<std::size_t>(652, 644));
static_assert(offsetof(TSettings, RangeFrom) == ByWidth<std::size_t>(653, 645));
static_assert(offsetof(TSettings, RangeTo) == ByWidth<std::size_t>(661, 649));
static_assert(offsetof(TSettings, ResultsPanelWidth) == ByWidth<std::size_t>(669, 653));
static_assert(offsetof(TSettings, BenchmarkScore) == ByWidth<std::size_t>(671, 655));
static_assert(offsetof(TSettings, ShowProcesses) == ByWidth<std::size_t>(675, 659));
static_assert(offsetof(TSettings, IntegerView) == ByWidth<std::size_t>(676, 660));
static_assert(offsetof(TSettings, EnableUndoRedoTheSieving) == ByWidth<std::size_t>(677, 661));
static_assert(offsetof(TSettings, UndocumentedMode) == ByWidth<std::size_t>(678, 662));
static_assert(offsetof(TSettings, UnknownCompare) == ByWidth<std::size_t>(679, 663));
static_assert(offsetof(TSettings, Reserved680) == ByWidth<std::size_t>(680, 664));
static_assert(offsetof(TSettings, Reserved696) == ByWidth<std::size_t>(696, 680));
static_assert(offsetof(TSettings, Reserved724) == ByWidth<std::size_t>(724, 708));
static_assert(offsetof(TSettings, Reserved728) == ByWidth<std::size_t>(728, 712));
static_assert(offsetof(TSettings, Reserved729) == ByWidth<std::size_t>(729, 713));
static_assert(offsetof(TSettings, Reserved733) == ByWidth<std::size_t>(733, 717));
static_assert(offsetof(TSettings, EditorSettings) == ByWidth<std::size_t>(737, 721));
static_assert(offsetof(TSettings, Reserved1782) == ByWidth<std::size_t>(1782, 1758));
static_assert(offsetof(TSettings, Reserved1783) == ByWidth<std::size_t>(1783, 1759));
static_assert(offsetof(TSettings, Reserved1787) == ByWidth<std::size_t>(1787, 1763));
static_assert(offsetof(TSettings, HexadecimalView) == ByWidth<std::size_t>(1791, 1767));
static_assert(offsetof(TSettings, HexadecimalEdit) == ByWidth<std::size_t>(1792, 1768));
static_assert(offsetof(TSettings, AreaDataReadOnly) == ByWidth<std::size_t>(1793, 1769));
static_assert(offsetof(TSettings, AreaDataWritable) == ByWidth<std::size_t>(1794, 1770));
static_assert(offsetof(TSettings, AreaCodeReadOnly) == ByWidth<std::size_t>(1795, 1771));
static_assert(offsetof(TSettings, AreaCodeWritable) == ByWidth<std::size_t>(1796, 1772));
static_assert(offsetof(TSettings, AreaHidden) == ByWidth<std::size_t>(1797, 1773));
static_assert(offsetof(TSettings, AreaSystem) == ByWidth<std::size_t>(1798, 1774));
static_assert(offsetof(TSettings, AreaShared) == ByWidth<std::size_t>(1799, 1775));
static_assert(offsetof(TSettings, AreaGuarded) == ByWidth<std::size_t>(1800, 1776));
static_assert(offsetof(TSettings, OptionsPage) == ByWidth<std::size_t>(1801, 1777));
static_assert(offsetof(TSettings, ShowVisibleGroupPanel) == ByWidth<std::size_t>(1805, 1781));
static_assert(offsetof(TSettings, AlwaysOnTop) == ByWidth<std::size_t>(1806, 1782));
static_assert(offsetof(TSettings, TargetObject) == ByWidth<std::size_t>(1807, 1783));
static_assert(offsetof(TSettings, FileHistory) == ByWidth<std::size_t>(1808, 1784));
static_assert(offsetof(TSettings, TextEncodings) == ByWidth<std::size_t>(4368, 4344));
static_assert(offsetof(TSettings, NullStringEncodings) == ByWidth<std::size_t>(4623, 4599));
static_assert(offsetof(TSettings, PascalStringEncodings) == ByWidth<std::size_t>(4878, 4854));
static_assert(offsetof(TSettings, Sign) == ByWidth<std::size_t>(5133, 5109));
static_assert(offsetof(TSettings, Sign1) == ByWidth<std::size_t>(5134, 5110));
static_assert(offsetof(TSettings, Sign2) == ByWidth<std::size_t>(5135, 5111));
static_assert(offsetof(TSettings, StopProcessDuringSearch) == ByWidth<std::size_t>(5136, 5112));
static_assert(offsetof(TSettings, SaveValuesInFileTable) == ByWidth<std::size_t>(5137, 5113));
static_assert(offsetof(TSettings, WindowSizes) == ByWidth<std::size_t>(5138, 5114));
static_assert(offsetof(TSettings, EditFont) == ByWidth<std::size_t>(5156, 5132));
static_assert(offsetof(TSettings, TableFont) == ByWidth<std::size_t>(5276, 5252));
static_assert(offsetof(TSettings, FaceFont) == ByWidth<std::size_t>(5396, 5372));
static_assert(offsetof(TSettings, MainColor) == ByWidth<std::size_t>(5516, 5492));
static_assert(offsetof(TSettings, InputColor) == ByWidth<std::size_t>(5520, 5496));
static_assert(offsetof(TSettings, ButtonColor) == ByWidth<std::size_t>(5524, 5500));
static_assert(offsetof(TSettings, TableColor) == ByWidth<std::size_t>(5528, 5504));
static_assert(offsetof(TSettings, FastPointerSize) == ByWidth<std::size_t>(5532, 5508));
static_assert(offsetof(TSettings, UseTableFont) == ByWidth<std::size_t>(5536, 5512));
static_assert(offsetof(TSettings, UseFaceFont) == ByWidth<std::size_t>(5537, 5513));
static_assert(offsetof(TSettings, UseEditFont) == ByWidth<std::size_t>(5538, 5514));
static_assert(offsetof(TSettings, UseMainColor) == ByWidth<std::size_t>(5539, 5515));
static_assert(offsetof(TSettings, UseInputColor) == ByWidth<std::size_t>(5540, 5516));
static_assert(offsetof(TSettings, UseButtonColor) == ByWidth<std::size_t>(5541, 5517));
static_assert(offsetof(TSettings, UseTableColor) == ByWidth<std::size_t>(5542, 5518));
static_assert(offsetof(TSettings, ModificationTime) == ByWidth<std::size_t>(5543, 5519));
static_assert(offsetof(TSettings, ShowMainMenu) == ByWidth<std::size_t>(5544, 5520));
static_assert(offsetof(TSettings, Reserved5545) == ByWidth<std::size_t>(5545, 5521));
static_assert(offsetof(TSettings, RefreshTheValues) == ByWidth<std::size_t>(5547, 5523));
static_assert(offsetof(TSettings, RoundFloat) == ByWidth<std::size_t>(5548, 5524));
static_assert(offsetof(TSettings, ShowTreeOfGroups) == ByWidth<std::size_t>(5549, 5525));
static_assert(offsetof(TSettings, TreePanelWidth) == ByWidth<std::size_t>(5550, 5526));
static_assert(offsetof(TSettings, ResultsRowHeight) == ByWidth<std::size_t>(5554, 5530));
static_assert(offsetof(TSettings, TableRowHeight) == ByWidth<std::size_t>(5558, 5534));
static_assert(offsetof(TSettings, AttachWithoutOpenProcess) == ByWidth<std::size_t>(5562, 5538));
static_assert(offsetof(TSettings, HideMyProcess) == ByWidth<std::size_t>(5563, 5539));
static_assert(offsetof(TSettings, HideMyWindows) == ByWidth<std::size_t>(5564, 5540));
static_assert(offsetof(TSettings, SaveMode1) == ByWidth<std::size_t>(5565, 5541));
static_assert(offsetof(TSettings, SaveMode2) == ByWidth<std::size_t>(5566, 5542));
static_assert(offsetof(TSettings, SaveMode3) == ByWidth<std::size_t>(5567, 5543));
static_assert(offsetof(TSettings, UseOwnFunctions) == ByWidth<std::size_t>(5568, 5544));
static_assert(offsetof(TSettings, AutoMerge) == ByWidth<std::size_t>(5569, 5545));
static_assert(offsetof(TSettings, AskToSaveTheTable) == ByWidth<std::size_t>(5570, 5546));
static_assert(offsetof(TSettings, AddressType) == ByWidth<std::size_t>(5571, 5547));
static_assert(offsetof(TSettings, AddressTypePointer) == ByWidth<std::size_t>(5572, 5548));
static_assert(offsetof(TSettings, ModuleAddressing) == ByWidth<std::size_t>(5573, 5549));
static_assert(offsetof(TSettings, StaticAddressOnly) == ByWidth<std::size_t>(5574, 5550));
static_assert(offsetof(TSettings, SavedSearchArea) == ByWidth<std::size_t>(5575, 5551));
static_assert(offsetof(TSettings, Reserved5585) == ByWidth<std::size_t>(5585, 5561));
static_assert(offsetof(TSettings, HideTheText) == ByWidth<std::size_t>(5586, 5562));
static_assert(offsetof(TSettings, CheckForNewVersion) == ByWidth<std::size_t>(5587, 5563));
static_assert(offsetof(TSettings, MoreOptions) == ByWidth<std::size_t>(5588, 5564));
static_assert(offsetof(TSettings, Reserved5589) == ByWidth<std::size_t>(5589, 5565));
static_assert(offsetof(TSettings, FastPointerMode) == ByWidth<std::size_t>(5590, 5566));
static_assert(offsetof(TSettings, Reserved5591) == ByWidth<std::size_t>(5591, 5567));
static_assert(offsetof(TSettings, RoundingType) == ByWidth<std::size_t>(5592, 5568));
static_assert(offsetof(TSettings, ThreadCount) == ByWidth<std::size_t>(5593, 5569));
static_assert(offsetof(TSettings, MainPlace) == ByWidth<std::size_t>(5594, 5570));
static_assert(offsetof(TSettings, PointerLevelFrom) == ByWidth<std::size_t>(5602, 5578));
static_assert(offsetof(TSettings, PointerLevelTo) == ByWidth<std::size_t>(5603, 5579));
static_assert(offsetof(TSettings, PointerMaxOffset) == ByWidth<std::size_t>(5604, 5580));
static_assert(offsetof(TSettings, ReservedDate) == ByWidth<std::size_t>(5608, 5584));
static_assert(offsetof(TSettings, ReservedVersion) == ByWidth<std::size_t>(5616, 5592));
static_assert(offsetof(TSettings, Reserved5620) == ByWidth<std::size_t>(5620, 5596));
static_assert(offsetof(TSettings, LanguagePlugin) == ByWidth<std::size_t>(6162, 6138));
static_assert(offsetof(TSettings, ManualLanguage) == ByWidth<std::size_t>(6243, 6219));
static_assert(offsetof(TSettings, StructureName) == ByWidth<std::size_t>(6324, 6300));
static_assert(offsetof(TSettings, Value1History) == ByWidth<std::size_t>(6425, 6401));
static_assert(offsetof(TSettings, Value2History) == ByWidth<std::size_t>(8985, 8961));
static_assert(offsetof(TSettings, PointerHistory) == ByWidth<std::size_t>(11545, 11521));
static_assert(offsetof(TSettings, FormulaHistoryHead) == ByWidth<std::size_t>(14105, 14081));
static_assert(offsetof(TSettings, FormulaHistoryTail) == ByWidth<std::size_t>(16665, 16641));
static_assert(offsetof(TSettings, FileMask) == ByWidth<std::size_t>(19225, 19201));
static_assert(offsetof(TSettings, FileDate) == ByWidth<std::size_t>(19326, 19302));
static_assert(offsetof(TSettings, FileTime) == ByWidth<std::size_t>(19337, 19313));
static_assert(offsetof(TSettings, WorkDir) == ByWidth<std::size_t>(19346, 19322));
static_assert(offsetof(TSettings, LastExecutable) == ByWidth<std::size_t>(19602, 19578));
static_assert(offsetof(TSettings, AddressDialogText) == ByWidth<std::size_t>(19858, 19834));
static_assert(offsetof(TSettings, SetValueText) == ByWidth<std::size_t>(19939, 19915));
static_assert(offsetof(TSettings, SetFilterText) == ByWidth<std::size_t>(20020, 19996));
static_assert(offsetof(TSettings, SetValueStep) == ByWidth<std::size_t>(20101, 20077));
static_assert(offsetof(TSettings, UserName) == ByWidth<std::size_t>(20182, 20158));
static_assert(offsetof(TSettings, Location) == ByWidth<std::size_t>(20384, 20360));
static_assert(offsetof(TSettings, Email) == ByWidth<std::size_t>(20485, 20461));
static_assert(offsetof(TSettings, Comment) == ByWidth<std::size_t>(20586, 20562));
static_assert(offsetof(TSettings, Reserved20606) == ByWidth<std::size_t>(20606, 20582));
static_assert(offsetof(TSettings, StructureValues) == ByWidth<std::size_t>(20687, 20663));
static_assert(offsetof(TSettings, Value1Text) == ByWidth<std::size_t>(22307, 22283));
static_assert(offsetof(TSettings, Value2Text) == ByWidth<std::size_t>(22388, 22364));
static_assert(offsetof(TSettings, PointerText) == ByWidth<std::size_t>(22469, 22445));
static_assert(offsetof(TSettings, GameSystemName) == ByWidth<std::size_t>(22550, 22526));
static_assert(offsetof(TSettings, EmulatorName) == ByWidth<std::size_t>(22631, 22607));
static_assert(offsetof(TSettings, Reserved22712) == ByWidth<std::size_t>(22712, 22688));
static_assert(offsetof(TSettings, Checksum) == ByWidth<std::size_t>(32712, 32688));
static_assert(sizeof(TSettings) == ByWidth<std::size_t>(32716, 32692));

// The one settings record of the program.
extern TSettings Settings;

// Version number and tag of this build's settings files; the i386 build has
// its own, so neither build reads the other's file.
inline constexpr std::int32_t kSettingsVersion = ByWidth<std::int32_t>(8070, 8060);
const char* SettingsVersionTag();
// Start value of the checksum; part of the file format.
inline constexpr std::uint32_t kSettingsChecksumSeed = 0x4B4F5256;

// The in-memory formula history (entry 1, the newest, at [0]); the record
// keeps each text split into FormulaHistoryHead and FormulaHistoryTail.
extern std::string FormulaHistory[10];

// Screen scale: the main window's pixels per inch divided by 96.
// (Declared in core/services.h; set by the GUI.)

// Sets every field to its default and stores the checksum.
// Width of the results panel until the user moves its splitter.
inline constexpr int kDefaultResultsPanelWidth = 213;
void SetDefaultOptions();
// Reads the settings file into Settings; true when a file with this build's
// tag, size and a valid checksum was loaded. No file: false, the defaults
// stay. A file that is there but cannot be taken (damaged, cut short, empty,
// another version, unreadable, another user's) is never deleted or written
// over: it is renamed to NAME.damaged, .empty, .newer, .older, .other,
// .unreadable or .foreign (a number added when that name is taken; the file
// the user's own link names gets a second name instead, so the link stays),
// ConfigLoadNote says so, and the program runs on the defaults. When it
// cannot be kept, or no folder may keep the settings, SaveConfig writes
// nothing this session. Another user's link is neither read nor moved.
bool LoadConfig();
// What the user is to be told about the last LoadConfig; empty when the
// file was loaded from where it is saved, or there was none.
const std::string& ConfigLoadNote();
// The first-run import when no valid settings file was loaded: the
// installer's language choices (machine registry, "Software\Korvanta",
// values "LanPlugin" and "LanManual") become the plugin and manual
// languages (a manual name with path parts is refused). The machine's file
// is never written, so every first run takes them; the author name is the
// login name ("Unknown" without one).
void FirstRunSetup();
// Takes the live window state into Settings and writes the settings file
// (whole or not at all). False when the file could not be written (*error:
// the errno) or saving was blocked at start-up (*error 0).
bool SaveConfig(int* error = nullptr);
// The message of a failed save, with the system's reason.
std::string ConfigSaveFailedText(int error);
// Integrity value of every byte of Settings before its Checksum field.
std::uint32_t ConfigChecksum();
std::uint32_t ConfigChecksumOf(const TSettings& s);

// The 10-entry histories: a text already present moves to entry 1; a new one
// goes to entry 1 and pushes entry 10 out.
void PushFileHistory(const std::string& text);
void PushValue1History(const std::string& text);
void PushValue2History(const std::string& text);
void PushPointerHistory(const std::string& text);
void PushFormulaHistory(const std::string& text);

// FormulaHistory <-> FormulaHistoryHead/Tail. SaveConfig splits; start-up
// joins after a successful LoadConfig.
void SplitFormulaHistory();
void JoinFormulaHistory();

// Brings every field that the program uses as a count, index or length into
// its range, so a damaged or edited file cannot drive a loop past an array.
void ClampSettings(TSettings& s);
// The largest intervals, in ms, of the table's refresh and freeze timers and
// of the memory editor's refresh (their boxes' ranges; 0 keeps a timer still).
inline constexpr std::uint32_t kMaxTimerInterval = 10000;
inline constexpr std::int32_t kMaxEditorRefreshTime = 65000;

// Path of the settings file: ExeBaseName + ".cfg" in the program folder, or
// in the user's config folder when the program folder does not keep the
// user's files (SettingsFolder, core/user_folders.h); "" when neither may.
std::string ConfigFileName();

// True after LoadConfig could not move a refused file aside: SaveConfig
// writes nothing, so the file is not lost.
bool ConfigSaveBlocked();

// The live window state that SaveConfig takes back, and the default fonts of
// the edit boxes, the grids and the forms, are the shell's (ShellSide in
// core/ports.h); without a GUI nothing is taken and a fixed font is used.
