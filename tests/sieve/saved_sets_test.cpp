// Saved result sets: a step round-trips, an old set's extra files go, and a
// table of damaged or hostile sets is refused with the current step intact.
#include "sieve/saved_sets.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <iterator>

#include "core/settings.h"
#include "scan/result_files.h"
#include "scan/search_state.h"
#include "tests/scan/scan_test_util.h"
#include "tests/support/planted_link.h"
#include "tests/support/port_check.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class SavedSetTest : public ::testing::Test {
 protected:
  // The target, table and search the test sets go back after it.
  testsupport::ProgramStateBack stateBack;
  void SetUp() override {
    SetDefaultOptions();
    Settings.WorkDir.set(work.dir());
    StepCount = 3;
    put('a', 3, addrs(3));
    put('v', 3, Bytes(12, 7));
    put('t', 3, {0, 0, 4, 1, 4, 1, 4, 1});
  }
  static Bytes addrs(int n) { return Bytes(std::size_t(n) * AddressRecordSize, 0x10); }
  void put(char letter, std::uint16_t step, const Bytes& b) { PutFile(work.file(ResultFileName(letter, step)), b); }
  Bytes step(char letter, std::uint16_t s) const { return FileBytes(work.file(ResultFileName(letter, s))); }
  TempDir work, sets;
};

TEST_F(SavedSetTest, BaseNames) {
  EXPECT_EQ(SavedSetBaseName("/d/a"), "/d/a");
  EXPECT_EQ(SavedSetBaseName("/d/a.bk"), "/d/a.bk");
  EXPECT_EQ(SavedSetBaseName("/d/a.txt"), "/d/a");
  EXPECT_EQ(SavedSetBaseName("/d/x.val"), "/d/x");
}

TEST_F(SavedSetTest, RoundTripListAndDelete) {
  const std::string base = sets.file("s3");
  PutFile(base + ".off", {1, 0, 4, 0});  // an old set's chains: the step has none
  ASSERT_TRUE(SaveResultSet(base, 3));
  EXPECT_FALSE(Exists(base + ".off"));
  EXPECT_EQ(ListResultSets(sets.dir()), (std::vector<std::string>{"s3"}));
  put('a', 5, addrs(1));  // a later search's files go when a set loads
  ASSERT_EQ(LoadResultSet(base), SetRefusal::None);
  EXPECT_EQ(StepCount, 1);
  EXPECT_EQ(step('a', 1), addrs(3));
  EXPECT_EQ(step('v', 1), Bytes(12, 7));
  EXPECT_FALSE(Exists(work.file(ResultFileName('a', 5))));
  EXPECT_TRUE(DeleteResultSet(base));
  EXPECT_TRUE(ListResultSets(sets.dir()).empty());
  int error = -1;
  StepCount = 9;  // nothing to save
  EXPECT_FALSE(SaveResultSet(base, 9, &error));
  EXPECT_EQ(error, 0);
}

TEST_F(SavedSetTest, DamagedSetsAreRefusedAndTheCurrentStepStays) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, Bytes>> files;
    SetRefusal expect;
  };
  auto types = [](int n) { return Bytes(2 + 2 * std::size_t(n), 4); };
  const std::string text = "0123456789abcdef";  // 16 bytes: two address records
  const Case cases[] = {
      {"no .mem", {{".val", Bytes(4)}, {".typ", types(1)}}, SetRefusal::NoAddressFile},
      {"a text file alone", {{".mem", Bytes(text.begin(), text.end())}}, SetRefusal::NoTypeFile},
      {"addresses and values without types", {{".mem", addrs(2)}, {".val", Bytes(8)}}, SetRefusal::NoTypeFile},
      {"half an address", {{".mem", Bytes(AddressRecordSize + 1)}, {".typ", types(1)}}, SetRefusal::AddressWidth},
      {"values of 11 bytes", {{".mem", addrs(1)}, {".typ", types(1)}, {".val", Bytes(11)}}, SetRefusal::ValuesMismatch},
      {"values for fewer results",
       {{".mem", addrs(2)}, {".typ", types(2)}, {".val", Bytes(3)}},
       SetRefusal::ValuesMismatch},
      {"types cut short", {{".mem", addrs(2)}, {".typ", Bytes(4)}}, SetRefusal::TypesMismatch},
      {"numbers without list", {{".mem", addrs(1)}, {".typ", types(1)}, {".num", Bytes(4)}}, SetRefusal::NumbersMismatch},
      {"numbers short",
       {{".mem", addrs(2)}, {".typ", types(2)}, {".num", Bytes(4)}, {".lst", Bytes(2)}},
       SetRefusal::NumbersMismatch},
      {"number beyond an empty list",
       {{".mem", addrs(1)}, {".typ", types(1)}, {".num", {1, 0, 0, 0}}, {".lst", Bytes(2)}},
       SetRefusal::NumbersBeyondList},
      {"chain header too deep", {{".mem", addrs(1)}, {".typ", types(1)}, {".off", {6, 0, 4, 0}}}, SetRefusal::ChainsMismatch},
      {"chain records missing",
       {{".mem", addrs(1)}, {".typ", types(1)}, {".off", {1, 0, 4, 0, 1, 0}}},
       SetRefusal::ChainsMismatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string base = sets.file("bad");
    DeleteResultSet(base);
    for (const auto& [ext, bytes] : c.files) PutFile(base + ext, bytes);
    StepCount = 3;
    EXPECT_EQ(LoadResultSet(base), c.expect);
    EXPECT_EQ(StepCount, 3);
    EXPECT_EQ(step('a', 3), addrs(3));
    EXPECT_EQ(step('t', 3), (Bytes{0, 0, 4, 1, 4, 1, 4, 1}));
    // The user is told which file, that it is no set, and that nothing changed.
    const std::string said = SetRefusalText(base + ".val", base, c.expect);
    EXPECT_EQ(said.rfind("\"" + base + ".val\" is not a saved result set", 0), 0u) << said;
    EXPECT_NE(said.find("the current results stay as they were"), std::string::npos) << said;
  }
}

// A snapshot's list of the ranges it could not read goes with it into the
// set and comes back with it: without it the zeros there would be taken for
// old values. A list that does not fit its snapshot is refused.
TEST_F(SavedSetTest, ASnapshotKeepsItsUnreadableRanges) {
  auto range = [](std::uint64_t from, std::uint64_t length) {
    Bytes b(16);
    for (int k = 0; k < 8; ++k) {
      b[std::size_t(k)] = static_cast<std::uint8_t>(from >> (8 * k));
      b[std::size_t(8 + k)] = static_cast<std::uint8_t>(length >> (8 * k));
    }
    return b;
  };
  const Bytes snapshot(3 * 4096, 5);
  const Bytes holes = range(4096, 4096);
  put('a', 3, snapshot);
  put('v', 3, {});
  put('t', 3, {});
  put('u', 3, holes);
  const std::string base = sets.file("snap");
  ASSERT_TRUE(SaveResultSet(base, 3));
  EXPECT_EQ(FileBytes(base + ".unr"), holes);
  ASSERT_EQ(LoadResultSet(base), SetRefusal::None);
  EXPECT_EQ(step('a', 1), snapshot);
  EXPECT_EQ(step('u', 1), holes);

  struct Case {
    const char* what;
    std::vector<std::pair<const char*, Bytes>> files;
  };
  auto two = [](const Bytes& a, const Bytes& b) {
    Bytes both = a;
    both.insert(both.end(), b.begin(), b.end());
    return both;
  };
  const Case cases[] = {
      {"ranges beside a result list", {{".mem", addrs(2)}, {".typ", Bytes(6)}, {".unr", range(0, 1)}}},
      {"half a range", {{".mem", snapshot}, {".typ", {}}, {".unr", Bytes(8)}}},
      {"a range past the snapshot", {{".mem", snapshot}, {".typ", {}}, {".unr", range(2 * 4096, 4097)}}},
      {"a range that wraps", {{".mem", snapshot}, {".typ", {}}, {".unr", range(4096, ~std::uint64_t(0))}}},
      // The sieve passes over the ranges in the list's order: out of order,
      // or one inside another, it would compare zeros that were never read.
      {"ranges out of order", {{".mem", snapshot}, {".typ", {}}, {".unr", two(range(8192, 10), range(0, 10))}}},
      {"a range inside another",
       {{".mem", snapshot}, {".typ", {}}, {".unr", two(range(0, 3 * 4096), range(100, 1))}}},
      {"ranges that overlap", {{".mem", snapshot}, {".typ", {}}, {".unr", two(range(0, 4097), range(4096, 10))}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bad = sets.file("bad");
    DeleteResultSet(bad);
    for (const auto& [ext, bytes] : c.files) PutFile(bad + ext, bytes);
    StepCount = 1;
    EXPECT_EQ(LoadResultSet(bad), SetRefusal::HolesMismatch);
    EXPECT_EQ(step('u', 1), holes) << "the current snapshot's list changed";
  }
  // Ranges that only meet, and ranges of no bytes, fit.
  DeleteResultSet(sets.file("fits"));
  PutFile(sets.file("fits") + ".mem", snapshot);
  PutFile(sets.file("fits") + ".typ", {});
  PutFile(sets.file("fits") + ".unr", two(two(range(0, 4096), range(4096, 1)), range(9000, 0)));
  EXPECT_EQ(LoadResultSet(sets.file("fits")), SetRefusal::None);
}

// A snapshot whose list of unreadable ranges is a link or a folder is
// refused before the current results are touched: taken as missing, the
// zeros of the pages it never read would be counted as old values.
TEST_F(SavedSetTest, ASnapshotWhoseRangeListIsALinkOrAFolderIsRefused) {
  const Bytes snapshot(3 * 4096, 5);
  put('u', 3, Bytes(16, 0));
  testsupport::Victim victim;
  const std::string elsewhere = sets.file("holes-elsewhere");
  PutFile(elsewhere, Bytes(16, 0));  // one range of no bytes: a list that fits
  struct Case {
    const char* what;
    std::function<void(const std::string&)> plant;
  };
  const Case cases[] = {
      {"a link to a list that fits", [&](const std::string& at) { std::filesystem::create_symlink(elsewhere, at); }},
      {"a link to another's file", [&](const std::string& at) { victim.plantLinkAt(at); }},
      {"a dangling link", [&](const std::string& at) { std::filesystem::create_symlink(sets.file("none"), at); }},
      {"a folder", [&](const std::string& at) { std::filesystem::create_directory(at); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string base = sets.file("snap");
    std::filesystem::remove_all(base + ".unr");
    DeleteResultSet(base);
    PutFile(base + ".mem", snapshot);
    PutFile(base + ".typ", {});
    c.plant(base + ".unr");
    StepCount = 3;
    const SetRefusal refusal = LoadResultSet(base);
    EXPECT_EQ(refusal, SetRefusal::UnreadListNotAFile);
    EXPECT_EQ(StepCount, 3);
    EXPECT_EQ(step('a', 3), addrs(3));
    EXPECT_EQ(step('u', 3), Bytes(16, 0));
    const std::string said = SetRefusalText(base + ".mem", base, refusal);
    EXPECT_NE(said.find(base + ".unr"), std::string::npos) << said;
    EXPECT_NE(said.find("the current results stay as they were"), std::string::npos) << said;
  }
  EXPECT_TRUE(victim.intact());
}

TEST_F(SavedSetTest, AFolderListNamingAFileOutsideItsFolderIsRefused) {
  // "fol" list, UTF-16LE with BOM, naming ../../etc/passwd as file 1.
  std::u16string text = u"\xFEFF" u"fol\r\n../../etc/passwd\r\n";
  Bytes lst(reinterpret_cast<const std::uint8_t*>(text.data()),
            reinterpret_cast<const std::uint8_t*>(text.data()) + text.size() * 2);
  const std::string base = sets.file("hostile");
  PutFile(base + ".mem", addrs(1));
  PutFile(base + ".typ", {0, 0, 4, 1});
  PutFile(base + ".num", {1, 0, 0, 0});
  PutFile(base + ".lst", lst);
  EXPECT_EQ(LoadResultSet(base), SetRefusal::NumbersBeyondList);
  EXPECT_EQ(StepCount, 3);
}

// A copy that fails half way (a folder stands where a temporary copy goes)
// leaves the old set whole on saving and the current results on loading.
// A file size limit stands in for a disk that fills up: every write past it
// fails (EFBIG), as the copy of a larger file does.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &m_was);
    m_handler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = m_was;
    small.rlim_cur = bytes;
    m_set = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &m_was);
    ::signal(SIGXFSZ, m_handler);
  }
  bool set() const { return m_set; }

 private:
  struct rlimit m_was {};
  sighandler_t m_handler = nullptr;
  bool m_set = false;
};

std::size_t FilesIn(const TempDir& dir) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir.path()), {}));
}

TEST_F(SavedSetTest, AFailedCopyLeavesTheOldSetAndTheCurrentResults) {
  const std::string base = sets.file("old");
  PutFile(base + ".mem", addrs(1));
  PutFile(base + ".val", Bytes(4, 9));
  put('l', 3, Bytes(200, 'x'));  // the copy that fails, after the others
  {
    FileSizeLimit limit(100);
    ASSERT_TRUE(limit.set());
    int error = 0;
    EXPECT_FALSE(SaveResultSet(base, 3, &error));
    EXPECT_NE(error, 0);
  }
  EXPECT_EQ(FileBytes(base + ".mem"), addrs(1));
  EXPECT_EQ(FileBytes(base + ".val"), Bytes(4, 9));
  EXPECT_EQ(FilesIn(sets), 2u) << "a staged copy was left behind";

  // A set whose value file cannot be copied whole.
  const std::string big = sets.file("big");
  PutFile(big + ".mem", addrs(10));    // 80 bytes
  PutFile(big + ".typ", Bytes(22, 4));
  PutFile(big + ".val", Bytes(100, 5));  // 10 bytes a result
  const std::size_t workFiles = FilesIn(work);
  {
    FileSizeLimit limit(90);
    ASSERT_TRUE(limit.set());
    EXPECT_EQ(LoadResultSet(big), SetRefusal::Unreadable);
  }
  EXPECT_EQ(StepCount, 3);
  EXPECT_EQ(step('a', 3), addrs(3));
  EXPECT_EQ(step('v', 3), Bytes(12, 7));
  EXPECT_FALSE(Exists(work.file(ResultFileName('a', 1))));
  EXPECT_EQ(FilesIn(work), workFiles) << "a staged copy was left behind";
}

// Links planted under a set's names, or under the names its copies are
// staged at, are replaced and never written through; a link in a set is
// never read. The files written are the user's alone.
TEST_F(SavedSetTest, LinksAtASetsNamesAreNeverFollowed) {
  testsupport::Victim victim;
  const std::string base = sets.file("s3");
  for (const char* ext : {".mem", ".val", ".typ", ".num", ".off", ".mem.tmp~", ".val.tmp~", ".typ.tmp~"})
    victim.plantLinkAt(base + ext);
  victim.plantLinkAt(work.file("setload.mem.tmp~"));
  ASSERT_TRUE(SaveResultSet(base, 3));
  EXPECT_TRUE(victim.intact());
  for (const char* ext : {".mem", ".val", ".typ"}) {
    EXPECT_TRUE(testsupport::IsRegularNoLink(base + ext)) << ext;
    EXPECT_EQ(testsupport::ModeOf(base + ext), 0600) << ext;
  }
  EXPECT_FALSE(Exists(base + ".num"));  // the step has none: the old name goes
  EXPECT_EQ(FileBytes(base + ".mem"), addrs(3));
  victim.plantLinkAt(sets.file("planted.mem"));  // a link is no set
  EXPECT_EQ(ListResultSets(sets.dir()), (std::vector<std::string>{"s3"}));

  // Loading: a value file that is a link to another's file is not taken.
  std::filesystem::remove(base + ".val");
  victim.plantLinkAt(base + ".val");
  ASSERT_EQ(LoadResultSet(base), SetRefusal::None);
  EXPECT_TRUE(victim.intact());
  EXPECT_EQ(step('a', 1), addrs(3));
  EXPECT_FALSE(Exists(work.file(ResultFileName('v', 1))));
  EXPECT_EQ(testsupport::ModeOf(work.file(ResultFileName('a', 1))), 0600);
}

}  // namespace
