#pragma once
// The running processes, from /proc.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/asking_user.h"  // kNoUser

namespace plat {

// Who a process is, from its status file: its real, effective, saved and
// file-system user and group ids, and the capabilities it holds.
struct ProcessCredentials {
  std::uint32_t uid[4] = {kNoUser, kNoUser, kNoUser, kNoUser};
  std::uint32_t gid[4] = {kNoUser, kNoUser, kNoUser, kNoUser};
  std::uint64_t capEff = 0, capPrm = 0;
  bool operator==(const ProcessCredentials&) const = default;
};
// A process that ran no set-id program and holds no capability: all its
// user ids uid but the effective one euid, all its group ids gid.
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

// Real and effective user ids of a process, from its status file; false
// when it cannot be read (the process has ended).
bool ReadProcessUsers(std::uint32_t pid, std::uint32_t& uid, std::uint32_t& euid);
// Parses the "Uid:" line of a status file's text.
bool ParseStatusUsers(const std::string& text, std::uint32_t& uid, std::uint32_t& euid);
// Parses the Uid, Gid, CapPrm and CapEff lines of a status file's text;
// false when one is missing or unreadable.
bool ParseStatusCredentials(const std::string& text, ProcessCredentials& c);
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
// The kernel's rule for one user's process reaching another's: all four
// user ids are the user's, all four group ids are among the user's groups,
// and it holds no capability (permitted or effective) the user lacks. A
// set-user-id program the user started is not the user's own, not even
// after it lowered its effective id, nor a set-group-id program of a group
// the user is not in; under sudo, root's processes are not.
bool OwnedBy(const ProcessCredentials& c, const UserRights& user);
bool OwnedByUser(const ProcessCredentials& c);
bool ProcessOfUser(std::uint32_t pid);
// The user a process of these ids is named after: its effective user when
// that is not the working user, else its real user.
std::uint32_t ShownOwner(std::uint32_t uid, std::uint32_t euid);
// The login name of a user id; its number when the system has no name for it.
std::string UserName(std::uint32_t uid);

// The .exe a Wine process runs: the first mapped file whose name ends in
// ".exe" and that is a PE image, else argv[0] when it ends in ".exe"; empty
// for any other process. `exeName` is the file name of /proc/PID/exe.
std::string WineExePath(std::uint32_t pid, const std::string& exeName);

// The file name part of a path ('/' or '\' separated).
std::string FileNamePart(const std::string& path);

}  // namespace plat
