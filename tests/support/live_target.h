#pragma once
// Starts the project's live target ($KORVANTA_TARGET), reads its manifest
// ("name=value" lines up to "ready"), sends it commands and ends it.
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

// The reason given by every test skipped because it would have to start an
// i386 program on a kernel without 32-bit support.
inline constexpr const char kNoI386Kernel[] = "this kernel cannot run i386 programs";

// The build probes once whether this kernel runs i386 programs and hands the
// answer to the tests as $KORVANTA_I386_KERNEL (yes, no or unknown). Where it
// cannot, the i386 test programs themselves run under qemu-i386, but a
// program they or the x86-64 tests start must run natively.
bool KernelRunsI386();
// Whether the file is an i386 ELF program (read from its header).
bool IsI386Program(const std::string& path);
// Why the program cannot be started on this machine; empty when it can.
std::string CannotStartReason(const std::string& path);
// Whether this test program is an i386 one run by qemu-i386. The emulator
// passes most system calls through, so most live tests run; but it has no
// process_vm_readv (the i386 build reads below 4 GiB with it) and does not
// see an exec that posix_spawn started fail. Tests that need either skip
// themselves with kNoI386Kernel.
bool RunningEmulated();

class LiveTarget {
 public:
  LiveTarget() = default;
  ~LiveTarget() { Stop(); }
  LiveTarget(const LiveTarget&) = delete;
  LiveTarget& operator=(const LiveTarget&) = delete;

  // Starts the target with extra arguments (e.g. {"--fill", "64"}); false with
  // Error() telling why (no $KORVANTA_TARGET, no manifest in time, ...).
  // When this machine cannot run the program at all (CannotStartReason), the
  // running test is skipped with that reason and Start does not return, so
  // every live test skips itself without a check of its own.
  bool Start(const std::vector<std::string>& args = {}, int timeoutMs = 10000);
  // Starts the target through another program (setpriv and its arguments),
  // which runs it by the path given last. Start looks at that program only,
  // so the target's own width is looked at here: where this test program
  // could not start it itself (an i386 test program run by qemu-i386, which
  // also cannot read what it started), the test is skipped with that reason.
  bool StartThrough(const std::string& launcher, std::vector<std::string> launcherArgs,
                    const std::string& program = Path(), int timeoutMs = 10000);
  // The argv[0] the next Start gives the target (default: its path), e.g. to
  // make it look like a Windows program.
  void SetArgv0(const std::string& argv0) { argv0_ = argv0; }
  // Another build of the target program (e.g. the other width's) for the next Start.
  void SetProgram(const std::string& path) { program_ = path; }
  // Closes its stdin and waits; kills it when it does not end in time.
  // Returns the exit status as waitpid gives it, or -1 when it was not running.
  int Stop(int timeoutMs = 5000);

  bool Running() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  const std::string& Error() const { return error_; }
  // The program's path (from the environment).
  static std::string Path();

  bool Has(const std::string& key) const { return manifest_.count(key) != 0; }
  // A manifest value; empty when missing.
  std::string Value(const std::string& key) const;
  // A manifest address (or any 0x number); 0 when missing.
  std::uint64_t Address(const std::string& key) const;
  std::uint64_t Number(const std::string& key) const;
  const std::map<std::string, std::string>& Manifest() const { return manifest_; }

  // Sends one command line and returns the answer line ("" on time-out or
  // when the target has ended).
  std::string Command(const std::string& line, int timeoutMs = 5000);
  // Makes the running target exec the program at path (another build or copy
  // of the target, which prints its manifest again): the same process runs a
  // new image from then on, and the manifest is the new one's. False with
  // Error() when the exec failed or no "ready" came.
  bool Exec(const std::string& path, int timeoutMs = 10000);
  // "get WHERE LEN" decoded to bytes; empty on error.
  std::vector<std::uint8_t> Get(const std::string& where, std::size_t len);
  // "set WHERE HEX"; true on "ok".
  bool Set(const std::string& where, const std::vector<std::uint8_t>& bytes);

 private:
  bool ReadLine(std::string& line, int timeoutMs);

  pid_t pid_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
  std::string buffer_;
  std::string error_;
  std::string argv0_;
  std::string program_;
  std::map<std::string, std::string> manifest_;
};

std::string ToHex(const std::vector<std::uint8_t>& bytes);

}  // namespace testsupport
