#include "table/elem_value.h"

#include "core/services.h"

std::array<std::uint8_t, kElemValueBufferSize> ElemValueBuffer{};
std::array<std::uint8_t, kElemValueBufferSize> ElemWriteBuffer{};

// Not reachable yet: every access fails until the value access is built.
std::string ReadElemValue(TElem& elem, std::uint16_t, bool, bool* addressShown) {
  if (addressShown) *addressShown = false;
  elem.ErrorFlag = true;
  return LanText(234);
}
bool WriteElemValue(TElem& elem, const std::string&, bool, bool) {
  elem.ErrorFlag = true;
  return false;
}
bool SetElemValue(TElem& elem, const std::string&) {
  elem.ErrorFlag = true;
  return false;
}
void SetElemMin(TElem&, const std::string&) {}
void SetElemMax(TElem&, const std::string&) {}
