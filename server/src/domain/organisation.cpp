/*
 * Handles the organisation chart's positions, the staffing requirements opened for them, and
 * proposals sent to sources. Each operation works in the caller's transaction and answers a Change
 * carrying an audit entry and, on creation, the new id. Optional input fields are checked and
 * applied in a fixed order (profile, parent, folder) before anything is written, and every refusal
 * throws DomainError, so the store sees no partial write. A position's folder names where its
 * stored CV files live, so renaming it rewrites the stored paths and journals a folder move. A
 * requirement's status follows its filled places, except for cancellation, which only an explicit
 * status request sets or lifts.
 */
#include "domain/organisation.hpp"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <set>

#include "base/clock.hpp"
#include "base/names.hpp"
#include "base/text.hpp"
#include "domain/errors.hpp"
#include "store/file_journal.hpp"
#include "store/store.hpp"

namespace trevanto::server {

namespace {

const std::set<std::string> kUrgencies = {"Urgente", "Media", "Planificada"};

// An id that does not parse ends in the same 404 as an id with no record.
records::Position position_or_404(store::Tx& tx, const std::string& id) {
  auto parsed = parse_id(id);
  auto p = parsed ? store::find_position(tx, *parsed) : std::nullopt;
  if (!p) fail(Failure::not_found, "No se encontró el puesto.");
  return *p;
}

records::Requirement requirement_or_404(store::Tx& tx, const std::string& id) {
  auto parsed = parse_id(id);
  auto r = parsed ? store::find_requirement(tx, *parsed) : std::nullopt;
  if (!r) fail(Failure::not_found, "No se encontró el requerimiento.");
  return *r;
}

// Fields every position call may send, checked and trimmed.
void apply_profile(records::Position& p, const PositionInput& in) {
  // Only fields present in the input overwrite. Values are trimmed, so " Ventas " stores "Ventas",
  // and a name of spaces becomes empty and fails below.
  auto set = [](std::string& field, const std::optional<std::string>& v) {
    if (v) field = trim(*v);
  };
  set(p.name, in.name);
  set(p.area, in.area);
  set(p.description, in.description);
  set(p.required_skills, in.required_skills);
  set(p.technical_specifications, in.technical_specifications);
  set(p.education_profile, in.education_profile);
  if (in.min_years_experience) p.min_years_experience = *in.min_years_experience;
  // The checks run on the merged record, so an update that omits the name still validates the
  // stored one.
  if (p.name.empty()) fail_validation("name", "Escribe el nombre del puesto.");
  if (p.area.empty()) fail_validation("area", "Indica el área del puesto.");
  if (p.min_years_experience < 0 || p.min_years_experience > 60) {
    fail_validation("minYearsExperience", "Los años mínimos deben estar entre 0 y 60.");
  }
}

void apply_folder(store::Tx& tx, records::Position& p, const std::optional<std::string>& typed) {
  // An update with no typed folder keeps its folder; a new position, whose folder is still empty,
  // or a typed value gets one computed.
  if (!typed && !p.folder_name.empty()) return;
  // A typed folder made only of spaces falls back to the position name, and folder_name normalises
  // whichever text is used.
  std::string folder = folder_name(typed && !trim(*typed).empty() ? *typed : p.name);
  if (folder.empty())
    fail_validation("folderName", "La carpeta no es válida: usa letras o números.");
  // The position's own id is passed so that keeping its current folder is not seen as a clash.
  if (store::position_folder_taken(tx, folder, p.id)) {
    throw DomainError(Failure::conflict,
                      "Ya existe otro puesto con la carpeta «" + folder + "». Elige otra carpeta.",
                      "folder_taken", {{"folderName", folder}});
  }
  p.folder_name = folder;
}

// The chain of superiors of `start`, `start` included; a loop ends the walk.
bool is_under(store::Tx& tx, int64_t start, int64_t ancestor) {
  std::set<int64_t> seen;
  std::optional<int64_t> current = start;
  // insert fails on a revisit, so a cycle among stored parents ends the walk with false instead of
  // looping.
  while (current && seen.insert(*current).second) {
    if (*current == ancestor) return true;
    auto p = store::find_position(tx, *current);
    // A missing position or a root ends the chain.
    current = p ? p->parent_id : std::nullopt;
  }
  return false;
}

std::optional<int64_t> wanted_parent(store::Tx& tx, const PositionInput& in) {
  if (!in.parent_id) return std::nullopt;
  auto id = parse_id(*in.parent_id);
  if (!id || !store::find_position(tx, *id)) {
    fail_validation("parentId", "El puesto superior no existe.");
  }
  return id;
}

void apply_parent(store::Tx& tx, records::Position& p, const PositionInput& in) {
  if (!in.has_parent) return;
  auto parent = wanted_parent(tx, in);
  // Sending the current parent again changes nothing, so the sort order is kept.
  if (parent == p.parent_id) return;
  // Example: moving A under its subordinate B walks up from B, reaches A and is refused; naming A
  // as its own parent is refused the same way.
  if (parent && is_under(tx, *parent, p.id)) {
    fail_validation("parentId",
                    "No se puede mover un puesto bajo sí mismo ni bajo uno de sus subordinados.");
  }
  p.parent_id = parent;
  // A new parent places the position last among its new siblings.
  p.sort_order = store::next_sort_order(tx, parent);
}

// Stored CV files follow their position's folder. The folder moves after the commit, so a
// target already on disk is refused now, while nothing has happened yet.
void move_cv_folder(store::Tx& tx, const records::Position& before, const records::Position& after,
                    const store::CvStore& files) {
  if (before.folder_name == after.folder_name) return;
  // Refused only when both folders exist on disk; if the old folder is absent there is nothing on
  // disk to collide.
  if (files.has_position_folder(before.folder_name) &&
      files.has_position_folder(after.folder_name)) {
    throw DomainError(
        Failure::conflict,
        "La carpeta «" + after.folder_name + "» ya existe en el servidor. Elige otra carpeta.",
        "folder_exists", {{"folderName", after.folder_name}});
  }
  // Both prefixes end in a slash, so renaming "Ventas" does not touch paths under
  // "rrhh/VentasNorte/".
  store::move_position_cv_paths(tx, after.id, "rrhh/" + before.folder_name + "/",
                                "rrhh/" + after.folder_name + "/");
  store::journal_move_folder(tx, before.folder_name, after.folder_name);
}

nlohmann::json position_details(const records::Position& p) {
  return {{"name", p.name},
          {"area", p.area},
          {"folderName", p.folder_name},
          {"parentId", p.parent_id ? nlohmann::json(std::to_string(*p.parent_id)) : nullptr}};
}

std::string requirement_status(const records::Requirement& r) {
  // Filled places at or above the vacancies count as covered.
  return r.filled_count >= r.vacancies ? "Cubierto" : "Abierto";
}

void check_quantity(int64_t quantity) {
  if (quantity < 1 || quantity > 500) {
    fail_validation("quantity", "Las plazas deben estar entre 1 y 500.");
  }
}

std::vector<int64_t> source_ids(store::Tx& tx, const std::vector<std::string>& ids) {
  std::vector<int64_t> out;
  for (const auto& text : ids) {
    auto id = parse_id(text);
    if (!id || !store::find_source(tx, *id)) {
      fail_validation("publishedSourceIds", "Una de las fuentes elegidas no existe.");
    }
    // Repeated ids are kept once, in first-seen order; every id, repeats included, must name an
    // existing source.
    if (std::find(out.begin(), out.end(), *id) == out.end()) out.push_back(*id);
  }
  return out;
}

// Cancel and reopen are the only moves a user makes; "Cubierto" follows the filled places.
void apply_status(records::Requirement& r, const std::string& wanted) {
  if (wanted == "Cancelado") {
    if (r.status == "Cancelado") {
      fail(Failure::conflict, "El requerimiento ya está cancelado.");
    }
    r.status = "Cancelado";
  } else if (wanted == "Abierto") {
    if (r.status != "Cancelado") {
      fail(Failure::conflict, "Solo se puede reabrir un requerimiento cancelado.");
    }
    // Reopening gives "Cubierto" rather than "Abierto" when the filled places already reach the
    // vacancies.
    r.status = requirement_status(r);
  } else {
    fail_validation("status", "El estado debe ser «Abierto» o «Cancelado».");
  }
}

}  // namespace

std::optional<int64_t> parse_id(const std::string& text) {
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Trailing text, an overflow, zero and negatives are rejected, so "12a", "0" and "-3" give
  // nothing; from_chars also rejects leading spaces and a plus sign.
  if (ec != std::errc() || end != text.data() + text.size() || value <= 0) return std::nullopt;
  return value;
}

Change create_position(store::Tx& tx, const PositionInput& in) {
  records::Position p;
  apply_profile(p, in);
  // A new position has no subordinates, so the parent needs no cycle check here.
  p.parent_id = wanted_parent(tx, in);
  p.sort_order = store::next_sort_order(tx, p.parent_id);
  // Runs after apply_profile, so the trimmed and validated name is there as the folder default.
  apply_folder(tx, p, in.folder_name);
  p.id = store::insert_position(tx, p);
  return Change{{"position.create", "Creó el puesto " + p.name, "position", std::to_string(p.id),
                 position_details(p)},
                {{"position", {{"id", std::to_string(p.id)}}}}};
}

Change update_position(store::Tx& tx, const std::string& id, const PositionInput& in,
                       const store::CvStore& files) {
  // The untouched copy serves the folder comparison and the audit's before view.
  const records::Position before = position_or_404(tx, id);
  records::Position p = before;
  apply_profile(p, in);
  apply_parent(tx, p, in);
  apply_folder(tx, p, in.folder_name);
  // Runs after apply_folder, so both folder names are final, and before the update, so a refusal
  // leaves the record unwritten.
  move_cv_folder(tx, before, p, files);
  store::update_position(tx, p);
  bool moved = p.parent_id != before.parent_id;
  // Example: a request whose only change is parentId is a move; one that also sends a name, area
  // or folder is an edit, even with unchanged values.
  bool only_move = moved && !in.name && !in.area && !in.folder_name;
  return Change{{only_move ? "position.move" : "position.update",
                 (only_move ? "Movió el puesto " : "Editó el puesto ") + p.name,
                 "position",
                 std::to_string(p.id),
                 {{"before", position_details(before)}, {"after", position_details(p)}}}};
}

Change delete_position(store::Tx& tx, const std::string& id) {
  const records::Position p = position_or_404(tx, id);
  // All counts are taken first; the first nonzero one, in this order, gives the refusal message.
  const std::pair<int64_t, const char*> refusals[] = {
      {store::count_subordinates(tx, p.id), "No se puede eliminar: el puesto tiene subordinados."},
      {store::count_position_requirements(tx, p.id),
       "No se puede eliminar: el puesto tiene requerimientos."},
      {store::count_position_applications(tx, p.id),
       "No se puede eliminar: el puesto tiene candidatos."},
  };
  for (const auto& [count, message] : refusals) {
    if (count > 0) throw DomainError(Failure::conflict, message, "position_in_use");
  }
  store::delete_position(tx, p.id);
  return Change{{"position.delete", "Eliminó el puesto " + p.name, "position", std::to_string(p.id),
                 position_details(p)}};
}

Change create_requirement(store::Tx& tx, const RequirementInput& in) {
  auto position_id = in.position_id ? parse_id(*in.position_id) : std::nullopt;
  auto position = position_id ? store::find_position(tx, *position_id) : std::nullopt;
  if (!position) fail_validation("positionId", "Elige un puesto del organigrama.");
  records::Requirement r;
  r.position_id = position->id;
  // Title and department are copied from the position when the requirement opens.
  r.title = position->name;
  r.department = position->area;
  // A missing quantity becomes 0, which check_quantity refuses.
  r.vacancies = in.quantity.value_or(0);
  check_quantity(r.vacancies);
  r.urgency = in.urgency.value_or("Media");
  if (!kUrgencies.contains(r.urgency)) {
    fail_validation("urgency", "La urgencia debe ser «Urgente», «Media» o «Planificada».");
  }
  // Defaults to 30 days; there is no upper bound.
  r.target_days_to_fill = in.target_days_to_fill.value_or(30);
  if (r.target_days_to_fill < 1)
    fail_validation("targetDaysToFill", "El plazo debe ser de al menos un día.");
  r.context = trim(in.context.value_or(""));
  r.extra_skills = trim(in.extra_skills.value_or(""));
  r.published_source_ids =
      source_ids(tx, in.published_source_ids.value_or(std::vector<std::string>{}));
  r.status = "Abierto";
  r.opened_at = now_iso();
  r.id = store::insert_requirement(tx, r);
  return Change{
      {"requirement.create",
       "Abrió un requerimiento de " + std::to_string(r.vacancies) + " plaza(s) para " + r.title,
       "requirement",
       std::to_string(r.id),
       {{"positionId", std::to_string(r.position_id)},
        {"vacancies", r.vacancies},
        {"urgency", r.urgency}}},
      {{"requirement", {{"id", std::to_string(r.id)}}}}};
}

Change update_requirement(store::Tx& tx, const std::string& id, const RequirementInput& in) {
  records::Requirement r = requirement_or_404(tx, id);
  const std::string before = r.status;
  nlohmann::json changed = nlohmann::json::object();
  if (in.quantity) {
    check_quantity(*in.quantity);
    // Example: with 3 places filled, a quantity of 2 is refused and 3 is accepted, making the
    // requirement covered.
    if (*in.quantity < r.filled_count) {
      fail_validation("quantity", "Las plazas no pueden ser menos que las ya cubiertas (" +
                                      std::to_string(r.filled_count) + ").");
    }
    r.vacancies = *in.quantity;
    // A cancelled requirement stays cancelled when its places change.
    if (r.status != "Cancelado") r.status = requirement_status(r);
    changed["vacancies"] = r.vacancies;
  }
  if (in.urgency) {
    if (!kUrgencies.contains(*in.urgency)) {
      fail_validation("urgency", "La urgencia debe ser «Urgente», «Media» o «Planificada».");
    }
    r.urgency = *in.urgency;
    changed["urgency"] = r.urgency;
  }
  if (in.status) {
    // Applied after the quantity, so reopening in the same request judges coverage against the new
    // vacancies.
    apply_status(r, *in.status);
    changed["status"] = r.status;
  }
  store::update_requirement(tx, r);
  // The action comes from comparing the status before and after, so a request that also changes
  // places and urgency is audited as a cancel or reopen.
  const bool cancelled = r.status == "Cancelado" && before != "Cancelado";
  const bool reopened = before == "Cancelado" && r.status != "Cancelado";
  const char* action = cancelled  ? "requirement.cancel"
                       : reopened ? "requirement.reopen"
                                  : "requirement.update";
  const char* verb = cancelled ? "Canceló" : reopened ? "Reabrió" : "Editó";
  return Change{{action, std::string(verb) + " el requerimiento " + r.title, "requirement",
                 std::to_string(r.id), changed}};
}

Change record_proposal(store::Tx& tx, const Actor& actor, const std::string& source_id,
                       const std::string& requirement_id) {
  auto sid = parse_id(source_id);
  auto source = sid ? store::find_source(tx, *sid) : std::nullopt;
  if (!source) fail(Failure::not_found, "No se encontró la fuente.");
  auto rid = parse_id(requirement_id);
  auto requirement = rid ? store::find_requirement(tx, *rid) : std::nullopt;
  if (!requirement) fail_validation("requirementId", "Elige un requerimiento.");
  // The proposal is stamped with the current time and the acting user.
  store::insert_proposal(tx, {source->id, requirement->id}, now_iso(), actor.user_id);
  return Change{{"source.proposal",
                 "Envió el requerimiento " + requirement->title + " a " + source->name,
                 "source",
                 std::to_string(source->id),
                 {{"requirementId", std::to_string(requirement->id)}}}};
}

}  // namespace trevanto::server
