#include <cstdint>

extern "C" {
// A value in the library's own data, so a test can find it relative to the module.
volatile std::uint32_t korv_lib_value = 0x4B4F5256u;
std::uint32_t korv_lib_get() { return korv_lib_value; }
}
