#pragma once
// Facts about the operating system the program runs on: finding them out
// into Settings.OSInfo (the record: core/os_record.h), naming the system, and
// the date and time texts.
#include <cstdint>
#include <string>

#include "core/date_text.h"
#include "core/os_record.h"

namespace plat { struct OsFacts; }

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
