/*
 * Maps the candidate tables (applications with their CV file, persons, CV files, blocked CV
 * contents, cached AI answers, criteria and a data-changed setting) to plain structs through a
 * caller's Tx, using one SQL statement or a short fixed sequence per function, and nothing here
 * begins or commits a transaction. Each entity has a column list and a reader whose indices must
 * match that list position by position. Insert and update share one value builder, so their
 * placeholders line up with it. Classification runs through ai_status: set_ai_status and the
 * requeue functions put rows into 'En cola', next_queued_application picks the lowest such id, and
 * requeue_interrupted returns 'Procesando' rows to 'En cola'.
 */
#include "store/store.hpp"

namespace trevanto::server::store {

namespace {

// Columns in the exact order read_application reads them: indices 0 to 23 and 30 to 34 come from
// applications, and 24 to 29 come from the joined cv_files row. The LEFT JOIN leaves those six
// NULL for an application without a CV file, which is why they are read as optionals. Callers
// append WHERE or ORDER BY text directly, so the trailing space is required.
constexpr const char* kApplicationColumns =
    "SELECT a.id, a.person_id, a.position_id, a.source_id, a.requirement_id, a.created_at, "
    "a.decision, a.manager_score, a.manager_notes, a.evaluated_by, a.evaluated_at, "
    "a.ai_status, a.ai_verdict, a.ai_aptitude_score, a.ai_error, a.ai_reason, a.ai_strengths, "
    "a.ai_observations, a.ai_applied_criteria, a.ai_model, a.ai_classified_at, "
    "a.metric_report, a.psych_evaluation, a.excel_test_results, f.id, f.original_name, "
    "f.stored_path, f.uploaded_at, f.uploaded_by, f.origin, a.ai_prompt_version, "
    "a.ai_input_sha256, a.ai_criteria, a.ai_history, a.ai_fresh_requested "
    "FROM applications a LEFT JOIN cv_files f ON f.application_id = a.id ";

// Reads one kApplicationColumns row. Each index is a SELECT position, so adding a column means
// changing the list and this reader in step. ai_fresh_requested is stored as an integer, and any
// nonzero value reads as true.
Application read_application(const Row& r) {
  Application a;
  a.id = r.integer(0);
  a.person_id = r.integer(1);
  a.position_id = r.integer(2);
  a.source_id = r.integer(3);
  a.requirement_id = r.opt_integer(4);
  a.created_at = r.text(5);
  a.decision = r.text(6);
  a.manager_score = r.opt_real(7);
  a.manager_notes = r.opt_text(8);
  a.evaluated_by = r.opt_text(9);
  a.evaluated_at = r.opt_text(10);
  a.ai_status = r.text(11);
  a.ai_verdict = r.opt_text(12);
  a.ai_aptitude_score = r.opt_real(13);
  a.ai_error = r.opt_text(14);
  a.ai_reason = r.opt_text(15);
  a.ai_strengths = r.text(16);
  a.ai_observations = r.text(17);
  a.ai_applied_criteria = r.text(18);
  a.ai_model = r.opt_text(19);
  a.ai_classified_at = r.opt_text(20);
  a.metric_report = r.opt_text(21);
  a.psych_evaluation = r.opt_text(22);
  a.excel_test_results = r.text(23);
  a.cv_file_id = r.opt_integer(24);
  a.cv_file_name = r.opt_text(25);
  a.cv_path = r.opt_text(26);
  a.cv_uploaded_at = r.opt_text(27);
  a.cv_uploaded_by = r.opt_text(28);
  a.cv_origin = r.opt_text(29);
  a.ai_prompt_version = r.opt_text(30);
  a.ai_input_sha256 = r.opt_text(31);
  a.ai_criteria = r.text(32);
  a.ai_history = r.text(33);
  a.ai_fresh_requested = r.integer(34) != 0;
  return a;
}

// Values in the column order shared by insert_application and update_application, with no id: the
// insert puts the id in front and the update appends it for its WHERE. The CV fields are left out
// because they live in cv_files, not applications.
Params application_values(const Application& a) {
  return {a.person_id,         a.position_id,        a.source_id,
          a.requirement_id,    a.created_at,         a.decision,
          a.manager_score,     a.manager_notes,      a.evaluated_by,
          a.evaluated_at,      a.ai_status,          a.ai_verdict,
          a.ai_aptitude_score, a.ai_error,           a.ai_reason,
          a.ai_strengths,      a.ai_observations,    a.ai_applied_criteria,
          a.ai_model,          a.ai_classified_at,   a.metric_report,
          a.psych_evaluation,  a.excel_test_results, a.ai_prompt_version,
          a.ai_input_sha256,   a.ai_criteria,        a.ai_history,
          a.ai_fresh_requested};
}

// name_key is written by insert_person and update_person but is not selected here, so a Person
// read back never carries it.
constexpr const char* kPersonColumns =
    "SELECT id, full_name, first_names, last_names, document_id, email, phone, age, "
    "origin_location, university, career, years_worked, specifications, languages, "
    "licenses, work_history_summary, created_at FROM persons ";

// Aggregate initialisation, so these indices must follow the Person field order as well as the
// SELECT order; created_at is last, at index 16.
Person read_person(const Row& r) {
  return Person{r.integer(0),   r.text(1),      r.opt_text(2),    r.opt_text(3), r.opt_text(4),
                r.opt_text(5),  r.opt_text(6),  r.opt_integer(7), r.opt_text(8), r.opt_text(9),
                r.opt_text(10), r.opt_real(11), r.text(12),       r.text(13),    r.text(14),
                r.opt_text(15), r.text(16)};
}

// Values shared by insert_person and update_person, ending with the name_key the caller computed.
// The insert adds the id in front and created_at after it, while the update adds only the id, so
// an update never changes created_at.
Params person_values(const Person& p, const std::string& name_key) {
  return {p.full_name,   p.first_names,     p.last_names,
          p.document_id, p.email,           p.phone,
          p.age,         p.origin_location, p.university,
          p.career,      p.years_worked,    p.specifications,
          p.languages,   p.licenses,        p.work_history_summary,
          name_key};
}

// text_content is the last column and the only optional one in read_cv; it is also what the
// full-text triggers index together with original_name.
constexpr const char* kCvColumns =
    "SELECT id, application_id, position_id, original_name, stored_path, sha256, size, origin, "
    "uploaded_by, uploaded_at, text_content FROM cv_files ";

CvFile read_cv(const Row& r) {
  return CvFile{r.integer(0), r.integer(1), r.integer(2), r.text(3), r.text(4),     r.text(5),
                r.integer(6), r.text(7),    r.text(8),    r.text(9), r.opt_text(10)};
}

constexpr const char* kBlockedColumns =
    "SELECT id, position_id, sha256, original_name, deleted_by, deleted_at FROM blocked_cv_files ";

BlockedCv read_blocked(const Row& r) {
  return BlockedCv{r.integer(0), r.integer(1), r.text(2), r.text(3), r.text(4), r.text(5)};
}

// Runs the query and keeps the reader's result for the last row it produced, or nullopt when there
// is none. Lookups that could match several rows add ORDER BY id LIMIT 1 so that the result is the
// lowest id.
template <class T, class Read>
std::optional<T> one(Tx& tx, const std::string& sql, const Params& params, Read read) {
  std::optional<T> found;
  tx.each(sql, params, [&](const Row& r) { found = read(r); });
  return found;
}

}  // namespace

std::vector<Application> list_applications(Tx& tx) {
  std::vector<Application> list;
  // Reserves for the row count, read in the same transaction as the listing, so the vector does
  // not regrow; a missing count falls back to zero.
  list.reserve(static_cast<size_t>(tx.scalar("SELECT COUNT(*) FROM applications").value_or(0)));
  tx.each(std::string(kApplicationColumns) + "ORDER BY a.id", {},
          [&](const Row& r) { list.push_back(read_application(r)); });
  return list;
}

std::optional<Application> find_application(Tx& tx, int64_t id) {
  return one<Application>(tx, std::string(kApplicationColumns) + "WHERE a.id = ?", {id},
                          read_application);
}

int64_t insert_application(Tx& tx, const Application& a) {
  Params values = application_values(a);
  // Put in front to match the leading id column of the INSERT; id_or_new decides from a.id what is
  // bound there.
  values.insert(values.begin(), id_or_new(a.id));
  tx.exec(
      "INSERT INTO applications (id, person_id, position_id, source_id, requirement_id, "
      "created_at, decision, manager_score, manager_notes, evaluated_by, evaluated_at, ai_status, "
      "ai_verdict, ai_aptitude_score, ai_error, ai_reason, ai_strengths, ai_observations, "
      "ai_applied_criteria, ai_model, ai_classified_at, metric_report, psych_evaluation, "
      "excel_test_results, ai_prompt_version, ai_input_sha256, ai_criteria, ai_history, "
      "ai_fresh_requested) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
      "?, ?, ?, ?, ?, ?, ?, ?, ?)",
      values);
  // The rowid of this insert as the connection reports it, whether the id was given or assigned by
  // the database.
  return tx.last_insert_id();
}

void update_application(Tx& tx, const Application& a) {
  Params values = application_values(a);
  // Appended last for the WHERE id = ? placeholder; an id that matches no row updates nothing and
  // raises no error here.
  values.emplace_back(a.id);
  tx.exec(
      "UPDATE applications SET person_id = ?, position_id = ?, source_id = ?, requirement_id = ?, "
      "created_at = ?, decision = ?, manager_score = ?, manager_notes = ?, evaluated_by = ?, "
      "evaluated_at = ?, ai_status = ?, ai_verdict = ?, ai_aptitude_score = ?, ai_error = ?, "
      "ai_reason = ?, ai_strengths = ?, ai_observations = ?, ai_applied_criteria = ?, "
      "ai_model = ?, ai_classified_at = ?, metric_report = ?, psych_evaluation = ?, "
      "excel_test_results = ?, ai_prompt_version = ?, ai_input_sha256 = ?, ai_criteria = ?, "
      "ai_history = ?, ai_fresh_requested = ? WHERE id = ?",
      values);
}

// The application's CV records go first so that no cv_files row is left referring to a removed
// application. Their cv_search delete trigger drops them from the full-text index in the same
// transaction.
void delete_application(Tx& tx, int64_t id) {
  tx.exec("DELETE FROM cv_files WHERE application_id = ?", {id});
  tx.exec("DELETE FROM applications WHERE id = ?", {id});
}

// Reassigns every application of one person to another; the source person row stays, and
// delete_person removes it separately.
void move_person_applications(Tx& tx, int64_t from_person, int64_t to_person) {
  tx.exec("UPDATE applications SET person_id = ? WHERE person_id = ?", {to_person, from_person});
}

int64_t count_person_applications(Tx& tx, int64_t person_id) {
  return tx.scalar("SELECT COUNT(*) FROM applications WHERE person_id = ?", {person_id})
      .value_or(0);
}

// Clears ai_error together with the status, so that an old error never stays beside a new status.
// Returns the number of rows changed: 1, or 0 for an unknown id.
int64_t set_ai_status(Tx& tx, int64_t application_id, const std::string& status) {
  tx.exec("UPDATE applications SET ai_status = ?, ai_error = NULL WHERE id = ?",
          {status, application_id});
  return tx.changes();
}

// Same as set_ai_status for every application of a position; the count returned is how many were
// changed, 0 for a position without applications.
int64_t set_position_ai_status(Tx& tx, int64_t position_id, const std::string& status) {
  tx.exec("UPDATE applications SET ai_status = ?, ai_error = NULL WHERE position_id = ?",
          {status, position_id});
  return tx.changes();
}

// The queue is every row in 'En cola', lowest id first, and nullopt means it is empty. Nothing is
// claimed here: until the caller changes the returned row's status, the same id keeps coming back.
std::optional<int64_t> next_queued_application(Tx& tx) {
  return tx.scalar("SELECT id FROM applications WHERE ai_status = 'En cola' ORDER BY id LIMIT 1");
}

// Returns 0 when no application has that id, so the caller can tell a missing id from a set flag.
int64_t request_fresh_classification(Tx& tx, int64_t application_id) {
  tx.exec("UPDATE applications SET ai_fresh_requested = 1 WHERE id = ?", {application_id});
  return tx.changes();
}

int64_t request_fresh_position_classification(Tx& tx, int64_t position_id) {
  tx.exec("UPDATE applications SET ai_fresh_requested = 1 WHERE position_id = ?", {position_id});
  return tx.changes();
}

// Looks up a cached answer by model, prompt version and input hash together. Any of the three
// differing, such as a new prompt version for the same input, misses the cache.
std::optional<AiAnswer> find_ai_answer(Tx& tx, const std::string& model,
                                       const std::string& prompt_version,
                                       const std::string& input_sha256) {
  return one<AiAnswer>(tx,
                       "SELECT model, prompt_version, input_sha256, content, answered_at "
                       "FROM ai_answers WHERE model = ? AND prompt_version = ? AND "
                       "input_sha256 = ?",
                       {model, prompt_version, input_sha256}, [](const Row& r) {
                         return AiAnswer{r.text(0), r.text(1), r.text(2), r.text(3), r.text(4)};
                       });
}

// INSERT OR REPLACE: when the table has a unique key on these columns, a second answer for the
// same model, prompt version and hash replaces the first instead of failing.
void put_ai_answer(Tx& tx, const AiAnswer& a) {
  tx.exec(
      "INSERT OR REPLACE INTO ai_answers (model, prompt_version, input_sha256, content, "
      "answered_at) VALUES (?, ?, ?, ?, ?)",
      {a.model, a.prompt_version, a.input_sha256, a.content, a.answered_at});
}

// Sorted on all four columns so that the order is fully determined even when several answers share
// a timestamp.
std::vector<AiAnswer> list_ai_answers(Tx& tx) {
  std::vector<AiAnswer> list;
  tx.each(
      "SELECT model, prompt_version, input_sha256, content, answered_at FROM ai_answers "
      "ORDER BY answered_at, model, prompt_version, input_sha256",
      {}, [&](const Row& r) {
        list.push_back({r.text(0), r.text(1), r.text(2), r.text(3), r.text(4)});
      });
  return list;
}

// Puts every 'Procesando' row back to 'En cola'. Unlike the other status setters, it leaves
// ai_error as it is.
int64_t requeue_interrupted(Tx& tx) {
  tx.exec("UPDATE applications SET ai_status = 'En cola' WHERE ai_status = 'Procesando'");
  return tx.changes();
}

// Moves only rows in 'Error IA' or 'Sin IA' to the given status and clears their error; rows in
// any other status are untouched. Returns how many moved.
int64_t requeue_unclassified(Tx& tx, const std::string& status) {
  tx.exec(
      "UPDATE applications SET ai_status = ?, ai_error = NULL "
      "WHERE ai_status IN ('Error IA', 'Sin IA')",
      {status});
  return tx.changes();
}

std::optional<CvFile> find_application_cv(Tx& tx, int64_t application_id) {
  return one<CvFile>(tx, std::string(kCvColumns) + "WHERE application_id = ?", {application_id},
                     read_cv);
}

std::vector<Person> list_persons(Tx& tx) {
  std::vector<Person> list;
  tx.each(std::string(kPersonColumns) + "ORDER BY id", {},
          [&](const Row& r) { list.push_back(read_person(r)); });
  return list;
}

std::optional<Person> find_person(Tx& tx, int64_t id) {
  return one<Person>(tx, std::string(kPersonColumns) + "WHERE id = ?", {id}, read_person);
}

namespace {

// Turns an empty string into nullopt, so that the SQL below sees NULL both for a missing value and
// for a blank one.
std::optional<std::string> non_blank(const std::optional<std::string>& v) {
  return v && !v->empty() ? v : std::nullopt;
}

}  // namespace

// Tries e-mail without regard to case, then document id, then name_key, and each step runs only
// when the earlier ones found nothing and its own key is non-empty. For example, with e-mail 'a@x'
// matching no one and document '123' matching person 7, the result is 7 and name_key is never
// consulted. The result is nullopt when no step matches.
std::optional<int64_t> find_matching_person(Tx& tx, const std::optional<std::string>& email,
                                            const std::optional<std::string>& document_id,
                                            const std::string& name_key) {
  std::optional<int64_t> found;
  if (email && !email->empty()) {
    found = tx.scalar("SELECT id FROM persons WHERE email = ? COLLATE NOCASE ORDER BY id LIMIT 1",
                      {*email});
  }
  if (!found && document_id && !document_id->empty()) {
    found = tx.scalar("SELECT id FROM persons WHERE document_id = ? ORDER BY id LIMIT 1",
                      {*document_id});
  }
  // Each of e-mail and document id is bound twice, once for the IS NULL test and once for the
  // comparison. A stored person passes when, for each key, the incoming value is blank, the stored
  // one is empty, or the two are equal. For example, person 4 with the same name_key and e-mail
  // 'b@y' is rejected for an incoming 'c@z', but accepted when the incoming e-mail is blank.
  if (!found && !name_key.empty()) {
    // The same name with another e-mail or document id is someone else.
    found = tx.scalar(
        "SELECT id FROM persons WHERE name_key = ? "
        "AND (? IS NULL OR email IS NULL OR email = '' OR email = ? COLLATE NOCASE) "
        "AND (? IS NULL OR document_id IS NULL OR document_id = '' OR document_id = ?) "
        "ORDER BY id LIMIT 1",
        {name_key, non_blank(email), non_blank(email), non_blank(document_id),
         non_blank(document_id)});
  }
  return found;
}

// Binds the id, the sixteen values of person_values and then created_at, matching the eighteen
// placeholders in order.
int64_t insert_person(Tx& tx, const Person& p, const std::string& name_key) {
  Params values = person_values(p, name_key);
  values.insert(values.begin(), id_or_new(p.id));
  values.emplace_back(p.created_at);
  tx.exec(
      "INSERT INTO persons (id, full_name, first_names, last_names, document_id, email, phone, "
      "age, origin_location, university, career, years_worked, specifications, languages, "
      "licenses, work_history_summary, name_key, created_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      values);
  return tx.last_insert_id();
}

// created_at is not in the SET list; only the id is appended for the WHERE.
void update_person(Tx& tx, const Person& p, const std::string& name_key) {
  Params values = person_values(p, name_key);
  values.emplace_back(p.id);
  tx.exec(
      "UPDATE persons SET full_name = ?, first_names = ?, last_names = ?, document_id = ?, "
      "email = ?, phone = ?, age = ?, origin_location = ?, university = ?, career = ?, "
      "years_worked = ?, specifications = ?, languages = ?, licenses = ?, "
      "work_history_summary = ?, name_key = ? WHERE id = ?",
      values);
}

// Deletes only the person row and does not touch their applications; move_person_applications and
// count_person_applications deal with those.
void delete_person(Tx& tx, int64_t id) {
  tx.exec("DELETE FROM persons WHERE id = ?", {id});
}

std::vector<CvFile> list_cv_files(Tx& tx) {
  std::vector<CvFile> list;
  tx.each(std::string(kCvColumns) + "ORDER BY id", {},
          [&](const Row& r) { list.push_back(read_cv(r)); });
  return list;
}

std::optional<CvFile> find_cv_file(Tx& tx, int64_t id) {
  return one<CvFile>(tx, std::string(kCvColumns) + "WHERE id = ?", {id}, read_cv);
}

// The lowest-id CV record holding the same content within one position; content in another
// position does not match.
std::optional<CvFile> find_cv_by_content(Tx& tx, int64_t position_id, const std::string& sha256) {
  return one<CvFile>(tx,
                     std::string(kCvColumns) +
                         "WHERE position_id = ? AND sha256 = ? "
                         "ORDER BY id LIMIT 1",
                     {position_id, sha256}, read_cv);
}

// Answers two questions about a content hash in one position with one statement: whether that
// content is blocked, and where a stored copy of it lives. The parameters are numbered so that
// each value is bound once but used twice. With no FROM, the query yields exactly one row, and
// stored_path is NULL when no CV has that hash.
HeldContent find_held_content(Tx& tx, int64_t position_id, const std::string& sha256) {
  HeldContent held;
  tx.each(
      "SELECT EXISTS(SELECT 1 FROM blocked_cv_files WHERE position_id = ?1 AND sha256 = ?2), "
      "(SELECT stored_path FROM cv_files WHERE position_id = ?1 AND sha256 = ?2 "
      "ORDER BY id LIMIT 1)",
      {position_id, sha256}, [&](const Row& r) {
        held.blocked = r.integer(0) != 0;
        held.stored_path = r.opt_text(1);
      });
  return held;
}

// True when any CV record already names this path, whether or not a file exists there.
bool stored_path_taken(Tx& tx, const std::string& path) {
  return tx.scalar("SELECT COUNT(*) FROM cv_files WHERE stored_path = ?", {path}).value_or(0) > 0;
}

// The cv_search insert trigger indexes original_name and text_content within the same transaction.
int64_t insert_cv_file(Tx& tx, const CvFile& f) {
  tx.exec(
      "INSERT INTO cv_files (id, application_id, position_id, original_name, stored_path, "
      "sha256, size, origin, uploaded_by, uploaded_at, text_content) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {id_or_new(f.id), f.application_id, f.position_id, f.original_name, f.stored_path, f.sha256,
       f.size, f.origin, f.uploaded_by, f.uploaded_at, f.text_content});
  return tx.last_insert_id();
}

// Changes only the location columns, so the cv_search update trigger, which watches original_name
// and text_content, does not reindex the record.
void update_cv_location(Tx& tx, int64_t id, int64_t position_id, const std::string& stored_path) {
  tx.exec("UPDATE cv_files SET position_id = ?, stored_path = ? WHERE id = ?",
          {position_id, stored_path, id});
}

// The cv_search delete trigger removes the record's text from the index with it.
void delete_cv_file(Tx& tx, int64_t id) {
  tx.exec("DELETE FROM cv_files WHERE id = ?", {id});
}

std::vector<BlockedCv> list_blocked_cvs(Tx& tx) {
  std::vector<BlockedCv> list;
  tx.each(std::string(kBlockedColumns) + "ORDER BY id", {},
          [&](const Row& r) { list.push_back(read_blocked(r)); });
  return list;
}

std::optional<BlockedCv> find_blocked_cv(Tx& tx, int64_t id) {
  return one<BlockedCv>(tx, std::string(kBlockedColumns) + "WHERE id = ?", {id}, read_blocked);
}

std::optional<BlockedCv> find_block(Tx& tx, int64_t position_id, const std::string& sha256) {
  return one<BlockedCv>(
      tx, std::string(kBlockedColumns) + "WHERE position_id = ? AND sha256 = ? ORDER BY id LIMIT 1",
      {position_id, sha256}, read_blocked);
}

int64_t insert_blocked_cv(Tx& tx, const BlockedCv& b) {
  tx.exec(
      "INSERT INTO blocked_cv_files (id, position_id, sha256, original_name, deleted_by, "
      "deleted_at) VALUES (?, ?, ?, ?, ?, ?)",
      {id_or_new(b.id), b.position_id, b.sha256, b.original_name, b.deleted_by, b.deleted_at});
  return tx.last_insert_id();
}

void delete_blocked_cv(Tx& tx, int64_t id) {
  tx.exec("DELETE FROM blocked_cv_files WHERE id = ?", {id});
}

// The SELECT lists area first and id near the end because the indices follow the Criterion field
// order of the initializer below.
std::vector<Criterion> list_criteria(Tx& tx) {
  std::vector<Criterion> list;
  tx.each(
      "SELECT area, title, rule, weight, is_correction, wrong_assumption, created_by, id, "
      "created_at FROM criteria ORDER BY id",
      {}, [&](const Row& r) {
        list.push_back(Criterion{r.text(0), r.text(1), r.text(2), r.text(3), r.integer(4) != 0,
                                 r.opt_text(5), r.opt_integer(6), r.integer(7), r.text(8)});
      });
  return list;
}

// Empties the business tables and returns the rows deleted per kind; tables listed without a kind
// name are emptied but not reported. positions appears twice: the parent_id reset clears
// self-references so that the delete can go through, and it runs first.
std::map<std::string, int64_t> delete_business_data(Tx& tx) {
  // Children before parents, so references never dangle.
  const std::pair<const char*, const char*> tables[] = {
      {"", "DELETE FROM ai_messages"},
      {"", "DELETE FROM ai_answers"},
      {"aiConversations", "DELETE FROM ai_conversations"},
      {"cvFiles", "DELETE FROM cv_files"},
      {"blockedCvFiles", "DELETE FROM blocked_cv_files"},
      {"applications", "DELETE FROM applications"},
      {"persons", "DELETE FROM persons"},
      {"proposals", "DELETE FROM proposals"},
      {"", "DELETE FROM requirement_sources"},
      {"requirements", "DELETE FROM requirements"},
      {"criteria", "DELETE FROM criteria"},
      {"tests", "DELETE FROM test_catalog"},
      {"sources", "DELETE FROM sources"},
      {"positions", "UPDATE positions SET parent_id = NULL"},
      {"positions", "DELETE FROM positions"},
  };
  std::map<std::string, int64_t> counts;
  for (const auto& [kind, sql] : tables) {
    tx.exec(sql);
    // Entries with no kind name are skipped here. Because the assignment overwrites, the second
    // 'positions' entry replaces the count of the parent_id reset with the number of rows actually
    // deleted.
    if (*kind) counts[kind] = tx.changes();
  }
  return counts;
}

// Counts four kinds only, each read with its own COUNT in the caller's transaction; a missing
// result reads as zero.
std::map<std::string, int64_t> count_business_records(Tx& tx) {
  const std::pair<const char*, const char*> tables[] = {
      {"applications", "SELECT COUNT(*) FROM applications"},
      {"requirements", "SELECT COUNT(*) FROM requirements"},
      {"sources", "SELECT COUNT(*) FROM sources"},
      {"criteria", "SELECT COUNT(*) FROM criteria"},
  };
  std::map<std::string, int64_t> counts;
  for (const auto& [kind, sql] : tables) counts[kind] = tx.scalar(sql).value_or(0);
  return counts;
}

void defer_foreign_keys(Tx& tx) {
  tx.exec("PRAGMA defer_foreign_keys = ON");
}

bool user_exists(Tx& tx, int64_t id) {
  return tx.scalar("SELECT COUNT(*) FROM users WHERE id = ?", {id}).value_or(0) > 0;
}

namespace {
// Kept beside the settings rather than read from the audit log, where downloads and
// sign-ins are recorded too.
const char* const kDataChangedAt = "dataChangedAt";
}  // namespace

// nullopt both when the setting was never written and when its value is NULL.
std::optional<std::string> last_change_at(Tx& tx) {
  std::optional<std::string> at;
  tx.each("SELECT value FROM settings WHERE key = ?", {std::string(kDataChangedAt)},
          [&](const Row& r) { at = r.opt_text(0); });
  return at;
}

// An upsert on the settings key: the first call inserts the row, and each later call only replaces
// its value.
void mark_data_changed(Tx& tx, const std::string& at) {
  tx.exec(
      "INSERT INTO settings (key, value) VALUES (?, ?) "
      "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
      {std::string(kDataChangedAt), at});
}

}  // namespace trevanto::server::store
