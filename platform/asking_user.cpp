#include "platform/asking_user.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

namespace plat {

namespace {

bool ParseUid(const char* text, std::uint32_t& uid) {
  if (!text || !*text) return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long v = std::strtoul(text, &end, 10);
  if (errno != 0 || *end != '\0' || text[0] < '0' || text[0] > '9' || v > 0xFFFFFFFEul) return false;
  uid = static_cast<std::uint32_t>(v);
  return true;
}

bool KnownUser(std::uint32_t uid) {
  struct passwd pw {};
  struct passwd* found = nullptr;
  std::vector<char> buf(16384);
  return ::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found;
}

// A user who could have asked: a plain number, not root, known here.
bool UsableUid(const char* text, std::uint32_t& uid) { return ParseUid(text, uid) && uid != 0 && KnownUser(uid); }

AskingUserFacts FromLoginUid(const std::string& path) {
  AskingUserFacts f;
  // One number on one line; read here, below the file helpers, which ask
  // who asked for root when they make a file.
  std::ifstream in(path, std::ios::binary);
  if (path.empty() || !in) return f;
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  // Unset (4294967295) fails ParseUid; root's own login is no other user.
  std::uint32_t uid = 0;
  if (UsableUid(text.c_str(), uid)) f.uid = uid;
  return f;
}

struct Environment {
  const char* sudo;
  const char* pkexec;
};

AskingUserFacts Find(std::uint32_t euid, const Environment& e, const std::string& loginUidPath) {
  AskingUserFacts f;
  if (euid != 0) return f;
  // The first variable that is there speaks; one that names nobody usable
  // is never passed over for a weaker source.
  if (const char* v = e.sudo ? e.sudo : e.pkexec) {
    std::uint32_t uid = 0;
    if (UsableUid(v, uid)) f.uid = uid;
    else f.unusable = true;
    return f;
  }
  return FromLoginUid(loginUidPath);
}

struct WorkingFacts {
  AskingUserFacts asking;
  std::uint32_t uid = kNoUser, euid = kNoUser;
};

WorkingFacts Working() {
  // Asked once per process row: the user database is looked up again only
  // when what it was asked about changes.
  static std::mutex lock;
  static bool asked = false;
  static std::string askedAbout;
  static AskingUserFacts answer;
  WorkingFacts w;
  w.euid = static_cast<std::uint32_t>(::geteuid());
  w.uid = static_cast<std::uint32_t>(::getuid());
  if (w.euid != 0) return w;
  const char* sudo = std::getenv("SUDO_UID");
  const char* pkexec = std::getenv("PKEXEC_UID");
  std::string key = std::string(sudo ? "s" : "-") + (sudo ? sudo : "") + '\n' + (pkexec ? "p" : "-") +
                    (pkexec ? pkexec : "");
  const std::lock_guard<std::mutex> guard(lock);
  if (!asked || key != askedAbout) {
    answer = Find(w.euid, {sudo, pkexec}, kLoginUidPath);
    askedAbout = std::move(key);
    asked = true;
  }
  w.asking = answer;
  return w;
}

}  // namespace

AskingUserFacts FindAskingUser(std::uint32_t euid, const EnvReader& env, const std::string& loginUidPath) {
  return Find(euid, {env("SUDO_UID"), env("PKEXEC_UID")}, loginUidPath);
}

std::uint32_t AskingUser(std::uint32_t euid, const EnvReader& env, const std::string& loginUidPath) {
  return FindAskingUser(euid, env, loginUidPath).uid;
}

std::uint32_t AskingUser() {
  return AskingUser(static_cast<std::uint32_t>(::geteuid()),
                    [](const char* name) { return static_cast<const char*>(std::getenv(name)); });
}

std::uint32_t WorkingUser() {
  const WorkingFacts w = Working();
  if (w.euid != 0) return w.uid;
  if (w.asking.uid != kNoUser) return w.asking.uid;
  return w.asking.unusable ? kNoUser : w.uid;
}

bool WorkingUserKnown() {
  const WorkingFacts w = Working();
  return w.euid != 0 || w.asking.uid != kNoUser;
}

}  // namespace plat
