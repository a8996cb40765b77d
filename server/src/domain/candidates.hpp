#pragma once

#include <optional>
#include <string>
#include <vector>

#include "domain/context.hpp"
#include "records/records.hpp"

namespace trevanto::server {

// A member of a partial update: absent (nothing changes), null (cleared) or a value.
template <class T>
using Patch = std::optional<std::optional<T>>;

// Where a new application goes. Unknown ids and a requirement that is not an open one
// of the position are validation failures naming the member.
struct Placement {
  records::Position position;
  records::Source source;
  std::optional<int64_t> requirement_id;
};
Placement resolve_placement(store::Tx& tx, const std::optional<std::string>& position_id,
                            const std::optional<std::string>& source_id,
                            const std::optional<std::string>& requirement_id);

// The person of a new application: an existing one with the same e-mail or document id,
// or with the same normalised full name of two words or more (its empty fields are then
// filled from `person`); else `person`, stored anew.
int64_t person_for(store::Tx& tx, const records::Person& person);

// A new application "Pendiente de revisión" with the AI status new ones take.
records::Application new_application(store::Tx& tx, const ServerConfig& config, int64_t person_id,
                                     const Placement& placement);

// Frees the place a hired application holds in its requirement ("Cubierto" back to "Abierto").
void release_hire(store::Tx& tx, const records::Application& a);

struct CandidateInput {
  std::optional<std::string> full_name, career, position_id, source_id, requirement_id,
      origin_location, university, work_history_summary, email, phone, document_id, interview_notes;
  std::optional<int64_t> age;
  std::optional<double> years_worked;
  std::optional<std::vector<std::string>> specifications;
};
Change register_candidate(store::Tx& tx, const ServerConfig& config, const CandidateInput& in);

struct PersonPatch {
  Patch<std::string> first_names, last_names, full_name, document_id, email, phone, origin_location,
      university, career, work_history_summary;
  Patch<int64_t> age;
  Patch<double> years_worked;
  Patch<std::vector<std::string>> specifications, languages, licenses;
};
Change update_person(store::Tx& tx, const std::string& id, const PersonPatch& patch);
// The person named in the path survives and takes the other's applications.
Change merge_persons(store::Tx& tx, const std::string& id, const std::optional<std::string>& other);

struct DecisionInput {
  std::optional<std::string> decision;
  Patch<double> manager_score;
  Patch<std::string> manager_notes;
  std::optional<std::string> requirement_id;
  bool teach_ai = false;
  std::optional<std::string> criterion_title, criterion_rule, criterion_weight;
  bool is_correction = false;
  std::optional<std::string> wrong_assumption;
  // Takes back the caller's own last decision on the application, made moments ago and still
  // in force: `decision` names the one it replaced, which may be "Pendiente de revisión".
  bool undo = false;
};
// Only along the transition table, or back by `undo`. A hire covers the application's own
// requirement while it has a free place, else an open requirement of the same position named
// in `requirement_id`.
Change record_decision(store::Tx& tx, const Actor& actor, const std::string& id,
                       const DecisionInput& in);

// Back to the AI queue; refused like retry_ai_errors while the AI is off, changing nothing.
// Answers `requeued`.
Change reclassify_candidate(store::Tx& tx, const ServerConfig& config, const std::string& id);
// Every application of the position back to the queue; refused like retry_ai_errors while
// the AI is off, changing nothing. Answers `requeued`, the number queued.
Change reclassify_position(store::Tx& tx, const ServerConfig& config, const std::string& id);
// "Error IA" and "Sin IA" applications back to the queue; 503 without a key, 409 while the
// AI is off. Answers `requeued`.
Change retry_ai_errors(store::Tx& tx, const ServerConfig& config);

records::Application application_or_404(store::Tx& tx, const std::string& id);

}  // namespace trevanto::server
