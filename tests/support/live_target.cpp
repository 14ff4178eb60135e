/*
 * Runs the live target as a child process and talks to it in lines over two pipes, one to its
 * stdin and one from its stdout. Start spawns it and collects "name=value" lines into manifest_
 * until "ready"; after that Command writes one line and reads one answer, and Get, Set and Exec
 * build on it. All reading goes through ReadLine, which keeps surplus bytes in buffer_ for the
 * next call. A program this kernel cannot run skips the running test by an exception instead of
 * returning an error.
 */
#include "tests/support/live_target.h"

#include <elf.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0, which lets poll look once without waiting; a negative value would make it wait
// without end.
int MsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// GTEST_SKIP returns from the function it stands in and needs that function to be void, so it has
// a function of its own and skipRunningTest throws afterwards.
void recordSkip(const std::string& why) { GTEST_SKIP() << why; }

// Marks the running test skipped and leaves it from any depth: GoogleTest
// takes an AssertionException as an assertion already reported, and a test
// with a skip and no failure counts as skipped.
[[noreturn]] void skipRunningTest(const std::string& why) {
  recordSkip(why);
  throw ::testing::AssertionException(
      ::testing::TestPartResult(::testing::TestPartResult::kSkip, __FILE__, __LINE__, why.c_str()));
}

}  // namespace

// Only the exact answer "no" counts as no: with the variable unset or "unknown" the programs are
// tried.
bool KernelRunsI386() {
  const char* answer = std::getenv("KORVANTA_I386_KERNEL");
  return !answer || std::string(answer) != "no";
}

bool IsI386Program(const std::string& path) {
  Elf32_Ehdr h{};
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  // A file shorter than the 32-bit ELF header is no program of this kind.
  const bool whole = std::fread(&h, sizeof h, 1, f) == 1;
  std::fclose(f);
  return whole && std::memcmp(h.e_ident, ELFMAG, SELFMAG) == 0 && h.e_ident[EI_CLASS] == ELFCLASS32 &&
         h.e_machine == EM_386;
}

// A file that cannot be read gives no reason here, so a wrong path shows up as a failed start and
// not as a skipped test.
std::string CannotStartReason(const std::string& path) {
  if (!KernelRunsI386() && IsI386Program(path)) return kNoI386Kernel;
  return {};
}

bool RunningEmulated() { return sizeof(void*) == 4 && !KernelRunsI386(); }

// Two upper-case digits a byte with no separator: {10, 255} becomes "0AFF".
std::string ToHex(const std::vector<std::uint8_t>& bytes) {
  std::string s;
  char b[4];
  for (std::uint8_t v : bytes) {
    std::snprintf(b, sizeof b, "%02X", v);
    s += b;
  }
  return s;
}

std::string LiveTarget::Path() {
  const char* p = std::getenv("KORVANTA_TARGET");
  return p ? p : "";
}

bool LiveTarget::StartThrough(const std::string& launcher, std::vector<std::string> launcherArgs,
                              const std::string& program, int timeoutMs) {
  Stop();
  // Looked at before program_ becomes the launcher, since Start then sees only the launcher's own
  // file.
  if (const std::string why = CannotStartReason(program); !why.empty()) skipRunningTest(why);
  launcherArgs.push_back(program);
  // Stays set after this call: later calls of Start run the launcher too, until SetProgram or
  // StartThrough changes it.
  program_ = launcher;
  return Start(launcherArgs, timeoutMs);
}

bool LiveTarget::Start(const std::vector<std::string>& args, int timeoutMs) {
  Stop();
  ::signal(SIGPIPE, SIG_IGN);  // a target that ended must not end the test program
  error_.clear();
  manifest_.clear();
  buffer_.clear();
  const std::string path = program_.empty() ? Path() : program_;
  if (path.empty()) {
    error_ = "KORVANTA_TARGET is not set";
    return false;
  }
  // Done before the pipes are opened, as the exception leaves Start at once and would leave their
  // descriptors open.
  if (const std::string why = CannotStartReason(path); !why.empty()) skipRunningTest(why);
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) {
    error_ = "pipe failed";
    return false;
  }
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    error_ = "pipe failed";
    return false;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  // Only the name the target sees changes with argv0_; the file that runs is still path.
  std::vector<char*> argv{const_cast<char*>(argv0_.empty() ? path.c_str() : argv0_.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // A process group of its own: when the job that started the test run ends,
  // the kernel hangs up the stopped members of an orphaned group, and a target
  // a test holds stopped would die under it.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  // Every symbol bound at start-up: bound lazily, the target's first call
  // after "ready" (its first getline) writes a pointer into its own data
  // pages, under a pass that is already reading them on a loaded machine.
  std::vector<char*> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "LD_BIND_NOW=", 12) != 0) env.push_back(*e);
  char bindNow[] = "LD_BIND_NOW=1";
  env.push_back(bindNow);
  env.push_back(nullptr);
  pid_t pid = -1;
  // Unlike posix_spawnp this does not search PATH, so a launcher has to be given by its path, not
  // by its bare name.
  const int rc = ::posix_spawn(&pid, path.c_str(), &fa, &attr, argv.data(), env.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  ::close(in[0]);
  ::close(out[1]);
  if (rc != 0) {
    ::close(in[1]);
    ::close(out[0]);
    error_ = "cannot start " + path;
    return false;
  }
  pid_ = pid;
  toChild_ = in[1];
  fromChild_ = out[0];

  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string line;
  // One deadline covers the whole manifest: each line gets only the time the earlier ones left.
  while (ReadLine(line, MsLeft(deadline))) {
    if (line == "ready") return true;
    const std::size_t eq = line.find('=');
    // Split at the first "=", so "a=b=c" stores "b=c" under "a"; a line without one is passed
    // over.
    if (eq != std::string::npos) manifest_[line.substr(0, eq)] = line.substr(eq + 1);
  }
  error_ = "the target printed no \"ready\"";
  Stop();
  return false;
}

bool LiveTarget::ReadLine(std::string& line, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Buffered text comes before any read: if one read brings "x=1\nready\n", this call returns
    // "x=1" and the next returns "ready" without touching the pipe.
    const std::size_t nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return true;
    }
    if (fromChild_ < 0) return false;
    pollfd p{fromChild_, POLLIN, 0};
    const int n = ::poll(&p, 1, MsLeft(deadline));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    char buf[4096];
    const ssize_t got = ::read(fromChild_, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    // At end of file an unfinished last line stays in buffer_ and is not returned; line keeps its
    // old value on every false return.
    if (got <= 0) return false;
    buffer_.append(buf, static_cast<std::size_t>(got));
  }
}

int LiveTarget::Stop(int timeoutMs) {
  // Closing its stdin is the request to end; the target is killed only if it still runs at the
  // deadline.
  if (toChild_ >= 0) ::close(toChild_);
  toChild_ = -1;
  int status = -1;
  if (pid_ > 0) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      const pid_t w = ::waitpid(pid_, &status, WNOHANG);
      if (w == pid_) {
        // A target that something else ended is worth a line in the test's
        // output: the test's own failure would only say the target is gone.
        if (WIFSIGNALED(status))
          std::fprintf(stderr, "the live target (pid %d) was ended by signal %d (%s)\n", static_cast<int>(pid_),
                       WTERMSIG(status), ::strsignal(WTERMSIG(status)));
        break;
      }
      // With no such child to wait for, status is still -1, and that is what the caller gets.
      if (w < 0 && errno != EINTR) break;
      if (MsLeft(deadline) == 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = -1;
  }
  if (fromChild_ >= 0) ::close(fromChild_);
  fromChild_ = -1;
  return status;
}

std::string LiveTarget::Value(const std::string& key) const {
  const auto it = manifest_.find(key);
  return it == manifest_.end() ? std::string() : it->second;
}

// Base 16 with or without the prefix: "0x1f" and "1f" both give 31. A missing key gives an empty
// string, which converts to 0.
std::uint64_t LiveTarget::Address(const std::string& key) const {
  return std::strtoull(Value(key).c_str(), nullptr, 16);
}

// Base 0 goes by the prefix: "0x10" gives 16, "10" gives 10 and "010" gives 8.
std::uint64_t LiveTarget::Number(const std::string& key) const {
  return std::strtoull(Value(key).c_str(), nullptr, 0);
}

bool LiveTarget::Exec(const std::string& path, int timeoutMs) {
  // The answer is already the first line of the new manifest, or an error line, so the loop below
  // starts with it instead of reading another. pid_ and the pipes stay, since exec keeps the
  // process.
  const std::string first = Command("exec " + path, timeoutMs);
  manifest_.clear();
  // A second deadline, so the whole call may take up to twice timeoutMs.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string line = first;
  for (bool have = !first.empty(); have; have = ReadLine(line, MsLeft(deadline))) {
    if (line == "ready") return true;
    if (line.rfind("error", 0) == 0) {
      error_ = line;
      return false;
    }
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos) manifest_[line.substr(0, eq)] = line.substr(eq + 1);
  }
  error_ = "the program the target ran printed no \"ready\"";
  return false;
}

std::string LiveTarget::Command(const std::string& line, int timeoutMs) {
  if (toChild_ < 0) return {};
  const std::string text = line + "\n";
  std::size_t sent = 0;
  // A pipe may take only part of the text, so the rest is sent from where the last write stopped.
  // Start ignores SIGPIPE, so a target that has ended makes write fail here instead of ending the
  // test program.
  while (sent < text.size()) {
    const ssize_t n = ::write(toChild_, text.data() + sent, text.size() - sent);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return {};
    sent += static_cast<std::size_t>(n);
  }
  std::string answer;
  return ReadLine(answer, timeoutMs) ? answer : std::string();
}

std::vector<std::uint8_t> LiveTarget::Get(const std::string& where, std::size_t len) {
  const std::string answer = Command("get " + where + " " + std::to_string(len));
  std::vector<std::uint8_t> bytes;
  if (answer.rfind("ok ", 0) != 0) return bytes;
  const std::string hex = answer.substr(3);
  // Two digits make a byte: "ok 0AFF" gives {10, 255}. An odd digit at the end is dropped.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<std::uint8_t>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
  return bytes;
}

bool LiveTarget::Set(const std::string& where, const std::vector<std::uint8_t>& bytes) {
  return Command("set " + where + " " + ToHex(bytes)) == "ok";
}

}  // namespace testsupport
