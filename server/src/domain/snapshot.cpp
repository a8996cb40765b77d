#include "domain/snapshot.hpp"

#include <charconv>
#include <filesystem>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "ai/cv_text.hpp"
#include "base/json_text.hpp"
#include "base/names.hpp"
#include "domain/audit.hpp"
#include "domain/kpis.hpp"
#include "domain/settings.hpp"
#include "domain/test_catalog.hpp"
#include "store/cv_store.hpp"
#include "store/store.hpp"

namespace trevanto::server {

namespace {

using nlohmann::json;

// Placeholders for text spliced into a dumped object: a member whose value is one of these
// strings is replaced by the given JSON text. The NUL keeps user text from ever matching.
const std::string kCandidatesSlot = std::string(1, '\0') + "candidates";
constexpr size_t kMaxSamePersonHints = 10;
// About what one candidate takes in the answer; only sizes the buffer.
constexpr size_t kBytesPerCandidate = 1600;

template <class T>
json nullable(const std::optional<T>& v) {
  return v ? json(*v) : json(nullptr);
}

json nullable_id(const std::optional<int64_t>& v) {
  return v ? json(std::to_string(*v)) : json(nullptr);
}

json psych_evaluation(const std::optional<std::string>& text) {
  if (text) {
    auto j = json::parse(*text, nullptr, false);
    if (j.is_object()) return j;
  }
  return {{"status", "No enviada"},  {"accessCode", ""},        {"testBatteryName", ""},
          {"scores", nullptr},       {"averageScore", nullptr}, {"aptitudeLevel", ""},
          {"aiPsychObservation", ""}};
}

std::string lower_ascii(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return s;
}

// Persons who may be one and the same: same e-mail, same document id or same name.
std::unordered_map<int64_t, std::set<int64_t>> possible_same_persons(
    const std::vector<records::Person>& persons) {
  const std::string unknown = normalised_name(ai::kUnknownName);
  std::map<std::string, std::vector<int64_t>> by_key;
  for (const auto& p : persons) {
    if (p.email && !p.email->empty()) by_key["e:" + lower_ascii(*p.email)].push_back(p.id);
    if (p.document_id && !p.document_id->empty()) by_key["d:" + *p.document_id].push_back(p.id);
    if (auto name = normalised_name(p.full_name); !name.empty() && name != unknown)
      by_key["n:" + name].push_back(p.id);
  }
  // A hint for a person to look at, not a census: a very common name stops at a few.
  std::unordered_map<int64_t, std::set<int64_t>> same;
  for (const auto& [key, ids] : by_key) {
    for (int64_t a : ids) {
      auto& hints = same[a];
      for (int64_t b : ids) {
        if (hints.size() >= kMaxSamePersonHints) break;
        if (a != b) hints.insert(b);
      }
    }
  }
  std::erase_if(same, [](const auto& entry) { return entry.second.empty(); });
  return same;
}

struct Lookup {
  std::unordered_map<int64_t, const records::Person*> persons;
  std::unordered_map<int64_t, const records::Position*> positions;
  std::unordered_map<int64_t, const records::Source*> sources;
  std::unordered_map<int64_t, std::vector<const records::Application*>> by_person;
  std::unordered_map<int64_t, std::set<int64_t>> same_persons;
  std::unordered_set<std::string> present_cv_paths;
};

// Candidates are most of the snapshot; they are written straight to text, which costs a
// fraction of building and freeing a JSON tree of them.
class JsonOut {
 public:
  explicit JsonOut(std::string& out) : out_(out) {}

  JsonOut& key(std::string_view k) {
    out_ += first_ ? "\"" : ",\"";
    out_ += k;
    out_ += "\":";
    first_ = false;
    return *this;
  }
  void open(char c) {
    out_ += c;
    first_ = true;
  }
  void close(char c) {
    out_ += c;
    first_ = false;
  }
  void comma_for_item() {
    if (!first_) out_ += ',';
    first_ = false;
  }
  void null() { out_ += "null"; }
  void boolean(bool v) { out_ += v ? "true" : "false"; }
  void integer(int64_t v) { out_ += std::to_string(v); }
  void number(double v) {
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, ec == std::errc() ? end : buf);
  }
  void text(std::string_view v);
  void text(const std::string& v) { text(std::string_view(v)); }
  void text(const char* v) { text(std::string_view(v)); }
  void text(const std::optional<std::string>& v) { v ? text(std::string_view(*v)) : null(); }
  void id(int64_t v) {
    out_ += '"';
    integer(v);
    out_ += '"';
  }
  void id(const std::optional<int64_t>& v) { v ? id(*v) : null(); }
  void number(const std::optional<double>& v) { v ? number(*v) : null(); }
  void integer(const std::optional<int64_t>& v) { v ? integer(*v) : null(); }
  // Stored JSON texts, written by this server with json::dump.
  void raw_list(const std::string& v) { out_ += !v.empty() && v.front() == '[' ? v : "[]"; }
  void raw(std::string_view v) { out_ += v; }

 private:
  std::string& out_;
  bool first_ = true;
};

// Escapes as JSON and replaces invalid UTF-8 with U+FFFD, as json::dump's replace does.
void JsonOut::text(std::string_view v) {
  static const char* hex = "0123456789abcdef";
  out_ += '"';
  for (size_t i = 0; i < v.size();) {
    auto c = static_cast<unsigned char>(v[i]);
    if (c < 0x80) {
      if (c == '"' || c == '\\') {
        out_ += '\\';
        out_ += static_cast<char>(c);
      } else if (c < 0x20) {
        out_ += "\\u00";
        out_ += hex[c >> 4];
        out_ += hex[c & 15];
      } else {
        out_ += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    size_t n = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    bool valid = n > 0 && i + n <= v.size();
    for (size_t k = 1; valid && k < n; ++k) {
      valid = (static_cast<unsigned char>(v[i + k]) & 0xC0) == 0x80;
    }
    if (valid) {
      out_.append(v.substr(i, n));
      i += n;
    } else {
      out_ += "\xEF\xBF\xBD";
      ++i;
    }
  }
  out_ += '"';
}

void write_other_applications(JsonOut& w, const records::Application& a, const Lookup& l) {
  w.open('[');
  for (const auto* other : l.by_person.at(a.person_id)) {
    if (other->id == a.id) continue;
    auto pos = l.positions.find(other->position_id);
    w.comma_for_item();
    w.open('{');
    w.key("candidateId").id(other->id);
    w.key("positionName").text(pos != l.positions.end() ? pos->second->name : "");
    w.key("decision").text(other->decision);
    w.close('}');
  }
  w.close(']');
}

void write_person(JsonOut& w, const records::Person& p, const Lookup& l) {
  w.key("fullName").text(p.full_name);
  w.key("firstNames").text(p.first_names);
  w.key("lastNames").text(p.last_names);
  w.key("documentId").text(p.document_id);
  w.key("email").text(p.email);
  w.key("phone").text(p.phone);
  w.key("age").integer(p.age);
  w.key("originLocation").text(p.origin_location);
  w.key("university").text(p.university);
  w.key("career").text(p.career);
  w.key("yearsWorked").number(p.years_worked);
  w.key("specifications").raw_list(p.specifications);
  w.key("languages").raw_list(p.languages);
  w.key("licenses").raw_list(p.licenses);
  w.key("workHistorySummary").text(p.work_history_summary);
  w.key("possibleSamePersonIds").open('[');
  if (auto it = l.same_persons.find(p.id); it != l.same_persons.end()) {
    for (int64_t id : it->second) {
      w.comma_for_item();
      w.id(id);
    }
  }
  w.close(']');
}

void write_ai(JsonOut& w, const records::Application& a) {
  w.key("aiStatus").text(a.ai_status);
  w.key("aiVerdict").text(a.ai_verdict);
  w.key("aiAptitudeScore").number(a.ai_aptitude_score);
  w.key("aiError").text(a.ai_error);
  w.key("aiReason").text(a.ai_reason);
  w.key("aiStrengths").raw_list(a.ai_strengths);
  w.key("aiObservations").raw_list(a.ai_observations);
  w.key("aiAppliedCriteria").raw_list(a.ai_applied_criteria);
  w.key("aiModel").text(a.ai_model);
  w.key("aiClassifiedAt").text(a.ai_classified_at);
}

void write_cv(JsonOut& w, const records::Application& a, const Lookup& l) {
  w.key("cvFileId").id(a.cv_file_id);
  w.key("cvFileName").text(a.cv_file_name);
  w.key("cvPath").text(a.cv_path);
  w.key("cvMissing").boolean(a.cv_path.has_value() && !l.present_cv_paths.contains(*a.cv_path));
  w.key("cvUploadedAt").text(a.cv_uploaded_at);
  w.key("cvUploadedBy").text(a.cv_uploaded_by);
  w.key("cvOrigin").text(a.cv_origin);
}

const std::string kNoPsychEvaluation = psych_evaluation(std::nullopt).dump();

void write_candidate(JsonOut& w, const records::Application& a, const Lookup& l) {
  w.open('{');
  w.key("id").id(a.id);
  w.key("personId").id(a.person_id);
  if (auto p = l.persons.find(a.person_id); p != l.persons.end()) write_person(w, *p->second, l);
  w.key("otherApplications");
  write_other_applications(w, a, l);
  auto pos = l.positions.find(a.position_id);
  auto src = l.sources.find(a.source_id);
  w.key("positionId").id(a.position_id);
  w.key("targetRoleTitle").text(pos != l.positions.end() ? pos->second->name : "");
  w.key("sourceBoardId").id(a.source_id);
  w.key("sourceBoardName").text(src != l.sources.end() ? src->second->name : "");
  w.key("requirementId").id(a.requirement_id);
  w.key("createdAt").text(a.created_at);
  w.key("decision").text(a.decision);
  w.key("managerScore").number(a.manager_score);
  w.key("managerNotes").text(a.manager_notes);
  w.key("evaluatedBy").text(a.evaluated_by);
  w.key("evaluatedAt").text(a.evaluated_at);
  write_ai(w, a);
  if (a.metric_report && a.metric_report->starts_with('{')) {
    w.key("metricReport").raw(*a.metric_report);
  }
  w.key("psychEvaluation")
      .raw(a.psych_evaluation && a.psych_evaluation->starts_with('{') ? *a.psych_evaluation
                                                                      : kNoPsychEvaluation);
  w.key("excelTestResults").raw_list(a.excel_test_results);
  write_cv(w, a, l);
  w.close('}');
}

json position_json(const records::Position& p, int64_t open_requirements, int64_t candidates) {
  return {{"id", std::to_string(p.id)},
          {"name", p.name},
          {"area", p.area},
          {"parentId", nullable_id(p.parent_id)},
          {"sortOrder", p.sort_order},
          {"folderName", p.folder_name},
          {"description", p.description},
          {"requiredSkills", p.required_skills},
          {"technicalSpecifications", p.technical_specifications},
          {"educationProfile", p.education_profile},
          {"minYearsExperience", p.min_years_experience},
          {"openRequirementsCount", open_requirements},
          {"candidatesCount", candidates}};
}

json requirement_json(const records::Requirement& r, const Lookup& l) {
  json ids = json::array(), names = json::array();
  for (int64_t id : r.published_source_ids) {
    ids.push_back(std::to_string(id));
    if (auto s = l.sources.find(id); s != l.sources.end()) names.push_back(s->second->name);
  }
  return {{"id", std::to_string(r.id)},
          {"positionId", std::to_string(r.position_id)},
          {"title", r.title},
          {"department", r.department},
          {"status", r.status},
          {"urgency", r.urgency},
          {"vacancies", r.vacancies},
          {"filledCount", r.filled_count},
          {"openedAt", r.opened_at},
          {"targetDaysToFill", r.target_days_to_fill},
          {"context", r.context},
          {"extraSkills", r.extra_skills},
          {"publishedSourceIds", std::move(ids)},
          {"publishedBoards", std::move(names)}};
}

struct SourceCounts {
  int64_t proposals = 0, received = 0, shortlisted = 0, hired = 0;
};

json source_json(const records::Source& s, const SourceCounts& c) {
  return {{"id", std::to_string(s.id)},
          {"name", s.name},
          {"active", s.active},
          {"folderName", s.folder_name},
          {"category", s.category},
          {"proposalsSent", c.proposals},
          {"candidatesReceived", c.received},
          {"shortlistedCount", c.shortlisted},
          {"hiredCount", c.hired}};
}

json settings_json(const Settings& s, const ServerConfig& config) {
  return {{"companyName", s.company_name},
          {"hrChiefName", s.hr_chief_name},
          {"aiEnabled", s.ai_enabled},
          {"aiConfigured", config.ai_api_key.has_value()},
          {"aiModel", s.ai_model},
          {"aiFallbackModels", s.ai_fallback_models},
          {"aiPreapproveThreshold", s.ai_preapprove_threshold}};
}

json queue_json(const Settings& s, const ServerConfig& config,
                const std::vector<records::Application>& applications) {
  std::map<std::string, int64_t> by_status;
  for (const auto& a : applications) ++by_status[a.ai_status];
  bool running = s.ai_enabled && config.ai_api_key.has_value();
  return {{"aiEnabled", running},
          {"queued", by_status["En cola"]},
          {"processing", by_status["Procesando"]},
          {"errors", by_status["Error IA"]},
          {"sinIa", by_status["Sin IA"]},
          {"pausedUntil", nullable(s.ai_paused_until)},
          {"model", running ? json(s.ai_model) : json(nullptr)}};
}

json blocked_json(const records::BlockedCv& b) {
  return {{"id", std::to_string(b.id)},
          {"originalName", b.original_name},
          {"positionId", std::to_string(b.position_id)},
          {"deletedBy", b.deleted_by},
          {"deletedAt", b.deleted_at}};
}

json test_json(const records::CatalogTest& t) {
  return catalog_test_json(t);
}

json conversation_json(const records::AiConversation& c) {
  json messages = json::array();
  for (const auto& m : c.messages) {
    json message = {{"id", std::to_string(m.id)},
                    {"role", m.role},
                    {"content", m.content},
                    {"createdAt", m.created_at}};
    if (m.vote) message["vote"] = *m.vote;
    messages.push_back(std::move(message));
  }
  json out = {{"id", std::to_string(c.id)},
              {"candidateId", std::to_string(c.application_id)},
              {"createdAt", c.created_at},
              {"messages", std::move(messages)}};
  if (c.structured_report) {
    auto report = json::parse(*c.structured_report, nullptr, false);
    if (report.is_object()) out["structuredReport"] = std::move(report);
  }
  return out;
}

}  // namespace

void append_snapshot(store::Tx& tx, const Actor& actor, const ServerConfig& config,
                     const store::CvStore& files, std::string& answer) {
  const Settings settings = read_settings(tx);
  const auto positions = store::list_positions(tx);
  const auto sources = store::list_sources(tx);
  const auto requirements = store::list_requirements(tx);
  const auto proposals = store::list_proposals(tx);
  const auto applications = store::list_applications(tx);
  const auto persons = store::list_persons(tx);

  Lookup l;
  l.present_cv_paths = files.present_paths();
  for (const auto& p : persons) l.persons[p.id] = &p;
  for (const auto& p : positions) l.positions[p.id] = &p;
  for (const auto& s : sources) l.sources[s.id] = &s;
  for (const auto& a : applications) l.by_person[a.person_id].push_back(&a);
  l.same_persons = possible_same_persons(persons);

  std::unordered_map<int64_t, int64_t> open_requirements, candidates;
  std::unordered_map<int64_t, SourceCounts> source_counts;
  for (const auto& r : requirements) {
    if (r.status == "Abierto") ++open_requirements[r.position_id];
  }
  for (const auto& p : proposals) ++source_counts[p.source_id].proposals;
  for (const auto& a : applications) {
    ++candidates[a.position_id];
    auto& c = source_counts[a.source_id];
    ++c.received;
    if (a.ai_verdict == "Pre-aprobado") ++c.shortlisted;
    if (a.decision == "Contratado") ++c.hired;
  }

  json position_list = json::array(), requirement_list = json::array(), source_list = json::array(),
       blocked_list = json::array(), tests = json::array();
  for (const auto& p : positions) {
    position_list.push_back(position_json(p, open_requirements[p.id], candidates[p.id]));
  }
  for (const auto& r : requirements) requirement_list.push_back(requirement_json(r, l));
  for (const auto& s : sources) source_list.push_back(source_json(s, source_counts[s.id]));
  for (const auto& b : store::list_blocked_cvs(tx)) blocked_list.push_back(blocked_json(b));
  for (const auto& t : store::list_catalog_tests(tx)) tests.push_back(test_json(t));
  json conversations = json::array();
  for (const auto& c : store::list_ai_conversations(tx)) {
    conversations.push_back(conversation_json(c));
  }

  json rest = {{"currentUser",
                {{"id", std::to_string(actor.user_id)},
                 {"fullName", actor.full_name},
                 {"jobTitle", nullable(actor.job_title)},
                 {"isAdmin", actor.is_admin}}},
               {"companyName", settings.company_name},
               {"hrChiefName", settings.hr_chief_name},
               {"settings", settings_json(settings, config)},
               {"aiQueue", queue_json(settings, config, applications)},
               {"kpis", compute_kpis(requirements, applications, sources, proposals.size())},
               {"candidates", kCandidatesSlot},
               {"positions", std::move(position_list)},
               {"jobNeeds", std::move(requirement_list)},
               {"jobBoards", std::move(source_list)},
               {"blockedCvFiles", std::move(blocked_list)},
               {"testCatalog", std::move(tests)},
               {"aiConversations", std::move(conversations)}};

  // The candidates are most of the answer: they are written straight into it, in one
  // buffer sized up front, rather than built apart and copied in.
  const std::string frame = json_text(rest);
  const std::string marker = json_text(json(kCandidatesSlot));
  const size_t at = frame.find(marker);
  answer.reserve(answer.size() + frame.size() + applications.size() * kBytesPerCandidate);
  answer.append(frame, 0, at);
  answer += '[';
  JsonOut out(answer);
  for (const auto& a : applications) {
    out.comma_for_item();
    write_candidate(out, a, l);
  }
  answer += ']';
  answer.append(frame, at + marker.size());
}

std::string build_snapshot(store::Tx& tx, const Actor& actor, const ServerConfig& config,
                           const store::CvStore& files) {
  std::string out;
  append_snapshot(tx, actor, config, files, out);
  return out;
}

std::string snapshot(Services& services, const Actor& actor) {
  auto tx = services.db.read();
  return build_snapshot(tx, actor, services.config, services.files);
}

json ai_queue(store::Tx& tx, const ServerConfig& config) {
  return queue_json(read_settings(tx), config, store::list_applications(tx));
}

}  // namespace trevanto::server
