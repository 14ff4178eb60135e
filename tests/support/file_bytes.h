#pragma once
// A whole file in one read (empty when it cannot be opened). Reading a file
// through stream iterators costs a call per byte, which made the tests that
// compare result files after every pass spend most of their time there, the
// sanitizer and emulated builds above all.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace testsupport {

template <class Bytes = std::string>
Bytes ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  const std::streamoff size = in.tellg();
  if (size <= 0) return {};
  Bytes bytes(static_cast<std::size_t>(size), 0);
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), size);
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

}  // namespace testsupport
