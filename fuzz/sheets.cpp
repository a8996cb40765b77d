// Uploaded spreadsheets: XLSX and ODS (zipped XML), XLS (through FreeXL) and CSV, told
// apart by content; then read as a test workbook, as the test catalogue and the solved-test
// uploads do.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "documents/sheet_reader.hpp"
#include "documents/test_workbook.hpp"

namespace documents = trevanto::server::documents;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    const auto sheets = documents::read_sheets(bytes, "hoja.csv");
    documents::read_test_workbook(sheets, "Prueba_HSEC.xlsx");
  } catch (const documents::SheetError&) {
  }
  return 0;
}
