#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_out.hpp"
#include "records/records.hpp"
#include "records/settings.hpp"
#include "records/vocabulary.hpp"

// The JSON members of each stored record, named once. The snapshot and the backup write a
// record by walking its members with a writer, a restore reads and checks it by walking the
// same members with a reader, so a new field is one edit here. A member function takes the
// visitor and the record (const when writing); the visitor offers, per kind of member:
//   id, opt_id, ids           row ids, texts on the wire
//   text, opt_text            opt_*: null when unset
//   choice, opt_choice        a text from a fixed vocabulary; opt_choice is absent when unset
//   integer(name, v, min), opt_integer, defaulted (absent in older backups: keeps the default;
//                             an integer, a text or a boolean)
//   number, opt_number, boolean
//   texts                     a list of texts held as a vector
//   text_list, any_list       a list held as its stored JSON text
//   opt_object                an object held as its stored JSON text, absent when unset
// Members that only one of snapshot and backup carries (counts, names looked up, the
// application's references) are written by that caller around these.
namespace trevanto::server::records {

template <class V, class P>
void position_members(V& v, P& p) {
  v.id("id", p.id);
  v.text("name", p.name);
  v.text("area", p.area);
  v.opt_id("parentId", p.parent_id);
  v.integer("sortOrder", p.sort_order, 0);
  v.text("folderName", p.folder_name);
  v.text("description", p.description);
  v.text("requiredSkills", p.required_skills);
  v.text("technicalSpecifications", p.technical_specifications);
  v.text("educationProfile", p.education_profile);
  v.integer("minYearsExperience", p.min_years_experience, 0);
}

template <class V, class S>
void source_members(V& v, S& s) {
  v.id("id", s.id);
  v.text("name", s.name);
  v.boolean("active", s.active);
  v.text("folderName", s.folder_name);
  v.text("category", s.category);
}

template <class V, class R>
void requirement_members(V& v, R& r) {
  v.id("id", r.id);
  v.id("positionId", r.position_id);
  v.text("title", r.title);
  v.text("department", r.department);
  v.choice("status", r.status, kRequirementStatuses);
  v.choice("urgency", r.urgency, kUrgencies);
  v.integer("vacancies", r.vacancies, 1);
  v.integer("filledCount", r.filled_count, 0);
  v.text("openedAt", r.opened_at);
  v.integer("targetDaysToFill", r.target_days_to_fill, 1);
  v.text("context", r.context);
  v.text("extraSkills", r.extra_skills);
  v.ids("publishedSourceIds", r.published_source_ids);
}

template <class V, class P>
void proposal_members(V& v, P& p) {
  v.id("id", p.id);
  v.id("sourceId", p.source_id);
  v.id("requirementId", p.requirement_id);
  v.text("createdAt", p.created_at);
}

// What is known of the person; the snapshot writes it inside each of their applications.
template <class V, class P>
void person_members(V& v, P& p) {
  v.text("fullName", p.full_name);
  v.opt_text("firstNames", p.first_names);
  v.opt_text("lastNames", p.last_names);
  v.opt_text("documentId", p.document_id);
  v.opt_text("email", p.email);
  v.opt_text("phone", p.phone);
  v.opt_integer("age", p.age);
  v.opt_text("originLocation", p.origin_location);
  v.opt_text("university", p.university);
  v.opt_text("career", p.career);
  v.opt_number("yearsWorked", p.years_worked);
  v.text_list("specifications", p.specifications);
  v.text_list("languages", p.languages);
  v.text_list("licenses", p.licenses);
  v.opt_text("workHistorySummary", p.work_history_summary);
}

// The application's own record but for its references (which the snapshot names apart) and
// its psychological evaluation (which the snapshot always shows, "No enviada" when unset).
template <class V, class A>
void application_members(V& v, A& a) {
  v.text("createdAt", a.created_at);
  v.choice("decision", a.decision, kDecisions);
  v.opt_number("managerScore", a.manager_score);
  v.opt_text("managerNotes", a.manager_notes);
  v.opt_text("evaluatedBy", a.evaluated_by);
  v.opt_text("evaluatedAt", a.evaluated_at);
  v.choice("aiStatus", a.ai_status, kAiStatuses);
  v.opt_text("aiVerdict", a.ai_verdict);
  v.opt_number("aiAptitudeScore", a.ai_aptitude_score);
  v.opt_text("aiError", a.ai_error);
  v.opt_text("aiReason", a.ai_reason);
  v.text_list("aiStrengths", a.ai_strengths);
  v.text_list("aiObservations", a.ai_observations);
  v.text_list("aiAppliedCriteria", a.ai_applied_criteria);
  v.opt_text("aiModel", a.ai_model);
  v.opt_text("aiClassifiedAt", a.ai_classified_at);
  v.opt_text("aiPromptVersion", a.ai_prompt_version);
  v.opt_text("aiInputSha256", a.ai_input_sha256);
  v.any_list("aiCriteria", a.ai_criteria);
  v.any_list("aiHistory", a.ai_history);
  v.opt_object("metricReport", a.metric_report);
  v.any_list("excelTestResults", a.excel_test_results);
}

template <class V, class F>
void cv_file_members(V& v, F& f) {
  v.id("id", f.id);
  v.id("applicationId", f.application_id);
  v.id("positionId", f.position_id);
  v.text("originalName", f.original_name);
  v.text("storedPath", f.stored_path);
  v.text("sha256", f.sha256);
  v.integer("size", f.size, 0);
  v.text("origin", f.origin);
  v.text("uploadedBy", f.uploaded_by);
  v.text("uploadedAt", f.uploaded_at);
  v.opt_text("textContent", f.text_content);
}

template <class V, class B>
void blocked_cv_members(V& v, B& b) {
  v.id("id", b.id);
  v.id("positionId", b.position_id);
  v.text("sha256", b.sha256);
  v.text("originalName", b.original_name);
  v.text("deletedBy", b.deleted_by);
  v.text("deletedAt", b.deleted_at);
}

template <class V, class C>
void criterion_members(V& v, C& c) {
  v.id("id", c.id);
  v.text("area", c.area);
  v.text("title", c.title);
  v.text("rule", c.rule);
  v.choice("weight", c.weight, kCriterionWeights);
  v.boolean("isCorrection", c.is_correction);
  v.opt_text("wrongAssumption", c.wrong_assumption);
  v.text("createdAt", c.created_at);
}

// The answer key stays out of the snapshot: the backup writes it apart.
template <class V, class T>
void catalog_test_members(V& v, T& t) {
  v.id("id", t.id);
  v.text("name", t.name);
  v.text("category", t.category);
  v.text("targetArea", t.target_area);
  v.any_list("questions", t.questions);
  v.opt_text("sourceFileName", t.source_file_name);
  v.defaulted("durationMinutes", t.duration_minutes);
  v.defaulted("passingScore", t.passing_score);
  v.defaulted("createdAt", t.created_at);
}

template <class V, class M>
void ai_message_members(V& v, M& m) {
  v.id("id", m.id);
  v.choice("role", m.role, kMessageRoles);
  v.text("content", m.content);
  v.opt_choice("vote", m.vote, kVotes);
  v.opt_text("feedbackNote", m.feedback_note);
  v.text("createdAt", m.created_at);
}

// Its messages follow, each with `ai_message_members`.
template <class V, class C>
void ai_conversation_members(V& v, C& c) {
  v.id("id", c.id);
  v.id("candidateId", c.application_id);
  v.opt_object("structuredReport", c.structured_report);
  v.text("createdAt", c.created_at);
}

// Kept in backups only: the snapshot does not show the answers the AI queue keeps.
template <class V, class A>
void ai_answer_members(V& v, A& a) {
  v.text("model", a.model);
  v.text("promptVersion", a.prompt_version);
  v.text("inputSha256", a.input_sha256);
  v.text("content", a.content);
  v.text("answeredAt", a.answered_at);
}

template <class V, class S>
void settings_members(V& v, S& s) {
  v.text("companyName", s.company_name);
  v.defaulted("hrChiefName", s.hr_chief_name);
  v.boolean("aiEnabled", s.ai_enabled);
  v.text("aiModel", s.ai_model);
  v.texts("aiFallbackModels", s.ai_fallback_models);
  v.integer("aiPreapproveThreshold", s.ai_preapprove_threshold, 50);
}

// Writes members into an object already opened on `out`.
class RecordWriter {
 public:
  explicit RecordWriter(JsonOut& out) : out_(out) {}

  void id(const char* k, int64_t v) { out_.key(k).id(v); }
  void opt_id(const char* k, const std::optional<int64_t>& v) { out_.key(k).id(v); }
  void ids(const char* k, const std::vector<int64_t>& v) {
    out_.key(k).open('[');
    for (int64_t id : v) {
      out_.comma_for_item();
      out_.id(id);
    }
    out_.close(']');
  }
  void text(const char* k, const std::string& v) { out_.key(k).text(v); }
  void opt_text(const char* k, const std::optional<std::string>& v) { out_.key(k).text(v); }
  void choice(const char* k, const std::string& v, const std::set<std::string>&) {
    out_.key(k).text(v);
  }
  void opt_choice(const char* k, const std::optional<std::string>& v,
                  const std::set<std::string>&) {
    if (v) out_.key(k).text(*v);
  }
  void integer(const char* k, int64_t v, int64_t) { out_.key(k).integer(v); }
  void opt_integer(const char* k, const std::optional<int64_t>& v) { out_.key(k).integer(v); }
  void defaulted(const char* k, int64_t v) { out_.key(k).integer(v); }
  void defaulted(const char* k, const std::string& v) { out_.key(k).text(v); }
  void defaulted(const char* k, bool v) { out_.key(k).boolean(v); }
  void number(const char* k, double v) { out_.key(k).number(v); }
  void opt_number(const char* k, const std::optional<double>& v) { out_.key(k).number(v); }
  void boolean(const char* k, bool v) { out_.key(k).boolean(v); }
  void texts(const char* k, const std::vector<std::string>& v) {
    out_.key(k).open('[');
    for (const auto& t : v) {
      out_.comma_for_item();
      out_.text(t);
    }
    out_.close(']');
  }
  void text_list(const char* k, const std::string& v) { out_.key(k).raw_list(v); }
  void any_list(const char* k, const std::string& v) { out_.key(k).raw_list(v); }
  void opt_object(const char* k, const std::optional<std::string>& v) {
    if (v && v->starts_with('{')) out_.key(k).raw(*v);
  }

 private:
  JsonOut& out_;
};

// `record` as one JSON object with the members `members` walks.
template <class Record, class Members>
void write_record(JsonOut& out, const Record& record, Members&& members) {
  out.open('{');
  RecordWriter w(out);
  members(w, record);
  out.close('}');
}

}  // namespace trevanto::server::records
