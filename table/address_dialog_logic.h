#pragma once
// The address dialog's state and its apply to the entries, without widgets.
#include <cstdint>

// 1: the address dialog makes copies of the entries it edits instead of
// changing them.
extern std::uint8_t AddressDialogCopies;
