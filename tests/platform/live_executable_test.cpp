// A live process's executable is opened only where the open can neither
// wait nor act: reached through /proc, judged local by its mount in the
// mount table (here also the test's own, testing_hooks::UseMountTable), and
// a regular file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/live_executable.h"
#include "platform/mount_table.h"
#include "platform/platform_testing.h"
#include "tests/support/mount_table_seam.h"
#include "tests/support/live_target.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(MountTable, LocalFileSystemsByType) {
  struct Case {
    const char* type;
    bool local;
  };
  for (const Case c : {Case{"ext4", true}, Case{"xfs", true}, Case{"btrfs", true}, Case{"tmpfs", true},
                       Case{"overlay", true}, Case{"squashfs", true}, Case{"ntfs3", true}, Case{"vfat", true},
                       Case{"fuse", false}, Case{"fuse.sshfs", false}, Case{"fuseblk", false},
                       Case{"fuse.squashfuse", false}, Case{"nfs", false}, Case{"nfs4", false}, Case{"cifs", false},
                       Case{"9p", false}, Case{"autofs", false}, Case{"ceph", false}, Case{"", false},
                       Case{"ext", false}, Case{"tmpfs2", false}})
    EXPECT_EQ(plat::LocalFileSystem(c.type), c.local) << c.type;
}

// A descriptor's file system is judged by its mount as the table tells it:
// the same file is local or not as its mount's line says, and not local
// where the table does not list its mount.
TEST(MountTable, ADescriptorIsOnALocalFileSystemAsItsMountsLineSays) {
  const testsupport::TempDir dir("korv_on_local");
  const std::string path = dir.file("f");
  std::ofstream(path) << "x";
  const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::int64_t mount = plat::MountIdOf(fd);
  ASSERT_GE(mount, 0);
  std::vector<plat::MountEntry> mounts;
  ASSERT_EQ(plat::ReadOwnMountTable(mounts), 0);
  std::string listed;
  for (const plat::MountEntry& m : mounts)
    if (m.id == mount) listed = m.fsType;
  ASSERT_FALSE(listed.empty());
  std::string type = "stale";
  EXPECT_EQ(plat::OnLocalFileSystem(fd, &type), plat::LocalFileSystem(listed));
  EXPECT_EQ(type, listed);
  {
    const testsupport::ScopedMountTable served(testsupport::TableWithMountServed(mount));
    EXPECT_FALSE(plat::OnLocalFileSystem(fd, &type));
    EXPECT_EQ(type, "fuse.korv_test");
  }
  {
    // A table of one mount that is not the file's.
    const testsupport::ScopedMountTable none(std::to_string(mount + 1000000) + " 1 0:99 / / rw - tmpfs none rw\n");
    EXPECT_FALSE(plat::OnLocalFileSystem(fd, &type));
    EXPECT_EQ(type, "");
  }
  ::close(fd);
  EXPECT_FALSE(plat::OnLocalFileSystem(-1, &type));
}

// The inode of a path, or 0.
std::uint64_t InodeOf(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}


TEST(LiveExecutable, TheOwnImageIsOpenedOnlyWhereItsMountIsLocal) {
  // Under the emulator /proc/self is the emulated program's, /proc/PID the
  // emulator's.
  if (testsupport::RunningEmulated())
    GTEST_SKIP() << testsupport::kNoI386Kernel << " (the emulator answers for /proc/self)";
  const int at = ::open("/proc/self/exe", O_PATH | O_CLOEXEC);
  ASSERT_GE(at, 0);
  const std::int64_t mount = plat::MountIdOf(at);
  std::string type;
  const bool local = plat::OnLocalFileSystem(at, &type);
  ::close(at);
  ASSERT_GE(mount, 0);
  if (!local) GTEST_SKIP() << "the test program lies on a " << type << " mount";

  const std::uint32_t self = static_cast<std::uint32_t>(::getpid());
  {
    const plat::LiveExecutable exe(self, "");
    ASSERT_TRUE(exe.IsOpen());
    EXPECT_EQ(InodeOf(exe.Path()), InodeOf("/proc/self/exe"));
    // Open for reading, not a path.
    std::ifstream read(exe.Path(), std::ios::binary);
    char magic[4] = {};
    EXPECT_TRUE(read.read(magic, 4));
    EXPECT_EQ(std::string(magic, 4), "\177ELF");
  }
  const testsupport::ScopedMountTable back(testsupport::TableWithMountServed(mount));
  const plat::LiveExecutable exe(self, "");
  EXPECT_FALSE(exe.IsOpen()) << "opened on a mount a user's server answers for";
  EXPECT_EQ(exe.Path(), "");
}

// A Windows program's image is a file it maps, named otherwise than its own
// link: reached through its mapping alone (root), never by its path.
TEST(LiveExecutable, AnImageNamedApartIsReachedThroughItsMappingAlone) {
  // Under the emulator /proc/self is the emulated program's, /proc/PID the
  // emulator's.
  if (testsupport::RunningEmulated())
    GTEST_SKIP() << testsupport::kNoI386Kernel << " (the emulator answers for /proc/self)";
  const testsupport::TempDir dir("korv_live_exe");
  const std::string file = dir.file("game.exe");
  std::ofstream(file) << "MZ" << std::string(8190, 'x');
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  void* map = ::mmap(nullptr, 8192, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  ASSERT_NE(map, MAP_FAILED);
  const int zeroFd = ::open("/dev/zero", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(zeroFd, 0);
  void* zero = ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE, zeroFd, 0);
  ::close(zeroFd);
  ASSERT_NE(zero, MAP_FAILED);
  const std::uint32_t self = static_cast<std::uint32_t>(::getpid());
  const bool root = ::geteuid() == 0;

  struct Case {
    std::string path;
    bool opens;
  };
  // The mapped file for root (map_files; a normal user may not open them),
  // a device's mapping never, a file the process does not map never.
  for (const Case& c : {Case{file, root}, Case{"/dev/zero", false}, Case{dir.file("other.exe"), false}}) {
    std::ofstream(dir.file("other.exe")) << "MZ";
    const plat::LiveExecutable exe(self, c.path);
    EXPECT_EQ(exe.IsOpen(), c.opens) << c.path;
    if (exe.IsOpen()) {
      EXPECT_EQ(InodeOf(exe.Path()), InodeOf(c.path)) << c.path;
    }
  }
  ::munmap(map, 8192);
  ::munmap(zero, 4096);
}

}  // namespace
