#pragma once

#include <string>
#include <string_view>

namespace trevanto::server::documents {

// A spreadsheet-ready CSV file: UTF-8 with a byte-order mark (so Excel reads the accents),
// ";" between cells and CRLF line ends.
//
// Text cells are quoted when they hold ";", ",", a quote or a line break, and a text that a
// spreadsheet would take for a formula (leading =, +, -, @, tab or carriage return) gets a
// leading apostrophe: names and notes come from users and must never run as formulas.
// Numbers the server formats itself go through `number` and are written as they are.
class CsvWriter {
 public:
  CsvWriter();

  CsvWriter& text(std::string_view value);
  CsvWriter& number(std::string_view formatted);
  void end_row();
  // An empty line between two tables of one file.
  void blank_line();

  const std::string& str() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void separate();

  std::string out_;
  bool row_started_ = false;
};

// One cell's text as `CsvWriter::text` writes it.
std::string csv_cell(std::string_view value);

}  // namespace trevanto::server::documents
