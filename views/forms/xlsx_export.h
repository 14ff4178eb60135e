#pragma once
// A sheet of text rows written as an .xlsx workbook (libxlsxwriter): one
// sheet, every cell a string in the text number format ("@") so that hex
// texts keep their leading zeros, a width per column (character units) and an
// optional fill per row. The memory editor and the process map export with it.
#include <cstdint>
#include <string>
#include <vector>

struct XlsxColumn {
  std::string title;
  double width;
};

struct XlsxRow {
  std::vector<std::string> cells;
  std::uint32_t oleColor;  // 0x00BBGGRR, 0xFFFFFFFF: no fill
};

inline constexpr std::uint32_t kXlsxNoFill = 0xFFFFFFFFu;

// The sheet's first row holds the column titles (filled with titleOleColor,
// as the rows are with theirs), the rows follow it. The workbook is a new
// file at path, the user's alone (mode 0600); an existing name, a link too,
// is refused. False with *error set when the file cannot be written.
bool ExportRowsToXlsx(const std::string& path, const std::vector<XlsxColumn>& columns,
                      const std::vector<XlsxRow>& rows, std::string* error,
                      std::uint32_t titleOleColor = kXlsxNoFill);

// Writes the sheet to a new file in folder, named stem + "-" + a random part
// + ".xlsx" (never an earlier export, never through a link), says where it
// went under `caption` and opens it with the desktop's spreadsheet program
// once it is complete. Gives the file's path; "" after a failure, which is
// shown under `caption`. The windows that export (memory editor, process
// map) all go this way.
std::string ExportRowsAndOpen(const std::string& folder, const std::string& stem,
                              const std::vector<XlsxColumn>& columns, const std::vector<XlsxRow>& rows,
                              const std::string& caption, std::uint32_t titleOleColor = kXlsxNoFill);

// The text that tells where an export went (the path follows it).
inline constexpr const char* kExportWrittenText = "The sheet was written to ";

// 0x00BBGGRR (the settings' colours) to the 0xRRGGBB the library takes.
std::uint32_t OleColorToRgb(std::uint32_t ole);
