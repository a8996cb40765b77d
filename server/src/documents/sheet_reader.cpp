/*
 * Reads uploaded spreadsheet bytes into Sheets. read_sheets chooses a reader from the leading
 * bytes, falling back to the file extension, then drops sheets with no visible content. Every
 * reader charges one byte budget created in read_any and stores cells through Grid, which enforces
 * the row, column, cell-length and budget bounds and repairs invalid UTF-8. CSV parsing is done
 * here, while zipped and XLS files go to the formats helpers. Each failure is a SheetError whose
 * Spanish message names the file.
 */
#include "documents/sheet_reader.hpp"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "documents/sheet_formats.hpp"

namespace trevanto::server::documents {

using formats::damaged;
using formats::Grid;
using formats::kMaxCellText;
using formats::kMaxTextBytes;
using formats::quoted;

namespace {

// Drops the directory and the last extension: dir/datos.v2.csv gives datos.v2. A name whose only
// dot comes first, such as .csv, is kept whole.
std::string file_stem(std::string_view file_name) {
  auto slash = file_name.find_last_of("/\\");
  if (slash != std::string_view::npos) file_name.remove_prefix(slash + 1);
  auto dot = file_name.rfind('.');
  return std::string(dot == std::string_view::npos || dot == 0 ? file_name
                                                               : file_name.substr(0, dot));
}

std::string decoded(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  return utf8_or_latin1(bytes);
}

// The separator the first lines use most, outside quotes; ";" when none is used.
char separator(std::string_view text) {
  // Counts ";", "," and tab outside quotes over the first ten lines. A tie keeps ";". "," must
  // beat ";", and tab must beat the winner. For example, 3 commas and 1 semicolon give ",".
  std::map<char, size_t> counts;
  bool quoted_field = false;
  int lines = 0;
  for (char c : text) {
    if (c == '"') quoted_field = !quoted_field;
    if (quoted_field) continue;
    if (c == '\n' && ++lines >= 10) break;
    if (c == ';' || c == ',' || c == '\t') ++counts[c];
  }
  char best = ';';
  for (char c : {',', '\t'}) {
    if (counts[c] > counts[best]) best = c;
  }
  return best;
}

Sheet read_csv(std::string_view bytes, std::string_view file_name, size_t& budget) {
  // A NUL byte marks binary content that no text reading can place, so the file is reported as
  // damaged.
  if (bytes.find('\0') != std::string_view::npos) damaged(file_name);
  const std::string text = decoded(bytes);
  const char sep = separator(text);
  Grid grid(budget);
  size_t row = 0, col = 0;
  std::string cell;
  bool in_quotes = false;
  auto end_cell = [&] {
    grid.set(row, col++, std::move(cell));
    cell.clear();
  };
  // Scanning stops at kMaxSheetRows; Grid would drop those rows anyway.
  for (size_t i = 0; i < text.size() && row < kMaxSheetRows; ++i) {
    char c = text[i];
    if (in_quotes) {
      // Inside quotes, a doubled quote stands for one literal quote.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        cell += '"';
        ++i;
      } else if (c == '"') {
        in_quotes = false;
      } else if (cell.size() < kMaxCellText) {
        cell += c;
      }
    } else if (c == '"' && cell.empty()) {
      in_quotes = true;
    } else if (c == sep) {
      end_cell();
    } else if (c == '\r' || c == '\n') {
      // CRLF counts as one line end, and a lone CR or LF also ends the row.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      end_cell();
      ++row;
      col = 0;
    } else if (cell.size() < kMaxCellText) {
      cell += c;
    }
  }
  // Flushes the last cell. An empty one is ignored by Grid.set, so a trailing newline adds no row.
  end_cell();
  return grid.take(file_stem(file_name));
}

bool has_content(const Sheet& s) {
  for (const auto& row : s.rows) {
    for (const auto& cell : row) {
      if (cell.find_first_not_of(" \t\r\n") != std::string::npos) return true;
    }
  }
  return false;
}

// Content decides first. A zip goes to read_zipped; if that declines, the extension check below
// runs. The other signature always goes to read_xls. Text is parsed as CSV only when the extension
// is csv or txt, or when there is none.
std::vector<Sheet> read_any(std::string_view bytes, std::string_view file_name) {
  const std::string ext = extension_of(file_name);
  size_t budget = kMaxTextBytes;
  if (bytes.starts_with("PK\x03\x04")) {
    if (auto sheets = formats::read_zipped(bytes, file_name, ext, budget)) return *sheets;
  } else if (bytes.starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) {
    return formats::read_xls(bytes, file_name, budget);
  } else if (ext == "csv" || ext == "txt" || ext.empty()) {
    return {read_csv(bytes, file_name, budget)};
  }
  // A spreadsheet extension on content that was not recognised is reported as a damaged file, not
  // as an unsupported one.
  if (ext == "xlsx" || ext == "xlsm" || ext == "xls" || ext == "ods") damaged(file_name);
  throw SheetError("El archivo " + quoted(file_name) +
                   " no es una hoja de cálculo admitida: sube un archivo .xlsx, .xls, .ods o "
                   ".csv.");
}

}  // namespace

namespace formats {

std::string quoted(std::string_view file_name) {
  return "«" + std::string(file_name) + "»";
}

[[noreturn]] void damaged(std::string_view file_name) {
  throw SheetError("No se pudo leer " + quoted(file_name) +
                   ": el archivo está dañado o no es una hoja de cálculo válida.");
}

// Whole values below 1e15 print as integers. Other values use 15 significant digits, which turns
// 0.30000000000000004 into 0.3.
std::string number_text(double v) {
  if (!std::isfinite(v)) return {};
  if (v == std::floor(v) && std::fabs(v) < 1e15) {
    return std::to_string(static_cast<long long>(v));
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

std::string number_text(const std::string& raw) {
  char* end = nullptr;
  double v = std::strtod(raw.c_str(), &end);
  // Only a text that strtod consumes completely is reformatted. "12 kg" or an empty text comes
  // back unchanged.
  if (raw.empty() || end != raw.c_str() + raw.size()) return raw;
  return number_text(v);
}

// Each stored cell costs its bytes plus the size of a string object, charged against the budget
// shared by all sheets of the file. A cell that no longer fits is dropped, but a smaller one later
// may still be stored. Gaps before a placed cell are filled with empty strings.
void Grid::set(size_t row, size_t col, std::string text) {
  if (row >= kMaxSheetRows || col >= kMaxSheetColumns || text.empty()) return;
  if (text.size() > kMaxCellText) text.resize(kMaxCellText);
  const size_t cost = text.size() + sizeof(std::string);
  if (cost > budget_) return;
  budget_ -= cost;
  if (!is_valid_utf8(text)) text = repaired_utf8(text);
  if (rows_.size() <= row) rows_.resize(row + 1);
  auto& cells = rows_[row];
  if (cells.size() <= col) cells.resize(col + 1);
  cells[col] = std::move(text);
}

Sheet Grid::take(std::string name) {
  while (!rows_.empty() && rows_.back().empty()) rows_.pop_back();
  return Sheet{repaired_utf8(name), std::move(rows_)};
}

}  // namespace formats

// Empty bytes are rejected before format detection. has_content counts a cell of only whitespace
// as empty, so such sheets are dropped too.
std::vector<Sheet> read_sheets(std::string_view bytes, std::string_view file_name) {
  if (bytes.empty()) throw SheetError("El archivo " + quoted(file_name) + " está vacío.");
  std::vector<Sheet> sheets;
  for (auto& s : read_any(bytes, file_name)) {
    if (has_content(s)) sheets.push_back(std::move(s));
  }
  if (sheets.empty()) {
    throw SheetError("El archivo " + quoted(file_name) +
                     " no tiene datos: ninguna hoja trae celdas con contenido.");
  }
  return sheets;
}

}  // namespace trevanto::server::documents
