#pragma once
// The version of an executable from its version resource (PE files; an ELF
// file has none and gives the empty text).
#include <cstdint>
#include <string>

#pragma pack(push, 1)
// The fixed part of a version resource, as the file stores it.
struct VS_FIXEDFILEINFO {
  std::uint32_t dwSignature;
  std::uint32_t dwStrucVersion;
  std::uint32_t dwFileVersionMS;
  std::uint32_t dwFileVersionLS;
  std::uint32_t dwProductVersionMS;
  std::uint32_t dwProductVersionLS;
  std::uint32_t dwFileFlagsMask;
  std::uint32_t dwFileFlags;
  std::uint32_t dwFileOS;
  std::uint32_t dwFileType;
  std::uint32_t dwFileSubtype;
  std::uint32_t dwFileDateMS;
  std::uint32_t dwFileDateLS;
};
#pragma pack(pop)
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

inline constexpr std::uint32_t VS_FF_PRIVATEBUILD = 0x8;
inline constexpr std::uint32_t VS_FF_SPECIALBUILD = 0x20;

struct TVerLanguage {
  std::string Name;
  std::string Ext;  // not filled
  std::uint16_t LangID = 0;
  std::uint16_t CharsetID = 0;
  // The two as one translation value: language low, code page high.
  std::uint32_t Translation() const { return LangID | static_cast<std::uint32_t>(CharsetID) << 16; }
};

struct TStringFileInfo {
  TVerLanguage Language;
  std::string CompanyName, FileDescription, FileVersion, InternalName, LegalCopyright, LegalTrademarks,
      OriginalFilename, ProductName, ProductVersion, Comments, PrivateBuild, SpecialBuild;
};

struct TFileInfo {
  bool IsFixedFileInfo = false;
  VS_FIXEDFILEINFO FixedFileInfo{};
  TStringFileInfo StringFileInfo;
};

// Filled by FileVersionText.
extern TFileInfo FileInfo;

// The name of a language id ("English (United States)"); the id in
// hexadecimal for a language the table does not know.
std::string VerLanguageText(std::uint16_t LangId);
// The version text of an executable: FileVersion, else ProductVersion, else
// the private or special build text; blanks around commas and dots removed.
// Empty for a missing file or one without a version resource.
std::string FileVersionText(const std::string& FileName);
