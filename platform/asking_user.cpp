#include "platform/asking_user.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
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

}  // namespace

std::uint32_t AskingUser(std::uint32_t euid, const EnvReader& env) {
  if (euid != 0) return kNoUser;
  std::uint32_t uid = 0;
  if (!ParseUid(env("SUDO_UID"), uid) && !ParseUid(env("PKEXEC_UID"), uid)) return kNoUser;
  if (uid == 0 || !KnownUser(uid)) return kNoUser;
  return uid;
}

std::uint32_t AskingUser() {
  return AskingUser(static_cast<std::uint32_t>(::geteuid()),
                    [](const char* name) { return static_cast<const char*>(std::getenv(name)); });
}

std::uint32_t WorkingUser() {
  // Asked once per process row: the user database is looked up again only
  // when what it was asked about changes.
  static std::mutex lock;
  static bool asked = false;
  static std::string askedAbout;
  static std::uint32_t answer = kNoUser;
  const auto euid = static_cast<std::uint32_t>(::geteuid());
  const auto uid = static_cast<std::uint32_t>(::getuid());
  if (euid != 0) return uid;
  const char* sudo = std::getenv("SUDO_UID");
  const char* pkexec = std::getenv("PKEXEC_UID");
  std::string key = std::string(sudo ? "s" : "-") + (sudo ? sudo : "") + '\n' + (pkexec ? "p" : "-") +
                    (pkexec ? pkexec : "");
  const std::lock_guard<std::mutex> guard(lock);
  if (!asked || key != askedAbout) {
    answer = AskingUser(euid, [sudo, pkexec](const char* name) -> const char* {
      const std::string n = name;
      return n == "SUDO_UID" ? sudo : n == "PKEXEC_UID" ? pkexec : nullptr;
    });
    askedAbout = std::move(key);
    asked = true;
  }
  return answer != kNoUser ? answer : uid;
}

}  // namespace plat
