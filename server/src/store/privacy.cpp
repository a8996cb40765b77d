/*
 * Stores and reads invitations by code hash, keeps the erasure register of erased people and CV
 * digests, and removes or scrubs what the database holds about one person. Invitations are read
 * back through one shared column list and row reader. delete_person_data deletes the person's rows
 * table by table, children first, and answers a count per table. redact_audit and
 * clear_audit_details scrub the audit log, and audit_entries_naming gathers the entries that name
 * a person, once each, in time order.
 */
#include <algorithm>
#include <set>

#include "store/store.hpp"

namespace trevanto::server::store {

namespace {

// Column order matches the indexes in read_invitation; the trailing space lets callers append a
// WHERE or ORDER BY clause. code_hash is never read back.
constexpr const char* kInvitationColumns =
    "SELECT id, note, created_by, created_at, expires_at, used_at, used_by, revoked_at "
    "FROM invitations ";

Invitation read_invitation(const Row& r) {
  return Invitation{r.integer(0),  r.text(1),        r.opt_integer(2), r.text(3),
                    r.text(4),     r.opt_text(5),    r.opt_integer(6), r.opt_text(7)};
}

}  // namespace

// used_at, used_by and revoked_at start NULL; the answer is the new id, which AUTOINCREMENT never
// hands out twice.
int64_t insert_invitation(Tx& tx, const std::string& code_hash, const Invitation& i) {
  tx.exec(
      "INSERT INTO invitations (code_hash, note, created_by, created_at, expires_at) "
      "VALUES (?, ?, ?, ?, ?)",
      {code_hash, i.note, i.created_by, i.created_at, i.expires_at});
  return tx.last_insert_id();
}

std::vector<Invitation> list_invitations(Tx& tx) {
  std::vector<Invitation> list;
  // Newest first; id orders invitations created at the same instant.
  tx.each(std::string(kInvitationColumns) + "ORDER BY created_at DESC, id DESC", {},
          [&](const Row& r) { list.push_back(read_invitation(r)); });
  return list;
}

std::optional<Invitation> find_invitation(Tx& tx, int64_t id) {
  std::optional<Invitation> found;
  tx.each(std::string(kInvitationColumns) + "WHERE id = ?", {id},
          [&](const Row& r) { found = read_invitation(r); });
  return found;
}

std::optional<Invitation> find_invitation_by_code(Tx& tx, const std::string& code_hash) {
  std::optional<Invitation> found;
  // code_hash is UNIQUE, so at most one row sets found.
  tx.each(std::string(kInvitationColumns) + "WHERE code_hash = ?", {code_hash},
          [&](const Row& r) { found = read_invitation(r); });
  return found;
}

void mark_invitation_used(Tx& tx, int64_t id, int64_t user_id, const std::string& at) {
  tx.exec("UPDATE invitations SET used_at = ?, used_by = ? WHERE id = ?", {at, user_id, id});
}

void revoke_invitation(Tx& tx, int64_t id, const std::string& at) {
  // Revoking an invitation already revoked changes nothing, so the first revocation time stays.
  tx.exec("UPDATE invitations SET revoked_at = ? WHERE id = ? AND revoked_at IS NULL", {at, id});
}

void register_erased_person(Tx& tx, int64_t person_id, const std::string& at) {
  // person_id is the key: a second erasure of the same person keeps the first erased_at.
  tx.exec("INSERT OR IGNORE INTO erased_persons (person_id, erased_at) VALUES (?, ?)",
          {person_id, at});
}

void register_erased_cv(Tx& tx, const std::string& sha256, int64_t person_id,
                        const std::string& at) {
  // Likewise for a digest already registered: the first person and time are kept.
  tx.exec("INSERT OR IGNORE INTO erased_cvs (sha256, person_id, erased_at) VALUES (?, ?, ?)",
          {sha256, person_id, at});
}

bool is_erased_cv(Tx& tx, const std::string& sha256) {
  return tx.scalar("SELECT 1 FROM erased_cvs WHERE sha256 = ?", {sha256}).has_value();
}

bool forget_erased_cv(Tx& tx, const std::string& sha256) {
  tx.exec("DELETE FROM erased_cvs WHERE sha256 = ?", {sha256});
  // False when the digest was not in the register.
  return tx.changes() > 0;
}

std::vector<ErasedCv> list_erased_cvs(Tx& tx) {
  std::vector<ErasedCv> list;
  tx.each("SELECT sha256, erased_at FROM erased_cvs ORDER BY erased_at DESC, sha256", {},
          [&](const Row& r) { list.push_back({r.text(0), r.text(1)}); });
  return list;
}

std::vector<int64_t> persons_in_erasure_register(Tx& tx) {
  std::vector<int64_t> ids;
  // The first part lists only registered ids whose person row still exists; the second finds
  // people holding a CV whose digest is registered. UNION drops duplicates and ORDER BY 1 sorts
  // ids ascending.
  tx.each(
      "SELECT id FROM persons WHERE id IN (SELECT person_id FROM erased_persons) "
      "UNION SELECT a.person_id FROM applications a JOIN cv_files f ON f.application_id = a.id "
      "WHERE f.sha256 IN (SELECT sha256 FROM erased_cvs) ORDER BY 1",
      {}, [&](const Row& r) { ids.push_back(r.integer(0)); });
  return ids;
}

std::map<std::string, int64_t> delete_person_data(Tx& tx, int64_t person_id) {
  // One parameter serves every step; the ai_answers step names it twice as ?1.
  const Params person = {person_id};
  // Children before parents; the subqueries name the person's applications.
  const std::pair<const char*, const char*> steps[] = {
      {"aiMessages",
       "DELETE FROM ai_messages WHERE conversation_id IN (SELECT c.id FROM ai_conversations c "
       "JOIN applications a ON a.id = c.application_id WHERE a.person_id = ?)"},
      {"aiConversations",
       "DELETE FROM ai_conversations WHERE application_id IN "
       "(SELECT id FROM applications WHERE person_id = ?)"},
      // The provider's kept answers about the person's CV texts hold what the CVs said.
      {"aiAnswers",
       "DELETE FROM ai_answers WHERE input_sha256 IN (SELECT ai_input_sha256 FROM applications "
       "WHERE person_id = ?1 UNION SELECT json_extract(h.value, '$.inputSha256') "
       "FROM applications a, json_each(a.ai_history) h WHERE a.person_id = ?1)"},
      {"blockedCvFiles",
       "DELETE FROM blocked_cv_files WHERE sha256 IN (SELECT f.sha256 FROM cv_files f "
       "JOIN applications a ON a.id = f.application_id WHERE a.person_id = ?)"},
      {"cvFiles",
       "DELETE FROM cv_files WHERE application_id IN "
       "(SELECT id FROM applications WHERE person_id = ?)"},
      {"applications", "DELETE FROM applications WHERE person_id = ?"},
      {"persons", "DELETE FROM persons WHERE id = ?"},
  };
  std::map<std::string, int64_t> counts;
  // Order matters: ai_answers and blocked_cv_files are found through applications and cv_files, so
  // they go before those rows. Each count is what its own DELETE removed, e.g. two applications
  // with one CV each give cvFiles 2, applications 2, persons 1.
  for (const auto& [kind, sql] : steps) {
    tx.exec(sql, person);
    counts[kind] = tx.changes();
  }
  return counts;
}

int64_t redact_audit(Tx& tx, const std::string& text, const std::string& replacement) {
  // An empty text would make instr match every entry.
  if (text.empty()) return 0;
  // Both columns are rewritten in each matched row; a NULL details stays NULL, and the answer
  // counts rows, not replacements.
  tx.exec(
      "UPDATE audit_log SET summary = replace(summary, ?1, ?2), "
      "details = replace(details, ?1, ?2) "
      "WHERE instr(summary, ?1) > 0 OR instr(details, ?1) > 0",
      {text, replacement});
  return tx.changes();
}

void clear_audit_details(Tx& tx, const std::string& entity_type, const std::string& entity_id) {
  tx.exec("UPDATE audit_log SET details = NULL WHERE entity_type = ? AND entity_id = ?",
          {entity_type, entity_id});
}

std::vector<AuditEntry> audit_entries_naming(Tx& tx, const std::vector<std::string>& person_ids,
                                             const std::vector<std::string>& application_ids,
                                             const std::vector<std::string>& texts) {
  std::vector<AuditEntry> entries;
  // An entry matched by several ids or texts is kept once.
  std::set<int64_t> seen;
  auto collect = [&](std::string_view where, const Params& params) {
    tx.each(
        "SELECT id, at, user_id, user_name, action, summary, entity_type, entity_id, ip, "
        "details FROM audit_log " +
            std::string(where) + " ORDER BY at, id",
        params, [&](const Row& r) {
          AuditEntry e{r.integer(0), r.text(1),     r.opt_integer(2), r.opt_text(3), r.text(4),
                       r.text(5),    r.opt_text(6), r.opt_text(7),    r.opt_text(8), r.opt_text(9)};
          if (seen.insert(e.id).second) entries.push_back(std::move(e));
        });
  };
  for (const auto& id : person_ids) {
    collect("WHERE entity_type = 'person' AND entity_id = ?", {id});
  }
  for (const auto& id : application_ids) {
    // Application ids are logged under the entity type candidate.
    collect("WHERE entity_type = 'candidate' AND entity_id = ?", {id});
  }
  for (const auto& text : texts) {
    // Empty texts are skipped for the same reason as in redact_audit.
    if (!text.empty()) collect("WHERE instr(summary, ?1) > 0 OR instr(details, ?1) > 0", {text});
  }
  // Each query orders only its own matches; this puts the merged list in time order, with id
  // breaking ties.
  std::sort(entries.begin(), entries.end(),
            [](const AuditEntry& a, const AuditEntry& b) { return a.at < b.at || (a.at == b.at && a.id < b.id); });
  return entries;
}

}  // namespace trevanto::server::store
