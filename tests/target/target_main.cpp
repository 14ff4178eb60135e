#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>

extern "C" std::uint32_t korv_lib_get();

int main() {
  std::printf("lib_value=%u\nready\n", korv_lib_get());
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
