#pragma once
// The record of the operating system's facts, stored byte for byte in the
// settings file and in the header of every table file (filled by
// core/os_info.h's DetectOs).
#include <cstddef>
#include <cstdint>

#include "core/pstring.h"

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
