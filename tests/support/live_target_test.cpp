// The live target driver's own decisions: which programs this machine cannot
// start, and that a test starting one is skipped with the reason.
#include "tests/support/live_target.h"

#include <elf.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>

#include "tests/support/temp_dir.h"

namespace {

using namespace testsupport;

// Sets $KORVANTA_I386_KERNEL for one test and puts the old value back.
class I386KernelAnswer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* v = std::getenv("KORVANTA_I386_KERNEL")) saved = v;
  }
  void TearDown() override {
    if (saved) ::setenv("KORVANTA_I386_KERNEL", saved->c_str(), 1);
    else ::unsetenv("KORVANTA_I386_KERNEL");
  }
  static void Answer(const char* v) {
    if (v) ::setenv("KORVANTA_I386_KERNEL", v, 1);
    else ::unsetenv("KORVANTA_I386_KERNEL");
  }
  // A file holding just the ELF header of a program of that class and machine.
  std::string FakeProgram(const char* name, unsigned char elfClass, std::uint16_t machine) {
    Elf64_Ehdr h{};  // the 32-bit header is a prefix of this size
    std::memcpy(h.e_ident, ELFMAG, SELFMAG);
    h.e_ident[EI_CLASS] = elfClass;
    h.e_ident[EI_DATA] = ELFDATA2LSB;
    h.e_type = ET_EXEC;
    h.e_machine = machine;
    const std::string path = dir.file(name);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(&h), sizeof h);
    return path;
  }

  TempDir dir{"livetarget"};
  std::optional<std::string> saved;
};

TEST_F(I386KernelAnswer, OnlyI386ProgramsAreI386) {
  EXPECT_TRUE(IsI386Program(FakeProgram("i386", ELFCLASS32, EM_386)));
  EXPECT_FALSE(IsI386Program(FakeProgram("x86_64", ELFCLASS64, EM_X86_64)));
  EXPECT_FALSE(IsI386Program(FakeProgram("arm", ELFCLASS32, EM_ARM)));
  std::ofstream(dir.file("script")) << "#!/bin/sh\nexit 0\n";
  EXPECT_FALSE(IsI386Program(dir.file("script")));
  std::ofstream(dir.file("short")) << "\x7f" "ELF";
  EXPECT_FALSE(IsI386Program(dir.file("short")));
  EXPECT_FALSE(IsI386Program(dir.file("missing")));
  // The real target is of this build's width.
  ASSERT_FALSE(LiveTarget::Path().empty());
  EXPECT_EQ(IsI386Program(LiveTarget::Path()), sizeof(void*) == 4);
}

TEST_F(I386KernelAnswer, OnlyI386ProgramsOnAKernelWithoutThemCannotStart) {
  const std::string i386 = FakeProgram("i386", ELFCLASS32, EM_386);
  const std::string x64 = FakeProgram("x86_64", ELFCLASS64, EM_X86_64);
  struct Case { const char* answer; bool i386Starts; };
  // No answer: a test program run by hand on a kernel taken to run both.
  const Case cases[] = {{"no", false}, {"yes", true}, {"unknown", true}, {nullptr, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer ? c.answer : "(unset)");
    Answer(c.answer);
    EXPECT_EQ(KernelRunsI386(), c.i386Starts);
    EXPECT_EQ(CannotStartReason(i386), c.i386Starts ? "" : kNoI386Kernel);
    EXPECT_EQ(CannotStartReason(x64), "");
  }
}

TEST_F(I386KernelAnswer, StartingAnI386ProgramThereSkipsTheTest) {
  Answer("no");
  LiveTarget target;
  target.SetProgram(FakeProgram("i386", ELFCLASS32, EM_386));
  ::testing::TestPartResultArray parts;
  bool left = false;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &parts);
    try {
      target.Start();
    } catch (const ::testing::AssertionException&) {
      left = true;
    }
  }
  EXPECT_TRUE(left) << "Start returned";
  EXPECT_FALSE(target.Running());
  ASSERT_EQ(parts.size(), 1);
  EXPECT_TRUE(parts.GetTestPartResult(0).skipped());
  EXPECT_STREQ(parts.GetTestPartResult(0).message(), kNoI386Kernel);
}

}  // namespace
