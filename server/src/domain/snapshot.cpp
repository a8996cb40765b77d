#include "domain/snapshot.hpp"

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "ai/cv_text.hpp"
#include "base/json_out.hpp"
#include "base/json_text.hpp"
#include "base/names.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "domain/audit.hpp"
#include "domain/kpis.hpp"
#include "domain/settings.hpp"
#include "records/codec.hpp"
#include "store/cv_store.hpp"
#include "store/store.hpp"

namespace trevanto::server {

namespace {

using nlohmann::json;

constexpr size_t kMaxSamePersonHints = 10;
// About what one candidate takes in the answer; only sizes the buffer.
constexpr size_t kBytesPerCandidate = 1600;

template <class T>
json nullable(const std::optional<T>& v) {
  return v ? json(*v) : json(nullptr);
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

// Person and application ids are separate sequences and the interface looks each entry up
// as an application first: so each possible duplicate goes out as one of its applications.
void write_same_persons(JsonOut& w, int64_t person_id, const Lookup& l) {
  w.key("possibleSamePersonIds").open('[');
  if (auto it = l.same_persons.find(person_id); it != l.same_persons.end()) {
    for (int64_t other : it->second) {
      auto applications = l.by_person.find(other);
      if (applications == l.by_person.end() || applications->second.empty()) continue;
      w.comma_for_item();
      w.id(applications->second.front()->id);
    }
  }
  w.close(']');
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

// One application as the interface reads it: the person's record inside it, the names its
// references point to, and its CV file.
void write_candidate(JsonOut& w, const records::Application& a, const Lookup& l) {
  w.open('{');
  records::RecordWriter fields(w);
  w.key("id").id(a.id);
  w.key("personId").id(a.person_id);
  if (auto p = l.persons.find(a.person_id); p != l.persons.end()) {
    records::person_members(fields, *p->second);
  }
  write_same_persons(w, a.person_id, l);
  w.key("otherApplications");
  write_other_applications(w, a, l);
  auto pos = l.positions.find(a.position_id);
  auto src = l.sources.find(a.source_id);
  w.key("positionId").id(a.position_id);
  w.key("targetRoleTitle").text(pos != l.positions.end() ? pos->second->name : "");
  w.key("sourceBoardId").id(a.source_id);
  w.key("sourceBoardName").text(src != l.sources.end() ? src->second->name : "");
  w.key("requirementId").id(a.requirement_id);
  records::application_members(fields, a);
  w.key("psychEvaluation")
      .raw(a.psych_evaluation && a.psych_evaluation->starts_with('{') ? *a.psych_evaluation
                                                                      : kNoPsychEvaluation);
  write_cv(w, a, l);
  w.close('}');
}

struct SourceCounts {
  int64_t proposals = 0, received = 0, shortlisted = 0, hired = 0;
};

// Everything of the snapshot but its candidates, counted and looked up once.
struct Figures {
  std::unordered_map<int64_t, int64_t> open_requirements, candidates;
  std::unordered_map<int64_t, SourceCounts> sources;
};

Figures count_figures(const std::vector<records::Requirement>& requirements,
                      const std::vector<records::Proposal>& proposals,
                      const std::vector<records::Application>& applications) {
  Figures f;
  for (const auto& r : requirements) {
    if (r.status == "Abierto") ++f.open_requirements[r.position_id];
  }
  for (const auto& p : proposals) ++f.sources[p.source_id].proposals;
  for (const auto& a : applications) {
    ++f.candidates[a.position_id];
    auto& c = f.sources[a.source_id];
    ++c.received;
    if (a.ai_verdict == "Pre-aprobado") ++c.shortlisted;
    if (a.decision == "Contratado") ++c.hired;
  }
  return f;
}

// A list member whose items `write` writes, each with the writer `w`.
template <class Items, class Write>
void write_list(JsonOut& w, const char* name, const Items& items, Write&& write) {
  w.key(name).open('[');
  for (const auto& item : items) {
    w.comma_for_item();
    write(item);
  }
  w.close(']');
}

void write_settings(JsonOut& w, const Settings& s, const ServerConfig& config) {
  w.key("settings");
  records::write_record(w, s, [&](auto& f, const auto& r) {
    records::settings_members(f, r);
    f.boolean("aiConfigured", config.ai_api_key.has_value());
  });
}

void write_organisation(JsonOut& w, const std::vector<records::Position>& positions,
                        const std::vector<records::Requirement>& requirements,
                        const std::vector<records::Source>& sources, const Lookup& l,
                        const Figures& figures) {
  auto count = [](const auto& map, int64_t id) {
    auto it = map.find(id);
    return it == map.end() ? int64_t{0} : it->second;
  };
  write_list(w, "positions", positions, [&](const records::Position& p) {
    records::write_record(w, p, [&](auto& f, const auto& r) {
      records::position_members(f, r);
      f.integer("openRequirementsCount", count(figures.open_requirements, r.id), 0);
      f.integer("candidatesCount", count(figures.candidates, r.id), 0);
    });
  });
  write_list(w, "jobNeeds", requirements, [&](const records::Requirement& q) {
    records::write_record(w, q, [&](auto& f, const auto& r) {
      records::requirement_members(f, r);
      std::vector<std::string> names;
      for (int64_t id : r.published_source_ids) {
        if (auto s = l.sources.find(id); s != l.sources.end()) names.push_back(s->second->name);
      }
      f.texts("publishedBoards", names);
    });
  });
  write_list(w, "jobBoards", sources, [&](const records::Source& s) {
    const auto it = figures.sources.find(s.id);
    const SourceCounts c = it == figures.sources.end() ? SourceCounts{} : it->second;
    records::write_record(w, s, [&](auto& f, const auto& r) {
      records::source_members(f, r);
      f.integer("proposalsSent", c.proposals, 0);
      f.integer("candidatesReceived", c.received, 0);
      f.integer("shortlistedCount", c.shortlisted, 0);
      f.integer("hiredCount", c.hired, 0);
    });
  });
}

void write_files_and_rest(JsonOut& w, store::Tx& tx) {
  write_list(w, "blockedCvFiles", store::list_blocked_cvs(tx), [&](const records::BlockedCv& b) {
    records::write_record(w, b, [](auto& f, const auto& r) { records::blocked_cv_members(f, r); });
  });
  write_list(w, "testCatalog", store::list_catalog_tests(tx), [&](const records::CatalogTest& t) {
    records::write_record(w, t,
                          [](auto& f, const auto& r) { records::catalog_test_members(f, r); });
  });
  write_list(w, "aiConversations", store::list_ai_conversations(tx),
             [&](const records::AiConversation& c) {
               records::write_record(w, c, [&](auto& f, const auto& r) {
                 records::ai_conversation_members(f, r);
                 write_list(w, "messages", r.messages, [&](const records::AiMessage& m) {
                   records::write_record(
                       w, m, [](auto& g, const auto& n) { records::ai_message_members(g, n); });
                 });
               });
             });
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
  const Figures figures = count_figures(requirements, proposals, applications);

  // Candidates are most of the answer: one buffer sized up front.
  answer.reserve(answer.size() + applications.size() * kBytesPerCandidate + (64 << 10));
  JsonOut w(answer);
  w.open('{');
  w.key("currentUser").open('{');
  w.key("id").id(actor.user_id);
  w.key("fullName").text(actor.full_name);
  w.key("jobTitle").text(actor.job_title);
  w.key("isAdmin").boolean(actor.is_admin);
  w.close('}');
  w.key("companyName").text(settings.company_name);
  w.key("hrChiefName").text(settings.hr_chief_name);
  write_settings(w, settings, config);
  w.key("aiQueue").raw(json_text(queue_json(settings, config, applications)));
  w.key("kpis").raw(json_text(compute_kpis(requirements, applications, sources, proposals.size())));
  write_list(w, "candidates", applications,
             [&](const records::Application& a) { write_candidate(w, a, l); });
  write_organisation(w, positions, requirements, sources, l, figures);
  write_files_and_rest(w, tx);
  w.close('}');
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

std::string snapshot_validator(const store::Database& db, const Actor& actor) {
  const std::string user = actor.full_name + '\0' +
                           (actor.job_title ? "=" + *actor.job_title : "") + '\0' +
                           (actor.is_admin ? "1" : "0");
  char text[64];
  std::snprintf(text, sizeof text, "W/\"%016llx-%lld-%016zx\"",
                static_cast<unsigned long long>(db.change_count()),
                static_cast<long long>(actor.user_id), std::hash<std::string>{}(user));
  return text;
}

json ai_queue(store::Tx& tx, const ServerConfig& config) {
  return queue_json(read_settings(tx), config, store::list_applications(tx));
}

}  // namespace trevanto::server
