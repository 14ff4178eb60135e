#include "views/forms/xlsx_export.h"

#include <fcntl.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "core/ports.h"
#include "core/services.h"
#include "platform/file_util.h"

std::uint32_t OleColorToRgb(std::uint32_t ole) {
  return ((ole & 0xFFu) << 16) | (ole & 0xFF00u) | ((ole >> 16) & 0xFFu);
}

namespace {

// A cell's own format replaces the row's, so every format carries both the
// text number format and the row's fill.
class FormatCache {
 public:
  explicit FormatCache(lxw_workbook* book) : m_book(book) {}
  lxw_format* get(std::uint32_t oleColor) {
    const std::uint32_t key = oleColor == kXlsxNoFill ? kXlsxNoFill : (oleColor & 0xFFFFFFu);
    auto it = m_formats.find(key);
    if (it != m_formats.end()) return it->second;
    lxw_format* format = workbook_add_format(m_book);
    format_set_num_format(format, "@");
    if (key != kXlsxNoFill) {
      format_set_pattern(format, LXW_PATTERN_SOLID);
      format_set_bg_color(format, OleColorToRgb(key));
    }
    m_formats.emplace(key, format);
    return format;
  }

 private:
  lxw_workbook* m_book;
  std::map<std::uint32_t, lxw_format*> m_formats;
};

void setError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

// Writes the workbook into the open file fd (shown as path in errors). The
// library opens its output by name, so it is given the descriptor's own
// name: whatever happens to path meanwhile, the bytes reach the file made.
bool writeBook(int fd, const std::string& path, const std::vector<XlsxColumn>& columns,
               const std::vector<XlsxRow>& rows, std::string* error, std::uint32_t titleOleColor) {
  if (columns.size() > LXW_COL_MAX || rows.size() + 1 > LXW_ROW_MAX) {
    setError(error, "too many rows or columns for a sheet");
    return false;
  }
  const std::string byDescriptor = "/proc/self/fd/" + std::to_string(fd);
  lxw_workbook* book = workbook_new(byDescriptor.c_str());
  if (!book) {
    setError(error, "cannot create " + path);
    return false;
  }
  lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
  FormatCache formats(book);
  lxw_format* title = formats.get(titleOleColor);
  lxw_error failed = LXW_NO_ERROR;
  // The title row's fill covers the whole row, as a row's does.
  if (titleOleColor != kXlsxNoFill) failed = worksheet_set_row(sheet, 0, LXW_DEF_ROW_HEIGHT, title);
  for (std::size_t c = 0; c < columns.size() && !failed; ++c) {
    const double width = columns[c].width < 1 ? 1 : columns[c].width;
    failed = worksheet_set_column(sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), width, nullptr);
    if (!failed) failed = worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), columns[c].title.c_str(), title);
  }
  for (std::size_t r = 0; r < rows.size() && !failed; ++r) {
    lxw_format* format = formats.get(rows[r].oleColor);
    const auto row = static_cast<lxw_row_t>(r + 1);
    // The fill covers the whole row, the cells past the texts too.
    if (rows[r].oleColor != kXlsxNoFill) failed = worksheet_set_row(sheet, row, LXW_DEF_ROW_HEIGHT, format);
    const std::size_t count = std::min(rows[r].cells.size(), columns.size());
    for (std::size_t c = 0; c < count && !failed; ++c)
      failed = worksheet_write_string(sheet, row, static_cast<lxw_col_t>(c), rows[r].cells[c].c_str(), format);
    for (std::size_t c = count; c < columns.size() && !failed && rows[r].oleColor != kXlsxNoFill; ++c)
      failed = worksheet_write_blank(sheet, row, static_cast<lxw_col_t>(c), format);
  }
  const lxw_error closed = workbook_close(book);  // frees the book in every case
  if (failed) {
    setError(error, lxw_strerror(failed));
    return false;
  }
  if (closed) {
    setError(error, std::string(lxw_strerror(closed)) + ": " + path);
    return false;
  }
  return true;
}

// Closes fd after writing; a failed write or close removes the file.
bool finishBook(int fd, const std::string& path, const std::vector<XlsxColumn>& columns,
                const std::vector<XlsxRow>& rows, std::string* error, std::uint32_t titleOleColor) {
  bool ok = writeBook(fd, path, columns, rows, error, titleOleColor);
  if (::close(fd) != 0 && ok) {
    setError(error, std::string(std::strerror(errno)) + ": " + path);
    ok = false;
  }
  if (!ok) ::unlink(path.c_str());
  return ok;
}

}  // namespace

bool ExportRowsToXlsx(const std::string& path, const std::vector<XlsxColumn>& columns,
                      const std::vector<XlsxRow>& rows, std::string* error, std::uint32_t titleOleColor) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    setError(error, std::string(std::strerror(errno)) + ": " + path);
    return false;
  }
  return finishBook(fd, path, columns, rows, error, titleOleColor);
}

std::string ExportRowsAndOpen(const std::string& folder, const std::string& stem,
                              const std::vector<XlsxColumn>& columns, const std::vector<XlsxRow>& rows,
                              const std::string& caption, std::uint32_t titleOleColor) {
  std::string dir = folder;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  std::string path;
  std::string error;
  const int fd = plat::CreateUniqueFile(dir + stem + "-", ".xlsx", &path);
  if (fd < 0) error = std::string(std::strerror(errno)) + ": " + dir;
  if (fd < 0 || !finishBook(fd, path, columns, rows, &error, titleOleColor)) {
    ShowMessageForm(caption, error);
    return std::string();
  }
  ShowMessageForm(caption, kExportWrittenText + path);
  ShellPort().OpenDocument(path);
  return path;
}
