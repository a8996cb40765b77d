#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "records/records.hpp"
#include "store/db.hpp"

// Every query of the server. Callers hold the transaction; nothing here commits.
namespace trevanto::server::store {

using records::AiAnswer;
using records::AiConversation;
using records::AiMessage;
using records::Application;
using records::AuditEntry;
using records::AuditFilter;
using records::BlockedCv;
using records::CatalogTest;
using records::Criterion;
using records::CvFile;
using records::Person;
using records::Position;
using records::Proposal;
using records::Requirement;
using records::Source;
using records::User;

// Brings the schema up to date (or to version `up_to`, for tests of a migration); true when
// the database was empty.
bool migrate(Tx& tx, std::optional<size_t> up_to = std::nullopt);
// How many schema versions this server knows: migrate() brings a database up to this one.
size_t schema_versions();

bool ping(Tx& tx);

std::optional<User> find_user(Tx& tx, int64_t id);
std::optional<User> find_user_by_email(Tx& tx, const std::string& email);
std::vector<User> list_users(Tx& tx);
int64_t count_users(Tx& tx);
int64_t insert_user(Tx& tx, const User& user);

struct Session {
  int64_t user_id = 0;
  std::string expires_at;
  std::string created_at;
};
void insert_session(Tx& tx, const std::string& token_hash, int64_t user_id,
                    const std::string& created_at, const std::string& expires_at);
std::optional<Session> find_session(Tx& tx, const std::string& token_hash);
void extend_session(Tx& tx, const std::string& token_hash, const std::string& expires_at);
void delete_expired_sessions(Tx& tx, const std::string& now);
// Grows once a session ends or an account's access changes (committed), in this process:
// a request that outlives its sign-in check looks again when it has moved.
uint64_t access_changes();
void delete_session(Tx& tx, const std::string& token_hash);
void delete_user_sessions(Tx& tx, int64_t user_id);
void set_user_active(Tx& tx, int64_t user_id, bool active);
void set_user_admin(Tx& tx, int64_t user_id, bool admin);
void set_user_signed_in(Tx& tx, int64_t user_id, const std::string& at);
int64_t count_active_admins(Tx& tx);

// Invitation codes, by the hash of the code; the code itself is never stored.
struct Invitation {
  int64_t id = 0;
  std::string note;
  std::optional<int64_t> created_by;
  std::string created_at;
  std::string expires_at;
  std::optional<std::string> used_at;
  std::optional<int64_t> used_by;
  std::optional<std::string> revoked_at;
};
int64_t insert_invitation(Tx& tx, const std::string& code_hash, const Invitation& i);
std::vector<Invitation> list_invitations(Tx& tx);
std::optional<Invitation> find_invitation(Tx& tx, int64_t id);
std::optional<Invitation> find_invitation_by_code(Tx& tx, const std::string& code_hash);
void mark_invitation_used(Tx& tx, int64_t id, int64_t user_id, const std::string& at);
void revoke_invitation(Tx& tx, int64_t id, const std::string& at);

// The erasure register: ids of erased people and digests of their CVs, nothing else.
void register_erased_person(Tx& tx, int64_t person_id, const std::string& at);
void register_erased_cv(Tx& tx, const std::string& sha256, int64_t person_id,
                        const std::string& at);
bool is_erased_cv(Tx& tx, const std::string& sha256);
// Takes a digest out of the register, so that CV may be uploaded again. False if absent.
bool forget_erased_cv(Tx& tx, const std::string& sha256);
struct ErasedCv {
  std::string sha256;
  std::string erased_at;
};
std::vector<ErasedCv> list_erased_cvs(Tx& tx);
// People of the current records whose id or whose CV's digest is in the register.
std::vector<int64_t> persons_in_erasure_register(Tx& tx);
// Deletes one person's conversations, CV records, blocked-CV entries with their CVs'
// digests, applications and person record; answers the rows deleted per kind.
std::map<std::string, int64_t> delete_person_data(Tx& tx, int64_t person_id);
// Replaces `text` wherever the audit log's summaries and details hold it; answers how many
// entries changed.
int64_t redact_audit(Tx& tx, const std::string& text, const std::string& replacement);
// Drops the details of the audit entries about one entity (type and id).
void clear_audit_details(Tx& tx, const std::string& entity_type, const std::string& entity_id);
// The audit entries about these entities, or whose text holds one of `texts`, oldest first.
std::vector<AuditEntry> audit_entries_naming(Tx& tx, const std::vector<std::string>& person_ids,
                                             const std::vector<std::string>& application_ids,
                                             const std::vector<std::string>& texts);

// Failed sign-in attempts by a key the caller chooses (a client address, an e-mail...).
struct LoginFailures {
  int64_t count = 0;
  std::string last_at;
};
std::optional<LoginFailures> find_login_failures(Tx& tx, const std::string& key);
void record_login_failure(Tx& tx, const std::string& key, const std::string& at);
// Takes back one failure counted before the attempt was checked and found good.
void forget_login_failure(Tx& tx, const std::string& key);
void clear_login_failures(Tx& tx, const std::string& key);
void delete_login_failures_before(Tx& tx, const std::string& at);

// Setting values are JSON texts by key.
std::map<std::string, std::string> load_setting_values(Tx& tx);
void put_setting(Tx& tx, const std::string& key, const std::string& json_value);

std::vector<Position> list_positions(Tx& tx);
std::optional<Position> find_position(Tx& tx, int64_t id);
bool position_folder_taken(Tx& tx, const std::string& folder, int64_t except_id);
int64_t next_sort_order(Tx& tx, std::optional<int64_t> parent_id);
int64_t insert_position(Tx& tx, const Position& p);
void update_position(Tx& tx, const Position& p);
void delete_position(Tx& tx, int64_t id);
// Rewrites the stored paths of a position's CV files from one folder prefix to another.
void move_position_cv_paths(Tx& tx, int64_t position_id, const std::string& from_prefix,
                            const std::string& to_prefix);
int64_t count_subordinates(Tx& tx, int64_t position_id);
int64_t count_position_requirements(Tx& tx, int64_t position_id);
int64_t count_position_applications(Tx& tx, int64_t position_id);

std::vector<Source> list_sources(Tx& tx);
std::optional<Source> find_source(Tx& tx, int64_t id);
int64_t insert_source(Tx& tx, const Source& s);

std::vector<Requirement> list_requirements(Tx& tx);
std::optional<Requirement> find_requirement(Tx& tx, int64_t id);
int64_t insert_requirement(Tx& tx, const Requirement& r);
void update_requirement(Tx& tx, const Requirement& r);

std::vector<Proposal> list_proposals(Tx& tx);
int64_t insert_proposal(Tx& tx, const Proposal& p, const std::string& at,
                        std::optional<int64_t> user_id);

std::vector<Application> list_applications(Tx& tx);
std::optional<Application> find_application(Tx& tx, int64_t id);
// A record whose id is 0 gets a new one; restores keep theirs.
int64_t insert_application(Tx& tx, const Application& a);
void update_application(Tx& tx, const Application& a);
void delete_application(Tx& tx, int64_t id);
void move_person_applications(Tx& tx, int64_t from_person, int64_t to_person);
int64_t count_person_applications(Tx& tx, int64_t person_id);
// Sets the AI status of one application, or of all of a position; answers how many.
int64_t set_ai_status(Tx& tx, int64_t application_id, const std::string& status);
int64_t set_position_ai_status(Tx& tx, int64_t position_id, const std::string& status);

// The AI queue: the oldest application waiting, interrupted ones back in line, failed or
// unclassified ones sent again to `status`. The last two answer how many.
std::optional<int64_t> next_queued_application(Tx& tx);
// A user asked for a new answer: the next classification of the application, or of every
// application of the position, asks the provider even when an answer is kept.
int64_t request_fresh_classification(Tx& tx, int64_t application_id);
int64_t request_fresh_position_classification(Tx& tx, int64_t position_id);
// The provider's answers kept by model, prompt version and CV text. A newer answer to the
// same three replaces the older.
std::optional<AiAnswer> find_ai_answer(Tx& tx, const std::string& model,
                                       const std::string& prompt_version,
                                       const std::string& input_sha256);
void put_ai_answer(Tx& tx, const AiAnswer& a);
std::vector<AiAnswer> list_ai_answers(Tx& tx);
int64_t requeue_interrupted(Tx& tx);
int64_t requeue_unclassified(Tx& tx, const std::string& status);
std::optional<CvFile> find_application_cv(Tx& tx, int64_t application_id);

std::vector<Person> list_persons(Tx& tx);
std::optional<Person> find_person(Tx& tx, int64_t id);
// The first person with this e-mail (any case) or document id, else with this name key.
std::optional<int64_t> find_matching_person(Tx& tx, const std::optional<std::string>& email,
                                            const std::optional<std::string>& document_id,
                                            const std::string& name_key);
int64_t insert_person(Tx& tx, const Person& p, const std::string& name_key);
void update_person(Tx& tx, const Person& p, const std::string& name_key);
void delete_person(Tx& tx, int64_t id);

std::vector<CvFile> list_cv_files(Tx& tx);
std::optional<CvFile> find_cv_file(Tx& tx, int64_t id);
std::optional<CvFile> find_cv_by_content(Tx& tx, int64_t position_id, const std::string& sha256);
// What the folder check needs of one content in one position, from two indexed lookups
// and without the CV's text: whether it is blocked there, and the stored path of the
// first record holding it.
struct HeldContent {
  bool blocked = false;
  std::optional<std::string> stored_path;
};
HeldContent find_held_content(Tx& tx, int64_t position_id, const std::string& sha256);
bool stored_path_taken(Tx& tx, const std::string& path);
int64_t insert_cv_file(Tx& tx, const CvFile& f);
void update_cv_location(Tx& tx, int64_t id, int64_t position_id, const std::string& stored_path);
void delete_cv_file(Tx& tx, int64_t id);

std::vector<BlockedCv> list_blocked_cvs(Tx& tx);
std::optional<BlockedCv> find_blocked_cv(Tx& tx, int64_t id);
std::optional<BlockedCv> find_block(Tx& tx, int64_t position_id, const std::string& sha256);
int64_t insert_blocked_cv(Tx& tx, const BlockedCv& b);
void delete_blocked_cv(Tx& tx, int64_t id);

std::vector<CatalogTest> list_catalog_tests(Tx& tx);
std::optional<CatalogTest> find_catalog_test(Tx& tx, int64_t id);
int64_t insert_catalog_test(Tx& tx, const CatalogTest& t);
void update_catalog_test(Tx& tx, const CatalogTest& t);
void delete_catalog_test(Tx& tx, int64_t id);

// The applications of one person, oldest first.
std::vector<int64_t> person_application_ids(Tx& tx, int64_t person_id);
// Writes what the tests left on an application: evaluation, Excel results and the report.
void update_application_assessment(Tx& tx, const Application& a);

// Conversations in the order they were started, each with its messages in order.
std::vector<AiConversation> list_ai_conversations(Tx& tx);
std::optional<AiConversation> find_ai_conversation(Tx& tx, int64_t id);
int64_t insert_ai_conversation(Tx& tx, const AiConversation& c);
int64_t insert_ai_message(Tx& tx, const AiMessage& m);
void set_ai_message_vote(Tx& tx, int64_t message_id, const std::string& vote,
                         const std::optional<std::string>& note);

std::vector<Criterion> list_criteria(Tx& tx);
int64_t insert_criterion(Tx& tx, const Criterion& c, const std::string& at);

// Business records only: accounts, sessions, settings and the audit log stay.
// Answers the rows deleted per kind.
std::map<std::string, int64_t> delete_business_data(Tx& tx);
// Rows per kind: applications, requirements, sources, criteria.
std::map<std::string, int64_t> count_business_records(Tx& tx);
// Checks references only at commit, so a restore may insert in any order.
void defer_foreign_keys(Tx& tx);
bool user_exists(Tx& tx, int64_t id);
// When the business data last changed; reads (downloads, exports, backups, sign-ins)
// leave it. None before the first change.
std::optional<std::string> last_change_at(Tx& tx);
void mark_data_changed(Tx& tx, const std::string& at);

int64_t insert_audit(Tx& tx, const AuditEntry& e);
struct AuditPage {
  std::vector<AuditEntry> items;
  int64_t total = 0;
};
AuditPage query_audit(Tx& tx, const AuditFilter& filter);
// The newest entry about one entity (type and id) whose action starts with `action_prefix`.
std::optional<AuditEntry> last_audit_entry(Tx& tx, const std::string& entity_type,
                                           const std::string& entity_id,
                                           const std::string& action_prefix);

}  // namespace trevanto::server::store
