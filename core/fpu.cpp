#include "core/fpu.h"

void ResetFpu() {
  // Resets the x87 control word and MXCSR alike (glibc's FE_DFL_ENV).
  std::fesetenv(FE_DFL_ENV);
}
