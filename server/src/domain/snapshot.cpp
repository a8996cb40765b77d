#include "domain/snapshot.hpp"

#include <filesystem>
#include <map>
#include <set>
#include <unordered_map>

#include "domain/audit.hpp"
#include "domain/folder_name.hpp"
#include "domain/kpis.hpp"
#include "domain/settings.hpp"
#include "store/store.hpp"

namespace trevanto::server {

namespace {

using nlohmann::json;

template <class T>
json nullable(const std::optional<T>& v) {
  return v ? json(*v) : json(nullptr);
}

json nullable_id(const std::optional<int64_t>& v) {
  return v ? json(std::to_string(*v)) : json(nullptr);
}

json json_list(const std::string& text) {
  if (text == "[]" || text.empty()) return json::array();
  auto j = json::parse(text, nullptr, false);
  return j.is_array() ? j : json::array();
}

json psych_evaluation(const std::optional<std::string>& text) {
  if (text) {
    auto j = json::parse(*text, nullptr, false);
    if (j.is_object()) return j;
  }
  return {{"status", "No enviada"},  {"accessCode", ""},  {"testBatteryName", ""},
          {"scores", nullptr},       {"averageScore", 0}, {"aptitudeLevel", ""},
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
    const std::vector<store::Person>& persons) {
  std::map<std::string, std::vector<int64_t>> by_key;
  for (const auto& p : persons) {
    if (p.email && !p.email->empty()) by_key["e:" + lower_ascii(*p.email)].push_back(p.id);
    if (p.document_id && !p.document_id->empty()) by_key["d:" + *p.document_id].push_back(p.id);
    if (auto name = normalised_name(p.full_name); !name.empty())
      by_key["n:" + name].push_back(p.id);
  }
  std::unordered_map<int64_t, std::set<int64_t>> same;
  for (const auto& [key, ids] : by_key) {
    for (int64_t a : ids) {
      for (int64_t b : ids) {
        if (a != b) same[a].insert(b);
      }
    }
  }
  return same;
}

struct Lookup {
  std::unordered_map<int64_t, const store::Person*> persons;
  std::unordered_map<int64_t, const store::Position*> positions;
  std::unordered_map<int64_t, const store::Source*> sources;
  std::unordered_map<int64_t, std::vector<const store::Application*>> by_person;
  std::unordered_map<int64_t, std::set<int64_t>> same_persons;
  std::filesystem::path data_dir;
};

json other_applications(const store::Application& a, const Lookup& l) {
  json list = json::array();
  for (const auto* other : l.by_person.at(a.person_id)) {
    if (other->id == a.id) continue;
    auto pos = l.positions.find(other->position_id);
    list.push_back({{"candidateId", std::to_string(other->id)},
                    {"positionName", pos != l.positions.end() ? pos->second->name : ""},
                    {"decision", other->decision}});
  }
  return list;
}

void add_person(json& j, const store::Person& p, const Lookup& l) {
  j["fullName"] = p.full_name;
  j["firstNames"] = nullable(p.first_names);
  j["lastNames"] = nullable(p.last_names);
  j["documentId"] = nullable(p.document_id);
  j["email"] = nullable(p.email);
  j["phone"] = nullable(p.phone);
  j["age"] = nullable(p.age);
  j["originLocation"] = nullable(p.origin_location);
  j["university"] = nullable(p.university);
  j["career"] = nullable(p.career);
  j["yearsWorked"] = nullable(p.years_worked);
  j["specifications"] = json_list(p.specifications);
  j["languages"] = json_list(p.languages);
  j["licenses"] = json_list(p.licenses);
  j["workHistorySummary"] = nullable(p.work_history_summary);
  json same = json::array();
  if (auto it = l.same_persons.find(p.id); it != l.same_persons.end()) {
    for (int64_t id : it->second) same.push_back(std::to_string(id));
  }
  j["possibleSamePersonIds"] = std::move(same);
}

void add_ai(json& j, const store::Application& a) {
  j["aiStatus"] = a.ai_status;
  j["aiVerdict"] = nullable(a.ai_verdict);
  j["aiAptitudeScore"] = nullable(a.ai_aptitude_score);
  j["aiError"] = nullable(a.ai_error);
  j["aiReason"] = nullable(a.ai_reason);
  j["aiStrengths"] = json_list(a.ai_strengths);
  j["aiObservations"] = json_list(a.ai_observations);
  j["aiAppliedCriteria"] = json_list(a.ai_applied_criteria);
  j["aiModel"] = nullable(a.ai_model);
  j["aiClassifiedAt"] = nullable(a.ai_classified_at);
}

void add_cv(json& j, const store::Application& a, const Lookup& l) {
  j["cvFileId"] = nullable_id(a.cv_file_id);
  j["cvFileName"] = nullable(a.cv_file_name);
  j["cvPath"] = nullable(a.cv_path);
  std::error_code ec;
  j["cvMissing"] = a.cv_path.has_value() && !std::filesystem::exists(l.data_dir / *a.cv_path, ec);
  j["cvUploadedAt"] = nullable(a.cv_uploaded_at);
  j["cvUploadedBy"] = nullable(a.cv_uploaded_by);
  j["cvOrigin"] = nullable(a.cv_origin);
}

json candidate_json(const store::Application& a, const Lookup& l) {
  json j = {{"id", std::to_string(a.id)}, {"personId", std::to_string(a.person_id)}};
  if (auto p = l.persons.find(a.person_id); p != l.persons.end()) add_person(j, *p->second, l);
  j["otherApplications"] = other_applications(a, l);
  auto pos = l.positions.find(a.position_id);
  auto src = l.sources.find(a.source_id);
  j["positionId"] = std::to_string(a.position_id);
  j["targetRoleTitle"] = pos != l.positions.end() ? pos->second->name : "";
  j["sourceBoardId"] = std::to_string(a.source_id);
  j["sourceBoardName"] = src != l.sources.end() ? src->second->name : "";
  j["requirementId"] = nullable_id(a.requirement_id);
  j["createdAt"] = a.created_at;
  j["decision"] = a.decision;
  j["managerScore"] = nullable(a.manager_score);
  j["managerNotes"] = nullable(a.manager_notes);
  j["evaluatedBy"] = nullable(a.evaluated_by);
  j["evaluatedAt"] = nullable(a.evaluated_at);
  add_ai(j, a);
  if (a.metric_report) {
    auto report = json::parse(*a.metric_report, nullptr, false);
    if (report.is_object()) j["metricReport"] = std::move(report);
  }
  j["psychEvaluation"] = psych_evaluation(a.psych_evaluation);
  j["excelTestResults"] = json_list(a.excel_test_results);
  add_cv(j, a, l);
  return j;
}

json position_json(const store::Position& p, int64_t open_requirements, int64_t candidates) {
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

json requirement_json(const store::Requirement& r, const Lookup& l) {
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

json source_json(const store::Source& s, const SourceCounts& c) {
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
                const std::vector<store::Application>& applications) {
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

json blocked_json(const store::BlockedCv& b) {
  return {{"id", std::to_string(b.id)},
          {"originalName", b.original_name},
          {"positionId", std::to_string(b.position_id)},
          {"deletedBy", b.deleted_by},
          {"deletedAt", b.deleted_at}};
}

json test_json(const store::CatalogTest& t) {
  return {{"id", std::to_string(t.id)},
          {"name", t.name},
          {"category", t.category},
          {"targetArea", t.target_area},
          {"questions", json_list(t.questions)},
          {"sourceFileName", nullable(t.source_file_name)}};
}

}  // namespace

json build_snapshot(store::Tx& tx, const Actor& actor, const ServerConfig& config) {
  const Settings settings = read_settings(tx);
  const auto positions = store::list_positions(tx);
  const auto sources = store::list_sources(tx);
  const auto requirements = store::list_requirements(tx);
  const auto proposals = store::list_proposals(tx);
  const auto applications = store::list_applications(tx);
  const auto persons = store::list_persons(tx);

  Lookup l;
  l.data_dir = config.data_dir;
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
  json candidate_list = json::array();
  for (const auto& a : applications) {
    ++candidates[a.position_id];
    auto& c = source_counts[a.source_id];
    ++c.received;
    if (a.ai_verdict == "Pre-aprobado") ++c.shortlisted;
    if (a.decision == "Contratado") ++c.hired;
    candidate_list.push_back(candidate_json(a, l));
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

  return {{"currentUser",
           {{"id", std::to_string(actor.user_id)},
            {"fullName", actor.full_name},
            {"jobTitle", nullable(actor.job_title)},
            {"isAdmin", actor.is_admin}}},
          {"companyName", settings.company_name},
          {"hrChiefName", settings.hr_chief_name},
          {"settings", settings_json(settings, config)},
          {"aiQueue", queue_json(settings, config, applications)},
          {"kpis", compute_kpis(requirements, applications, sources, proposals.size())},
          {"candidates", std::move(candidate_list)},
          {"positions", std::move(position_list)},
          {"jobNeeds", std::move(requirement_list)},
          {"jobBoards", std::move(source_list)},
          {"blockedCvFiles", std::move(blocked_list)},
          {"testCatalog", std::move(tests)},
          {"aiConversations", json::array()}};
}

json snapshot(Services& services, const Actor& actor) {
  auto tx = services.db.read();
  return build_snapshot(tx, actor, services.config);
}

json ai_queue(store::Tx& tx, const ServerConfig& config) {
  return queue_json(read_settings(tx), config, store::list_applications(tx));
}

json apply_change(Services& services, const Actor& actor,
                  const std::function<Change(store::Tx&)>& body) {
  Change change;
  {
    auto tx = services.db.write();
    change = body(tx);
    record_audit(tx, actor, change.audit);
    tx.commit();
  }
  services.changed();
  json answer = std::move(change.extra);
  answer["state"] = snapshot(services, actor);
  return answer;
}

}  // namespace trevanto::server
