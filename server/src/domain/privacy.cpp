/*
 * Carries out a person's data export, their erasure on request or by retention period, and the
 * register of erased CV digests. Every call works inside the caller's store::Tx. holdings_of
 * collects a person's applications and CV records, and two paths use them: write_export for an
 * access export, and erase for deletion. erase is the only deletion path, and erase_person,
 * reapply_erasures and apply_retention all go through it. Retention takes two steps:
 * retention_preview returns the candidates with a digest of their ids, and apply_retention
 * recomputes the list and erases only when the caller's digest still matches.
 */
#include "domain/privacy.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <vector>

#include "base/clock.hpp"
#include "base/json_out.hpp"
#include "base/json_text.hpp"
#include "base/text.hpp"
#include "domain/audit.hpp"
#include "domain/cv_files.hpp"
#include "domain/errors.hpp"
#include "domain/organisation.hpp"
#include "records/codec.hpp"
#include "store/backup_archive.hpp"
#include "store/file_journal.hpp"
#include "store/store.hpp"

namespace trevanto::server {

namespace {

using nlohmann::json;

// Written into audit entries in place of every identifying text that erase finds.
constexpr const char* kErasedText = "[datos eliminados]";
// Upper bound checked by set_retention_months, so a stored period is at most ten years.
constexpr int64_t kMaxRetentionMonths = 120;
const std::string kRetentionKey = "retentionMonths";

// The comparison is exact and case-sensitive, and an absent value is rejected as well; callers
// check this before looking anything up, so a wrong word fails even for an unknown person.
void require_erase_word(const std::optional<std::string>& confirm) {
  if (confirm != "ELIMINAR") fail_validation("confirm", "Escribe ELIMINAR para confirmar.");
}

// An unparseable id and an id with no stored person give the same not-found failure.
records::Person person_or_404(store::Tx& tx, const std::string& person_id) {
  auto id = parse_id(person_id);
  auto person = id ? store::find_person(tx, *id) : std::nullopt;
  if (!person) fail(Failure::not_found, "No se encontró la persona.");
  return *person;
}

// One person's applications with their CV records, oldest first.
struct Holdings {
  std::vector<records::Application> applications;
  std::vector<records::CvFile> cv_files;
};

// An application id whose record or CV lookup finds nothing is skipped, so the result can hold
// fewer entries than the person's application ids.
Holdings holdings_of(store::Tx& tx, int64_t person_id) {
  Holdings h;
  for (int64_t id : store::person_application_ids(tx, person_id)) {
    if (auto a = store::find_application(tx, id)) h.applications.push_back(*a);
    if (auto f = store::find_application_cv(tx, id)) h.cv_files.push_back(*f);
  }
  return h;
}

// The texts that identify the person wherever the audit log quoted them.
std::vector<std::string> identifying_texts(const records::Person& p, const Holdings& h) {
  // The full name is always taken first, and the blank filter below drops it if it is only white
  // space.
  std::vector<std::string> texts = {p.full_name};
  for (const auto& v : {p.email, p.document_id, p.phone}) {
    if (v && !trim(*v).empty()) texts.push_back(*v);
  }
  for (const auto& f : h.cv_files) texts.push_back(f.original_name);
  // Duplicates are kept; redacting the same text a second time only finds what the first pass
  // left.
  std::erase_if(texts, [](const std::string& t) { return trim(t).empty(); });
  // Longer first: a name inside a file name is replaced as part of the file name.
  std::sort(texts.begin(), texts.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  return texts;
}

std::vector<std::string> ids_of(const std::vector<records::Application>& applications) {
  std::vector<std::string> ids;
  for (const auto& a : applications) ids.push_back(std::to_string(a.id));
  return ids;
}

// The erasure itself, shared by a request, a restore and the retention period.
std::map<std::string, int64_t> erase(store::Tx& tx, const records::Person& person) {
  const Holdings h = holdings_of(tx, person.id);
  const std::string at = now_iso();
  // Every register entry from one erasure shares the same timestamp `at`.
  store::register_erased_person(tx, person.id, at);
  for (const auto& f : h.cv_files) {
    store::register_erased_cv(tx, f.sha256, person.id, at);
    // This queues the stored CV file for removal through the file journal rather than deleting it
    // inside the transaction.
    store::journal_remove(tx, f.stored_path);
  }
  int64_t redacted = 0;
  // Details are cleared by entity: the person id, each application as "candidate" and each CV
  // record as "cv", before free-text redaction covers entries that mention the person elsewhere.
  store::clear_audit_details(tx, "person", std::to_string(person.id));
  for (const auto& id : ids_of(h.applications)) store::clear_audit_details(tx, "candidate", id);
  for (const auto& f : h.cv_files) store::clear_audit_details(tx, "cv", std::to_string(f.id));
  for (const auto& text : identifying_texts(person, h)) {
    // Texts are redacted longest first, so an email or file name that contains the full name is
    // replaced whole.
    redacted += store::redact_audit(tx, text, kErasedText);
  }
  auto counts = store::delete_person_data(tx, person.id);
  // The count returned by delete_person_data is replaced by the number of audit entries redacted.
  counts["auditEntries"] = redacted;
  return counts;
}

// Builds datos.json in one pass into `out`: the person, their applications with position and
// source names, CV records, AI conversations with messages, and the audit entries that name them.
void write_export(store::Tx& tx, const records::Person& p, const Holdings& h, std::string& out) {
  JsonOut w(out);
  w.open('{');
  w.key("exportedAt").text(now_iso());
  w.key("person");
  records::write_record(w, p, [](auto& v, const auto& person) {
    v.id("id", person.id);
    records::person_members(v, person);
    v.text("createdAt", person.created_at);
  });
  // Id-to-name maps; operator[] below yields an empty name for an id with no position or source.
  std::map<int64_t, std::string> positions, sources;
  for (const auto& x : store::list_positions(tx)) positions[x.id] = x.name;
  for (const auto& x : store::list_sources(tx)) sources[x.id] = x.name;
  w.key("applications").open('[');
  for (const auto& a : h.applications) {
    w.comma_for_item();
    records::write_record(w, a, [&](auto& v, const auto& app) {
      v.id("id", app.id);
      v.text("position", positions[app.position_id]);
      v.text("source", sources[app.source_id]);
      records::application_members(v, app);
      v.opt_object("psychEvaluation", app.psych_evaluation);
    });
  }
  w.close(']');
  w.key("cvFiles").open('[');
  for (const auto& f : h.cv_files) {
    w.comma_for_item();
    records::write_record(w, f, [](auto& v, const auto& file) { records::cv_file_members(v, file); });
  }
  w.close(']');
  w.key("aiConversations").open('[');
  // Every conversation is loaded, and only those tied to one of this person's applications are
  // kept.
  for (const auto& c : store::list_ai_conversations(tx)) {
    if (std::none_of(h.applications.begin(), h.applications.end(),
                     [&](const auto& a) { return a.id == c.application_id; })) {
      continue;
    }
    w.comma_for_item();
    // Messages are written through the outer writer `w` while the conversation record is still
    // open, so they nest inside it.
    records::write_record(w, c, [&w](auto& v, const auto& conversation) {
      records::ai_conversation_members(v, conversation);
      w.key("messages").open('[');
      for (const auto& m : conversation.messages) {
        w.comma_for_item();
        records::write_record(w, m, [](auto& mv, const auto& message) {
          records::ai_message_members(mv, message);
        });
      }
      w.close(']');
    });
  }
  w.close(']');
  json audit = json::array();
  // Entries are matched by the person id, the application ids or any identifying text, collected
  // as nlohmann json and spliced in as raw text.
  for (const auto& e : store::audit_entries_naming(tx, {std::to_string(p.id)}, ids_of(h.applications),
                                                   identifying_texts(p, h))) {
    audit.push_back(audit_entry_json(e));
  }
  w.key("auditEntries").raw(json_text(audit));
  w.close('}');
}

// Trims, turns each run of spaces or tabs into one "_", and drops slashes, backslashes and quotes.
// For example, " Ana  María/López " gives "Ana_MaríaLópez", and a name that becomes empty gives
// "persona".
std::string file_name_part(const std::string& name) {
  std::string out;
  bool blank = false;
  for (char c : trim(name)) {
    const bool space = c == ' ' || c == '\t';
    if (space && !blank) out += '_';
    if (!space && c != '/' && c != '\\' && c != '"') out += c;
    blank = space;
  }
  return out.empty() ? "persona" : out;
}

TimePoint months_before(TimePoint t, int64_t months) {
  using namespace std::chrono;
  // Time of day is split off so that only the calendar date moves; it is added back at the end.
  const auto day = floor<days>(t);
  year_month_day ymd{day};
  ymd -= std::chrono::months(months);
  // A day that does not exist in the target month is clamped to that month's last day, so 31 March
  // minus one month gives the end of February.
  if (!ymd.ok()) ymd = ymd.year() / ymd.month() / last;
  return sys_days(ymd) + (t - day);
}

struct RetentionCandidate {
  records::Person person;
  // Counts every application of the person, whatever its decision.
  int64_t applications = 0;
  // The latest timestamp is kept as an ISO string; it starts empty and is compared as text, which
  // orders correctly only when all timestamps share one format.
  std::string last_activity_at;
};

// People whose every application is rejected or still pending, none touched since `cutoff`.
std::vector<RetentionCandidate> retention_candidates(store::Tx& tx, const std::string& cutoff) {
  // A std::map returns candidates in ascending person id order, and list_digest depends on that
  // order.
  std::map<int64_t, RetentionCandidate> by_person;
  std::set<int64_t> kept;
  for (const auto& a : store::list_applications(tx)) {
    const bool lapsed = a.decision == "Rechazado" || a.decision == "Pendiente de revisión";
    // A single application with any other decision, such as "Aprobado" or "Contratado", keeps the
    // person out of the list.
    if (!lapsed) kept.insert(a.person_id);
    auto& c = by_person[a.person_id];
    ++c.applications;
    for (const auto& at : {std::optional<std::string>(a.created_at), a.evaluated_at,
                           a.ai_classified_at, a.cv_uploaded_at}) {
      if (at && *at > c.last_activity_at) c.last_activity_at = *at;
    }
  }
  std::vector<RetentionCandidate> out;
  for (auto& [id, c] : by_person) {
    // A person with no applications never enters by_person, so retention never lists them.
    if (kept.contains(id) || c.last_activity_at >= cutoff) continue;
    auto person = store::find_person(tx, id);
    // An id whose person record is gone is skipped instead of failing.
    if (!person) continue;
    c.person = *person;
    out.push_back(std::move(c));
  }
  return out;
}

// Hashes only the ids, for example "3,12," for persons 3 and 12. Changes to a listed person's
// counts or dates leave the digest the same; only a change in who is listed alters it.
std::string list_digest(const std::vector<RetentionCandidate>& list) {
  std::string ids;
  for (const auto& c : list) ids += std::to_string(c.person.id) + ",";
  return sha256_hex(ids);
}

}  // namespace

// Writes the zip to `out` and returns the download name with the audit event; the person lookup
// fails before anything is written.
PersonExport export_person(store::Tx& tx, const store::CvStore& files,
                           const std::string& person_id, const std::filesystem::path& out) {
  const records::Person person = person_or_404(tx, person_id);
  const Holdings h = holdings_of(tx, person.id);
  std::string data;
  write_export(tx, person, h, data);
  const auto present = files.present_paths();
  // Stored paths are relative to the parent of the CV store's root. Each one is used both as the
  // entry name in the zip and, joined to that directory, as the file to read.
  const auto data_dir = files.root().parent_path();
  std::vector<store::ArchiveFile> cvs;
  for (const auto& f : h.cv_files) {
    // CV records whose file is not currently present are left out of the zip, so cvFiles in the
    // audit counts files actually included.
    if (present.contains(f.stored_path)) cvs.push_back({f.stored_path, data_dir / f.stored_path});
  }
  store::write_archive(out, {{"datos.json", data}}, cvs);
  return {"Datos_" + file_name_part(person.full_name) + ".zip",
          {"person.export",
           "Exportó los datos personales de una persona (" + std::to_string(cvs.size()) +
               " archivos de CV)",
           "person", std::to_string(person.id),
           json{{"applications", h.applications.size()}, {"cvFiles", cvs.size()}}}};
}

Change erase_person(store::Tx& tx, const std::string& person_id,
                    const std::optional<std::string>& confirm) {
  require_erase_word(confirm);
  const records::Person person = person_or_404(tx, person_id);
  const auto counts = erase(tx, person);
  return {{"person.erased",
           "Eliminó los datos de una persona a su pedido (" +
               std::to_string(counts.at("applications")) + " postulaciones, " +
               std::to_string(counts.at("cvFiles")) + " CV)",
           "person", std::to_string(person.id), json(counts)},
          {{"erased", counts}}};
}

// Only register ids that have a person in the current records are erased again; the others are not
// counted.
int64_t reapply_erasures(store::Tx& tx) {
  int64_t erased = 0;
  for (int64_t id : store::persons_in_erasure_register(tx)) {
    if (auto person = store::find_person(tx, id)) {
      erase(tx, *person);
      ++erased;
    }
  }
  return erased;
}

bool cv_was_erased(store::Tx& tx, const std::string& sha256) {
  // The digest is lowercased first, so an uppercase hex digest matches the stored entry.
  return store::is_erased_cv(tx, lower_ascii(sha256));
}

json erased_cvs_json(store::Tx& tx) {
  json items = json::array();
  for (const auto& e : store::list_erased_cvs(tx)) {
    items.push_back({{"sha256", e.sha256}, {"erasedAt", e.erased_at}});
  }
  return {{"items", items}};
}

Change allow_erased_cv(store::Tx& tx, const std::string& sha256) {
  // A digest that is not in the register is reported as not found, so allowing the same CV twice
  // fails the second time.
  if (!store::forget_erased_cv(tx, lower_ascii(sha256))) {
    fail(Failure::not_found, "Ese CV no está en el registro de datos eliminados.");
  }
  return {{"privacy.allow_cv", "Permitió volver a subir un CV de datos eliminados", "cv", "",
           json{{"sha256", lower_ascii(sha256)}}}};
}

// A missing setting, or a stored value that is not an integer, reads as 0, which means retention
// is off.
int64_t retention_months(store::Tx& tx) {
  const auto values = store::load_setting_values(tx);
  auto it = values.find(kRetentionKey);
  if (it == values.end()) return 0;
  const json value = parse_stored(it->second);
  return value.is_number_integer() ? value.get<int64_t>() : 0;
}

Change set_retention_months(store::Tx& tx, std::optional<int64_t> months) {
  if (!months || *months < 0 || *months > kMaxRetentionMonths) {
    fail_validation("retentionMonths",
                    "El plazo de conservación debe ser de 0 a 120 meses (0 lo desactiva).");
  }
  // Stored as JSON text, so 24 months is saved as "24".
  store::put_setting(tx, kRetentionKey, json(*months).dump());
  return {{"settings.retention",
           *months == 0 ? std::string("Desactivó el plazo de conservación de datos")
                        : "Fijó el plazo de conservación de datos en " + std::to_string(*months) +
                              " meses",
           "settings", "", json{{"retentionMonths", *months}}},
          {{"retentionMonths", *months}}};
}

json retention_preview(store::Tx& tx) {
  const int64_t months = retention_months(tx);
  json persons = json::array();
  std::vector<RetentionCandidate> list;
  std::string cutoff;
  // When the period is 0, the cutoff stays empty and is reported as null, and the list stays
  // empty.
  if (months > 0) {
    cutoff = iso_utc(months_before(now(), months));
    list = retention_candidates(tx, cutoff);
  }
  for (const auto& c : list) {
    persons.push_back({{"id", std::to_string(c.person.id)},
                       {"fullName", c.person.full_name},
                       {"applications", c.applications},
                       {"lastActivityAt", c.last_activity_at}});
  }
  return {{"retentionMonths", months},
          {"cutoff", cutoff.empty() ? json(nullptr) : json(cutoff)},
          {"persons", persons},
          {"digest", list_digest(list)}};
}

// The confirm word, a configured period and a matching digest are each checked before anything is
// erased.
Change apply_retention(store::Tx& tx, const std::optional<std::string>& confirm,
                       const std::optional<std::string>& digest) {
  require_erase_word(confirm);
  const int64_t months = retention_months(tx);
  if (months == 0) fail(Failure::conflict, "No hay un plazo de conservación configurado.");
  // The cutoff is computed again from the current time, so a person who crosses it after the
  // preview changes the list and the digest.
  const auto list = retention_candidates(tx, iso_utc(months_before(now(), months)));
  if (!digest || *digest != list_digest(list)) {
    // Carries the "preview_changed" code so that the caller can tell a stale preview apart from
    // other conflicts.
    throw DomainError(Failure::conflict,
                      "La lista de personas cambió desde la vista previa. Revísala de nuevo.",
                      "preview_changed");
  }
  // All erasures run in the caller's transaction, which includes the audit redaction and register
  // entries for each person.
  for (const auto& c : list) erase(tx, c.person);
  const auto count = static_cast<int64_t>(list.size());
  return {{"privacy.retention",
           "Eliminó los datos de " + std::to_string(count) +
               " personas por el plazo de conservación",
           "privacy", "", json{{"erased", count}, {"retentionMonths", months}}},
          {{"erased", count}}};
}

}  // namespace trevanto::server
