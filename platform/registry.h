#pragma once
// The settings store that stands in for the system registry. Two files, one
// for the machine and one for the current user; each holds keys as groups
// and their values in the notation of registry export files:
//
//   ; comment
//   [Software\Korvanta\Encoding]
//   "KOI-8"=hex:00,01,02,...      raw bytes (a trailing "\" continues the line)
//   "LanPlugin"="English"         text (UTF-8; \" and \\ escape)
//   "Count"=dword:0000000a        32-bit number
//
// Key and value names compare without regard to ASCII case, as the registry
// does. Values keep the order of the file. The program only reads values and
// deletes a few of the user's; a deletion writes the whole file anew or leaves
// it as it was. The machine's file is read only when it and its folder belong
// to root and nobody else may write them, and it is never written.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

enum class RegScope { Machine, User };
enum class RegType : std::uint8_t { String, Binary, DWord };

struct RegValue {
  std::string Name;
  RegType Type = RegType::String;
  // String: the text (UTF-8); Binary: the raw bytes; DWord: 4 bytes, little-endian.
  std::string Data;
};

// The file behind a scope. Defaults: /etc/korvanta/registry.ini for the
// machine, $XDG_CONFIG_HOME (or ~/.config) + /korvanta/registry.ini for the user.
std::string RegistryFile(RegScope scope);
// Points a scope at another file (tests, a portable set-up); "" restores the default.
void SetRegistryFile(RegScope scope, const std::string& path);

class RegistryKey {
 public:
  // Reads the key's values; false when the file or the key does not exist,
  // or the machine's file is not root's alone.
  bool open(RegScope scope, std::string_view keyPath);
  void close();
  bool isOpen() const { return m_open; }

  // The values in the order the file lists them (the first of a repeated name).
  const std::vector<RegValue>& values() const { return m_values; }
  const RegValue* value(std::string_view name) const;
  // The text of a String value; false when it is missing or of another type.
  bool readString(std::string_view name, std::string& out) const;
  // Removes the value from the file; false when it is not there, the key is
  // the machine's, or the file could not be written (the file is then unchanged).
  bool deleteValue(std::string_view name);

 private:
  bool m_open = false;
  RegScope m_scope = RegScope::User;
  std::string m_key;
  std::vector<RegValue> m_values;
};

}  // namespace plat
