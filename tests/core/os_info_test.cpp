/*
 * Checks how a system record becomes a display name and a numeric code, how facts about the
 * running machine fill that record, and how dates and times are written as text. The name tests
 * build records by hand and call OsName directly. The DetectOs tests read their results from the
 * global Settings, so each group of checks has to follow its own detection call. Most inputs are
 * fixed; the checks on the running system and the current clock compare only what holds on any
 * Linux machine.
 */
#include "core/os_info.h"

#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <regex>

#include "core/settings.h"
#include "platform/os_facts.h"

// Multi-byte fields of packed records are compared as copies (+field):
// binding EXPECT_EQ's reference to a misaligned field is undefined behaviour.
namespace {

// Fields without a parameter stay zero through the value initialisation, so a case depends only on
// what it names.
tOSInfo info(std::uint32_t platform, std::uint32_t major, std::uint32_t minor, std::uint8_t product,
             std::uint16_t suite, std::uint16_t arch, const char* servicePack = "") {
  tOSInfo i{};
  i.PlatformId = platform;
  i.MajorVersion = major;
  i.MinorVersion = minor;
  i.ProductType = product;
  i.SuiteMask = suite;
  i.ProcessorArchitecture = arch;
  i.ServicePack.set(servicePack);
  return i;
}

TEST(OsName, WindowsSystemsKeepTheirNames) {
  struct Case { tOSInfo i; const char* name; int code; };
  // Product 1 gives the workstation names and 3 the server names. Suite bits pick the edition:
  // 0x82 holds both 0x80 and 0x2, and Datacenter wins over the name 0x2 gives alone. Architectures
  // 9 and 6 add "x64", 0 adds nothing. The space after the last word stays even when no service
  // pack follows.
  const Case cases[] = {
      {info(2, 10, 0, 1, 0, 9), "Windows 10 x64 ", 13},
      {info(2, 6, 1, 1, 0, 9, "Service Pack 1"), "Windows 7 x64 Service Pack 1", 10},
      {info(2, 5, 1, 1, 0, 0, "Service Pack 3"), "Windows XP Professional Service Pack 3", 6},
      {info(2, 5, 1, 1, 0x200, 0), "Windows XP Home Edition ", 6},
      {info(2, 5, 2, 3, 0x82, 0), "Windows Server 2003 Datacenter Edition ", 7},
      {info(2, 5, 2, 3, 0x400, 0), "Windows Server 2003 Web Edition ", 7},
      {info(2, 5, 0, 3, 0x2, 0), "Windows 2000 Server Advanced Edition ", 5},
      {info(2, 5, 0, 1, 0, 0), "Windows 2000 Professional ", 5},
      {info(2, 4, 0, 1, 0, 0), "Windows NT WorkStation ", 3},
      {info(2, 5, 3, 1, 0, 0), "Windows NT v5.3 ", 6},
      {info(2, 6, 0, 1, 0x200, 0), "Windows Vista Home Edition ", 8},
      {info(2, 6, 0, 3, 0, 9), "Windows Server 2008 Standard Edition x64 ", 9},
      {info(2, 6, 1, 3, 0x2, 9), "Windows Server 2008 R2 Enterprise Edition x64 ", 9},
      {info(2, 6, 2, 3, 0, 9), "Windows Server 2012 x64 ", 11},
      {info(2, 6, 3, 1, 0, 9), "Windows 8.1 x64 ", 12},
      {info(2, 10, 0, 3, 0, 9), "Windows 10 Server Technical Preview x64 ", 13},
      {info(2, 6, 4, 1, 0, 9), "Windows 6.4 x64 ", 14},
      {info(2, 10, 1, 1, 0, 0), "Windows 10.1 ", 14},
      {info(2, 11, 0, 1, 0, 6), "Windows 11.0 x64 ", 14},
      {info(1, 4, 3, 0, 0, 0), "Windows 95 v4.3 ", 1},
      {info(1, 4, 0, 0, 0, 0), "Windows 95 ", 1},
      {info(1, 4, 10, 0, 0, 0), "Windows 98 ", 2},
      {info(1, 4, 90, 0, 0, 0), "Windows ME ", 4},
      {info(0, 3, 1, 0, 0, 0), "Windows v3.1 ", 1},
  };
  for (const auto& c : cases) {
    // Cleared for each case: no expected code is 0, so a call that left it unwritten would fail.
    std::uint8_t code = 0;
    EXPECT_EQ(OsName(c.i, &code), c.name);
    EXPECT_EQ(code, c.code) << c.name;
  }
}

TEST(OsName, LinuxBranch) {
  std::uint8_t code = 0;
  tOSInfo i = info(kPlatformLinux, 6, 1, 1, 0, 9);
  // The description passed in replaces the version number taken from the record; the architecture
  // suffix is still added.
  EXPECT_EQ(OsName(i, &code, "Debian GNU/Linux 12 (bookworm) 6.1.0-18-amd64"),
            "Linux Debian GNU/Linux 12 (bookworm) 6.1.0-18-amd64 x64 ");
  EXPECT_EQ(code, kOSverLinux);
  // A table written on another Linux machine: named from the record alone.
  EXPECT_EQ(OsName(i), "Linux 6.1 x64 ");
  EXPECT_EQ(OsName(info(kPlatformLinux, 5, 10, 1, 0, 0)), "Linux 5.10 ");
}

plat::OsFacts facts(unsigned processors, const char* machine = "x86_64") {
  plat::OsFacts f;
  f.sysname = "Linux";
  f.release = "6.1.0-18-amd64";
  f.machine = machine;
  f.prettyName = "Debian GNU/Linux 12 (bookworm)";
  f.processors = processors;
  return f;
}

TEST(DetectOs, LinuxFactsFillTheRecord) {
  DetectOsFrom(facts(2));
  // A reference into the global record, so a later DetectOsFrom changes what it shows.
  const tOSInfo& i = Settings.OSInfo;
  EXPECT_EQ(+i.PlatformId, kPlatformLinux);
  EXPECT_EQ(+i.MajorVersion, 6u);
  EXPECT_EQ(+i.MinorVersion, 1u);
  EXPECT_EQ(+i.BuildNumber, 0u);
  EXPECT_EQ(i.ProcessorArchitecture, 9);
  EXPECT_EQ(i.x64, 1);
  EXPECT_EQ(i.OSver, kOSverLinux);
  EXPECT_EQ(i.ServicePack.len, 0);
  EXPECT_EQ(i.OSName.str(), "Linux Debian GNU/Linux 12 (bookworm) 6.1.0-18-amd64 x64 ");

  // The release text still ends in "amd64", yet x64 becomes 0: the machine field alone decides.
  DetectOsFrom(facts(2, "i686"));
  EXPECT_EQ(Settings.OSInfo.x64, 0);
  EXPECT_EQ(Settings.OSInfo.ProcessorArchitecture, 0);
  EXPECT_EQ(Settings.OSInfo.OSName.str(), "Linux Debian GNU/Linux 12 (bookworm) 6.1.0-18-amd64 ");

  // No os-release: the kernel release alone.
  plat::OsFacts bare = facts(2);
  bare.prettyName.clear();
  DetectOsFrom(bare);
  EXPECT_EQ(Settings.OSInfo.OSName.str(), "Linux 6.1.0-18-amd64 x64 ");
}

TEST(DetectOs, ThreadCountIsTheProcessorCountLimitedTo1To4) {
  struct Case { unsigned processors; int threads; };
  // Neighbouring cases expect different counts (4, 1, 4, 1, 3), so a value left from the previous
  // call cannot pass.
  for (const Case& c : {Case{8, 4}, Case{1, 1}, Case{256, 4}, Case{0, 1}, Case{3, 3}}) {
    DetectOsFrom(facts(c.processors));
    EXPECT_EQ(Settings.ThreadCount, c.threads) << c.processors;
  }
}

TEST(DetectOs, RunningSystem) {
  DetectOs();
  struct utsname u {};
  ASSERT_EQ(uname(&u), 0);
  EXPECT_EQ(+Settings.OSInfo.PlatformId, kPlatformLinux);
  EXPECT_EQ(Settings.OSInfo.x64, std::string(u.machine) == "x86_64" ? 1 : 0);
  // rfind with position 0 can match only at the start, which makes this a prefix check.
  EXPECT_EQ(Settings.OSInfo.OSName.str().rfind("Linux ", 0), 0u);
  EXPECT_NE(Settings.OSInfo.OSName.str().find(u.release), std::string::npos);
  EXPECT_GE(Settings.ThreadCount, 1);
  EXPECT_LE(Settings.ThreadCount, 4);
}

TEST(OsFacts, PrettyNameOfOsRelease) {
  struct Case { const char* text; const char* pretty; };
  // Covers both quote styles, no quotes, a carriage return before the newline, escaped quotes and
  // a last line without a newline. A text without the key gives an empty name.
  const Case cases[] = {
      {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
       "Debian GNU/Linux 12 (bookworm)"},
      {"PRETTY_NAME='Single Quoted'\n", "Single Quoted"},
      {"PRETTY_NAME=Plain\r\n", "Plain"},
      {"PRETTY_NAME=\"With \\\"escape\\\"\"", "With \"escape\""},
      {"NAME=Nothing\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(plat::PrettyNameOf(c.text), c.pretty);
}

TEST(DateTexts, FixedFormatWhateverTheLocale) {
  std::tm t{};
  // tm_year counts from 1900 and tm_mon from 0, so month 2 is written as 03.
  t.tm_year = 2024 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = 14;
  t.tm_min = 7;
  t.tm_sec = 9;
  EXPECT_EQ(DateTextOf(t), "03/05/2024");
  EXPECT_EQ(TimeTextOf(t), "14:07:09");
  t.tm_hour = 0;
  EXPECT_EQ(TimeTextOf(t), "00:07:09");
  // The clock moves between calls, so only the shape is checked; regex_match must cover the whole
  // text.
  EXPECT_TRUE(std::regex_match(CurrentDateText(), std::regex(R"(\d\d/\d\d/\d{4})")));
  EXPECT_TRUE(std::regex_match(CurrentTimeText(), std::regex(R"(\d\d:\d\d:\d\d)")));
}

}  // namespace
