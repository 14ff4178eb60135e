#include "core/os_info.h"

void DetectOs() {}
std::string OsName(const tOSInfo&, std::uint8_t* osVer) {
  if (osVer) *osVer = 1;
  return {};
}
std::string CurrentDateText() { return {}; }
std::string CurrentTimeText() { return {}; }
