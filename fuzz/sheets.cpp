// Uploaded spreadsheets: XLSX and ODS (zipped XML), XLS (through FreeXL) and CSV, told
// apart by content; then read as a test workbook, as the test catalogue and the solved-test
// uploads do. An input that starts with "<" is taken as an XLSX worksheet's XML and wrapped
// in a workbook with a few shared strings.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "documents/sheet_reader.hpp"
#include "documents/test_workbook.hpp"
#include "stored_zip.hpp"

namespace documents = trevanto::server::documents;

namespace {

std::string workbook_around(std::string sheet_xml) {
  return trevanto::fuzz::stored_zip({
      {"[Content_Types].xml",
       "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
      {"xl/workbook.xml",
       "<workbook xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
       "<sheets><sheet name=\"Prueba\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/>"
       "</Relationships>"},
      {"xl/sharedStrings.xml",
       "<sst><si><t>Pregunta</t></si><si><t>Respuesta</t></si><si><r><t>Prueba:</t></r></si>"
       "</sst>"},
      {"xl/worksheets/sheet1.xml", std::move(sheet_xml)},
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (bytes.starts_with("<")) bytes = workbook_around(std::move(bytes));
  try {
    const auto sheets = documents::read_sheets(bytes, "hoja.csv");
    documents::read_test_workbook(sheets, "Prueba_HSEC.xlsx");
  } catch (const documents::SheetError&) {
  }
  return 0;
}
