#pragma once
// The scan engine's names for the pass view (core/pass_view.h), and the
// text helpers of the progress window and the grid.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/pass_view.h"

using ScanUi = PassView;
using HeadlessScanUi = HeadlessPassView;
inline ScanUi& CurrentScanUi() { return CurrentPassView(); }
inline HeadlessScanUi& HeadlessScan() { return HeadlessView(); }

// Text of a result address in the grid: upper-case hexadecimal, 12 digits
// for a 64-bit target, else 8 (more when the value needs them).
std::string ResultAddressText(std::uint64_t addr, bool target64);

// The bar of a widget whose range is int: ends above the int range are
// divided by the smallest power of two that brings them inside it.
void ScaleProgressBar(std::uint64_t max, std::uint64_t pos, int& scaledMax, int& scaledPos);
