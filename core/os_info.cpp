#include "core/os_info.h"

#include <cstdio>
#include <cstdlib>

#include "core/settings.h"
#include "platform/os_facts.h"

namespace {

constexpr std::uint16_t kSuiteEnterprise = 0x2;
constexpr std::uint16_t kSuiteDatacenter = 0x80;
constexpr std::uint16_t kSuitePersonal = 0x200;
constexpr std::uint16_t kSuiteWeb = 0x400;

constexpr std::uint16_t kArchX86 = 0;
constexpr std::uint16_t kArchItanium = 6;
constexpr std::uint16_t kArchX64 = 9;
constexpr std::uint16_t kArchArm64 = 12;
constexpr std::uint16_t kArchUnknown = 0xFFFF;

bool is64BitArch(std::uint16_t arch) { return arch == kArchX64 || arch == kArchItanium; }

std::string serverSuffix(std::uint16_t suite) {
  if (suite & kSuiteDatacenter) return " Datacenter Edition";
  if (suite & kSuiteEnterprise) return " Enterprise Edition";
  if (suite & kSuiteWeb) return " Web Edition";
  return " Standard Edition";
}

std::string server2000Suffix(std::uint16_t suite) {
  if (suite & kSuiteDatacenter) return " Datacenter Edition";
  if (suite & kSuiteEnterprise) return " Advanced Edition";
  return "";
}

std::string version(std::uint32_t major, std::uint32_t minor) {
  return std::to_string(major) + "." + std::to_string(minor);
}

// Name and code of an NT-family system; keeps the given name and code for
// the versions the table does not name (5.3 .. 5.x).
void ntName(const tOSInfo& i, std::string& name, std::uint8_t& code) {
  const bool workstation = i.ProductType == 1;
  const std::uint32_t major = i.MajorVersion, minor = i.MinorVersion;
  const std::uint16_t suite = i.SuiteMask;
  if (major <= 4) {
    name = workstation ? "Windows NT WorkStation" : "Windows NT Server";
    code = 3;
  } else if (major == 5) {
    if (minor == 0) {
      name = workstation ? "Windows 2000 Professional" : "Windows 2000 Server" + server2000Suffix(suite);
      code = 5;
    } else if (minor == 1 || minor == 2) {
      if (workstation) {
        name = std::string("Windows XP") + ((suite & kSuitePersonal) ? " Home Edition" : " Professional");
        code = 6;
      } else {
        name = "Windows Server 2003" + serverSuffix(suite);
        code = 7;
      }
    }
  } else if (major == 6 && minor == 0) {
    name = workstation ? std::string("Windows Vista") + ((suite & kSuitePersonal) ? " Home Edition" : "")
                       : "Windows Server 2008" + serverSuffix(suite);
    code = workstation ? 8 : 9;
  } else if (major == 6 && minor == 1) {
    name = workstation ? "Windows 7" : "Windows Server 2008 R2" + serverSuffix(suite);
    code = workstation ? 10 : 9;
  } else if (major == 6 && minor == 2) {
    name = workstation ? "Windows 8" : "Windows Server 2012";
    code = 11;
  } else if (major == 6 && minor == 3) {
    name = workstation ? "Windows 8.1" : "Windows Server 2012 R2";
    code = 12;
  } else if (major == 10 && minor == 0) {
    name = workstation ? "Windows 10" : "Windows 10 Server Technical Preview";
    code = 13;
  } else {
    name = "Windows " + version(major, minor);
    code = 14;
  }
}

// "6.1.0-18-amd64" -> 6, 1, 0.
void kernelVersion(const std::string& release, std::uint32_t& major, std::uint32_t& minor,
                   std::uint32_t& patch) {
  unsigned a = 0, b = 0, c = 0;
  std::sscanf(release.c_str(), "%u.%u.%u", &a, &b, &c);
  major = a;
  minor = b;
  patch = c;
}

std::uint16_t architectureOf(const std::string& machine) {
  if (machine == "x86_64") return kArchX64;
  if (machine == "aarch64") return kArchArm64;
  if (machine == "ia64") return kArchItanium;
  if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86") return kArchX86;
  return kArchUnknown;
}

}  // namespace

std::string OsName(const tOSInfo& Info, std::uint8_t* osVer, const std::string& linuxDescription) {
  std::string name;
  std::uint8_t code = 1;
  if (Info.PlatformId == kPlatformLinux) {
    name = "Linux " + (linuxDescription.empty() ? version(Info.MajorVersion, Info.MinorVersion)
                                                : linuxDescription);
    code = kOSverLinux;
  } else {
    if (Info.PlatformId == kPlatformWin9x) {
      name = "Windows 95";
    } else if (Info.PlatformId == kPlatformWinNT) {
      name = "Windows NT";
      code = 6;
    } else {
      name = "Windows";
    }
    name += " v" + version(Info.MajorVersion, Info.MinorVersion);
    if (Info.PlatformId == kPlatformWin9x && Info.MajorVersion == 4) {
      if (Info.MinorVersion == 0) {
        name = "Windows 95";
      } else if (Info.MinorVersion == 10) {
        name = "Windows 98";
        code = 2;
      } else if (Info.MinorVersion == 90) {
        name = "Windows ME";
        code = 4;
      }
    } else if (Info.PlatformId == kPlatformWinNT) {
      ntName(Info, name, code);
    }
  }
  if (is64BitArch(Info.ProcessorArchitecture)) name += " x64";
  name += " " + Info.ServicePack.str();
  if (osVer) *osVer = code;
  return name;
}

void DetectOsFrom(const plat::OsFacts& facts) {
  tOSInfo& i = Settings.OSInfo;
  // Linux has its own platform id and OS code, above the Windows ones: the
  // kernel version must never be read as a Windows version.
  i.PlatformId = kPlatformLinux;
  // Version and build number: the kernel's major, minor and patch level.
  // Through locals: the record's fields are misaligned for a reference.
  std::uint32_t major = 0, minor = 0, patch = 0;
  kernelVersion(facts.release, major, minor, patch);
  i.MajorVersion = major;
  i.MinorVersion = minor;
  i.BuildNumber = patch;
  // A desktop system: the workstation product type; Linux has no edition or
  // suite bits and no service packs.
  i.ProductType = 1;
  i.SuiteMask = 0;
  i.ServicePackNumber = 0;
  i.ServicePack.clear();
  // The machine of the kernel, not of this build: an i386 build on an x86-64
  // kernel still reports a 64-bit system. Other machines get their Windows
  // architecture id where one exists (ARM64 12) and are not counted as x64.
  i.ProcessorArchitecture = architectureOf(facts.machine);
  i.x64 = is64BitArch(i.ProcessorArchitecture) ? 1 : 0;

  // Processors: those this process may run on (its affinity), which is what
  // the scan workers can use.
  unsigned n = facts.processors;
  Settings.ThreadCount = static_cast<std::uint8_t>(n == 0 ? 1 : n > 4 ? 4 : n);

  // Name: the distribution's own name and the kernel release.
  std::string description = facts.prettyName;
  if (!facts.release.empty()) description += (description.empty() ? "" : " ") + facts.release;
  std::uint8_t code = 0;
  i.OSName.set(OsName(i, &code, description));
  i.OSver = code;
}

void DetectOs() { DetectOsFrom(plat::ReadOsFacts()); }

// Fixed separators: the texts go into files and must not follow the locale.
std::string DateTextOf(const std::tm& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", t.tm_mon + 1, t.tm_mday, t.tm_year + 1900);
  return buf;
}

std::string TimeTextOf(const std::tm& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
  return buf;
}

namespace {
std::tm localNow() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  return t;
}
}  // namespace

std::string CurrentDateText() { return DateTextOf(localNow()); }
std::string CurrentTimeText() { return TimeTextOf(localNow()); }
