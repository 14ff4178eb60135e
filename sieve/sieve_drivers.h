#pragma once
// The three sieve passes over the current step: equal to a value (search
// kinds 0, 1, 3 and the pointer kinds 9, 10, 11), not equal to it, and
// inside or outside bounds. Each prepares its values, shows the message of
// unusable input and changes nothing then, else runs the sieve pass frame
// (sieve/sieve_pass.h) with its test. GUI thread.
#include <cstdint>
#include <string_view>

// What the kept entries of a pointer sieve over chain results carry.
extern std::uint8_t PointerResultType;
extern std::uint8_t PointerResultEncoding;
extern std::uint64_t PointerResultSize;

// The search kind of the running exact or not-equal sieve.
extern std::uint8_t SearchKind;

void RunSieveExact(std::uint8_t Kind, std::string_view ValueText);
void RunSieveExactInv(std::uint8_t Kind, std::string_view ValueText);
// The condition reads "Value1 Sign1 X and X Sign2 Value2"; signs ">", ">=",
// "<", "<="; an empty Sign2 or Value2 makes one bound.
void RunSieveRange(std::string_view Sign1, std::string_view Sign2, std::string_view Value1, std::string_view Value2);
