#pragma once
// An in-memory target for tests: regions of bytes at chosen addresses, each
// readable or not and writable or not, with holes between them; it can vanish
// (as an ended process does) or vanish after a number of reads. Once asked
// to, it logs every write asked of it, whether it reached the bytes or not
// (off by default: a benchmark writes millions of times).
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/memory_source.h"

namespace testsupport {

class FakeMemorySource : public MemorySource {
 public:
  struct Region {
    std::vector<std::uint8_t> bytes;
    bool writable = true;
  };
  struct Write {
    std::uint64_t addr;
    std::vector<std::uint8_t> bytes;
    bool operator==(const Write&) const = default;
  };

  void add(std::uint64_t base, std::vector<std::uint8_t> bytes, bool writable = true) {
    m_regions[base] = Region{std::move(bytes), writable};
  }
  const std::vector<std::uint8_t>& bytesAt(std::uint64_t base) { return m_regions.at(base).bytes; }
  void vanish() { m_gone = true; }
  // The source vanishes once this many more reads have been made.
  void vanishAfterReads(int reads) { m_readsLeft = reads; }
  int reads() const { return m_reads; }
  // How often a pass asked whether the target is still there (for a real
  // target, a walk of its whole map).
  int presenceLooks() const { return m_presenceLooks; }
  void logWrites(bool on = true) { m_logWrites = on; }
  bool logsWrites() const { return m_logWrites; }
  const std::vector<Write>& writes() const { return m_writes; }
  void clearWrites() { m_writes.clear(); }

  plat::IoResult read(std::uint64_t addr, void* buf, std::size_t len) override {
    ++m_reads;
    if (m_readsLeft >= 0 && m_readsLeft-- == 0) m_gone = true;
    if (m_gone) return {0, ESRCH};
    auto* out = static_cast<std::uint8_t*>(buf);
    std::size_t done = 0;
    while (done < len) {
      const Region* r = holding(addr + done);
      if (!r) return {done, EFAULT};
      const std::uint64_t base = baseOf(addr + done);
      const std::size_t n = std::min<std::size_t>(len - done, base + r->bytes.size() - (addr + done));
      std::memcpy(out + done, r->bytes.data() + (addr + done - base), n);
      done += n;
    }
    return {done, 0};
  }

  plat::IoResult write(std::uint64_t addr, const void* buf, std::size_t len) override {
    const auto* in = static_cast<const std::uint8_t*>(buf);
    if (m_logWrites) m_writes.push_back({addr, std::vector<std::uint8_t>(in, in + len)});
    if (m_gone) return {0, ESRCH};
    std::size_t done = 0;
    while (done < len) {
      Region* r = holding(addr + done);
      if (!r || !r->writable) return {done, EFAULT};
      const std::uint64_t base = baseOf(addr + done);
      const std::size_t n = std::min<std::size_t>(len - done, base + r->bytes.size() - (addr + done));
      std::memcpy(r->bytes.data() + (addr + done - base), in + done, n);
      done += n;
    }
    return {done, 0};
  }

  bool regionAt(std::uint64_t addr, SourceRegion& out) override {
    out = {};
    if (m_gone) return false;
    for (auto& [base, r] : m_regions) {
      if (base + r.bytes.size() <= addr) continue;
      out.Base = base;
      out.Size = r.bytes.size();
      out.Writable = r.writable;
      return true;
    }
    return false;
  }

  bool writable() const override { return !m_gone; }
  bool present() const override {
    ++m_presenceLooks;
    return !m_gone;
  }
  std::string identity() const override { return "fake"; }

 private:
  Region* holding(std::uint64_t addr) {
    auto it = m_regions.upper_bound(addr);
    if (it == m_regions.begin()) return nullptr;
    --it;
    return addr < it->first + it->second.bytes.size() ? &it->second : nullptr;
  }
  std::uint64_t baseOf(std::uint64_t addr) const { return std::prev(m_regions.upper_bound(addr))->first; }

  std::map<std::uint64_t, Region> m_regions;
  bool m_gone = false;
  int m_readsLeft = -1;
  int m_reads = 0;
  mutable int m_presenceLooks = 0;
  bool m_logWrites = false;
  std::vector<Write> m_writes;
};

}  // namespace testsupport
