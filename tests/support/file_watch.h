#pragma once
// What a test watches of files and devices of its own: the opens of a file
// by this process (the kernel's file notification), and a loop device over a
// file of the test's own (root only).
#include <fcntl.h>
#include <linux/loop.h>
#include <sys/fanotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace testsupport {

// The opens of one file by this process, as the kernel's file notification
// tells them (an open's event carries the opener's process id).
class OpensOf {
 public:
  ~OpensOf() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Starts watching path's file; empty, or why it cannot be watched.
  std::string Watch(const std::string& path) {
    // Events naming the file by its handle: nothing is opened for them.
    fd_ = ::fanotify_init(FAN_CLASS_NOTIF | FAN_CLOEXEC | FAN_NONBLOCK | FAN_REPORT_FID, O_RDONLY | O_CLOEXEC);
    if (fd_ >= 0 && ::fanotify_mark(fd_, FAN_MARK_ADD, FAN_OPEN, AT_FDCWD, path.c_str()) == 0) return "";
    const int fidError = errno;
    if (fd_ >= 0) ::close(fd_);
    // A file system without handles for the events (older tmpfs): events
    // with a descriptor, which only root may ask for.
    fd_ = ::fanotify_init(FAN_CLASS_NOTIF | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY | O_CLOEXEC);
    if (fd_ >= 0 && ::fanotify_mark(fd_, FAN_MARK_ADD, FAN_OPEN, AT_FDCWD, path.c_str()) == 0) return "";
    const int fdError = errno;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    return std::string("the system tells this user no opens of ") + path + ": " + std::strerror(fidError) + ", " +
           std::strerror(fdError);
  }
  // The opens by this process so far; -1 when events were lost.
  int Ours() {
    int count = 0;
    alignas(fanotify_event_metadata) char buf[8192];
    for (;;) {
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      auto* e = reinterpret_cast<fanotify_event_metadata*>(buf);
      for (ssize_t len = n; FAN_EVENT_OK(e, len); e = FAN_EVENT_NEXT(e, len)) {
        if (e->mask & FAN_Q_OVERFLOW) return -1;
        if (e->fd >= 0) ::close(e->fd);
        if (e->pid == ::getpid()) ++count;
      }
    }
    return count;
  }

 private:
  int fd_ = -1;
};

// A loop device of the test's own over a file of its own (root only),
// cleared when the object goes; the block device node is made by the test.
class LoopDevice {
 public:
  // backing: the file; node: where the device's node is made.
  LoopDevice(const std::string& backing, const std::string& node) : node_(node) {
    const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    const int file = ::open(backing.c_str(), O_RDWR | O_CLOEXEC);
    if (control < 0 || file < 0) {
      why_ = std::string("no loop device can be made here: ") + std::strerror(errno);
    } else {
      // Another program may take the free device first: the next one.
      for (int tries = 0; tries < 8 && fd_ < 0; ++tries) {
        const int n = ::ioctl(control, LOOP_CTL_GET_FREE);
        if (n < 0) break;
        ::unlink(node_.c_str());
        if (::mknod(node_.c_str(), S_IFBLK | 0600, ::makedev(7, static_cast<unsigned>(n))) != 0) break;
        const int fd = ::open(node_.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) break;
        loop_config config {};
        config.fd = static_cast<std::uint32_t>(file);
        config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
        if (::ioctl(fd, LOOP_CONFIGURE, &config) == 0) {
          fd_ = fd;
          number_ = n;
        } else {
          ::close(fd);
        }
      }
      if (fd_ < 0) why_ = std::string("no loop device could be set up: ") + std::strerror(errno);
    }
    if (control >= 0) ::close(control);
    if (file >= 0) ::close(file);
    if (fd_ < 0) ::unlink(node_.c_str());
  }
  ~LoopDevice() {
    if (fd_ >= 0) {
      ::ioctl(fd_, LOOP_CLR_FD, 0);
      ::close(fd_);
    }
    ::unlink(node_.c_str());
  }
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;
  bool ok() const { return fd_ >= 0; }
  const std::string& why() const { return why_; }
  // Its device number.
  dev_t device() const { return ::makedev(7, static_cast<unsigned>(number_)); }
  // The node the system made for it in /dev, where it did.
  std::string systemNode() const {
    struct stat st {};
    const std::string path = "/dev/loop" + std::to_string(number_);
    return ::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == ::makedev(7, static_cast<unsigned>(number_))
               ? path
               : "";
  }

 private:
  std::string node_, why_;
  int fd_ = -1;
  int number_ = -1;
};

}  // namespace testsupport
