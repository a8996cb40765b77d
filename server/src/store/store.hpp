#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "store/db.hpp"
#include "store/records.hpp"

// Every query of the server. Callers hold the transaction; nothing here commits.
namespace trevanto::server::store {

// Brings the schema up to date; true when the database was empty.
bool migrate(Tx& tx);

bool ping(Tx& tx);

std::optional<User> find_user(Tx& tx, int64_t id);
std::optional<User> find_user_by_email(Tx& tx, const std::string& email);
std::vector<User> list_users(Tx& tx);
int64_t count_users(Tx& tx);
int64_t insert_user(Tx& tx, const User& user);

struct Session {
  int64_t user_id = 0;
  std::string expires_at;
};
void insert_session(Tx& tx, const std::string& token_hash, int64_t user_id,
                    const std::string& created_at, const std::string& expires_at);
std::optional<Session> find_session(Tx& tx, const std::string& token_hash);
void extend_session(Tx& tx, const std::string& token_hash, const std::string& expires_at);
void delete_expired_sessions(Tx& tx, const std::string& now);

struct LoginFailures {
  int64_t count = 0;
  std::string last_at;
};
std::optional<LoginFailures> find_login_failures(Tx& tx, const std::string& email);
void record_login_failure(Tx& tx, const std::string& email, const std::string& at);
void clear_login_failures(Tx& tx, const std::string& email);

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
std::vector<Person> list_persons(Tx& tx);
std::vector<BlockedCv> list_blocked_cvs(Tx& tx);
std::vector<CatalogTest> list_catalog_tests(Tx& tx);

int64_t insert_criterion(Tx& tx, const Criterion& c, const std::string& at);

int64_t insert_audit(Tx& tx, const AuditEntry& e);
struct AuditPage {
  std::vector<AuditEntry> items;
  int64_t total = 0;
};
AuditPage query_audit(Tx& tx, const AuditFilter& filter);

}  // namespace trevanto::server::store
