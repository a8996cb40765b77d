/*
 * Reads and writes the test catalog and the assessment columns of applications, each through a
 * transaction Tx. read_test takes the columns of kTestColumns by position, so that select list,
 * CatalogTest's member order and the insert and update column lists must stay in step.
 */
#include "store/store.hpp"

namespace trevanto::server::store {

namespace {

// Ends with a space so that a WHERE or ORDER BY clause can be appended directly.
constexpr const char* kTestColumns =
    "SELECT id, name, category, target_area, questions, source_file_name, duration_minutes, "
    "passing_score, created_at, answer_key FROM test_catalog ";

CatalogTest read_test(const Row& r) {
  // The aggregate follows CatalogTest's member order; column 5 is the only one read as optional.
  return CatalogTest{r.integer(0),  r.text(1),    r.text(2),    r.text(3), r.text(4),
                     r.opt_text(5), r.integer(6), r.integer(7), r.text(8), r.text(9)};
}

}  // namespace

std::vector<CatalogTest> list_catalog_tests(Tx& tx) {
  std::vector<CatalogTest> list;
  tx.each(std::string(kTestColumns) + "ORDER BY id", {},
          [&](const Row& r) { list.push_back(read_test(r)); });
  return list;
}

std::optional<CatalogTest> find_catalog_test(Tx& tx, int64_t id) {
  std::optional<CatalogTest> found;
  // An unknown id leaves the result empty; if several rows matched, the last one read would win.
  tx.each(std::string(kTestColumns) + "WHERE id = ?", {id},
          [&](const Row& r) { found = read_test(r); });
  return found;
}

int64_t insert_catalog_test(Tx& tx, const CatalogTest& t) {
  tx.exec(
      "INSERT INTO test_catalog (id, name, category, target_area, questions, source_file_name, "
      "duration_minutes, passing_score, created_at, answer_key) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {id_or_new(t.id), t.name, t.category, t.target_area, t.questions, t.source_file_name,
       t.duration_minutes, t.passing_score, t.created_at, t.answer_key});
  // Returns the row id SQLite reports for this insert, however id_or_new filled the id column.
  return tx.last_insert_id();
}

void update_catalog_test(Tx& tx, const CatalogTest& t) {
  // created_at is not set, so editing a test keeps its creation time.
  tx.exec(
      "UPDATE test_catalog SET name = ?, category = ?, target_area = ?, questions = ?, "
      "source_file_name = ?, duration_minutes = ?, passing_score = ?, answer_key = ? "
      "WHERE id = ?",
      {t.name, t.category, t.target_area, t.questions, t.source_file_name, t.duration_minutes,
       t.passing_score, t.answer_key, t.id});
}

void delete_catalog_test(Tx& tx, int64_t id) {
  tx.exec("DELETE FROM test_catalog WHERE id = ?", {id});
}

std::vector<int64_t> person_application_ids(Tx& tx, int64_t person_id) {
  std::vector<int64_t> ids;
  tx.each("SELECT id FROM applications WHERE person_id = ? ORDER BY id", {person_id},
          [&](const Row& r) { ids.push_back(r.integer(0)); });
  return ids;
}

void update_application_assessment(Tx& tx, const Application& a) {
  // Only the three assessment columns are written, so the decision and AI columns of the row are
  // left as they are.
  tx.exec(
      "UPDATE applications SET psych_evaluation = ?, excel_test_results = ?, metric_report = ? "
      "WHERE id = ?",
      {a.psych_evaluation, a.excel_test_results, a.metric_report, a.id});
}

}  // namespace trevanto::server::store
