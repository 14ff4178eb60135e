#pragma once
// Raw facts about the running Linux system, for the OS record of the settings.
#include <string>
#include <string_view>

namespace plat {

struct OsFacts {
  std::string sysname;     // uname: "Linux"
  std::string release;     // uname: kernel release, "6.1.0-18-amd64"
  std::string machine;     // uname: "x86_64", "i686", "aarch64", ...
  std::string prettyName;  // PRETTY_NAME of /etc/os-release, "" when unknown
  unsigned processors = 0; // processors this process may run on
};

OsFacts ReadOsFacts();

// PRETTY_NAME of an os-release text (quotes and escapes removed), or "".
std::string PrettyNameOf(std::string_view osRelease);

}  // namespace plat
