#pragma once
// Facts about the operating system the program runs on, stored byte for byte
// in the settings file and in the header of every table file.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "core/pstring.h"

namespace plat { struct OsFacts; }

#pragma pack(push, 1)
struct tOSInfo {
  std::uint32_t PlatformId;             // 1 Windows 9x, 2 Windows NT, 3 Linux
  std::uint32_t MajorVersion;
  std::uint32_t MinorVersion;
  std::uint8_t ProductType;             // 1 workstation, other values server kinds
  std::uint16_t SuiteMask;
  std::uint16_t ProcessorArchitecture;  // 0 x86, 6 Itanium, 9 x64
  std::uint8_t OSver;                   // OS code, see OsName
  std::uint8_t x64;                     // Boolean: the system is 64-bit
  PStr<200> ServicePack;
  std::uint32_t ServicePackNumber;
  std::uint32_t BuildNumber;
  PStr<200> OSName;
};
#pragma pack(pop)

static_assert(offsetof(tOSInfo, PlatformId) == 0);
static_assert(offsetof(tOSInfo, MajorVersion) == 4);
static_assert(offsetof(tOSInfo, MinorVersion) == 8);
static_assert(offsetof(tOSInfo, ProductType) == 12);
static_assert(offsetof(tOSInfo, SuiteMask) == 13);
static_assert(offsetof(tOSInfo, ProcessorArchitecture) == 15);
static_assert(offsetof(tOSInfo, OSver) == 17);
static_assert(offsetof(tOSInfo, x64) == 18);
static_assert(offsetof(tOSInfo, ServicePack) == 19);
static_assert(offsetof(tOSInfo, ServicePackNumber) == 220);
static_assert(offsetof(tOSInfo, BuildNumber) == 224);
static_assert(offsetof(tOSInfo, OSName) == 228);
static_assert(sizeof(tOSInfo) == 429);

// Platform ids: the two of the Windows version query, and ours for Linux.
inline constexpr std::uint32_t kPlatformWin9x = 1;
inline constexpr std::uint32_t kPlatformWinNT = 2;
inline constexpr std::uint32_t kPlatformLinux = 3;
// OS code of Linux: above every Windows code, so "code >= 8 / >= 10" tests
// take the path of modern systems.
inline constexpr std::uint8_t kOSverLinux = 15;

// Fills Settings.OSInfo from the running system and sets Settings.ThreadCount
// to the processor count limited to 1..4.
void DetectOs();
// The same from given facts (tests).
void DetectOsFrom(const plat::OsFacts& facts);

// The readable name of the system Info describes; its OS code goes to *osVer
// when given. Reads PlatformId, MajorVersion, MinorVersion, ProductType,
// SuiteMask, ProcessorArchitecture and ServicePack only. A Linux system is
// named by linuxDescription (distribution and kernel release) when given,
// else by the kernel version the record holds (tables written elsewhere).
std::string OsName(const tOSInfo& Info, std::uint8_t* osVer = nullptr,
                   const std::string& linuxDescription = {});

// Today's date "mm/dd/yyyy" and the time "hh:nn:ss" (local time), whatever
// the locale says.
std::string CurrentDateText();
std::string CurrentTimeText();
// The same texts for a given broken-down time.
std::string DateTextOf(const std::tm& t);
std::string TimeTextOf(const std::tm& t);
