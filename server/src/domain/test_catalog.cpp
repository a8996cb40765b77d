/*
 * Creates, imports, deletes and hands out the tests of a catalogue held in the store, working
 * inside the caller's transaction `tx`. Tests typed in by hand pass through create_test's checks.
 * Uploads go from received_spreadsheet to read_test_file and then to import_test, which picks a
 * name and lets save_test insert a new record or overwrite the one whose normalised name matches.
 * Questions and answer keys are stored as JSON arrays of text and read back with text_list. Each
 * edit answers a Change with an audit entry, while test_template writes its own audit entry and
 * commits before calling services.changed.
 */
#include "domain/test_catalog.hpp"

#include <map>

#include "base/clock.hpp"
#include "base/json_out.hpp"
#include "base/json_text.hpp"
#include "base/names.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "domain/assessments.hpp"
#include "domain/audit.hpp"
#include "domain/errors.hpp"
#include "domain/organisation.hpp"
#include "records/codec.hpp"
#include "store/store.hpp"

namespace trevanto::server {

namespace {

using nlohmann::json;

constexpr const char* kDefaultCategory = "Técnica Minera";
constexpr const char* kDefaultArea = "Operaciones Mina";
constexpr size_t kMaxName = 200;
constexpr size_t kMaxLabel = 100;
constexpr size_t kMaxQuestion = 2000;

// An absent value counts as out of range, so save_test keeps the stored duration or pass mark when
// the workbook lacks one or gives one outside the bounds.
bool in_range(std::optional<int64_t> v, int64_t lo, int64_t hi) {
  return v && *v >= lo && *v <= hi;
}

// Parsing with exceptions off turns malformed stored text into a discarded value, which gives an
// empty list. Non-string entries become empty strings so that positions stay aligned with the
// answer key: `["a",3]` gives {"a",""}.
std::vector<std::string> text_list(const std::string& stored) {
  auto j = json::parse(stored, nullptr, false);
  std::vector<std::string> out;
  if (!j.is_array()) return out;
  for (const auto& v : j) out.push_back(v.is_string() ? v.get<std::string>() : "");
  return out;
}

// The key is stored only when some item has one.
std::string key_text(const std::vector<std::string>& key) {
  // {"", ""} is stored as "[]", while {"", "b"} keeps both entries, the empty slot included, so
  // each answer's index still matches its question.
  for (const auto& k : key) {
    if (!k.empty()) return json_text(key);
  }
  return "[]";
}

// An id that does not parse and an id with no record end in the same not_found failure.
records::CatalogTest test_or_404(store::Tx& tx, const std::string& id) {
  auto parsed = parse_id(id);
  auto t = parsed ? store::find_catalog_test(tx, *parsed) : std::nullopt;
  if (!t) fail(Failure::not_found, "No se encontró la prueba.");
  return *t;
}

// Slashes, backslashes, quotes and control bytes become '-' before the test name is used as the
// downloaded file's name, so the name stays one path segment.
std::string safe_file_name(std::string name) {
  for (char& c : name) {
    if (c == '/' || c == '\\' || c == '"' || static_cast<unsigned char>(c) < 0x20) c = '-';
  }
  return name;
}

}  // namespace

// The record is written with the codec's own member list and the text is parsed back, so this JSON
// has exactly the members the record writer emits.
json catalog_test_json(const records::CatalogTest& t) {
  std::string text;
  JsonOut out(text);
  records::write_record(out, t,
                        [](auto& f, const auto& r) { records::catalog_test_members(f, r); });
  return json::parse(text);
}

// Every catalogue test is scanned and the first match wins. A name that normalises to empty
// matches nothing, not even a test whose name also normalises to empty.
std::optional<records::CatalogTest> find_test_by_name(store::Tx& tx, std::string_view name) {
  const std::string wanted = normalised_name(name);
  if (wanted.empty()) return std::nullopt;
  for (auto& t : store::list_catalog_tests(tx)) {
    if (normalised_name(t.name) == wanted) return std::move(t);
  }
  return std::nullopt;
}

Change create_test(store::Tx& tx, const TestInput& in) {
  const std::string name = trim(in.name.value_or(""));
  if (name.empty()) fail_validation("name", "Ingresa el nombre de la nueva prueba.");
  if (name.size() > kMaxName) fail_validation("name", "El nombre de la prueba es demasiado largo.");
  // Defaults are applied before the range check, so an absent duration becomes 25 and passes,
  // while a given 0 fails.
  const int64_t duration = in.duration_minutes.value_or(25);
  if (!in_range(duration, 5, 180)) {
    fail_validation("durationMinutes", "La duración debe estar entre 5 y 180 minutos.");
  }
  const int64_t passing = in.passing_score.value_or(75);
  if (!in_range(passing, 40, 100)) {
    fail_validation("passingScore", "La nota mínima aprobatoria debe estar entre 40 y 100.");
  }
  std::vector<std::string> questions;
  for (const auto& q : in.questions.value_or(std::vector<std::string>{})) {
    // Items are trimmed and blanks dropped before the count check, so 201 entries with one blank
    // among them pass.
    if (auto t = trim(q); !t.empty()) questions.push_back(cut_utf8(t, kMaxQuestion));
  }
  if (questions.size() > documents::kMaxTestItems) {
    fail_validation("questions", "Una prueba admite hasta 200 ítems.");
  }
  // The conflict carries the code "duplicate_test" besides its message.
  if (find_test_by_name(tx, name)) {
    throw DomainError(Failure::conflict, "Ya existe una prueba con el nombre «" + name + "».",
                      "duplicate_test");
  }
  records::CatalogTest t;
  t.name = name;
  t.category = cut_utf8(trim(in.category.value_or("")), kMaxLabel);
  if (t.category.empty()) t.category = kDefaultCategory;
  t.target_area = cut_utf8(trim(in.target_area.value_or("")), kMaxLabel);
  if (t.target_area.empty()) t.target_area = kDefaultArea;
  t.duration_minutes = duration;
  t.passing_score = passing;
  t.questions = json_text(questions);
  t.created_at = now_iso();
  // The id comes back from the insert, so both the audit entity id and the rendered JSON carry it.
  t.id = store::insert_catalog_test(tx, t);
  return Change{
      {"test.create",
       "Creó la prueba «" + t.name + "» con " + std::to_string(questions.size()) + " ítems",
       "test",
       std::to_string(t.id),
       {{"category", t.category},
        {"targetArea", t.target_area},
        {"durationMinutes", t.duration_minutes},
        {"passingScore", t.passing_score}}},
      {{"test", catalog_test_json(t)}}};
}

Change delete_test(store::Tx& tx, const std::string& id) {
  // The record is read before it is deleted so that the audit summary can still name it.
  records::CatalogTest t = test_or_404(tx, id);
  store::delete_catalog_test(tx, t.id);
  return Change{{"test.delete",
                 "Eliminó la prueba «" + t.name + "»",
                 "test",
                 std::to_string(t.id),
                 {{"name", t.name}}}};
}

SpreadsheetFile received_spreadsheet(std::string_view file_name, std::string content) {
  auto slash = file_name.find_last_of("/\\");
  // Only the last segment is kept, whichever separator was used: "C:\\a\\b.xlsx" gives "b.xlsx".
  if (slash != std::string_view::npos) file_name.remove_prefix(slash + 1);
  std::string name = repaired_utf8(file_name);
  // Multi-byte UTF-8 sequences are left alone, since all of their bytes are 0x80 or above. Only C0
  // control bytes and DEL become '_'.
  for (char& c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
  }
  name = cut_utf8(trim(name), kMaxName);
  return {name.empty() ? "prueba" : name, std::move(content)};
}

documents::TestWorkbook read_test_file(const SpreadsheetFile& file) {
  // The size is checked before any parsing, so an oversized upload never reaches the sheet reader.
  if (file.content.size() > kMaxTestFileBytes) {
    fail(Failure::too_large, "El archivo supera el tamaño máximo de 10 MB para una prueba.");
  }
  try {
    return documents::read_test_workbook(documents::read_sheets(file.content, file.file_name),
                                         file.file_name);
  } catch (const documents::SheetError& e) {
    // A reader error becomes a validation failure on the field "file" that carries the reader's
    // own message.
    fail_validation("file", e.what());
  }
}

records::CatalogTest save_test(store::Tx& tx, const documents::TestWorkbook& wb,
                               const std::string& name, const std::string& file_name,
                               const std::optional<records::CatalogTest>& existing) {
  // Starting from the existing record keeps what the workbook does not give: its id, created_at,
  // and its questions and key when the file has no items.
  records::CatalogTest t = existing.value_or(records::CatalogTest{});
  t.name = cut_utf8(name, kMaxName);
  if (wb.category) t.category = cut_utf8(*wb.category, kMaxLabel);
  if (wb.target_area) t.target_area = cut_utf8(*wb.target_area, kMaxLabel);
  // Defaults are applied after the workbook's values, so an existing record with an empty category
  // also gets the default.
  if (t.category.empty()) t.category = kDefaultCategory;
  if (t.target_area.empty()) t.target_area = kDefaultArea;
  if (in_range(wb.duration_minutes, 5, 180)) t.duration_minutes = *wb.duration_minutes;
  if (in_range(wb.passing_score, 40, 100)) t.passing_score = *wb.passing_score;
  if (!wb.items.empty()) {
    // An item the file gives without an expected answer keeps the one it had.
    std::map<std::string, std::string> old_key;
    auto old_questions = text_list(t.questions);
    auto old_answers = text_list(t.answer_key);
    // Old answers are paired by question text, and only up to the shorter of the two lists. Old
    // questions ["Q1","Q2"] with answers ["A","B"], and new items Q2 (no answer) and Q3 (answer
    // "C"), give the key ["B","C"].
    for (size_t i = 0; i < old_questions.size() && i < old_answers.size(); ++i) {
      old_key[old_questions[i]] = old_answers[i];
    }
    std::vector<std::string> questions, key;
    for (const auto& item : wb.items) {
      questions.push_back(cut_utf8(item.text, kMaxQuestion));
      // A new question with no stored match takes "" from operator[], which also inserts that
      // entry. Matching uses the cut text, the same form the stored questions were saved in.
      key.push_back(!item.expected.empty() ? cut_utf8(item.expected, kMaxQuestion)
                                           : old_key[questions.back()]);
    }
    t.questions = json_text(questions);
    t.answer_key = key_text(key);
  }
  // The source file name is replaced on every save, including updates.
  t.source_file_name = cut_utf8(file_name, kMaxName);
  // An existing record is updated in place and keeps its id. A new one gets created_at and an id
  // from the insert.
  if (existing) {
    store::update_catalog_test(tx, t);
  } else {
    t.created_at = now_iso();
    t.id = store::insert_catalog_test(tx, t);
  }
  return t;
}

Change import_test(store::Tx& tx, const SpreadsheetFile& file, const documents::TestWorkbook& wb,
                   const std::optional<std::string>& custom_name) {
  // The custom name takes precedence over the workbook's own name, and both are trimmed.
  std::string name = trim(repaired_utf8(custom_name.value_or("")));
  if (name.empty()) name = trim(wb.name);
  if (name.empty()) fail_validation("customTestName", "Escribe el nombre de la prueba.");
  auto existing = find_test_by_name(tx, name);
  const bool is_new = !existing;
  records::CatalogTest t =
      save_test(tx, wb, existing ? existing->name : name, file.file_name, existing);
  json extra = {{"test", catalog_test_json(t)}, {"isNewTest", is_new}};
  if (wb.items.empty()) {
    extra["aiWarning"] =
        is_new ? "El archivo no trae ítems: la prueba quedó registrada sin preguntas. Agrégalas "
                 "al Excel y vuelve a importarlo."
               : "El archivo no trae ítems: la prueba conserva las preguntas que ya tenía.";
  }
  // The count comes from the stored questions, so an update without items reports the questions
  // kept.
  const size_t items = text_list(t.questions).size();
  return Change{{"test.import",
                 std::string(is_new ? "Importó" : "Actualizó") + " la prueba «" + t.name +
                     "» desde " + file.file_name + " (" + std::to_string(items) + " ítems)",
                 "test",
                 std::to_string(t.id),
                 {{"fileName", file.file_name}, {"isNewTest", is_new}, {"items", items}}},
                std::move(extra)};
}

TestTemplate test_template(Services& services, const Actor& actor,
                           const std::optional<std::string>& test_id,
                           const std::optional<std::string>& candidate_id) {
  // A test id that is blank after trimming counts as none. A candidate id is only looked at once a
  // test is named.
  const bool blank = !test_id || trim(*test_id).empty();
  const bool for_person = candidate_id && !trim(*candidate_id).empty();
  documents::TestHandout handout;
  AuditEvent audit{"test.template", "Descargó el formato base de pruebas en Excel", "test", "",
                   nullptr};
  {
    // A write transaction, since the audit entry is recorded in it and the access code is obtained
    // in it.
    auto tx = services.db.write();
    if (!blank) {
      records::CatalogTest t = test_or_404(tx, *test_id);
      handout = {t.name,          t.category,
                 t.target_area,   t.duration_minutes,
                 t.passing_score, text_list(t.questions),
                 std::nullopt,    std::nullopt};
      audit.summary = "Descargó la prueba «" + t.name + "» en Excel";
      audit.entity_id = std::to_string(t.id);
      if (for_person) {
        auto id = parse_id(*candidate_id);
        auto a = id ? store::find_application(tx, *id) : std::nullopt;
        // An application that is missing or unparsable fails. A missing person only leaves the
        // name empty, and the code is still obtained.
        if (!a) fail(Failure::not_found, "No se encontró al candidato.");
        auto person = store::find_person(tx, a->person_id);
        handout.candidate_name = person ? person->full_name : "";
        handout.access_code = ensure_access_code(tx, *a);
        audit.summary += " para " + *handout.candidate_name;
        audit.details = {{"candidateId", std::to_string(a->id)}};
      }
    }
    record_audit(tx, actor, audit);
    // The workbook is built only after the commit and after services.changed has been called.
    tx.commit();
  }
  services.changed();
  if (blank) return {"Formato_Prueba.xlsx", documents::blank_test_workbook()};
  return {safe_file_name(handout.name) + ".xlsx", documents::test_handout_workbook(handout)};
}

}  // namespace trevanto::server
