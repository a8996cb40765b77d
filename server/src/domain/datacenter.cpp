#include "domain/datacenter.hpp"

#include <sodium.h>

#include <cctype>
#include <map>
#include <set>
#include <unordered_set>

#include "base/clock.hpp"
#include "base/json_out.hpp"
#include "base/names.hpp"
#include "domain/cv_files.hpp"
#include "domain/errors.hpp"
#include "domain/organisation.hpp"
#include "domain/privacy.hpp"
#include "domain/settings.hpp"
#include "records/codec.hpp"
#include "store/backup_archive.hpp"
#include "store/cv_store.hpp"
#include "store/file_journal.hpp"
#include "store/store.hpp"

namespace trevanto::server {

namespace {

using nlohmann::json;

template <class T>
json nullable(const std::optional<T>& v) {
  return v ? json(*v) : json(nullptr);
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

// Reads a record's members through its codec, with the checks of `Record`.
class RecordReader {
 public:
  explicit RecordReader(const Record& r) : r_(r) {}

  void id(const char* k, int64_t& v) { v = r_.id(k); }
  void opt_id(const char* k, std::optional<int64_t>& v) { v = r_.opt_id(k); }
  void ids(const char* k, std::vector<int64_t>& v) { v = r_.ids(k); }
  void text(const char* k, std::string& v) { v = r_.text(k); }
  void opt_text(const char* k, std::optional<std::string>& v) { v = r_.opt_text(k); }
  void choice(const char* k, std::string& v, const std::set<std::string>& values) {
    v = r_.one_of(k, values);
  }
  void opt_choice(const char* k, std::optional<std::string>& v,
                  const std::set<std::string>& values) {
    v = r_.opt_text(k) ? std::optional(r_.one_of(k, values)) : std::nullopt;
  }
  void integer(const char* k, int64_t& v, int64_t min) { v = r_.integer(k, min); }
  void opt_integer(const char* k, std::optional<int64_t>& v) { v = r_.opt_integer(k); }
  // Backups made before a member existed keep the record's default.
  void defaulted(const char* k, int64_t& v) { v = r_.opt_integer(k).value_or(v); }
  void defaulted(const char* k, std::string& v) { v = r_.opt_text(k).value_or(v); }
  void opt_number(const char* k, std::optional<double>& v) { v = r_.opt_number(k); }
  void boolean(const char* k, bool& v) { v = r_.boolean(k); }
  void texts(const char* k, std::vector<std::string>& v) {
    v = json::parse(r_.text_list(k)).get<std::vector<std::string>>();
  }
  void text_list(const char* k, std::string& v) { v = r_.text_list(k); }
  void any_list(const char* k, std::string& v) { v = r_.any_list(k); }
  void opt_object(const char* k, std::optional<std::string>& v) { v = r_.opt_object(k); }

 private:
  const Record& r_;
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

// A record read through its codec; `Members` walks its members.
template <class T, class Members>
T read_record(const Record& r, Members&& members) {
  T record;
  RecordReader reader(r);
  members(reader, record);
  return record;
}

void read_settings_record(const json& data, Restore& out) {
  if (!data.contains("settings")) return;
  Record r(data["settings"], "settings");
  out.has_settings = true;
  Settings& s = out.settings;
  RecordReader reader(r);
  records::settings_members(reader, s);
  if (s.company_name.empty()) invalid("settings.companyName", "está vacío");
  if (s.ai_fallback_models.size() > 2 || s.ai_preapprove_threshold > 95) {
    invalid("settings", "tiene valores de IA fuera de sus límites");
  }
}

void read_organisation(const json& data, Restore& out,
                       std::map<std::string, std::set<int64_t>>& ids) {
  std::set<std::string> folders;
  each_record(data, "positions", ids["positions"], [&](const Record& r, int64_t) {
    auto p = read_record<records::Position>(
        r, [](auto& v, auto& p) { records::position_members(v, p); });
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
  each_record(data, "sources", ids["sources"], [&](const Record& r, int64_t) {
    auto s =
        read_record<records::Source>(r, [](auto& v, auto& s) { records::source_members(v, s); });
    require_folder(r, s.folder_name, folders);
    out.sources.push_back(s);
  });
  each_record(data, "requirements", ids["requirements"], [&](const Record& r, int64_t) {
    auto q = read_record<records::Requirement>(
        r, [](auto& v, auto& q) { records::requirement_members(v, q); });
    require_ref(r, "positionId", ids["positions"], q.position_id);
    for (auto s : q.published_source_ids) require_ref(r, "publishedSourceIds", ids["sources"], s);
    out.requirements.push_back(q);
  });
  each_record(data, "proposals", ids["proposals"], [&](const Record& r, int64_t) {
    auto p = read_record<records::Proposal>(
        r, [](auto& v, auto& p) { records::proposal_members(v, p); });
    require_ref(r, "sourceId", ids["sources"], p.source_id);
    require_ref(r, "requirementId", ids["requirements"], p.requirement_id);
    out.proposals.push_back(p);
  });
}

void read_people(const json& data, Restore& out, std::map<std::string, std::set<int64_t>>& ids) {
  each_record(data, "persons", ids["persons"], [&](const Record& r, int64_t id) {
    auto p = read_record<records::Person>(r, [](auto& v, auto& p) {
      records::person_members(v, p);
      v.text("createdAt", p.created_at);
    });
    p.id = id;
    out.persons.push_back(p);
  });
  each_record(data, "applications", ids["applications"], [&](const Record& r, int64_t id) {
    auto a = read_record<records::Application>(r, [](auto& v, auto& a) {
      v.id("personId", a.person_id);
      v.id("positionId", a.position_id);
      v.id("sourceId", a.source_id);
      v.opt_id("requirementId", a.requirement_id);
      records::application_members(v, a);
      v.opt_object("psychEvaluation", a.psych_evaluation);
    });
    a.id = id;
    require_ref(r, "personId", ids["persons"], a.person_id);
    require_ref(r, "positionId", ids["positions"], a.position_id);
    require_ref(r, "sourceId", ids["sources"], a.source_id);
    require_ref(r, "requirementId", ids["requirements"], a.requirement_id);
    out.applications.push_back(a);
  });
}

void read_files_and_rest(const json& data, Restore& out,
                         std::map<std::string, std::set<int64_t>>& ids) {
  std::set<int64_t> with_file;
  std::set<std::string> paths;
  each_record(data, "cvFiles", ids["cvFiles"], [&](const Record& r, int64_t) {
    auto f =
        read_record<records::CvFile>(r, [](auto& v, auto& f) { records::cv_file_members(v, f); });
    require_ref(r, "applicationId", ids["applications"], f.application_id);
    require_ref(r, "positionId", ids["positions"], f.position_id);
    if (!with_file.insert(f.application_id).second) invalid(r.where(), "repite la postulación");
    if (!store::CvStore::is_valid_path(f.stored_path) || !paths.insert(f.stored_path).second) {
      invalid(r.where() + ".storedPath", "no es una ruta válida dentro de rrhh/");
    }
    out.cv_files.push_back(f);
  });
  each_record(data, "blockedCvFiles", ids["blockedCvFiles"], [&](const Record& r, int64_t) {
    auto b = read_record<records::BlockedCv>(
        r, [](auto& v, auto& b) { records::blocked_cv_members(v, b); });
    require_ref(r, "positionId", ids["positions"], b.position_id);
    out.blocked.push_back(b);
  });
  each_record(data, "criteria", ids["criteria"], [&](const Record& r, int64_t) {
    out.criteria.push_back(read_record<records::Criterion>(
        r, [](auto& v, auto& c) { records::criterion_members(v, c); }));
  });
  each_record(data, "tests", ids["tests"], [&](const Record& r, int64_t) {
    out.tests.push_back(read_record<records::CatalogTest>(r, [](auto& v, auto& t) {
      records::catalog_test_members(v, t);
      v.text_list("answerKey", t.answer_key);
    }));
  });
}

void read_conversations(const json& data, Restore& out,
                        std::map<std::string, std::set<int64_t>>& ids) {
  each_record(data, "aiConversations", ids["aiConversations"], [&](const Record& r, int64_t id) {
    auto c = read_record<records::AiConversation>(
        r, [](auto& v, auto& c) { records::ai_conversation_members(v, c); });
    require_ref(r, "candidateId", ids["applications"], c.application_id);
    json messages = json::parse(r.any_list("messages"));
    each_record({{"messages", messages}}, "messages", ids["aiMessages"],
                [&](const Record& m, int64_t) {
                  auto message = read_record<records::AiMessage>(
                      m, [](auto& v, auto& n) { records::ai_message_members(v, n); });
                  message.conversation_id = id;
                  c.messages.push_back(std::move(message));
                });
    out.conversations.push_back(std::move(c));
  });
}

// What the server's own backups carry. A restore replaces every record, so a backup
// without one of these would erase that kind wholesale: `{"data": {}}` would leave nothing.
constexpr const char* kBackupLists[] = {
    "positions", "sources",  "requirements", "proposals", "persons",         "applications",
    "cvFiles",   "blockedCvFiles", "criteria", "tests",   "aiConversations",
};

Restore read_backup(const json& backup) {
  if (!backup.is_object() || !backup.contains("version") ||
      !backup["version"].is_number_integer() || backup["version"].get<int64_t>() != 1 ||
      !backup.contains("data") || !backup["data"].is_object()) {
    fail_validation("backup", "El archivo no es un respaldo válido de Trevanto");
  }
  const json& data = backup["data"];
  if (!data.contains("settings")) invalid("data.settings", "falta");
  for (const char* list : kBackupLists) {
    if (!data.contains(list)) invalid(std::string("data.") + list, "falta");
  }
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

// One list of the backup: each item written through its codec by `members`.
template <class Items, class Members>
void backup_list(JsonOut& w, const char* name, const Items& items, Members&& members) {
  w.key(name).open('[');
  for (const auto& item : items) {
    w.comma_for_item();
    records::write_record(w, item, members);
  }
  w.close(']');
}

void backup_organisation(store::Tx& tx, JsonOut& w) {
  backup_list(w, "positions", store::list_positions(tx),
              [](auto& v, const auto& p) { records::position_members(v, p); });
  backup_list(w, "sources", store::list_sources(tx),
              [](auto& v, const auto& s) { records::source_members(v, s); });
  backup_list(w, "requirements", store::list_requirements(tx),
              [](auto& v, const auto& r) { records::requirement_members(v, r); });
  backup_list(w, "proposals", store::list_proposals(tx),
              [](auto& v, const auto& p) { records::proposal_members(v, p); });
}

void backup_people(store::Tx& tx, JsonOut& w) {
  backup_list(w, "persons", store::list_persons(tx), [](auto& v, const auto& p) {
    v.id("id", p.id);
    records::person_members(v, p);
    v.text("createdAt", p.created_at);
  });
  backup_list(w, "applications", store::list_applications(tx), [](auto& v, const auto& a) {
    v.id("id", a.id);
    v.id("personId", a.person_id);
    v.id("positionId", a.position_id);
    v.id("sourceId", a.source_id);
    v.opt_id("requirementId", a.requirement_id);
    records::application_members(v, a);
    v.opt_object("psychEvaluation", a.psych_evaluation);
  });
}

void backup_files_and_rest(store::Tx& tx, JsonOut& w) {
  backup_list(w, "cvFiles", store::list_cv_files(tx),
              [](auto& v, const auto& f) { records::cv_file_members(v, f); });
  backup_list(w, "blockedCvFiles", store::list_blocked_cvs(tx),
              [](auto& v, const auto& b) { records::blocked_cv_members(v, b); });
  backup_list(w, "criteria", store::list_criteria(tx),
              [](auto& v, const auto& c) { records::criterion_members(v, c); });
  backup_list(w, "tests", store::list_catalog_tests(tx), [](auto& v, const auto& t) {
    records::catalog_test_members(v, t);
    v.text_list("answerKey", t.answer_key);
  });
  backup_list(w, "aiConversations", store::list_ai_conversations(tx), [&w](auto& v, const auto& c) {
    records::ai_conversation_members(v, c);
    backup_list(w, "messages", c.messages,
                [](auto& m, const auto& message) { records::ai_message_members(m, message); });
  });
}

std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

// Whether the file at the record's path is the one the record describes.
bool holds_its_file(const store::CvStore& files, const records::CvFile& f) {
  auto bytes = files.read(f.stored_path);
  return bytes && static_cast<int64_t>(bytes->size()) == f.size && sha256_hex(*bytes) == f.sha256;
}

// After a restore, a file on disk belongs to a record only when it has the record's bytes:
// a file since replaced by another person's CV under the same name is not served as theirs.
// The rest are moved aside, once the restore commits. Answers how many.
int64_t set_aside_unowned_files(store::Tx& tx, const store::CvStore& files,
                                const std::vector<records::CvFile>& restored) {
  std::unordered_set<std::string> unowned = files.present_paths();
  for (const auto& f : restored) {
    if (unowned.contains(f.stored_path) && holds_its_file(files, f)) unowned.erase(f.stored_path);
  }
  std::string stamp = now_iso();
  std::erase_if(stamp, [](unsigned char c) { return !std::isalnum(c); });
  for (const auto& path : unowned) {
    store::journal_move(tx, path, store::CvStore::set_aside_path(stamp, path));
  }
  return static_cast<int64_t>(unowned.size());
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

std::string make_backup(store::Tx& tx) {
  std::string text;
  JsonOut w(text);
  w.open('{');
  w.key("version").integer(1);
  w.key("exportedAt").text(now_iso());
  w.key("data").open('{');
  w.key("settings");
  records::write_record(w, read_settings(tx),
                        [](auto& v, const auto& s) { records::settings_members(v, s); });
  backup_organisation(tx, w);
  backup_people(tx, w);
  backup_files_and_rest(tx, w);
  w.close('}');
  w.close('}');
  return text;
}

Change restore_backup(store::Tx& tx, const store::CvStore& files,
                      const std::optional<std::string>& confirm, const json& backup) {
  require_word(confirm, "RESTAURAR");
  const Restore records = read_backup(backup);
  auto deleted = store::delete_business_data(tx);
  // File actions still waiting served the records being replaced; the restored records
  // find the files where they are.
  store::drop_file_actions(tx);
  write_restore(tx, records);
  const int64_t set_aside = set_aside_unowned_files(tx, files, records.cv_files);
  const int64_t re_erased = reapply_erasures(tx);
  json restored = {
      {"positions", records.positions.size()},       {"sources", records.sources.size()},
      {"requirements", records.requirements.size()}, {"persons", records.persons.size()},
      {"applications", records.applications.size()}, {"cvFiles", records.cv_files.size()},
      {"criteria", records.criteria.size()}};
  return Change{{"datacenter.restore",
                 "Restauró un respaldo de datos",
                 "datacenter",
                 "",
                 {{"restored", restored},
                  {"replaced", deleted},
                  {"setAsideFiles", set_aside},
                  {"reErased", re_erased}}},
                {{"counts", restored}, {"reErased", re_erased}}};
}

int64_t make_complete_backup(store::Tx& tx, const store::CvStore& files,
                             const std::filesystem::path& out) {
  const std::string backup = make_backup(tx);
  const auto present = files.present_paths();
  const auto data_dir = files.root().parent_path();
  std::vector<store::ArchiveFile> members;
  for (const auto& f : store::list_cv_files(tx)) {
    if (present.contains(f.stored_path))
      members.push_back({f.stored_path, data_dir / f.stored_path});
  }
  store::write_backup_archive(out, backup, members);
  return static_cast<int64_t>(members.size());
}

namespace {

// The archive's CV files, each checked against its record and staged for placing.
int64_t stage_archive_files(store::Tx& tx, const store::CvStore& files,
                            const store::ArchiveReader& zip, const Restore& records) {
  std::map<std::string, const records::CvFile*> by_path;
  for (const auto& f : records.cv_files) by_path[f.stored_path] = &f;
  std::set<std::string> seen;
  int64_t placed = 0;
  for (const auto& name : zip.names()) {
    if (name == store::kBackupMember) continue;
    if (!store::CvStore::is_valid_path(name))
      invalid("«" + name + "»", "no es una ruta válida dentro de rrhh/");
    auto record = by_path.find(name);
    if (record == by_path.end())
      invalid("«" + name + "»", "no corresponde a ningún CV del respaldo");
    if (!seen.insert(name).second) invalid("«" + name + "»", "está repetido");
    const std::string bytes = zip.read(name, static_cast<uint64_t>(kMaxCvBytes));
    if (static_cast<int64_t>(bytes.size()) != record->second->size) {
      invalid("«" + name + "»", "no tiene el tamaño que dice su registro");
    }
    if (sha256_hex(bytes) != record->second->sha256) {
      invalid("«" + name + "»", "no coincide con la huella SHA-256 de su registro");
    }
    store::stage_file(tx, files, name, bytes);
    ++placed;
  }
  return placed;
}

}  // namespace

Change restore_complete_backup(store::Tx& tx, const store::CvStore& files,
                               const std::optional<std::string>& confirm,
                               const std::filesystem::path& archive, uint64_t max_json_bytes) {
  require_word(confirm, "RESTAURAR");
  try {
    const store::ArchiveReader zip(archive);
    const json backup = json::parse(zip.read(store::kBackupMember, max_json_bytes), nullptr, false);
    if (backup.is_discarded()) invalid(store::kBackupMember, "no es JSON válido");
    const Restore records = read_backup(backup);
    auto deleted = store::delete_business_data(tx);
    // Every stored file goes and the archive's take their places, once this commits.
    store::journal_remove_all(tx);
    write_restore(tx, records);
    const int64_t placed = stage_archive_files(tx, files, zip, records);
    const int64_t re_erased = reapply_erasures(tx);
    json restored = {
        {"positions", records.positions.size()},       {"sources", records.sources.size()},
        {"requirements", records.requirements.size()}, {"persons", records.persons.size()},
        {"applications", records.applications.size()}, {"cvFiles", records.cv_files.size()},
        {"criteria", records.criteria.size()}};
    return Change{{"datacenter.restore",
                   "Restauró un respaldo completo (" + std::to_string(placed) + " archivos de CV)",
                   "datacenter",
                   "",
                   {{"restored", restored},
                    {"replaced", deleted},
                    {"files", placed},
                    {"reErased", re_erased}}},
                  {{"counts", restored}, {"files", placed}, {"reErased", re_erased}}};
  } catch (const store::ArchiveError& e) {
    fail_validation("backup", std::string("El respaldo no es válido: ") + e.what() + ".");
  }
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
