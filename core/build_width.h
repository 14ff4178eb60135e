#pragma once
// The one place where the program's own pointer width selects the i386
// variants of records and constants. The *target's* address width is data
// (Target64Bit), never this.
#include <cstdint>
#include <type_traits>

inline constexpr bool kBuild64 = sizeof(void*) == 8;

// Unsigned and signed integers as wide as the program's own pointers: the
// width of the "address or size" fields of the on-disk records.
using UIntPtr = std::conditional_t<kBuild64, std::uint64_t, std::uint32_t>;
using IntPtr = std::conditional_t<kBuild64, std::int64_t, std::int32_t>;

// Picks the 64-bit or the i386 value of a constant.
template <typename T>
constexpr T ByWidth(T value64, T value32) { return kBuild64 ? value64 : value32; }
