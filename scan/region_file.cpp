/*
 * Resolves a region's file name against the chosen target, opens the result as the target file and
 * turns each failure into an error line.
 */
#include "scan/region_file.h"

#include "core/info_lines.h"
#include "core/memory_source.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_access.h"
#include "core/target_state.h"
#include "core/text_util.h"
#include "scan/pass_display.h"

bool OpenRegionFile(const TRegionFileRef* Region) {
  const std::string& box = FileTargetPath;
  // Every newly opened region file is read from its start.
  TargetFileSource().resetBlockCache();
  if (!Region) {
    AddScanErrorLine(LanText(271) + box);
    return false;
  }
  const std::string path = TargetFilePath(box, Region->FileName);
  std::string error;
  if (!OpenTargetFile(nullptr, path, error)) {
    AddScanErrorLine(error + path);
    return false;
  }
  // The size compared here is that of the file just opened, so this check must follow the open; a
  // start equal to the size still passes.
  if (Settings.AddressRange == 1 && Region->Addr > TargetFileSource().size()) {
    AddScanErrorLine(LanText(275) + path + " " + HexDigits(Region->Addr, 12) + ">" +
                     HexDigits(TargetFileSource().size(), 8));
    return false;
  }
  // Set only after every check, so a skipped region leaves the progress name as it was.
  if (TargetFilesKind == 2) SetProgressFileName(Region->FileName);
  return true;
}
