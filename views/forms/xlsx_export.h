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

// The sheet's first row holds the column titles, the rows follow it. False
// with *error set when the file cannot be written.
bool ExportRowsToXlsx(const std::string& path, const std::vector<XlsxColumn>& columns,
                      const std::vector<XlsxRow>& rows, std::string* error);

// Writes the sheet and opens it with the desktop's spreadsheet program; a
// write failure is shown in a message under `caption`. The windows that
// export (memory editor, process map) all go this way.
bool ExportRowsAndOpen(const std::string& path, const std::vector<XlsxColumn>& columns,
                       const std::vector<XlsxRow>& rows, const std::string& caption);

// 0x00BBGGRR (the settings' colours) to the 0xRRGGBB the library takes.
std::uint32_t OleColorToRgb(std::uint32_t ole);
