#include "domain/datacenter.hpp"

#include <map>
#include <set>

#include "base/clock.hpp"
#include "base/names.hpp"
#include "domain/errors.hpp"
#include "domain/organisation.hpp"
#include "domain/settings.hpp"
#include "store/cv_store.hpp"
#include "store/file_journal.hpp"
#include "store/store.hpp"

namespace trevanto::server {

namespace {

using nlohmann::json;

const std::set<std::string> kDecisions = {"Pendiente de revisión", "Aprobado", "Rechazado",
                                          "Contratado"};
const std::set<std::string> kAiStatuses = {"En cola",  "Procesando", "Clasificado",
                                           "Error IA", "Sin texto",  "Sin IA"};
const std::set<std::string> kRequirementStatuses = {"Abierto", "Cubierto", "Cancelado"};
const std::set<std::string> kUrgencies = {"Urgente", "Media", "Planificada"};
const std::set<std::string> kWeights = {"Prioritario", "Importante", "Deseable"};

json id_text(int64_t id) {
  return std::to_string(id);
}

json opt_id_text(const std::optional<int64_t>& id) {
  return id ? id_text(*id) : json(nullptr);
}

template <class T>
json nullable(const std::optional<T>& v) {
  return v ? json(*v) : json(nullptr);
}

json parsed(const std::string& text) {
  return json::parse(text, nullptr, false);
}

json opt_parsed(const std::optional<std::string>& text) {
  return text ? parsed(*text) : json(nullptr);
}

[[noreturn]] void invalid(const std::string& where, const std::string& what) {
  fail_validation("backup", "El respaldo no es válido: " + where + " " + what + ".");
}

// One record of the backup, read member by member; a wrong member names where it is.
class Record {
 public:
  Record(const json& j, std::string where) : j_(j), where_(std::move(where)) {
    if (!j_.is_object()) invalid(where_, "no es un objeto");
  }

  std::string text(const char* k) const {
    auto v = opt_text(k);
    if (!v) invalid(at(k), "falta o no es un texto");
    return *v;
  }
  std::optional<std::string> opt_text(const char* k) const {
    if (absent(k)) return std::nullopt;
    if (!j_[k].is_string()) invalid(at(k), "no es un texto");
    return j_[k].get<std::string>();
  }
  std::string one_of(const char* k, const std::set<std::string>& values) const {
    std::string v = text(k);
    if (!values.contains(v)) invalid(at(k), "tiene un valor desconocido «" + v + "»");
    return v;
  }
  int64_t integer(const char* k, int64_t min = 0) const {
    auto v = opt_integer(k);
    if (!v) invalid(at(k), "falta o no es un número entero");
    if (*v < min) invalid(at(k), "es menor que " + std::to_string(min));
    return *v;
  }
  std::optional<int64_t> opt_integer(const char* k) const {
    if (absent(k)) return std::nullopt;
    if (!j_[k].is_number_integer()) invalid(at(k), "no es un número entero");
    return j_[k].get<int64_t>();
  }
  std::optional<double> opt_number(const char* k) const {
    if (absent(k)) return std::nullopt;
    if (!j_[k].is_number()) invalid(at(k), "no es un número");
    return j_[k].get<double>();
  }
  bool boolean(const char* k) const {
    if (absent(k) || !j_[k].is_boolean()) invalid(at(k), "falta o no es verdadero o falso");
    return j_[k].get<bool>();
  }
  int64_t id(const char* k) const {
    auto v = opt_id(k);
    if (!v) invalid(at(k), "falta o no es un identificador");
    return *v;
  }
  std::optional<int64_t> opt_id(const char* k) const {
    if (absent(k)) return std::nullopt;
    const json& v = j_[k];
    std::optional<int64_t> id;
    if (v.is_string()) id = parse_id(v.get<std::string>());
    if (v.is_number_integer() && v.get<int64_t>() > 0) id = v.get<int64_t>();
    if (!id) invalid(at(k), "no es un identificador");
    return id;
  }
  std::vector<int64_t> ids(const char* k) const {
    std::vector<int64_t> out;
    if (absent(k)) return out;
    if (!j_[k].is_array()) invalid(at(k), "no es una lista");
    for (const auto& v : j_[k]) {
      std::optional<int64_t> id;
      if (v.is_string()) id = parse_id(v.get<std::string>());
      if (v.is_number_integer() && v.get<int64_t>() > 0) id = v.get<int64_t>();
      if (!id) invalid(at(k), "tiene un identificador no válido");
      out.push_back(*id);
    }
    return out;
  }
  // A list of texts, stored as its JSON text.
  std::string text_list(const char* k) const {
    if (absent(k)) return "[]";
    const json& v = j_[k];
    if (!v.is_array()) invalid(at(k), "no es una lista");
    for (const auto& item : v) {
      if (!item.is_string()) invalid(at(k), "no es una lista de textos");
    }
    return v.dump();
  }
  std::string any_list(const char* k) const {
    if (absent(k)) return "[]";
    if (!j_[k].is_array()) invalid(at(k), "no es una lista");
    return j_[k].dump();
  }
  std::optional<std::string> opt_object(const char* k) const {
    if (absent(k)) return std::nullopt;
    if (!j_[k].is_object()) invalid(at(k), "no es un objeto");
    return j_[k].dump();
  }
  const std::string& where() const { return where_; }

 private:
  bool absent(const char* k) const { return !j_.contains(k) || j_[k].is_null(); }
  std::string at(const char* k) const { return where_ + "." + k; }
  const json& j_;
  std::string where_;
};

// Each record of one list, with a unique id.
template <class F>
void each_record(const json& data, const char* list, std::set<int64_t>& ids, F&& read) {
  if (!data.contains(list)) return;
  const json& items = data[list];
  if (!items.is_array()) invalid(list, "no es una lista");
  for (size_t i = 0; i < items.size(); ++i) {
    Record r(items[i], std::string(list) + "[" + std::to_string(i) + "]");
    int64_t id = r.id("id");
    if (!ids.insert(id).second) invalid(r.where(), "repite el id " + std::to_string(id));
    read(r, id);
  }
}

void require_ref(const Record& r, const char* member, const std::set<int64_t>& ids,
                 std::optional<int64_t> id) {
  if (id && !ids.contains(*id)) {
    invalid(r.where() + "." + member, "apunta a un registro que no está en el respaldo");
  }
}

void require_folder(const Record& r, const std::string& folder, std::set<std::string>& seen) {
  if (folder.empty() || folder_name(folder) != folder) {
    invalid(r.where() + ".folderName", "no es un nombre de carpeta válido");
  }
  if (!seen.insert(folder).second) invalid(r.where() + ".folderName", "está repetido");
}

// Everything a restore writes, read and checked before anything is touched.
struct Restore {
  Settings settings;
  bool has_settings = false;
  std::vector<records::Position> positions;
  std::vector<records::Source> sources;
  std::vector<records::Requirement> requirements;
  std::vector<records::Proposal> proposals;
  std::vector<records::Person> persons;
  std::vector<records::Application> applications;
  std::vector<records::CvFile> cv_files;
  std::vector<records::BlockedCv> blocked;
  std::vector<records::Criterion> criteria;
  std::vector<records::CatalogTest> tests;
  std::vector<records::AiConversation> conversations;
};

void read_settings_record(const json& data, Restore& out) {
  if (!data.contains("settings")) return;
  Record r(data["settings"], "settings");
  out.has_settings = true;
  Settings& s = out.settings;
  s.company_name = r.text("companyName");
  if (s.company_name.empty()) invalid("settings.companyName", "está vacío");
  s.hr_chief_name = r.opt_text("hrChiefName").value_or("");
  s.ai_enabled = r.boolean("aiEnabled");
  s.ai_model = r.text("aiModel");
  s.ai_fallback_models =
      json::parse(r.text_list("aiFallbackModels")).get<std::vector<std::string>>();
  s.ai_preapprove_threshold = r.integer("aiPreapproveThreshold", 50);
  if (s.ai_fallback_models.size() > 2 || s.ai_preapprove_threshold > 95) {
    invalid("settings", "tiene valores de IA fuera de sus límites");
  }
}

void read_organisation(const json& data, Restore& out,
                       std::map<std::string, std::set<int64_t>>& ids) {
  std::set<std::string> folders;
  each_record(data, "positions", ids["positions"], [&](const Record& r, int64_t id) {
    records::Position p{id,
                        r.text("name"),
                        r.text("area"),
                        r.opt_id("parentId"),
                        r.integer("sortOrder"),
                        r.text("folderName"),
                        r.text("description"),
                        r.text("requiredSkills"),
                        r.text("technicalSpecifications"),
                        r.text("educationProfile"),
                        r.integer("minYearsExperience")};
    require_folder(r, p.folder_name, folders);
    out.positions.push_back(p);
  });
  std::map<int64_t, std::optional<int64_t>> parents;
  for (const auto& p : out.positions) parents[p.id] = p.parent_id;
  for (const auto& p : out.positions) {
    if (p.parent_id && !parents.contains(*p.parent_id)) {
      invalid("positions", "tiene un puesto superior que no está en el respaldo");
    }
    std::optional<int64_t> at = p.parent_id;
    for (size_t steps = 0; at; at = parents[*at]) {
      if (++steps > parents.size()) invalid("positions", "forma un ciclo de puestos superiores");
    }
  }
  folders.clear();
  each_record(data, "sources", ids["sources"], [&](const Record& r, int64_t id) {
    records::Source s{id, r.text("name"), r.boolean("active"), r.text("folderName"),
                      r.text("category")};
    require_folder(r, s.folder_name, folders);
    out.sources.push_back(s);
  });
  each_record(data, "requirements", ids["requirements"], [&](const Record& r, int64_t id) {
    records::Requirement q;
    q.id = id;
    q.position_id = r.id("positionId");
    require_ref(r, "positionId", ids["positions"], q.position_id);
    q.title = r.text("title");
    q.department = r.text("department");
    q.status = r.one_of("status", kRequirementStatuses);
    q.urgency = r.one_of("urgency", kUrgencies);
    q.vacancies = r.integer("vacancies", 1);
    q.filled_count = r.integer("filledCount");
    q.opened_at = r.text("openedAt");
    q.target_days_to_fill = r.integer("targetDaysToFill", 1);
    q.context = r.text("context");
    q.extra_skills = r.text("extraSkills");
    q.published_source_ids = r.ids("publishedSourceIds");
    for (auto s : q.published_source_ids) require_ref(r, "publishedSourceIds", ids["sources"], s);
    out.requirements.push_back(q);
  });
  each_record(data, "proposals", ids["proposals"], [&](const Record& r, int64_t id) {
    records::Proposal p{r.id("sourceId"), r.id("requirementId"), id, r.text("createdAt"),
                        std::nullopt};
    require_ref(r, "sourceId", ids["sources"], p.source_id);
    require_ref(r, "requirementId", ids["requirements"], p.requirement_id);
    out.proposals.push_back(p);
  });
}

void read_people(const json& data, Restore& out, std::map<std::string, std::set<int64_t>>& ids) {
  each_record(data, "persons", ids["persons"], [&](const Record& r, int64_t id) {
    out.persons.push_back(records::Person{
        id, r.text("fullName"), r.opt_text("firstNames"), r.opt_text("lastNames"),
        r.opt_text("documentId"), r.opt_text("email"), r.opt_text("phone"), r.opt_integer("age"),
        r.opt_text("originLocation"), r.opt_text("university"), r.opt_text("career"),
        r.opt_number("yearsWorked"), r.text_list("specifications"), r.text_list("languages"),
        r.text_list("licenses"), r.opt_text("workHistorySummary"), r.text("createdAt")});
  });
  each_record(data, "applications", ids["applications"], [&](const Record& r, int64_t id) {
    records::Application a;
    a.id = id;
    a.person_id = r.id("personId");
    a.position_id = r.id("positionId");
    a.source_id = r.id("sourceId");
    a.requirement_id = r.opt_id("requirementId");
    require_ref(r, "personId", ids["persons"], a.person_id);
    require_ref(r, "positionId", ids["positions"], a.position_id);
    require_ref(r, "sourceId", ids["sources"], a.source_id);
    require_ref(r, "requirementId", ids["requirements"], a.requirement_id);
    a.created_at = r.text("createdAt");
    a.decision = r.one_of("decision", kDecisions);
    a.manager_score = r.opt_number("managerScore");
    a.manager_notes = r.opt_text("managerNotes");
    a.evaluated_by = r.opt_text("evaluatedBy");
    a.evaluated_at = r.opt_text("evaluatedAt");
    a.ai_status = r.one_of("aiStatus", kAiStatuses);
    a.ai_verdict = r.opt_text("aiVerdict");
    a.ai_aptitude_score = r.opt_number("aiAptitudeScore");
    a.ai_error = r.opt_text("aiError");
    a.ai_reason = r.opt_text("aiReason");
    a.ai_strengths = r.text_list("aiStrengths");
    a.ai_observations = r.text_list("aiObservations");
    a.ai_applied_criteria = r.text_list("aiAppliedCriteria");
    a.ai_model = r.opt_text("aiModel");
    a.ai_classified_at = r.opt_text("aiClassifiedAt");
    a.metric_report = r.opt_object("metricReport");
    a.psych_evaluation = r.opt_object("psychEvaluation");
    a.excel_test_results = r.any_list("excelTestResults");
    out.applications.push_back(a);
  });
}

void read_files_and_rest(const json& data, Restore& out,
                         std::map<std::string, std::set<int64_t>>& ids) {
  std::set<int64_t> with_file;
  std::set<std::string> paths;
  each_record(data, "cvFiles", ids["cvFiles"], [&](const Record& r, int64_t id) {
    records::CvFile f{id,
                      r.id("applicationId"),
                      r.id("positionId"),
                      r.text("originalName"),
                      r.text("storedPath"),
                      r.text("sha256"),
                      r.integer("size"),
                      r.text("origin"),
                      r.text("uploadedBy"),
                      r.text("uploadedAt"),
                      r.opt_text("textContent")};
    require_ref(r, "applicationId", ids["applications"], f.application_id);
    require_ref(r, "positionId", ids["positions"], f.position_id);
    if (!with_file.insert(f.application_id).second) invalid(r.where(), "repite la postulación");
    if (!store::CvStore::is_valid_path(f.stored_path) || !paths.insert(f.stored_path).second) {
      invalid(r.where() + ".storedPath", "no es una ruta válida dentro de rrhh/");
    }
    out.cv_files.push_back(f);
  });
  each_record(data, "blockedCvFiles", ids["blockedCvFiles"], [&](const Record& r, int64_t id) {
    records::BlockedCv b{id,
                         r.id("positionId"),
                         r.text("sha256"),
                         r.text("originalName"),
                         r.text("deletedBy"),
                         r.text("deletedAt")};
    require_ref(r, "positionId", ids["positions"], b.position_id);
    out.blocked.push_back(b);
  });
  each_record(data, "criteria", ids["criteria"], [&](const Record& r, int64_t id) {
    out.criteria.push_back(
        records::Criterion{r.text("area"), r.text("title"), r.text("rule"),
                           r.one_of("weight", kWeights), r.boolean("isCorrection"),
                           r.opt_text("wrongAssumption"), std::nullopt, id, r.text("createdAt")});
  });
  each_record(data, "tests", ids["tests"], [&](const Record& r, int64_t id) {
    records::CatalogTest t{id,
                           r.text("name"),
                           r.text("category"),
                           r.text("targetArea"),
                           r.any_list("questions"),
                           r.opt_text("sourceFileName")};
    // Backups made before tests had these fields take the defaults.
    t.duration_minutes = r.opt_integer("durationMinutes").value_or(t.duration_minutes);
    t.passing_score = r.opt_integer("passingScore").value_or(t.passing_score);
    t.created_at = r.opt_text("createdAt").value_or("");
    t.answer_key = r.text_list("answerKey");
    out.tests.push_back(std::move(t));
  });
}

const std::set<std::string> kRoles = {"user", "assistant"};
const std::set<std::string> kVotes = {"up", "down"};

void read_conversations(const json& data, Restore& out,
                        std::map<std::string, std::set<int64_t>>& ids) {
  each_record(data, "aiConversations", ids["aiConversations"], [&](const Record& r, int64_t id) {
    records::AiConversation c{id,           r.id("candidateId"), r.opt_object("structuredReport"),
                              std::nullopt, r.text("createdAt"), {}};
    require_ref(r, "candidateId", ids["applications"], c.application_id);
    json messages = json::parse(r.any_list("messages"));
    each_record({{"messages", messages}}, "messages", ids["aiMessages"],
                [&](const Record& m, int64_t message_id) {
                  c.messages.push_back(
                      {message_id, id, m.one_of("role", kRoles), m.text("content"),
                       m.opt_text("vote") ? std::optional(m.one_of("vote", kVotes)) : std::nullopt,
                       m.opt_text("feedbackNote"), m.text("createdAt")});
                });
    out.conversations.push_back(std::move(c));
  });
}

Restore read_backup(const json& backup) {
  if (!backup.is_object() || !backup.contains("version") ||
      !backup["version"].is_number_integer() || backup["version"].get<int64_t>() != 1 ||
      !backup.contains("data") || !backup["data"].is_object()) {
    fail_validation("backup", "El archivo no es un respaldo válido de Trevanto");
  }
  const json& data = backup["data"];
  Restore out;
  std::map<std::string, std::set<int64_t>> ids;
  read_settings_record(data, out);
  read_organisation(data, out, ids);
  read_people(data, out, ids);
  read_files_and_rest(data, out, ids);
  read_conversations(data, out, ids);
  return out;
}

void write_restore(store::Tx& tx, const Restore& in) {
  store::defer_foreign_keys(tx);
  for (const auto& p : in.positions) store::insert_position(tx, p);
  for (const auto& s : in.sources) store::insert_source(tx, s);
  for (const auto& r : in.requirements) store::insert_requirement(tx, r);
  for (const auto& p : in.proposals) store::insert_proposal(tx, p, p.created_at, std::nullopt);
  for (const auto& p : in.persons) store::insert_person(tx, p, normalised_name(p.full_name));
  for (const auto& a : in.applications) store::insert_application(tx, a);
  for (const auto& f : in.cv_files) store::insert_cv_file(tx, f);
  for (const auto& b : in.blocked) store::insert_blocked_cv(tx, b);
  for (const auto& c : in.criteria) store::insert_criterion(tx, c, c.created_at);
  for (const auto& t : in.tests) store::insert_catalog_test(tx, t);
  for (const auto& c : in.conversations) {
    store::insert_ai_conversation(tx, c);
    for (const auto& m : c.messages) store::insert_ai_message(tx, m);
  }
  if (in.has_settings) {
    Settings s = in.settings;
    s.ai_paused_until = read_settings(tx).ai_paused_until;
    write_settings(tx, s);
  }
}

json backup_settings(const Settings& s) {
  return {{"companyName", s.company_name},
          {"hrChiefName", s.hr_chief_name},
          {"aiEnabled", s.ai_enabled},
          {"aiModel", s.ai_model},
          {"aiFallbackModels", s.ai_fallback_models},
          {"aiPreapproveThreshold", s.ai_preapprove_threshold}};
}

void backup_organisation(store::Tx& tx, json& data) {
  for (const auto& p : store::list_positions(tx)) {
    data["positions"].push_back({{"id", id_text(p.id)},
                                 {"name", p.name},
                                 {"area", p.area},
                                 {"parentId", opt_id_text(p.parent_id)},
                                 {"sortOrder", p.sort_order},
                                 {"folderName", p.folder_name},
                                 {"description", p.description},
                                 {"requiredSkills", p.required_skills},
                                 {"technicalSpecifications", p.technical_specifications},
                                 {"educationProfile", p.education_profile},
                                 {"minYearsExperience", p.min_years_experience}});
  }
  for (const auto& s : store::list_sources(tx)) {
    data["sources"].push_back({{"id", id_text(s.id)},
                               {"name", s.name},
                               {"active", s.active},
                               {"folderName", s.folder_name},
                               {"category", s.category}});
  }
  for (const auto& r : store::list_requirements(tx)) {
    json published = json::array();
    for (auto id : r.published_source_ids) published.push_back(id_text(id));
    data["requirements"].push_back({{"id", id_text(r.id)},
                                    {"positionId", id_text(r.position_id)},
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
                                    {"publishedSourceIds", published}});
  }
  for (const auto& p : store::list_proposals(tx)) {
    data["proposals"].push_back({{"id", id_text(p.id)},
                                 {"sourceId", id_text(p.source_id)},
                                 {"requirementId", id_text(p.requirement_id)},
                                 {"createdAt", p.created_at}});
  }
}

void backup_people(store::Tx& tx, json& data) {
  for (const auto& p : store::list_persons(tx)) {
    data["persons"].push_back({{"id", id_text(p.id)},
                               {"fullName", p.full_name},
                               {"firstNames", nullable(p.first_names)},
                               {"lastNames", nullable(p.last_names)},
                               {"documentId", nullable(p.document_id)},
                               {"email", nullable(p.email)},
                               {"phone", nullable(p.phone)},
                               {"age", nullable(p.age)},
                               {"originLocation", nullable(p.origin_location)},
                               {"university", nullable(p.university)},
                               {"career", nullable(p.career)},
                               {"yearsWorked", nullable(p.years_worked)},
                               {"specifications", parsed(p.specifications)},
                               {"languages", parsed(p.languages)},
                               {"licenses", parsed(p.licenses)},
                               {"workHistorySummary", nullable(p.work_history_summary)},
                               {"createdAt", p.created_at}});
  }
  for (const auto& a : store::list_applications(tx)) {
    data["applications"].push_back({{"id", id_text(a.id)},
                                    {"personId", id_text(a.person_id)},
                                    {"positionId", id_text(a.position_id)},
                                    {"sourceId", id_text(a.source_id)},
                                    {"requirementId", opt_id_text(a.requirement_id)},
                                    {"createdAt", a.created_at},
                                    {"decision", a.decision},
                                    {"managerScore", nullable(a.manager_score)},
                                    {"managerNotes", nullable(a.manager_notes)},
                                    {"evaluatedBy", nullable(a.evaluated_by)},
                                    {"evaluatedAt", nullable(a.evaluated_at)},
                                    {"aiStatus", a.ai_status},
                                    {"aiVerdict", nullable(a.ai_verdict)},
                                    {"aiAptitudeScore", nullable(a.ai_aptitude_score)},
                                    {"aiError", nullable(a.ai_error)},
                                    {"aiReason", nullable(a.ai_reason)},
                                    {"aiStrengths", parsed(a.ai_strengths)},
                                    {"aiObservations", parsed(a.ai_observations)},
                                    {"aiAppliedCriteria", parsed(a.ai_applied_criteria)},
                                    {"aiModel", nullable(a.ai_model)},
                                    {"aiClassifiedAt", nullable(a.ai_classified_at)},
                                    {"metricReport", opt_parsed(a.metric_report)},
                                    {"psychEvaluation", opt_parsed(a.psych_evaluation)},
                                    {"excelTestResults", parsed(a.excel_test_results)}});
  }
}

void backup_files_and_rest(store::Tx& tx, json& data) {
  for (const auto& f : store::list_cv_files(tx)) {
    data["cvFiles"].push_back({{"id", id_text(f.id)},
                               {"applicationId", id_text(f.application_id)},
                               {"positionId", id_text(f.position_id)},
                               {"originalName", f.original_name},
                               {"storedPath", f.stored_path},
                               {"sha256", f.sha256},
                               {"size", f.size},
                               {"origin", f.origin},
                               {"uploadedBy", f.uploaded_by},
                               {"uploadedAt", f.uploaded_at},
                               {"textContent", nullable(f.text_content)}});
  }
  for (const auto& b : store::list_blocked_cvs(tx)) {
    data["blockedCvFiles"].push_back({{"id", id_text(b.id)},
                                      {"positionId", id_text(b.position_id)},
                                      {"sha256", b.sha256},
                                      {"originalName", b.original_name},
                                      {"deletedBy", b.deleted_by},
                                      {"deletedAt", b.deleted_at}});
  }
  for (const auto& c : store::list_criteria(tx)) {
    data["criteria"].push_back({{"id", id_text(c.id)},
                                {"area", c.area},
                                {"title", c.title},
                                {"rule", c.rule},
                                {"weight", c.weight},
                                {"isCorrection", c.is_correction},
                                {"wrongAssumption", nullable(c.wrong_assumption)},
                                {"createdAt", c.created_at}});
  }
  for (const auto& t : store::list_catalog_tests(tx)) {
    data["tests"].push_back({{"id", id_text(t.id)},
                             {"name", t.name},
                             {"category", t.category},
                             {"targetArea", t.target_area},
                             {"questions", parsed(t.questions)},
                             {"sourceFileName", nullable(t.source_file_name)},
                             {"durationMinutes", t.duration_minutes},
                             {"passingScore", t.passing_score},
                             {"createdAt", t.created_at},
                             {"answerKey", parsed(t.answer_key)}});
  }
}

void backup_conversations(store::Tx& tx, json& data) {
  for (const auto& c : store::list_ai_conversations(tx)) {
    json messages = json::array();
    for (const auto& m : c.messages) {
      messages.push_back({{"id", id_text(m.id)},
                          {"role", m.role},
                          {"content", m.content},
                          {"vote", nullable(m.vote)},
                          {"feedbackNote", nullable(m.feedback_note)},
                          {"createdAt", m.created_at}});
    }
    data["aiConversations"].push_back({{"id", id_text(c.id)},
                                       {"candidateId", id_text(c.application_id)},
                                       {"structuredReport", opt_parsed(c.structured_report)},
                                       {"createdAt", c.created_at},
                                       {"messages", std::move(messages)}});
  }
}

void require_word(const std::optional<std::string>& confirm, const char* word) {
  if (confirm != word) {
    fail_validation("confirm", std::string("Escribe ") + word + " para confirmar.");
  }
}

int64_t total(const std::map<std::string, int64_t>& counts) {
  int64_t sum = 0;
  for (const auto& [kind, n] : counts) sum += n;
  return sum;
}

}  // namespace

json datacenter_status(store::Tx& tx, const store::CvStore& files) {
  auto counts = store::count_business_records(tx);
  return {{"mode", "servidor"},
          {"lastSavedAt", nullable(store::last_change_at(tx))},
          {"totalRecords", total(counts)},
          {"candidatesCount", counts["applications"]},
          {"vacanciesCount", counts["requirements"]},
          {"boardsCount", counts["sources"]},
          {"criteriaCount", counts["criteria"]},
          {"storagePath", std::filesystem::absolute(files.root()).string()}};
}

json make_backup(store::Tx& tx) {
  json data = json::object();
  for (const char* list :
       {"positions", "sources", "requirements", "proposals", "persons", "applications", "cvFiles",
        "blockedCvFiles", "criteria", "tests", "aiConversations"}) {
    data[list] = json::array();
  }
  data["settings"] = backup_settings(read_settings(tx));
  backup_organisation(tx, data);
  backup_people(tx, data);
  backup_files_and_rest(tx, data);
  backup_conversations(tx, data);
  return {{"version", 1}, {"exportedAt", now_iso()}, {"data", std::move(data)}};
}

Change restore_backup(store::Tx& tx, const std::optional<std::string>& confirm,
                      const json& backup) {
  require_word(confirm, "RESTAURAR");
  const Restore records = read_backup(backup);
  auto deleted = store::delete_business_data(tx);
  // File actions still waiting served the records being replaced; the restored records
  // find the files where they are.
  store::drop_file_actions(tx);
  write_restore(tx, records);
  json restored = {
      {"positions", records.positions.size()},       {"sources", records.sources.size()},
      {"requirements", records.requirements.size()}, {"persons", records.persons.size()},
      {"applications", records.applications.size()}, {"cvFiles", records.cv_files.size()},
      {"criteria", records.criteria.size()}};
  return Change{{"datacenter.restore",
                 "Restauró un respaldo de datos",
                 "datacenter",
                 "",
                 {{"restored", restored}, {"replaced", deleted}}},
                {{"counts", restored}}};
}

Change wipe_data(store::Tx& tx, const store::CvStore& files,
                 const std::optional<std::string>& confirm,
                 const std::function<void(store::Tx&)>& reload_demo) {
  require_word(confirm, "BORRAR");
  auto counts = store::delete_business_data(tx);
  if (reload_demo) reload_demo(tx);
  // The files go once this commits; counted now for the answer.
  const int64_t removed = files.count_all();
  store::journal_remove_all(tx);
  return Change{
      {"datacenter.wipe",
       "Borró todos los datos (" + std::to_string(total(counts)) + " registros, " +
           std::to_string(removed) + " archivos de CV)",
       "datacenter",
       "",
       {{"counts", counts},
        {"deletedFiles", removed},
        {"reloadDemo", static_cast<bool>(reload_demo)}}},
      {{"counts", counts}, {"deletedFiles", removed}, {"demo", static_cast<bool>(reload_demo)}}};
}

}  // namespace trevanto::server
