#include "scan/block_scan.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/settings.h"
#include "core/target_access.h"
#include "scan/scan_buffers.h"
#include "scan/search_state.h"

const TypeMapProcess* CurrentRegion = nullptr;
std::uint64_t RegionOffset = 0;
bool ModuleRelative = false;
std::uint64_t ScanSpan = 0;
std::uint64_t AddressUnit = 1;
std::uint64_t Stride = 1;
const std::uint8_t* ScanPos[kMaxScanWorkers + 1] = {};
const std::uint8_t* ScanEnd = nullptr;
const std::uint8_t* LastPos[kMaxPatterns + 1] = {};
std::uint64_t BlockBase[kMaxScanWorkers + 1] = {};
tOffset HitOffsets[kMaxScanWorkers + 1] = {};
bool HexWildcards = false;

bool RegionEndReached = false;
bool FileReseek = true;
std::uint8_t* FileCacheBuf = nullptr;
std::uint64_t FileCacheStart = 0, FileCacheEnd = 0;
std::uint32_t FileCacheLen = 0;

std::uint64_t AddressUnitOf(std::uint8_t addressType) {
  static const std::uint64_t units[] = {1, 2, 2, 4, 8, 16};
  return addressType < 6 ? units[addressType] : 1;
}

std::uint64_t AlignmentAdvance(std::uint64_t a, std::uint8_t addressType) {
  switch (addressType) {
    case 1: return a & 1;        // even
    case 2: return (a & 1) ^ 1;  // odd
    case 3:
    case 4:
    case 5: {
      const std::uint64_t m = AddressUnitOf(addressType);
      return a % m ? m - a % m : 0;
    }
    default: return 0;
  }
}

void InitBlockScanState(std::uint8_t addressType, int threadCount) {
  AddressUnit = AddressUnitOf(addressType);
  const int n = threadCount > kMaxScanWorkers ? kMaxScanWorkers : threadCount;
  Stride = n <= 1 ? AddressUnit : AddressUnit * n;
  for (auto& o : HitOffsets) o[0] = 0;
  ScanPos[1] = ScanBuffer;
}

namespace {

// pread until Length bytes or the end of the file; EINTR is retried.
std::uint64_t readAt(std::uint64_t offset, std::uint8_t* buffer, std::uint64_t length) {
  std::uint64_t done = 0;
  while (done < length) {
    const ssize_t n = ::pread(TargetFile.Handle, buffer + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::uint64_t>(n);
  }
  return done;
}

void recordBlock(std::uint8_t* buffer, std::uint64_t address, std::uint64_t count) {
  FileCacheBuf = buffer;
  FileCacheStart = address;
  FileCacheEnd = address + count;
  FileCacheLen = static_cast<std::uint32_t>(count);
}

bool readProcessBlock(std::uint64_t address, std::uint8_t* buffer, std::uint32_t length, std::uint64_t& count) {
  if (CurrentRegion) {
    const std::uint64_t end = CurrentRegion->Addr + CurrentRegion->Size;
    RegionEndReached = address + length >= end;
    if (RegionEndReached) length = static_cast<std::uint32_t>(end > address ? end - address : 0);
  } else {
    const std::uint64_t end = RegionEnd(address, true);
    RegionEndReached = address + length >= end;
    if (RegionEndReached) length = static_cast<std::uint32_t>(end > address ? end - address : 0);
  }
  std::uint32_t got = 0;
  const bool ok = ReadProcessMem(address, buffer, length, got);
  count = got;
  // A read that stops at an unreadable page still delivers the bytes before it.
  if ((ok || got > 0) && count > 0) {
    ++ReadOkCount;
    return true;
  }
  ++ReadFailCount;
  return false;
}

}  // namespace

bool ReadTargetBlock(std::uint64_t Address, std::uint8_t* Buffer, std::uint32_t Length, std::uint64_t& Count,
                     bool FromCache) {
  if (Settings.TargetObject == 0) return readProcessBlock(Address, Buffer, Length, Count);

  std::uint64_t length = Length;
  if (Address + length < TargetFileSize) {
    RegionEndReached = CurrentRegion && Address + length >= CurrentRegion->Addr + CurrentRegion->Size;
  } else {
    RegionEndReached = true;
    length = TargetFileSize > Address ? TargetFileSize - Address : 0;
  }
  if (FromCache) {
    // Sieve workers: only copies inside the cache; pread needs no file position.
    if (Address >= FileCacheStart && Address + length <= FileCacheEnd && FileCacheBuf) {
      std::memcpy(Buffer, FileCacheBuf + (Address - FileCacheStart), length);
      Count = length;
    } else {
      Count = readAt(Address, Buffer, length);
      FileReseek = true;
    }
    return true;
  }
  if (FileReseek || Address < FileCacheStart || Address > FileCacheEnd || Buffer != FileCacheBuf) {
    Count = readAt(Address, Buffer, length);
    FileReseek = false;
  } else if (Address < FileCacheEnd) {
    // The block overlaps the previous one, which lies in the same buffer.
    const std::uint64_t keep = FileCacheEnd - Address;
    std::memmove(Buffer, Buffer + FileCacheLen - keep, keep);
    Count = keep + (length > keep ? readAt(FileCacheEnd, Buffer + keep, length - keep) : 0);
  } else {
    Count = readAt(Address, Buffer, length);
  }
  recordBlock(Buffer, Address, Count);
  return true;
}
