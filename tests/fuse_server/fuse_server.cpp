// korv_fuse_server: a small FUSE file system for the live tests, whose every
// answer can be held back, to show that the program never waits on a file
// system it does not trust (and what a file system reporting another owner
// looks like). It runs in the foreground.
//
//   korv_fuse_server MOUNTPOINT [OPTION]...
//
//   --file NAME:SIZE[:BYTE]   a file in the top folder of SIZE bytes, each of
//                             them BYTE (0-255, default 90); repeatable
//   --copy NAME:PATH          a file in the top folder with the bytes PATH holds
//                             when the server starts (a program to run from
//                             the mount: with --mode 755); repeatable
//   --dir NAME                an empty folder in the top folder; repeatable
//   --delay OP=SECONDS        hold back every answer to OP by SECONDS (a
//                             decimal number) or for ever ("never": answered
//                             with EIO only when the server ends); OP is
//                             lookup, getattr, open or read; repeatable
//   --first-at-once OP=N      the first N asks of OP are answered at once,
//                             the delay holds from the next on (a target
//                             maps a file, and no later open is answered)
//   --owner UID:GID           the owner reported for everything, the top
//                             folder included (default: the server's own)
//   --mode OCTAL              the permission bits reported for files (default
//                             644); folders report them with x added where r is
//   --allow-other             mount with allow_other (a normal user needs
//                             user_allow_other in /etc/fuse.conf)
//   --default-permissions     mount with default_permissions: the kernel then
//                             checks the reported owner and mode
//   --log PATH                append a line "OP NAME" for every lookup,
//                             getattr, open and read asked, as it is asked
//                             (the top folder's name is ".")
//
// Prints "ready" on its standard output once mounted. Ends on SIGTERM,
// SIGINT or SIGHUP, or when the file system is unmounted: held answers are
// then given (EIO), the file system is unmounted (lazily) and it exits 0.
// Exits 2 on wrong arguments and 1 when it cannot mount. Nothing is cached by
// the kernel: every lookup and getattr reaches the server.
#define FUSE_USE_VERSION 31

#include <fuse_lowlevel.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

enum Op { kLookup, kGetattr, kOpen, kRead, kOps };
const char* const kOpNames[kOps] = {"lookup", "getattr", "open", "read"};

struct Entry {
  std::string name;
  bool folder = false;
  off_t size = 0;
  unsigned char byte = 90;
  bool copied = false;  // its bytes are `bytes`
  std::vector<char> bytes;
};

struct Server {
  std::vector<Entry> entries;  // inode i + 2 is entries[i]; inode 1 is the top folder
  std::optional<double> delay[kOps];
  bool never[kOps] = {};
  unsigned long long atOnce[kOps] = {};
  unsigned long long asked[kOps] = {};
  uid_t uid = ::getuid();
  gid_t gid = ::getgid();
  mode_t mode = 0644;
  int log = -1;

  std::mutex mutex;
  std::condition_variable wake;
  bool ending = false;
  std::vector<std::thread> held;
};

Server g_server;

const Entry* entryOf(fuse_ino_t ino) {
  if (ino < 2 || ino - 2 >= g_server.entries.size()) return nullptr;
  return &g_server.entries[ino - 2];
}

std::string nameOf(fuse_ino_t ino) {
  const Entry* e = entryOf(ino);
  return e ? e->name : std::string(".");
}

void logOp(Op op, const std::string& name) {
  if (g_server.log < 0) return;
  const std::string line = std::string(kOpNames[op]) + " " + name + "\n";
  // One write per line, appended: lines of answers given from several threads stay whole.
  [[maybe_unused]] const ssize_t n = ::write(g_server.log, line.data(), line.size());
}

struct stat attrOf(fuse_ino_t ino) {
  struct stat st {};
  st.st_ino = ino;
  st.st_uid = g_server.uid;
  st.st_gid = g_server.gid;
  const Entry* e = entryOf(ino);
  if (!e || e->folder) {
    mode_t bits = g_server.mode;
    if (bits & 0400) bits |= 0100;
    if (bits & 0040) bits |= 0010;
    if (bits & 0004) bits |= 0001;
    st.st_mode = S_IFDIR | bits;
    st.st_nlink = 2;
  } else {
    st.st_mode = S_IFREG | g_server.mode;
    st.st_nlink = 1;
    st.st_size = e->size;
    st.st_blocks = (e->size + 511) / 512;
  }
  st.st_blksize = 4096;
  return st;
}

// Runs answer now, or on a thread of its own after the delay set for op (for
// ever: until the server ends, when onEnd answers instead).
template <typename Answer, typename OnEnd>
void answerAfterDelay(Op op, Answer answer, OnEnd onEnd) {
  std::unique_lock<std::mutex> lock(g_server.mutex);
  const bool first = g_server.asked[op]++ < g_server.atOnce[op];
  if (first || (!g_server.delay[op] && !g_server.never[op])) {
    lock.unlock();
    answer();
    return;
  }
  // The held answer's thread takes none of the ending signals: they must
  // reach the session loop, whose read they interrupt.
  sigset_t ending, old;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGINT);
  sigaddset(&ending, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &ending, &old);
  g_server.held.emplace_back([op, answer, onEnd] {
    std::unique_lock<std::mutex> lock(g_server.mutex);
    bool ended;
    if (g_server.never[op]) {
      g_server.wake.wait(lock, [] { return g_server.ending; });
      ended = true;
    } else {
      ended = g_server.wake.wait_for(lock, std::chrono::duration<double>(*g_server.delay[op]),
                                    [] { return g_server.ending; });
    }
    lock.unlock();
    if (ended)
      onEnd();
    else
      answer();
  });
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void doLookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
  logOp(kLookup, name);
  fuse_ino_t ino = 0;
  if (parent == 1) {
    for (std::size_t i = 0; i < g_server.entries.size(); ++i)
      if (g_server.entries[i].name == name) ino = i + 2;
  }
  answerAfterDelay(
      kLookup,
      [req, ino] {
        if (ino == 0) {
          fuse_reply_err(req, ENOENT);
          return;
        }
        fuse_entry_param e{};
        e.ino = ino;
        e.attr = attrOf(ino);
        e.attr_timeout = 0;
        e.entry_timeout = 0;
        fuse_reply_entry(req, &e);
      },
      [req] { fuse_reply_err(req, EIO); });
}

void doGetattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
  logOp(kGetattr, nameOf(ino));
  answerAfterDelay(
      kGetattr,
      [req, ino] {
        const struct stat st = attrOf(ino);
        fuse_reply_attr(req, &st, 0);
      },
      [req] { fuse_reply_err(req, EIO); });
}

void doOpen(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
  logOp(kOpen, nameOf(ino));
  const Entry* e = entryOf(ino);
  const int access = fi->flags & O_ACCMODE;
  fuse_file_info info = *fi;
  answerAfterDelay(
      kOpen,
      [req, e, access, info] {
        if (!e || e->folder)
          fuse_reply_err(req, EISDIR);
        else if (access != O_RDONLY)
          fuse_reply_err(req, EROFS);
        else {
          fuse_file_info answer = info;
          fuse_reply_open(req, &answer);
        }
      },
      [req] { fuse_reply_err(req, EIO); });
}

void doRead(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, fuse_file_info*) {
  logOp(kRead, nameOf(ino));
  const Entry* e = entryOf(ino);
  answerAfterDelay(
      kRead,
      [req, e, size, off] {
        if (!e || e->folder) {
          fuse_reply_err(req, EISDIR);
          return;
        }
        const off_t end = std::min<off_t>(e->size, off + static_cast<off_t>(size));
        const std::size_t count = off < end ? static_cast<std::size_t>(end - off) : 0;
        if (e->copied) {
          fuse_reply_buf(req, e->bytes.data() + (count ? off : 0), count);
          return;
        }
        const std::vector<char> bytes(count, static_cast<char>(e->byte));
        fuse_reply_buf(req, bytes.data(), bytes.size());
      },
      [req] { fuse_reply_err(req, EIO); });
}

void doReaddir(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, fuse_file_info*) {
  if (ino != 1) {
    fuse_reply_err(req, ENOTDIR);
    return;
  }
  std::vector<char> buf(size);
  std::size_t used = 0;
  const std::size_t count = g_server.entries.size() + 2;
  for (std::size_t i = static_cast<std::size_t>(off); i < count; ++i) {
    const char* name = i == 0 ? "." : i == 1 ? ".." : g_server.entries[i - 2].name.c_str();
    const struct stat st = attrOf(i < 2 ? 1 : i);
    const std::size_t need =
        fuse_add_direntry(req, buf.data() + used, size - used, name, &st, static_cast<off_t>(i + 1));
    if (need > size - used) break;
    used += need;
  }
  fuse_reply_buf(req, buf.data(), used);
}

// The operation of that name; kOps for none.
int opNamed(const std::string& name) {
  return static_cast<int>(std::find_if(std::begin(kOpNames), std::end(kOpNames),
                                       [&](const char* n) { return name == n; }) - std::begin(kOpNames));
}

[[noreturn]] void usage(const char* why) {
  std::fprintf(stderr, "korv_fuse_server: %s\nusage: korv_fuse_server MOUNTPOINT [--file NAME:SIZE[:BYTE]] "
               "[--copy NAME:PATH] [--dir NAME] [--delay OP=SECONDS|never] [--first-at-once OP=N] [--owner UID:GID] [--mode OCTAL] [--allow-other] "
               "[--default-permissions] [--log PATH]\n", why);
  std::exit(2);
}

bool parseNumber(const std::string& text, unsigned long long& out, int base = 10) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  out = std::strtoull(text.c_str(), &end, base);
  return errno == 0 && *end == '\0' && text[0] != '-';
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) usage("no mount point");
  const std::string mountPoint = argv[1];
  bool allowOther = false, defaultPermissions = false;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage(("no value after " + arg).c_str());
      return argv[++i];
    };
    if (arg == "--file") {
      const std::string v = value();
      const std::size_t c1 = v.find(':');
      const std::size_t c2 = c1 == std::string::npos ? c1 : v.find(':', c1 + 1);
      Entry e;
      e.name = v.substr(0, c1);
      unsigned long long size = 0, byte = 90;
      if (c1 == std::string::npos || !parseNumber(v.substr(c1 + 1, c2 - c1 - 1), size) ||
          (c2 != std::string::npos && (!parseNumber(v.substr(c2 + 1), byte) || byte > 255)))
        usage("--file takes NAME:SIZE[:BYTE]");
      e.size = static_cast<off_t>(size);
      e.byte = static_cast<unsigned char>(byte);
      g_server.entries.push_back(e);
    } else if (arg == "--copy") {
      const std::string v = value();
      const std::size_t c = v.find(':');
      if (c == std::string::npos || c == 0) usage("--copy takes NAME:PATH");
      Entry e;
      e.name = v.substr(0, c);
      e.copied = true;
      std::FILE* f = std::fopen(v.substr(c + 1).c_str(), "rb");
      if (!f) usage(("cannot read " + v.substr(c + 1)).c_str());
      char buf[65536];
      for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) e.bytes.insert(e.bytes.end(), buf, buf + n);
      std::fclose(f);
      e.size = static_cast<off_t>(e.bytes.size());
      g_server.entries.push_back(e);
    } else if (arg == "--dir") {
      Entry e;
      e.name = value();
      e.folder = true;
      g_server.entries.push_back(e);
    } else if (arg == "--delay") {
      const std::string v = value();
      const std::size_t eq = v.find('=');
      const int op = opNamed(v.substr(0, eq));
      if (eq == std::string::npos || op >= kOps) usage("--delay takes OP=SECONDS|never, OP one of lookup, getattr, open, read");
      const std::string seconds = v.substr(eq + 1);
      if (seconds == "never") {
        g_server.never[op] = true;
      } else {
        char* end = nullptr;
        const double s = std::strtod(seconds.c_str(), &end);
        if (seconds.empty() || *end != '\0' || !(s >= 0)) usage("--delay takes a number of seconds or never");
        g_server.delay[op] = s;
      }
    } else if (arg == "--first-at-once") {
      const std::string v = value();
      const std::size_t eq = v.find('=');
      const int op = opNamed(v.substr(0, eq));
      unsigned long long n = 0;
      if (eq == std::string::npos || op >= kOps || !parseNumber(v.substr(eq + 1), n))
        usage("--first-at-once takes OP=N, OP one of lookup, getattr, open, read");
      g_server.atOnce[op] = n;
    } else if (arg == "--owner") {
      const std::string v = value();
      const std::size_t c = v.find(':');
      unsigned long long uid = 0, gid = 0;
      if (c == std::string::npos || !parseNumber(v.substr(0, c), uid) || !parseNumber(v.substr(c + 1), gid))
        usage("--owner takes UID:GID");
      g_server.uid = static_cast<uid_t>(uid);
      g_server.gid = static_cast<gid_t>(gid);
    } else if (arg == "--mode") {
      unsigned long long m = 0;
      if (!parseNumber(value(), m, 8) || m > 07777) usage("--mode takes an octal mode");
      g_server.mode = static_cast<mode_t>(m);
    } else if (arg == "--allow-other") {
      allowOther = true;
    } else if (arg == "--default-permissions") {
      defaultPermissions = true;
    } else if (arg == "--log") {
      const std::string path = value();
      g_server.log = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
      if (g_server.log < 0) usage(("cannot open the log " + path).c_str());
    } else {
      usage(("unknown argument " + arg).c_str());
    }
  }

  std::string options = "fsname=korv_fuse_test,subtype=korvtest";
  if (allowOther) options += ",allow_other";
  if (defaultPermissions) options += ",default_permissions";
  std::vector<char*> fuseArgv{argv[0], const_cast<char*>("-o"), options.data()};
  fuse_args args = FUSE_ARGS_INIT(static_cast<int>(fuseArgv.size()), fuseArgv.data());

  fuse_lowlevel_ops ops{};
  ops.lookup = doLookup;
  ops.getattr = doGetattr;
  ops.open = doOpen;
  ops.read = doRead;
  ops.readdir = doReaddir;
  fuse_session* se = fuse_session_new(&args, &ops, sizeof ops, nullptr);
  if (!se) return 1;
  if (fuse_set_signal_handlers(se) != 0) {
    fuse_session_destroy(se);
    return 1;
  }
  if (fuse_session_mount(se, mountPoint.c_str()) != 0) {
    fuse_remove_signal_handlers(se);
    fuse_session_destroy(se);
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);

  fuse_session_loop(se);

  {
    std::lock_guard<std::mutex> lock(g_server.mutex);
    g_server.ending = true;
  }
  g_server.wake.notify_all();
  // Taken out under the lock: no new held answer can start once the loop has ended.
  std::vector<std::thread> held;
  {
    std::lock_guard<std::mutex> lock(g_server.mutex);
    held.swap(g_server.held);
  }
  for (std::thread& t : held) t.join();
  fuse_remove_signal_handlers(se);
  fuse_session_unmount(se);
  fuse_session_destroy(se);
  fuse_opt_free_args(&args);
  if (g_server.log >= 0) ::close(g_server.log);
  return 0;
}
