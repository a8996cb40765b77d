#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "documents/sheet_reader.hpp"

namespace trevanto::server::documents {

// The layout of a test workbook, as the server writes it and reads it back:
//
//   Prueba:            | <test name>
//   Categoría:         | <category>    | Área objetivo:    | <target area>
//   Duración (min):    | <minutes>     | Nota mínima:      | <pass mark>
//   Persona evaluada:  | <full name>   | Código de acceso: | <code>
//   <instructions, one line>
//   (blank)
//   N° | Ítem / Pregunta | Respuesta | [Respuesta esperada (opcional)]
//   1  | <item>          | <answer>  | [<expected answer>]
//   ...
//
// Read leniently, since recruiters also bring workbooks of their own: the labels may stand
// anywhere above the header row, in any case and with or without accents, a label and its
// value may share one cell ("Prueba: Seguridad HSEC"), and columns are found by their
// header names ("Pregunta", "Ítem", "Respuesta", "Respuesta correcta", "N°"...). Without a
// header row every row that is not a label row is an item: a leading number is its number,
// the next cell its text and the one after that its answer. The first sheet with a header
// row is read, else the first sheet. The name comes from the title label, else from the
// sheet's name when it is not a default one ("Hoja1", "Sheet1", "Prueba"), else from the
// file name ("Seguridad_HSEC.xlsx" gives "Seguridad HSEC").

struct TestItem {
  std::optional<int64_t> number;
  std::string text;
  std::string answer;    // what the person wrote, in a solved file
  std::string expected;  // the expected answer, in a recruiter's own file
};

struct TestWorkbook {
  std::string name;
  std::optional<std::string> category, target_area, candidate_name, access_code;
  std::optional<int64_t> duration_minutes, passing_score;
  std::vector<TestItem> items;

  bool has_answers() const;
};

constexpr size_t kMaxTestItems = 200;

TestWorkbook read_test_workbook(const std::vector<Sheet>& sheets, std::string_view file_name);

// A test ready to hand out: its items with an empty answer column, and the person's name
// and access code when it is meant for someone.
struct TestHandout {
  std::string name, category, target_area;
  int64_t duration_minutes = 25, passing_score = 75;
  std::vector<std::string> questions;
  std::optional<std::string> candidate_name, access_code;
};

// XLSX bytes. The blank format carries example items and the expected-answer column for
// the recruiter to fill in; a handout carries neither expected answers nor examples.
std::string blank_test_workbook();
std::string test_handout_workbook(const TestHandout& test);

}  // namespace trevanto::server::documents
