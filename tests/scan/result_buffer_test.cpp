#include "scan/result_buffer.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <functional>
#include <future>
#include <chrono>

#include "core/io_error.h"
#include "core/settings.h"
#include "scan_test_util.h"
#include "tests/support/planted_link.h"

namespace {

// Runs f on another thread and fails the test when it has not ended within
// a generous time: a hang in the writer hand-over must not hang the suite.
template <class F>
void EndsInTime(F f) {
  auto done = std::async(std::launch::async, f);
  ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "hung";
  done.get();
}

class ResultBufferTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { Settings.EnableUndoRedoTheSieving = 0; }
  bool withThread() const { return GetParam(); }
  TempDir tmp;
};

INSTANTIATE_TEST_SUITE_P(WriterKinds, ResultBufferTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Threaded" : "Direct"; });

TEST_P(ResultBufferTest, SizeZeroPassesMakeNoFileAndTheNextPassWorks) {
  EndsInTime([&] {
    TWriteBuffer w(withThread());
    std::string path = tmp.file("memtemp.v01");
    std::uint8_t value[4] = {1, 2, 3, 4};
    for (int pass = 0; pass < 2; ++pass) {
      w.Start(path, 0);
      w.WriteVal(value);
      w.Finish();
      EXPECT_FALSE(Exists(path));
    }
    w.Start(path, 4);
    w.WriteVal(value);
    w.Finish();
    EXPECT_EQ(FileBytes(path), (std::vector<std::uint8_t>{1, 2, 3, 4}));
  });
}

TEST_P(ResultBufferTest, SizeZeroLeavesAnOlderFileUntouched) {
  std::string path = tmp.file("memtemp.v02");
  PutFile(path, {9, 9});
  TWriteBuffer w(withThread());
  w.Start(path, 0);
  w.Finish();
  EXPECT_EQ(FileBytes(path), (std::vector<std::uint8_t>{9, 9}));
}

TEST_P(ResultBufferTest, EmptyPassLeavesEmptyFile) {
  std::string path = tmp.file("memtemp.a01");
  PutFile(path, {1, 2, 3});
  TWriteBuffer w(withThread());
  w.Start(path, 8);
  w.Finish();
  EXPECT_TRUE(Exists(path));
  EXPECT_TRUE(FileBytes(path).empty());
}

// Record sizes and counts around the bank size: exactly one bank, one record
// more, odd sizes whose banks are not 65536 bytes, and several banks, so that
// records land in both halves of the double buffer.
struct RoundTripCase {
  std::uint16_t size;
  std::uint32_t count;
};

std::string RoundTripName(const ::testing::TestParamInfo<std::tuple<bool, RoundTripCase>>& info) {
  const RoundTripCase& c = std::get<1>(info.param);
  return std::string(std::get<0>(info.param) ? "Threaded" : "Direct") + "_size" + std::to_string(c.size) +
         "_count" + std::to_string(c.count);
}

class ResultBufferRoundTrip : public ::testing::TestWithParam<std::tuple<bool, RoundTripCase>> {
 protected:
  TempDir tmp;
};

INSTANTIATE_TEST_SUITE_P(
    Banks, ResultBufferRoundTrip,
    ::testing::Combine(::testing::Bool(),
                       ::testing::Values(RoundTripCase{8, 8192}, RoundTripCase{8, 8193},
                                         RoundTripCase{6, 10923}, RoundTripCase{10, 40000},
                                         RoundTripCase{2, 3 * 32768 + 5}, RoundTripCase{1, 200001},
                                         RoundTripCase{4, 0})),
    RoundTripName);

TEST_P(ResultBufferRoundTrip, RecordsComeBackInOrder) {
  auto [threaded, c] = GetParam();
  std::string path = tmp.file("memtemp.v03");
  auto recordByte = [](std::uint32_t i, std::uint16_t k) { return std::uint8_t(i * 7 + k * 31 + (i >> 8)); };
  EndsInTime([&, threaded = threaded, c = c] {
    TWriteBuffer w(threaded);
    w.Start(path, c.size);
    std::uint8_t rec[16];
    for (std::uint32_t i = 0; i < c.count; ++i) {
      for (std::uint16_t k = 0; k < c.size; ++k) rec[k] = recordByte(i, k);
      w.WriteVal(rec);
    }
    w.Finish();
  });
  auto bytes = FileBytes(path);
  ASSERT_EQ(bytes.size(), std::size_t(c.size) * c.count);

  TReadBuffer r;
  ASSERT_TRUE(r.Start(path, c.size));
  EXPECT_EQ(r.Val_LenA(), c.count);
  EXPECT_EQ(r.Val_RealWriteMemBlock(), (BlockSize / c.size) * c.size);
  std::uint8_t rec[16];
  for (std::uint32_t i = 0; i < c.count; ++i) {
    r.ReadVal(rec);
    for (std::uint16_t k = 0; k < c.size; ++k) ASSERT_EQ(rec[k], recordByte(i, k)) << "record " << i;
  }
  EXPECT_THROW(r.ReadVal(rec), EInOutError);  // past the last record
  r.Finish(false);
}

// Runs of records, of lengths that end inside, at and across bank ends,
// give the same file as the records written one at a time.
TEST_P(ResultBufferRoundTrip, RunsWriteTheSameBytesAsSingleRecords) {
  auto [threaded, c] = GetParam();
  std::vector<std::uint8_t> records(std::size_t(c.size) * c.count + 1);
  for (std::size_t i = 0; i < records.size(); ++i) records[i] = std::uint8_t(i * 13 + (i >> 9));
  const std::string single = tmp.file("memtemp.a01"), runs = tmp.file("memtemp.a02");
  EndsInTime([&, threaded = threaded, c = c] {
    TWriteBuffer w(threaded);
    w.Start(single, c.size);
    for (std::uint32_t i = 0; i < c.count; ++i) w.WriteVal(&records[std::size_t(i) * c.size]);
    w.Finish();
    const std::size_t bank = BlockSize / c.size;
    const std::size_t lengths[] = {1, 0, 3, bank - 4, 7, bank, 2 * bank + 1, 5000};
    w.Start(runs, c.size);
    std::size_t at = 0;
    for (std::size_t k = 0; at < c.count; ++k) {
      const std::size_t n = std::min<std::size_t>(lengths[k % std::size(lengths)], c.count - at);
      if (k % 5 == 4 && n > 0) {
        w.WriteVal(&records[at * c.size]);  // single records between runs
        ++at;
        continue;
      }
      w.WriteRecords(&records[at * c.size], n);
      at += n;
    }
    w.Finish();
  });
  EXPECT_EQ(FileBytes(runs), FileBytes(single));
  EXPECT_EQ(FileBytes(runs).size(), std::size_t(c.size) * c.count);
}

TEST_P(ResultBufferTest, TypedWritesAreLittleEndianRecords) {
  struct Case {
    std::uint16_t size;
    std::function<void(TWriteBuffer&)> write;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Case> cases = {
      {2, [](TWriteBuffer& w) { w.WriteTyp(4, 1); w.Write2B(0xBEEF); },
       {4, 1, 0xEF, 0xBE}},
      {4, [](TWriteBuffer& w) { w.Write4B(0x01020304); w.Write4B(0xFFFFFFFF); },
       {4, 3, 2, 1, 0xFF, 0xFF, 0xFF, 0xFF}},
      {8, [](TWriteBuffer& w) { w.Write8B(-2); },
       {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {AddressRecordSize, [](TWriteBuffer& w) { w.WriteAdr(0x12345678); },
       kBuild64 ? std::vector<std::uint8_t>{0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0}
                : std::vector<std::uint8_t>{0x78, 0x56, 0x34, 0x12}},
  };
  TWriteBuffer w(withThread());
  std::string path = tmp.file("memtemp.x");
  for (auto& c : cases) {
    w.Start(path, c.size);
    c.write(w);
    w.Finish();
    EXPECT_EQ(FileBytes(path), c.bytes);
  }
}

TEST_P(ResultBufferTest, ReaderWidthsAndMaskedReads) {
  std::string path = tmp.file("memtemp.o01");
  PutFile(path, {0xFF, 0xFF, 0x02, 0x00, 0xFE, 0xFF, 0xFF, 0xFF});
  TReadBuffer r;
  ASSERT_TRUE(r.Start(path, 2));
  EXPECT_EQ(r.Val_LenA(), 4u);
  std::int32_t mas[6] = {};
  r.Read2B_Mas(mas, 1);
  EXPECT_EQ(mas[0], 65535);  // zero-extended, never -1
  std::uint16_t w = 0;
  r.Read2B(w);
  EXPECT_EQ(w, 2);
  r.Finish(false);
  // The same file read again with 4-byte records, as after a width-4 header.
  ASSERT_TRUE(r.Start(path, 4));
  std::uint32_t u = 0;
  r.Read4B(u);
  EXPECT_EQ(u, 0x0002FFFFu);
  r.Read4B_Mas(mas, 3);
  EXPECT_EQ(mas[2], -2);
  r.Finish(false);
  // Single bytes from a file started with any size.
  ASSERT_TRUE(r.Start(path, 6));
  EXPECT_EQ(r.Val_LenA(), 1u);
  std::uint8_t b = 0;
  for (int i = 0; i < 8; ++i) r.Read1B(b);
  EXPECT_EQ(b, 0xFF);
  r.Finish(false);
}

TEST(ResultReader, MissingAndEmptyFiles) {
  TempDir tmp;
  TReadBuffer r;
  EXPECT_FALSE(r.Start(tmp.file("nothing"), 8));
  EXPECT_FALSE(r.OpenIt());
  PutFile(tmp.file("empty"), {});
  ASSERT_TRUE(r.Start(tmp.file("empty"), 8));
  EXPECT_EQ(r.Val_Len(), 0u);
  EXPECT_EQ(r.Val_LenA(), 0u);
  std::uint64_t a = 0;
  EXPECT_THROW(r.ReadAdr(a), EInOutError);
  r.Finish(false);
  // A directory where the file should be is an access error, not a missing file.
  std::filesystem::create_directory(tmp.file("dir"));
  try {
    r.Start(tmp.file("dir"), 8);
    FAIL() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.code(), ioAccessDenied);
  }
}

TEST(ResultReader, FinishErasesUnlessUndoRedoKeepsSteps) {
  TempDir tmp;
  struct Case {
    bool erase;
    bool undoRedo;
    bool kept;
  };
  for (Case c : {Case{true, false, false}, Case{true, true, true}, Case{false, false, true}}) {
    Settings.EnableUndoRedoTheSieving = c.undoRedo;
    std::string path = tmp.file("memtemp.a05");
    PutFile(path, {0, 0, 0, 0, 0, 0, 0, 0});
    TReadBuffer r;
    ASSERT_TRUE(r.Start(path, 8));
    r.Finish(c.erase);
    EXPECT_EQ(Exists(path), c.kept) << c.erase << c.undoRedo;
  }
  Settings.EnableUndoRedoTheSieving = 0;
}

// The error code a writer raises when it starts in a read-only folder, seen
// by a process without root's rights (as root: a child that drops them).
int CodeOfStartInReadOnlyFolder(const std::string& dir, bool threaded) {
  auto attempt = [&]() -> int {
    TWriteBuffer w(threaded);
    try {
      w.Start(dir + "memtemp.a01", 8);
    } catch (const EInOutError& e) {
      return w.OpenIt() ? -2 : e.code();
    }
    return -1;
  };
  std::filesystem::permissions(dir, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                                        std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
  if (!RunningAsRoot()) return attempt();
  pid_t child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(200);
    int code = attempt();
    _exit(code >= 0 && code < 200 ? code : 201);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
}

TEST_P(ResultBufferTest, UnwritableFolderRaisesAccessDenied) {
  EXPECT_EQ(CodeOfStartInReadOnlyFolder(tmp.dir(), withThread()), ioAccessDenied);
  EXPECT_FALSE(Exists(tmp.file("memtemp.a01")));
}

TEST_P(ResultBufferTest, DirectoryInPlaceOfTheFileRaisesAccessDenied) {
  std::filesystem::create_directory(tmp.file("memtemp.a01"));
  TWriteBuffer w(withThread());
  EXPECT_THROW(w.Start(tmp.file("memtemp.a01"), 8), EInOutError);
  EXPECT_FALSE(w.OpenIt());
}

// A full disk: /dev/full accepts the open and fails every write with ENOSPC.
// The error surfaces at the hand-over after the failed bank, or at Finish,
// and no wait hangs; the writer then serves the next pass.
TEST_P(ResultBufferTest, FailedDiskWriteRaisesDiskFullWithoutHanging) {
  if (!Exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  EndsInTime([&] {
    TWriteBuffer w(withThread());
    for (std::uint32_t records : {10u, 8192u, 3u * 8192u}) {
      w.Start("/dev/full", AddressRecordSize);
      int code = 0;
      try {
        for (std::uint32_t i = 0; i < records; ++i) w.WriteAdr(i);
        w.Finish();
      } catch (const EInOutError& e) {
        code = e.code();
      }
      EXPECT_EQ(code, ioDiskFull) << records;
      EXPECT_FALSE(w.OpenIt());
    }
    std::string path = tmp.file("memtemp.a02");
    w.Start(path, AddressRecordSize);
    w.WriteAdr(1);
    w.Finish();
    EXPECT_EQ(FileBytes(path).size(), AddressRecordSize);
  });
}

// A pass broken off by someone else's error leaves the writer open with a
// bank in flight; the next pass must start a clean file.
TEST_P(ResultBufferTest, AbortedPassDoesNotLeakIntoTheNextFile) {
  std::string first = tmp.file("memtemp.a01");
  std::string second = tmp.file("memtemp.a02");
  TWriteBuffer w(withThread());
  w.Start(first, 8);
  for (std::int64_t i = 0; i < 8192 + 10; ++i) w.Write8B(i);
  // no Finish: the pass ended by an error elsewhere
  w.Start(second, 8);
  w.Write8B(7);
  w.Finish();
  EXPECT_EQ(FileBytes(second), (std::vector<std::uint8_t>{7, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(FileBytes(first).size(), 65536u);
}

TEST(ResultWriter, ThreadsAreNumberedInCreationOrder) {
  TWriteBuffer a(true), b(true), direct(false);
  EXPECT_EQ(b.EventNumber(), a.EventNumber() + 1);
  EXPECT_EQ(direct.EventNumber(), 0);
  EXPECT_FALSE(direct.UseWriteThread());
}

// A result file holds the target's memory: it is made new for the user
// alone, and a link under its name is replaced, never written through.
TEST_P(ResultBufferTest, AFileIsMadeNewAndPrivateNeverThroughALink) {
  testsupport::Victim victim;
  const struct {
    const char* what;
    std::function<void(const std::string&)> plant;
  } cases[] = {
      {"nothing", [](const std::string&) {}},
      {"a link to another's file", [&](const std::string& p) { victim.plantLinkAt(p); }},
      {"an older result, 0644", [](const std::string& p) {
         PutFile(p, {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9});
         ::chmod(p.c_str(), 0644);
       }},
  };
  for (const auto& c : cases) {
    const std::string path = tmp.file("memtemp.a01");
    c.plant(path);
    TWriteBuffer w(withThread());
    w.Start(path, 4);
    w.Write4B(0x1234);
    w.Finish();
    EXPECT_TRUE(victim.intact()) << c.what;
    EXPECT_TRUE(testsupport::IsRegularNoLink(path)) << c.what;
    EXPECT_EQ(testsupport::ModeOf(path), 0600) << c.what;
    EXPECT_EQ(FileBytes(path), (std::vector<std::uint8_t>{0x34, 0x12, 0, 0})) << c.what;
    ::unlink(path.c_str());
  }
  // A reader does not read through a link either.
  victim.plantLinkAt(tmp.file("memtemp.a02"));
  TReadBuffer r;
  EXPECT_THROW(r.Start(tmp.file("memtemp.a02"), 8), EInOutError);
  EXPECT_FALSE(r.OpenIt());
}

}  // namespace
