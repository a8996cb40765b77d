/*
 * Builds, restores and wipes the whole business dataset together with its stored CV files.
 * make_backup writes settings and every list as JSON through the record codecs, and
 * make_complete_backup zips that JSON with the CV files present on disk. Both restores stream the
 * backup through RestoreWriter, which checks each record as it is read, writes it into the
 * caller's transaction and checks references to lists not yet read in finish(). The restore then
 * resets client state, drops pending file actions, journals files that match no restored record to
 * a set-aside folder and reapplies erasures. wipe_data and remove_expired_set_aside clear all data
 * and aged set-aside folders.
 */
#include "domain/datacenter.hpp"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <unordered_set>

#include "base/clock.hpp"
#include "base/json_out.hpp"
#include "base/names.hpp"
#include "domain/audit.hpp"
#include "domain/backup_reader.hpp"
#include "domain/cv_files.hpp"
#include "domain/errors.hpp"
#include "domain/organisation.hpp"
#include "domain/privacy.hpp"
#include "domain/settings.hpp"
#include "records/codec.hpp"
#include "store/state_changes.hpp"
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

// Declared noreturn, so code after a call runs only when the check passed; the message names the
// place, such as positions[3].folderName.
[[noreturn]] void invalid(const std::string& where, const std::string& what) {
  fail_validation("backup", "El respaldo no es válido: " + where + " " + what + ".");
}

// An empty optional never equals the word, so a missing confirmation is refused like a wrong one;
// the match is exact, case included.
void require_word(const std::optional<std::string>& confirm, const char* word) {
  if (confirm != word) {
    fail_validation("confirm", std::string("Escribe ") + word + " para confirmar.");
  }
}

// One record of the backup, read member by member; a wrong member names where it is.
class Record {
 public:
  // Holds a reference to the JSON, so a Record must not outlive it; refusing a non-object here
  // lets every member lookup below index into an object.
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
  // With the default min of 0 every negative value refuses; a caller passes another min for a
  // tighter lower bound.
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
  std::optional<bool> opt_boolean(const char* k) const {
    if (absent(k)) return std::nullopt;
    if (!j_[k].is_boolean()) invalid(at(k), "no es verdadero o falso");
    return j_[k].get<bool>();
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
  // An id may come as a positive integer or as text that parse_id accepts; 0, -3, 2.5 or true all
  // refuse.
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
  // The static empty array lets a caller loop over an absent list without a copy; a returned
  // member stays valid only while the record's JSON does.
  const json& list(const char* k) const {
    static const json none = json::array();
    if (absent(k)) return none;
    if (!j_[k].is_array()) invalid(at(k), "no es una lista");
    return j_[k];
  }
  const std::string& where() const { return where_; }

 private:
  // A null member counts as absent, so {"x": null} reads like no x: optional readers answer
  // nothing and required ones refuse.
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
    // opt_text checks presence and type first, so null stays empty while a present text outside
    // `values` refuses through one_of.
    v = r_.opt_text(k) ? std::optional(r_.one_of(k, values)) : std::nullopt;
  }
  void integer(const char* k, int64_t& v, int64_t min) { v = r_.integer(k, min); }
  void opt_integer(const char* k, std::optional<int64_t>& v) { v = r_.opt_integer(k); }
  // Backups made before a member existed keep the record's default.
  void defaulted(const char* k, int64_t& v) { v = r_.opt_integer(k).value_or(v); }
  void defaulted(const char* k, std::string& v) { v = r_.opt_text(k).value_or(v); }
  void defaulted(const char* k, bool& v) { v = r_.opt_boolean(k).value_or(v); }
  void opt_number(const char* k, std::optional<double>& v) { v = r_.opt_number(k); }
  void boolean(const char* k, bool& v) { v = r_.boolean(k); }
  void texts(const char* k, std::vector<std::string>& v) {
    // text_list answers the checked list as JSON text, so it is parsed back into strings here.
    v = json::parse(r_.text_list(k)).get<std::vector<std::string>>();
  }
  void text_list(const char* k, std::string& v) { v = r_.text_list(k); }
  void any_list(const char* k, std::string& v) { v = r_.any_list(k); }
  void opt_object(const char* k, std::optional<std::string>& v) { v = r_.opt_object(k); }

 private:
  const Record& r_;
};

// Only a name that folder_name gives back unchanged is accepted. `seen` is kept per kind, so a
// position and a source may share a folder while two positions may not.
void require_folder(const Record& r, const std::string& folder, std::set<std::string>& seen) {
  if (folder.empty() || folder_name(folder) != folder) {
    invalid(r.where() + ".folderName", "no es un nombre de carpeta válido");
  }
  if (!seen.insert(folder).second) invalid(r.where() + ".folderName", "está repetido");
}

// A record read through its codec; `Members` walks its members.
template <class T, class Members>
T read_record(const Record& r, Members&& members) {
  T record;
  RecordReader reader(r);
  members(reader, record);
  return record;
}

// What a restored CV record says of its file: all the disk needs of it.
struct RestoredFile {
  std::string path;
  std::string sha256;
  int64_t size = 0;
};

// What replace_records() wrote.
struct Restored {
  // Keyed by list name; a list read but empty still appears, with 0, through end_list.
  std::map<std::string, int64_t> counts;  // records per list
  // As returned by delete_business_data, before any restored record was written.
  std::map<std::string, int64_t> replaced;  // records per kind deleted first
  std::vector<RestoredFile> files;
};

// Checks each record of the backup as it comes and writes it into the transaction. The
// business records are deleted when `data` begins; a refusal at any point leaves the
// transaction to roll back. A reference to a list not yet read is checked at the end.
class RestoreWriter : public BackupVisitor {
 public:
  explicit RestoreWriter(store::Tx& tx) : tx_(tx) {}

  bool word_given() const { return word_given_; }

  // Notes that a word arrived before checking it; replace_records uses this to refuse a request
  // that carried none.
  void confirm(const std::optional<std::string>& word) override {
    word_given_ = true;
    require_word(word, "RESTAURAR");
  }

  void begin_data() override {
    // Every business record goes before the first restored one is written; deferring foreign keys
    // lets the store accept records before those they point to, while require_ref does this
    // writer's own reference checks.
    out_.replaced = store::delete_business_data(tx_);
    store::defer_foreign_keys(tx_);
  }

  void settings(const json& record) override {
    Record r(record, "settings");
    Settings s;
    RecordReader reader(r);
    records::settings_members(reader, s);
    if (s.company_name.empty()) invalid("settings.companyName", "está vacío");
    // More than two fallback models or a preapprove threshold above 95 refuses the whole settings
    // record.
    if (s.ai_fallback_models.size() > 2 || s.ai_preapprove_threshold > 95) {
      invalid("settings", "tiene valores de IA fuera de sus límites");
    }
    // The pause comes from the database being replaced, not from the backup, so a restore neither
    // starts nor lifts it.
    s.ai_paused_until = read_settings(tx_).ai_paused_until;
    write_settings(tx_, s);
  }

  void record(const char* list, size_t index, const json& record) override {
    Record r(record, std::string(list) + "[" + std::to_string(index) + "]");
    // AI answers carry no id: ai_answer keys them by model, prompt version and input hash instead.
    if (std::string_view(list) == "aiAnswers") return ai_answer(r);
    const int64_t id = r.id("id");
    // Ids must be unique within a list; the same id in two different lists is accepted.
    if (!ids_[list].insert(id).second) {
      invalid(r.where(), "repite el id " + std::to_string(id));
    }
    const std::string_view name = list;
    if (name == "positions") return position(r, id);
    if (name == "sources") return source(r);
    if (name == "requirements") return requirement(r);
    if (name == "proposals") return proposal(r);
    if (name == "persons") return person(r, id);
    if (name == "applications") return application(r, id);
    if (name == "cvFiles") return cv_file(r);
    if (name == "blockedCvFiles") return blocked(r);
    if (name == "criteria") return criterion(r);
    if (name == "tests") return test(r);
    // Every list name not matched above is read as an AI conversation.
    conversation(r, id);
  }

  // Marks the list complete so later references to it are checked at once; `+= 0` makes an empty
  // list show up in counts as 0.
  void end_list(const char* list) override {
    complete_.insert(list);
    out_.counts[list] += 0;
  }

  // The checks that needed every record.
  Restored finish() {
    // References recorded before their list was read are checked now that every id is known.
    for (const auto& ref : deferred_) {
      if (!ids_[ref.list].contains(ref.id)) {
        invalid(ref.where, "apunta a un registro que no está en el respaldo");
      }
    }
    // Each parent must itself be a position key, which also makes `parents_[*at]` below find an
    // entry instead of adding one.
    for (const auto& [id, parent] : parents_) {
      if (parent && !parents_.contains(*parent)) {
        invalid("positions", "tiene un puesto superior que no está en el respaldo");
      }
    }
    // A chain longer than the number of positions must repeat one. With parents {1: 2, 2: 1}, the
    // walk from 1 visits 2, 1, 2 and refuses at step 3, past the size of 2.
    for (const auto& [id, parent] : parents_) {
      std::optional<int64_t> at = parent;
      for (size_t steps = 0; at; at = parents_[*at]) {
        if (++steps > parents_.size()) invalid("positions", "forma un ciclo de puestos superiores");
      }
    }
    // Moves the result out, so finish() is the last call on the writer.
    return std::move(out_);
  }

 private:
  struct Reference {
    std::string where;
    const char* list;
    int64_t id;
  };

  // An empty optional is an unset reference and passes. A list still being read or not yet reached
  // defers the check to finish(); a completed list is checked now.
  void require_ref(const Record& r, const char* member, const char* list,
                   std::optional<int64_t> id) {
    if (!id) return;
    if (!complete_.contains(list)) {
      deferred_.push_back({r.where() + "." + member, list, *id});
    } else if (!ids_[list].contains(*id)) {
      invalid(r.where() + "." + member, "apunta a un registro que no está en el respaldo");
    }
  }

  void count(const char* list) { ++out_.counts[list]; }

  void position(const Record& r, int64_t id) {
    auto p = read_record<records::Position>(
        r, [](auto& v, auto& p) { records::position_members(v, p); });
    require_folder(r, p.folder_name, position_folders_);
    // Only noted here; the parent's presence and the absence of cycles are checked in finish()
    // once all positions are known.
    parents_[id] = p.parent_id;
    store::insert_position(tx_, p);
    count("positions");
  }

  void source(const Record& r) {
    auto s =
        read_record<records::Source>(r, [](auto& v, auto& s) { records::source_members(v, s); });
    require_folder(r, s.folder_name, source_folders_);
    store::insert_source(tx_, s);
    count("sources");
  }

  void requirement(const Record& r) {
    auto q = read_record<records::Requirement>(
        r, [](auto& v, auto& q) { records::requirement_members(v, q); });
    require_ref(r, "positionId", "positions", q.position_id);
    // Each published source is checked on its own, all reported under the same member name.
    for (auto s : q.published_source_ids) require_ref(r, "publishedSourceIds", "sources", s);
    store::insert_requirement(tx_, q);
    count("requirements");
  }

  void proposal(const Record& r) {
    auto p = read_record<records::Proposal>(
        r, [](auto& v, auto& p) { records::proposal_members(v, p); });
    require_ref(r, "sourceId", "sources", p.source_id);
    require_ref(r, "requirementId", "requirements", p.requirement_id);
    store::insert_proposal(tx_, p, p.created_at, std::nullopt);
    count("proposals");
  }

  void person(const Record& r, int64_t id) {
    auto p = read_record<records::Person>(r, [](auto& v, auto& p) {
      records::person_members(v, p);
      v.text("createdAt", p.created_at);
    });
    // The id was read from "id" before the codec ran and is set afterwards; backup_people writes
    // it outside the codec the same way.
    p.id = id;
    // The normalised name is derived from the full name on restore rather than read from the
    // backup.
    store::insert_person(tx_, p, normalised_name(p.full_name));
    count("persons");
  }

  void application(const Record& r, int64_t id) {
    auto a = read_record<records::Application>(r, [](auto& v, auto& a) {
      // These members sit outside application_members, exactly as backup_people writes them; a
      // member added on one side needs the same on the other.
      v.id("personId", a.person_id);
      v.id("positionId", a.position_id);
      v.id("sourceId", a.source_id);
      v.opt_id("requirementId", a.requirement_id);
      records::application_members(v, a);
      v.opt_object("psychEvaluation", a.psych_evaluation);
      v.defaulted("aiFreshRequested", a.ai_fresh_requested);
    });
    a.id = id;
    require_ref(r, "personId", "persons", a.person_id);
    require_ref(r, "positionId", "positions", a.position_id);
    require_ref(r, "sourceId", "sources", a.source_id);
    require_ref(r, "requirementId", "requirements", a.requirement_id);
    store::insert_application(tx_, a);
    count("applications");
  }

  void cv_file(const Record& r) {
    auto f =
        read_record<records::CvFile>(r, [](auto& v, auto& f) { records::cv_file_members(v, f); });
    require_ref(r, "applicationId", "applications", f.application_id);
    require_ref(r, "positionId", "positions", f.position_id);
    // An application may have one CV file at most, and no two records may share a stored path.
    if (!with_file_.insert(f.application_id).second) invalid(r.where(), "repite la postulación");
    if (!store::CvStore::is_valid_path(f.stored_path) || !paths_.insert(f.stored_path).second) {
      invalid(r.where() + ".storedPath", "no es una ruta válida dentro de rrhh/");
    }
    store::insert_cv_file(tx_, f);
    // Kept for the disk: set_aside_unowned_files and the archive checks compare these paths, sizes
    // and hashes with the files.
    out_.files.push_back({f.stored_path, f.sha256, f.size});
    count("cvFiles");
  }

  void blocked(const Record& r) {
    auto b = read_record<records::BlockedCv>(
        r, [](auto& v, auto& b) { records::blocked_cv_members(v, b); });
    require_ref(r, "positionId", "positions", b.position_id);
    store::insert_blocked_cv(tx_, b);
    count("blockedCvFiles");
  }

  void criterion(const Record& r) {
    auto c = read_record<records::Criterion>(
        r, [](auto& v, auto& c) { records::criterion_members(v, c); });
    store::insert_criterion(tx_, c, c.created_at);
    count("criteria");
  }

  void ai_answer(const Record& r) {
    auto a = read_record<records::AiAnswer>(
        r, [](auto& v, auto& a) { records::ai_answer_members(v, a); });
    // The newline joins the three parts of the answer's key; a second answer with the same model,
    // prompt version and input hash refuses.
    const std::string key = a.model + "\n" + a.prompt_version + "\n" + a.input_sha256;
    if (!answer_keys_.insert(key).second) invalid(r.where(), "repite una respuesta guardada");
    store::put_ai_answer(tx_, a);
    count("aiAnswers");
  }

  void test(const Record& r) {
    auto t = read_record<records::CatalogTest>(r, [](auto& v, auto& t) {
      records::catalog_test_members(v, t);
      v.text_list("answerKey", t.answer_key);
    });
    store::insert_catalog_test(tx_, t);
    count("tests");
  }

  void conversation(const Record& r, int64_t id) {
    auto c = read_record<records::AiConversation>(
        r, [](auto& v, auto& c) { records::ai_conversation_members(v, c); });
    require_ref(r, "candidateId", "applications", c.application_id);
    store::insert_ai_conversation(tx_, c);
    // Messages nest inside their conversation. Their ids are checked across all conversations
    // through the "aiMessages" entry, and each takes its conversation's id rather than reading
    // one.
    const json& messages = r.list("messages");
    for (size_t i = 0; i < messages.size(); ++i) {
      Record m(messages[i], r.where() + ".messages[" + std::to_string(i) + "]");
      const int64_t message_id = m.id("id");
      if (!ids_["aiMessages"].insert(message_id).second) {
        invalid(m.where(), "repite el id " + std::to_string(message_id));
      }
      auto message = read_record<records::AiMessage>(
          m, [](auto& v, auto& n) { records::ai_message_members(v, n); });
      message.conversation_id = id;
      store::insert_ai_message(tx_, message);
    }
    count("aiConversations");
  }

  store::Tx& tx_;
  bool word_given_ = false;
  Restored out_;
  // Ids seen so far, per list name, for duplicate and reference checks.
  std::map<std::string, std::unordered_set<int64_t>> ids_;
  // Lists whose end has been reached; references into them need no deferral.
  std::set<std::string> complete_;
  std::vector<Reference> deferred_;
  std::map<int64_t, std::optional<int64_t>> parents_;
  std::set<std::string> position_folders_, source_folders_, paths_;
  // Applications that already have a CV file.
  std::unordered_set<int64_t> with_file_;
  std::unordered_set<std::string> answer_keys_;
};

// Replaces every business record by the backup's, in the caller's transaction. Refused
// with nothing kept (the caller's transaction rolls back) at the first fault.
Restored replace_records(store::Tx& tx, const ByteSource& source, BackupEnvelope envelope) {
  RestoreWriter writer(tx);
  read_backup_stream(source, envelope, writer);
  // A request must have carried the word somewhere in its stream; a file envelope is left to its
  // caller, which checks the word itself.
  if (envelope == BackupEnvelope::request && !writer.word_given()) {
    require_word(std::nullopt, "RESTAURAR");
  }
  return writer.finish();
}

// Reports only these seven lists, each 0 when absent; the other lists are counted in Restored but
// left out of this answer.
json restored_counts(const Restored& r) {
  auto n = [&r](const char* list) {
    auto it = r.counts.find(list);
    return it == r.counts.end() ? int64_t{0} : it->second;
  };
  return {{"positions", n("positions")},       {"sources", n("sources")},
          {"requirements", n("requirements")}, {"persons", n("persons")},
          {"applications", n("applications")}, {"cvFiles", n("cvFiles")},
          {"criteria", n("criteria")}};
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
  // Persons and applications add members outside their codecs; person() and application() read
  // those same members back, so both sides must change together.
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
    v.defaulted("aiFreshRequested", a.ai_fresh_requested);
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
  // Each conversation writes its messages as a nested list through the same writer, which
  // conversation() reads with r.list("messages").
  backup_list(w, "aiConversations", store::list_ai_conversations(tx), [&w](auto& v, const auto& c) {
    records::ai_conversation_members(v, c);
    backup_list(w, "messages", c.messages,
                [](auto& m, const auto& message) { records::ai_message_members(m, message); });
  });
  backup_list(w, "aiAnswers", store::list_ai_answers(tx),
              [](auto& v, const auto& a) { records::ai_answer_members(v, a); });
}

// The 32-byte digest becomes 64 lower-case hex characters plus the terminating NUL that the buffer
// makes room for.
std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

uint64_t saturating_sum(uint64_t a, uint64_t b) {
  // Clamps at UINT64_MAX instead of wrapping, so huge declared sizes can only make a room check
  // fail, never pass.
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

std::string mib_text(uint64_t bytes) {
  char text[32];
  // One decimal place: 1572864 bytes gives "1.5".
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return text;
}

// Refuses (507) unless `bytes` fit in the free space of the file system holding `folder`,
// with a margin for the database and whatever else the server writes meanwhile.
void require_room(const std::filesystem::path& folder, uint64_t bytes, const std::string& what) {
  std::error_code ec;
  const auto space = std::filesystem::space(folder, ec);
  if (ec) return;  // unknown: the write itself will fail cleanly if it must
  // A margin of 64 MiB plus a twentieth of the size: 200 MiB needs 200 + 64 + 10 = 274 MiB
  // available.
  const uint64_t margin = saturating_sum(uint64_t{64} << 20, bytes / 20);
  if (saturating_sum(bytes, margin) <= space.available) return;
  fail(Failure::insufficient_storage,
       "No hay espacio suficiente en el servidor para " + what + ": hacen falta " +
           mib_text(bytes) +
           " MiB y quedan " + mib_text(space.available) + " MiB libres.");
}

// Whether the file at the record's path is the one the record describes.
bool holds_its_file(const store::CvStore& files, const RestoredFile& f) {
  auto bytes = files.read(f.path);
  // A file that cannot be read counts as not the record's; size is compared first, so the hash is
  // computed only when it matches.
  return bytes && static_cast<int64_t>(bytes->size()) == f.size && sha256_hex(*bytes) == f.sha256;
}

// Names the folder a change's set-aside files go to: the moment, letters and digits only,
// so that names sort as the moments do.
std::string set_aside_stamp() {
  std::string stamp = now_iso();
  // Removing every non-alphanumeric character leaves digits and letters in the moment's own order.
  std::erase_if(stamp, [](unsigned char c) { return !std::isalnum(c); });
  return stamp;
}

// After a restore, a file on disk belongs to a record only when it has the record's bytes:
// a file since replaced by another person's CV under the same name is not served as theirs.
// The rest are moved aside, once the restore commits. Answers how many.
int64_t set_aside_unowned_files(store::Tx& tx, const store::CvStore& files,
                                const std::vector<RestoredFile>& restored) {
  // Begins with every file on disk and keeps back only those whose path and bytes match a restored
  // record; one stamp serves every move, so all go to one folder.
  std::unordered_set<std::string> unowned = files.present_paths();
  for (const auto& f : restored) {
    if (unowned.contains(f.path) && holds_its_file(files, f)) unowned.erase(f.path);
  }
  const std::string stamp = set_aside_stamp();
  for (const auto& path : unowned) {
    store::journal_move(tx, path, store::CvStore::set_aside_path(stamp, path));
  }
  return static_cast<int64_t>(unowned.size());
}

int64_t total(const std::map<std::string, int64_t>& counts) {
  int64_t sum = 0;
  for (const auto& [kind, n] : counts) sum += n;
  return sum;
}

}  // namespace

json datacenter_status(store::Tx& tx, const store::CvStore& files) {
  // Indexing a missing kind answers 0, so a kind with no records still reports a count.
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
  // Settings come first and positions before the lists that point at them, so on restore most
  // references are checked as soon as they are read.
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

Change restore_backup(store::Tx& tx, const store::CvStore& files, const ByteSource& request) {
  // Read with the request envelope, so the stream itself must carry the confirmation word.
  const Restored restored = replace_records(tx, request, BackupEnvelope::request);
  // Clients holding an earlier version take the whole snapshot again.
  store::log_state_reset(tx);
  // File actions still waiting served the records being replaced; the restored records
  // find the files where they are.
  store::drop_file_actions(tx);
  // Runs after the records are replaced, so ownership is judged against the restored records only.
  const int64_t set_aside = set_aside_unowned_files(tx, files, restored.files);
  const json counts = restored_counts(restored);
  // Runs on the restored records, after they are in the transaction.
  const int64_t re_erased = reapply_erasures(tx);
  return Change{{"datacenter.restore",
                 "Restauró un respaldo de datos",
                 "datacenter",
                 "",
                 {{"restored", counts},
                  {"replaced", restored.replaced},
                  {"setAsideFiles", set_aside},
                  {"reErased", re_erased}}},
                {{"counts", counts}, {"reErased", re_erased}}};
}

int64_t make_complete_backup(store::Tx& tx, const store::CvStore& files,
                             const std::filesystem::path& out) {
  const std::string backup = make_backup(tx);
  // Only files present on disk join the archive; a record whose file is absent is still written in
  // the JSON.
  const auto present = files.present_paths();
  const auto data_dir = files.root().parent_path();
  std::vector<store::ArchiveFile> members;
  uint64_t bytes = backup.size();
  for (const auto& f : store::list_cv_files(tx)) {
    if (!present.contains(f.stored_path)) continue;
    // Stored paths are relative to the parent of the store root, and the archive member keeps the
    // stored path as its name.
    members.push_back({f.stored_path, data_dir / f.stored_path});
    // Sizes come from the records, not from the disk, with negatives counted as 0.
    bytes = saturating_sum(bytes, static_cast<uint64_t>(std::max<int64_t>(f.size, 0)));
  }
  require_room(out.parent_path(), bytes, "el respaldo completo");
  store::write_backup_archive(out, backup, members);
  return static_cast<int64_t>(members.size());
}

namespace {

// The archive's CV members: stored paths, each once. Refuses any other member.
std::set<std::string> archive_cv_members(const store::ArchiveReader& zip) {
  std::set<std::string> members;
  bool has_backup = false;
  for (const auto& name : zip.names()) {
    // The backup member is taken once; a second member with that name goes through the path check
    // like any other.
    if (name == store::kBackupMember && !has_backup) {
      has_backup = true;
      continue;
    }
    if (!store::CvStore::is_valid_path(name)) {
      invalid("«" + name + "»", "no es una ruta válida dentro de rrhh/");
    }
    if (!members.insert(name).second) invalid("«" + name + "»", "está repetido");
  }
  // Caught in restore_complete_backup, where it becomes a validation failure.
  if (!has_backup) throw store::ArchiveError(std::string("falta «") + store::kBackupMember + "»");
  return members;
}

// Every CV record has its file in the archive, and every file its record. An archive
// short of files would leave their records without them: an administrator who wants the
// records alone restores the JSON backup, which keeps the stored files.
void require_files_match(const std::vector<RestoredFile>& records,
                         const std::set<std::string>& members) {
  std::set<std::string> named;
  std::vector<std::string> missing;
  for (const auto& f : records) {
    named.insert(f.path);
    if (!members.contains(f.path)) missing.push_back(f.path);
  }
  // A file in the archive that no record names refuses at once.
  for (const auto& name : members) {
    if (!named.contains(name)) invalid("«" + name + "»", "no corresponde a ningún CV del respaldo");
  }
  if (missing.empty()) return;
  std::string some;
  // Names at most three missing files: five missing gives «a», «b», «c»… with the count 5.
  for (size_t i = 0; i < std::min<size_t>(missing.size(), 3); ++i) {
    some += (i ? ", «" : "«") + missing[i] + "»";
  }
  if (missing.size() > 3) some += "…";
  const std::string n = std::to_string(missing.size());
  fail_validation("backup",
                  missing.size() == 1
                      ? "Al respaldo completo le falta 1 archivo de CV que nombran sus registros (" +
                            some + "). Para restaurar solo los registros, usa el respaldo JSON."
                      : "Al respaldo completo le faltan " + n +
                            " archivos de CV que nombran sus registros (" + some +
                            "). Para restaurar solo los registros, usa el respaldo JSON.");
}

// The archive's CV files, each checked against its record and staged for placing.
int64_t stage_archive_files(store::Tx& tx, const store::CvStore& files,
                            const store::ArchiveReader& zip,
                            const std::vector<RestoredFile>& records) {
  int64_t placed = 0;
  for (const auto& f : records) {
    // Reads at most kMaxCvBytes; size and hash are compared with the record before anything is
    // staged.
    const std::string bytes = zip.read(f.path, static_cast<uint64_t>(kMaxCvBytes));
    if (static_cast<int64_t>(bytes.size()) != f.size) {
      invalid("«" + f.path + "»", "no tiene el tamaño que dice su registro");
    }
    if (sha256_hex(bytes) != f.sha256) {
      invalid("«" + f.path + "»", "no coincide con la huella SHA-256 de su registro");
    }
    store::stage_file(tx, files, f.path, bytes);
    ++placed;
  }
  return placed;
}

// Negative declared sizes count as 0, and the sum saturates rather than wrapping.
uint64_t declared_bytes(const std::vector<RestoredFile>& records) {
  uint64_t sum = 0;
  for (const auto& f : records) {
    sum = saturating_sum(sum, static_cast<uint64_t>(std::max<int64_t>(f.size, 0)));
  }
  return sum;
}

}  // namespace

Change restore_complete_backup(store::Tx& tx, const store::CvStore& files,
                               const std::optional<std::string>& confirm,
                               const std::filesystem::path& archive, uint64_t max_json_bytes) {
  // Checked before the archive is opened, so a wrong word costs no reading.
  require_word(confirm, "RESTAURAR");
  try {
    const store::ArchiveReader zip(archive);
    const std::set<std::string> members = archive_cv_members(zip);
    const Restored restored =
        replace_records(tx, zip.open(store::kBackupMember, max_json_bytes), BackupEnvelope::file);
    // Runs after all records are read and before any file is staged.
    require_files_match(restored.files, members);
    store::log_state_reset(tx);
    // Room is reckoned from the sizes the records declare, before the archive's files are read.
    require_room(files.root().parent_path(), declared_bytes(restored.files),
                 "los archivos de CV del respaldo");
    // Pending actions served the records replaced. A stored file the archive brings back
    // with the same bytes stays; every other goes aside once this commits, and the
    // archive's take their places.
    store::drop_file_actions(tx);
    // Set aside before staging, so a stored file whose bytes already match its record stays, and
    // every other gives way to the archive's file.
    const int64_t set_aside = set_aside_unowned_files(tx, files, restored.files);
    const int64_t placed = stage_archive_files(tx, files, zip, restored.files);
    const json counts = restored_counts(restored);
    const int64_t re_erased = reapply_erasures(tx);
    return Change{{"datacenter.restore",
                   "Restauró un respaldo completo (" + std::to_string(placed) + " archivos de CV)",
                   "datacenter",
                   "",
                   {{"restored", counts},
                    {"replaced", restored.replaced},
                    {"files", placed},
                    {"setAsideFiles", set_aside},
                    {"reErased", re_erased}}},
                  {{"counts", counts}, {"files", placed}, {"reErased", re_erased}}};
  } catch (const store::ArchiveError& e) {
    // Any archive read error becomes a validation failure, and nothing is committed here.
    fail_validation("backup", std::string("El respaldo no es válido: ") + e.what() + ".");
  }
}

Change wipe_data(store::Tx& tx, const store::CvStore& files,
                 const std::optional<std::string>& confirm,
                 const std::function<void(store::Tx&)>& reload_demo) {
  require_word(confirm, "BORRAR");
  // Counts are taken before the demo reload, so they tell what was deleted, not what remains.
  auto counts = store::delete_business_data(tx);
  if (reload_demo) reload_demo(tx);
  store::log_state_reset(tx);
  // The files go aside once this commits; counted now for the answer.
  const int64_t removed = files.count_all();
  store::journal_set_aside_all(tx, set_aside_stamp());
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

int64_t remove_expired_set_aside(store::Database& db, const store::CvStore& files,
                                 int64_t keep_days) {
  // A keep of zero or fewer days disables the removal.
  if (keep_days <= 0) return 0;
  // The cutoff takes the stamp's form, so plain string comparison orders stamps of equal length as
  // their moments.
  std::string cutoff = iso_utc(now() - std::chrono::hours(24 * keep_days));
  std::erase_if(cutoff, [](unsigned char c) { return !std::isalnum(c); });
  int64_t removed = 0;
  for (const auto& stamp : files.set_aside_stamps()) {
    // Only names this server gives (the moment, 20250105T050000000Z): anything else a
    // person put there is theirs.
    if (stamp.size() != cutoff.size() || stamp[8] != 'T' || stamp >= cutoff) continue;
    // The folder is removed on disk first; each one then gets its own write transaction for its
    // audit entry.
    const int64_t count = files.remove_set_aside(stamp);
    auto tx = db.write();
    record_anonymous_audit(
        tx, "", "Servidor",
        {"datacenter.set_aside_removed",
         "Eliminó los CV apartados el " + stamp.substr(6, 2) + "/" + stamp.substr(4, 2) + "/" +
             stamp.substr(0, 4) + " (" + std::to_string(count) +
             (count == 1 ? " archivo" : " archivos") + "): tenían más de " +
             std::to_string(keep_days) + " días",
         "datacenter",
         "",
         {{"folder", "apartados/" + stamp}, {"files", count}, {"keepDays", keep_days}}});
    tx.commit();
    // Counts folders removed, not files.
    ++removed;
  }
  return removed;
}

}  // namespace trevanto::server
