// What every memory source promises, run over the in-memory fake, a target
// file and the live target process: short reads at holes, reads that end at
// the end of what is there, writes to read-only bytes, a target that vanished.
#include "core/memory_source.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "core/services.h"
#include "tests/support/fake_memory_source.h"
#include "tests/support/live_target.h"
#include "tests/support/temp_dir.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Pattern(std::size_t n, int seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + seed);
  return b;
}

// Each kind of source gives: a run of known bytes ending at a hole (the
// hole's first address is holeAt), bytes that are read-only for the target,
// and a way to make the target vanish.
struct FakeKind {
  static constexpr std::uint64_t kBase = 0x10000, kPage = 4096;
  testsupport::FakeMemorySource fake;
  Bytes data = Pattern(2 * kPage, 3);

  bool start(std::string&) {
    fake.add(kBase, data);
    fake.add(kBase + 3 * kPage, Pattern(kPage, 5));  // after a one-page hole
    fake.add(0x40000, Pattern(kPage, 9), false);
    return true;
  }
  MemorySource& source() { return fake; }
  std::uint64_t dataAt() const { return kBase; }
  const Bytes& known() const { return data; }
  std::uint64_t holeAt() const { return kBase + 2 * kPage; }
  std::uint64_t readOnlyAt() const { return 0x40000; }
  void vanish() { fake.vanish(); }
};

struct FileKind {
  testsupport::TempDir dir{"source"};
  std::string path = dir.file("target.bin");
  FileMemorySource files;
  Bytes data = Pattern(8192, 11);

  bool start(std::string& why) {
    LanTexts.assign(300, "");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
    std::string error;
    if (!files.open(path, false, error)) {
      why = "cannot open " + path + ": " + error;
      return false;
    }
    return true;
  }
  MemorySource& source() { return files; }
  std::uint64_t dataAt() const { return 0; }
  const Bytes& known() const { return data; }
  // The end of the file is where its bytes stop.
  std::uint64_t holeAt() const { return data.size(); }
  // Opened for reading: the whole file is read-only.
  std::uint64_t readOnlyAt() const { return 16; }
  void vanish() {
    std::filesystem::resize_file(path, 0);
    std::filesystem::remove(path);
  }
};

struct LiveKind {
  testsupport::LiveTarget target;
  plat::ProcessHandle handle;
  std::unique_ptr<ProcessMemorySource> process;
  Bytes data;

  bool start(std::string& why) {
    if (!target.Start()) {
      why = target.Error();
      return false;
    }
    if (int e = handle.Open(static_cast<std::uint32_t>(target.Pid())); e != 0) {
      why = "cannot open the target: errno " + std::to_string(e);
      return false;
    }
    process = std::make_unique<ProcessMemorySource>(handle);
    data = target.Get("hole", page());  // the page before the hole
    return data.size() == page();
  }
  std::size_t page() const { return static_cast<std::size_t>(target.Number("hole.page")); }
  MemorySource& source() { return *process; }
  std::uint64_t dataAt() const { return target.Address("hole"); }
  const Bytes& known() const { return data; }
  std::uint64_t holeAt() const { return target.Address("hole") + page(); }
  std::uint64_t readOnlyAt() const { return target.Address("ro"); }
  void vanish() { target.Stop(); }
};

template <typename Kind>
class MemorySourceContract : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!kind.start(why)) GTEST_SKIP() << "no source of this kind here: " << why;
  }
  MemorySource& src() { return kind.source(); }
  Kind kind;
};

using Kinds = ::testing::Types<FakeKind, FileKind, LiveKind>;
TYPED_TEST_SUITE(MemorySourceContract, Kinds);

TYPED_TEST(MemorySourceContract, ReadsWhatIsThere) {
  Bytes buf(16);
  const plat::IoResult r = this->src().read(this->kind.dataAt(), buf.data(), buf.size());
  EXPECT_TRUE(r.Whole(buf.size())) << "bytes " << r.bytes << " error " << r.error;
  EXPECT_EQ(buf, Bytes(this->kind.known().begin(), this->kind.known().begin() + 16));
  EXPECT_TRUE(this->src().present());
  EXPECT_FALSE(this->src().identity().empty());
}

TYPED_TEST(MemorySourceContract, AReadIntoAHoleDeliversTheBytesBeforeItWithAnError) {
  const std::uint64_t hole = this->kind.holeAt();
  Bytes buf(64, 0xEE);
  const plat::IoResult r = this->src().read(hole - 24, buf.data(), buf.size());
  EXPECT_EQ(r.bytes, 24u);
  EXPECT_NE(r.error, 0);
  const Bytes& known = this->kind.known();
  EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 24), Bytes(known.end() - 24, known.end()));

  const plat::IoResult inside = this->src().read(hole, buf.data(), 8);
  EXPECT_EQ(inside.bytes, 0u);
  EXPECT_NE(inside.error, 0);
}

TYPED_TEST(MemorySourceContract, TheRegionHoldingAnAddressOrTheNextOne) {
  SourceRegion r;
  ASSERT_TRUE(this->src().regionAt(this->kind.dataAt() + 5, r));
  EXPECT_LE(r.Base, this->kind.dataAt() + 5);
  EXPECT_GT(r.End(), this->kind.dataAt() + 5);
  EXPECT_GE(r.End(), this->kind.holeAt()) << "the region stops before its readable bytes do";
  // In a hole: the next region lies wholly above it, or there is none.
  if (this->src().regionAt(this->kind.holeAt(), r)) {
    EXPECT_GT(r.Base, this->kind.holeAt());
  }
}

TYPED_TEST(MemorySourceContract, ABlockReadStopsAtTheRegionEnd) {
  Bytes buf(256);
  const std::uint64_t end = this->kind.holeAt();
  const SourceBlock b = this->src().readBlock(end - 100, buf.data(), 256, end, false);
  EXPECT_EQ(b.Count, 100u);
  EXPECT_TRUE(b.RegionEnd);
}

TYPED_TEST(MemorySourceContract, AWriteToReadOnlyBytesEitherReachesThemOrChangesNothing) {
  const std::uint64_t at = this->kind.readOnlyAt();
  Bytes before(4), after(4);
  ASSERT_TRUE(this->src().read(at, before.data(), 4).Whole(4));
  const Bytes wanted = {0x5A, 0xA5, 0x3C, 0xC3};
  const plat::IoResult w = this->src().write(at, wanted.data(), 4);
  ASSERT_TRUE(this->src().read(at, after.data(), 4).Whole(4));
  if (this->src().writesReachReadOnly()) {
    EXPECT_TRUE(w.Whole(4)) << "error " << w.error;
    EXPECT_EQ(after, wanted);
  } else {
    EXPECT_EQ(w.bytes, 0u);
    EXPECT_NE(w.error, 0);
    EXPECT_EQ(after, before);
  }
}

TYPED_TEST(MemorySourceContract, AVanishedTargetReadsNothingAndSaysSo) {
  this->kind.vanish();
  EXPECT_FALSE(this->src().present());
  Bytes buf(16);
  const plat::IoResult r = this->src().read(this->kind.dataAt(), buf.data(), buf.size());
  EXPECT_EQ(r.bytes, 0u);
  EXPECT_NE(r.error, 0);
}

// A worker's read from the cache after the walk moved to another file gets
// that file's bytes, not the block of the file read before.
TEST(FileMemorySourceCache, AResetCacheIsNotReadFrom) {
  LanTexts.assign(300, "");
  testsupport::TempDir dir{"cache"};
  const Bytes first = Pattern(4096, 1), second = Pattern(4096, 2);
  const std::string a = dir.file("a.bin"), b = dir.file("b.bin");
  std::ofstream(a, std::ios::binary).write(reinterpret_cast<const char*>(first.data()), first.size());
  std::ofstream(b, std::ios::binary).write(reinterpret_cast<const char*>(second.data()), second.size());
  FileMemorySource files;
  std::string error;
  ASSERT_TRUE(files.open(a, false, error)) << error;
  Bytes block(4096), out(64);
  files.readBlock(0, block.data(), 4096, 0, false);
  ASSERT_EQ(block, first);
  files.resetBlockCache();
  ASSERT_TRUE(files.open(b, false, error)) << error;
  const SourceBlock got = files.readBlock(100, out.data(), 64, 0, true);
  ASSERT_EQ(got.Count, 64u);
  EXPECT_EQ(out, Bytes(second.begin() + 100, second.begin() + 164));
}

}  // namespace
