// korv_plugin_sign: makes language plugins official.
//   korv_plugin_sign FILE.lng              sign FILE.lng in place
//   korv_plugin_sign --build SRC.txt OUT   UTF-8 source (lines 1-660) -> signed UTF-16LE plugin
//   korv_plugin_sign --check FILE.lng      exit 0 when FILE.lng is official
// The sum is computed by the same reader the program loads plugins with, and
// line 661 is rewritten whole.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/language_plugin.h"
#include "platform/file_util.h"

namespace {

bool readAll(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

int fail(const std::string& what) {
  std::fprintf(stderr, "korv_plugin_sign: %s\n", what.c_str());
  return 1;
}

int usage() {
  std::fprintf(stderr,
               "usage: korv_plugin_sign FILE.lng\n"
               "       korv_plugin_sign --build SOURCE.txt OUT.lng\n"
               "       korv_plugin_sign --check FILE.lng\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string bytes, why;
  if (args.size() == 3 && args[0] == "--build") {
    if (!readAll(args[1], bytes)) return fail("cannot read " + args[1]);
    std::vector<std::string> lines;
    if (!PluginSourceLines(bytes, lines, why)) return fail(args[1] + ": " + why);
    lines.emplace_back();
    const std::string plugin = BuildSignedPlugin(lines);
    if (!ParsePlugin(plugin, false).Official()) return fail(args[1] + ": the result is not a valid plugin");
    if (!plat::WriteFileAtomic(args[2], plugin)) return fail("cannot write " + args[2]);
    return 0;
  }
  if (args.size() == 2 && args[0] == "--check") {
    if (!readAll(args[1], bytes)) return fail("cannot read " + args[1]);
    const TPluginParse p = ParsePlugin(bytes, false);
    if (p.Official()) return 0;
    return fail(args[1] + ": not official");
  }
  if (args.size() == 1 && args[0].rfind("--", 0) != 0) {
    if (!readAll(args[0], bytes)) return fail("cannot read " + args[0]);
    if (!SignPluginBytes(bytes, why)) return fail(args[0] + ": " + why);
    if (!plat::WriteFileAtomic(args[0], bytes)) return fail("cannot write " + args[0]);
    return 0;
  }
  return usage();
}
