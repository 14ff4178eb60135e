// The live target of the tests: holds known values of every value type at
// known places, prints a manifest "name=value" and "ready", then answers
// commands on stdin, one line each, and ends when stdin closes.
//
// Commands:  ping | get WHERE LEN | set WHERE HEXBYTES | alloc SIZE |
//            free ADDR | map SIZE PROT | unmap ADDR SIZE |
//            mapfile PATH (PATH mapped whole as a loader maps a program
//            image: read-only, private; its first page read, as a loader
//            reads the headers there) |
//            blank SIZE (SIZE bytes of /dev/zero mapped private, read-write,
//            whose pages are handed back to the system every few
//            milliseconds, also while the target is stopped: read from
//            outside it is all zeros, holds little memory, and takes as
//            long to search as memory in use: a file's mapping is read
//            whole, never passed over as memory the process never touched
//            or as holes of a memory file) |
//            sparse SIZE [small|huge] (SIZE bytes of private anonymous
//            read-write memory, reserved only, no page of it touched; answers
//            its address. small: marked for small pages only
//            (MADV_NOHUGEPAGE); huge: starting on a 2 MiB boundary and marked
//            for huge pages (MADV_HUGEPAGE), so that the first write into
//            each 2 MiB makes the kernel give a whole huge page, as a kernel
//            with transparent huge pages "always" does for any memory) |
//            mappings N [VALUE] (N private anonymous read-write mappings of
//            two pages, a page apart, so that no two are joined: the first
//            page of each written, VALUE (4 bytes) at its 0x100 where given,
//            the second never touched; answers the first's address) |
//            replace STEP (a thread unmaps every STEP-th of those mappings
//            from the second on, each in turn, and maps a new one of two
//            pages wherever the system puts it, VALUE + 1 at its 0x100;
//            answers at once) | replaced (waits until it is done; answers
//            "ok COUNT") | restore (the replaced mappings back in their
//            places, the new ones gone) |
//            dontneed ADDR SIZE (hands the pages back: untouched again) |
//            nohuge ADDR SIZE (marks the pages for small pages only from now
//            on: the kernel keeps the huge pages there and makes no more) |
//            pageout ADDR SIZE (asks the system to move the pages to swap;
//            answers "error" where it cannot be asked) |
//            heap SIZE (SIZE bytes taken from the heap, not from a mapping
//            of their own; answers the address) | trim (gives them back:
//            freed, and the heap trimmed; answers "ok gone" when their
//            middle is no longer mapped, else "ok kept") |
//            mapover ADDR PATH (PATH mapped shared, read-write, at ADDR over
//            what was there, none of its pages touched) |
//            shared SIZE (SIZE bytes of shared anonymous memory, no page
//            touched) | memfd SIZE (a memory file of SIZE bytes, mapped
//            shared, no page touched) |
//            memfile WHAT SIZE HOW (a memory file of SIZE bytes, no page
//            touched: WHAT is "memfd", "shm:/NAME" (shm_open, made anew) or
//            the path of a file made anew; HOW "shared" or "private", with
//            "+keep" the descriptor stays open, with "+unmapped" a page at a
//            quarter of the file is written through the descriptor, not the
//            mapping (the file holds a page the mapping does not show);
//            answers "ok ADDR FD", FD -1 when closed) |
//            lease WHAT SIZE [private][+unmapped] (as memfile WHAT SIZE
//            shared+keep, or private+keep, then a write lease taken on the
//            file; a break of it is signalled, and counted; answers
//            "ok ADDR") |
//            leased (the lease on the file of the last "lease": "ok write",
//            "ok read" or "ok none", then the count of break signals) |
//            mapdev PATH SIZE [private] (the device file PATH opened
//            read-write, SIZE bytes of it mapped shared, or private, the
//            descriptor closed) |
//            readonly ADDR SIZE (the pages there made read-only) |
//            guard ADDR SIZE (guard pages installed there: a touch of one
//            kills the process; "error" where the kernel has none) |
//            cutmap PATH SIZE (PATH mapped as mapfile does, SIZE bytes of
//            anonymous read-write memory right after it; answers both
//            addresses: with an image file whose span ends inside the
//            anonymous part, one mapping is listed as two adjacent pieces) |
//            tick (a thread counts up a 64-bit "counter" every millisecond) |
//            threads N (N more threads that only sleep) |
//            dense-change K (every K-th dense place, the first included, gets
//            dense.value + 1, the others dense.value; K 0: all dense.value;
//            answers the count changed) |
//            exec PATH (the process runs the program PATH from now on, with
//            stdin and stdout kept: a new target prints its manifest and
//            "ready" again; answers only when the exec fails) |
//            nodump (the process makes itself non-dumpable, as a program
//            that changes its credentials is made) |
//            lower UID GID (run as root: the process becomes user UID of
//            group GID with no other groups, keeping root as its saved user
//            id and root's capabilities as permitted ones, as a set-user-id
//            root program that lowered its effective id) |
//            raise (takes the saved user id back as its effective one) |
//            drop (every user and group id becomes the real one, as a
//            set-user-id program that gives up its rights for good) |
//            quit
// WHERE is a manifest name or a 0x address. Answers: "ok [...]" or "error ...".
//
// Options:   --fill MB   add MB MiB of varied data in which one 4-byte value
//                        occurs exactly at the reported places.
//            --dense N   with --fill: a second 4-byte value (dense.value) at N
//                        places of the fill, dense.stride bytes apart from
//                        dense.first, leaving out the places near the fill's
//                        own hits (dense.last is the last place).
//            --hold MB   hold MB MiB of memory, every page written (a large
//                        game's worth, made fast: no values in it).
//            --objects N N small heap objects (malloc'd, two 8-byte words:
//                        a pointer to another object and a number) and
//                        heap blocks of numbers between them (objects.numbers
//                        bytes in all); objects.roots holds pointers to a few
//                        of them, and objects.target is an object reached
//                        from objects.roots[0] through two more objects.
//
// With KORV_TARGET_STAY set in its environment it does none of this: it
// stays, silent, until it is ended (started as a program the user runs, with
// no arguments and no input).
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <dlfcn.h>
#include <sys/prctl.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <link.h>
#include <malloc.h>
#include <map>
#include <sstream>
#include <string>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <pthread.h>
#include <time.h>

#ifndef MAP_FIXED_NOREPLACE
#define MAP_FIXED_NOREPLACE 0x100000
#endif
#ifndef MADV_PAGEOUT
#define MADV_PAGEOUT 21
#endif

extern "C" void* korv_lib_value_address();
extern "C" void* korv_lib_bss_address();
extern "C" std::uint32_t korv_lib_get();

namespace {

// The block of the "heap" command, until "trim".
unsigned char* gHeapBlock = nullptr;
std::size_t gHeapSize = 0;

// Global data: one of each value type.
std::uint8_t gInt8 = 123;
std::uint16_t gInt16 = 12345;
std::uint8_t gInt24[3] = {0x87, 0xD6, 0x12};  // 1234567
std::uint32_t gInt32 = 123456789;
std::uint64_t gInt64 = 1234567890123456789ull;
float gFloat = 3.25f;
std::uint8_t gReal48[6];
double gDouble = 1234.5678;
std::uint8_t gExtended[10];
// The same values in reversed byte order.
std::uint8_t gInt16R[2], gInt24R[3], gInt32R[4], gInt64R[8], gFloatR[4], gReal48R[6], gDoubleR[8],
    gExtendedR[10];

// Bases of the pointer chains of 1 to 5 levels.
std::uintptr_t gChain[6];
const std::uint32_t kChainOffsets[5] = {0x10, 0x28, 0x08, 0x40, 0x18};

// Texts.
const char kAnsiUtf8[] = "Gr\u00fc\u00dfe, K\u00e4se & \u00d6l \u2013 5 \u20ac";
char gTextAnsi[] = "Gr\xFC\xDF" "e, K\xE4se & \xD6l \x96 5 \x80";  // windows-1252
const char kOemUtf8[] = "\u041f\u0440\u0438\u0432\u0435\u0442 \u043c\u0438\u0440";
char gTextOem[] = "\x8F\xE0\xA8\xA2\xA5\xE2 \xAC\xA8\xE0";  // cp866
const char kUtf16Utf8[] = "\u041f\u0440\u0438\u0432\u0435\u0442, Welt! \u263a";
char16_t gTextUtf16[] = u"\u041f\u0440\u0438\u0432\u0435\u0442, Welt! \u263a";
char gTextZero[] = "Korvanta zero-terminated";
unsigned char gTextPascal[] = "\x0BPascal text";

std::map<std::string, std::uintptr_t> gNames;
std::vector<std::string> gManifest;
std::uintptr_t gReadOnly = 0;
const std::size_t kPage = 4096;

void Put(const std::string& key, const std::string& value) { gManifest.push_back(key + "=" + value); }
std::string Hex(std::uint64_t v) {
  char b[32];
  std::snprintf(b, sizeof b, "0x%" PRIX64, v);
  return b;
}
// Reads whatever the caller names, also past the end of a variable, as the
// tests' own reads of this process do: not a fault for AddressSanitizer.
__attribute__((no_sanitize_address)) std::string HexBytes(const void* p, std::size_t n) {
  std::string s;
  char b[4];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02X", static_cast<const unsigned char*>(p)[i]);
    s += b;
  }
  return s;
}
void Name(const std::string& key, const void* p) {
  gNames[key] = reinterpret_cast<std::uintptr_t>(p);
  Put(key, Hex(reinterpret_cast<std::uintptr_t>(p)));
}
template <typename T>
void Value(const std::string& key, const T& v) {
  std::ostringstream s;
  s.precision(17);
  s << +v;
  Put(key + ".value", s.str());
}
void Reverse(const void* from, void* to, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    static_cast<std::uint8_t*>(to)[i] = static_cast<const std::uint8_t*>(from)[n - 1 - i];
}

// 6-byte real: exponent byte (bias 129), 39-bit fraction, sign in the top bit.
void ToReal48(double d, std::uint8_t out[6]) {
  std::memset(out, 0, 6);
  if (d == 0) return;
  std::uint64_t bits;
  std::memcpy(&bits, &d, 8);
  const int exp = static_cast<int>((bits >> 52) & 0x7FF) - 1023 + 129;
  const std::uint64_t frac = (bits & ((1ull << 52) - 1)) >> 13;
  const std::uint64_t rest = frac | (static_cast<std::uint64_t>(bits >> 63) << 39);
  out[0] = static_cast<std::uint8_t>(exp);
  for (int i = 0; i < 5; ++i) out[1 + i] = static_cast<std::uint8_t>(rest >> (8 * i));
}

void* MapPages(std::size_t size, int prot, void* at = nullptr, int extra = 0) {
  void* p = ::mmap(at, size, prot, MAP_PRIVATE | MAP_ANONYMOUS | extra, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

void Globals() {
  Name("int8", &gInt8);
  Value("int8", gInt8);
  Name("int16", &gInt16);
  Value("int16", gInt16);
  Name("int24", gInt24);
  Put("int24.value", "1234567");
  Name("int32", &gInt32);
  Value("int32", gInt32);
  Name("int64", &gInt64);
  Value("int64", gInt64);
  Name("float", &gFloat);
  Value("float", gFloat);
  ToReal48(1234.5, gReal48);
  Name("real48", gReal48);
  Put("real48.value", "1234.5");
  Put("real48.bytes", HexBytes(gReal48, 6));
  Name("double", &gDouble);
  Value("double", gDouble);
  const long double ext = 98765.4321L;
  std::memcpy(gExtended, &ext, 10);
  Name("extended", gExtended);
  Put("extended.value", "98765.4321");
  Put("extended.bytes", HexBytes(gExtended, 10));
  struct { const char* name; const void* from; void* to; std::size_t n; } reversed[] = {
      {"int16r", &gInt16, gInt16R, 2},       {"int24r", gInt24, gInt24R, 3},
      {"int32r", &gInt32, gInt32R, 4},       {"int64r", &gInt64, gInt64R, 8},
      {"floatr", &gFloat, gFloatR, 4},       {"real48r", gReal48, gReal48R, 6},
      {"doubler", &gDouble, gDoubleR, 8},    {"extendedr", gExtended, gExtendedR, 10}};
  for (const auto& r : reversed) {
    Reverse(r.from, r.to, r.n);
    Name(r.name, r.to);
    Put(std::string(r.name) + ".bytes", HexBytes(r.to, r.n));
  }
}

void Texts() {
  Name("text_ansi", gTextAnsi);
  Put("text_ansi.size", std::to_string(std::strlen(gTextAnsi)));
  Put("text_ansi.utf8", kAnsiUtf8);
  Name("text_oem", gTextOem);
  Put("text_oem.size", std::to_string(std::strlen(gTextOem)));
  Put("text_oem.utf8", kOemUtf8);
  Name("text_utf16", gTextUtf16);
  Put("text_utf16.size", std::to_string(sizeof gTextUtf16 - sizeof(char16_t)));
  Put("text_utf16.utf8", kUtf16Utf8);
  Name("text_zero", gTextZero);
  Put("text_zero.utf8", gTextZero);
  Name("text_pascal", gTextPascal);
  Put("text_pascal.utf8", std::string(reinterpret_cast<char*>(gTextPascal) + 1, gTextPascal[0]));
}

void Heap() {
  // Held in a global for the target's life (a leak check sees it held).
  static unsigned char* const block = static_cast<unsigned char*>(std::calloc(1, 4096));
  const std::uint32_t i32 = 987654321;
  const double d = -0.5;
  std::memcpy(block + 0x100, &i32, 4);
  std::memcpy(block + 0x108, &d, 8);
  Name("heap", block);
  Name("heap_int32", block + 0x100);
  Put("heap_int32.value", "987654321");
  Name("heap_double", block + 0x108);
  Put("heap_double.value", "-0.5");

  for (int level = 1; level <= 5; ++level) {
    std::vector<unsigned char*> blocks;
    for (int k = 0; k < level; ++k) blocks.push_back(static_cast<unsigned char*>(std::calloc(1, 256)));
    gChain[level] = reinterpret_cast<std::uintptr_t>(blocks[0]);
    std::string offsets;
    for (int k = 0; k < level; ++k) {
      if (k + 1 < level)
        std::memcpy(blocks[k] + kChainOffsets[k], &blocks[k + 1], sizeof(std::uintptr_t));
      char b[16];
      std::snprintf(b, sizeof b, "%s%X", k ? "," : "", kChainOffsets[k]);
      offsets += b;
    }
    unsigned char* target = blocks[level - 1] + kChainOffsets[level - 1];
    const std::uint32_t value = 1000u * level + 7;
    std::memcpy(target, &value, 4);
    const std::string key = "chain" + std::to_string(level);
    Name(key, &gChain[level]);
    Put(key + ".offsets", offsets);
    Put(key + ".address", Hex(reinterpret_cast<std::uintptr_t>(target)));
    Put(key + ".value", std::to_string(value));
  }
}

void Pages() {
  auto* ro = static_cast<unsigned char*>(MapPages(kPage, PROT_READ | PROT_WRITE));
  if (ro) {
    for (std::size_t i = 0; i < kPage; ++i) ro[i] = static_cast<unsigned char>(i * 13);
    const std::uint32_t v = 0x600DCAFE;
    std::memcpy(ro + 0x80, &v, 4);
    ::mprotect(ro, kPage, PROT_READ);
    gReadOnly = reinterpret_cast<std::uintptr_t>(ro);
    Name("ro", ro);
    Name("ro_int32", ro + 0x80);
    Put("ro_int32.value", std::to_string(v));
  }
  // Three pages with the middle one unmapped.
  auto* hole = static_cast<unsigned char*>(MapPages(3 * kPage, PROT_READ | PROT_WRITE));
  if (hole) {
    std::memset(hole, 0x11, kPage);
    std::memset(hole + 2 * kPage, 0x22, kPage);
    ::munmap(hole + kPage, kPage);
    Name("hole", hole);
    Put("hole.page", std::to_string(kPage));
  }
  // Reserved memory: an anonymous mapping without any access.
  void* reserved = MapPages(16 * kPage, PROT_NONE);
  if (reserved) {
    Name("reserved", reserved);
    Put("reserved.size", std::to_string(16 * kPage));
  }
  // A region at a fixed address, as an emulator's RAM would be.
  const std::uintptr_t fixedAt = 0x20000000;
  const std::size_t fixedSize = 0x100000;
  auto* fixed = static_cast<unsigned char*>(
      MapPages(fixedSize, PROT_READ | PROT_WRITE, reinterpret_cast<void*>(fixedAt), MAP_FIXED_NOREPLACE));
  if (fixed && reinterpret_cast<std::uintptr_t>(fixed) != fixedAt) {
    ::munmap(fixed, fixedSize);  // a kernel that ignores the flag put it elsewhere
    fixed = nullptr;
  }
  if (fixed) {
    for (std::size_t i = 0; i < fixedSize; ++i) fixed[i] = static_cast<unsigned char>(i ^ (i >> 8));
    const std::uint32_t v = 0x13579BDF;
    std::memcpy(fixed + 0x1234, &v, 4);
    Name("fixed", fixed);
    Put("fixed.size", std::to_string(fixedSize));
    Name("fixed_int32", fixed + 0x1234);
    Put("fixed_int32.value", std::to_string(v));
  } else {
    Put("fixed", "none");
  }
}

int LibraryPart(dl_phdr_info* info, std::size_t, void* data) {
  if (!info->dlpi_name || !std::strstr(info->dlpi_name, "korv_target_lib")) return 0;
  std::uint64_t lo = UINT64_MAX, hi = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    lo = std::min<std::uint64_t>(lo, ph.p_vaddr & ~std::uint64_t(kPage - 1));
    hi = std::max<std::uint64_t>(hi, (ph.p_vaddr + ph.p_memsz + kPage - 1) & ~std::uint64_t(kPage - 1));
  }
  auto* out = static_cast<std::uint64_t*>(data);
  out[0] = info->dlpi_addr + lo;
  out[1] = hi - lo;
  return 1;
}

void Library() {
  Name("lib_value", korv_lib_value_address());
  Put("lib_value.value", std::to_string(korv_lib_get()));
  Name("lib_bss", korv_lib_bss_address());
  std::uint64_t span[2] = {0, 0};
  ::dl_iterate_phdr(LibraryPart, span);
  Put("lib.base", Hex(span[0]));
  Put("lib.size", Hex(span[1]));
}

std::size_t gDenseCount = 0;
unsigned char* gFill = nullptr;
std::size_t gFillSize = 0;
constexpr std::uint32_t kDenseValue = 0x61C88647;  // four different bytes
constexpr std::size_t kDenseStride = 100;
constexpr std::size_t kDenseFirst = 16;

// The fill's own hit of MiB k.
std::size_t FillHit(std::size_t k) { return (k << 20) + 0x1000 + ((k * 0x2D4) & 0xFFC); }

// The dense places in order: f(offset) for each, until N or the fill's end.
template <typename F>
std::size_t EachDensePlace(F f) {
  std::size_t n = 0;
  for (std::size_t at = kDenseFirst; n < gDenseCount && at + 4 <= gFillSize; at += kDenseStride) {
    const std::size_t hit = FillHit(at >> 20);
    if (at + 8 > hit && at < hit + 8) continue;  // keep clear of the fill's own hit
    f(at, n);
    ++n;
  }
  return n;
}

// Varied data in which `value` occurs only where planted.
void Fill(std::size_t mib) {
  const std::size_t size = mib << 20;
  auto* p = static_cast<unsigned char*>(MapPages(size, PROT_READ | PROT_WRITE));
  if (!p) {
    Put("fill", "none");
    return;
  }
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  for (std::size_t i = 0; i < size; i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    std::memcpy(p + i, &x, 8);
  }
  const std::uint32_t value = 0x7E5A3C19;  // four different bytes: no overlapping copies
  const std::uint32_t dense = kDenseValue;
  // A load per place, not a memcmp call: a sanitized build checks every
  // call of it, and this runs once per byte of the fill.
  for (std::size_t i = 0; i + 4 <= size; ++i) {
    std::uint32_t here;
    std::memcpy(&here, p + i, 4);
    if (here == value || (gDenseCount && here == dense)) p[i] ^= 0xFF;
  }
  std::string hits;
  for (std::size_t k = 0; k < mib; ++k) {
    const std::size_t at = FillHit(k);
    std::memcpy(p + at, &value, 4);
    hits += (k ? "," : "") + Hex(reinterpret_cast<std::uintptr_t>(p + at));
  }
  Name("fill", p);
  Put("fill.size", std::to_string(size));
  Put("fill.value", Hex(value));
  Put("fill.hits", hits);
  gFill = p;
  gFillSize = size;
  if (gDenseCount) {
    std::size_t last = 0;
    gDenseCount = EachDensePlace([&](std::size_t at, std::size_t) {
      std::memcpy(p + at, &dense, 4);
      last = at;
    });
    Put("dense.value", Hex(dense));
    Put("dense.count", std::to_string(gDenseCount));
    Name("dense.first", p + kDenseFirst);
    Put("dense.stride", std::to_string(kDenseStride));
    Name("dense.last", p + last);
  }
}

volatile std::uint64_t gCounter = 0;
bool gTicking = false;

void* Tick(void*) {
  const timespec ms{0, 1000000};
  for (;;) {
    gCounter = gCounter + 1;
    ::nanosleep(&ms, nullptr);
  }
  return nullptr;
}

// The blank areas; their pages are handed back over and over, so that a
// pass that reads them holds only what it read since the last round. The
// program stops the target during a pass: the rounds run in a process of
// their own that shares the target's memory (clone with CLONE_VM, no thread
// of it), which a stop of the target does not reach, and which ends with it.
constexpr int kMaxBlanks = 8;
void* gBlankAt[kMaxBlanks];
std::size_t gBlankSize[kMaxBlanks];
std::atomic<int> gBlankCount{0};
bool gBlanking = false;

int Blanker(void*) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  const timespec pause{0, 1000000};
  for (;;) {
    if (::getppid() == 1) ::_exit(0);
    const int n = gBlankCount.load(std::memory_order_acquire);
    for (int i = 0; i < n; ++i) ::syscall(SYS_madvise, gBlankAt[i], gBlankSize[i], MADV_DONTNEED);
    ::syscall(SYS_nanosleep, &pause, nullptr);
  }
}

bool StartBlanker() {
  constexpr std::size_t kStack = 64 * 1024;
  void* stack = MapPages(kStack, PROT_READ | PROT_WRITE);
  return stack && ::clone(Blanker, static_cast<char*>(stack) + kStack, CLONE_VM | SIGCHLD, nullptr) > 0;
}

void* Sleeper(void*) {
  for (;;) ::pause();
  return nullptr;
}

// A thread with a small stack, so that hundreds fit in a 32-bit target.
// The mappings of the last "mappings" command, and what "replace" did to them.
unsigned char* gMappings = nullptr;
std::size_t gMappingCount = 0, gReplaceStep = 4;
std::uint32_t gMappingValue = 0;
std::atomic<bool> gReplacing{false};
std::atomic<std::size_t> gReplaced{0};
std::vector<void*> gReplacements;

// A mapping's first page written: its first byte 1, the value (if any) at 0x100.
void FillMapping(unsigned char* p, std::uint32_t value) {
  p[0] = 1;
  if (value != 0) std::memcpy(p + 0x100, &value, 4);
}

// Every gReplaceStep-th mapping from the second on goes, and a new one of
// two pages is mapped wherever the system puts it, holding another value.
void* ReplaceMappings(void*) {
  for (std::size_t i = 1; i < gMappingCount; i += gReplaceStep) {
    ::munmap(gMappings + 3 * i * kPage, 2 * kPage);
    void* q = ::mmap(nullptr, 2 * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (q != MAP_FAILED) {
      FillMapping(static_cast<unsigned char*>(q), gMappingValue + 1);
      gReplacements.push_back(q);
    }
    gReplaced = gReplaced + 1;
  }
  gReplacing = false;
  return nullptr;
}

bool StartThread(void* (*body)(void*)) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 64 * 1024);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t t;
  const bool ok = ::pthread_create(&t, &attr, body, nullptr) == 0;
  pthread_attr_destroy(&attr);
  return ok;
}

// A plain window: the X library is loaded only when asked, so that the
// target needs no X library to start (the i386 build has none).
std::string OpenWindow(const std::string& display, const std::string& title) {
  struct Cookie { unsigned int sequence; };
  struct Screen { std::uint32_t root; };
  struct ScreenIterator { Screen* data; int rem; int index; };
  struct AtomReply { std::uint8_t type, pad; std::uint16_t seq; std::uint32_t length, atom; };
  void* xcb = ::dlopen("libxcb.so.1", RTLD_NOW);
  if (!xcb) return "error no X library";
  auto fn = [xcb](const char* name) { return ::dlsym(xcb, name); };
  auto connect = reinterpret_cast<void* (*)(const char*, int*)>(fn("xcb_connect"));
  auto hasError = reinterpret_cast<int (*)(void*)>(fn("xcb_connection_has_error"));
  auto setup = reinterpret_cast<const void* (*)(void*)>(fn("xcb_get_setup"));
  auto roots = reinterpret_cast<ScreenIterator (*)(const void*)>(fn("xcb_setup_roots_iterator"));
  auto newId = reinterpret_cast<std::uint32_t (*)(void*)>(fn("xcb_generate_id"));
  auto create = reinterpret_cast<Cookie (*)(void*, std::uint8_t, std::uint32_t, std::uint32_t, std::int16_t,
                                            std::int16_t, std::uint16_t, std::uint16_t, std::uint16_t,
                                            std::uint16_t, std::uint32_t, std::uint32_t, const void*)>(
      fn("xcb_create_window"));
  auto change = reinterpret_cast<Cookie (*)(void*, std::uint8_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                            std::uint8_t, std::uint32_t, const void*)>(fn("xcb_change_property"));
  auto intern = reinterpret_cast<Cookie (*)(void*, std::uint8_t, std::uint16_t, const char*)>(fn("xcb_intern_atom"));
  auto internReply = reinterpret_cast<AtomReply* (*)(void*, Cookie, void*)>(fn("xcb_intern_atom_reply"));
  auto map = reinterpret_cast<Cookie (*)(void*, std::uint32_t)>(fn("xcb_map_window"));
  auto flush = reinterpret_cast<int (*)(void*)>(fn("xcb_flush"));
  if (!connect || !hasError || !setup || !roots || !newId || !create || !change || !intern || !internReply ||
      !map || !flush)
    return "error incomplete X library";
  void* c = connect(display.c_str(), nullptr);
  if (!c || hasError(c)) return "error no X display";
  auto atom = [&](const char* name) {
    AtomReply* r = internReply(c, intern(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const std::uint32_t a = r ? r->atom : 0;
    std::free(r);
    return a;
  };
  const std::uint32_t root = roots(setup(c)).data->root;
  const std::uint32_t w = newId(c);
  create(c, 0, w, root, 0, 0, 240, 60, 0, 1 /* InputOutput */, 0, 0, nullptr);
  const std::uint32_t kString = 31, kCardinal = 6, kWmName = 39;
  const std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
  change(c, 0, w, kWmName, kString, 8, static_cast<std::uint32_t>(title.size()), title.data());
  change(c, 0, w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, static_cast<std::uint32_t>(title.size()),
         title.data());
  change(c, 0, w, atom("_NET_WM_PID"), kCardinal, 32, 1, &pid);
  map(c, w);
  flush(c);
  // The connection stays open for the target's life: the window goes with it.
  return "ok " + Hex(w);
}

bool ParseHexBytes(const std::string& s, std::vector<unsigned char>& out) {
  if (s.size() % 2) return false;
  out.clear();
  for (std::size_t i = 0; i < s.size(); i += 2) {
    char* end = nullptr;
    const std::string two = s.substr(i, 2);
    const unsigned long v = std::strtoul(two.c_str(), &end, 16);
    if (*end) return false;
    out.push_back(static_cast<unsigned char>(v));
  }
  return true;
}

bool Where(const std::string& s, std::uintptr_t& addr) {
  const auto it = gNames.find(s);
  if (it != gNames.end()) {
    addr = it->second;
    return true;
  }
  char* end = nullptr;
  addr = static_cast<std::uintptr_t>(std::strtoull(s.c_str(), &end, 0));
  return !s.empty() && *end == '\0';
}

// Memory files and leases: the last leased file's descriptor, and the
// signals that asked for its lease to be broken.
int gLeaseFd = -1;
volatile std::sig_atomic_t gLeaseBreaks = 0;

void CountLeaseBreak(int) { gLeaseBreaks = gLeaseBreaks + 1; }

// A memory file made as "memfile" says; its descriptor, or -1 with why.
int MakeMemoryFile(const std::string& what, std::size_t size, std::string& why) {
  int fd = -1;
  if (what == "memfd")
    fd = static_cast<int>(::syscall(SYS_memfd_create, "korv_target", 1u /* MFD_CLOEXEC */));
  else if (what.rfind("shm:", 0) == 0)
    fd = ::shm_open(what.c_str() + 4, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  else
    fd = ::open(what.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    why = std::string("error no memory file: ") + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

std::string MemoryFileCommand(const std::string& cmd, const std::string& line) {
  std::istringstream in(line);
  std::string name, what, how;
  std::size_t size = 0;
  in >> name >> what >> size >> how;
  if (cmd == "leased") {
    if (gLeaseFd < 0) return "error no lease";
    const int held = ::fcntl(gLeaseFd, F_GETLEASE);
    const char* text = held == F_WRLCK ? "write" : held == F_RDLCK ? "read" : "none";
    return std::string("ok ") + text + " " + std::to_string(static_cast<long>(gLeaseBreaks));
  }
  if (cmd == "mapdev") {
    const int fd = ::open(what.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return std::string("error cannot open: ") + std::strerror(errno);
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, how == "private" ? MAP_PRIVATE : MAP_SHARED, fd, 0);
    ::close(fd);
    return p != MAP_FAILED ? "ok " + Hex(reinterpret_cast<std::uintptr_t>(p)) : std::string("error map failed");
  }
  const bool unmapped = how.find("+unmapped") != std::string::npos;
  if (cmd == "lease") how = how.rfind("private", 0) == 0 ? "private+keep" : "shared+keep";
  const bool shared = how.rfind("shared", 0) == 0, keep = how.find("+keep") != std::string::npos;
  if (what.empty() || size == 0 || (!shared && how.rfind("private", 0) != 0)) return "error " + cmd + " WHAT SIZE HOW";
  std::string why;
  int fd = MakeMemoryFile(what, size, why);
  if (fd < 0) return why;
  if (unmapped) {
    const std::vector<char> page(4096, '\xA5');
    if (::pwrite(fd, page.data(), page.size(), static_cast<off_t>(size / 4 / 4096 * 4096)) != 4096) {
      ::close(fd);
      return "error pwrite failed";
    }
  }
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, (shared ? MAP_SHARED : MAP_PRIVATE) | MAP_NORESERVE, fd, 0);
  if (p == MAP_FAILED) {
    ::close(fd);
    return "error map failed";
  }
  if (cmd == "lease") {
    // A lease is taken only on a descriptor whose open counted as a writer:
    // a memfd's own does not, one opened again through it does.
    if (what == "memfd") {
      const int again = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDWR | O_CLOEXEC);
      ::close(fd);
      if (again < 0) {
        ::munmap(p, size);
        return std::string("error reopen: ") + std::strerror(errno);
      }
      fd = again;
    }
    struct sigaction sa {};
    sa.sa_handler = CountLeaseBreak;
    // The command loop's read goes on after the signal.
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGRTMIN, &sa, nullptr);
    if (::fcntl(fd, F_SETSIG, SIGRTMIN) != 0 || ::fcntl(fd, F_SETLEASE, F_WRLCK) != 0) {
      const std::string err = std::string("error lease: ") + std::strerror(errno);
      ::munmap(p, size);
      ::close(fd);
      return err;
    }
    if (gLeaseFd >= 0) ::close(gLeaseFd);
    gLeaseFd = fd;
    gLeaseBreaks = 0;
    return "ok " + Hex(reinterpret_cast<std::uintptr_t>(p));
  }
  if (!keep) ::close(fd);
  return "ok " + Hex(reinterpret_cast<std::uintptr_t>(p)) + " " + std::to_string(keep ? fd : -1);
}

// Reads the first bytes of a mapped file, as a loader reads an image's
// headers through its mapping: the page is present from then on.
void TouchHeaders(const void* p) {
  const volatile unsigned char* bytes = static_cast<const volatile unsigned char*>(p);
  static_cast<void>(bytes[0]);
}

std::string Command(const std::string& line) {
  std::istringstream in(line);
  std::string cmd, a, b;
  in >> cmd >> a >> b;
  std::uintptr_t addr = 0;
  if (cmd == "ping") return "ok";
  if (cmd == "get") {
    const std::size_t len = std::strtoul(b.c_str(), nullptr, 0);
    if (!Where(a, addr)) return "error unknown place";
    return "ok " + HexBytes(reinterpret_cast<void*>(addr), len);
  }
  if (cmd == "set") {
    std::vector<unsigned char> bytes;
    if (!Where(a, addr)) return "error unknown place";
    if (!ParseHexBytes(b, bytes)) return "error bad bytes";
    const bool ro = gReadOnly && addr >= gReadOnly && addr < gReadOnly + kPage;
    if (ro) ::mprotect(reinterpret_cast<void*>(gReadOnly), kPage, PROT_READ | PROT_WRITE);
    std::memcpy(reinterpret_cast<void*>(addr), bytes.data(), bytes.size());
    if (ro) ::mprotect(reinterpret_cast<void*>(gReadOnly), kPage, PROT_READ);
    return "ok";
  }
  if (cmd == "alloc") {
    void* p = std::calloc(1, std::strtoul(a.c_str(), nullptr, 0));
    return p ? "ok " + Hex(reinterpret_cast<std::uintptr_t>(p)) : "error no memory";
  }
  if (cmd == "free") {
    if (!Where(a, addr)) return "error unknown place";
    std::free(reinterpret_cast<void*>(addr));
    return "ok";
  }
  if (cmd == "map") {
    int prot = PROT_NONE;
    if (b.find('r') != std::string::npos) prot |= PROT_READ;
    if (b.find('w') != std::string::npos) prot |= PROT_WRITE;
    if (b.find('x') != std::string::npos) prot |= PROT_EXEC;
    void* p = MapPages(std::strtoul(a.c_str(), nullptr, 0), prot);
    return p ? "ok " + Hex(reinterpret_cast<std::uintptr_t>(p)) : "error map failed";
  }
  if (cmd == "blank") {
    const std::size_t size = std::strtoul(a.c_str(), nullptr, 0);
    const int n = gBlankCount.load();
    if (n == kMaxBlanks) return "error too many blank areas";
    const int fd = ::open("/dev/zero", O_RDWR | O_CLOEXEC);
    if (fd < 0) return "error no /dev/zero";
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_NORESERVE, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED) return "error map failed";
    gBlankAt[n] = p;
    gBlankSize[n] = size;
    gBlankCount.store(n + 1, std::memory_order_release);
    if (!gBlanking && !StartBlanker()) return "error no blanking process";
    gBlanking = true;
    return "ok " + Hex(reinterpret_cast<std::uintptr_t>(p));
  }
  if (cmd == "sparse") {
    const std::size_t size = std::strtoull(a.c_str(), nullptr, 0);
    if (b.empty() || b == "small") {
      void* p = MapPages(size, PROT_READ | PROT_WRITE, nullptr, MAP_NORESERVE);
      if (p && !b.empty() && ::madvise(p, size, MADV_NOHUGEPAGE) != 0) return std::string("error madvise: ") + std::strerror(errno);
      return p ? "ok " + Hex(reinterpret_cast<std::uintptr_t>(p)) : "error map failed";
    }
    if (b != "huge") return "error sparse SIZE [small|huge]";
    // Reserved 2 MiB larger, and cut to start on a boundary.
    constexpr std::size_t kHuge = 2 * 1024 * 1024;
    auto* p = static_cast<unsigned char*>(MapPages(size + kHuge, PROT_READ | PROT_WRITE, nullptr, MAP_NORESERVE));
    if (!p) return "error map failed";
    const std::size_t lead = (kHuge - reinterpret_cast<std::uintptr_t>(p) % kHuge) % kHuge;
    if (lead > 0) ::munmap(p, lead);
    ::munmap(p + lead + size, kHuge - lead);
    if (::madvise(p + lead, size, MADV_HUGEPAGE) != 0) return std::string("error madvise: ") + std::strerror(errno);
    return "ok " + Hex(reinterpret_cast<std::uintptr_t>(p + lead));
  }
  if (cmd == "mappings") {
    const std::size_t n = std::strtoull(a.c_str(), nullptr, 0);
    if (n == 0) return "error mappings N";
    if (gReplacing.load()) return "error still replacing";
    // One reservation, then every third page given back: two-page mappings
    // with a hole after each.
    auto* p = static_cast<unsigned char*>(MapPages(3 * n * kPage, PROT_READ | PROT_WRITE, nullptr, MAP_NORESERVE));
    if (!p) return "error map failed";
    gMappings = p;
    gMappingCount = n;
    gMappingValue = b.empty() ? 0 : static_cast<std::uint32_t>(std::strtoul(b.c_str(), nullptr, 0));
    for (std::size_t i = 0; i < n; ++i) {
      if (::munmap(p + (3 * i + 2) * kPage, kPage) != 0) return std::string("error munmap: ") + std::strerror(errno);
      FillMapping(p + 3 * i * kPage, gMappingValue);
    }
    return "ok " + Hex(reinterpret_cast<std::uintptr_t>(p));
  }
  if (cmd == "replace") {
    const std::size_t step = std::strtoull(a.c_str(), nullptr, 0);
    if (!gMappings || step == 0) return "error replace STEP after mappings";
    if (gReplacing.exchange(true)) return "error still replacing";
    gReplaceStep = step;
    gReplaced = 0;
    if (!StartThread(ReplaceMappings)) {
      gReplacing = false;
      return "error no thread";
    }
    return "ok";
  }
  if (cmd == "replaced") {
    while (gReplacing.load()) ::usleep(1000);
    return "ok " + std::to_string(gReplaced.load());
  }
  if (cmd == "restore") {
    if (gReplacing.load()) return "error still replacing";
    for (void* q : gReplacements) ::munmap(q, 2 * kPage);
    gReplacements.clear();
    for (std::size_t i = 1, n = 0; gMappings && n < gReplaced; i += gReplaceStep, ++n) {
      unsigned char* at = gMappings + 3 * i * kPage;
      void* q = ::mmap(at, 2 * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
      if (q != at) return "error restore failed";
      FillMapping(at, gMappingValue);
    }
    gReplaced = 0;
    return "ok";
  }
  if (cmd == "dontneed" || cmd == "pageout" || cmd == "nohuge") {
    if (!Where(a, addr)) return "error unknown place";
    const int advice = cmd == "dontneed" ? MADV_DONTNEED : cmd == "pageout" ? MADV_PAGEOUT : MADV_NOHUGEPAGE;
    return ::madvise(reinterpret_cast<void*>(addr), std::strtoull(b.c_str(), nullptr, 0), advice) == 0
               ? "ok" : "error madvise failed";
  }
  if (cmd == "unmap") {
    if (!Where(a, addr)) return "error unknown place";
    return ::munmap(reinterpret_cast<void*>(addr), std::strtoul(b.c_str(), nullptr, 0)) == 0
               ? "ok" : "error unmap failed";
  }
  if (cmd == "mapfile") {  // a file mapped as a program image would be (read-only, private)
    const int fd = ::open(a.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size == 0) {
      if (fd >= 0) ::close(fd);
      return "error cannot open";
    }
    void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED) return "error map failed";
    TouchHeaders(p);
    return "ok " + Hex(reinterpret_cast<std::uintptr_t>(p));
  }
  if (cmd == "heap") {
    // The answer's room first: nothing the answer needs is taken from the
    // heap after the block, so that the trim can give the block back.
    std::string answer;
    answer.reserve(64);
    gHeapSize = std::strtoull(a.c_str(), nullptr, 0);
    gHeapBlock = static_cast<unsigned char*>(std::malloc(gHeapSize));
    if (!gHeapBlock) return "error no memory";
    answer += "ok ";
    answer += Hex(reinterpret_cast<std::uintptr_t>(gHeapBlock));
    return answer;
  }
  if (cmd == "trim") {
    if (!gHeapBlock) return "error no heap block";
    const auto middle = reinterpret_cast<std::uintptr_t>(gHeapBlock) + gHeapSize / 2;
    std::free(gHeapBlock);
    gHeapBlock = nullptr;
    ::malloc_trim(0);
    // A page that is not mapped any more is refused (another allocator,
    // a sanitizer's, may keep it).
    unsigned char state = 0;
    const bool gone = ::mincore(reinterpret_cast<void*>(middle & ~(kPage - 1)), kPage, &state) != 0 && errno == ENOMEM;
    return gone ? "ok gone" : "ok kept";
  }
  if (cmd == "mapover") {
    if (!Where(a, addr)) return "error unknown place";
    const int fd = ::open(b.c_str(), O_RDWR | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size == 0) {
      if (fd >= 0) ::close(fd);
      return "error cannot open";
    }
    void* p = ::mmap(reinterpret_cast<void*>(addr), static_cast<std::size_t>(st.st_size), PROT_READ | PROT_WRITE,
                     MAP_SHARED | MAP_FIXED, fd, 0);
    ::close(fd);
    return p != MAP_FAILED ? "ok" : "error map failed";
  }
  if (cmd == "shared" || cmd == "memfd") {
    const std::size_t size = std::strtoull(a.c_str(), nullptr, 0);
    int fd = -1;
    if (cmd == "memfd") {
      fd = static_cast<int>(::syscall(SYS_memfd_create, "korv_target", 1u /* MFD_CLOEXEC */));
      if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
        if (fd >= 0) ::close(fd);
        return "error no memory file";
      }
    }
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_NORESERVE | (fd < 0 ? MAP_ANONYMOUS : 0),
                     fd, 0);
    if (fd >= 0) ::close(fd);
    return p != MAP_FAILED ? "ok " + Hex(reinterpret_cast<std::uintptr_t>(p)) : "error map failed";
  }
  if (cmd == "memfile" || cmd == "lease" || cmd == "leased" || cmd == "mapdev") return MemoryFileCommand(cmd, line);
  if (cmd == "readonly") {
    if (!Where(a, addr)) return "error unknown place";
    return ::mprotect(reinterpret_cast<void*>(addr), std::strtoull(b.c_str(), nullptr, 0), PROT_READ) == 0
               ? "ok" : std::string("error mprotect: ") + std::strerror(errno);
  }
  if (cmd == "guard") {
    if (!Where(a, addr)) return "error unknown place";
    constexpr int kGuardInstall = 102;  // MADV_GUARD_INSTALL
    return ::madvise(reinterpret_cast<void*>(addr), std::strtoull(b.c_str(), nullptr, 0), kGuardInstall) == 0
               ? "ok" : std::string("error guard: ") + std::strerror(errno);
  }
  if (cmd == "cutmap") {
    const int fd = ::open(a.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    const std::size_t anon = std::strtoul(b.c_str(), nullptr, 0);
    if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size == 0 || anon == 0) {
      if (fd >= 0) ::close(fd);
      return "error cannot open";
    }
    const std::size_t fileSize = (static_cast<std::size_t>(st.st_size) + kPage - 1) & ~(kPage - 1);
    // One reservation first, so that both parts land next to each other.
    auto* at = static_cast<unsigned char*>(::mmap(nullptr, fileSize + anon, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (at == MAP_FAILED) {
      ::close(fd);
      return "error map failed";
    }
    void* file = ::mmap(at, fileSize, PROT_READ, MAP_PRIVATE | MAP_FIXED, fd, 0);
    ::close(fd);
    void* rest = ::mmap(at + fileSize, anon, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (file == MAP_FAILED || rest == MAP_FAILED) return "error map failed";
    TouchHeaders(file);
    return "ok " + Hex(reinterpret_cast<std::uintptr_t>(file)) + " " + Hex(reinterpret_cast<std::uintptr_t>(rest));
  }
  if (cmd == "tick") {
    if (!gTicking && !StartThread(Tick)) return "error no thread";
    gTicking = true;
    gNames["counter"] = reinterpret_cast<std::uintptr_t>(&gCounter);
    return "ok " + Hex(reinterpret_cast<std::uintptr_t>(&gCounter));
  }
  if (cmd == "threads") {
    const unsigned long n = std::strtoul(a.c_str(), nullptr, 0);
    for (unsigned long i = 0; i < n; ++i)
      if (!StartThread(Sleeper)) return "error thread " + std::to_string(i);
    return "ok";
  }
  if (cmd == "dense-change") {
    const std::size_t every = std::strtoul(a.c_str(), nullptr, 0);
    if (!gDenseCount) return "error no dense places";
    const std::uint32_t values[2] = {kDenseValue, kDenseValue + 1};
    std::size_t count = 0;
    EachDensePlace([&](std::size_t at, std::size_t i) {
      const bool change = every != 0 && i % every == 0;
      std::memcpy(gFill + at, &values[change], 4);
      count += change;
    });
    return "ok " + std::to_string(count);
  }
  if (cmd == "window") {
    const std::size_t title = line.find(' ', 7);
    if (a.empty() || title == std::string::npos) return "error window DISPLAY TITLE";
    return OpenWindow(a, line.substr(title + 1));
  }
  if (cmd == "exec") {
    if (a.empty()) return "error exec PATH";
    char* argv[] = {a.data(), nullptr};
    ::execv(a.c_str(), argv);
    return std::string("error exec: ") + std::strerror(errno);
  }
  if (cmd == "nodump") return ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0 ? "ok" : "error prctl failed";
  if (cmd == "lower") {
    const auto uid = static_cast<uid_t>(std::strtoul(a.c_str(), nullptr, 10));
    const auto gid = static_cast<gid_t>(std::strtoul(b.c_str(), nullptr, 10));
    if (a.empty() || b.empty()) return "error lower UID GID";
    if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, 0) != 0)
      return std::string("error lower: ") + std::strerror(errno);
    return "ok";
  }
  if (cmd == "drop") {
    const gid_t g = ::getgid();
    const uid_t u = ::getuid();
    if (::setresgid(g, g, g) != 0 || ::setresuid(u, u, u) != 0) return std::string("error drop: ") + std::strerror(errno);
    return "ok";
  }
  if (cmd == "raise") {
    uid_t r = 0, e = 0, saved = 0;
    if (::getresuid(&r, &e, &saved) != 0 || ::setresuid(static_cast<uid_t>(-1), saved, static_cast<uid_t>(-1)) != 0)
      return std::string("error raise: ") + std::strerror(errno);
    return "ok";
  }
  if (cmd == "quit") return "ok";
  return "error unknown command";
}

}  // namespace

// A signal that ends the target says who sent it, on the test's output:
// a target ended from outside is otherwise only a gone process.
void SaySender(int sig, siginfo_t* info, void*) {
  char line[96];
  const int n = std::snprintf(line, sizeof line, "korv_target %d: signal %d from pid %d\n", static_cast<int>(::getpid()),
                              sig, static_cast<int>(info->si_pid));
  if (n > 0) (void)!::write(2, line, static_cast<std::size_t>(n));
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// A heap of small objects that point at each other, as a program's heap
// holds them: each object a pointer to another one and a number; between
// every 64 objects a block of numbers, so that the heap is mostly numbers
// with pockets dense with pointers. The objects and blocks stay for the
// process's life.
std::uintptr_t gObjectRoots[16];

void Objects(std::size_t n) {
  struct Object {
    Object* to;
    std::uint64_t number;
  };
  std::vector<Object*> all(n);
  std::uint64_t x = 0x853C49E6748FEA9Bull, numbers = 0;
  auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  };
  for (std::size_t i = 0; i < n; ++i) {
    all[i] = static_cast<Object*>(std::malloc(sizeof(Object)));
    if (i % 64 == 63) {
      const std::size_t words = 512 + next() % 1024;
      auto* block = static_cast<std::uint64_t*>(std::malloc(words * 8));
      for (std::size_t k = 0; k < words; ++k) block[k] = next() % 100000;
      numbers += words * 8;
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    all[i]->to = all[next() % n];
    all[i]->number = next() % 100000;
  }
  for (std::uintptr_t& r : gObjectRoots) r = reinterpret_cast<std::uintptr_t>(all[next() % n]);
  // roots[0] -> a -> b -> target, each through the object's first word.
  Object* a = reinterpret_cast<Object*>(gObjectRoots[0]);
  Object* target = all[next() % n];
  a->to->to = target;
  Name("objects.roots", gObjectRoots);
  Put("objects.count", std::to_string(n));
  Put("objects.numbers", std::to_string(numbers));
  Name("objects.target", target);
}

void WatchEndingSignals() {
  struct sigaction sa {};
  sa.sa_sigaction = SaySender;
  sa.sa_flags = SA_SIGINFO;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM}) ::sigaction(sig, &sa, nullptr);
}

// Memory the process holds until it ends: a page of its own for every page,
// as a write gives it. The kernel makes them at once (much faster than a
// fault per page); a write of ours after that costs seconds more on a
// virtual machine whose host backs the pages only then, and the teardown is
// the same without it. Where the kernel cannot, every page is written.
void Hold(std::size_t mib) {
  const std::size_t size = mib << 20;
  auto* p = static_cast<unsigned char*>(MapPages(size, PROT_READ | PROT_WRITE));
  if (!p) {
    Put("hold", "none");
    return;
  }
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif
  if (::madvise(p, size, MADV_POPULATE_WRITE) != 0) {
    if (errno != EINVAL) {
      ::munmap(p, size);
      Put("hold", "none");
      return;
    }
    for (std::size_t i = 0; i < size; i += kPage) p[i] = static_cast<unsigned char>(i >> 12 | 1);
  }
  Name("hold", p);
  Put("hold.size", std::to_string(size));
}

int main(int argc, char** argv) {
  if (std::getenv("KORV_TARGET_STAY"))
    for (;;) ::pause();
  WatchEndingSignals();
  std::size_t fillMiB = 0, holdMiB = 0, objects = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--fill") == 0 && i + 1 < argc) fillMiB = std::strtoul(argv[++i], nullptr, 10);
    else if (std::strcmp(argv[i], "--dense") == 0 && i + 1 < argc) gDenseCount = std::strtoul(argv[++i], nullptr, 10);
    else if (std::strcmp(argv[i], "--objects") == 0 && i + 1 < argc) objects = std::strtoul(argv[++i], nullptr, 10);
    else if (std::strcmp(argv[i], "--hold") == 0 && i + 1 < argc) holdMiB = std::strtoul(argv[++i], nullptr, 10);
  }
  Put("pid", std::to_string(::getpid()));
  Put("pointer_size", std::to_string(sizeof(void*)));
  Globals();
  Texts();
  Heap();
  Pages();
  Library();
  if (fillMiB) Fill(fillMiB);
  if (holdMiB) Hold(holdMiB);
  if (objects) Objects(objects);
  for (const std::string& line : gManifest) std::printf("%s\n", line.c_str());
  std::printf("ready\n");
  std::fflush(stdout);

  std::string line;
  while (std::getline(std::cin, line)) {
    const std::string answer = Command(line);
    std::printf("%s\n", answer.c_str());
    std::fflush(stdout);
    if (line == "quit") break;
  }
  return 0;
}
