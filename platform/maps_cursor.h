#pragma once
// A process's maps file read line by line in address order through one open
// file, each line marked with when the kernel made it.
//
// The kernel makes the text of /proc/PID/maps while it is read: a read at
// offset 0 starts again from the first mapping, and a read that goes on where
// the last one stopped goes on from the first mapping above the last one it
// made (both cheap); any other offset is found by making the text again from
// the start. A read asked for more than the kernel's own buffer (a page, or
// the few pages one long line needed) gets whole lines only, all made by that
// read. So a caller that read something else of the process first (its page
// map) and then reads on here gets lines that show the mappings as they were
// after it, as long as no line it needs was made before.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/maps_line.h"

namespace plat {

// Marks of order, in every thread: each call gives a larger one than every
// call before it. A line whose mark is larger than a mark taken after some
// other read was made after that read.
std::uint64_t OrderMark();

class MapsCursor {
 public:
  // fd: the maps file, open for reading (not owned); -1 for none. Starts
  // from the first mapping.
  void Use(int fd);
  // The next line, and the mark of the read that made it; false at the end
  // of the file or where it cannot be read (the process gone).
  bool Next(MapsLine& line, std::uint64_t& madeAt);
  // Whether a line is read already and waits: Next reads nothing for it.
  bool LineWaiting() const;
  // The next lines are all made from now on, from the mapping at or above
  // addr: what waits is dropped, and the file is read from its start again
  // when a line read earlier reached past addr (or the file was read to its
  // end, after which the kernel makes nothing more).
  void FreshFrom(std::uint64_t addr);
  // The most lines one read has given so far.
  std::size_t MostLinesPerRead() const { return mostLines_; }
  // How many times the file was read from its start again (for the
  // benchmark's figures).
  std::uint64_t Restarts() const { return restarts_; }

 private:
  bool Fill();
  void Restart();

  int fd_ = -1;
  std::uint64_t offset_ = 0;
  std::vector<char> buf_;
  std::size_t from_ = 0, to_ = 0;  // bytes not taken yet
  // The bytes from `fresh_` on came with the last read (marked mark_); those
  // before it, the start of a line cut by that read's end, with the one
  // before (older_).
  std::size_t fresh_ = 0;
  std::uint64_t mark_ = 0, older_ = 0;
  bool ended_ = false;
  // Where the lines handed out so far end (0: none since the start).
  std::uint64_t handedTo_ = 0;
  std::size_t linesOfRead_ = 0, mostLines_ = 0;
  std::uint64_t restarts_ = 0;
};

}  // namespace plat
