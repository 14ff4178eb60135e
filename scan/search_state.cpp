/*
 * Defines the search state the passes share, starting idle: stopped, at step 0, keeping no files.
 */
#include "scan/search_state.h"

std::uint16_t StepCount = 0;
bool FirstPass = false;
bool ReturnToSearchDialog = false;
std::string StructureSequence;
std::atomic<bool> ScanStopped{true};
// A signature rescan borrows this for its own total, then restores the shown step's count.
std::uint32_t FoundCount = 0;
std::uint16_t ValueWidth = 0;
bool KeepNumbers = false;
bool KeepValues = false;
bool KeepTypes = false;
bool KeepOffsets = false;
std::uint16_t OffsetLevels = 1;
std::uint16_t OffsetWidth = 4;
std::uint64_t LastStoredAddr = 0;
std::uint32_t LastStoredNum = 0;
// Wraps after about 49.7 days, so only unsigned differences make sense.
std::uint32_t PassStartTick = 0;
std::atomic<std::uint32_t> ReadOkCount{0};
std::atomic<std::uint32_t> ReadFailCount{0};
std::uint8_t StatusPanelText = 0;
std::uint32_t SieveWindowSize = 0;

std::uint8_t PointerPassType = 0;
std::uint8_t PointerPassEncoding = 0;
std::uint64_t PointerPassSize = 0;
std::uint16_t PointerPassWidth = 0;
// Holds 512 bytes at most, whatever PointerPassSize says.
std::uint8_t PointerPassValue[kPointerPassValueBytes] = {};
