#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace trevanto::server::records {

// Storage shapes. Ids are SQLite row ids; the wire carries them as texts.

struct User {
  int64_t id = 0;
  std::string email;
  std::string full_name;
  std::optional<std::string> job_title;
  std::string password_hash;
  bool is_admin = false;
  bool is_active = true;
  std::string created_at;
  std::optional<std::string> last_sign_in_at = std::nullopt;
};

struct Position {
  int64_t id = 0;
  std::string name;
  std::string area;
  std::optional<int64_t> parent_id;
  int64_t sort_order = 0;
  std::string folder_name;
  std::string description;
  std::string required_skills;
  std::string technical_specifications;
  std::string education_profile;
  int64_t min_years_experience = 0;
};

struct Source {
  int64_t id = 0;
  std::string name;
  bool active = true;
  std::string folder_name;
  std::string category;
};

struct Requirement {
  int64_t id = 0;
  int64_t position_id = 0;
  std::string title;
  std::string department;
  std::string status;
  std::string urgency;
  int64_t vacancies = 1;
  int64_t filled_count = 0;
  std::string opened_at;
  int64_t target_days_to_fill = 30;
  std::string context;
  std::string extra_skills;
  std::vector<int64_t> published_source_ids;
};

struct Proposal {
  int64_t source_id = 0;
  int64_t requirement_id = 0;
  int64_t id = 0;
  std::string created_at{};
  std::optional<int64_t> created_by{};
};

// One application joined with its person and CV file.
struct Application {
  int64_t id = 0;
  int64_t person_id = 0;
  int64_t position_id = 0;
  int64_t source_id = 0;
  std::optional<int64_t> requirement_id;
  std::string created_at;
  std::string decision;
  std::optional<double> manager_score;
  std::optional<std::string> manager_notes;
  std::optional<std::string> evaluated_by;
  std::optional<std::string> evaluated_at;
  std::string ai_status;
  std::optional<std::string> ai_verdict;
  std::optional<double> ai_aptitude_score;
  std::optional<std::string> ai_error;
  std::optional<std::string> ai_reason;
  std::string ai_strengths = "[]";
  std::string ai_observations = "[]";
  std::string ai_applied_criteria = "[]";
  std::optional<std::string> ai_model;
  std::optional<std::string> ai_classified_at;
  // What the verdict was given: a digest of the instructions, the position's profile and the
  // criteria; the SHA-256 of the CV text read; the criteria as JSON ({title, weight}).
  std::optional<std::string> ai_prompt_version;
  std::optional<std::string> ai_input_sha256;
  std::string ai_criteria = "[]";
  // Earlier verdicts, newest first, as JSON (see ai_queue.cpp).
  std::string ai_history = "[]";
  // A user asked for a new answer: the next classification asks the provider again.
  bool ai_fresh_requested = false;
  std::optional<std::string> metric_report;
  std::optional<std::string> psych_evaluation;
  std::string excel_test_results = "[]";
  std::optional<int64_t> cv_file_id;
  std::optional<std::string> cv_file_name;
  std::optional<std::string> cv_path;
  std::optional<std::string> cv_uploaded_at;
  std::optional<std::string> cv_uploaded_by;
  std::optional<std::string> cv_origin;
};

struct Person {
  int64_t id = 0;
  std::string full_name;
  std::optional<std::string> first_names;
  std::optional<std::string> last_names;
  std::optional<std::string> document_id;
  std::optional<std::string> email;
  std::optional<std::string> phone;
  std::optional<int64_t> age;
  std::optional<std::string> origin_location;
  std::optional<std::string> university;
  std::optional<std::string> career;
  std::optional<double> years_worked;
  std::string specifications = "[]";
  std::string languages = "[]";
  std::string licenses = "[]";
  std::optional<std::string> work_history_summary;
  std::string created_at{};
};

struct CvFile {
  int64_t id = 0;
  int64_t application_id = 0;
  int64_t position_id = 0;
  std::string original_name;
  std::string stored_path;  // relative to the data folder, under rrhh/
  std::string sha256;
  int64_t size = 0;
  std::string origin;
  std::string uploaded_by;
  std::string uploaded_at;
  std::optional<std::string> text_content;
};

struct BlockedCv {
  int64_t id = 0;
  int64_t position_id = 0;
  std::string sha256;
  std::string original_name;
  std::string deleted_by;
  std::string deleted_at;
};

struct CatalogTest {
  int64_t id = 0;
  std::string name;
  std::string category;
  std::string target_area;
  std::string questions = "[]";
  std::optional<std::string> source_file_name;
  int64_t duration_minutes = 25;
  int64_t passing_score = 75;
  std::string created_at{};
  // JSON list parallel to `questions`: the expected answer of each item, "" for open ones.
  std::string answer_key = "[]";
};

struct Criterion {
  std::string area;
  std::string title;
  std::string rule;
  std::string weight;
  bool is_correction = false;
  std::optional<std::string> wrong_assumption;
  std::optional<int64_t> created_by;
  int64_t id = 0;
  std::string created_at{};
};

struct AiMessage {
  int64_t id = 0;
  int64_t conversation_id = 0;
  std::string role;  // "user" or "assistant"
  std::string content;
  std::optional<std::string> vote;  // "up" or "down"
  std::optional<std::string> feedback_note;
  std::string created_at;
};

struct AiConversation {
  int64_t id = 0;
  int64_t application_id = 0;
  std::optional<std::string> structured_report;  // JSON object text
  std::optional<int64_t> created_by;
  std::string created_at;
  std::vector<AiMessage> messages;  // in order
};

// One answer of the provider, kept so that the same model, prompt version and CV text are
// not asked again.
struct AiAnswer {
  std::string model;
  std::string prompt_version;
  std::string input_sha256;
  std::string content;  // the model's text, read again with parse_classification
  std::string answered_at;
};

struct AuditEntry {
  int64_t id = 0;
  std::string at;
  std::optional<int64_t> user_id;
  std::optional<std::string> user_name;
  std::string action;
  std::string summary;
  std::optional<std::string> entity_type;
  std::optional<std::string> entity_id;
  std::optional<std::string> ip;
  std::optional<std::string> details;
};

struct AuditFilter {
  std::optional<int64_t> user_id;
  std::string action_prefix;
  std::optional<std::string> date_from;
  std::optional<std::string> date_to;
  std::string text;
  int64_t limit = 100;
  int64_t offset = 0;
};

}  // namespace trevanto::server::records
