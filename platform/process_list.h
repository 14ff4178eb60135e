#pragma once
// The running processes, from /proc.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/asking_user.h"  // kNoUser

namespace plat {

// Who a process is, from its status file: its real, effective, saved and
// file-system user and group ids, the capabilities it holds, and whether
// the kernel lets its own user in.
struct ProcessCredentials {
  std::uint32_t uid[4] = {kNoUser, kNoUser, kNoUser, kNoUser};
  std::uint32_t gid[4] = {kNoUser, kNoUser, kNoUser, kNoUser};
  std::uint64_t capEff = 0, capPrm = 0;
  // A process that is not dumpable (it changed its ids or capabilities, ran
  // a program it may not read, or asked for it) is closed to its own user:
  // only a holder of CAP_SYS_PTRACE gets in. Unknown while it has no memory
  // (it is ending). A process of root's user and group reads as dumpable:
  // the kernel gives no sign there, and root is let in either way.
  enum class Dumpable : std::uint8_t { Unknown, Yes, No };
  Dumpable dumpable = Dumpable::Unknown;
  bool operator==(const ProcessCredentials&) const = default;
};
// A process that ran no set-id program and holds no capability: all its
// user ids uid but the effective one euid, all its group ids gid; dumpable.
ProcessCredentials PlainCredentials(std::uint32_t uid, std::uint32_t euid, std::uint32_t gid);

struct ProcessInfo {
  std::uint32_t pid = 0;
  std::uint32_t parentPid = 0;
  // File name of the executable (a Windows program under Wine: its .exe);
  // the kernel's short command name when the executable cannot be read.
  std::string name;
  // Full path of the executable; empty when it cannot be read (a process of
  // another user without the right to trace it). For a Windows program under
  // Wine, the path of its .exe (a Windows path when only argv[0] names it).
  std::string exePath;
  // Start time in clock ticks after boot: with the pid, it tells a process
  // apart from a later one that got the same pid.
  std::uint64_t startTime = 0;
  // Real and effective user ids; kNoUser when they cannot be read.
  std::uint32_t uid = kNoUser;
  std::uint32_t euid = kNoUser;
  // All of them (unknown ids kNoUser).
  ProcessCredentials creds;
};

// Every running process but kernel threads, in ascending pid order.
std::vector<ProcessInfo> ListProcesses();
// One process; false when it does not exist, has ended or is a kernel thread.
bool ReadProcessInfo(std::uint32_t pid, ProcessInfo& info);

// Fields of /proc/PID/stat that the layer uses; false when it cannot be read.
struct ProcStat {
  std::string comm;
  char state = '?';
  std::uint32_t parentPid = 0;
  std::uint32_t flags = 0;
  std::uint64_t startTime = 0;
};
bool ReadProcStat(std::uint32_t pid, ProcStat& st);
// Parses the text of a stat file (the command name may hold blanks and ')').
bool ParseProcStat(const std::string& text, ProcStat& st);

// A process's status file as read: its text, and the owner the kernel
// gives the file (the process's effective user and group while it is
// dumpable, root's while it is not or has no memory).
struct StatusFile {
  std::string text;
  std::uint32_t ownerUid = kNoUser, ownerGid = kNoUser;
};
// Reads /proc/PID/status; false when the process has ended.
bool ReadStatusFile(std::uint32_t pid, StatusFile& file);
// The one reading of a status file: the Uid, Gid, CapPrm and CapEff lines,
// and dumpable from the file's owner; false when a line is missing or
// unreadable. Whatever asks who a process is reads it here.
bool ParseStatusCredentials(const StatusFile& file, ProcessCredentials& c);
bool ReadProcessCredentials(std::uint32_t pid, ProcessCredentials& c);
// What a process of a user may hold and still be that user's own: the
// user, the user's groups (primary and supplementary), and the
// capabilities the user's own processes have (none for a user but root).
struct UserRights {
  std::uint32_t uid = kNoUser;
  std::vector<std::uint32_t> groups;
  std::uint64_t caps = 0;
};
// The rights of the user the program works for (`WorkingUser`: the user
// who asked for root under sudo or pkexec, else the real user); a user
// that is not known has none, and no process is theirs.
UserRights WorkingUserRights();
// What a process holds that the kernel keeps a user out for, each a bit:
// a real or effective user id of another user; a saved or file-system user
// id of another (a set-user-id program that lowered its effective id takes
// it back at will); a group id not among the user's groups; a capability
// (permitted or effective) the user's processes lack; not dumpable (or not
// known to be). For root only the user ids count: root is let in whatever
// else a process holds. A user that is not known is let into nothing.
enum RightsBeyond : unsigned {
  kBeyondOtherUser = 1u << 0,
  kBeyondSavedUser = 1u << 1,
  kBeyondGroup = 1u << 2,
  kBeyondCapabilities = 1u << 3,
  kBeyondNotDumpable = 1u << 4,
};
unsigned RightsBeyondUser(const ProcessCredentials& c, const UserRights& user);
// The kernel's rule for one user's process reaching another's: nothing
// beyond the user's. A set-user-id program the user started is not the
// user's own, not even after it lowered its effective id or dropped every
// id (it stays non-dumpable), nor a set-group-id program of a group the
// user is not in; under sudo, root's processes are not.
bool OwnedBy(const ProcessCredentials& c, const UserRights& user);
bool OwnedByUser(const ProcessCredentials& c);
bool ProcessOfUser(std::uint32_t pid);
// A process chosen in the rights `was` and found in `now`: whether it may
// still be written for the user. Rights as they were (a dumpable state not
// known now is no news), or rights that are the user's own; any other
// change (it took a saved root id back, became non-dumpable, gained a
// capability) lets it go.
bool KeepsChosenRights(const ProcessCredentials& was, const ProcessCredentials& now, const UserRights& user);
// A process that ran exec: whether the new image runs in the rights the
// chosen one ran in. The same ids and capabilities, and dumpable: the
// kernel makes a process that exec'd a program it may not read, or one
// that gave it rights, non-dumpable.
bool SameRightsAfterExec(const ProcessCredentials& was, const ProcessCredentials& now);
// The user a process of these ids is named after: its effective user when
// that is not the working user, else its real user.
std::uint32_t ShownOwner(std::uint32_t uid, std::uint32_t euid);
// The login name of a user id; its number when the system has no name for it.
std::string UserName(std::uint32_t uid);
// The name of a group id; its number when the system has none.
std::string GroupName(std::uint32_t gid);

// The .exe a Wine process runs: the first mapped file whose name ends in
// ".exe" and that is a PE image (by its headers in the process's memory:
// no mapped file is opened), else argv[0] when it ends in ".exe"; empty for
// any other process. `exeName` is the file name of /proc/PID/exe.
std::string WineExePath(std::uint32_t pid, const std::string& exeName);

// The file name part of a path ('/' or '\' separated).
std::string FileNamePart(const std::string& path);

}  // namespace plat
