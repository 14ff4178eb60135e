#pragma once
// The floating-point state of the calling thread. Float kernels change the
// rounding mode for their blocks; the routines here put it back or shield a
// piece of work from it.
#include <cfenv>

// Default state: round to nearest, all exceptions masked, and on the x87 unit
// 64-bit (extended) precision.
void ResetFpu();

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
