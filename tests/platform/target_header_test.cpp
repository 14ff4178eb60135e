// What the target's memory and /proc tell of its mapped files: the width of
// a process by the form of its auxiliary vector, and headers read only from
// pages that are present (a page never touched stays so).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/target_header.h"
#include "tests/support/live_target.h"

namespace plat {
namespace {

template <typename Word>
std::string auxvOf(const std::vector<std::pair<Word, Word>>& pairs) {
  std::string out;
  for (const auto& [key, value] : pairs) {
    out.append(reinterpret_cast<const char*>(&key), sizeof key);
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
  }
  return out;
}

TEST(AuxvWidth, TellsTheWordSizeOfTheVector) {
  // AT_SYSINFO_EHDR, AT_HWCAP, AT_PAGESZ, AT_NULL as each kind of process has them.
  const std::string v64 = auxvOf<std::uint64_t>({{33, 0x7ffd12345000}, {16, 0xbfebfbff}, {6, 4096}, {0, 0}});
  const std::string v32 = auxvOf<std::uint32_t>({{32, 0xf7f1c560}, {33, 0xf7f1c000}, {16, 0xbfebfbff}, {6, 4096}, {0, 0}});
  struct Case {
    const char* name;
    std::string auxv;
    int width;
  } cases[] = {
      {"64-bit", v64, 64},
      {"32-bit", v32, 32},
      {"a 32-bit vector with trailing zero words", v32 + std::string(16, '\0'), 32},
      {"empty (a process torn down)", "", 0},
      {"cut before its end", v64.substr(0, 32), 0},
      {"no page size", auxvOf<std::uint64_t>({{33, 0x7ffd12345000}, {0, 0}}), 0},
      {"keys out of the kernel's set", auxvOf<std::uint64_t>({{1000, 1}, {6, 4096}, {0, 0}}), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(AuxvWidth(c.auxv), c.width) << c.name;
}

TEST(AuxvWidth, OfThisProcessIsItsOwn) {
  EXPECT_EQ(ProcessWidth(static_cast<std::uint32_t>(::getpid())), static_cast<int>(sizeof(void*) * 8));
}

bool present(const void* p) {
  const int fd = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
  std::uint64_t entry = 0;
  const ssize_t n = ::pread(fd, &entry, sizeof entry, static_cast<off_t>(reinterpret_cast<std::uintptr_t>(p) / 4096 * 8));
  ::close(fd);
  return n == sizeof entry && ((entry >> 63) & 1) != 0;
}

// Three pages of this process, private anonymous, marked for small pages:
// an ELF header in the first; the others never touched.
TEST(PresentPages, ReadsHeadersOnlyFromPagesThatAreThere) {
  // Under the emulator this process's page map is the emulator's, of other addresses.
  if (testsupport::RunningEmulated()) GTEST_SKIP() << testsupport::kNoI386Kernel;
  constexpr std::size_t kPage = 4096;
  auto* p = static_cast<unsigned char*>(::mmap(nullptr, 3 * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(p, MAP_FAILED);
  ::madvise(p, 3 * kPage, MADV_NOHUGEPAGE);
  std::memcpy(p, "\x7f" "ELF\x02", 5);
  ASSERT_TRUE(present(p));
  ASSERT_FALSE(present(p + kPage));
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  PresentPages memory(static_cast<std::uint32_t>(::getpid()));

  std::vector<unsigned char> buf(2 * kPage, 0xEE);
  EXPECT_EQ(memory.Read(at + kPage - 8, buf.data(), 16, at + 3 * kPage), 8u) << "read on into a page never touched";
  EXPECT_EQ(memory.Read(at, buf.data(), buf.size(), at + 100), 100u) << "read past the limit";
  EXPECT_EQ(MappedBinaryType(memory, at, at + 3 * kPage, nullptr), BinaryType::Bit64);
  EXPECT_EQ(MappedBinaryType(memory, at + kPage, at + 3 * kPage, nullptr), BinaryType::Unknown);
  EXPECT_FALSE(present(p + kPage)) << "the look made the page";
  EXPECT_FALSE(present(p + 2 * kPage));
  ::munmap(p, 3 * kPage);
}

}  // namespace
}  // namespace plat
