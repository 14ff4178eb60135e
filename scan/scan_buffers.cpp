#include "scan/scan_buffers.h"

#include <sys/mman.h>

#include <array>
#include <new>

#include "core/build_width.h"

std::uint32_t ScanBlockSize = kDefaultScanBlockSize;
std::uint32_t ScanAreaSize = kDefaultScanBlockSize;
std::uint8_t* ScanBuffer = nullptr;

namespace {

constexpr std::uintptr_t kPreferredBase = 0x10000000;

void* g_block = nullptr;
std::size_t g_blockBytes = 0;
std::array<std::uint8_t*, kScanBufferAreas + 1> g_area{};
std::array<std::size_t, kScanBufferAreas + 1> g_areaSize{};

// Sizes of the areas of the current b1 and b2; false when one of them does
// not fit a size_t (i386: b1 within 4 KiB of 4 GiB), which would wrap.
bool planAreas() {
  bool fits = true;
  for (int k = 1; k <= kScanBufferAreas; ++k) {
    std::uint64_t size = 0;
    if (k <= 4) {
      if (kBuild64 || k <= 2) size = std::uint64_t(ScanBlockSize) + 4096;
    } else if (k < kScanBufferAreas) {
      size = std::uint64_t(ScanAreaSize) + 1024;
    } else {
      size = ByWidth<std::size_t>(2048, 512);
    }
    if (static_cast<std::size_t>(size) != size) fits = false;
    g_areaSize[k] = static_cast<std::size_t>(size);
  }
  return fits;
}

std::uint64_t plannedBytes() {
  std::uint64_t total = 0;
  for (int k = 1; k <= kScanBufferAreas; ++k) total += g_areaSize[k];
  return total;
}

void* mapBlock(std::size_t bytes) {
  void* p = ::mmap(reinterpret_cast<void*>(kPreferredBase), bytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

}  // namespace

void AllocScanBuffers() {
  if (ScanAreaSize > ScanBlockSize) ScanAreaSize = ScanBlockSize;
  if (g_block) {
    // Made for the sizes they have now (these change only before the first
    // pass, or between the passes of one test program): kept.
    const auto had = g_areaSize;
    if (planAreas() && g_areaSize == had) return;
    FreeScanBuffers();
  }
  const bool fits = planAreas();
  std::uint64_t bytes = plannedBytes();
  void* block = fits && bytes <= SIZE_MAX / 2 ? mapBlock(static_cast<std::size_t>(bytes)) : nullptr;
  if (!block) {
    // Sizes from the command line that the system cannot give: the defaults.
    ScanBlockSize = ScanAreaSize = kDefaultScanBlockSize;
    planAreas();
    bytes = plannedBytes();
    block = mapBlock(static_cast<std::size_t>(bytes));
    if (!block) throw std::bad_alloc();
  }
  g_block = block;
  g_blockBytes = static_cast<std::size_t>(bytes);
  auto* p = static_cast<std::uint8_t*>(block);
  for (int k = 1; k <= kScanBufferAreas; ++k) {
    g_area[k] = g_areaSize[k] ? p : nullptr;
    p += g_areaSize[k];
  }
  ScanBuffer = g_area[1];
}

bool ScanBuffersAllocated() { return g_block != nullptr; }

void FreeScanBuffers() {
  if (g_block) ::munmap(g_block, g_blockBytes);
  g_block = nullptr;
  g_blockBytes = 0;
  g_area.fill(nullptr);
  g_areaSize.fill(0);
  ScanBuffer = nullptr;
}

std::uint8_t* ScanBufferArea(int k) { return k >= 1 && k <= kScanBufferAreas ? g_area[k] : nullptr; }
std::size_t ScanBufferAreaSize(int k) {
  return k >= 1 && k <= kScanBufferAreas && g_area[k] ? g_areaSize[k] : 0;
}
std::size_t ScanBufferBlockBytes() { return g_blockBytes; }
std::uint8_t* TableValueBuffer() { return g_area[kScanBufferAreas]; }

