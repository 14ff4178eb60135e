#pragma once
// Files of the system's memory that a process maps: shared anonymous memory,
// memory files (memfd), SysV shared memory and files of tmpfs mounts
// (/dev/shm among them). A read of a page such a file does not hold adds
// one to it; its holes are told by the file itself (SEEK_DATA), which takes
// a descriptor open for reading on it. A search opens nothing else: which
// file system holds a mapped file is decided from the maps line's device and
// the mount tables, never by a call into that file system (an open, even a
// stat, of a file of a network or FUSE file system can wait on its server; a
// device file's open runs its driver). Only then is the file looked at
// without being opened (O_PATH), and opened for reading only when it is the
// mapped file, a regular one, and no lease on it would be broken. Where the
// process's own page table shows every page the file holds, it is not
// opened at all: its pages not shown there are its holes.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/mount_table.h"

namespace plat {

// Whether a walk of the absolute path from the root, in the mounts of
// `mounts` (the walker's own table), passes only through file systems that
// answer from the machine itself, and ends on a tmpfs mount of device
// major:minor. The root's own file system is the system's and counts as
// such whatever it is (a walk of anything goes through it).
bool PathWalkStaysLocal(const std::vector<MountEntry>& mounts, const std::string& path, std::uint32_t devMajor,
                        std::uint32_t devMinor);
// That walk as the mounts it goes into: the root's (parts 0), then each
// mount it enters after so many parts of the path; empty where it does not
// stay local.
struct WalkStep {
  std::size_t parts = 0;
  std::int64_t mount = -1;
};
std::vector<WalkStep> LocalPathWalk(const std::vector<MountEntry>& mounts, const std::string& path,
                                    std::uint32_t devMajor, std::uint32_t devMinor);

// A file by device major:minor and inode.
struct LeaseKey {
  std::uint32_t devMajor = 0, devMinor = 0;
  std::uint64_t inode = 0;
};
// The files /proc/locks (its text) shows a lease or delegation on that an
// open for reading would break: any but an active read lease.
std::vector<LeaseKey> BlockingLeases(const std::string& locks);
// Whether /proc/locks (its text) holds a lease or delegation on the file
// (device major:minor, inode) that an open for reading would break: any but
// an active read lease.
bool LeaseBlocksReading(const std::string& locks, std::uint32_t devMajor, std::uint32_t devMinor,
                        std::uint64_t inode);

// The kernel's own mount of shared memory (where shared anonymous memory,
// memfd and SysV shared memory live), learned from a memory file of our
// own: its device and mount id. False where the system makes no memfd.
bool KernelShmMount(std::uint32_t& devMajor, std::uint32_t& devMinor, std::int64_t& mountId);

// What the maps line says of a mapped file.
struct MappedFile {
  std::uint64_t start = 0, end = 0;
  std::uint64_t offset = 0;  // of the file, at start
  std::uint32_t devMajor = 0, devMinor = 0;
  std::uint64_t inode = 0;
  std::string path;
};

// How the holes of a memory file the process maps were seen: not looked at
// yet; through the process's mapped files (/proc/PID/map_files, which takes
// the right to see them: root); through a descriptor the process holds
// (/proc/PID/fd); by its path; by the process's page table, which showed
// every page the file holds (the file looked at, not opened: no lease can
// be broken, none need be known). Else it is read whole: a lease on it that a
// read-only open would break (Leased); its path's walk passes through a
// file system that may wait (PathNotLocal); no way to see it (Unseen:
// shared anonymous memory, SysV shared memory, or a memory file whose
// descriptor the process closed, for a user without the right to see the
// mapped files).
enum class FileSight { NotLooked, MappedFiles, Descriptor, Path, PageTable, Leased, PathNotLocal, Unseen };
const char* FileSightText(FileSight sight);

// One reading of /proc/locks (memory_files.cpp).
struct LocksReading;

// The memory files of one process as one pass sees them: the mount tables
// taken when it is made, and what was decided of each file since (a file
// left unopened stays so for the pass). Its calls may come from several
// threads.
class MemoryFiles {
 public:
  // mappedFilesShown: whether /proc/PID/map_files may be tried (false once
  // the system refused it to this user).
  MemoryFiles(std::uint32_t pid, bool mappedFilesShown);
  ~MemoryFiles();
  MemoryFiles(const MemoryFiles&) = delete;
  MemoryFiles& operator=(const MemoryFiles&) = delete;

  // Whether device major:minor holds files of the system's memory: the
  // kernel's shared-memory mount, or a tmpfs mount (devtmpfs is not one).
  bool MemoryDevice(std::uint32_t devMajor, std::uint32_t devMinor) const;

  using Runs = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
  // The runs of pages of [from, to) (addresses of m's mapping, page
  // aligned) that the process's page table shows present as the file's
  // pages, and how many pages there are copies of the process's own
  // (mapped private, written: in memory or in swap); false where it cannot
  // tell.
  using ShownPages = std::function<bool(std::uint64_t from, std::uint64_t to, Runs& shown, std::uint64_t& ownPages)>;

  // The holes of file m in [from, to) (offsets of the file) and how far
  // that is told (toldTo, at most the file's size); false where nothing is
  // told. A hole is never read: the file says it holds nothing there. What
  // was seen is kept a few milliseconds, ahead up to windowEnd, so that a
  // pass's next blocks need no look of their own; the file is opened once
  // per look, and closed after it (a descriptor kept would keep the file's
  // memory after the process let it go).
  // shown (may be empty) tells the mapping's pages: where they are all the
  // file holds, the file is not opened.
  bool Holes(const MappedFile& m, std::uint64_t from, std::uint64_t to, std::uint64_t windowEnd, Runs& holes,
             std::uint64_t& toldTo, const ShownPages& shown = nullptr);
  // How file (device, inode) was seen in this pass; and whether it is to
  // be read for the rest of the pass (no way to see it, or leased).
  FileSight Sight(std::uint32_t devMajor, std::uint32_t devMinor, std::uint64_t inode) const;
  bool ReadWhole(std::uint32_t devMajor, std::uint32_t devMinor, std::uint64_t inode) const;
  // Whether the system refused the process's mapped files to this user.
  bool MappedFilesRefused() const;

 private:
  struct Window {
    std::int64_t takenNs = 0;
    std::uint64_t from = 0, knownTo = 0;
    std::uint64_t size = 0;  // the file's, when it was looked at
    std::int64_t trustNs = 0;  // kept so long at least: the look's cost times ten
    Runs data;  // runs of data (offsets) in [from, knownTo)
  };
  struct FileState {
    FileSight sight = FileSight::NotLooked;
    std::shared_ptr<const Window> window;
  };
  using FileKey = std::pair<std::uint64_t, std::uint64_t>;  // device, inode

  // Whether file m may hold a lease an open for reading would break: so in
  // the pass's one reading of /proc/locks (started by the first file the
  // pass must open), or no answer came within its bounds (a second without
  // progress, five in all).
  bool LeasedOrUnknown(const MappedFile& m);
  void StartLocksReading();
  // An O_PATH descriptor on file m, reached as sight says, or -1 (sight
  // says why).
  int LookAtFile(const MappedFile& m, FileSight& sight);
  // A descriptor open for reading on file m, through look (O_PATH, taken),
  // or -1 (sight says why).
  int OpenForReading(const MappedFile& m, int look, FileSight& sight);
  // The data of file m from `from` to `end` (offsets) as the process's page
  // table shows it, where that shows every page the file holds (look: an
  // O_PATH descriptor on it); false where it does not.
  bool DataShown(const MappedFile& m, int look, std::uint64_t from, std::uint64_t end, const ShownPages& shown,
                 Runs& data, std::uint64_t& size) const;
  // An O_PATH descriptor on m's file, a regular file, from a link of /proc
  // that reaches it; -1 when it is not that (openError: the open's error).
  int LookAt(const std::string& name, const MappedFile& m, int* openError) const;
  // fd (O_PATH, taken) when it is m's file, a regular file on a memory
  // mount; else -1, closed.
  int Checked(int fd, const MappedFile& m) const;
  // An O_PATH descriptor of the absolute path walked from the root through
  // the mounts of steps alone (LocalPathWalk), no link followed; -1.
  int WalkTo(const std::string& path, const std::vector<WalkStep>& steps) const;
  // Whether mount id `mount` is one of the system's memory of device
  // major:minor; and whether a descriptor of ours lies on one (its fdinfo:
  // no call into the file system).
  bool MemoryMount(std::int64_t mount, std::uint32_t devMajor, std::uint32_t devMinor) const;
  bool OnMemoryMount(int fd, std::uint32_t devMajor, std::uint32_t devMinor) const;
  // The descriptors of the process that may be file m (on a memory mount of
  // its device, of its inode where fdinfo tells it), from one listing per
  // pass; and whether descriptor n may still be, by its fdinfo now.
  std::vector<int> DescriptorsOf(const MappedFile& m);
  bool DescriptorMayBe(int n, const MappedFile& m) const;

  std::uint32_t pid_;
  bool mappedFilesShown_;
  bool shmKnown_ = false;
  std::uint32_t shmMajor_ = 0, shmMinor_ = 0;
  std::int64_t shmMount_ = -1;
  // Mounts of this process's table and the target's, by id (ids are the
  // system's, whatever table lists them).
  std::map<std::int64_t, MountEntry> mounts_;

  mutable std::mutex lock_;
  std::map<FileKey, FileState> files_;
  bool mappedFilesRefused_ = false;
  bool descriptorsListed_ = false;
  std::shared_ptr<LocksReading> locks_;
  // The process's descriptors as its fdinfo told them: the inode (0 where
  // the kernel does not tell it) and the mount.
  struct Descriptor {
    std::uint64_t inode;
    std::int64_t mount;
    int number;
  };
  std::vector<Descriptor> descriptors_;
};

}  // namespace plat
