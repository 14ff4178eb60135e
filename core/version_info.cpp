/*
 * Reads the version resource of an executable into the global FileInfo and reduces it to one
 * version text. FileVersionText loads the resource through the platform layer, copies the fixed
 * block, then uses the first language and code page pair to build the path under which the named
 * strings are stored. These strings are queried one after another until one gives a result, so
 * later fields stay empty once an earlier one succeeds. FileInfo and the resource buffer are
 * shared without a lock, so calls must not overlap.
 */
#include "core/version_info.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <vector>

#include "platform/pe_version.h"

TFileInfo FileInfo;

namespace {

// The low ten bits of an id are the language and the upper six its regional variant, so 0x0409 and
// 0x0809 are both English.
struct LanguageName {
  std::uint16_t id;
  const char* name;
};

// The languages of version resources met in practice.
constexpr LanguageName kLanguages[] = {
    {0x0000, "Language Neutral"},         {0x0401, "Arabic (Saudi Arabia)"},
    {0x0402, "Bulgarian"},                {0x0403, "Catalan"},
    {0x0404, "Chinese (Traditional)"},    {0x0405, "Czech"},
    {0x0406, "Danish"},                   {0x0407, "German (Germany)"},
    {0x0408, "Greek"},                    {0x0409, "English (United States)"},
    {0x040A, "Spanish (Traditional Sort)"}, {0x040B, "Finnish"},
    {0x040C, "French (France)"},          {0x040D, "Hebrew"},
    {0x040E, "Hungarian"},                {0x0410, "Italian (Italy)"},
    {0x0411, "Japanese"},                 {0x0412, "Korean"},
    {0x0413, "Dutch (Netherlands)"},      {0x0414, "Norwegian (Bokmal)"},
    {0x0415, "Polish"},                   {0x0416, "Portuguese (Brazil)"},
    {0x0418, "Romanian"},                 {0x0419, "Russian"},
    {0x041A, "Croatian"},                 {0x041B, "Slovak"},
    {0x041D, "Swedish"},                  {0x041E, "Thai"},
    {0x041F, "Turkish"},                  {0x0421, "Indonesian"},
    {0x0422, "Ukrainian"},                {0x0423, "Belarusian"},
    {0x0424, "Slovenian"},                {0x0425, "Estonian"},
    {0x0426, "Latvian"},                  {0x0427, "Lithuanian"},
    {0x042A, "Vietnamese"},               {0x0804, "Chinese (Simplified)"},
    {0x0807, "German (Switzerland)"},     {0x0809, "English (United Kingdom)"},
    {0x080A, "Spanish (Mexico)"},         {0x0816, "Portuguese (Portugal)"},
    {0x0C07, "German (Austria)"},         {0x0C09, "English (Australia)"},
    {0x0C0A, "Spanish (Spain)"},          {0x0C0C, "French (Canada)"},
};

// stat follows symbolic links, so a link to a regular file passes, while a directory or device
// does not.
bool IsFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Leaves out untouched when the value is not there. A value not marked as text is taken over byte
// by byte.
bool QueryText(const std::vector<std::uint8_t>& data, const std::string& path, std::string& out) {
  plat::VersionValue v;
  if (!plat::QueryVersionValue(data, path, v)) return false;
  out = v.isText ? v.text : std::string(v.bytes.begin(), v.bytes.end());
  return true;
}

std::string trimSpaces(const std::string& s) {
  const std::size_t a = s.find_first_not_of(' ');
  // A text of blanks alone becomes empty, which makes FileVersionText go on to ProductVersion.
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// "1, 0, 2, 3" -> "1,0,2,3"; "2 . 1" -> "2.1".
void RemoveBlanksAround(std::string& s, char mark) {
  const std::string before = std::string(" ") + mark, after = std::string(1, mark) + " ";
  // Each search starts again at the front, so runs of blanks shrink one at a time: "2  . 1"
  // becomes "2 . 1", then "2. 1", and the second loop makes it "2.1".
  for (std::size_t p; (p = s.find(before)) != std::string::npos;) s.erase(p, 1);
  for (std::size_t p; (p = s.find(after)) != std::string::npos;) s.erase(p + 1, 1);
}

}  // namespace

std::string VerLanguageText(std::uint16_t LangId) {
  for (const LanguageName& l : kLanguages)
    if (l.id == LangId) return l.name;
  char b[8];
  std::snprintf(b, sizeof b, "%04X", LangId);
  return b;
}

std::string FileVersionText(const std::string& FileName) {
  std::string result;
  // This return comes before the reset, so FileInfo still describes the file read before.
  if (!IsFile(FileName)) return result;
  // Only the flag is reset, not the fixed block itself, so FixedFileInfo may be used only while
  // the flag is true.
  FileInfo.IsFixedFileInfo = false;
  // The language survives the reset and is replaced only when the new file has a translation
  // entry.
  const TVerLanguage keep = FileInfo.StringFileInfo.Language;
  FileInfo.StringFileInfo = TStringFileInfo{};
  FileInfo.StringFileInfo.Language = keep;

  // The buffer is kept for the whole run, as the version data of the target
  // is read again at every choice of target.
  static std::vector<std::uint8_t> buffer;
  if (plat::ReadVersionResource(FileName, buffer)) {
    plat::VersionValue fixed;
    if (plat::QueryVersionValue(buffer, "\\", fixed) && fixed.bytes.size() >= plat::kFixedFileInfoSize) {
      std::memcpy(&FileInfo.FixedFileInfo, fixed.bytes.data(), sizeof(VS_FIXEDFILEINFO));
      FileInfo.IsFixedFileInfo = FileInfo.FixedFileInfo.dwSignature == plat::kFixedFileInfoSignature;
    }
    plat::VersionValue translation;
    // Without a translation entry no string path can be built, and the result stays empty even if
    // the fixed block was read.
    if (plat::QueryVersionValue(buffer, "\\VarFileInfo\\Translation", translation) &&
        translation.bytes.size() >= 4) {
      TVerLanguage& lang = FileInfo.StringFileInfo.Language;
      // Both numbers are stored low byte first: 09 04 B0 04 gives language 0x0409 and code page
      // 0x04B0, and so the prefix \StringFileInfo\040904b0\.
      lang.LangID = static_cast<std::uint16_t>(translation.bytes[0] | translation.bytes[1] << 8);
      lang.CharsetID = static_cast<std::uint16_t>(translation.bytes[2] | translation.bytes[3] << 8);
      lang.Name = VerLanguageText(lang.LangID);
      char prefix[40];
      std::snprintf(prefix, sizeof prefix, "\\StringFileInfo\\%.4x%.4x\\", lang.LangID, lang.CharsetID);
      TStringFileInfo& s = FileInfo.StringFileInfo;
      if (QueryText(buffer, std::string(prefix) + "FileVersion", s.FileVersion)) s.FileVersion = trimSpaces(s.FileVersion);
      if (!s.FileVersion.empty()) {
        result = s.FileVersion;
      } else {
        QueryText(buffer, std::string(prefix) + "ProductVersion", s.ProductVersion);
        if (!s.ProductVersion.empty()) {
          result = s.ProductVersion;
        } else if (FileInfo.IsFixedFileInfo) {
          // The build flags come from the fixed block, hence the check that it is valid. A private
          // build with an empty text still falls through to the special build text.
          const std::uint32_t flags = FileInfo.FixedFileInfo.dwFileFlags;
          if (flags & VS_FF_PRIVATEBUILD) {
            QueryText(buffer, std::string(prefix) + "PrivateBuild", s.PrivateBuild);
            result = s.PrivateBuild;
          }
          if (result.empty() && (flags & VS_FF_SPECIALBUILD)) {
            QueryText(buffer, std::string(prefix) + "SpecialBuild", s.SpecialBuild);
            result = s.SpecialBuild;
          }
        }
      }
    }
  }
  RemoveBlanksAround(result, ',');
  RemoveBlanksAround(result, '.');
  return result;
}
