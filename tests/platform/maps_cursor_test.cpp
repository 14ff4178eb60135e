// The maps of the live target read in address order through one open file,
// and the untouched runs checked against them a window at a time: a line
// read on after a change shows the change, going on upwards never reads the
// maps from their start again, and a window hands as untouched only what
// lies in private anonymous memory by a line made after its page map.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/maps_cursor.h"
#include "platform/platform_testing.h"
#include "platform/untouched_windows.h"
#include "tests/support/live_target.h"
#include "tests/support/scoped_ports.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace plat;
constexpr std::uint64_t kPage = 4096;
// Mappings the target makes: enough lines for several reads of the maps.
constexpr std::uint64_t kMappings = 400;

std::string hexText(std::uint64_t a) {
  char b[32];
  std::snprintf(b, sizeof b, "0x%llX", static_cast<unsigned long long>(a));
  return b;
}

class MapsCursorLive : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(target.Start()) << target.Error();
    const std::string answer = target.Command("mappings " + std::to_string(kMappings));
    ASSERT_EQ(answer.rfind("ok 0x", 0), 0u) << answer;
    first = std::stoull(answer.substr(3), nullptr, 16);
    fd = ::open(("/proc/" + std::to_string(target.Pid()) + "/maps").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // A file of two pages to map over a mapping.
    std::ofstream(file, std::ios::binary) << std::string(2 * kPage, 'k');
  }
  void TearDown() override {
    if (fd >= 0) ::close(fd);
  }
  // Mapping i of the target's: its written page, then its untouched one.
  std::uint64_t mapping(std::uint64_t i) const { return first + 3 * i * kPage; }
  // The line of the mapping at or above addr that the cursor gives next.
  static MapsLine lineFrom(MapsCursor& cursor, std::uint64_t addr, std::uint64_t& made) {
    MapsLine line;
    while (cursor.Next(line, made))
      if (line.end > addr) return line;
    return MapsLine{};
  }

  // The windows' clock stands still: what is counted here (reads of the
  // maps from their start) is the cursor's doing, not the machine's pace.
  testsupport::ScopedValue<std::int64_t (*)()> stillClock{testing_hooks::WindowClock, [] { return std::int64_t{1}; }};
  testsupport::LiveTarget target;
  testsupport::TempDir dir{"maps"};
  std::string file = dir.file("two_pages.bin");
  std::uint64_t first = 0;
  int fd = -1;
};

TEST_F(MapsCursorLive, LinesReadOnAfterAChangeShowItAndOnlyALineReadBeforeIsMadeAgain) {
  MapsCursor cursor;
  cursor.Use(fd);
  std::uint64_t made = 0;
  const MapsLine low = lineFrom(cursor, mapping(0), made);
  EXPECT_EQ(low.start, mapping(0));
  EXPECT_EQ(low.end, mapping(0) + 2 * kPage);
  EXPECT_TRUE(PrivateAnonymous(low));

  // Above every line read so far: read on, not from the start.
  ASSERT_EQ(target.Command("mapover " + hexText(mapping(kMappings - 1)) + " " + file), "ok");
  const std::uint64_t afterHigh = OrderMark();
  cursor.FreshFrom(mapping(kMappings - 1));
  const MapsLine high = lineFrom(cursor, mapping(kMappings - 1), made);
  EXPECT_EQ(high.start, mapping(kMappings - 1));
  EXPECT_NE(high.inode, 0u) << "the file's line";
  EXPECT_GT(made, afterHigh);
  EXPECT_EQ(cursor.Restarts(), 0u) << "the maps were read from their start again";

  // Below them: the line is made again, from the start.
  ASSERT_EQ(target.Command("mapover " + hexText(mapping(0)) + " " + file), "ok");
  ASSERT_EQ(target.Command("unmap " + hexText(mapping(1)) + " " + std::to_string(2 * kPage)), "ok");
  const std::uint64_t afterLow = OrderMark();
  cursor.FreshFrom(mapping(0));
  EXPECT_EQ(cursor.Restarts(), 1u);
  const MapsLine again = lineFrom(cursor, mapping(0), made);
  EXPECT_EQ(again.start, mapping(0));
  EXPECT_NE(again.inode, 0u) << "the file's line";
  EXPECT_GT(made, afterLow);
  // Nothing is mapped where mapping 1 was: the next line is mapping 2's.
  const MapsLine next = lineFrom(cursor, mapping(1), made);
  EXPECT_EQ(next.start, mapping(2));
}

// The page map of the target's mappings as the program reads it: the pages
// neither present nor swapped out.
UntouchedWindows::PageMapRead pageMapOf(int pid) {
  return [pid](std::uint64_t from, std::uint64_t to, UntouchedWindows::Runs& runs) {
    const int pm = ::open(("/proc/" + std::to_string(pid) + "/pagemap").c_str(), O_RDONLY | O_CLOEXEC);
    if (pm < 0) return false;
    bool whole = true;
    for (std::uint64_t at = from; at < to && whole; at += kPage) {
      std::uint64_t entry = 0;
      whole = ::pread(pm, &entry, 8, static_cast<off_t>(at / kPage * 8)) == 8;
      if (!whole || (entry >> 61) != 0) continue;
      if (!runs.empty() && runs.back().second == at)
        runs.back().second = at + kPage;
      else
        runs.emplace_back(at, at + kPage);
    }
    ::close(pm);
    return whole;
  };
}

TEST_F(MapsCursorLive, APassUpwardsReadsTheMapsOnceAndWindowsHandOnlyWhatLiesInAnonymousMemoryNow) {
  // The layout as a pass's start takes it: every mapping a range.
  UntouchedWindows::Runs layout;
  for (std::uint64_t i = 0; i < kMappings; ++i) layout.emplace_back(mapping(i), mapping(i) + 2 * kPage);
  const auto pageMap = pageMapOf(target.Pid());
  UntouchedWindows windows;
  windows.Use(fd);
  auto untouchedAt = [](const UntouchedWindows::Window& w, std::uint64_t addr) {
    for (const auto& [from, to] : w.untouched)
      if (from <= addr && addr < to) return true;
    return false;
  };
  // The target maps a file over the last mapping half-way through the
  // pass: its page map may be read before, the line that checks it is
  // made after (a window spans far fewer mappings than half of them).
  const std::uint64_t last = kMappings - 1;
  bool changed = false;
  for (std::uint64_t i = 0; i < kMappings; ++i) {
    if (i == kMappings / 2) {
      ASSERT_EQ(target.Command("mapover " + hexText(mapping(last)) + " " + file), "ok");
      changed = true;
    }
    const auto w = windows.Near(mapping(i), layout, pageMap);
    ASSERT_TRUE(w->from <= mapping(i) && mapping(i) + 2 * kPage <= w->to) << "mapping " << i;
    EXPECT_FALSE(untouchedAt(*w, mapping(i))) << "the written page of mapping " << i;
    EXPECT_EQ(untouchedAt(*w, mapping(i) + kPage), !(changed && i == last)) << "the second page of mapping " << i;
  }
  EXPECT_EQ(windows.ReadsFromStart(), 0u) << "a pass upwards read the maps from their start again";

  // Reads here and there (a pointer search's), from the top down: the
  // first that has to read the maps from their start again checks the whole
  // layout, and the reads after it find what it checked.
  UntouchedWindows scattered;
  scattered.Use(fd);
  for (const std::uint64_t i : {last - 1, std::uint64_t(3), std::uint64_t(kMappings / 2), std::uint64_t(kMappings / 3),
                                std::uint64_t(7)}) {
    const auto w = scattered.Near(mapping(i) + kPage, layout, pageMap);
    EXPECT_TRUE(untouchedAt(*w, mapping(i) + kPage)) << "the second page of mapping " << i;
  }
  EXPECT_EQ(scattered.ReadsFromStart(), 1u);

  // A window of one read alone, of a mapping the target since unmapped.
  ASSERT_EQ(target.Command("unmap " + hexText(mapping(10)) + " " + std::to_string(2 * kPage)), "ok");
  const auto once = windows.Once(mapping(10), mapping(12), layout, pageMap);
  EXPECT_FALSE(untouchedAt(*once, mapping(10) + kPage));
  EXPECT_TRUE(untouchedAt(*once, mapping(11) + kPage));
}

TEST_F(MapsCursorLive, WindowsGoOnPastRangesTheTargetUnmappedSinceTheLayoutWasTaken) {
  UntouchedWindows::Runs layout;
  for (std::uint64_t i = 0; i < kMappings; ++i) layout.emplace_back(mapping(i), mapping(i) + 2 * kPage);
  // Most of the layout gone at once: a read of the maps gives lines past
  // every range whose page map was read ahead.
  const std::uint64_t gone = 20, kept = kMappings - 30;
  ASSERT_EQ(target.Command("unmap " + hexText(mapping(gone)) + " " + std::to_string((kept - gone) * 3 * kPage)), "ok");
  const auto pageMap = pageMapOf(target.Pid());
  UntouchedWindows windows;
  windows.Use(fd);
  for (std::uint64_t i = 0; i < kMappings; ++i) {
    const std::uint64_t at = mapping(i) + kPage;
    const auto w = windows.Near(at, layout, pageMap);
    bool untouched = false;
    if (w->from <= at && at < w->to)
      for (const auto& [from, to] : w->untouched) untouched = untouched || (from <= at && at < to);
    EXPECT_EQ(untouched, i < gone || i >= kept) << "the second page of mapping " << i;
  }
  EXPECT_LE(windows.ReadsFromStart(), 3u) << "the maps were read from their start again and again";
}

TEST_F(MapsCursorLive, ARangeTooLargeToReadWholeIsToldAWindowAtATimeFromWhereItIsAsked) {
  // One range of 64 pages, every fourth written; read at most 8 pages at a
  // time (as a terabyte would be where the page map is read entry by entry).
  constexpr std::uint64_t kPages = 64, kMostPages = 8;
  const std::string answer = target.Command("sparse " + std::to_string(kPages * kPage));
  ASSERT_EQ(answer.rfind("ok 0x", 0), 0u) << answer;
  const std::uint64_t base = std::stoull(answer.substr(3), nullptr, 16);
  for (std::uint64_t p = 0; p < kPages; p += 4) ASSERT_TRUE(target.Set(hexText(base + p * kPage), {1}));
  const UntouchedWindows::Runs layout = {{base, base + kPages * kPage}};
  const auto pageMap = pageMapOf(target.Pid());
  UntouchedWindows windows;
  windows.Use(fd);
  // Upwards, then down again from the top (every window there read anew).
  std::vector<std::uint64_t> order;
  for (std::uint64_t p = 0; p < kPages; ++p) order.push_back(p);
  for (std::uint64_t p = kPages; p-- > 0;) order.push_back(p);
  for (const std::uint64_t p : order) {
    const std::uint64_t at = base + p * kPage;
    const auto w = windows.Near(at, layout, pageMap, kMostPages);
    ASSERT_TRUE(w->Tells(at)) << "page " << p;
    bool untouched = false;
    for (const auto& [from, to] : w->untouched) untouched = untouched || (from <= at && at < to);
    EXPECT_EQ(untouched, p % 4 != 0) << "page " << p;
    for (const auto& [from, to] : w->holes) EXPECT_TRUE(to <= at || from > at) << "page " << p << " in a hole";
  }
}

}  // namespace
