/*
 * Turns parsed sheets into a TestWorkbook, and writes test workbooks as XLSX. Reading picks the
 * first sheet with a recognisable item header, or else the first sheet. Label/value pairs come
 * from the rows above the header and one item from each row below it; without a header, each row
 * is read either as labels or as a loose item. The test name falls back to the sheet name unless
 * that is a default one, and then to the file name. Writing lays out a fixed sheet with
 * libxlsxwriter in a temporary file, whose bytes are read back and returned.
 */
#include "documents/test_workbook.hpp"

#include <stdlib.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

#include "base/names.hpp"

namespace trevanto::server::documents {

namespace {

enum class Field { name, category, target_area, duration, passing, candidate, code };

// Labels as `normalised_name` leaves them. The first of each is the one the server writes.
const std::map<std::string, Field> kLabels = {
    {"prueba", Field::name},
    {"nombre de la prueba", Field::name},
    {"nombre prueba", Field::name},
    {"titulo", Field::name},
    {"titulo de la prueba", Field::name},
    {"categoria", Field::category},
    {"area objetivo", Field::target_area},
    {"area", Field::target_area},
    {"duracion min", Field::duration},
    {"duracion", Field::duration},
    {"duracion minutos", Field::duration},
    {"tiempo min", Field::duration},
    {"nota minima", Field::passing},
    {"nota minima aprobatoria", Field::passing},
    {"nota aprobatoria", Field::passing},
    {"puntaje minimo", Field::passing},
    {"puntaje minimo aprobatorio", Field::passing},
    {"persona evaluada", Field::candidate},
    {"candidato", Field::candidate},
    {"postulante", Field::candidate},
    {"nombre del candidato", Field::candidate},
    {"codigo de acceso", Field::code},
    {"codigo", Field::code},
};

// Written in A1, with the test name beside it in B1.
const char* const kTitleLabel = "Prueba:";
const char* const kHeaders[] = {"N°", "Ítem / Pregunta", "Respuesta",
                                "Respuesta esperada (opcional)"};

// Blanks at both ends, no-break spaces among them.
std::string trim(std::string_view s) {
  const std::string_view nbsp = "\xC2\xA0";
  for (bool more = true; more;) {
    more = false;
    while (!s.empty() && std::string_view(" \t\r\n").find(s.front()) != std::string_view::npos) {
      s.remove_prefix(1);
    }
    while (!s.empty() && std::string_view(" \t\r\n").find(s.back()) != std::string_view::npos) {
      s.remove_suffix(1);
    }
    if (s.starts_with(nbsp)) s.remove_prefix(nbsp.size()), more = true;
    if (s.ends_with(nbsp)) s.remove_suffix(nbsp.size()), more = true;
  }
  return std::string(s);
}

std::optional<Field> label_of(std::string_view cell) {
  auto it = kLabels.find(normalised_name(cell));
  // A cell longer than 60 bytes is never a label, so a long sentence whose normalised form matches
  // a label is kept as content.
  if (it == kLabels.end() || cell.size() > 60) return std::nullopt;
  return it->second;
}

// Accepts only trimmed texts of at most nine characters that strtod reads completely to an
// integral value. "12" and "12.0" give 12, while "12.5" and "12a" give nothing. The length cap
// keeps the value well within int64.
std::optional<int64_t> whole_number(const std::string& text) {
  std::string t = trim(text);
  if (t.empty() || t.size() > 9) return std::nullopt;
  char* end = nullptr;
  double v = std::strtod(t.c_str(), &end);
  if (*end != '\0' || v != static_cast<double>(static_cast<int64_t>(v))) return std::nullopt;
  return static_cast<int64_t>(v);
}

// The number at the start of a value such as "25 min" or "75 puntos".
std::optional<int64_t> leading_number(const std::string& text) {
  std::string t = trim(text);
  size_t end = 0;
  while (end < t.size() && end < 9 && t[end] >= '0' && t[end] <= '9') ++end;
  if (end == 0) return std::nullopt;
  return std::stoll(t.substr(0, end));
}

// Positions of the header roles. Only item is required for a row to count as a header.
struct Columns {
  std::optional<size_t> number, item, answer, expected;
};

enum class Role { none, number, item, answer, expected };

// Checks run in order. Number words come first. Then any header starting with respuesta is
// expected when it also holds esperada, correcta, modelo or clave, and answer otherwise. Item
// words come last.
Role role_of(const std::string& cell) {
  const std::string h = normalised_name(cell);
  if (trim(cell) == "#" || h == "n" || h == "no" || h == "nro" || h == "num" || h == "numero") {
    return Role::number;
  }
  if (h.starts_with("respuesta")) {
    for (const char* w : {"esperada", "correcta", "modelo", "clave"}) {
      if (h.find(w) != std::string::npos) return Role::expected;
    }
    return Role::answer;
  }
  if (h == "clave" || h == "solucion") return Role::expected;
  if (h == "item" || h == "items" || h.starts_with("item ") ||
      h.find("pregunta") != std::string::npos || h == "enunciado" || h == "reactivo") {
    return Role::item;
  }
  return Role::none;
}

// The first column of each role wins, and cells over 60 bytes are skipped. A row with no item
// column is not a header, even if it has an answer column.
std::optional<Columns> header_columns(const std::vector<std::string>& row) {
  Columns c;
  for (size_t i = 0; i < row.size(); ++i) {
    if (row[i].size() > 60) continue;
    switch (role_of(row[i])) {
      case Role::number:
        if (!c.number) c.number = i;
        break;
      case Role::item:
        if (!c.item) c.item = i;
        break;
      case Role::answer:
        if (!c.answer) c.answer = i;
        break;
      case Role::expected:
        if (!c.expected) c.expected = i;
        break;
      case Role::none:
        break;
    }
  }
  if (!c.item) return std::nullopt;
  return c;
}

// An absent column, or a row too short to reach it, gives an empty string.
std::string cell_at(const std::vector<std::string>& row, std::optional<size_t> col) {
  return col && *col < row.size() ? trim(row[*col]) : std::string();
}

// Fills one TestWorkbook as rows are read. Labels and items may come in any order.
class Reader {
 public:
  explicit Reader(TestWorkbook& out) : out_(out) {}

  // Reads the labels of a row; answers whether it held any.
  bool labels(const std::vector<std::string>& row) {
    bool found = false;
    for (size_t i = 0; i < row.size(); ++i) {
      const std::string cell = trim(row[i]);
      if (auto field = label_of(cell)) {
        found = true;
        for (size_t j = i + 1; j < row.size(); ++j) {
          std::string value = trim(row[j]);
          if (value.empty()) continue;
          if (!label_of(value)) put(*field, value);
          break;
        }
      } else if (auto colon = cell.find(':'); colon != std::string::npos) {
        if (auto inline_field = label_of(cell.substr(0, colon))) {
          found = true;
          put(*inline_field, trim(cell.substr(colon + 1)));
        }
      }
    }
    return found;
  }

  void item(TestItem item) {
    // Rows without item text are dropped, and items beyond kMaxTestItems are ignored.
    if (item.text.empty() || out_.items.size() >= kMaxTestItems) return;
    out_.items.push_back(std::move(item));
  }

 private:
  // The name keeps the first value it gets; the other fields take the last value seen. Empty
  // values never overwrite. Duration and passing score keep only a leading number, so "25 min"
  // stores 25, and a later text without leading digits clears the field.
  void put(Field field, const std::string& value) {
    if (value.empty()) return;
    switch (field) {
      case Field::name:
        if (out_.name.empty()) out_.name = value;
        break;
      case Field::category:
        out_.category = value;
        break;
      case Field::target_area:
        out_.target_area = value;
        break;
      case Field::duration:
        out_.duration_minutes = leading_number(value);
        break;
      case Field::passing:
        out_.passing_score = leading_number(value);
        break;
      case Field::candidate:
        out_.candidate_name = value;
        break;
      case Field::code:
        out_.access_code = value;
        break;
    }
  }

  TestWorkbook& out_;
};

// A row without headers: [number] text [answer].
TestItem loose_item(const std::vector<std::string>& row) {
  std::vector<std::string> cells;
  for (const auto& c : row) {
    if (auto t = trim(c); !t.empty()) cells.push_back(std::move(t));
  }
  TestItem item;
  size_t at = 0;
  if (cells.size() >= 2) {
    if (auto n = whole_number(cells[0])) {
      item.number = n;
      at = 1;
    }
  }
  if (at < cells.size()) item.text = cells[at];
  if (at + 1 < cells.size()) item.answer = cells[at + 1];
  return item;
}

// Trailing digits and spaces are stripped before the lookup. So a name that normalises to hoja1 or
// sheet 2 counts as default and is not used as the test name.
bool default_sheet_name(const std::string& name) {
  std::string n = normalised_name(name);
  while (!n.empty() && (std::isdigit(static_cast<unsigned char>(n.back())) || n.back() == ' ')) {
    n.pop_back();
  }
  static const std::set<std::string> kDefaults = {"",      "hoja",    "sheet", "prueba", "pruebas",
                                                  "feuil", "tabelle", "plan",  "foglio", "blad"};
  return kDefaults.contains(n);
}

// Underscores as spaces, runs of spaces as one.
std::string spaced(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '_') c = ' ';
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  return trim(out);
}

// The last extension is cut, unless the only dot starts the name.
std::string name_from_file(std::string_view file_name) {
  auto slash = file_name.find_last_of("/\\");
  if (slash != std::string_view::npos) file_name.remove_prefix(slash + 1);
  auto dot = file_name.rfind('.');
  if (dot != std::string_view::npos && dot > 0) file_name = file_name.substr(0, dot);
  return spaced(file_name);
}

// The first row accepted by header_columns becomes the header. Without one, each row is tried as
// labels and is otherwise taken as a loose item. With a header, rows above it are read only for
// labels, and every row below it is offered as an item.
void read_sheet(const Sheet& sheet, TestWorkbook& out) {
  Reader reader(out);
  std::optional<Columns> columns;
  size_t header = 0;
  for (size_t r = 0; r < sheet.rows.size() && !columns; ++r) {
    if ((columns = header_columns(sheet.rows[r]))) header = r;
  }
  if (!columns) {
    for (const auto& row : sheet.rows) {
      if (!reader.labels(row)) reader.item(loose_item(row));
    }
    return;
  }
  for (size_t r = 0; r < header; ++r) reader.labels(sheet.rows[r]);
  for (size_t r = header + 1; r < sheet.rows.size(); ++r) {
    const auto& row = sheet.rows[r];
    TestItem item;
    // The number column is optional, and a non-integer number cell gives no number.
    item.number = whole_number(cell_at(row, columns->number));
    item.text = cell_at(row, columns->item);
    item.answer = cell_at(row, columns->answer);
    item.expected = cell_at(row, columns->expected);
    reader.item(std::move(item));
  }
}

// --- writing ---

class TempPath {
 public:
  // mkstemp reserves a unique path, and the descriptor is closed at once because workbook_new
  // opens the path itself. The destructor unlinks the file, also when writing throws.
  TempPath() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "trevanto-xlsx-XXXXXX").string();
    int fd = mkstemp(pattern.data());
    if (fd < 0) throw std::runtime_error("no se pudo crear un archivo temporal");
    ::close(fd);
    path_ = pattern;
  }
  ~TempPath() { ::unlink(path_.c_str()); }
  TempPath(const TempPath&) = delete;
  TempPath& operator=(const TempPath&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Cell formats created by, and belonging to, the one workbook passed to add_formats.
struct Formats {
  lxw_format *title, *label, *header, *answer, *item, *note;
};

Formats add_formats(lxw_workbook* wb) {
  Formats f{};
  f.title = workbook_add_format(wb);
  format_set_bold(f.title);
  format_set_font_size(f.title, 14);
  f.label = workbook_add_format(wb);
  format_set_bold(f.label);
  format_set_font_color(f.label, 0x8C4722);
  f.header = workbook_add_format(wb);
  format_set_bold(f.header);
  format_set_font_color(f.header, LXW_COLOR_WHITE);
  format_set_bg_color(f.header, 0xB26337);
  format_set_border(f.header, LXW_BORDER_THIN);
  f.item = workbook_add_format(wb);
  format_set_text_wrap(f.item);
  format_set_align(f.item, LXW_ALIGN_VERTICAL_TOP);
  format_set_border(f.item, LXW_BORDER_THIN);
  f.answer = workbook_add_format(wb);
  format_set_text_wrap(f.answer);
  format_set_align(f.answer, LXW_ALIGN_VERTICAL_TOP);
  format_set_border(f.answer, LXW_BORDER_THIN);
  format_set_bg_color(f.answer, 0xFBF4EE);
  f.note = workbook_add_format(wb);
  format_set_italic(f.note);
  format_set_text_wrap(f.note);
  format_set_font_color(f.note, 0x5C626D);
  return f;
}

// Everything write_layout puts on the sheet. Empty strings and absent numbers leave their value
// cells blank, and expected_column adds the fourth column.
struct Layout {
  std::string name, category, target_area, candidate, code, instructions;
  std::optional<int64_t> duration, passing;
  std::vector<std::pair<std::string, std::string>> items;  // text, expected answer
  bool expected_column = false;
};

// The label is always written; only the value cell depends on there being a value.
void write_pair(lxw_worksheet* ws, const Formats& f, lxw_row_t row, lxw_col_t col,
                const char* label, const std::string& value) {
  worksheet_write_string(ws, row, col, label, f.label);
  if (!value.empty()) worksheet_write_string(ws, row, col + 1, value.c_str(), nullptr);
}

void write_number_pair(lxw_worksheet* ws, const Formats& f, lxw_row_t row, lxw_col_t col,
                       const char* label, std::optional<int64_t> value) {
  worksheet_write_string(ws, row, col, label, f.label);
  if (value) worksheet_write_number(ws, row, col + 1, static_cast<double>(*value), nullptr);
}

// Zero-based rows are fixed: title in row 0 (name in B1), label pairs in rows 1 to 3 at columns A
// and C, merged instructions in row 4, headers in row 6, and items from row 7. Items are numbered
// from 1 in list order. Column C is left blank with the answer fill for the person to type into.
std::string write_layout(const Layout& l) {
  TempPath file;
  lxw_workbook* wb = workbook_new(file.path().c_str());
  if (!wb) throw std::runtime_error("no se pudo crear el libro de Excel");
  Formats f = add_formats(wb);
  lxw_worksheet* ws = workbook_add_worksheet(wb, "Prueba");
  worksheet_set_column(ws, 0, 0, 16, nullptr);
  worksheet_set_column(ws, 1, 1, 60, nullptr);
  worksheet_set_column(ws, 2, 2, 50, nullptr);
  worksheet_set_column(ws, 3, 3, 36, nullptr);
  worksheet_write_string(ws, 0, 0, kTitleLabel, f.label);
  if (!l.name.empty()) worksheet_write_string(ws, 0, 1, l.name.c_str(), f.title);
  write_pair(ws, f, 1, 0, "Categoría:", l.category);
  write_pair(ws, f, 1, 2, "Área objetivo:", l.target_area);
  write_number_pair(ws, f, 2, 0, "Duración (min):", l.duration);
  write_number_pair(ws, f, 2, 2, "Nota mínima:", l.passing);
  write_pair(ws, f, 3, 0, "Persona evaluada:", l.candidate);
  write_pair(ws, f, 3, 2, "Código de acceso:", l.code);
  worksheet_merge_range(ws, 4, 0, 4, 3, l.instructions.c_str(), f.note);
  worksheet_set_row(ws, 4, 48, nullptr);
  const lxw_row_t header = 6;
  // Three columns, or four with expected answers. kHeaders follows the same column order as the
  // cells written below.
  const lxw_col_t columns = l.expected_column ? 4 : 3;
  for (lxw_col_t c = 0; c < columns; ++c)
    worksheet_write_string(ws, header, c, kHeaders[c], f.header);
  for (size_t i = 0; i < l.items.size(); ++i) {
    const auto row = static_cast<lxw_row_t>(header + 1 + i);
    worksheet_write_number(ws, row, 0, static_cast<double>(i + 1), f.item);
    worksheet_write_string(ws, row, 1, l.items[i].first.c_str(), f.item);
    worksheet_write_blank(ws, row, 2, f.answer);
    if (l.expected_column) {
      if (l.items[i].second.empty()) {
        worksheet_write_blank(ws, row, 3, f.item);
      } else {
        worksheet_write_string(ws, row, 3, l.items[i].second.c_str(), f.item);
      }
    }
  }
  // Freezing the panes below the header keeps it in view while the items scroll.
  worksheet_freeze_panes(ws, header + 1, 0);
  // The XLSX exists on disk only after workbook_close, so its bytes are read back after that call.
  if (workbook_close(wb) != LXW_NO_ERROR) throw std::runtime_error("no se pudo escribir el Excel");
  std::ifstream in(file.path(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

bool TestWorkbook::has_answers() const {
  return std::any_of(items.begin(), items.end(),
                     [](const TestItem& i) { return !i.answer.empty(); });
}

// Prefers the first sheet with a header row anywhere, or else the first sheet. With no sheets at
// all, the result is empty and no name is set.
TestWorkbook read_test_workbook(const std::vector<Sheet>& sheets, std::string_view file_name) {
  const Sheet* chosen = sheets.empty() ? nullptr : &sheets.front();
  for (const auto& s : sheets) {
    bool has_header = std::any_of(s.rows.begin(), s.rows.end(),
                                  [](const auto& row) { return header_columns(row).has_value(); });
    if (has_header) {
      chosen = &s;
      break;
    }
  }
  TestWorkbook out;
  if (!chosen) return out;
  read_sheet(*chosen, out);
  // The name comes from a label first, then from a non-default sheet name, then from the file
  // name.
  if (out.name.empty() && !default_sheet_name(chosen->name)) out.name = spaced(chosen->name);
  if (out.name.empty()) out.name = name_from_file(file_name);
  return out;
}

// A template with sample values and three sample items. Only the first has an expected answer,
// which shows that the fourth column is optional.
std::string blank_test_workbook() {
  Layout l;
  l.category = "Técnica Minera";
  l.target_area = "Operaciones Mina";
  l.duration = 25;
  l.passing = 75;
  l.expected_column = true;
  l.instructions =
      "Formato base: escribe el nombre de la prueba en la celda B1, completa categoría, área, "
      "duración y nota mínima, y reemplaza los ítems de ejemplo por los tuyos, uno por fila. La "
      "columna «Respuesta esperada» es opcional: si la llenas, cada respuesta se califica contra "
      "ella; si la dejas vacía, se valora que la respuesta sea concreta.";
  l.items = {
      {"¿Qué documento autoriza un trabajo de alto riesgo en faena?", "PETAR"},
      {"Describe los pasos del bloqueo y etiquetado antes de intervenir un equipo.", ""},
      {"Menciona tres controles críticos para trabajar en altura.", ""},
  };
  return write_layout(l);
}

// The candidate and access code are filled when present. expected_column stays false, so the
// handout shows only three columns and no expected answers.
std::string test_handout_workbook(const TestHandout& test) {
  Layout l;
  l.name = test.name;
  l.category = test.category;
  l.target_area = test.target_area;
  l.duration = test.duration_minutes;
  l.passing = test.passing_score;
  l.candidate = test.candidate_name.value_or("");
  l.code = test.access_code.value_or("");
  l.instructions =
      "Instrucciones: escribe tu respuesta en la columna «Respuesta», frente a cada ítem, con "
      "datos concretos (pasos, normas, cifras). No cambies el texto de las preguntas. Guarda el "
      "archivo y entrégalo a Recursos Humanos.";
  for (const auto& q : test.questions) l.items.emplace_back(q, "");
  return write_layout(l);
}

}  // namespace trevanto::server::documents
