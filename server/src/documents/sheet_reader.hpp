#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace trevanto::server::documents {

// One worksheet as texts: rows top to bottom, cells left to right, numbers written plainly
// ("5", "4.5"), empty cells as "". Trailing empty cells and rows are dropped.
struct Sheet {
  std::string name;
  std::vector<std::vector<std::string>> rows;
};

// Reading stops at these bounds; what lies beyond is ignored, so a crafted file cannot make
// the server hold more than a few megabytes of cells.
constexpr size_t kMaxSheetRows = 2000;
constexpr size_t kMaxSheetColumns = 40;

// Why a file could not be read, in Spanish for the person who sent it.
struct SheetError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The sheets of an .xlsx, .ods, .xls or .csv file, told apart by content (the extension of
// `file_name` only decides when the content does not): XLSX and ODS are read from their
// zipped XML, XLS through FreeXL, CSV as UTF-8 (with or without BOM) or else Latin-1, its
// separator ";" or "," (or a tab), whichever the first lines use most. Sheets without any
// content are left out; a file without content, or one that cannot be read, is a SheetError.
std::vector<Sheet> read_sheets(std::string_view bytes, std::string_view file_name);

}  // namespace trevanto::server::documents
