/*
 * Implements the server's queries on top of the caller's transaction `Tx`. Reads pair a fixed
 * column list with a `read_*` helper that maps row cells by position, run through `tx.each` or
 * `tx.scalar`. Writes run `tx.exec` with positional parameters, and inserts answer
 * `tx.last_insert_id()`. A requirement's published sources live in their own ordered table, which
 * is rewritten whole on every insert or update and merged back in when requirements are read.
 * Session deletions and changes to an account's access or admin flag raise a process-wide counter
 * through a commit callback, and `access_changes()` reads that counter.
 */
#include "store/store.hpp"

#include <atomic>

namespace trevanto::server::store {

namespace {

// The column order here is the index order `read_user` reads. Adding or moving a column means
// changing both. The trailing space lets callers append `WHERE` or `ORDER BY` text directly.
constexpr const char* kUserColumns =
    "SELECT id, email, full_name, job_title, password_hash, is_admin, is_active, created_at, "
    "last_sign_in_at FROM users ";

// Cells 5 and 6 become bools through `!= 0`. `job_title` and `last_sign_in_at` may be null and
// come back as optionals.
User read_user(const Row& r) {
  return User{r.integer(0), r.text(1),         r.text(2),         r.opt_text(3),
              r.text(4),    r.integer(5) != 0, r.integer(6) != 0, r.text(7),
              r.opt_text(8)};
}

// Same contract with `read_position`: cell 3 (`parent_id`) is nullable, for a position with no
// parent.
constexpr const char* kPositionColumns =
    "SELECT id, name, area, parent_id, sort_order, folder_name, description, required_skills, "
    "technical_specifications, education_profile, min_years_experience FROM positions ";

Position read_position(const Row& r) {
  return Position{r.integer(0), r.text(1), r.text(2), r.opt_integer(3), r.integer(4), r.text(5),
                  r.text(6),    r.text(7), r.text(8), r.text(9),        r.integer(10)};
}

constexpr const char* kSourceColumns =
    "SELECT id, name, active, folder_name, category FROM sources ";

Source read_source(const Row& r) {
  return Source{r.integer(0), r.text(1), r.integer(2) != 0, r.text(3), r.text(4)};
}

// Leaves out published sources, so `read_requirement` returns an empty `published_source_ids` that
// its callers fill from `requirement_sources`.
constexpr const char* kRequirementColumns =
    "SELECT id, position_id, title, department, status, urgency, vacancies, filled_count, "
    "opened_at, target_days_to_fill, context, extra_skills FROM requirements ";

Requirement read_requirement(const Row& r) {
  Requirement q;
  q.id = r.integer(0);
  q.position_id = r.integer(1);
  q.title = r.text(2);
  q.department = r.text(3);
  q.status = r.text(4);
  q.urgency = r.text(5);
  q.vacancies = r.integer(6);
  q.filled_count = r.integer(7);
  q.opened_at = r.text(8);
  q.target_days_to_fill = r.integer(9);
  q.context = r.text(10);
  q.extra_skills = r.text(11);
  return q;
}

// Answers source ids in their stored `ord`, which was their index when written, so the list keeps
// the order it was saved in.
std::vector<int64_t> published_sources(Tx& tx, int64_t requirement_id) {
  std::vector<int64_t> ids;
  tx.each("SELECT source_id FROM requirement_sources WHERE requirement_id = ? ORDER BY ord",
          {requirement_id}, [&](const Row& r) { ids.push_back(r.integer(0)); });
  return ids;
}

// Replaces the whole set: deletes every row of the requirement, then inserts one per entry with
// `ord` equal to its index. `INSERT OR IGNORE` skips a row that a table constraint rejects instead
// of failing the statement.
void write_published_sources(Tx& tx, const Requirement& r) {
  tx.exec("DELETE FROM requirement_sources WHERE requirement_id = ?", {r.id});
  for (size_t i = 0; i < r.published_source_ids.size(); ++i) {
    tx.exec(
        "INSERT OR IGNORE INTO requirement_sources (requirement_id, source_id, ord) "
        "VALUES (?, ?, ?)",
        {r.id, r.published_source_ids[i], static_cast<int64_t>(i)});
  }
}

// A missing or null result reads as 0.
int64_t count(Tx& tx, const char* sql, int64_t id) {
  return tx.scalar(sql, {id}).value_or(0);
}

// Cell order matches the `SELECT` lists in `query_audit` and `last_audit_entry`.
AuditEntry read_audit(const Row& r) {
  return AuditEntry{r.integer(0), r.text(1),     r.opt_integer(2), r.opt_text(3), r.text(4),
                    r.text(5),    r.opt_text(6), r.opt_text(7),    r.opt_text(8), r.opt_text(9)};
}

}  // namespace

// Any answer other than 1, or no answer, gives false.
bool ping(Tx& tx) {
  return tx.scalar("SELECT 1").value_or(0) == 1;
}

// Each matching row overwrites `user`, so it stays empty when nothing matches.
std::optional<User> find_user(Tx& tx, int64_t id) {
  std::optional<User> user;
  tx.each(std::string(kUserColumns) + "WHERE id = ?", {id},
          [&](const Row& r) { user = read_user(r); });
  return user;
}

std::optional<User> find_user_by_email(Tx& tx, const std::string& email) {
  std::optional<User> user;
  tx.each(std::string(kUserColumns) + "WHERE email = ?", {email},
          [&](const Row& r) { user = read_user(r); });
  return user;
}

// `id` breaks ties between equal names, so the order is stable.
std::vector<User> list_users(Tx& tx) {
  std::vector<User> users;
  tx.each(std::string(kUserColumns) + "ORDER BY full_name, id", {},
          [&](const Row& r) { users.push_back(read_user(r)); });
  return users;
}

int64_t count_users(Tx& tx) {
  return tx.scalar("SELECT COUNT(*) FROM users").value_or(0);
}

// Neither `id` nor `last_sign_in_at` is written. The database assigns the id, and it is returned.
int64_t insert_user(Tx& tx, const User& u) {
  tx.exec(
      "INSERT INTO users (email, full_name, job_title, password_hash, is_admin, is_active, "
      "created_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
      {u.email, u.full_name, u.job_title, u.password_hash, u.is_admin, u.is_active, u.created_at});
  return tx.last_insert_id();
}

// Unlike deleting a session, creating one does not raise the access counter.
void insert_session(Tx& tx, const std::string& token_hash, int64_t user_id,
                    const std::string& created_at, const std::string& expires_at) {
  tx.exec("INSERT INTO sessions (token_hash, user_id, created_at, expires_at) VALUES (?, ?, ?, ?)",
          {token_hash, user_id, created_at, expires_at});
}

// Expiry is not checked here: a stale session is still returned, and `expires_at` is left for the
// caller to compare.
std::optional<Session> find_session(Tx& tx, const std::string& token_hash) {
  std::optional<Session> s;
  tx.each("SELECT user_id, expires_at, created_at FROM sessions WHERE token_hash = ?",
          {token_hash}, [&](const Row& r) {
            s = Session{r.integer(0), r.text(1), r.text(2)};
          });
  return s;
}

namespace {

// Lives only in this process's memory, so another process using the same database file never sees
// it move.
std::atomic<uint64_t> access_changed{0};

// Counted once committed: whoever sees the new count and then reads finds the change.
void count_access_change(Tx& tx) {
  tx.on_commit([] { ++access_changed; });
}

}  // namespace

// A caller compares two reads of this value: any increase means some session or access change
// committed in between.
uint64_t access_changes() {
  return access_changed.load();
}

// Counts a change even when no row matched the hash.
void delete_session(Tx& tx, const std::string& token_hash) {
  tx.exec("DELETE FROM sessions WHERE token_hash = ?", {token_hash});
  count_access_change(tx);
}

void delete_user_sessions(Tx& tx, int64_t user_id) {
  tx.exec("DELETE FROM sessions WHERE user_id = ?", {user_id});
  count_access_change(tx);
}

// Deactivating or reactivating counts as an access change, so requests already past their check
// look again.
void set_user_active(Tx& tx, int64_t user_id, bool active) {
  tx.exec("UPDATE users SET is_active = ? WHERE id = ?", {active, user_id});
  count_access_change(tx);
}

void set_user_admin(Tx& tx, int64_t user_id, bool admin) {
  tx.exec("UPDATE users SET is_admin = ? WHERE id = ?", {admin, user_id});
  count_access_change(tx);
}

// Not counted: recording a sign-in time changes no one's access.
void set_user_signed_in(Tx& tx, int64_t user_id, const std::string& at) {
  tx.exec("UPDATE users SET last_sign_in_at = ? WHERE id = ?", {at, user_id});
}

// Only accounts that are both admin and active are counted.
int64_t count_active_admins(Tx& tx) {
  return tx.scalar("SELECT COUNT(*) FROM users WHERE is_admin = 1 AND is_active = 1").value_or(0);
}

// Not counted as an access change, since only the expiry moves.
void extend_session(Tx& tx, const std::string& token_hash, const std::string& expires_at) {
  tx.exec("UPDATE sessions SET expires_at = ? WHERE token_hash = ?", {expires_at, token_hash});
}

// `expires_at <= now` compares text, so the stored times and `now` must share a format whose text
// order is time order.
void delete_expired_sessions(Tx& tx, const std::string& now) {
  tx.exec("DELETE FROM sessions WHERE expires_at <= ?", {now});
}

std::optional<LoginFailures> find_login_failures(Tx& tx, const std::string& key) {
  std::optional<LoginFailures> f;
  tx.each("SELECT count, last_at FROM login_attempts WHERE key = ?", {key}, [&](const Row& r) {
    f = LoginFailures{r.integer(0), r.text(1)};
  });
  return f;
}

// Upsert: the first failure for a key inserts count 1, and each later one adds 1 and moves
// `last_at`. Example: three failures give count 3, with `last_at` of the third.
void record_login_failure(Tx& tx, const std::string& key, const std::string& at) {
  tx.exec(
      "INSERT INTO login_attempts (key, count, last_at) VALUES (?, 1, ?) "
      "ON CONFLICT(key) DO UPDATE SET count = count + 1, last_at = excluded.last_at",
      {key, at});
}

void forget_login_failure(Tx& tx, const std::string& key) {
  // The `count > 0` guard keeps the count from going below zero. The row stays even when its count
  // reaches 0.
  tx.exec("UPDATE login_attempts SET count = count - 1 WHERE key = ? AND count > 0", {key});
}

void clear_login_failures(Tx& tx, const std::string& key) {
  tx.exec("DELETE FROM login_attempts WHERE key = ?", {key});
}

// Drops whole keys whose latest failure is older than `at`, again by text comparison.
void delete_login_failures_before(Tx& tx, const std::string& at) {
  tx.exec("DELETE FROM login_attempts WHERE last_at < ?", {at});
}

std::map<std::string, std::string> load_setting_values(Tx& tx) {
  std::map<std::string, std::string> values;
  tx.each("SELECT key, value FROM settings", {},
          [&](const Row& r) { values[r.text(0)] = r.text(1); });
  return values;
}

// Inserts a new key or overwrites the value of an existing one.
void put_setting(Tx& tx, const std::string& key, const std::string& json_value) {
  tx.exec(
      "INSERT INTO settings (key, value) VALUES (?, ?) "
      "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
      {key, json_value});
}

std::vector<Position> list_positions(Tx& tx) {
  std::vector<Position> positions;
  tx.each(std::string(kPositionColumns) + "ORDER BY id", {},
          [&](const Row& r) { positions.push_back(read_position(r)); });
  return positions;
}

std::optional<Position> find_position(Tx& tx, int64_t id) {
  std::optional<Position> p;
  tx.each(std::string(kPositionColumns) + "WHERE id = ?", {id},
          [&](const Row& r) { p = read_position(r); });
  return p;
}

// `except_id` lets an update check a folder name without matching its own row.
bool position_folder_taken(Tx& tx, const std::string& folder, int64_t except_id) {
  return tx.scalar("SELECT COUNT(*) FROM positions WHERE folder_name = ? AND id <> ?",
                   {folder, except_id})
             .value_or(0) > 0;
}

// `IS ?` treats null as equal to null, which `=` does not, so positions without a parent count as
// siblings of each other. Example: siblings at orders 1, 2 and 5 give 6, and no siblings gives
// `COALESCE(NULL, 0) + 1 = 1`.
int64_t next_sort_order(Tx& tx, std::optional<int64_t> parent_id) {
  return tx
      .scalar(
          "SELECT COALESCE(MAX(sort_order), 0) + 1 FROM positions "
          "WHERE parent_id IS ?",
          {parent_id})
      .value_or(1);
}

// `last_insert_id` answers the new row's id, whether `id_or_new` passed one in or the database
// chose it.
int64_t insert_position(Tx& tx, const Position& p) {
  tx.exec(
      "INSERT INTO positions (id, name, area, parent_id, sort_order, folder_name, description, "
      "required_skills, technical_specifications, education_profile, min_years_experience) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {id_or_new(p.id), p.name, p.area, p.parent_id, p.sort_order, p.folder_name, p.description,
       p.required_skills, p.technical_specifications, p.education_profile, p.min_years_experience});
  return tx.last_insert_id();
}

// Every column except `id` is rewritten from `p`.
void update_position(Tx& tx, const Position& p) {
  tx.exec(
      "UPDATE positions SET name = ?, area = ?, parent_id = ?, sort_order = ?, "
      "folder_name = ?, description = ?, required_skills = ?, technical_specifications = ?, "
      "education_profile = ?, min_years_experience = ? WHERE id = ?",
      {p.name, p.area, p.parent_id, p.sort_order, p.folder_name, p.description, p.required_skills,
       p.technical_specifications, p.education_profile, p.min_years_experience, p.id});
}

// Blocked-CV entries of the position go first. Subordinates, requirements and applications that
// point at it are not touched here; the `count_*` helpers below report them.
void delete_position(Tx& tx, int64_t id) {
  tx.exec("DELETE FROM blocked_cv_files WHERE position_id = ?", {id});
  tx.exec("DELETE FROM positions WHERE id = ?", {id});
}

// Only paths beginning with `from_prefix`, compared as plain text, are rewritten. Example: from
// "a/" to "b/" turns "a/x.pdf" into "b/" followed by `substr("a/x.pdf", 3)`, which is "b/x.pdf".
void move_position_cv_paths(Tx& tx, int64_t position_id, const std::string& from_prefix,
                            const std::string& to_prefix) {
  tx.exec(
      "UPDATE cv_files SET stored_path = ?1 || substr(stored_path, length(?2) + 1) "
      "WHERE position_id = ?3 AND substr(stored_path, 1, length(?2)) = ?2",
      {to_prefix, from_prefix, position_id});
}

int64_t count_subordinates(Tx& tx, int64_t position_id) {
  return count(tx, "SELECT COUNT(*) FROM positions WHERE parent_id = ?", position_id);
}

int64_t count_position_requirements(Tx& tx, int64_t position_id) {
  return count(tx, "SELECT COUNT(*) FROM requirements WHERE position_id = ?", position_id);
}

int64_t count_position_applications(Tx& tx, int64_t position_id) {
  return count(tx, "SELECT COUNT(*) FROM applications WHERE position_id = ?", position_id);
}

std::vector<Source> list_sources(Tx& tx) {
  std::vector<Source> sources;
  tx.each(std::string(kSourceColumns) + "ORDER BY id", {},
          [&](const Row& r) { sources.push_back(read_source(r)); });
  return sources;
}

std::optional<Source> find_source(Tx& tx, int64_t id) {
  std::optional<Source> s;
  tx.each(std::string(kSourceColumns) + "WHERE id = ?", {id},
          [&](const Row& r) { s = read_source(r); });
  return s;
}

int64_t insert_source(Tx& tx, const Source& s) {
  tx.exec("INSERT INTO sources (id, name, active, folder_name, category) VALUES (?, ?, ?, ?, ?)",
          {id_or_new(s.id), s.name, s.active, s.folder_name, s.category});
  return tx.last_insert_id();
}

// Two queries in all, instead of one per requirement. `published[r.id]` default-constructs an
// empty list for a requirement that has no rows, and each list keeps the `ord` order of the second
// query.
std::vector<Requirement> list_requirements(Tx& tx) {
  std::vector<Requirement> list;
  tx.each(std::string(kRequirementColumns) + "ORDER BY id", {},
          [&](const Row& r) { list.push_back(read_requirement(r)); });
  std::map<int64_t, std::vector<int64_t>> published;
  tx.each(
      "SELECT requirement_id, source_id FROM requirement_sources "
      "ORDER BY requirement_id, ord",
      {}, [&](const Row& r) { published[r.integer(0)].push_back(r.integer(1)); });
  for (auto& r : list) r.published_source_ids = std::move(published[r.id]);
  return list;
}

std::optional<Requirement> find_requirement(Tx& tx, int64_t id) {
  std::optional<Requirement> q;
  tx.each(std::string(kRequirementColumns) + "WHERE id = ?", {id},
          [&](const Row& r) { q = read_requirement(r); });
  // Sources are read only for a requirement that was found.
  if (q) q->published_source_ids = published_sources(tx, id);
  return q;
}

int64_t insert_requirement(Tx& tx, const Requirement& r) {
  tx.exec(
      "INSERT INTO requirements (id, position_id, title, department, status, urgency, vacancies, "
      "filled_count, opened_at, target_days_to_fill, context, extra_skills) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {id_or_new(r.id), r.position_id, r.title, r.department, r.status, r.urgency, r.vacancies,
       r.filled_count, r.opened_at, r.target_days_to_fill, r.context, r.extra_skills});
  // A copy carries the new id into `write_published_sources` without touching the caller's record.
  Requirement stored = r;
  stored.id = tx.last_insert_id();
  write_published_sources(tx, stored);
  return stored.id;
}

// Only these fields change on update; `position_id`, `title`, `department` and `opened_at` keep
// their stored values.
void update_requirement(Tx& tx, const Requirement& r) {
  tx.exec(
      "UPDATE requirements SET status = ?, urgency = ?, vacancies = ?, filled_count = ?, "
      "target_days_to_fill = ?, context = ?, extra_skills = ? WHERE id = ?",
      {r.status, r.urgency, r.vacancies, r.filled_count, r.target_days_to_fill, r.context,
       r.extra_skills, r.id});
  write_published_sources(tx, r);
}

std::vector<Proposal> list_proposals(Tx& tx) {
  std::vector<Proposal> list;
  // Cells are passed in `Proposal`'s field order: source, requirement, id, time, creator.
  tx.each("SELECT source_id, requirement_id, id, created_at, created_by FROM proposals ORDER BY id",
          {}, [&](const Row& r) {
            list.push_back(
                Proposal{r.integer(0), r.integer(1), r.integer(2), r.text(3), r.opt_integer(4)});
          });
  return list;
}

// The creation time and creator come from the arguments, not from `p`.
int64_t insert_proposal(Tx& tx, const Proposal& p, const std::string& at,
                        std::optional<int64_t> user_id) {
  tx.exec(
      "INSERT INTO proposals (id, source_id, requirement_id, created_at, created_by) "
      "VALUES (?, ?, ?, ?, ?)",
      {id_or_new(p.id), p.source_id, p.requirement_id, at, user_id});
  return tx.last_insert_id();
}

int64_t insert_criterion(Tx& tx, const Criterion& c, const std::string& at) {
  tx.exec(
      "INSERT INTO criteria (id, area, title, rule, weight, is_correction, wrong_assumption, "
      "created_by, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {id_or_new(c.id), c.area, c.title, c.rule, c.weight, c.is_correction, c.wrong_assumption,
       c.created_by, at});
  return tx.last_insert_id();
}

// No `id_or_new` here: audit entries always get an id from the database.
int64_t insert_audit(Tx& tx, const AuditEntry& e) {
  tx.exec(
      "INSERT INTO audit_log (at, user_id, user_name, action, summary, entity_type, "
      "entity_id, ip, details) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {e.at, e.user_id, e.user_name, e.action, e.summary, e.entity_type, e.entity_id, e.ip,
       e.details});
  return tx.last_insert_id();
}

// Numbered parameters let `?1`–`?5` each appear twice with one bound value apiece. `action_prefix`
// and `text` are switched off by an empty string rather than by null.
AuditPage query_audit(Tx& tx, const AuditFilter& f) {
  // Each clause is inert when its parameter is null, so the text stays fixed.
  const std::string where =
      "WHERE (?1 IS NULL OR user_id = ?1) "
      "AND (?2 = '' OR substr(action, 1, length(?2)) = ?2) "
      "AND (?3 IS NULL OR at >= ?3) AND (?4 IS NULL OR at <= ?4) "
      "AND (?5 = '' OR instr(fold_case(summary), fold_case(?5)) > 0) ";
  const Params filter = {f.user_id, f.action_prefix, f.date_from, f.date_to, f.text};
  AuditPage page;
  // The count uses the same filter as the page query, so `total` is the number of matches across
  // all pages.
  page.total = tx.scalar("SELECT COUNT(*) FROM audit_log " + where, filter).value_or(0);
  // `?6` and `?7` go after the five filter values. Example: limit 50 with offset 100 gives the
  // third page of 50.
  Params paged = filter;
  paged.emplace_back(f.limit);
  paged.emplace_back(f.offset);
  // `id DESC` orders entries that share a timestamp, so pages neither overlap nor skip rows.
  tx.each(
      "SELECT id, at, user_id, user_name, action, summary, entity_type, entity_id, ip, "
      "details FROM audit_log " +
          where + "ORDER BY at DESC, id DESC LIMIT ?6 OFFSET ?7",
      paged, [&](const Row& r) { page.items.push_back(read_audit(r)); });
  return page;
}

// "Newest" here means the highest id, not the latest `at`.
std::optional<AuditEntry> last_audit_entry(Tx& tx, const std::string& entity_type,
                                           const std::string& entity_id,
                                           const std::string& action_prefix) {
  std::optional<AuditEntry> entry;
  tx.each(
      "SELECT id, at, user_id, user_name, action, summary, entity_type, entity_id, ip, "
      "details FROM audit_log WHERE entity_type = ?1 AND entity_id = ?2 "
      "AND substr(action, 1, length(?3)) = ?3 ORDER BY id DESC LIMIT 1",
      {entity_type, entity_id, action_prefix}, [&](const Row& r) { entry = read_audit(r); });
  return entry;
}

}  // namespace trevanto::server::store
