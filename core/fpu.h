#pragma once
// The floating-point state of the calling thread. Float kernels change the
// rounding mode for their blocks; the routines here put it back or shield a
// piece of work from it.
#include <cfenv>

// Default state: round to nearest, all exceptions masked, and on the x87 unit
// 64-bit (extended) precision.
void ResetFpu();

// Keeps the calling thread's whole float state (x87 and SSE) in one shared
// save area and leaves the thread in the default state; RestoreFpuState puts
// the kept state back. Used around display work in the middle of a float
// pass; the save area is one, so calls must not nest.
void SaveFpuState();
void RestoreFpuState();

// Default state, then the rounding direction of Settings.RoundingType:
// 0 nearest, 1 down, 2 up, any other value toward zero.
void SetRoundingMode();

// The rounding direction (FE_*) that a RoundingType value stands for.
int RoundingDirection(unsigned roundingType);

// Runs a scope in round-to-nearest and restores the caller's mode after it,
// so parsing and formatting give the same results whatever a kernel left.
class RoundNearestScope {
 public:
  RoundNearestScope() : m_saved(std::fegetround()) {
    if (m_saved != FE_TONEAREST) std::fesetround(FE_TONEAREST);
  }
  ~RoundNearestScope() {
    if (m_saved != FE_TONEAREST) std::fesetround(m_saved);
  }
  RoundNearestScope(const RoundNearestScope&) = delete;
  RoundNearestScope& operator=(const RoundNearestScope&) = delete;

 private:
  int m_saved;
};
