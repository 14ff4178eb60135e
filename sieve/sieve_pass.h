#pragma once
// The frame of a sieve pass: a further pass over the results of the current
// step N. It reads step N's stored addresses (with their module numbers and
// pointer chains) in blocks, reads the target's current memory in windows
// that each serve the entries following the window's first entry, lets the
// driver's test decide every entry, and writes the kept entries as step N+1
// through the result writer.
//
// A window goes to the workers only when it serves few entries (fewer than
// C = max(N x bytes read / 2048, 8 x N)), there are 2..4 threads, at least
// 4096 bytes were read and 8 x N entries are left: a dense window is cheaper
// on one thread than handing it over. Such windows are handed over joined,
// until they serve 128 entries a worker or hold 8 MiB (or the driver tests
// a window itself, the block of stored addresses ends, or a module's name
// changes): a window of a small mapping serves an entry or two, far less
// than waking the workers costs; the driver reads on into a second set
// while the workers test one. Each worker takes a contiguous share of
// the joined windows' entries, lowest first, and the ordered drain of the
// worker pool emits the shares in order, so step N+1 is the same for any
// thread count and window size.
//
// Every entry is tested with all the bytes its widest pattern (and its value
// record) needs, or, when fewer can be read there, as the first entry of its
// own window with what could be read: a pattern that does not fit in the
// bytes read fails, never compared with bytes that were not read.
#include <cstdint>
#include <string>
#include <vector>

#include "core/value_types.h"

class ScanPass;

// The worker kind of a sieve pass.
enum class tSieveKind : std::uint8_t { Exact = 0, NotEqual = 1, Range = 2, StoredValue = 4 };

// One entry as a test sees it.
struct SieveEntry {
  const std::uint8_t* Value = nullptr;  // the current value (at a chain's end for chain entries)
  std::uint32_t Avail = 0;              // bytes read at Value (0: only ChainEnd is known)
  bool Chain = false;                   // the entry is a pointer chain
  std::uint64_t ChainEnd = 0;           // its end address
  const std::uint8_t* Old = nullptr;    // its stored value (ValueWidth bytes), when the test reads them
};

// What kept an entry.
struct SieveMatch {
  std::uint8_t IDtype = 0;
  std::uint8_t Encoding = 0;
  std::uint64_t Size = 0;
};

// A test that is a single compare of a fixed-width word (1, 2, 4 or 8 bytes
// read as they lie in memory): the frame runs it inline on dense windows.
struct SieveWord {
  std::uint32_t Size = 0;
  std::uint64_t Value = 0;  // the Size bytes of the pattern, the rest zero
  SieveMatch Match;         // what every kept entry is stored as
};

// The driver's part: its test of one entry, run on the driver's thread and
// on the workers at once (it must only read shared state; `worker` 1..4
// names the scratch a test may write).
class SieveTest {
 public:
  virtual ~SieveTest() = default;
  virtual tSieveKind kind() const = 0;
  virtual bool test(const SieveEntry& e, int worker, SieveMatch& m) const = 0;
  // Pointer kinds test a chain's end address itself: a chain whose end value
  // cannot be read still reaches the test (with Avail 0).
  virtual bool testsEndAddress() const { return false; }
  // True with the word when test() is exactly "Size bytes read equal Value"
  // for every entry without a chain.
  virtual bool wordTest(SieveWord&) const { return false; }
  // The float set-up of the driver's thread before the first window and
  // after every window.
  virtual void floatSetup() const {}
  // The test compares with step N's stored values: the frame reads the value
  // file with the addresses and hands each entry its record (SieveEntry::Old).
  virtual bool readsStoredValues() const { return false; }
  // True with the word (Value unused) when test() is exactly "the Size bytes
  // read differ from the entry's stored value" (differ) or "equal it" (not
  // differ) for every entry without a chain.
  virtual bool storedWordTest(SieveWord&, bool& differ) const {
    differ = false;
    return false;
  }
  // An empty chain file (a first pass of pointers to an address) means one
  // level with offset 0 for every entry: the value is read where the stored
  // pointer points, and step N+1 gets those records. Otherwise such entries
  // are taken as they lie.
  virtual bool emptyChainsArePointers() const { return false; }
};

// The pass over the current step (StepCount) with a prepared pattern table
// (MaxPatternSize set). Once it has begun, step N+1 exists afterwards
// (possibly empty) and StepCount has grown by one, also after a stop. Step
// N's files are checked before anything changes: a missing address file, or
// number or chain files that do not match it, raise EInOutError and leave
// everything as it was. An I/O error of the pass's own files raises
// EInOutError after the next step's files were removed.
void RunSievePass(ScanPass& pass, const SieveTest& test);

// The window a sieve reads at a time (SieveWindowSize, or the default when 0).
std::uint32_t SieveWindowLength();

// Step N's files as the frame checked them (exposed for tests).
struct SieveInput {
  std::uint64_t Entries = 0;
  bool Numbers = false;       // "n" and "l" both present
  bool Chains = false;        // "o" present
  bool ChainRecords = false;  // "o" has a header: records follow
  std::uint16_t Levels = 1, Width = 0;
  bool OneLevel = false;      // records of one level, offset 0, made up for an empty "o"
};
// Checks step N's files in the work folder; false with a reason when they
// cannot serve a pass (missing, damaged, or shorter than the address file
// says).
bool CheckSieveInput(std::uint16_t step, SieveInput& in, std::string& why);

// Workers' test hook (tests make a worker lag); null in the program.
extern void (*SieveShareStartHook)(int worker);
