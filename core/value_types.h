#pragma once
// Value type ids, their sizes, kinds and names, the type flag sets of a
// search, byte-order helpers for the scan kernels, and the type text of a
// result row or table entry.
//
// Tables indexed by type id keep the id as index (element 0 is unused):
// TypeSize[id] is the size of type id. The on-disk tOffset and the
// entry's tOffsetHex keep level k at [k - 1], like the settings record.
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

// Type ids: 1..5 integers of 1, 2, 3, 4, 8 bytes; 6..9 floats of 4, 6, 8, 10
// bytes; 10 text, 11 zero-terminated text, 12 length-prefixed text; 13..23
// ids 2..12 in reversed byte order; 24 a structure gap; 25 a byte block.
inline constexpr int kTypeIdCount = 25;
inline constexpr int kBaseTypeCount = 12;
inline constexpr int kReversedOffset = 11;

// Kinds of TypeKind.
enum : std::uint8_t {
  kKindInteger = 1,
  kKindFloat = 2,
  kKindText = 3,
  kKindZeroText = 4,
  kKindLengthText = 5,
  kKindStructGap = 6,
  kKindByteBlock = 7,
};

// Byte size of each id (0 for the variable-size kinds) and its kind.
extern const std::uint8_t TypeSize[kTypeIdCount + 1];
extern const std::uint8_t TypeKind[kTypeIdCount + 1];

// User-visible type names (UTF-8) of the current and of the previously loaded
// language, and the pointer word of each. The language loader replaces the
// built-in English names (TypeNamesFromLanTexts) and first keeps the old ones
// (KeepTypeNamesAsPrevious), so texts written before a language change can
// still be read back.
extern std::string TypeNames[kTypeIdCount + 1];
extern std::string PrevTypeNames[kTypeIdCount + 1];
extern std::string PointerWord;
extern std::string PrevPointerWord;
void SetDefaultTypeNames();
void KeepTypeNamesAsPrevious();
// Takes the names from LanTexts: ids 1..10 texts 46..55, 11..23 texts 57..69,
// 24 text 448, 25 text 468; the pointer word is text 235. A missing text keeps
// the name in force.
void TypeNamesFromLanTexts();

// Flags of the base ids 1..12 that a parsed value fits.
using TTypeFlags = std::array<bool, kBaseTypeCount + 1>;
// The type ids 1..23 that the current search uses.
extern std::array<bool, 24> SearchTypes;

#pragma pack(push, 1)
// The six offsets of a pointer chain; level k at [k - 1].
struct tOffset {
  std::int32_t v[6];
  // The record may sit at any byte inside a packed one, so an element is
  // reached through its bytes, never through an int reference.
  class Ref {
   public:
    explicit Ref(unsigned char* p) : m_p(p) {}
    operator std::int32_t() const {
      std::int32_t x;
      std::memcpy(&x, m_p, sizeof x);
      return x;
    }
    Ref& operator=(std::int32_t x) {
      std::memcpy(m_p, &x, sizeof x);
      return *this;
    }
    Ref& operator=(const Ref& o) { return *this = static_cast<std::int32_t>(o); }

   private:
    unsigned char* m_p;
  };
  Ref operator[](int i) { return Ref(reinterpret_cast<unsigned char*>(this) + 4 * i); }
  std::int32_t operator[](int i) const { return v[i]; }
};
#pragma pack(pop)
static_assert(sizeof(tOffset) == 24);

// Whether each offset of an entry is shown in hexadecimal; level k at [k - 1].
using tOffsetHex = std::array<bool, 6>;

// The type fields of a table entry that type texts read and write. The table
// entry record carries them (it derives from this), and a result-grid row
// being retranslated uses one alone as scratch.
struct TElemTypeInfo {
  std::uint8_t IDtype = 0;       // type id
  std::uint8_t IDLocalType = 0;  // base type id
  std::uint64_t Size = 0;        // bytes, or characters of a text
  bool Reverse = false;
  std::uint8_t Encoding = 1;
  bool IsPointer = false;
  std::uint8_t PointerLevel = 0;  // 1..6 for a pointer chain
  tOffset Offset{};
  tOffsetHex OffsetHex{};
};

void SetAllTypeFlags(TTypeFlags& flags);
void ClearTypeFlags(TTypeFlags& flags);
// Clears the integer and float types 1..9; texts always fit.
void ClearNumericFlags(TTypeFlags& flags);

// SearchTypes[1..12] from Settings.TypeSet and the search kind (3 hex
// sequence: id 1 only; 9, 10, 11 pointer kinds: the target's pointer width,
// 8 bytes when Pointers64, else 4).
void SetSearchTypeFlags(std::uint8_t searchKind, bool Pointers64);
// SearchTypes[13..23] from SearchTypes[2..12] and Settings.BytesOrder.
void SetReversedTypeFlags(std::uint8_t searchKind);

struct SplitType {
  std::uint8_t base;
  bool reversed;
};
SplitType SplitTypeId(std::uint8_t id);
std::uint8_t JoinTypeId(std::uint8_t base, bool reversed);

// Copy n bytes in reversed order; source and destination must not overlap.
void ReverseBytes2(const void* src, void* dst);
void ReverseBytes4(const void* src, void* dst);
void ReverseBytes6(const void* src, void* dst);
void ReverseBytes8(const void* src, void* dst);
void ReverseBytes10(const void* src, void* dst);
// A 3-byte value in the low bytes of a 4-byte cell, reversed; top byte 0.
void ReverseBytes3(const void* src, void* dst);
std::uint32_t Mask24(std::uint32_t value);
void Mask24Copy(const void* src, void* dst);

// ">" <-> "<", ">=" <-> "<="; any other text unchanged.
std::string MirrorSign(const std::string& sign);

// The type text of a result row or table entry, e.g. "Pointer +4,-8 Integer
// 4 bytes" or "Text UNICODE 12 characters".
std::string TypeDescription(const tOffset& offsets, std::uint8_t id, std::uint8_t encoding,
                            std::uint64_t length, std::uint64_t count, bool isPointer,
                            std::uint8_t levels);
// Reads a type text back into the entry's type fields; with usePrevious the
// names of the language loaded before the current one. A text that names no
// type leaves the type fields as they were.
void ParseTypeText(std::string text, TElemTypeInfo& entry, bool usePrevious);

// Takes the next field of a hot-key text: the text before the first
// separator ("," in comma mode, else ";"), removed with the separator. No
// separator: an empty text, and the hot-key text stays as it was.
std::string NextSpecField(std::string& spec, bool commaMode);
