/*
 * Registers candidates, edits and merges the persons behind them, records decisions on
 * applications and sends applications back to the AI queue. Every call works inside one store
 * transaction and returns a Change carrying the audit event, plus a response body for some calls.
 * A new application links to an existing person when email, document or a specific enough name
 * matches, filling that person's empty fields. Hiring takes a place in a requirement and leaving
 * Contratado gives it back, so filled_count and the Abierto/Cubierto status follow decisions. An
 * undo is accepted only against the caller's own recent decision entry.
 */
#include "domain/candidates.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "ai/cv_text.hpp"
#include "base/clock.hpp"
#include "base/names.hpp"
#include "base/text.hpp"
#include "domain/assessments.hpp"
#include "domain/audit.hpp"
#include "domain/errors.hpp"
#include "domain/organisation.hpp"
#include "domain/settings.hpp"
#include "store/store.hpp"

namespace trevanto::server {

namespace {

using nlohmann::json;

const char* const kPending = "Pendiente de revisión";
const char* const kHired = "Contratado";

// Offered next decisions by current decision; anything else is refused.
const std::map<std::string, std::set<std::string>> kTransitions = {
    {kPending, {"Aprobado", "Rechazado"}},
    {"Aprobado", {kHired, "Rechazado"}},
    {"Rechazado", {"Aprobado"}},
    {kHired, {"Aprobado", "Rechazado"}},
};

const std::set<std::string> kWeights = {"Prioritario", "Importante", "Deseable"};

// Trimmed; empty becomes absent.
std::optional<std::string> clean(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  std::string t = trim(*s);
  if (t.empty()) return std::nullopt;
  return t;
}

bool well_formed_email(const std::string& e) {
  auto at = e.find('@');
  if (at == std::string::npos || at == 0 || e.find('@', at + 1) != std::string::npos) return false;
  auto dot = e.find('.', at + 2);
  return dot != std::string::npos && dot + 1 < e.size() &&
         e.find_first_of(" \t\r\n") == std::string::npos;
}

// Blank items are dropped and the rest trimmed; no items gives "[]", which the list fill below
// treats as empty.
std::string list_text(const std::vector<std::string>& items) {
  json list = json::array();
  for (const auto& item : items) {
    if (auto t = trim(item); !t.empty()) list.push_back(t);
  }
  return list.dump();
}

void check_age(const std::optional<int64_t>& age) {
  // The range is inclusive at both ends: 14 and 100 pass, 13 fails.
  if (age && (*age < 14 || *age > 100))
    fail_validation("age", "La edad debe estar entre 14 y 100.");
}

void check_years(const std::optional<double>& years) {
  if (years && (*years < 0 || *years > 60)) {
    fail_validation("yearsWorked", "Los años de experiencia deben estar entre 0 y 60.");
  }
}

void check_email(const std::optional<std::string>& email) {
  if (email && !well_formed_email(*email)) {
    fail_validation("email", "El correo electrónico no es válido.");
  }
}

// The name key links people only when it is specific enough to mean one person.
std::string linking_key(const std::string& full_name) {
  // A single-word name, or the name the AI uses when it found none, gives an empty key, so such
  // names alone link nobody.
  std::string key = normalised_name(full_name);
  if (key == normalised_name(ai::kUnknownName)) return {};
  return key.find(' ') == std::string::npos ? std::string() : key;
}

template <class T>
void fill(std::optional<T>& field, const std::optional<T>& from) {
  // Only an absent field is filled; a value already present always wins.
  if (!field && from) field = from;
}

void fill(std::string& list, const std::string& from) {
  if (list == "[]" && from != "[]") list = from;
}

// full_name is not filled, so the receiving person keeps its own name.
void fill_empty_fields(records::Person& p, const records::Person& from) {
  fill(p.first_names, from.first_names);
  fill(p.last_names, from.last_names);
  fill(p.document_id, from.document_id);
  fill(p.email, from.email);
  fill(p.phone, from.phone);
  fill(p.age, from.age);
  fill(p.origin_location, from.origin_location);
  fill(p.university, from.university);
  fill(p.career, from.career);
  fill(p.years_worked, from.years_worked);
  fill(p.specifications, from.specifications);
  fill(p.languages, from.languages);
  fill(p.licenses, from.licenses);
  fill(p.work_history_summary, from.work_history_summary);
}

records::Person person_or_404(store::Tx& tx, const std::string& id) {
  // An id that does not parse is reported as not found, like a missing one.
  auto parsed = parse_id(id);
  auto p = parsed ? store::find_person(tx, *parsed) : std::nullopt;
  if (!p) fail(Failure::not_found, "No se encontró la persona.");
  return *p;
}

bool has_free_place(const records::Requirement& r) {
  return r.status == "Abierto" && r.filled_count < r.vacancies;
}

// The application's own requirement while it has a free place; once it is covered or
// cancelled, the open requirement of the same position the recruiter chose instead.
records::Requirement hire_requirement(store::Tx& tx, const records::Application& a,
                                      const std::optional<std::string>& chosen) {
  auto own = a.requirement_id ? store::find_requirement(tx, *a.requirement_id) : std::nullopt;
  if (own && has_free_place(*own)) return *own;
  auto id = chosen ? parse_id(*chosen) : std::nullopt;
  if (!id) {
    fail_validation("requirementId",
                    own ? "El requerimiento «" + own->title +
                              "» ya no tiene plazas abiertas: elige otro requerimiento abierto "
                              "del puesto."
                        : "Para contratar, elige el requerimiento cuya plaza se cubre.");
  }
  auto r = store::find_requirement(tx, *id);
  if (!r || r->position_id != a.position_id) {
    fail_validation("requirementId", "El requerimiento elegido no es de este puesto.");
  }
  if (!has_free_place(*r)) {
    fail_validation("requirementId", "El requerimiento «" + r->title +
                                         "» no está abierto o ya no tiene plazas libres.");
  }
  return *r;
}

void take_place(store::Tx& tx, records::Requirement r) {
  // Works on a copy, then saves it. E.g. 2 vacancies with 1 filled become 2 of 2, and the
  // requirement turns Cubierto.
  ++r.filled_count;
  if (r.filled_count >= r.vacancies) r.status = "Cubierto";
  store::update_requirement(tx, r);
}

std::optional<records::Criterion> taught_criterion(const DecisionInput& in, const std::string& area,
                                                   int64_t user_id) {
  // Without teach_ai nothing is taught and the criterion fields are ignored. With it, title and
  // rule are required, weight defaults to Importante, and wrong_assumption is kept only for
  // corrections.
  if (!in.teach_ai) return std::nullopt;
  std::string title = trim(in.criterion_title.value_or(""));
  std::string rule = trim(in.criterion_rule.value_or(""));
  if (title.empty() || rule.empty()) {
    fail_validation("criterionTitle",
                    "Para enseñar a la IA indica el título y la regla del criterio.");
  }
  std::string weight = in.criterion_weight.value_or("Importante");
  if (!kWeights.contains(weight)) {
    fail_validation("criterionWeight",
                    "El peso debe ser «Prioritario», «Importante» o «Deseable».");
  }
  records::Criterion c{area, title, rule, weight, in.is_correction, std::nullopt, user_id};
  if (in.is_correction) c.wrong_assumption = clean(in.wrong_assumption);
  return c;
}

std::string requeue_status(store::Tx& tx, const ServerConfig& config) {
  return initial_ai_status(read_settings(tx), config);
}

// A call that puts applications back into the queue is refused while the AI cannot take
// them, so none is left "Sin IA" by a call that reports success.
void require_running_ai(store::Tx& tx, const ServerConfig& config, const std::string& what) {
  // The server key is checked before the setting, so a missing key answers unavailable, and a
  // disabled AI answers conflict.
  if (!config.ai_api_key) {
    fail(Failure::unavailable,
         "La IA no está configurada en el servidor (falta OPENROUTER_API_KEY).");
  }
  if (!read_settings(tx).ai_enabled) {
    fail(Failure::conflict, "La IA está desactivada: actívala para " + what + ".");
  }
}

// The interface offers to undo a decision for 10 seconds; the rest allows for the trip.
constexpr auto kUndoWindow = std::chrono::seconds(15);

// The decision entry an undo takes back: the caller's own, the application's last, still in
// force, recent, and made from `back_to`.
records::AuditEntry decision_to_undo(store::Tx& tx, const Actor& actor,
                                     const records::Application& a, const std::string& back_to) {
  auto last = store::last_audit_entry(tx, "candidate", std::to_string(a.id), "candidate.decision");
  // Missing or unparsable details give a value that is not an object, which makes the entry not
  // undoable.
  const json details = last && last->details ? json::parse(*last->details, nullptr, false) : json();
  const auto at = last ? parse_iso(last->at) : std::nullopt;
  // The entry must be the caller's, its "to" must still be the current decision, its "from" must
  // be the decision the undo asks to return to, and it must be at most kUndoWindow old.
  const bool undoable = last && last->action == "candidate.decision" &&
                        last->user_id == actor.user_id && details.is_object() &&
                        details.value("to", "") == a.decision &&
                        details.value("from", "") == back_to && at && now() - *at <= kUndoWindow;
  if (!undoable) fail(Failure::conflict, "Esta decisión ya no se puede deshacer.");
  return *last;
}

}  // namespace

records::Application application_or_404(store::Tx& tx, const std::string& id) {
  auto parsed = parse_id(id);
  auto a = parsed ? store::find_application(tx, *parsed) : std::nullopt;
  if (!a) fail(Failure::not_found, "No se encontró la postulación.");
  return *a;
}

// Position and source are required; a blank requirement id means none. A given requirement must be
// Abierto and belong to the chosen position.
Placement resolve_placement(store::Tx& tx, const std::optional<std::string>& position_id,
                            const std::optional<std::string>& source_id,
                            const std::optional<std::string>& requirement_id) {
  auto pid = position_id ? parse_id(*position_id) : std::nullopt;
  auto position = pid ? store::find_position(tx, *pid) : std::nullopt;
  if (!position) fail_validation("positionId", "Elige un puesto del organigrama.");
  auto sid = source_id ? parse_id(*source_id) : std::nullopt;
  auto source = sid ? store::find_source(tx, *sid) : std::nullopt;
  if (!source) fail_validation("sourceId", "Elige la fuente de donde viene el CV.");
  Placement placement{*position, *source, std::nullopt};
  if (auto wanted = clean(requirement_id)) {
    auto rid = parse_id(*wanted);
    auto r = rid ? store::find_requirement(tx, *rid) : std::nullopt;
    if (!r || r->position_id != position->id || r->status != "Abierto") {
      fail_validation("requirementId",
                      "El requerimiento elegido no es un requerimiento abierto "
                      "de este puesto.");
    }
    placement.requirement_id = r->id;
  }
  return placement;
}

int64_t person_for(store::Tx& tx, const records::Person& person) {
  // The key is taken from the incoming name and is used only when inserting a new person.
  const std::string key = normalised_name(person.full_name);
  if (auto id = store::find_matching_person(tx, person.email, person.document_id,
                                            linking_key(person.full_name))) {
    auto existing = store::find_person(tx, *id);
    fill_empty_fields(*existing, person);
    store::update_person(tx, *existing, normalised_name(existing->full_name));
    return *id;
  }
  records::Person fresh = person;
  fresh.id = 0;
  // A created_at already set on the input is kept.
  if (fresh.created_at.empty()) fresh.created_at = now_iso();
  return store::insert_person(tx, fresh, key);
}

records::Application new_application(store::Tx& tx, const ServerConfig& config, int64_t person_id,
                                     const Placement& placement) {
  records::Application a;
  a.person_id = person_id;
  a.position_id = placement.position.id;
  a.source_id = placement.source.id;
  a.requirement_id = placement.requirement_id;
  a.created_at = now_iso();
  a.decision = kPending;
  // The AI status comes from the current settings and server configuration.
  a.ai_status = requeue_status(tx, config);
  inherit_person_assessment(tx, a);
  return a;
}

void release_hire(store::Tx& tx, const records::Application& a) {
  // Undoes take_place for a hired application with a requirement, never going below zero. Only a
  // Cubierto requirement reopens: e.g. 2 of 2 filled and Cubierto becomes 1 of 2 and Abierto; any
  // other status stays.
  if (a.decision != kHired || !a.requirement_id) return;
  auto r = store::find_requirement(tx, *a.requirement_id);
  if (!r || r->filled_count == 0) return;
  --r->filled_count;
  if (r->status == "Cubierto" && r->filled_count < r->vacancies) r->status = "Abierto";
  store::update_requirement(tx, *r);
}

Change register_candidate(store::Tx& tx, const ServerConfig& config, const CandidateInput& in) {
  auto full_name = clean(in.full_name);
  auto career = clean(in.career);
  if (!full_name || !career) {
    // When both are missing, fullName is the member reported.
    fail_validation(full_name ? "career" : "fullName",
                    "Ingresa al menos el nombre completo y la carrera.");
  }
  // The placement is resolved before the person's fields are checked, so its errors come first.
  Placement placement = resolve_placement(tx, in.position_id, in.source_id, in.requirement_id);
  check_age(in.age);
  check_years(in.years_worked);
  check_email(clean(in.email));
  records::Person p;
  p.full_name = *full_name;
  p.career = career;
  p.age = in.age;
  p.years_worked = in.years_worked;
  p.origin_location = clean(in.origin_location);
  p.university = clean(in.university);
  p.work_history_summary = clean(in.work_history_summary);
  p.specifications = list_text(in.specifications.value_or(std::vector<std::string>{}));
  p.email = clean(in.email);
  p.phone = clean(in.phone);
  p.document_id = clean(in.document_id);
  // The person is found or created before the application, which needs its id.
  records::Application a = new_application(tx, config, person_for(tx, p), placement);
  a.manager_notes = clean(in.interview_notes);
  a.id = store::insert_application(tx, a);
  return Change{{"candidate.create",
                 "Registró a " + p.full_name + " para " + placement.position.name,
                 "candidate",
                 std::to_string(a.id),
                 {{"personId", std::to_string(a.person_id)},
                  {"positionId", std::to_string(a.position_id)},
                  {"sourceId", std::to_string(a.source_id)}}},
                {{"candidate", {{"id", std::to_string(a.id)}}}}};
}

// For each field, an absent patch leaves it untouched, and a present null or blank value clears
// it. changed collects only the fields the patch touched, for the audit entry.
Change update_person(store::Tx& tx, const std::string& id, const PersonPatch& patch) {
  records::Person p = person_or_404(tx, id);
  json changed = json::object();
  auto text = [&](const char* name, std::optional<std::string>& field,
                  const Patch<std::string>& value) {
    if (!value) return;
    field = clean(*value);
    changed[name] = field ? json(*field) : json(nullptr);
  };
  text("firstNames", p.first_names, patch.first_names);
  text("lastNames", p.last_names, patch.last_names);
  text("documentId", p.document_id, patch.document_id);
  text("email", p.email, patch.email);
  text("phone", p.phone, patch.phone);
  text("originLocation", p.origin_location, patch.origin_location);
  text("university", p.university, patch.university);
  text("career", p.career, patch.career);
  // A summary that is only whitespace is cleared.
  if (patch.work_history_summary) {
    // Kept as typed: line breaks and indentation are the user's.
    p.work_history_summary = *patch.work_history_summary;
    if (p.work_history_summary && trim(*p.work_history_summary).empty()) {
      p.work_history_summary.reset();
    }
    // The log records only whether a summary remains, not its text.
    changed["workHistorySummary"] = p.work_history_summary.has_value();
  }
  if (patch.full_name) {
    auto name = clean(*patch.full_name);
    if (!name) fail_validation("fullName", "El nombre completo no puede quedar vacío.");
    p.full_name = *name;
    changed["fullName"] = p.full_name;
  }
  if (patch.age) {
    check_age(*patch.age);
    p.age = *patch.age;
    changed["age"] = p.age ? json(*p.age) : json(nullptr);
  }
  if (patch.years_worked) {
    check_years(*patch.years_worked);
    p.years_worked = *patch.years_worked;
    changed["yearsWorked"] = p.years_worked ? json(*p.years_worked) : json(nullptr);
  }
  // This runs on the resulting email, stored or patched, so any edit of a person whose stored
  // email fails the check is refused until the email is fixed.
  check_email(p.email);
  auto list = [&](const char* name, std::string& field,
                  const Patch<std::vector<std::string>>& value) {
    if (!value) return;
    // A null list becomes "[]"; changed holds the stored list parsed back, with blanks dropped.
    field = list_text(value->value_or(std::vector<std::string>{}));
    changed[name] = json::parse(field);
  };
  list("specifications", p.specifications, patch.specifications);
  list("languages", p.languages, patch.languages);
  list("licenses", p.licenses, patch.licenses);
  store::update_person(tx, p, normalised_name(p.full_name));
  return Change{{"person.update", "Editó los datos de " + p.full_name, "person",
                 std::to_string(p.id), changed}};
}

// The survivor keeps its own values and takes the absorbed person's only where it has none.
// Applications move before the absorbed person is deleted, so none of them still refers to it; the
// survivor is saved last, with the filled fields.
Change merge_persons(store::Tx& tx, const std::string& id,
                     const std::optional<std::string>& other) {
  records::Person survivor = person_or_404(tx, id);
  auto other_id = other ? parse_id(*other) : std::nullopt;
  auto absorbed = other_id ? store::find_person(tx, *other_id) : std::nullopt;
  if (!absorbed) fail_validation("otherPersonId", "La otra persona no existe.");
  if (absorbed->id == survivor.id) {
    fail_validation("otherPersonId", "No se puede unir a una persona consigo misma.");
  }
  fill_empty_fields(survivor, *absorbed);
  store::move_person_applications(tx, absorbed->id, survivor.id);
  unify_person_assessment(tx, survivor.id);
  store::delete_person(tx, absorbed->id);
  store::update_person(tx, survivor, normalised_name(survivor.full_name));
  return Change{{"person.merge",
                 "Unió a " + absorbed->full_name + " con " + survivor.full_name,
                 "person",
                 std::to_string(survivor.id),
                 {{"survivorId", std::to_string(survivor.id)},
                  {"mergedId", std::to_string(absorbed->id)},
                  {"mergedName", absorbed->full_name}}}};
}

Change record_decision(store::Tx& tx, const Actor& actor, const std::string& id,
                       const DecisionInput& in) {
  records::Application a = application_or_404(tx, id);
  const std::string wanted = in.decision.value_or("");
  // With undo, the decision entry is checked first, and the transition table is then skipped,
  // which is how an application returns to a decision the table does not offer.
  const auto undone =
      in.undo ? std::optional(decision_to_undo(tx, actor, a, wanted)) : std::nullopt;
  auto offered = kTransitions.find(a.decision);
  if (!undone && (offered == kTransitions.end() || !offered->second.contains(wanted))) {
    fail_validation("decision", wanted.empty() ? "Indica la decisión."
                                               : "No se puede pasar de «" + a.decision + "» a «" +
                                                     wanted + "».");
  }
  // The score patch may carry null, which clears the score; only a number is range-checked, 0 to
  // 100 inclusive.
  if (in.manager_score && *in.manager_score &&
      (**in.manager_score < 0 || **in.manager_score > 100)) {
    fail_validation("managerScore", "El puntaje debe estar entre 0 y 100.");
  }
  auto position = store::find_position(tx, a.position_id);
  // An undo never teaches a criterion.
  auto criterion =
      undone ? std::nullopt : taught_criterion(in, position ? position->area : "", actor.user_id);
  const std::string before = a.decision;
  // The place is handled before a.decision changes, because release_hire looks for Contratado on
  // the application.
  if (wanted == kHired) {
    records::Requirement r = hire_requirement(tx, a, in.requirement_id);
    take_place(tx, r);
    a.requirement_id = r.id;
  } else if (before == kHired) {
    release_hire(tx, a);
  }
  a.decision = wanted;
  if (in.manager_score) a.manager_score = *in.manager_score;
  if (in.manager_notes) a.manager_notes = *in.manager_notes;
  // Back in review it is as if no one had decided yet.
  if (wanted == kPending) {
    a.evaluated_by.reset();
    a.evaluated_at.reset();
  } else {
    a.evaluated_by = actor.full_name;
    a.evaluated_at = now_iso();
  }
  store::update_application(tx, a);
  json details = {{"from", before}, {"to", wanted}};
  if (a.requirement_id) details["requirementId"] = std::to_string(*a.requirement_id);
  auto person = store::find_person(tx, a.person_id);
  const std::string whom =
      (person ? person->full_name : "") + " (" + (position ? position->name : "") + ")";
  // An undo returns here: no criterion, and details name the entry taken back.
  if (undone) {
    details["undoneEntryId"] = std::to_string(undone->id);
    return Change{
        {"candidate.decision_undo",
         "Deshizo la decisión «" + before + "» para " + whom + ": vuelve a «" + wanted + "»",
         "candidate", std::to_string(a.id), details}};
  }
  // The criterion is stored only after the application is saved, and gets its own entry written
  // here, while the decision's entry goes back in the Change.
  if (criterion) {
    const std::string criterion_id =
        std::to_string(store::insert_criterion(tx, *criterion, now_iso()));
    details["criterionId"] = criterion_id;
    details["criterionTitle"] = criterion->title;
    // Its own entry, so the log's criteria group lists what was taught.
    record_audit(tx, actor,
                 {"criterion.taught",
                  "Enseñó a la IA el criterio «" + criterion->title + "» (" + criterion->area + ")",
                  "criterion",
                  criterion_id,
                  {{"title", criterion->title},
                   {"rule", criterion->rule},
                   {"weight", criterion->weight},
                   {"area", criterion->area},
                   {"candidateId", std::to_string(a.id)},
                   {"decision", wanted}}});
  }
  return Change{{"candidate.decision", "Decidió «" + wanted + "» para " + whom, "candidate",
                 std::to_string(a.id), details}};
}

Change reclassify_candidate(store::Tx& tx, const ServerConfig& config, const std::string& id) {
  records::Application a = application_or_404(tx, id);
  require_running_ai(tx, config, "reclasificar la postulación");
  const std::string status = requeue_status(tx, config);
  store::set_ai_status(tx, a.id, status);
  // A user asking again wants the provider's new answer, not the one kept.
  store::request_fresh_classification(tx, a.id);
  // Requeued counts 1 only when the settings put the application in the queue.
  const int64_t requeued = status == "En cola" ? 1 : 0;
  return Change{{"ai.reclassify",
                 "Envió una postulación a la cola de la IA",
                 "candidate",
                 std::to_string(a.id),
                 {{"aiStatus", status}, {"freshAnswer", true}}},
                {{"requeued", requeued}}};
}

Change reclassify_position(store::Tx& tx, const ServerConfig& config, const std::string& id) {
  auto pid = parse_id(id);
  auto position = pid ? store::find_position(tx, *pid) : std::nullopt;
  if (!position) fail(Failure::not_found, "No se encontró el puesto.");
  require_running_ai(tx, config, "reclasificar las postulaciones");
  // The queue drops the answer for an application no longer "Procesando", so every one set
  // here is classified again.
  const int64_t requeued = store::set_position_ai_status(tx, position->id, "En cola");
  store::request_fresh_position_classification(tx, position->id);
  return Change{{"ai.reclassify",
                 "Envió " + std::to_string(requeued) + " postulaciones de " + position->name +
                     " a la cola de la IA",
                 "position",
                 std::to_string(position->id),
                 {{"aiStatus", "En cola"}, {"applications", requeued}, {"freshAnswer", true}}},
                {{"requeued", requeued}}};
}

Change retry_ai_errors(store::Tx& tx, const ServerConfig& config) {
  require_running_ai(tx, config, "reintentar las clasificaciones");
  // The returned count goes both into the audit details and into the response.
  const int64_t requeued = store::requeue_unclassified(tx, "En cola");
  return Change{{"ai.retry_errors",
                 "Volvió a poner en cola " + std::to_string(requeued) + " postulaciones",
                 "ai_queue",
                 "",
                 {{"requeued", requeued}}},
                {{"requeued", requeued}}};
}

}  // namespace trevanto::server
