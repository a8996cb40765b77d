#include "documents/sheet_reader.hpp"

#include <fcntl.h>
#include <freexl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <pugixml.hpp>

namespace trevanto::server::documents {

namespace {

// A sheet's XML beyond this is not a test but a compressed bomb.
constexpr zip_uint64_t kMaxXmlPart = 32 * 1024 * 1024;
constexpr size_t kMaxSheets = 32;
constexpr size_t kMaxSharedStrings = 200000;
constexpr size_t kMaxCellText = 4000;

// Length of the valid UTF-8 sequence at `i` (overlong forms and surrogates are not), 0 when
// none starts there.
size_t sequence_length(std::string_view s, size_t i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char c = byte(0);
  if (c < 0x80) return 1;
  size_t n = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  }
  if (n == 0 || i + n > s.size() || byte(1) < lo || byte(1) > hi) return 0;
  for (size_t k = 2; k < n; ++k) {
    if ((byte(k) & 0xC0) != 0x80) return 0;
  }
  return n;
}

bool is_valid_utf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t n = sequence_length(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string quoted(std::string_view file_name) {
  return "«" + std::string(file_name) + "»";
}

[[noreturn]] void damaged(std::string_view file_name) {
  throw SheetError("No se pudo leer " + quoted(file_name) +
                   ": el archivo está dañado o no es una hoja de cálculo válida.");
}

std::string lower_extension(std::string_view file_name) {
  auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string ext(file_name.substr(dot + 1));
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

std::string file_stem(std::string_view file_name) {
  auto slash = file_name.find_last_of("/\\");
  if (slash != std::string_view::npos) file_name.remove_prefix(slash + 1);
  auto dot = file_name.rfind('.');
  return std::string(dot == std::string_view::npos || dot == 0 ? file_name
                                                               : file_name.substr(0, dot));
}

// What one file may fill with cell texts, all its sheets together: repeated cells of an
// ODS file, or many sheets, cannot grow past it.
constexpr size_t kMaxTextBytes = 16 * 1024 * 1024;

// Cells placed by position; anything past the bounds or the file's budget is dropped.
class Grid {
 public:
  explicit Grid(size_t& budget) : budget_(budget) {}

  void set(size_t row, size_t col, std::string text) {
    if (row >= kMaxSheetRows || col >= kMaxSheetColumns || text.empty()) return;
    if (text.size() > kMaxCellText) text.resize(kMaxCellText);
    const size_t cost = text.size() + sizeof(std::string);
    if (cost > budget_) return;
    budget_ -= cost;
    if (!is_valid_utf8(text)) text = valid_utf8(text);
    if (rows_.size() <= row) rows_.resize(row + 1);
    auto& cells = rows_[row];
    if (cells.size() <= col) cells.resize(col + 1);
    cells[col] = std::move(text);
  }

  Sheet take(std::string name) {
    while (!rows_.empty() && rows_.back().empty()) rows_.pop_back();
    return Sheet{valid_utf8(name), std::move(rows_)};
  }

 private:
  size_t& budget_;
  std::vector<std::vector<std::string>> rows_;
};

// "5" for 5.0, "4.5", "0.3" for 0.30000000000000004.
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
  if (raw.empty() || end != raw.c_str() + raw.size()) return raw;
  return number_text(v);
}

// --- zipped XML (XLSX and ODS) ---

class Zip {
 public:
  explicit Zip(std::string_view bytes) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!source) return;
    zip_ = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!zip_) zip_source_free(source);
    zip_error_fini(&error);
  }
  ~Zip() {
    if (zip_) zip_discard(zip_);
  }
  Zip(const Zip&) = delete;
  Zip& operator=(const Zip&) = delete;

  bool open() const { return zip_ != nullptr; }
  bool has(const std::string& name) const {
    return zip_ && zip_name_locate(zip_, name.c_str(), 0) >= 0;
  }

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
    zip_int64_t got = st.size ? zip_fread(file.get(), out.data(), st.size) : 0;
    if (got < 0 || static_cast<zip_uint64_t>(got) != st.size) return std::nullopt;
    return out;
  }

 private:
  zip_t* zip_ = nullptr;
};

std::string_view local_name(const char* name) {
  std::string_view n(name);
  auto colon = n.find(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

bool named(const pugi::xml_node& node, std::string_view local) {
  return local_name(node.name()) == local;
}

const char* attribute(const pugi::xml_node& node, std::string_view local) {
  for (auto a : node.attributes()) {
    if (local_name(a.name()) == local) return a.value();
  }
  return nullptr;
}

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
  if (depth > kMaxDepth) return;
  for (auto child : node.children()) {
    if (named(child, "t")) {
      out += child.text().get();
    } else if (!named(child, "rPh")) {
      string_runs(child, out, depth + 1);
    }
  }
}

// "C12" -> column 2, row 11; nothing when it is not a cell reference.
bool cell_position(const char* ref, size_t& row, size_t& col) {
  if (!ref) return false;
  size_t c = 0, r = 0, i = 0;
  for (; ref[i] >= 'A' && ref[i] <= 'Z'; ++i) {
    c = c * 26 + static_cast<size_t>(ref[i] - 'A' + 1);
    if (c > 1 << 20) return false;
  }
  if (i == 0 || c == 0) return false;
  size_t digits = 0;
  for (; ref[i] >= '0' && ref[i] <= '9'; ++i, ++digits) {
    r = r * 10 + static_cast<size_t>(ref[i] - '0');
    if (r > 1 << 24) return false;
  }
  if (ref[i] != '\0' || digits == 0 || r == 0) return false;
  row = r - 1;
  col = c - 1;
  return true;
}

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
    return !value.empty() && *end == '\0' && index < shared.size() ? shared[index] : "";
  }
  if (type == "str" || type == "b") return value;
  if (type == "e") return {};
  return number_text(value);
}

Sheet xlsx_sheet(const pugi::xml_document& doc, const std::vector<std::string>& shared,
                 std::string name, size_t& budget) {
  Grid grid(budget);
  pugi::xml_node data;
  for (auto n : doc.document_element().children()) {
    if (named(n, "sheetData")) data = n;
  }
  size_t next_row = 0;
  for (auto row : data.children()) {
    if (!named(row, "row")) continue;
    size_t r = next_row;
    if (const char* at = row.attribute("r").value(); *at) {
      r = std::strtoul(at, nullptr, 10);
      if (r == 0) continue;
      --r;
    }
    if (r >= kMaxSheetRows) break;
    next_row = r + 1;
    size_t next_col = 0;
    for (auto c : row.children()) {
      if (!named(c, "c")) continue;
      size_t cr = r, cc = next_col;
      if (*c.attribute("r").value() && !cell_position(c.attribute("r").value(), cr, cc)) continue;
      next_col = cc + 1;
      grid.set(r, cc, xlsx_cell(c, shared));
    }
  }
  return grid.take(std::move(name));
}

std::vector<Sheet> read_xlsx(const Zip& zip, std::string_view file_name, size_t& budget) {
  auto workbook = parse_xml(zip.member("xl/workbook.xml"));
  if (!workbook) damaged(file_name);
  std::map<std::string, std::string> targets;
  if (auto rels = parse_xml(zip.member("xl/_rels/workbook.xml.rels"))) {
    for (auto rel : rels->document_element().children()) {
      std::string target = rel.attribute("Target").value();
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
      if (++index > kMaxSheets) break;
      const char* rid = attribute(s, "id");
      auto target = rid ? targets.find(rid) : targets.end();
      std::string path = target != targets.end()
                             ? target->second
                             : "xl/worksheets/sheet" + std::to_string(index) + ".xml";
      auto doc = parse_xml(zip.member(path));
      if (!doc) continue;
      sheets.push_back(xlsx_sheet(*doc, shared, s.attribute("name").value(), budget));
    }
  }
  return sheets;
}

size_t repeat_count(const pugi::xml_node& node, const char* attr) {
  const char* v = attribute(node, attr);
  if (!v) return 1;
  unsigned long n = std::strtoul(v, nullptr, 10);
  return n == 0 ? 1 : static_cast<size_t>(std::min<unsigned long>(n, 1UL << 24));
}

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
    if (out.size() > kMaxCellText) return;
  }
}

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

struct OdsWalk {
  explicit OdsWalk(size_t& budget) : grid(budget) {}
  Grid grid;
  size_t row = 0;

  void rows(const pugi::xml_node& parent, int depth = 0) {
    if (depth > kMaxDepth) return;
    for (auto child : parent.children()) {
      if (row >= kMaxSheetRows) return;
      if (named(child, "table-row")) {
        add_row(child);
      } else if (named(child, "table-header-rows") || named(child, "table-row-group") ||
                 named(child, "table-rows")) {
        rows(child, depth + 1);
      }
    }
  }

  void add_row(const pugi::xml_node& node) {
    std::vector<std::pair<size_t, std::string>> cells;
    size_t col = 0;
    for (auto cell : node.children()) {
      if (col >= kMaxSheetColumns) break;
      if (!named(cell, "table-cell") && !named(cell, "covered-table-cell")) continue;
      size_t span = repeat_count(cell, "number-columns-repeated");
      std::string text = ods_cell(cell);
      if (!text.empty()) {
        for (size_t k = 0; k < span && col + k < kMaxSheetColumns; ++k) {
          cells.emplace_back(col + k, text);
        }
      }
      col += span;
    }
    size_t times = repeat_count(node, "number-rows-repeated");
    if (cells.empty()) {
      row += times;
      return;
    }
    for (size_t k = 0; k < times && row < kMaxSheetRows; ++k, ++row) {
      for (const auto& [c, text] : cells) grid.set(row, c, text);
    }
  }
};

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

// --- XLS through FreeXL, which reads from a path ---

class TempFile {
 public:
  explicit TempFile(std::string_view bytes) {
    std::string pattern = (std::filesystem::temp_directory_path() / "trevanto-xls-XXXXXX").string();
    int fd = mkstemp(pattern.data());
    if (fd < 0) return;
    path_ = pattern;
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::close(fd);
    ok_ = done == bytes.size();
  }
  ~TempFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  bool ok() const { return ok_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool ok_ = false;
};

std::string xls_cell(const FreeXL_CellValue& v) {
  switch (v.type) {
    case FREEXL_CELL_INT:
      return std::to_string(v.value.int_value);
    case FREEXL_CELL_DOUBLE:
      return number_text(v.value.double_value);
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_DATETIME:
    case FREEXL_CELL_TIME:
      return v.value.text_value ? v.value.text_value : "";
    default:
      return {};
  }
}

std::vector<Sheet> parse_xls(const std::string& path, std::string_view file_name, size_t& budget) {
  const void* handle = nullptr;
  if (freexl_open(path.c_str(), &handle) != FREEXL_OK) {
    if (handle) freexl_close(handle);
    damaged(file_name);
  }
  std::unique_ptr<const void, int (*)(const void*)> owner(handle, freexl_close);
  unsigned int info = 0;
  if (freexl_get_info(handle, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK &&
      info == FREEXL_BIFF_OBFUSCATED) {
    throw SheetError("No se pudo leer " + quoted(file_name) +
                     ": el archivo está protegido con contraseña.");
  }
  unsigned int count = 0;
  if (freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK) damaged(file_name);
  std::vector<Sheet> sheets;
  for (unsigned short s = 0; s < count && s < kMaxSheets; ++s) {
    const char* name = nullptr;
    unsigned int rows = 0;
    unsigned short cols = 0;
    if (freexl_get_worksheet_name(handle, s, &name) != FREEXL_OK ||
        freexl_select_active_worksheet(handle, s) != FREEXL_OK ||
        freexl_worksheet_dimensions(handle, &rows, &cols) != FREEXL_OK) {
      continue;
    }
    Grid grid(budget);
    for (unsigned int r = 0; r < rows && r < kMaxSheetRows; ++r) {
      for (unsigned short c = 0; c < cols && c < kMaxSheetColumns; ++c) {
        FreeXL_CellValue v;
        if (freexl_get_cell_value(handle, r, c, &v) == FREEXL_OK) grid.set(r, c, xls_cell(v));
      }
    }
    sheets.push_back(grid.take(name ? name : ""));
  }
  return sheets;
}

// FreeXL reads past its buffers on some malformed files (seen with AddressSanitizer on
// mutated workbooks), so it runs in a child process: a crash, a hang or a runaway there
// costs that one upload, never the server. The child sends the sheets back through a pipe.

void put_size(std::string& out, size_t v) {
  auto x = static_cast<uint32_t>(v);
  out.append(reinterpret_cast<const char*>(&x), sizeof x);
}

void put_text(std::string& out, std::string_view text) {
  put_size(out, text.size());
  out += text;
}

// 'S', the sheets; or 'E', the reason the file cannot be read.
std::string encode_sheets(const std::vector<Sheet>& sheets) {
  std::string out = "S";
  put_size(out, sheets.size());
  for (const auto& sheet : sheets) {
    put_text(out, sheet.name);
    put_size(out, sheet.rows.size());
    for (const auto& row : sheet.rows) {
      put_size(out, row.size());
      for (const auto& cell : row) put_text(out, cell);
    }
  }
  return out;
}

class Decoder {
 public:
  explicit Decoder(std::string_view in) : in_(in) {}
  bool ok() const { return ok_; }
  size_t size() {
    uint32_t x = 0;
    if (in_.size() - at_ < sizeof x) return fail();
    std::memcpy(&x, in_.data() + at_, sizeof x);
    at_ += sizeof x;
    return x;
  }
  std::string text() {
    size_t n = size();
    if (!ok_ || in_.size() - at_ < n) return fail(), std::string();
    std::string out(in_.substr(at_, n));
    at_ += n;
    return out;
  }

 private:
  size_t fail() {
    ok_ = false;
    at_ = in_.size();
    return 0;
  }
  std::string_view in_;
  size_t at_ = 1;
  bool ok_ = true;
};

std::optional<std::vector<Sheet>> decode_sheets(std::string_view in, std::string_view file_name) {
  if (in.starts_with('E')) throw SheetError(Decoder(in).text());
  if (!in.starts_with('S')) return std::nullopt;
  Decoder d(in);
  std::vector<Sheet> sheets(std::min<size_t>(d.size(), kMaxSheets));
  for (auto& sheet : sheets) {
    sheet.name = d.text();
    sheet.rows.resize(std::min(d.size(), kMaxSheetRows));
    for (auto& row : sheet.rows) {
      row.resize(std::min(d.size(), kMaxSheetColumns));
      for (auto& cell : row) cell = d.text();
    }
  }
  if (!d.ok()) damaged(file_name);
  return sheets;
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// What `work` answers when run in a child process, or nothing when the child crashed, ran
// past the time limit or said too much.
std::optional<std::string> in_child(const std::function<std::string()>& work) {
  constexpr auto kLimit = std::chrono::seconds(20);
  constexpr size_t kMaxAnswer = kMaxTextBytes + 8 * 1024 * 1024;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("no se pudo crear una tubería");
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    throw std::runtime_error("no se pudo crear un proceso para leer el archivo");
  }
  if (pid == 0) {
    ::close(fds[0]);
    rlimit cpu{10, 10};
    ::setrlimit(RLIMIT_CPU, &cpu);
    std::string answer;
    try {
      answer = work();
    } catch (...) {
    }
    _exit(write_all(fds[1], answer) ? 0 : 1);
  }
  ::close(fds[1]);
  const auto deadline = std::chrono::steady_clock::now() + kLimit;
  std::string answer;
  bool complete = false;
  char buf[65536];
  while (answer.size() <= kMaxAnswer) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fds[0], POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      complete = n == 0;
      break;
    }
    answer.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  if (!complete) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!complete || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return answer;
}

std::vector<Sheet> read_xls(std::string_view bytes, std::string_view file_name, size_t& budget) {
  TempFile file(bytes);
  if (!file.ok()) throw std::runtime_error("no se pudo escribir un archivo temporal");
  auto answer = in_child([&]() -> std::string {
    try {
      return encode_sheets(parse_xls(file.path(), file_name, budget));
    } catch (const SheetError& e) {
      std::string out = "E";
      put_text(out, e.what());
      return out;
    }
  });
  if (!answer) damaged(file_name);
  auto sheets = decode_sheets(*answer, file_name);
  if (!sheets) damaged(file_name);
  for (const auto& sheet : *sheets) {
    for (const auto& row : sheet.rows) {
      for (const auto& cell : row) budget -= std::min(budget, cell.size() + sizeof(std::string));
    }
  }
  return std::move(*sheets);
}

// --- CSV ---

std::string decoded(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (char ch : bytes) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The separator the first lines use most, outside quotes; ";" when none is used.
char separator(std::string_view text) {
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
  for (size_t i = 0; i < text.size() && row < kMaxSheetRows; ++i) {
    char c = text[i];
    if (in_quotes) {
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
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      end_cell();
      ++row;
      col = 0;
    } else if (cell.size() < kMaxCellText) {
      cell += c;
    }
  }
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

std::vector<Sheet> read_any(std::string_view bytes, std::string_view file_name) {
  const std::string ext = lower_extension(file_name);
  size_t budget = kMaxTextBytes;
  if (bytes.starts_with("PK\x03\x04")) {
    Zip zip(bytes);
    if (!zip.open()) damaged(file_name);
    if (zip.has("xl/workbook.xml")) return read_xlsx(zip, file_name, budget);
    if (zip.has("content.xml")) {
      auto mime = zip.member("mimetype").value_or("");
      if (mime.find("spreadsheet") != std::string::npos || ext == "ods") {
        return read_ods(zip, file_name, budget);
      }
    }
  } else if (bytes.starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) {
    return read_xls(bytes, file_name, budget);
  } else if (ext == "csv" || ext == "txt" || ext.empty()) {
    return {read_csv(bytes, file_name, budget)};
  }
  if (ext == "xlsx" || ext == "xlsm" || ext == "xls" || ext == "ods") damaged(file_name);
  throw SheetError("El archivo " + quoted(file_name) +
                   " no es una hoja de cálculo admitida: sube un archivo .xlsx, .xls, .ods o "
                   ".csv.");
}

}  // namespace

std::string valid_utf8(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  std::string out;
  for (size_t i = 0; i < text.size();) {
    size_t n = sequence_length(text, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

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
