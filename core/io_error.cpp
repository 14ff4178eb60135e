/*
 * Translates errno values, folding related ones into one code.
 */
#include "core/io_error.h"

#include <cerrno>

int EInOutError::FromErrno(int err) {
  switch (err) {
    case ENOENT: return 2;
    case ENOTDIR: return 3;
    case EMFILE:
    case ENFILE: return ioTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return ioAccessDenied;
    case ENOSPC:
    case EDQUOT: return ioDiskFull;
    // Zero or negative input gives 1, so the result is never 0.
    default: return err > 0 ? err : 1;
  }
}
