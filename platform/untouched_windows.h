#pragma once
// Runs of private anonymous memory that a process never touched, checked
// against its maps a window at a time: for kernels without the maps' query
// of the one mapping that holds an address (PROCMAP_QUERY, Linux 6.11),
// where the maps themselves are the only way to tell.
//
// A page the page map shows neither present nor swapped out may be handed
// as zeros only while the mapping that holds it, as shown after its page-map
// entry was read, is private anonymous memory. Asked run by run, that is a
// reading of the whole maps per run: a pass over a target of many mappings
// would cost the square of their number. Here the page map is read ahead
// over the layout (the private anonymous ranges the maps showed at the
// pass's start, whole ranges at a time), and the maps are read on in
// address order through one cursor (platform/maps_cursor.h): each line the
// kernel makes after the page map under it was read checks the untouched
// runs there. A pass goes upwards, so it reads the maps about once; a window
// is kept for the pass's later reads while it is recent.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/maps_cursor.h"

namespace plat {

// The steady clock, in nanoseconds, by which what a pass saw is trusted
// (testing_hooks::WindowClock where a test set one).
std::int64_t WindowClockNs();

class UntouchedWindows {
 public:
  using Runs = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
  // Adds to untouched the runs of [from, to) (page aligned, in one range of
  // the layout) that the page map shows neither present, swapped out, a
  // file's nor a guard; false where it cannot be read.
  using PageMapRead = std::function<bool(std::uint64_t from, std::uint64_t to, Runs& untouched)>;

  // [from, to) of the address space, and the runs in it that were never
  // touched when the page map was read and lay in private anonymous memory
  // when the maps were read after it: zeros, known without a read. The rest
  // of [from, to) is to be read, but for its holes: parts of ranges too
  // large to be read whole, of which nothing is known (another window
  // tells them).
  struct Window {
    std::uint64_t from = 0, to = 0;
    Runs untouched, holes;
    // When the oldest page-map reading it holds was made.
    std::int64_t takenNs = 0;
    // Whether it tells addr: inside, and in no hole.
    bool Tells(std::uint64_t addr) const;
  };

  // The maps file of a process opened afresh (-1: none); what was known
  // of the one before is forgotten.
  void Use(int mapsFd);
  // Nothing known is kept (a pass begins or ends, the layout was taken
  // again, the target was written).
  void Forget();

  // A pass's window that tells addr (in layout, whose ranges are sorted
  // and apart): one kept from the pass's earlier reads while recent, else
  // one checked now from addr's page over the layout ahead (or over the
  // whole layout, where the maps had to be read from their start again),
  // and kept. mostPages (0: any number): the most pages of a range whose
  // page map is read at a time, where it is read entry by entry (a range of
  // a terabyte, a sanitizer's shadow, would take seconds); the rest of such
  // a range is a hole, told by a window built there when it is asked for.
  std::shared_ptr<const Window> Near(std::uint64_t addr, const Runs& layout, const PageMapRead& pageMap,
                                     std::uint64_t mostPages = 0);
  // The window of [from, to) alone, for one read outside a pass: kept
  // nowhere.
  std::shared_ptr<const Window> Once(std::uint64_t from, std::uint64_t to, const Runs& layout,
                                     const PageMapRead& pageMap, std::uint64_t mostPages = 0);
  // The line of the mapping holding addr, as the kernel makes it now;
  // false when nothing is mapped there or the maps cannot be read.
  bool LineAt(std::uint64_t addr, MapsLine& line);
  // The line of the mapping holding addr, made from now on, for the check
  // of memory files: through a cursor of their own, which a pass's blocks
  // take upwards (the untouched windows' reads ahead elsewhere would make
  // it read the maps from their start each time); made (OrderMark) when it
  // was made. False when nothing is mapped there.
  bool FileLineAt(std::uint64_t addr, MapsLine& line, std::uint64_t& made);
  // How many times the maps were read from their start since Use, by the
  // windows and by the memory files' checks.
  std::uint64_t ReadsFromStart();

 private:
  // The page map of [from, to), read at mark, standing for the part
  // [rangeFrom, rangeEnd) of one range of the layout: the rest of that part
  // is a hole (a range too large to be read whole, or read from the
  // address asked for).
  struct Piece {
    std::uint64_t rangeFrom = 0, from = 0, to = 0, rangeEnd = 0, mark = 0;
    std::int64_t takenNs = 0;
    bool known = false;
    Runs untouched;
  };
  // Checks from addr's page: up to so many ranges of the layout (wantTo 0)
  // or up to wantTo.
  std::shared_ptr<Window> Build(std::uint64_t addr, std::uint64_t wantTo, const Runs& layout,
                                const PageMapRead& pageMap, std::uint64_t mostPages);
  // How long a window, and the page map read ahead, is trusted.
  std::int64_t TrustNs() const;
  void ForgetLocked();

  std::mutex lock_;
  MapsCursor cursor_;
  std::mutex filesLock_;
  MapsCursor filesCursor_;
  std::deque<Piece> pending_;
  std::deque<std::shared_ptr<const Window>> kept_;
  std::int64_t slowestNs_ = 0;
  // Windows built since nothing was kept: a pass's first starts wherever
  // the maps were read to last.
  std::uint64_t builds_ = 0;
};

}  // namespace plat
