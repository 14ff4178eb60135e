#pragma once
// What a process's own memory and /proc tell of the files it maps, learned
// without opening any of them and without touching a page: a file mapped by
// a target may sit on a file system whose server never answers (FUSE, the
// network), be leased (an open breaks the lease), be a device (an open runs
// its driver), or be a link the target put in place of a deleted file. A
// header is read through /proc/PID/mem only where the page map shows its
// page present: a page the target never touched is never made (a memory
// file mapped private would gain a page, a file's page would be read from
// its file system). What cannot be told so is unknown.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/binary_type.h"

namespace plat {

// Reads a process's memory only where its pages are present. Opens the
// process's mem and pagemap files at the first read and keeps them.
class PresentPages {
 public:
  explicit PresentPages(std::uint32_t pid) : pid_(pid) {}
  ~PresentPages();
  PresentPages(const PresentPages&) = delete;
  PresentPages& operator=(const PresentPages&) = delete;

  // Reads up to len bytes at addr, no further than `limit` and than the
  // first page that is not present; returns the count read.
  std::size_t Read(std::uint64_t addr, void* buf, std::size_t len, std::uint64_t limit);

 private:
  bool Present(std::uint64_t page);
  std::uint32_t pid_;
  bool opened_ = false;
  int memFd_ = -1, pagemapFd_ = -1;
};

// The kind of the executable whose first page is mapped at [start, end) of
// the process, by its headers as mapped; Unknown where that page is not
// present or does not hold one. span (may be null): the image's size in
// memory where the headers in present pages tell it, else 0.
BinaryType MappedBinaryType(PresentPages& memory, std::uint64_t start, std::uint64_t end, std::uint64_t* span);

// The address width of a process by the form of its auxiliary vector
// (/proc/PID/auxv: pairs of 8-byte words for a 64-bit process, of 4-byte
// words for a 32-bit one): 64, 32, or 0 when it cannot be told.
int AuxvWidth(const std::string& auxv);
int ProcessWidth(std::uint32_t pid);

}  // namespace plat
