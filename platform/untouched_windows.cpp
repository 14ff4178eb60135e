#include "platform/untouched_windows.h"

#include <algorithm>
#include <chrono>

#include "platform/platform_testing.h"

std::int64_t (*testing_hooks::WindowClock)() = nullptr;

namespace plat {

std::int64_t WindowClockNs() {
  if (testing_hooks::WindowClock) return testing_hooks::WindowClock();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

namespace {

constexpr std::uint64_t kPage = 4096;
// Ranges of the layout a pass's window checks: the window ends with the
// last line the maps read for them gave.
constexpr std::size_t kWindowRanges = 64;
// Ranges whose page map is read ahead of the maps: more than the lines one
// read of the maps gives (about a hundred), so that every line a read gives
// finds its page map read before it. Each range's page map is read once
// whatever its size, as a pass reads it.
constexpr std::size_t kAheadRanges = 160;
// Windows kept for a pass: the workers of a pass read blocks near each
// other, not always in order.
constexpr std::size_t kKeptWindows = 16;
// A window is trusted as long as ten times what the slowest one of the pass
// took to check (a check that had to read the maps from their start), at
// least 20 ms: the target goes on touching its memory, and the checks cost
// at most about a tenth of the pass.
constexpr std::int64_t kFreshNs = 20'000'000;
constexpr std::int64_t kTrustPerCost = 10;

// The range of layout holding addr, else the first one above it.
UntouchedWindows::Runs::const_iterator rangeAt(const UntouchedWindows::Runs& layout, std::uint64_t addr) {
  return std::upper_bound(layout.begin(), layout.end(), addr,
                          [](std::uint64_t a, const auto& range) { return a < range.second; });
}

void addRun(UntouchedWindows::Runs& runs, std::uint64_t from, std::uint64_t to) {
  if (from >= to) return;
  if (!runs.empty() && runs.back().second == from)
    runs.back().second = to;
  else
    runs.emplace_back(from, to);
}

}  // namespace

void UntouchedWindows::Use(int mapsFd) {
  {
    const std::lock_guard<std::mutex> lock(filesLock_);
    filesCursor_.Use(mapsFd);
  }
  const std::lock_guard<std::mutex> lock(lock_);
  cursor_.Use(mapsFd);
  ForgetLocked();
}

bool UntouchedWindows::FileLineAt(std::uint64_t addr, MapsLine& line, std::uint64_t& made) {
  const std::lock_guard<std::mutex> lock(filesLock_);
  filesCursor_.FreshFrom(addr);
  while (filesCursor_.Next(line, made))
    if (line.end > addr) return line.start <= addr;
  return false;
}

void UntouchedWindows::Forget() {
  const std::lock_guard<std::mutex> lock(lock_);
  ForgetLocked();
}

void UntouchedWindows::ForgetLocked() {
  pending_.clear();
  kept_.clear();
  slowestNs_ = 0;
  builds_ = 0;
}

std::int64_t UntouchedWindows::TrustNs() const { return std::max(kFreshNs, kTrustPerCost * slowestNs_); }

bool UntouchedWindows::Window::Tells(std::uint64_t addr) const {
  if (addr < from || addr >= to) return false;
  const auto hole = std::upper_bound(holes.begin(), holes.end(), addr,
                                     [](std::uint64_t a, const auto& h) { return a < h.second; });
  return hole == holes.end() || hole->first > addr;
}

std::shared_ptr<const UntouchedWindows::Window> UntouchedWindows::Near(std::uint64_t addr, const Runs& layout,
                                                                       const PageMapRead& pageMap,
                                                                       std::uint64_t mostPages) {
  const std::lock_guard<std::mutex> lock(lock_);
  const std::int64_t now = WindowClockNs();
  for (auto it = kept_.rbegin(); it != kept_.rend(); ++it)
    if ((*it)->Tells(addr) && now - (*it)->takenNs < TrustNs()) return *it;
  std::shared_ptr<const Window> w = Build(addr, 0, layout, pageMap, mostPages);
  // Windows the new one holds are done with (a window of the whole layout).
  for (auto it = kept_.begin(); it != kept_.end();)
    it = w->from <= (*it)->from && (*it)->to <= w->to && w->holes.empty() ? kept_.erase(it) : it + 1;
  kept_.push_back(w);
  if (kept_.size() > kKeptWindows) kept_.pop_front();
  return w;
}

std::shared_ptr<const UntouchedWindows::Window> UntouchedWindows::Once(std::uint64_t from, std::uint64_t to,
                                                                       const Runs& layout,
                                                                       const PageMapRead& pageMap,
                                                                       std::uint64_t mostPages) {
  const std::lock_guard<std::mutex> lock(lock_);
  // Nothing of a pass's is left to go on from, and nothing is left behind.
  ForgetLocked();
  const std::uint64_t end = to % kPage ? to - to % kPage + kPage : to;
  std::shared_ptr<const Window> w =
      Build(from, std::max(end, from / kPage * kPage + kPage), layout, pageMap, mostPages);
  ForgetLocked();
  return w;
}

bool UntouchedWindows::LineAt(std::uint64_t addr, MapsLine& line) {
  const std::lock_guard<std::mutex> lock(lock_);
  cursor_.FreshFrom(addr);
  std::uint64_t made = 0;
  while (cursor_.Next(line, made))
    if (line.end > addr) return line.start <= addr;
  return false;
}

std::uint64_t UntouchedWindows::ReadsFromStart() {
  std::uint64_t files = 0;
  {
    const std::lock_guard<std::mutex> lock(filesLock_);
    files = filesCursor_.Restarts();
  }
  const std::lock_guard<std::mutex> lock(lock_);
  return cursor_.Restarts() + files;
}

std::shared_ptr<UntouchedWindows::Window> UntouchedWindows::Build(std::uint64_t addr, std::uint64_t wantTo,
                                                                  const Runs& layout, const PageMapRead& pageMap,
                                                                  std::uint64_t mostPages) {
  const std::int64_t started = WindowClockNs();
  const std::uint64_t origin = addr / kPage * kPage;
  std::uint64_t from = origin;
  auto w = std::make_shared<Window>();
  w->from = w->to = from;
  w->takenNs = started;
  if (layout.empty()) return w;
  // Lines made from now on, from this window's first page. Where they have
  // to be made again from the maps' start within a pass (a pass that came
  // back below its windows, a window that went stale, reads here and there
  // as a pointer search's), the window is the whole layout: that reading
  // of the maps answers for all of it, and the windows' trust, ten times
  // their cost, keeps such readings to a tenth of the pass.
  const std::uint64_t restarts = cursor_.Restarts();
  cursor_.FreshFrom(from);
  const bool whole = wantTo == 0 && builds_++ > 0 && cursor_.Restarts() != restarts;
  if (whole) from = w->from = w->to = std::min(from, layout.front().first);
  const auto first = rangeAt(layout, from);
  if (first == layout.end() || (wantTo != 0 && first->first >= wantTo)) return w;
  const std::uint64_t start = std::max(from, first->first);

  // The page map read ahead before goes on only from where it read this
  // window's first page, and only while it is recent.
  while (!pending_.empty() && pending_.front().rangeEnd <= start) pending_.pop_front();
  if (!pending_.empty() && (pending_.front().from > start || pending_.front().to <= start ||
                            started - pending_.front().takenNs >= TrustNs()))
    pending_.clear();

  // Where the maps are read to: the end of so many ranges, or wantTo.
  std::uint64_t nominal = wantTo;
  if (nominal == 0) {
    const std::size_t left = static_cast<std::size_t>(layout.end() - first);
    nominal = whole ? layout.back().second
                    : (first + static_cast<std::ptrdiff_t>(std::min(left, kWindowRanges)) - 1)->second;
  }
  const std::size_t ahead = std::max(kAheadRanges, 2 * cursor_.MostLinesPerRead());
  // Where the page map read ahead ends, holes included.
  auto horizon = [&] { return pending_.empty() ? start : pending_.back().rangeEnd; };
  // The page map of the ranges after `checked`, so many of them, read
  // before the next read of the maps: the range holding the address asked
  // for from there, each at most mostPages.
  auto readAhead = [&](std::uint64_t checked) {
    std::size_t count = 0;
    for (auto p = pending_.rbegin(); p != pending_.rend() && p->rangeEnd > checked; ++p) ++count;
    while (count < ahead) {
      const std::uint64_t h = horizon();
      const auto range = rangeAt(layout, h);
      if (range == layout.end()) break;
      Piece piece;
      piece.rangeFrom = piece.from = std::max(h, range->first);
      piece.rangeEnd = range->second;
      if (range->first <= origin && origin < range->second) piece.from = std::max(piece.from, origin);
      if (wantTo != 0) {
        if (piece.from >= wantTo) break;
        piece.rangeEnd = std::min(piece.rangeEnd, wantTo);
      }
      piece.to = piece.rangeEnd;
      if (mostPages != 0 && (piece.to - piece.from) / kPage > mostPages) piece.to = piece.from + mostPages * kPage;
      piece.takenNs = WindowClockNs();
      piece.known = pageMap(piece.from, piece.to, piece.untouched);
      piece.mark = OrderMark();
      pending_.push_back(std::move(piece));
      ++count;
    }
  };

  // The pieces under [lo, hi) of a private anonymous mapping whose line was
  // made at `made`: their untouched runs there are checked. Lines come in
  // address order, so the pieces before `next` are done with.
  std::size_t next = 0;
  auto take = [&](std::uint64_t lo, std::uint64_t hi, std::uint64_t made) {
    while (next < pending_.size() && pending_[next].rangeEnd <= lo) ++next;
    for (std::size_t i = next; i < pending_.size() && pending_[i].rangeFrom < hi; ++i) {
      const Piece& p = pending_[i];
      if (!p.known || p.mark >= made) continue;
      w->takenNs = std::min(w->takenNs, p.takenNs);
      auto run = std::upper_bound(p.untouched.begin(), p.untouched.end(), lo,
                                  [](std::uint64_t a, const auto& r) { return a < r.second; });
      for (; run != p.untouched.end() && run->first < hi; ++run)
        addRun(w->untouched, std::max(run->first, lo), std::min(run->second, hi));
    }
  };

  std::uint64_t checked = from;
  for (;;) {
    if (!cursor_.LineWaiting()) {
      if (checked >= nominal) break;
      readAhead(checked);
    }
    MapsLine line;
    std::uint64_t made = 0;
    if (!cursor_.Next(line, made)) {
      // Nothing is mapped above the last line.
      checked = std::max(checked, horizon());
      break;
    }
    if (line.end <= checked) continue;
    const std::uint64_t h = horizon();
    const std::uint64_t lo = std::max(line.start, checked), hi = std::min(line.end, h);
    if (lo < hi && PrivateAnonymous(line)) take(lo, hi, made);
    if (line.end <= h) {
      checked = line.end;
      continue;
    }
    // A line past the page map read so far: the lines ran ahead of it (the
    // layout lost ranges since, or a read gave more lines than ranges were
    // read ahead). Where the layout goes on, its page map is read on and
    // the lines made again after it; else the window ends here.
    checked = std::max(checked, h);
    readAhead(checked);
    if (horizon() == h) break;
    cursor_.FreshFrom(checked);
  }
  w->to = std::max(from, std::min(checked, horizon()));
  // The holes of the pieces it spans.
  for (const Piece& p : pending_) {
    if (p.rangeFrom >= w->to) break;
    for (const auto& [a, b] : {std::pair{p.rangeFrom, p.from}, std::pair{p.to, p.rangeEnd}}) {
      const std::uint64_t lo = std::max(a, w->from), hi = std::min(b, w->to);
      if (lo < hi) addRun(w->holes, lo, hi);
    }
  }
  while (!pending_.empty() && pending_.front().rangeEnd <= w->to) pending_.pop_front();
  slowestNs_ = std::max(slowestNs_, WindowClockNs() - started);
  return w;
}

}  // namespace plat
