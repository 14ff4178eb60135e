#pragma once
// Starts the tests' own FUSE file system ($KORVANTA_FUSE_SERVER, see
// tests/fuse_server/fuse_server.cpp for its options) on a folder, waits until
// it is mounted, and ends it again, unmounted.
#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

// Why this machine cannot mount the test file system: the server was not
// built (no libfuse3 for this width), no /dev/fuse to open, or, for a normal
// user, no fusermount3. Empty when it can; a test skips with the reason.
std::string FuseUnavailableReason();

class FuseServer {
 public:
  FuseServer() = default;
  ~FuseServer() { Stop(); }
  FuseServer(const FuseServer&) = delete;
  FuseServer& operator=(const FuseServer&) = delete;

  // Runs the server through another program first (e.g. {"setpriv",
  // "--reuid=65534", ...}), which runs it by the path given last.
  void SetLauncher(std::vector<std::string> launcher) { launcher_ = std::move(launcher); }
  // Mounts on the folder mountPoint with the server's options and returns
  // once it is mounted; false with Error() telling why.
  bool Start(const std::string& mountPoint, const std::vector<std::string>& options, int timeoutMs = 10000);
  // Ends the server (SIGTERM; its held answers given EIO, the folder
  // unmounted) and waits. Where it does not end in time it is killed and the
  // folder unmounted lazily here. True when it ended by itself with 0, or
  // when none ran.
  bool Stop(int timeoutMs = 10000);

  bool Running() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  const std::string& Error() const { return error_; }
  const std::string& MountPoint() const { return mountPoint_; }
  // The program's path (from the environment); empty where it was not built.
  static std::string Path();

 private:
  std::vector<std::string> launcher_;
  std::string mountPoint_;
  std::string error_;
  pid_t pid_ = -1;
  int fromChild_ = -1;
};

}  // namespace testsupport
