#pragma once

// What the spreadsheet readers of this folder share; nothing outside documents/ uses it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "documents/sheet_reader.hpp"

namespace trevanto::server::documents::formats {

constexpr size_t kMaxSheets = 32;
constexpr size_t kMaxCellText = 4000;
// What one file may fill with cell texts, all its sheets together: repeated cells of an
// ODS file, or many sheets, cannot grow past it.
constexpr size_t kMaxTextBytes = 16 * 1024 * 1024;

std::string quoted(std::string_view file_name);
[[noreturn]] void damaged(std::string_view file_name);
// "5" for 5.0, "4.5", "0.3" for 0.30000000000000004; a text that is no number unchanged.
std::string number_text(double v);
std::string number_text(const std::string& raw);

// Cells placed by position; anything past the bounds or the file's budget is dropped.
class Grid {
 public:
  explicit Grid(size_t& budget) : budget_(budget) {}
  void set(size_t row, size_t col, std::string text);
  Sheet take(std::string name);

 private:
  size_t& budget_;
  std::vector<std::vector<std::string>> rows_;
};

// The sheets of an XLSX or ODS file; nothing when the zip holds neither.
std::optional<std::vector<Sheet>> read_zipped(std::string_view bytes, std::string_view file_name,
                                              std::string_view extension, size_t& budget);
std::vector<Sheet> read_xls(std::string_view bytes, std::string_view file_name, size_t& budget);

}  // namespace trevanto::server::documents::formats
