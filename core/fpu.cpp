/*
 * Switches the calling thread's floating-point environment between the default, a chosen rounding
 * direction and one saved copy.
 */
#include "core/fpu.h"

#include "core/settings.h"

namespace {
std::fenv_t g_saveArea;
}  // namespace

void ResetFpu() {
  // Resets the x87 control word and MXCSR alike (glibc's FE_DFL_ENV).
  std::fesetenv(FE_DFL_ENV);
}

void SaveFpuState() {
  // Captured before the reset, which would otherwise overwrite the very state to be restored.
  std::fegetenv(&g_saveArea);
  ResetFpu();
}

void RestoreFpuState() { std::fesetenv(&g_saveArea); }

int RoundingDirection(unsigned roundingType) {
  switch (roundingType) {
    case 0: return FE_TONEAREST;
    case 1: return FE_DOWNWARD;
    case 2: return FE_UPWARD;
    default: return FE_TOWARDZERO;
  }
}

void SetRoundingMode() {
  ResetFpu();
  std::fesetround(RoundingDirection(Settings.RoundingType));
}
