/*
 * Builds spreadsheet files in memory as byte strings (XLSX in two layouts, ODS and CSV) for tests
 * to feed to the server's readers, and edits an XLSX the way someone filling it in would. Every
 * builder takes a Rows grid of text, writes any cell that parses fully as a number as a number and
 * anything else as text. The zipped formats go through a temporary file named by temp_path, are
 * read back with read_whole and are then deleted. make_zip is shared by the hand-made XLSX and the
 * ODS. fill_answers expects a workbook whose first sheet is stored as xl/worksheets/sheet1.xml,
 * which is how libxlsxwriter names it.
 */
#pragma once

#include <unistd.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <pugixml.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace trevanto::server::testing {

// Spreadsheets made the way other programs make them, for the readers to read.
using Rows = std::vector<std::vector<std::string>>;

inline std::string read_whole(const std::filesystem::path& path) {
  // Binary mode keeps zip bytes and CRLF line ends exactly as written.
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

inline std::filesystem::path temp_path(const std::string& tag) {
  // The process id plus a counter that grows on each call keeps names apart within one test run,
  // for example trevanto-test-4242-3.zip for the third call.
  static int counter = 0;
  return std::filesystem::temp_directory_path() /
         ("trevanto-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + tag);
}

inline bool numeric(const std::string& s) {
  if (s.empty()) return false;
  char* end = nullptr;
  // strtod skips leading whitespace, so " 12" counts as numeric while "12 " does not, and "1e3"
  // counts too.
  std::strtod(s.c_str(), &end);
  return *end == '\0';
}

inline std::string xml_escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    // Only these four characters are replaced, which is enough for text content and for values
    // inside double-quoted attributes.
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// A zip of the named members, the first one stored uncompressed (as ODS wants its mimetype).
inline std::string make_zip(const std::vector<std::pair<std::string, std::string>>& members) {
  auto path = temp_path(".zip");
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  for (size_t i = 0; i < members.size(); ++i) {
    const auto& [name, text] = members[i];
    // With freep set to 0 libzip does not copy or free the text; it reads it at zip_close, while
    // members is still alive.
    zip_source_t* src = zip_source_buffer(zip, text.data(), text.size(), 0);
    zip_int64_t index = zip_file_add(zip, name.c_str(), src, ZIP_FL_ENC_UTF_8);
    // Only the first member is stored rather than deflated, so a reader can find it at a fixed
    // place.
    if (i == 0) zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }
  zip_close(zip);
  std::string bytes = read_whole(path);
  std::filesystem::remove(path);
  return bytes;
}

// XLSX written by libxlsxwriter: shared strings, numbers as numbers.
inline std::string xlsx_by_writer(const Rows& rows, const std::string& sheet = "Hoja1") {
  auto path = temp_path(".xlsx");
  lxw_workbook* wb = workbook_new(path.c_str());
  lxw_worksheet* ws = workbook_add_worksheet(wb, sheet.c_str());
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t c = 0; c < rows[r].size(); ++c) {
      const auto& v = rows[r][c];
      // Empty strings produce no cell at all, so the sheet has gaps where the grid has them.
      if (v.empty()) continue;
      auto row = static_cast<lxw_row_t>(r);
      auto col = static_cast<lxw_col_t>(c);
      if (numeric(v)) {
        worksheet_write_number(ws, row, col, std::strtod(v.c_str(), nullptr), nullptr);
      } else {
        worksheet_write_string(ws, row, col, v.c_str(), nullptr);
      }
    }
  }
  workbook_close(wb);
  std::string bytes = read_whole(path);
  std::filesystem::remove(path);
  return bytes;
}

inline std::string column_letters(size_t c) {
  std::string s;
  // Bijective base 26 on the 1-based column: index 0 becomes "A", index 25 becomes "Z", and index
  // 26 becomes 27, giving 'A' and then (26)/26 = 1 giving another 'A', so "AA".
  for (++c; c > 0; c = (c - 1) / 26) s.insert(s.begin(), static_cast<char>('A' + (c - 1) % 26));
  return s;
}

// XLSX zipped by hand: inline strings, a prefixed namespace, no shared strings part.
inline std::string xlsx_by_hand(const Rows& rows, const std::string& sheet) {
  std::string data;
  for (size_t r = 0; r < rows.size(); ++r) {
    // A row element is written even when every one of its cells is empty, and rows are numbered
    // 1-based to match the cell references.
    data += "<x:row r=\"" + std::to_string(r + 1) + "\">";
    for (size_t c = 0; c < rows[r].size(); ++c) {
      const auto& v = rows[r][c];
      if (v.empty()) continue;
      const std::string ref = column_letters(c) + std::to_string(r + 1);
      // Numbers go into a bare value element with no type attribute, and text goes inline with
      // t="inlineStr" because this package has no shared strings part.
      data += numeric(v) ? "<x:c r=\"" + ref + "\"><x:v>" + v + "</x:v></x:c>"
                         : "<x:c r=\"" + ref + "\" t=\"inlineStr\"><x:is><x:t>" + xml_escape(v) +
                               "</x:t></x:is></x:c>";
    }
    data += "</x:row>";
  }
  const std::string ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  // The content types part declares nothing, the relationship id is rId7 and the sheet target is
  // an absolute path, so a reader has to follow the relationship rather than assume sheet1.xml.
  return make_zip(
      {{"[Content_Types].xml",
        "<?xml version=\"1.0\"?><Types "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
       {"xl/workbook.xml", "<?xml version=\"1.0\"?><x:workbook xmlns:x=\"" + ns + "\" xmlns:r=\"" +
                               rel + "\"><x:sheets><x:sheet name=\"" + xml_escape(sheet) +
                               "\" sheetId=\"1\" r:id=\"rId7\"/></x:sheets></x:workbook>"},
       {"xl/_rels/workbook.xml.rels",
        "<?xml version=\"1.0\"?><Relationships "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
        "Id=\"rId7\" Type=\"" +
            rel + "/worksheet\" Target=\"/xl/worksheets/datos.xml\"/></Relationships>"},
       {"xl/worksheets/datos.xml", "<?xml version=\"1.0\"?><x:worksheet xmlns:x=\"" + ns +
                                       "\"><x:sheetData>" + data +
                                       "</x:sheetData></x:worksheet>"}});
}

// ODS as office suites write it: trailing empty cells and rows as huge repeats, a cell
// repeated across columns, text in paragraphs with spans.
inline std::string make_ods(const Rows& rows, const std::string& sheet) {
  std::string table;
  for (const auto& row : rows) {
    table += "<table:table-row>";
    for (const auto& v : row) {
      if (v.empty()) {
        // Empty cells are kept as empty elements so that the columns after them stay in their
        // places.
        table += "<table:table-cell/>";
      } else if (numeric(v)) {
        table += "<table:table-cell office:value-type=\"float\" office:value=\"" + v +
                 "\"><text:p>" + v + "</text:p></table:table-cell>";
      } else {
        table += "<table:table-cell office:value-type=\"string\"><text:p><text:span>" +
                 xml_escape(v) + "</text:span></text:p></table:table-cell>";
      }
    }
    // After the real cells each row is padded with 16380 repeated empty cells.
    table += "<table:table-cell table:number-columns-repeated=\"16380\"/></table:table-row>";
  }
  // A final repeated row of 1048000 empty rows follows, so a reader that expands repeats naively
  // would allocate a huge sheet.
  table +=
      "<table:table-row table:number-rows-repeated=\"1048000\"><table:table-cell "
      "table:number-columns-repeated=\"16384\"/></table:table-row>";
  const std::string content =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content "
      "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body>"
      "<office:spreadsheet><table:table table:name=\"" +
      xml_escape(sheet) + "\"><table:table-column table:number-columns-repeated=\"4\"/>" + table +
      "</table:table></office:spreadsheet></office:body></office:document-content>";
  // The mimetype member comes first so that make_zip stores it uncompressed.
  return make_zip(
      {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", content}});
}

inline std::string to_latin1(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    auto c = static_cast<unsigned char>(utf8[i]);
    // A UTF-8 lead byte of 0xC3 encodes U+00C0 to U+00FF. For example "é" is C3 A9, and (A9 & 3F)
    // | C0 gives E9. A lead byte of 0xC2 is followed by the Latin-1 byte itself. Any other byte
    // passes through unchanged.
    if (c == 0xC3 && i + 1 < utf8.size()) {
      out += static_cast<char>((static_cast<unsigned char>(utf8[++i]) & 0x3F) | 0xC0);
    } else if (c == 0xC2 && i + 1 < utf8.size()) {
      out += utf8[++i];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

inline std::string make_csv(const Rows& rows, char sep) {
  std::string out;
  for (const auto& row : rows) {
    for (size_t c = 0; c < row.size(); ++c) {
      if (c) out += sep;
      const auto& v = row[c];
      // Quoting depends on the content and not on sep, so a value holding a comma is quoted even
      // in a semicolon file. Quote marks inside it are doubled.
      if (v.find_first_of(";,\"\n") != std::string::npos) {
        out += '"';
        for (char ch : v) out += ch == '"' ? std::string("\"\"") : std::string(1, ch);
        out += '"';
      } else {
        out += v;
      }
    }
    // Rows end in CRLF with no separator after the last cell.
    out += "\r\n";
  }
  return out;
}

// Writes `answers` (by worksheet row, 1-based) into column C of the first worksheet of an
// XLSX, as a person typing into the handed-out file would.
inline std::string fill_answers(const std::string& xlsx,
                                const std::map<int, std::string>& answers) {
  auto path = temp_path(".xlsx");
  {
    std::ofstream out(path, std::ios::binary);
    out << xlsx;
  }
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), 0, &error);
  const char* name = "xl/worksheets/sheet1.xml";
  zip_stat_t st;
  // The size from zip_stat sets the buffer length for the uncompressed member before reading it.
  zip_stat(zip, name, 0, &st);
  std::string xml(st.size, '\0');
  zip_file_t* f = zip_fopen(zip, name, 0);
  zip_fread(f, xml.data(), st.size);
  zip_fclose(f);
  pugi::xml_document doc;
  doc.load_string(xml.c_str());
  auto data = doc.document_element().child("sheetData");
  for (const auto& [row_number, text] : answers) {
    const std::string ref = "C" + std::to_string(row_number);
    // An answer whose row number matches no row element is silently dropped.
    for (auto row : data.children("row")) {
      if (row.attribute("r").as_int() != row_number) continue;
      pugi::xml_node cell;
      for (auto c : row.children("c")) {
        if (ref == c.attribute("r").value()) cell = c;
      }
      // A missing C cell is appended at the end of its row.
      if (!cell) {
        cell = row.append_child("c");
        cell.append_attribute("r") = ref.c_str();
      }
      cell.remove_children();
      // The old type and value are cleared so that a shared-string or numeric cell becomes inline
      // text.
      cell.remove_attribute("t");
      cell.append_attribute("t") = "inlineStr";
      cell.append_child("is").append_child("t").text() = text.c_str();
    }
  }
  std::ostringstream edited;
  doc.save(edited, "", pugi::format_raw);
  // libzip reads this buffer only at zip_close. The static string keeps it alive until then and is
  // overwritten by the next call.
  static std::string kept;
  kept = edited.str();
  zip_file_replace(zip, zip_name_locate(zip, name, 0),
                   zip_source_buffer(zip, kept.data(), kept.size(), 0), 0);
  zip_close(zip);
  std::string bytes = read_whole(path);
  std::filesystem::remove(path);
  return bytes;
}

}  // namespace trevanto::server::testing
