/*
 * Keeps the snapshot's records in memory, with indexes, counts and KPI totals derived from them,
 * and renders one record or value as JSON text on demand. load builds a fresh model from full
 * store listings. apply re-reads only the rows a batch of state changes names, unlinks each old
 * row and links its new one, and returns the ids of every record whose text may now differ.
 * Possible duplicate persons are found through shared keys and capped per person.
 * cv_presence_changed compares a listing of the CV folder with the kept missing-CV flags.
 */
#include "domain/snapshot_model.hpp"

#include <map>
#include <unordered_map>
#include <unordered_set>

#include "ai/cv_text.hpp"
#include "base/json_out.hpp"
#include "base/json_text.hpp"
#include "base/names.hpp"
#include "base/text.hpp"
#include "domain/kpis.hpp"
#include "domain/settings.hpp"
#include "records/codec.hpp"
#include "store/store.hpp"

namespace trevanto::server {

namespace {

using nlohmann::json;
using records::Application;
using records::Person;

// hints_of walks keys in sorted order and group members in id order, so the ids kept under this
// cap are the first ones met that way.
constexpr size_t kMaxSamePersonHints = 10;

// Both tables are indexed by casting the SnapshotList and SnapshotValue enumerators, so their
// order must match the order in which the enums declare them.
const char* const kListNames[kSnapshotLists] = {
    "candidates", "positions", "jobNeeds", "jobBoards", "blockedCvFiles", "testCatalog",
    "aiConversations"};
const char* const kValueNames[kSnapshotValues] = {"companyName", "hrChiefName", "settings",
                                                  "aiQueue", "kpis"};

size_t at(SnapshotList list) {
  return static_cast<size_t>(list);
}

json psych_evaluation_default() {
  return {{"status", "No enviada"},  {"accessCode", ""},        {"testBatteryName", ""},
          {"scores", nullptr},       {"averageScore", nullptr}, {"aptitudeLevel", ""},
          {"aiPsychObservation", ""}};
}
// Written for an application whose stored evaluation is absent or does not start with '{'.
const std::string kNoPsychEvaluation = psych_evaluation_default().dump();

// The keys under which two persons may be one and the same: e-mail, document id, name.
std::vector<std::string> same_person_keys(const Person& p) {
  // A name that normalises to the unknown-name value is not used as a key, so persons whose name
  // was not read are not all grouped together.
  static const std::string unknown = normalised_name(ai::kUnknownName);
  std::vector<std::string> keys;
  if (p.email && !p.email->empty()) keys.push_back("e:" + lower_ascii(*p.email));
  if (p.document_id && !p.document_id->empty()) keys.push_back("d:" + *p.document_id);
  if (auto name = normalised_name(p.full_name); !name.empty() && name != unknown) {
    keys.push_back("n:" + name);
  }
  // Sorting gives hints_of a fixed key order; unique drops repeats.
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

// proposals is set only by put_proposals; the other three counts move only through
// count_application.
struct SourceCounts {
  int64_t proposals = 0, received = 0, shortlisted = 0, hired = 0;
};

template <class Map>
const typename Map::mapped_type* find_in(const Map& map, int64_t id) {
  auto it = map.find(id);
  return it == map.end() ? nullptr : &it->second;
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

}  // namespace

const char* list_name(SnapshotList list) {
  return kListNames[at(list)];
}

const char* value_name(SnapshotValue value) {
  return kValueNames[static_cast<size_t>(value)];
}

// Every record map is keyed by row id. The derived members below are changed only through
// put_person_keys, set_hints, link/unlink_application and put_proposals, which keep them in step
// with the records.
struct SnapshotModel::Data {
  const ServerConfig& config;
  const store::CvStore& files;

  Settings settings;
  std::map<int64_t, Person> persons;
  std::map<int64_t, Application> applications;
  std::map<int64_t, records::Position> positions;
  std::map<int64_t, records::Source> sources;
  std::map<int64_t, records::Requirement> requirements;
  std::map<int64_t, records::Proposal> proposals;
  std::map<int64_t, records::BlockedCv> blocked;
  std::map<int64_t, records::CatalogTest> catalog;
  std::map<int64_t, records::AiConversation> conversations;

  // Derived, kept with the records.
  std::unordered_map<int64_t, std::set<int64_t>> by_person, by_position, by_source;
  // key → ids of the persons who have it. person_keys holds the reverse, needed to take a person's
  // old keys out of their groups.
  std::map<std::string, std::set<int64_t>> key_groups;
  std::unordered_map<int64_t, std::vector<std::string>> person_keys;
  // person → other persons it may duplicate. hinted_by holds the reverse, so apply can find who
  // names a person whose applications changed.
  std::unordered_map<int64_t, std::set<int64_t>> hints, hinted_by;
  // application id → CV file absent at the last look. An application without cv_path is held as
  // not missing.
  std::unordered_map<int64_t, bool> cv_missing;
  std::unordered_map<int64_t, SourceCounts> source_counts;
  // An entry is erased when its count returns to zero, so queue() reads an absent status as zero.
  std::map<std::string, int64_t> ai_status_counts;
  KpiTotals kpis;
  // Each linked application's facts, kept so that unlinking subtracts exactly what linking added
  // to kpis.
  std::unordered_map<int64_t, KpiFacts> facts;

  Data(const ServerConfig& c, const store::CvStore& f) : config(c), files(f) {}

  bool cv_present(const std::string& path) const {
    // A path that fails is_valid_path counts as absent without asking the file store.
    return store::CvStore::is_valid_path(path) && files.exists(path);
  }

  // --- persons and their possible duplicates

  std::set<int64_t> hints_of(int64_t person) const {
    std::set<int64_t> found;
    auto keys = person_keys.find(person);
    if (keys == person_keys.end()) return found;
    // Keys in order and members in id order: a very common name stops at a few.
    for (const auto& key : keys->second) {
      // at() holds because every key in person_keys has a group that contains at least this
      // person.
      for (int64_t other : key_groups.at(key)) {
        // The inner break fires at once for every later key after the cap is reached. Example:
        // with 15 others under the first key, the first ten by id are kept and later keys add
        // none.
        if (found.size() >= kMaxSamePersonHints) break;
        if (other != person) found.insert(other);
      }
    }
    return found;
  }

  void set_hints(int64_t person, std::set<int64_t> now) {
    // Keeps hinted_by the mirror of hints: old targets forget this person and new targets learn
    // it. An empty set removes the person's entry.
    auto& held = hints[person];
    for (int64_t old : held) hinted_by[old].erase(person);
    held = std::move(now);
    for (int64_t n : held) hinted_by[n].insert(person);
    if (held.empty()) hints.erase(person);
  }

  // Takes the person's old keys out of their groups, dropping any group left empty, then adds the
  // new keys; a null `p` (a deleted person) adds none. Every key touched either way goes into
  // `regrouped`, so apply can redo the hints of that group's members.
  void put_person_keys(int64_t id, const Person* p, std::set<std::string>& regrouped) {
    if (auto old = person_keys.find(id); old != person_keys.end()) {
      for (const auto& key : old->second) {
        regrouped.insert(key);
        auto group = key_groups.find(key);
        group->second.erase(id);
        if (group->second.empty()) key_groups.erase(group);
      }
      person_keys.erase(old);
    }
    if (!p) return;
    auto keys = same_person_keys(*p);
    for (const auto& key : keys) {
      regrouped.insert(key);
      key_groups[key].insert(id);
    }
    person_keys[id] = std::move(keys);
  }

  // --- applications and what is counted from them

  void count_application(const Application& a, int64_t sign) {
    // `sign` is +1 when linking and -1 when unlinking, so unlinking the row that was linked
    // cancels it exactly. Example: a "Pre-aprobado" and "Contratado" application moves received,
    // shortlisted and hired by one each.
    auto& counts = source_counts[a.source_id];
    counts.received += sign;
    if (a.ai_verdict == "Pre-aprobado") counts.shortlisted += sign;
    if (a.decision == "Contratado") counts.hired += sign;
    if ((ai_status_counts[a.ai_status] += sign) == 0) ai_status_counts.erase(a.ai_status);
  }

  void unlink_application(const Application& a) {
    // Must be given the row as it was linked, because the counts and KPI facts are taken away by
    // its values; facts.at throws for a row never linked.
    count_application(a, -1);
    kpis.remove(facts.at(a.id));
    facts.erase(a.id);
    by_person[a.person_id].erase(a.id);
    if (by_person[a.person_id].empty()) by_person.erase(a.person_id);
    by_position[a.position_id].erase(a.id);
    by_source[a.source_id].erase(a.id);
    cv_missing.erase(a.id);
  }

  void link_application(const Application& a, bool missing) {
    count_application(a, 1);
    // The facts are kept under the id so that a later unlink subtracts these same values.
    auto f = kpi_facts(a);
    kpis.add(f);
    facts[a.id] = f;
    by_person[a.person_id].insert(a.id);
    by_position[a.position_id].insert(a.id);
    by_source[a.source_id].insert(a.id);
    cv_missing[a.id] = missing;
  }

  void put_proposals(std::vector<records::Proposal> list) {
    // Every source's proposal count is zeroed before the recount, so a source left with no
    // proposals drops to zero.
    for (auto& [id, counts] : source_counts) counts.proposals = 0;
    proposals.clear();
    for (auto& p : list) {
      ++source_counts[p.source_id].proposals;
      proposals.emplace(p.id, std::move(p));
    }
  }

  // --- rendering

  void write_same_persons(JsonOut& w, int64_t person_id) const {
    w.key("possibleSamePersonIds").open('[');
    if (auto it = hints.find(person_id); it != hints.end()) {
      // Person and application ids are separate sequences and the interface looks each
      // entry up as an application first: so each possible duplicate goes out as one of
      // its applications.
      for (int64_t other : it->second) {
        auto apps = by_person.find(other);
        if (apps == by_person.end() || apps->second.empty()) continue;
        w.comma_for_item();
        // The person's lowest application id; a hinted person with no application is left out.
        w.id(*apps->second.begin());
      }
    }
    w.close(']');
  }

  void write_other_applications(JsonOut& w, const Application& a) const {
    w.open('[');
    // at() holds because `a` itself is linked, so its person has an entry.
    for (int64_t id : by_person.at(a.person_id)) {
      if (id == a.id) continue;
      const Application& other = applications.at(id);
      const auto* pos = find_in(positions, other.position_id);
      w.comma_for_item();
      w.open('{');
      w.key("candidateId").id(other.id);
      w.key("positionName").text(pos ? pos->name : "");
      w.key("decision").text(other.decision);
      w.close('}');
    }
    w.close(']');
  }

  void write_candidate(JsonOut& w, const Application& a) const {
    w.open('{');
    records::RecordWriter fields(w);
    w.key("id").id(a.id);
    w.key("personId").id(a.person_id);
    if (const auto* p = find_in(persons, a.person_id)) records::person_members(fields, *p);
    write_same_persons(w, a.person_id);
    w.key("otherApplications");
    write_other_applications(w, a);
    const auto* pos = find_in(positions, a.position_id);
    const auto* src = find_in(sources, a.source_id);
    w.key("positionId").id(a.position_id);
    w.key("targetRoleTitle").text(pos ? pos->name : "");
    w.key("sourceBoardId").id(a.source_id);
    w.key("sourceBoardName").text(src ? src->name : "");
    w.key("requirementId").id(a.requirement_id);
    records::application_members(fields, a);
    w.key("psychEvaluation")
        .raw(a.psych_evaluation && a.psych_evaluation->starts_with('{') ? *a.psych_evaluation
                                                                        : kNoPsychEvaluation);
    w.key("cvFileId").id(a.cv_file_id);
    w.key("cvFileName").text(a.cv_file_name);
    w.key("cvPath").text(a.cv_path);
    auto missing = cv_missing.find(a.id);
    // false when the application has no entry.
    w.key("cvMissing").boolean(missing != cv_missing.end() && missing->second);
    w.key("cvUploadedAt").text(a.cv_uploaded_at);
    w.key("cvUploadedBy").text(a.cv_uploaded_by);
    w.key("cvOrigin").text(a.cv_origin);
    w.close('}');
  }

  int64_t open_requirements(int64_t position) const {
    int64_t n = 0;
    // A scan over all requirements for each position rendered, counting those with status
    // "Abierto".
    for (const auto& [id, r] : requirements) n += r.position_id == position && r.status == "Abierto";
    return n;
  }

  void write_position(JsonOut& w, const records::Position& p) const {
    auto apps = by_position.find(p.id);
    // A position with no applications counts 0.
    const int64_t candidates = apps == by_position.end() ? 0 : static_cast<int64_t>(apps->second.size());
    records::write_record(w, p, [&](auto& f, const auto& r) {
      records::position_members(f, r);
      f.integer("openRequirementsCount", open_requirements(r.id), 0);
      f.integer("candidatesCount", candidates, 0);
    });
  }

  void write_requirement(JsonOut& w, const records::Requirement& q) const {
    records::write_record(w, q, [&](auto& f, const auto& r) {
      records::requirement_members(f, r);
      std::vector<std::string> names;
      for (int64_t id : r.published_source_ids) {
        // A published source id that no longer exists is left out of publishedBoards.
        if (const auto* s = find_in(sources, id)) names.push_back(s->name);
      }
      f.texts("publishedBoards", names);
    });
  }

  void write_source(JsonOut& w, const records::Source& s) const {
    const SourceCounts* found = find_in(source_counts, s.id);
    // A source with nothing counted renders all four counts as 0.
    const SourceCounts c = found ? *found : SourceCounts{};
    records::write_record(w, s, [&](auto& f, const auto& r) {
      records::source_members(f, r);
      f.integer("proposalsSent", c.proposals, 0);
      f.integer("candidatesReceived", c.received, 0);
      f.integer("shortlistedCount", c.shortlisted, 0);
      f.integer("hiredCount", c.hired, 0);
    });
  }

  void write_conversation(JsonOut& w, const records::AiConversation& c) const {
    records::write_record(w, c, [&](auto& f, const auto& r) {
      records::ai_conversation_members(f, r);
      // The messages are written as a nested list inside the conversation record.
      write_list(w, "messages", r.messages, [&](const records::AiMessage& m) {
        records::write_record(w, m,
                              [](auto& g, const auto& n) { records::ai_message_members(g, n); });
      });
    });
  }

  json queue() const {
    auto count = [&](const char* status) {
      auto it = ai_status_counts.find(status);
      return it == ai_status_counts.end() ? int64_t{0} : it->second;
    };
    // AI counts as running only when both the setting and an API key are present; otherwise model
    // is null as well.
    const bool running = settings.ai_enabled && config.ai_api_key.has_value();
    return {{"aiEnabled", running},
            {"queued", count("En cola")},
            {"processing", count("Procesando")},
            {"errors", count("Error IA")},
            {"sinIa", count("Sin IA")},
            {"pausedUntil", settings.ai_paused_until ? json(*settings.ai_paused_until) : json(nullptr)},
            {"model", running ? json(settings.ai_model) : json(nullptr)}};
  }

  // Pointers into the map, valid only while the map is not changed; used to hand the records to
  // the KPI rendering.
  template <class Map>
  static std::vector<const typename Map::mapped_type*> pointers(const Map& map) {
    std::vector<const typename Map::mapped_type*> out;
    out.reserve(map.size());
    for (const auto& [id, value] : map) out.push_back(&value);
    return out;
  }
};

SnapshotModel::SnapshotModel(const ServerConfig& config, const store::CvStore& files)
    : d_(std::make_unique<Data>(config, files)) {}

SnapshotModel::~SnapshotModel() = default;

void SnapshotModel::load(store::Tx& tx) {
  // Everything is built into a fresh Data, and d_ is swapped only at the end, so a store read that
  // throws leaves the held model whole.
  auto fresh = std::make_unique<Data>(d_->config, d_->files);
  Data& d = *fresh;
  d.settings = read_settings(tx);
  for (auto& p : store::list_positions(tx)) d.positions.emplace(p.id, std::move(p));
  for (auto& s : store::list_sources(tx)) d.sources.emplace(s.id, std::move(s));
  for (auto& r : store::list_requirements(tx)) d.requirements.emplace(r.id, std::move(r));
  d.put_proposals(store::list_proposals(tx));
  std::set<std::string> regrouped;
  for (auto& p : store::list_persons(tx)) {
    const int64_t id = p.id;
    auto& held = d.persons.emplace(id, std::move(p)).first->second;
    d.put_person_keys(id, &held, regrouped);
  }
  // One walk of the CV folder instead of a look for each file.
  const auto present = d.files.present_paths();
  for (auto& a : store::list_applications(tx)) {
    // An application without cv_path is never missing.
    const bool missing = a.cv_path.has_value() && !present.contains(*a.cv_path);
    auto& held = d.applications.emplace(a.id, std::move(a)).first->second;
    d.link_application(held, missing);
  }
  // Runs after every person's keys are grouped, so each hint list sees complete groups.
  for (const auto& [id, person] : d.persons) d.set_hints(id, d.hints_of(id));
  for (auto& b : store::list_blocked_cvs(tx)) d.blocked.emplace(b.id, std::move(b));
  for (auto& t : store::list_catalog_tests(tx)) d.catalog.emplace(t.id, std::move(t));
  for (auto& c : store::list_ai_conversations(tx)) d.conversations.emplace(c.id, std::move(c));
  d_ = std::move(fresh);
}

namespace {

// Reloads a whole small list and names every record that was or is in it.
template <class Map, class Items>
void reload_list(Map& map, Items items, std::set<int64_t>& touched) {
  // Both old and new ids are touched, so removed records are reported as well as added or changed
  // ones.
  for (const auto& [id, item] : map) touched.insert(id);
  map.clear();
  for (auto& item : items) {
    touched.insert(item.id);
    map.emplace(item.id, std::move(item));
  }
}

}  // namespace

// Needs a model that holds the state just before these changes. Row ids are gathered first, so
// each row is read once however often it is named. A reset entry does nothing here.
Touched SnapshotModel::apply(store::Tx& tx, const std::vector<store::StateChange>& changes) {
  Data& d = *d_;
  Touched t;
  auto& candidates = t.records[at(SnapshotList::candidates)];
  auto& positions = t.records[at(SnapshotList::positions)];
  auto& needs = t.records[at(SnapshotList::jobNeeds)];
  auto& boards = t.records[at(SnapshotList::jobBoards)];
  // Touches every application of a person, since each renders that person's fields, hints and
  // other applications.
  auto person_applications = [&](int64_t person) {
    if (auto it = d.by_person.find(person); it != d.by_person.end()) {
      candidates.insert(it->second.begin(), it->second.end());
    }
  };

  std::set<int64_t> persons, applications, position_ids, source_ids, requirements;
  bool settings = false, proposals = false, blocked = false, catalog = false,
       conversations = false, files = false;
  for (const auto& c : changes) {
    using S = store::StateSource;
    switch (c.source) {
      case S::persons: persons.insert(c.row_id); break;
      case S::applications: applications.insert(c.row_id); break;
      case S::positions: position_ids.insert(c.row_id); break;
      case S::sources: source_ids.insert(c.row_id); break;
      case S::requirements: requirements.insert(c.row_id); break;
      case S::proposals: proposals = true; break;
      case S::settings: settings = true; break;
      case S::blocked_cvs: blocked = true; break;
      case S::catalog: catalog = true; break;
      case S::conversations: conversations = true; break;
      case S::users: t.users = true; break;
      case S::files: files = true; break;
      case S::reset: break;  // the caller loads everything instead
    }
  }

  if (settings) d.settings = read_settings(tx);

  // Persons whose possible duplicates are to be worked out again, and persons whose first
  // application (the id others' hints name) may have changed.
  std::set<std::string> regrouped;
  std::set<int64_t> first_changed;
  for (int64_t id : persons) {
    auto row = store::find_person(tx, id);
    if (row) {
      d.persons[id] = std::move(*row);
    } else {
      d.persons.erase(id);
    }
    // A deleted person is passed as null so its keys leave their groups.
    d.put_person_keys(id, row ? &d.persons.at(id) : nullptr, regrouped);
    person_applications(id);
  }

  for (int64_t id : applications) {
    auto row = store::find_application(tx, id);
    // The old row is unlinked before the new one is linked, so counts and indexes follow a change
    // of person, position or source. Both old and new are touched: moving an application from
    // position 3 to 7 marks both 3 and 7.
    if (auto old = d.applications.find(id); old != d.applications.end()) {
      const Application& a = old->second;
      candidates.insert(a.id);
      person_applications(a.person_id);
      first_changed.insert(a.person_id);
      positions.insert(a.position_id);
      boards.insert(a.source_id);
      d.unlink_application(a);
      d.applications.erase(old);
      // Its conversations go with it.
      if (!row) conversations = true;
    }
    if (row) {
      // A single row is checked with a look at its file instead of a folder listing.
      const bool missing = row->cv_path.has_value() && !d.cv_present(*row->cv_path);
      auto& a = d.applications[id] = std::move(*row);
      d.link_application(a, missing);
      candidates.insert(a.id);
      person_applications(a.person_id);
      first_changed.insert(a.person_id);
      positions.insert(a.position_id);
      boards.insert(a.source_id);
    }
  }

  for (int64_t id : position_ids) {
    auto row = store::find_position(tx, id);
    if (row) {
      d.positions[id] = std::move(*row);
    } else {
      d.positions.erase(id);
    }
    positions.insert(id);
    // Its name shows in its applications and in the other applications of their persons.
    if (auto apps = d.by_position.find(id); apps != d.by_position.end()) {
      for (int64_t app : apps->second) {
        // at() holds because by_position lists only linked applications.
        person_applications(d.applications.at(app).person_id);
      }
    }
  }

  for (int64_t id : source_ids) {
    auto row = store::find_source(tx, id);
    if (row) {
      d.sources[id] = std::move(*row);
    } else {
      d.sources.erase(id);
    }
    boards.insert(id);
    if (auto apps = d.by_source.find(id); apps != d.by_source.end()) {
      candidates.insert(apps->second.begin(), apps->second.end());
    }
    // Requirements show the names of the sources they were published on.
    for (const auto& [rid, r] : d.requirements) needs.insert(rid);
  }

  for (int64_t id : requirements) {
    // A requirement moved between positions changes both positions' open counts, so both are
    // touched.
    if (auto old = d.requirements.find(id); old != d.requirements.end()) {
      positions.insert(old->second.position_id);
    }
    auto row = store::find_requirement(tx, id);
    if (row) {
      positions.insert(row->position_id);
      d.requirements[id] = std::move(*row);
    } else {
      d.requirements.erase(id);
    }
    needs.insert(id);
  }

  // A file put back where its record points: only those held missing can have come back.
  if (files) {
    for (auto& [id, missing] : d.cv_missing) {
      if (!missing) continue;
      // A file that disappears reaches here as an application change instead, and its re-link
      // checks the file again.
      const auto& a = d.applications.at(id);
      if (a.cv_path && d.cv_present(*a.cv_path)) {
        missing = false;
        candidates.insert(id);
      }
    }
  }

  if (proposals) {
    // Sources of both the old and the new proposals are touched, so a source that lost all its
    // proposals renders again with zero.
    for (const auto& [id, p] : d.proposals) boards.insert(p.source_id);
    d.put_proposals(store::list_proposals(tx));
    for (const auto& [id, p] : d.proposals) boards.insert(p.source_id);
  }
  if (blocked) {
    reload_list(d.blocked, store::list_blocked_cvs(tx),
                t.records[at(SnapshotList::blockedCvFiles)]);
  }
  if (catalog) {
    reload_list(d.catalog, store::list_catalog_tests(tx),
                t.records[at(SnapshotList::testCatalog)]);
  }
  if (conversations) {
    reload_list(d.conversations, store::list_ai_conversations(tx),
                t.records[at(SnapshotList::aiConversations)]);
  }

  // Possible duplicates: every member of a group that gained or lost someone may now see a
  // different first ten; whoever hints at a person whose first application changed shows
  // another id.
  std::set<int64_t> rehint(persons.begin(), persons.end());
  for (const auto& key : regrouped) {
    if (auto group = d.key_groups.find(key); group != d.key_groups.end()) {
      rehint.insert(group->second.begin(), group->second.end());
    }
  }
  for (int64_t id : rehint) {
    // A deleted person gets an empty set, which removes its hints.
    auto now = d.persons.contains(id) ? d.hints_of(id) : std::set<int64_t>{};
    auto held = d.hints.find(id);
    // An unchanged hint list is skipped, so its person's applications are not rendered again.
    if (held == d.hints.end() ? now.empty() : held->second == now) continue;
    d.set_hints(id, std::move(now));
    person_applications(id);
  }
  // Hints render as the hinted person's first application id, so whoever names a person whose
  // applications changed is touched.
  for (int64_t id : first_changed) {
    if (auto by = d.hinted_by.find(id); by != d.hinted_by.end()) {
      for (int64_t person : by->second) person_applications(person);
    }
  }
  return t;
}

// Reports each application with a cv_path whose presence in `present` differs from its held flag:
// held missing but listed, or held present but gone. Applications without cv_path are skipped.
std::vector<int64_t> SnapshotModel::cv_presence_changed(
    const std::unordered_set<std::string>& present) const {
  std::vector<int64_t> changed;
  for (const auto& [id, a] : d_->applications) {
    if (!a.cv_path) continue;
    const bool missing = !present.contains(*a.cv_path);
    auto held = d_->cv_missing.find(id);
    if ((held != d_->cv_missing.end() && held->second) != missing) changed.push_back(id);
  }
  return changed;
}

std::vector<int64_t> SnapshotModel::ids(SnapshotList list) const {
  std::vector<int64_t> out;
  auto keys = [&](const auto& map) {
    out.reserve(map.size());
    // The maps are ordered, so the ids come out ascending.
    for (const auto& [id, value] : map) out.push_back(id);
  };
  switch (list) {
    case SnapshotList::candidates: keys(d_->applications); break;
    case SnapshotList::positions: keys(d_->positions); break;
    case SnapshotList::jobNeeds: keys(d_->requirements); break;
    case SnapshotList::jobBoards: keys(d_->sources); break;
    case SnapshotList::blockedCvFiles: keys(d_->blocked); break;
    case SnapshotList::testCatalog: keys(d_->catalog); break;
    case SnapshotList::aiConversations: keys(d_->conversations); break;
  }
  return out;
}

size_t SnapshotModel::size(SnapshotList list) const {
  switch (list) {
    case SnapshotList::candidates: return d_->applications.size();
    case SnapshotList::positions: return d_->positions.size();
    case SnapshotList::jobNeeds: return d_->requirements.size();
    case SnapshotList::jobBoards: return d_->sources.size();
    case SnapshotList::blockedCvFiles: return d_->blocked.size();
    case SnapshotList::testCatalog: return d_->catalog.size();
    case SnapshotList::aiConversations: return d_->conversations.size();
  }
  return 0;
}

// One record's JSON text, or nullopt when the list holds no record with that id.
std::optional<std::string> SnapshotModel::render(SnapshotList list, int64_t id) const {
  const Data& d = *d_;
  std::string out;
  JsonOut w(out);
  auto one = [&](const auto& map, auto&& write) -> std::optional<std::string> {
    const auto* record = find_in(map, id);
    if (!record) return std::nullopt;
    write(*record);
    return std::move(out);
  };
  switch (list) {
    case SnapshotList::candidates:
      return one(d.applications, [&](const Application& a) { d.write_candidate(w, a); });
    case SnapshotList::positions:
      return one(d.positions, [&](const records::Position& p) { d.write_position(w, p); });
    case SnapshotList::jobNeeds:
      return one(d.requirements,
                 [&](const records::Requirement& r) { d.write_requirement(w, r); });
    case SnapshotList::jobBoards:
      return one(d.sources, [&](const records::Source& s) { d.write_source(w, s); });
    case SnapshotList::blockedCvFiles:
      return one(d.blocked, [&](const records::BlockedCv& b) {
        records::write_record(w, b, [](auto& f, const auto& r) { records::blocked_cv_members(f, r); });
      });
    case SnapshotList::testCatalog:
      return one(d.catalog, [&](const records::CatalogTest& c) {
        records::write_record(w, c,
                              [](auto& f, const auto& r) { records::catalog_test_members(f, r); });
      });
    case SnapshotList::aiConversations:
      return one(d.conversations,
                 [&](const records::AiConversation& c) { d.write_conversation(w, c); });
  }
  return std::nullopt;
}

std::string SnapshotModel::render(SnapshotValue value) const {
  const Data& d = *d_;
  std::string out;
  JsonOut w(out);
  switch (value) {
    case SnapshotValue::companyName: w.text(d.settings.company_name); break;
    case SnapshotValue::hrChiefName: w.text(d.settings.hr_chief_name); break;
    case SnapshotValue::settings:
      records::write_record(w, d.settings, [&](auto& f, const auto& r) {
        records::settings_members(f, r);
        // aiConfigured tells only whether an API key is configured, whatever the aiEnabled
        // setting.
        f.boolean("aiConfigured", d.config.ai_api_key.has_value());
      });
      break;
    case SnapshotValue::aiQueue: out = json_text(d.queue()); break;
    case SnapshotValue::kpis:
      // The KPI totals are kept up to date as rows are linked; requirements, sources and the
      // number of proposals are passed in as they stand now.
      out = json_text(d.kpis.json(Data::pointers(d.requirements), Data::pointers(d.sources),
                                  d.proposals.size()));
      break;
  }
  return out;
}

}  // namespace trevanto::server
