#pragma once
// A handle on a target process: a pidfd, so that a later process that gets
// the same pid is never taken for the target, and /proc/PID/mem, which stays
// bound to the target's address space. Errors are errno values.
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "platform/memory_files.h"
#include "platform/process_list.h"
#include "platform/untouched_windows.h"

namespace plat {

// The error of a write refused because the process no longer runs the
// program image it ran when it was opened (it ran exec since), or no longer
// in the rights it was opened in: write access is never opened to another
// image, which may be another user's program (a set-user-id one) that was
// never chosen, nor kept to a process that took rights the user lacks.
inline constexpr int kTargetChanged = ESTALE;

// Bytes moved by one read or write, and why it stopped short (0 when whole).
struct IoResult {
  std::size_t bytes = 0;
  int error = 0;
  bool Whole(std::size_t asked) const { return error == 0 && bytes == asked; }
};

// Runs of pages of an address space, [start, end), sorted and apart.
using PageRuns = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// The guard pages of process pid in [from, to) (page aligned): pages a
// process made fatal to touch (MADV_GUARD_INSTALL) inside a mapping that
// goes on around them. From its page map's scan; false where the system
// cannot tell them (a kernel whose page map does not show them, or no
// right to read it).
bool GuardPageRuns(std::uint32_t pid, std::uint64_t from, std::uint64_t to, PageRuns& runs);

class ProcessHandle {
 public:
  ProcessHandle() = default;
  ~ProcessHandle() { Close(); }
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;
  ProcessHandle(ProcessHandle&& other) noexcept;
  ProcessHandle& operator=(ProcessHandle&& other) noexcept;

  // Opens process pid. When startTime is not 0, a process with another start
  // time (the pid was reused) is refused with ESRCH. Memory is opened for
  // reading only; with write allowed, the first Write opens it for writing
  // too (a search never holds more than it needs). Without, writes fail with
  // EACCES. Returns 0 or an errno value; a previous process is closed first.
  int Open(std::uint32_t pid, std::uint64_t startTime = 0, bool write = true);
  void Close();

  bool IsOpen() const { return memFd_ >= 0; }
  // Writes may be asked (whether the system grants them shows at the first).
  bool CanWrite() const { return writable_; }
  std::uint32_t Pid() const { return pid_; }
  std::uint64_t StartTime() const { return startTime_; }

  // True while the process runs (a zombie has ended), and until the handle
  // found it running another program with other rights, or in rights it
  // was not chosen in (Changed).
  bool IsAlive() const;
  // The process is ending: every thread of it is exiting or gone (a large
  // process is torn down for a while before its pidfd says it has ended;
  // meanwhile its layout and executable read as if it had none).
  bool Ending() const;
  // What became of the image the process ran when opened: the same image in
  // the rights it was opened in (or in the user's own); another image in
  // those rights (SameRights: an exec that gained nothing); another image
  // in other rights (OtherRights); the same image in rights it was not
  // opened in and that are not the user's own (MoreRights: it took a saved
  // root id back, or a capability, or made itself non-dumpable; see
  // plat::KeepsChosenRights). OtherRights and MoreRights are remembered:
  // the handle counts the process as ended from then on. A mark that
  // cannot be read (the process is ending, or hides its layout from a
  // reader without the right to trace) shows no new image.
  enum class ImageState { Same, SameRights, OtherRights, MoreRights };
  ImageState LookAtImage() const;
  // The process was let go for its image or its rights (kTargetChanged).
  bool Changed() const { return changed_.load() != ImageState::Same; }
  // Why: OtherRights or MoreRights; Same while it was not.
  ImageState ChangedHow() const { return changed_.load(); }
  // Sends a signal to the process, through its pidfd where there is one, so
  // that it never reaches a later process with the same pid. 0 or an errno
  // value (ESRCH once it has ended).
  int Signal(int sig) const;
  // Waits up to timeoutMs for the process to end; true when it has.
  bool WaitExit(int timeoutMs) const;

  // Reads len bytes at addr. A read that meets an unreadable page returns the
  // bytes before it with EFAULT, as a partial copy is reported on Windows.
  IoResult Read(std::uint64_t addr, void* buf, std::size_t len) const;
  // Writes len bytes at addr, also into read-only and code pages (the kernel
  // copies a private page on write, as a debugger's write does); stops with
  // EFAULT at a page that cannot be read (no access, reserved, unmapped) and
  // at a read-only shared mapping. The first write opens the memory for
  // writing; when the system refuses, the write fails with its reason. Only
  // while the process runs the image it ran when opened (the same executable
  // and layout): after an exec the write fails with kTargetChanged (a handle
  // opened afresh reaches the new image); after one into other rights the
  // handle takes the process for ended from then on. Each write first reads
  // the process's rights: the memory opened for writing would still reach
  // a process that took rights since (MoreRights), and nothing is written.
  // Read and Write may be called from several threads at once.
  IoResult Write(std::uint64_t addr, const void* buf, std::size_t len) const;

  // --- pages the process never touched
  // A page of private anonymous memory (no file behind it, not shared) that
  // the process never touched holds zeros, and reading it makes the kernel
  // give the process a page of its own: a search of a large reservation
  // would grow the game, up to its end by the out-of-memory killer.
  // Takes afresh, from the maps, where the process's readable private
  // anonymous memory lies, and its memory files; kept until the next call
  // (Open and Close forget it). Call it where the layout may have changed
  // (each pass's start).
  void TakeAnonymousLayout() const;
  // As Read, except that the pages of that memory which /proc/PID/pagemap
  // shows neither present nor swapped out are zeros in buf, never read.
  // The layout only says where to look, and may be old: a page is handed
  // as zeros only while the mapping that holds it, looked up after its
  // page-map entry was read, is still private anonymous memory (the target
  // may have unmapped it since, or mapped a file there whose pages it has
  // not touched yet). Without a layout, or where pagemap cannot be read,
  // exactly Read.
  // A file of the system's memory (shared anonymous memory, memfd, SysV
  // shared memory, a tmpfs file: platform/memory_files.h) has no zero
  // page: a read of a page that the file does not hold adds one to it,
  // mapped shared or private. Where the system lets this user see the
  // file's holes (SEEK_DATA), they are zeros too, never read: mapped shared,
  // every hole; mapped private, the holes where the page map shows no page
  // of the process's own. Only while the mapping there is still that file.
  // Other files (of disks, devices, FUSE, the network) are never opened,
  // and are read. MemoryFileSight says how a file was seen.
  // With left, those runs of buf are not written but listed there (target
  // addresses, in order): a caller that finds nothing in zeros need not
  // clear or scan them.
  using UntouchedRuns = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
  IoResult ReadKeepingUntouched(std::uint64_t addr, void* buf, std::size_t len, UntouchedRuns* left = nullptr) const;
  // The end of the run of such memory, never touched (zeros), that starts
  // at addr, at most limit; addr when addr's page is held or nothing is
  // known for certain.
  std::uint64_t UntouchedEnd(std::uint64_t addr, std::uint64_t limit) const;
  // How the pass since the last TakeAnonymousLayout saw the holes of the
  // memory file mapped at addr now (NotLooked where none is).
  FileSight MemoryFileSight(std::uint64_t addr) const;
  // Whether the kernel tells the one mapping that holds an address without
  // a reading of the maps (their query of one mapping, Linux 6.11). Where
  // it does not, a read of a page or two outside a pass is read as it is.
  bool MappingQueryWorks() const;
  // The readable mapping that holds addr, else the first readable one above
  // it, as the system tells it now: [start, end). False when there is none
  // (or the process is gone). Costs a look at that one mapping: the maps'
  // query of one mapping where the kernel has it, else the maps read on
  // from where a look of one of a few cursors stopped (a pass's failed
  // reads go upwards, each thread's on its own), so that a pass whose target
  // unmaps thousands of small mappings reads the maps about once per thread.
  bool ReadableMappingFrom(std::uint64_t addr, std::uint64_t& start, std::uint64_t& end) const;
  // A pass reads from here until EndPass. Where the kernel cannot tell the
  // one mapping that holds an address (before Linux 6.11), whether untouched
  // runs still lie in private anonymous memory is checked against the maps
  // for a window of the layout at a time, kept for the pass's next reads
  // (plat::UntouchedWindows); outside a pass a read of a page or two is read
  // as it is (a table entry, a row of the memory editor: the maps of a large
  // process take milliseconds to read), a larger one is checked alone.
  // How many times the checks read the maps from their start since the
  // process was opened (without the query; the tests' and benchmarks'
  // figure).
  std::uint64_t MapsReadsFromStart() const { return checked_.ReadsFromStart(); }
  void BeginPass() const {
    if (passes_.fetch_add(1) == 0) passMark_.store(OrderMark());
  }
  void EndPass() const;

 private:
  // Readable private anonymous ranges, sorted and apart (neighbours joined).
  using AnonymousLayout = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
  // Readable mappings of memory files, one range each (each is a file of
  // its own), and what the maps said of each: mapped private, and the file.
  struct FileFacts {
    bool privately = false;
    std::uint32_t devMajor = 0, devMinor = 0;
    std::uint64_t inode = 0;
  };
  struct FileLayout {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    std::vector<FileFacts> facts;
    std::shared_ptr<MemoryFiles> files;
  };
  std::shared_ptr<const AnonymousLayout> Layout() const;
  std::shared_ptr<const FileLayout> MemoryFileLayout() const;
  // ReadKeepingUntouched over private anonymous memory and the rest, and
  // over one mapping of a memory file.
  IoResult ReadAnonymousKeeping(std::uint64_t addr, void* buf, std::size_t len, UntouchedRuns* left) const;
  IoResult ReadFileKeeping(const FileLayout& files, const FileFacts& facts, std::uint64_t addr, std::uint64_t rangeEnd,
                           void* buf, std::size_t len, UntouchedRuns* left) const;
  // The runs of the memory file mapped at addr, in [addr, limit), that
  // read as zeros untouched (target addresses), and how far that is told
  // (toldTo); false where nothing is (not a memory file there now, not
  // seen). facts: what the layout says is mapped there (mapped private,
  // its page map is read first; a file this pass saw no way to is read
  // without a look at the mapping).
  bool FileHoles(const FileLayout& files, const FileFacts& facts, std::uint64_t addr, std::uint64_t limit,
                 std::uint64_t rangeEnd, UntouchedRuns& holes, std::uint64_t& toldTo) const;
  // The runs of held pages (present, swapped out, a file's, a guard) that
  // one scan of the page map found from `from`; what lies before knownTo
  // and in no run was untouched when it was taken.
  struct HeldScan {
    std::uint64_t from = 0, knownTo = 0;
    std::int64_t takenNs = 0;
    AnonymousLayout runs;
  };
  // A recent scan (PAGEMAP_SCAN) that holds what is known of addr's page,
  // else a new one from there towards rangeEnd; null where the kernel has
  // no such scan. A pass asks about neighbouring blocks one after the
  // other: one scan answers for many of them, rather than a call for each.
  std::shared_ptr<const HeldScan> HeldNear(std::uint64_t addr, std::uint64_t rangeEnd) const;
  // The mapping that holds addr now: whether it is readable private
  // anonymous memory, and where it ends (addr when nothing is mapped there
  // or it cannot be told).
  struct MappingNow {
    bool anonymous = false;
    bool shared = false;
    std::uint64_t start = 0, end = 0, offset = 0;
    // The mapped file (readable mappings only; inode 0: none).
    std::uint32_t devMajor = 0, devMinor = 0;
    std::uint64_t inode = 0;
    std::string path;
  };
  MappingNow MappingAt(std::uint64_t addr) const;
  // What a maps line says of its mapping.
  static MappingNow NowOf(MapsLine& line);
  // Where the kernel cannot tell the one mapping that holds an address, a
  // memory file's mapping is checked a window at a time, as private
  // anonymous memory is: its page map read ahead over up to 64 MiB of the
  // mapping (mapped private), then its line made after it through the
  // memory files' own cursor, which a pass takes upwards; the window holds
  // for the pass's next blocks while it is recent (ten times what the
  // slowest one took, at least 20 ms). [from, to): told; notHeld: the runs
  // there where the process holds no page of its own (mapped private).
  struct FileWindow {
    std::uint64_t from = 0, to = 0;
    std::int64_t takenNs = 0;
    bool privately = false;
    AnonymousLayout notHeld;
    MappingNow now;
  };
  // The window holding addr (rangeEnd: the end of the layout's range);
  // null where nothing can be told (nothing mapped there, the page map
  // unreadable).
  std::shared_ptr<const FileWindow> FileWindowAt(std::uint64_t addr, std::uint64_t rangeEnd, bool privately) const;
  void ForgetFileWindow() const;
  // ReadAnonymousKeeping and UntouchedEnd where it does not: untouched runs
  // checked a window at a time.
  IoResult ReadCheckedKeeping(std::uint64_t addr, void* buf, std::size_t len, UntouchedRuns* left,
                              const AnonymousLayout& layout) const;
  std::uint64_t CheckedUntouchedEnd(std::uint64_t addr, std::uint64_t limit, const AnonymousLayout& layout) const;
  // The untouched runs of [from, to) (page aligned) by the page map, added
  // to runs; false where it cannot be read.
  bool UntouchedRunsIn(std::uint64_t from, std::uint64_t to, AnonymousLayout& runs) const;
  void ForgetHeld() const;
  // The pagemap entries of count pages from firstPage; false when they
  // cannot be read whole.
  bool ReadPageStates(std::uint64_t firstPage, std::size_t count, std::uint64_t* out) const;
  // The runs of [from, to) (page aligned) whose pages the page map shows
  // present as a file's or shared memory's, and how many are the process's
  // own copies (in memory or swap); false where it cannot tell.
  bool FilePagesShown(std::uint64_t from, std::uint64_t to, PageRuns& runs, std::uint64_t& ownPages) const;
  IoResult ReadMem(std::uint64_t addr, void* buf, std::size_t len) const;
  IoResult ReadVm(std::uint64_t addr, void* buf, std::size_t len) const;
  bool PageReadable(std::uint64_t addr) const;
  std::uint64_t ReadableEnd(std::uint64_t addr) const;
  int MemFailure(ssize_t n) const;
  // The memory opened for writing (opened on the first call); -errno when
  // the system refuses.
  int WriteFd() const;
  // Whether the process still runs the image it ran when opened.
  bool SameImage() const { return LookAtImage() == ImageState::Same; }
  // Whether the process still holds only the rights it was opened in, or
  // the user's own; when not, it is let go.
  bool RightsStillChosen() const;
  // Remembers why the process was let go (the first reason found stays).
  ImageState LetGo(ImageState how) const;

 public:
  // What tells one program image of a process from a later one: the
  // executable file and where the kernel laid the image out; and the rights
  // it runs with (its four user and group ids and the capabilities it
  // holds), which tell an exec that gained rights from one that did not.
  struct ImageMark {
    bool exeKnown = false;
    std::uint64_t exeDevice = 0, exeInode = 0;
    // Not known while the process has no memory (it is being torn down) or
    // hides it (non-dumpable, read without the right to trace it).
    bool layoutKnown = false;
    std::uint64_t layout[7] = {};
    bool rightsKnown = false;
    ProcessCredentials rights;
    // Whether now shows another image than this one: only what both marks
    // know counts (a part that cannot be read is no new image).
    bool OtherImage(const ImageMark& now) const;
  };
  // The mark of process pid's image now; false when the process cannot be read.
  static bool ReadImageMark(std::uint32_t pid, ImageMark& mark);
  // Parses the stat file's text and the status file's text into a mark
  // (its executable left unknown).
  static void ParseImageMark(const std::string& stat, const StatusFile& status, ImageMark& mark);
  // The mark read when the process was opened.
  const ImageMark& OpenedImage() const { return image_; }

 private:

  std::uint32_t pid_ = 0;
  std::uint64_t startTime_ = 0;
  int pidFd_ = -1;
  int memFd_ = -1;  // read only
  int pagemapFd_ = -1;  // -1 where the system does not give it
  int mapsFd_ = -1;     // the maps, for the kernel's query of one mapping
  mutable std::mutex layoutLock_;
  mutable std::shared_ptr<const AnonymousLayout> layout_;
  mutable std::shared_ptr<const FileLayout> fileLayout_;
  // Whether /proc/PID/map_files may be tried (false once refused).
  mutable std::atomic<bool> mappedFilesShown_{true};
  mutable std::mutex heldLock_;
  mutable std::shared_ptr<const HeldScan> held_;
  mutable UntouchedWindows checked_;
  // ReadableMappingFrom without the query: maps files of its own, each read
  // on in address order (made when first needed, closed with the handle).
  struct MappingLooks;
  mutable std::shared_ptr<MappingLooks> looks_;
  mutable std::mutex fileWindowLock_;
  // The last few (a pass's workers read blocks of several files at once).
  mutable std::vector<std::shared_ptr<const FileWindow>> fileWindows_;
  mutable std::int64_t fileWindowSlowestNs_ = 0;
  mutable std::atomic<int> passes_{0};
  // The order mark (platform/maps_cursor.h) taken as the first pass began.
  mutable std::atomic<std::uint64_t> passMark_{0};
  bool writable_ = false;
  ImageMark image_;
  // Opened as the user's own dumpable process of a user and group not
  // both root's: whatever changes its rights makes the kernel give its
  // status file another owner, so a look at the owner stands for a reading
  // of the rights before each write.
  bool ownerTellsRights_ = false;
  mutable std::atomic<ImageState> changed_{ImageState::Same};
  mutable std::atomic<int> writeFd_{-1};
  mutable std::mutex writeOpen_;
};

}  // namespace plat
