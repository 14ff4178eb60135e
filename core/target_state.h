#pragma once
// Facts of the open target that the value and scan code read. Choosing a
// target sets them.

// The target uses 8-byte pointers (a 64-bit process, or in files mode a file
// larger than 4 GiB). Never set in the i386 build.
extern bool Target64Bit;
