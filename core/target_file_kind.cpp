/*
 * Sorts a path by its kind of file into an empty answer, which lets it pass, or the start of a
 * refusal.
 */
#include "core/target_file_kind.h"

#include "platform/file_util.h"

std::string NotATargetFileText(const std::string& path) {
  switch (plat::KindOfFile(path)) {
    case plat::FileKind::Missing:
    case plat::FileKind::Regular:
    case plat::FileKind::Folder:
    case plat::FileKind::BlockDevice:
      return {};
    case plat::FileKind::Pipe:
      return "A named pipe cannot be the target, only a file or a disk: ";
    case plat::FileKind::Socket:
      return "A socket cannot be the target, only a file or a disk: ";
    case plat::FileKind::CharDevice:
      return "A character device cannot be the target, only a file or a disk: ";
    case plat::FileKind::Other:
      break;
  }
  // Other lands here, as would a value without a case, so neither passes as empty.
  return "This is no file and cannot be the target, only a file or a disk: ";
}
