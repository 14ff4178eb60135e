#pragma once
// The first pass of a value search with the sign "<>": every allowed address
// at which the value differs from the value typed, for at least one of the
// search's types (the first in table order that fits there). Runs on the
// driver's thread alone: nearly every position is a hit, so the store is the
// work and the workers would only queue for it.
#include <cstdint>
#include <string_view>

void RunScanNotEqual(std::uint8_t Kind, std::string_view ValueText);
