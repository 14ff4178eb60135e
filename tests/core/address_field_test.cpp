/*
 * Pins down how ParseAddressField reads the text of an address. A table pairs each text with the
 * fields expected from it, and one test runs through the table; two more tests cover the
 * hexadecimal input option and an address wider than a 32-bit build can hold.
 */
#include "core/address_field.h"

#include <gtest/gtest.h>

#include "core/settings.h"

namespace {

// levels counts the offsets expected; past that the test wants 0 and an unset flag, so the arrays
// can stop short.
struct FieldCase {
  const char* text;
  bool hexDefault;
  std::uint64_t address;
  bool isPointer;
  bool isSize;
  std::uint64_t blockSize;
  const char* module;  // nullptr: no module
  int levels;
  std::int32_t offsets[6];
  bool hex[6];
};

// In the S forms the first number is the block size and the second the address:
// "S00100000,1234h,2,77" has size 0x100000, address 0x1234 and offsets 2 and 77. A pointer without
// an offset still has one level, of 0. With hexDefault off, an offset of 10 is ten and 10h is 16;
// FFFFFFF0h wraps to -16 in 32 bits. Of seven offsets the first six are kept.
const FieldCase kCases[] = {
    {"0040A000", false, 0x40A000, false, false, 0, nullptr, 0, {}, {}},
    {"12XY", false, 0x12, false, false, 0, nullptr, 0, {}, {}},
    {"", false, 0, false, false, 0, nullptr, 0, {}, {}},
    {"game.exe+1000", false, 0x1000, false, false, 0, "game.exe", 0, {}, {}},
    {"P1000", false, 0x1000, true, false, 0, nullptr, 1, {0}, {}},
    {"p1000,", false, 0x1000, true, false, 0, nullptr, 1, {0}, {}},
    {"P1000,10h,-8", false, 0x1000, true, false, 0, nullptr, 2, {16, -8}, {true, false}},
    {"P1000,,8", false, 0x1000, true, false, 0, nullptr, 2, {0, 8}, {}},
    {"P1000,-10h", false, 0x1000, true, false, 0, nullptr, 1, {-16}, {true}},
    {"P1000,FFFFFFF0h", false, 0x1000, true, false, 0, nullptr, 1, {-16}, {true}},
    {"P1000,2*3+4", false, 0x1000, true, false, 0, nullptr, 1, {10}, {}},
    {"P1000,zz", false, 0x1000, true, false, 0, nullptr, 1, {0}, {}},
    {"P10,4+2", false, 0x10, true, false, 0, nullptr, 1, {6}, {}},
    {"lib.so+P10,4,8,C,10,14,18,1C", false, 0x10, true, false, 0, "lib.so", 6, {4, 8, 0xC, 10, 14, 18}, {false, false, false, false, false, false}},
    // Module names may hold "+": the prefix ends at the last "+" before the first comma.
    {"libstdc++.so.6+00001234", false, 0x1234, false, false, 0, "libstdc++.so.6", 0, {}, {}},
    {"libstdc++.so.6+P10,8,-4", false, 0x10, true, false, 0, "libstdc++.so.6", 2, {8, -4}, {}},
    {"a+b+SP1000,20h,4+4", false, 0x20, true, true, 0x1000, "a+b", 1, {8}, {}},
    {"S00100000,1234h,2,77", false, 0x1234, false, true, 0x100000, nullptr, 2, {2, 77}, {}},
    {"s1000", false, 0, false, true, 0x1000, nullptr, 0, {}, {}},
    {"SP00100000,20h,8h", false, 0x20, true, true, 0x100000, nullptr, 1, {8}, {true}},
    {"SP1000", false, 0, true, true, 0x1000, nullptr, 1, {0}, {}},
    {"Sp1000,20h", false, 0x20, true, true, 0x1000, nullptr, 1, {0}, {}},
    // The emulator blocks' hexadecimal default: the first piece only.
    {"P1000,10", false, 0x1000, true, false, 0, nullptr, 1, {10}, {}},
    {"P1000,10,10", true, 0x1000, true, false, 0, nullptr, 2, {0x10, 10}, {}},
    {"P1000,10h", true, 0x1000, true, false, 0, nullptr, 1, {0x10}, {true}},
    {"S100000,1234,2", true, 0x1234, false, true, 0x100000, nullptr, 1, {2}, {}},
};

TEST(AddressField, ParsesEveryForm) {
  for (const FieldCase& c : kCases) {
    SCOPED_TRACE(c.text);
    const TAddressField f = ParseAddressField(c.text, c.hexDefault);
    EXPECT_EQ(f.Address, c.address);
    EXPECT_EQ(f.IsPointer, c.isPointer);
    EXPECT_EQ(f.IsSize, c.isSize);
    EXPECT_EQ(f.MABlockSize, c.blockSize);
    EXPECT_EQ(f.ModuleAddressing, c.module != nullptr);
    EXPECT_EQ(f.ModuleName, c.module ? c.module : "");
    EXPECT_EQ(f.PointerLevel, c.levels);
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(f.Offsets[i], i < c.levels ? c.offsets[i] : 0) << "offset " << i;
      EXPECT_EQ(f.OffsetHex[i], i < c.levels && c.hex[i]) << "flag " << i;
    }
  }
}

// A stored file must read the same whatever the user's input option says,
// and reading it must leave the option as it was.
TEST(AddressField, OffsetsIgnoreTheHexadecimalInputOption) {
  // With the option on, a parser that heeded it would take "16" as hexadecimal and give 22.
  Settings.HexadecimalEdit = 1;
  const TAddressField f = ParseAddressField("P1000,16,20h", false);
  EXPECT_EQ(f.Offsets[0], 16);
  EXPECT_EQ(f.Offsets[1], 32);
  EXPECT_EQ(Settings.HexadecimalEdit, 1);
  Settings.HexadecimalEdit = 0;
}

TEST(AddressField, AddressTakesTheBuildWidth) {
  const TAddressField f = ParseAddressField("123456789AB", false);
  // Eleven digits need more than 32 bits: a 32-bit build stops after eight of them, 12345678, and
  // does not keep the low end of the number.
  if (sizeof(void*) == 8)
    EXPECT_EQ(f.Address, 0x123456789ABull);
  else
    EXPECT_EQ(f.Address, 0x12345678u);  // the digits that fit
}

}  // namespace
