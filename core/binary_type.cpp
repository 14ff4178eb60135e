#include "core/binary_type.h"

#include "core/process_list.h"
#include "core/settings.h"
#include "core/target_state.h"
#include "core/text_util.h"
#include "platform/memory_regions.h"

namespace {

const char* TypeText(plat::BinaryType t) {
  switch (t) {
    case plat::BinaryType::Bit64: return "64BIT";
    case plat::BinaryType::Bit32: return "32BIT";
    case plat::BinaryType::Bit16: return "16BIT";
    case plat::BinaryType::Dos: return "DOS";
    default: return nullptr;
  }
}

}  // namespace

std::string ProcessBinaryType() {
  const char* fallback = Settings.OSInfo.x64 ? "64BIT" : "32BIT";
  if (Settings.TargetObject == 1 || !CurrentProcess) return fallback;
  const _ProcessItem& it = CurrentProcess->Item;
  plat::BinaryType type = plat::BinaryType::Unknown;
  // A running process: what its memory and /proc tell, never its file by
  // its name (that may wait on its file system, or be another file now).
  if (it.ProcessID != 0)
    plat::TargetBinaryType(static_cast<int>(it.ProcessID), type);
  else
    type = plat::BinaryTypeOfFile(it.FileName);
  const char* text = TypeText(type);
  std::string result = text ? text : fallback;
  const std::string name = LowerAscii(it.FileName);
  if ((result == "32BIT" || result == "64BIT") &&
      (name == "ntvdm.exe" || (name.size() >= 4 && name.compare(name.size() - 4, 4, ".mod") == 0) ||
       name.find("winoldap ") != std::string::npos))
    result = "DOS";
  return result;
}
