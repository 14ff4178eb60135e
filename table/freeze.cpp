#include "table/freeze.h"

bool FreezeBusy = false;
std::uint8_t FreezeTick = 0;

std::string FreezeTypeMark(const TElem&) { return {}; }
void RefreshFreeze() {}
void FreezeSelected(bool, int, int) {}
void ToggleFreezeAtRow(int) {}
