#include "documents/csv.hpp"

namespace trevanto::server::documents {

namespace {

bool looks_like_formula(std::string_view value) {
  return !value.empty() &&
         std::string_view("=+-@\t\r").find(value.front()) != std::string_view::npos;
}

}  // namespace

std::string csv_cell(std::string_view value) {
  std::string cell = looks_like_formula(value) ? "'" : "";
  cell += value;
  // A comma too: a spreadsheet that splits on commas would start a new cell there, and a
  // new cell beginning with "=" is a formula.
  if (cell.find_first_of(";,\"\r\n") == std::string::npos) return cell;
  std::string quoted = "\"";
  for (char c : cell) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

CsvWriter::CsvWriter() : out_("\xEF\xBB\xBF") {}

void CsvWriter::separate() {
  if (row_started_) out_ += ';';
  row_started_ = true;
}

CsvWriter& CsvWriter::text(std::string_view value) {
  separate();
  out_ += csv_cell(value);
  return *this;
}

CsvWriter& CsvWriter::number(std::string_view formatted) {
  separate();
  out_ += formatted;
  return *this;
}

void CsvWriter::end_row() {
  out_ += "\r\n";
  row_started_ = false;
}

void CsvWriter::blank_line() {
  if (row_started_) end_row();
  out_ += "\r\n";
}

}  // namespace trevanto::server::documents
