#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>
#include <stdexcept>
#include <string_view>

#include "store/cv_search.hpp"
#include "store/state_changes.hpp"
#include "store/store.hpp"

namespace trevanto::server::store {

namespace {

// A migration that is code, not a script: see keep_ids().
constexpr std::string_view kKeepIds = "-- ids are never handed out twice";
// Another: the change log and its triggers, generated from the table of watched tables.
constexpr std::string_view kStateChanges = "-- changes are logged for the snapshot";
// Another: the CVs' full-text index, built from the CVs already there.
constexpr std::string_view kCvSearch = "-- the CVs' text is indexed for search";

// Numbered by position: entry N brings the schema from version N to N + 1. Append only.
constexpr std::array kMigrations = {
    R"sql(
CREATE TABLE users (
  id INTEGER PRIMARY KEY,
  email TEXT NOT NULL UNIQUE COLLATE NOCASE,
  full_name TEXT NOT NULL,
  job_title TEXT,
  password_hash TEXT NOT NULL,
  is_admin INTEGER NOT NULL DEFAULT 0,
  is_active INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL
);
CREATE TABLE sessions (
  token_hash TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id),
  created_at TEXT NOT NULL,
  expires_at TEXT NOT NULL
);
CREATE TABLE login_failures (
  email TEXT PRIMARY KEY COLLATE NOCASE,
  count INTEGER NOT NULL,
  last_at TEXT NOT NULL
);
CREATE TABLE settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE positions (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  area TEXT NOT NULL,
  parent_id INTEGER REFERENCES positions(id),
  sort_order INTEGER NOT NULL DEFAULT 0,
  folder_name TEXT NOT NULL UNIQUE,
  description TEXT NOT NULL DEFAULT '',
  required_skills TEXT NOT NULL DEFAULT '',
  technical_specifications TEXT NOT NULL DEFAULT '',
  education_profile TEXT NOT NULL DEFAULT '',
  min_years_experience INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE sources (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  active INTEGER NOT NULL DEFAULT 1,
  folder_name TEXT NOT NULL UNIQUE,
  category TEXT NOT NULL DEFAULT ''
);
CREATE TABLE requirements (
  id INTEGER PRIMARY KEY,
  position_id INTEGER NOT NULL REFERENCES positions(id),
  title TEXT NOT NULL,
  department TEXT NOT NULL,
  status TEXT NOT NULL,
  urgency TEXT NOT NULL,
  vacancies INTEGER NOT NULL,
  filled_count INTEGER NOT NULL DEFAULT 0,
  opened_at TEXT NOT NULL,
  target_days_to_fill INTEGER NOT NULL DEFAULT 30,
  context TEXT NOT NULL DEFAULT '',
  extra_skills TEXT NOT NULL DEFAULT ''
);
CREATE TABLE requirement_sources (
  requirement_id INTEGER NOT NULL REFERENCES requirements(id) ON DELETE CASCADE,
  source_id INTEGER NOT NULL REFERENCES sources(id),
  ord INTEGER NOT NULL,
  PRIMARY KEY (requirement_id, source_id)
);
CREATE TABLE proposals (
  id INTEGER PRIMARY KEY,
  source_id INTEGER NOT NULL REFERENCES sources(id),
  requirement_id INTEGER NOT NULL REFERENCES requirements(id),
  created_at TEXT NOT NULL,
  created_by INTEGER REFERENCES users(id)
);
CREATE TABLE persons (
  id INTEGER PRIMARY KEY,
  full_name TEXT NOT NULL,
  first_names TEXT,
  last_names TEXT,
  document_id TEXT,
  email TEXT,
  phone TEXT,
  age INTEGER,
  origin_location TEXT,
  university TEXT,
  career TEXT,
  years_worked REAL,
  specifications TEXT NOT NULL DEFAULT '[]',
  languages TEXT NOT NULL DEFAULT '[]',
  licenses TEXT NOT NULL DEFAULT '[]',
  work_history_summary TEXT,
  created_at TEXT NOT NULL
);
CREATE TABLE applications (
  id INTEGER PRIMARY KEY,
  person_id INTEGER NOT NULL REFERENCES persons(id),
  position_id INTEGER NOT NULL REFERENCES positions(id),
  source_id INTEGER NOT NULL REFERENCES sources(id),
  requirement_id INTEGER REFERENCES requirements(id),
  created_at TEXT NOT NULL,
  decision TEXT NOT NULL,
  manager_score REAL,
  manager_notes TEXT,
  evaluated_by TEXT,
  evaluated_at TEXT,
  ai_status TEXT NOT NULL,
  ai_verdict TEXT,
  ai_aptitude_score REAL,
  ai_error TEXT,
  ai_reason TEXT,
  ai_strengths TEXT NOT NULL DEFAULT '[]',
  ai_observations TEXT NOT NULL DEFAULT '[]',
  ai_applied_criteria TEXT NOT NULL DEFAULT '[]',
  ai_model TEXT,
  ai_classified_at TEXT,
  metric_report TEXT,
  psych_evaluation TEXT,
  excel_test_results TEXT NOT NULL DEFAULT '[]'
);
CREATE INDEX applications_position ON applications(position_id);
CREATE INDEX applications_person ON applications(person_id);
CREATE TABLE cv_files (
  id INTEGER PRIMARY KEY,
  application_id INTEGER NOT NULL UNIQUE REFERENCES applications(id),
  position_id INTEGER NOT NULL REFERENCES positions(id),
  original_name TEXT NOT NULL,
  stored_path TEXT NOT NULL UNIQUE,
  sha256 TEXT NOT NULL,
  size INTEGER NOT NULL,
  origin TEXT NOT NULL,
  uploaded_by TEXT NOT NULL,
  uploaded_at TEXT NOT NULL
);
CREATE INDEX cv_files_content ON cv_files(position_id, sha256);
CREATE TABLE blocked_cv_files (
  id INTEGER PRIMARY KEY,
  position_id INTEGER NOT NULL REFERENCES positions(id),
  sha256 TEXT NOT NULL,
  original_name TEXT NOT NULL,
  deleted_by TEXT NOT NULL,
  deleted_at TEXT NOT NULL
);
CREATE TABLE test_catalog (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  category TEXT NOT NULL,
  target_area TEXT NOT NULL,
  questions TEXT NOT NULL DEFAULT '[]',
  source_file_name TEXT
);
CREATE TABLE criteria (
  id INTEGER PRIMARY KEY,
  area TEXT NOT NULL,
  title TEXT NOT NULL,
  rule TEXT NOT NULL,
  weight TEXT NOT NULL,
  is_correction INTEGER NOT NULL DEFAULT 0,
  wrong_assumption TEXT,
  created_by INTEGER REFERENCES users(id),
  created_at TEXT NOT NULL
);
CREATE TABLE audit_log (
  id INTEGER PRIMARY KEY,
  at TEXT NOT NULL,
  user_id INTEGER REFERENCES users(id),
  user_name TEXT,
  action TEXT NOT NULL,
  summary TEXT NOT NULL,
  entity_type TEXT,
  entity_id TEXT,
  ip TEXT,
  details TEXT
);
CREATE INDEX audit_log_at ON audit_log(at);
)sql",
    R"sql(
ALTER TABLE persons ADD COLUMN name_key TEXT NOT NULL DEFAULT '';
CREATE INDEX persons_name_key ON persons(name_key);
CREATE INDEX persons_email ON persons(email COLLATE NOCASE);
CREATE INDEX persons_document ON persons(document_id);
ALTER TABLE cv_files ADD COLUMN text_content TEXT;
CREATE INDEX blocked_cv_files_content ON blocked_cv_files(position_id, sha256);
CREATE INDEX applications_requirement ON applications(requirement_id);
)sql",
    R"sql(
CREATE TABLE ai_conversations (
  id INTEGER PRIMARY KEY,
  application_id INTEGER NOT NULL REFERENCES applications(id) ON DELETE CASCADE,
  structured_report TEXT,
  created_by INTEGER REFERENCES users(id),
  created_at TEXT NOT NULL
);
CREATE INDEX ai_conversations_application ON ai_conversations(application_id);
CREATE TABLE ai_messages (
  id INTEGER PRIMARY KEY,
  conversation_id INTEGER NOT NULL REFERENCES ai_conversations(id) ON DELETE CASCADE,
  role TEXT NOT NULL,
  content TEXT NOT NULL,
  vote TEXT,
  feedback_note TEXT,
  created_at TEXT NOT NULL
);
CREATE INDEX ai_messages_conversation ON ai_messages(conversation_id);
)sql",
    R"sql(
ALTER TABLE test_catalog ADD COLUMN duration_minutes INTEGER NOT NULL DEFAULT 25;
ALTER TABLE test_catalog ADD COLUMN passing_score INTEGER NOT NULL DEFAULT 75;
ALTER TABLE test_catalog ADD COLUMN created_at TEXT NOT NULL DEFAULT '';
ALTER TABLE test_catalog ADD COLUMN answer_key TEXT NOT NULL DEFAULT '[]';
)sql",
    R"sql(
CREATE TABLE file_actions (
  id INTEGER PRIMARY KEY,
  kind TEXT NOT NULL CHECK (kind IN ('move', 'remove', 'move_folder', 'remove_all')),
  path TEXT NOT NULL,
  target TEXT,
  problem TEXT
);
)sql",
    R"sql(
DROP TABLE login_failures;
CREATE TABLE login_attempts (
  key TEXT PRIMARY KEY,
  count INTEGER NOT NULL,
  last_at TEXT NOT NULL
);
UPDATE OR IGNORE users SET email = fold_case(email);
)sql",
    kKeepIds.data(),
    // A synchronisation asks after thousands of CVs at once: the index alone answers
    // each, without reading the file's row (which carries the CV's text).
    R"sql(
CREATE INDEX cv_files_held ON cv_files(position_id, sha256, id, stored_path);
DROP INDEX cv_files_content;
)sql",
    // A wipe or a restore moves the files it takes away aside instead of deleting them.
    R"sql(
CREATE TABLE file_actions_next (
  id INTEGER PRIMARY KEY,
  kind TEXT NOT NULL
    CHECK (kind IN ('move', 'remove', 'move_folder', 'remove_all', 'set_aside_all')),
  path TEXT NOT NULL,
  target TEXT,
  problem TEXT
);
INSERT INTO file_actions_next (id, kind, path, target, problem)
  SELECT id, kind, path, target, problem FROM file_actions;
DROP TABLE file_actions;
ALTER TABLE file_actions_next RENAME TO file_actions;
)sql",
    // Invitations keep only the code's hash. The erasure register keeps no personal data:
    // the ids of the people erased and the digests of their CVs, so a restore or an
    // upload cannot bring them back unnoticed.
    R"sql(
ALTER TABLE users ADD COLUMN last_sign_in_at TEXT;
CREATE TABLE invitations (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  code_hash TEXT NOT NULL UNIQUE,
  note TEXT NOT NULL DEFAULT '',
  created_by INTEGER REFERENCES users(id),
  created_at TEXT NOT NULL,
  expires_at TEXT NOT NULL,
  used_at TEXT,
  used_by INTEGER REFERENCES users(id),
  revoked_at TEXT
);
CREATE TABLE erased_persons (
  person_id INTEGER PRIMARY KEY,
  erased_at TEXT NOT NULL
);
CREATE TABLE erased_cvs (
  sha256 TEXT PRIMARY KEY,
  person_id INTEGER NOT NULL,
  erased_at TEXT NOT NULL
);
)sql",
    // Every change to what the snapshot shows is logged with it, by triggers.
    kStateChanges.data(),
    // Every change wakes the AI queue to look for its next application: the waiting ones
    // have an index of their own, so the look does not read every application.
    R"sql(
CREATE INDEX applications_queued ON applications(id) WHERE ai_status = 'En cola';
)sql",
    // Search inside the CVs' text, kept in step with the CV records by triggers.
    kCvSearch.data(),
    // Each verdict keeps what it was given (model, prompt version, CV text, criteria) and
    // the verdicts before it; the provider's answers are kept by those three, so the same
    // question is not asked twice.
    R"sql(
ALTER TABLE applications ADD COLUMN ai_prompt_version TEXT;
ALTER TABLE applications ADD COLUMN ai_input_sha256 TEXT;
ALTER TABLE applications ADD COLUMN ai_criteria TEXT NOT NULL DEFAULT '[]';
ALTER TABLE applications ADD COLUMN ai_history TEXT NOT NULL DEFAULT '[]';
ALTER TABLE applications ADD COLUMN ai_fresh_requested INTEGER NOT NULL DEFAULT 0;
CREATE TABLE ai_answers (
  model TEXT NOT NULL,
  prompt_version TEXT NOT NULL,
  input_sha256 TEXT NOT NULL,
  content TEXT NOT NULL,
  answered_at TEXT NOT NULL,
  PRIMARY KEY (model, prompt_version, input_sha256)
);
)sql",
};

// The tables whose ids reach clients. Without AUTOINCREMENT SQLite hands a deleted
// highest id to the next row, and a call naming the old record lands on the new one.
constexpr const char* kTablesWithIds[] = {
    "users",    "positions",     "sources",          "requirements", "proposals",
    "persons",  "applications",  "cv_files",         "blocked_cv_files",
    "test_catalog", "criteria",  "audit_log",        "ai_conversations", "ai_messages",
};

std::string replaced(std::string text, std::string_view from, std::string_view to) {
  const size_t at = text.find(from);
  if (at == std::string::npos) throw std::runtime_error("esquema inesperado: " + text);
  return text.replace(at, from.size(), to);
}

// Rebuilds each table with AUTOINCREMENT from its own stored definition (so columns added
// later come along), as SQLite's documented way of changing a table goes: with foreign keys
// off, which cannot change inside a transaction, so this one commits what came before and
// runs in a transaction of its own. Dropping a table with foreign keys on would delete its
// children through ON DELETE CASCADE.
void keep_ids(Tx& tx, size_t version) {
  tx.exec_script("COMMIT; PRAGMA foreign_keys = OFF; BEGIN IMMEDIATE;");
  for (const char* table : kTablesWithIds) {
    const std::string name = table;
    std::string definition;
    std::vector<std::string> indexes;
    tx.each("SELECT type, sql FROM sqlite_master WHERE tbl_name = ? AND sql IS NOT NULL", {name},
            [&](const Row& r) {
              (r.text(0) == "table" ? definition : indexes.emplace_back()) = r.text(1);
            });
    std::string rebuilt = replaced(definition, "CREATE TABLE " + name + " (",
                                   "CREATE TABLE " + name + "_rebuilt (");
    rebuilt = replaced(rebuilt, "id INTEGER PRIMARY KEY,", "id INTEGER PRIMARY KEY AUTOINCREMENT,");
    tx.exec_script(rebuilt + ";\nINSERT INTO " + name + "_rebuilt SELECT * FROM " + name +
                   ";\nDROP TABLE " + name + ";\nALTER TABLE " + name + "_rebuilt RENAME TO " +
                   name + ";");
    for (const auto& index : indexes) tx.exec_script(index);
  }
  bool broken = false;
  tx.each("PRAGMA foreign_key_check", {}, [&](const Row&) { broken = true; });
  if (broken) throw std::runtime_error("la migración de los identificadores rompió referencias");
  tx.exec_script("PRAGMA user_version = " + std::to_string(version) +
                 "; COMMIT; PRAGMA foreign_keys = ON; BEGIN IMMEDIATE;");
}

}  // namespace

size_t schema_versions() {
  return kMigrations.size();
}

bool migrate(Tx& tx, std::optional<size_t> up_to) {
  const int64_t version = tx.scalar("PRAGMA user_version").value_or(0);
  const size_t last = std::min(up_to.value_or(kMigrations.size()), kMigrations.size());
  for (auto i = static_cast<size_t>(version); i < last; ++i) {
    if (kMigrations[i] == kKeepIds) {
      keep_ids(tx, i + 1);
    } else if (kMigrations[i] == kCvSearch) {
      tx.exec_script(cv_search_schema());
      build_cv_search(tx);
      tx.exec_script("PRAGMA user_version = " + std::to_string(i + 1));
    } else if (kMigrations[i] == kStateChanges) {
      tx.exec_script(state_changes_schema());
      tx.exec_script("PRAGMA user_version = " + std::to_string(i + 1));
    } else {
      tx.exec_script(kMigrations[i]);
      tx.exec_script("PRAGMA user_version = " + std::to_string(i + 1));
    }
  }
  return version == 0;
}

}  // namespace trevanto::server::store
