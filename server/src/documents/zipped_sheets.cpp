// XLSX and ODS: zipped XML read with libzip and pugixml.

#include <zip.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <pugixml.hpp>

#include "documents/sheet_formats.hpp"

namespace trevanto::server::documents::formats {

namespace {

// A sheet's XML beyond this is not a test but a compressed bomb.
constexpr zip_uint64_t kMaxXmlPart = 32 * 1024 * 1024;
// Shared strings past this count are not kept; a cell that points beyond them reads as empty.
constexpr size_t kMaxSharedStrings = 200000;

// Opens the archive straight from the caller's bytes. The source is created with freep 0 and does
// not take them over, so the bytes must outlive the Zip.
class Zip {
 public:
  explicit Zip(std::string_view bytes) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!source) return;
    zip_ = zip_open_from_source(source, ZIP_RDONLY, &error);
    // Once opened, the archive owns the source; only when opening fails must the source be freed
    // here, and zip_ then stays null.
    if (!zip_) zip_source_free(source);
    zip_error_fini(&error);
  }
  ~Zip() {
    // zip_discard closes without writing anything back to the archive.
    if (zip_) zip_discard(zip_);
  }
  Zip(const Zip&) = delete;
  Zip& operator=(const Zip&) = delete;

  bool open() const { return zip_ != nullptr; }
  bool has(const std::string& name) const {
    return zip_ && zip_name_locate(zip_, name.c_str(), 0) >= 0;
  }

  // Returns a member's full content. It gives nullopt when the member is absent, when its size is
  // unknown or above kMaxXmlPart, or when the read comes back short. The size test uses the
  // declared uncompressed size, before anything is inflated.
  std::optional<std::string> member(const std::string& name) const {
    if (!zip_) return std::nullopt;
    zip_stat_t st;
    if (zip_stat(zip_, name.c_str(), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) ||
        st.size > kMaxXmlPart) {
      return std::nullopt;
    }
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(zip_fopen(zip_, name.c_str(), 0),
                                                            zip_fclose);
    if (!file) return std::nullopt;
    std::string out(st.size, '\0');
    // A zero-size member comes back empty without a read.
    zip_int64_t got = st.size ? zip_fread(file.get(), out.data(), st.size) : 0;
    if (got < 0 || static_cast<zip_uint64_t>(got) != st.size) return std::nullopt;
    return out;
  }

 private:
  zip_t* zip_ = nullptr;
};

// Drops any namespace prefix: "x:row" and "row" both give "row", so matching does not depend on
// the prefix a file chose.
std::string_view local_name(const char* name) {
  std::string_view n(name);
  auto colon = n.find(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

bool named(const pugi::xml_node& node, std::string_view local) {
  return local_name(node.name()) == local;
}

// First attribute with this local name under any prefix, or nullptr.
const char* attribute(const pugi::xml_node& node, std::string_view local) {
  for (auto a : node.attributes()) {
    if (local_name(a.name()) == local) return a.value();
  }
  return nullptr;
}

// nullopt both for a missing member and for text that fails to parse.
std::optional<pugi::xml_document> parse_xml(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::optional<pugi::xml_document> doc(std::in_place);
  if (!doc->load_buffer(text->data(), text->size(), pugi::parse_default)) return std::nullopt;
  return doc;
}

// Nesting deeper than this is no spreadsheet's; walking it would only spend the stack.
constexpr int kMaxDepth = 32;

// The text of a shared or inline string: every <t>, phonetic runs left out.
void string_runs(const pugi::xml_node& node, std::string& out, int depth = 0) {
  // Past kMaxDepth the walk stops quietly, keeping whatever text it has gathered.
  if (depth > kMaxDepth) return;
  for (auto child : node.children()) {
    if (named(child, "t")) {
      out += child.text().get();
    } else if (!named(child, "rPh")) {
      // Other children, such as rich-text runs, are searched for their own <t>.
      string_runs(child, out, depth + 1);
    }
  }
}

// "C12" -> column 2, row 11; nothing when it is not a cell reference.
bool cell_position(const char* ref, size_t& row, size_t& col) {
  // Example: "AB7" gives c = 1 * 26 + 2 = 28 and r = 7, so col 27 and row 6.
  if (!ref) return false;
  size_t c = 0, r = 0, i = 0;
  for (; ref[i] >= 'A' && ref[i] <= 'Z'; ++i) {
    c = c * 26 + static_cast<size_t>(ref[i] - 'A' + 1);
    // These caps stop the running values from growing without bound on a long run of letters or
    // digits.
    if (c > 1 << 20) return false;
  }
  if (i == 0 || c == 0) return false;
  size_t digits = 0;
  for (; ref[i] >= '0' && ref[i] <= '9'; ++i, ++digits) {
    r = r * 10 + static_cast<size_t>(ref[i] - '0');
    if (r > 1 << 24) return false;
  }
  // Lowercase letters, a leading '$', trailing text or row 0 all reject the reference.
  if (ref[i] != '\0' || digits == 0 || r == 0) return false;
  row = r - 1;
  col = c - 1;
  return true;
}

// An inline string gathers the runs under <is>. Otherwise the last <v> is the value: "s" indexes
// the shared strings, and "str" and "b" keep the raw text. Error cells become empty. Any other
// type, or none, goes through number_text.
std::string xlsx_cell(const pugi::xml_node& c, const std::vector<std::string>& shared) {
  const std::string type = c.attribute("t").value();
  if (type == "inlineStr") {
    std::string out;
    for (auto child : c.children()) {
      if (named(child, "is")) string_runs(child, out);
    }
    return out;
  }
  std::string value;
  for (auto child : c.children()) {
    if (named(child, "v")) value = child.text().get();
  }
  if (type == "s") {
    char* end = nullptr;
    unsigned long index = std::strtoul(value.c_str(), &end, 10);
    // The index must parse completely and be in range. With two shared strings, "3" or "1x" gives
    // an empty cell.
    return !value.empty() && *end == '\0' && index < shared.size() ? shared[index] : "";
  }
  if (type == "str" || type == "b") return value;
  if (type == "e") return {};
  return number_text(value);
}

// A row without r follows the previous row, and a cell without r follows the previous cell. A
// cell's reference sets only its column: the cell is stored in the row of its enclosing <row>,
// whatever row the reference names.
Sheet xlsx_sheet(const pugi::xml_document& doc, const std::vector<std::string>& shared,
                 std::string name, size_t& budget) {
  Grid grid(budget);
  pugi::xml_node data;
  for (auto n : doc.document_element().children()) {
    // With several sheetData elements the last one wins. With none, data stays a null node and the
    // loop below has nothing to read.
    if (named(n, "sheetData")) data = n;
  }
  size_t next_row = 0;
  for (auto row : data.children()) {
    if (!named(row, "row")) continue;
    size_t r = next_row;
    // Example: a row with r="3" is stored at index 2, and a following row without r at index 3.
    if (const char* at = row.attribute("r").value(); *at) {
      r = std::strtoul(at, nullptr, 10);
      // r="0" or a non-numeric r skips the row and leaves next_row unchanged.
      if (r == 0) continue;
      --r;
    }
    // break, not continue: once one row passes the limit, later rows are not read even if they
    // carry smaller numbers.
    if (r >= kMaxSheetRows) break;
    next_row = r + 1;
    size_t next_col = 0;
    for (auto c : row.children()) {
      if (!named(c, "c")) continue;
      size_t cr = r, cc = next_col;
      // A malformed reference skips the cell and leaves next_col unchanged.
      if (*c.attribute("r").value() && !cell_position(c.attribute("r").value(), cr, cc)) continue;
      next_col = cc + 1;
      grid.set(r, cc, xlsx_cell(c, shared));
    }
  }
  return grid.take(std::move(name));
}

// workbook.xml is required. The relationships map each r:id to a part, and missing relationships
// fall back to sheetN.xml by position. Shared strings are optional.
std::vector<Sheet> read_xlsx(const Zip& zip, std::string_view file_name, size_t& budget) {
  auto workbook = parse_xml(zip.member("xl/workbook.xml"));
  if (!workbook) damaged(file_name);
  std::map<std::string, std::string> targets;
  if (auto rels = parse_xml(zip.member("xl/_rels/workbook.xml.rels"))) {
    for (auto rel : rels->document_element().children()) {
      std::string target = rel.attribute("Target").value();
      // A Target is relative to xl/ unless it starts at the archive root. "worksheets/sheet1.xml"
      // becomes "xl/worksheets/sheet1.xml", and "/xl/a.xml" becomes "xl/a.xml".
      if (target.starts_with('/')) {
        target.erase(0, 1);
      } else {
        target = "xl/" + target;
      }
      targets[rel.attribute("Id").value()] = target;
    }
  }
  std::vector<std::string> shared;
  if (auto sst = parse_xml(zip.member("xl/sharedStrings.xml"))) {
    for (auto si : sst->document_element().children()) {
      if (!named(si, "si")) continue;
      if (shared.size() >= kMaxSharedStrings) break;
      shared.emplace_back();
      string_runs(si, shared.back());
    }
  }
  std::vector<Sheet> sheets;
  size_t index = 0;
  for (auto node : workbook->document_element().children()) {
    if (!named(node, "sheets")) continue;
    for (auto s : node.children()) {
      if (!named(s, "sheet")) continue;
      // index counts every <sheet> entry, including ones skipped below, so the fallback part name
      // follows the sheet's position in the workbook.
      if (++index > kMaxSheets) break;
      const char* rid = attribute(s, "id");
      auto target = rid ? targets.find(rid) : targets.end();
      std::string path = target != targets.end()
                             ? target->second
                             : "xl/worksheets/sheet" + std::to_string(index) + ".xml";
      auto doc = parse_xml(zip.member(path));
      // A sheet part that is missing, too large or not XML is skipped, not fatal.
      if (!doc) continue;
      sheets.push_back(xlsx_sheet(*doc, shared, s.attribute("name").value(), budget));
    }
  }
  return sheets;
}

// A missing, zero or unparsable value counts as 1, and large values are capped at 2^24, so every
// repeat loop stays bounded.
size_t repeat_count(const pugi::xml_node& node, const char* attr) {
  const char* v = attribute(node, attr);
  if (!v) return 1;
  unsigned long n = std::strtoul(v, nullptr, 10);
  return n == 0 ? 1 : static_cast<size_t>(std::min<unsigned long>(n, 1UL << 24));
}

// Collects paragraph text: <s> adds its repeated spaces (at most 100), <tab> adds a tab, and
// <line-break> adds a newline. Annotations and notes are skipped, and other elements such as spans
// are searched recursively.
void ods_text(const pugi::xml_node& node, std::string& out, int depth = 0) {
  if (depth > kMaxDepth) return;
  for (auto child : node.children()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
      out += child.value();
    } else if (named(child, "s")) {
      out.append(std::min<size_t>(repeat_count(child, "c"), 100), ' ');
    } else if (named(child, "tab")) {
      out += '\t';
    } else if (named(child, "line-break")) {
      out += '\n';
    } else if (!named(child, "annotation") && !named(child, "note")) {
      ods_text(child, out, depth + 1);
    }
    // The size is checked after each child, so the text can pass kMaxCellText by one child's worth
    // before the walk stops.
    if (out.size() > kMaxCellText) return;
  }
}

// Paragraphs and headings are joined with newlines. Without visible text, the cell falls back to
// its value attribute through number_text, then to its string-value.
std::string ods_cell(const pugi::xml_node& cell) {
  std::string out;
  bool first = true;
  for (auto p : cell.children()) {
    if (!named(p, "p") && !named(p, "h")) continue;
    if (!first) out += '\n';
    first = false;
    ods_text(p, out);
  }
  if (!out.empty()) return out;
  if (const char* v = attribute(cell, "value")) return number_text(std::string(v));
  if (const char* v = attribute(cell, "string-value")) return v;
  return {};
}

// Keeps one row cursor across nested header rows and row groups, so rows are numbered in document
// order whatever grouping holds them.
struct OdsWalk {
  explicit OdsWalk(size_t& budget) : grid(budget) {}
  Grid grid;
  size_t row = 0;

  void rows(const pugi::xml_node& parent, int depth = 0) {
    if (depth > kMaxDepth) return;
    for (auto child : parent.children()) {
      // Stops once the cursor reaches the row limit, even inside a nested group.
      if (row >= kMaxSheetRows) return;
      if (named(child, "table-row")) {
        add_row(child);
      } else if (named(child, "table-header-rows") || named(child, "table-row-group") ||
                 named(child, "table-rows")) {
        rows(child, depth + 1);
      }
    }
  }

  // The row's cells are built once and then written for each repetition of the row. Covered cells
  // count as columns, so later cells keep their positions.
  void add_row(const pugi::xml_node& node) {
    std::vector<std::pair<size_t, std::string>> cells;
    size_t col = 0;
    for (auto cell : node.children()) {
      if (col >= kMaxSheetColumns) break;
      if (!named(cell, "table-cell") && !named(cell, "covered-table-cell")) continue;
      size_t span = repeat_count(cell, "number-columns-repeated");
      std::string text = ods_cell(cell);
      if (!text.empty()) {
        // Example: a cell with number-columns-repeated="3" reached at col 2 fills columns 2, 3 and
        // 4. Empty cells only advance col.
        for (size_t k = 0; k < span && col + k < kMaxSheetColumns; ++k) {
          cells.emplace_back(col + k, text);
        }
      }
      col += span;
    }
    size_t times = repeat_count(node, "number-rows-repeated");
    // An empty row, however often it repeats, only moves the cursor and writes nothing.
    if (cells.empty()) {
      row += times;
      return;
    }
    for (size_t k = 0; k < times && row < kMaxSheetRows; ++k, ++row) {
      for (const auto& [c, text] : cells) grid.set(row, c, text);
    }
  }
};

// Searches any element for tables and stops at kMaxSheets. Inside a table only rows are read; it
// is not searched for further tables.
void ods_tables(const pugi::xml_node& node, std::vector<Sheet>& sheets, size_t& budget,
                int depth = 0) {
  if (depth > kMaxDepth) return;
  for (auto child : node.children()) {
    if (sheets.size() >= kMaxSheets) return;
    if (named(child, "table")) {
      OdsWalk walk(budget);
      walk.rows(child);
      const char* name = attribute(child, "name");
      sheets.push_back(walk.grid.take(name ? name : ""));
    } else if (child.type() == pugi::node_element) {
      ods_tables(child, sheets, budget, depth + 1);
    }
  }
}

// content.xml is required. Only spreadsheet parts under the document's body are searched.
std::vector<Sheet> read_ods(const Zip& zip, std::string_view file_name, size_t& budget) {
  auto doc = parse_xml(zip.member("content.xml"));
  if (!doc) damaged(file_name);
  std::vector<Sheet> sheets;
  for (auto body : doc->document_element().children()) {
    if (!named(body, "body")) continue;
    for (auto part : body.children()) {
      if (named(part, "spreadsheet")) ods_tables(part, sheets, budget);
    }
  }
  return sheets;
}

}  // namespace

// xl/workbook.xml marks XLSX and is checked first. content.xml counts as ODS only when the
// mimetype member mentions "spreadsheet" or the extension is "ods"; a missing or oversized
// mimetype reads as "". Anything else gives nullopt.
std::optional<std::vector<Sheet>> read_zipped(std::string_view bytes, std::string_view file_name,
                                              std::string_view extension, size_t& budget) {
  Zip zip(bytes);
  if (!zip.open()) damaged(file_name);
  if (zip.has("xl/workbook.xml")) return read_xlsx(zip, file_name, budget);
  if (zip.has("content.xml")) {
    auto mime = zip.member("mimetype").value_or("");
    if (mime.find("spreadsheet") != std::string::npos || extension == "ods") {
      return read_ods(zip, file_name, budget);
    }
  }
  return std::nullopt;
}

}  // namespace trevanto::server::documents::formats
