// The target's own shared library: a module of ours in the target, with a
// value in its data and a bss large enough to get a mapping of its own.
#include <cstdint>

namespace {
volatile std::uint32_t libValue = 0x4B4F5256u;  // "VROK" in memory
volatile std::uint8_t libBss[64 * 1024];
}  // namespace

// Addresses are handed out by function: a reference to the library's data
// from the program could get a copy of the data in the program itself.
extern "C" {
void* korv_lib_value_address() { return const_cast<std::uint32_t*>(&libValue); }
void* korv_lib_bss_address() { return const_cast<std::uint8_t*>(&libBss[sizeof libBss - 16]); }
std::uint32_t korv_lib_get() { return libValue; }
}
