#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "domain/context.hpp"
#include "records/records.hpp"

namespace trevanto::server {

// The psychological evaluation belongs to the person: it is written to every application
// of the person (`psych_evaluation`), and new or merged applications take it over, so
// each application shows it and the backup keeps it with the applications.

// The application a test call names; 404 "No se encontró al candidato." otherwise.
records::Application candidate_or_404(store::Tx& tx, const std::optional<std::string>& id);
// Names for messages and audit summaries; empty when the record is gone.
std::string person_name(store::Tx& tx, int64_t person_id);
std::string position_name(store::Tx& tx, int64_t position_id);

// Marks a test battery as sent: status "Enviada", the battery's name, and the person's
// access code (kept when they have one). 422 for an empty name, 404 for an unknown
// candidate.
Change send_psych_test(store::Tx& tx, const std::optional<std::string>& candidate_id,
                       const std::optional<std::string>& battery_name);

// Scores the quick questionnaire (`answers`: estabilidad, tolerancia, seguridad, equipo,
// razonamiento, each a whole number 1–5) for the person of the application, with the AI's
// observation when the AI is on and answers, else a rule-based reading. Answers the
// changed state as JSON text, with `evaluation` and, when the AI failed, `aiWarning`.
std::string submit_psych_test(Services& services, const Actor& actor,
                              const std::string& candidate_id, const nlohmann::json& answers);

// The person's access code, made and written to their evaluation when they have none.
std::string ensure_access_code(store::Tx& tx, const records::Application& application);

// What the metric report is computed from; absent parts are left out of the overall score.
struct MetricInputs {
  std::optional<double> technical, experience, education;  // the AI's classification
  std::optional<double> psych;
  std::string fit_verdict;
  std::string detailed_report;
};
nlohmann::json metric_report(const MetricInputs& in);

// The tests' score of an application: the questionnaire's average or the latest Excel
// result's score, whichever is newer; nothing when neither exists.
std::optional<double> psych_score(const std::optional<std::string>& psych_evaluation,
                                  const std::string& excel_test_results);

// Recomputes the report's test and overall scores from the application's evaluation and
// Excel results, keeping the AI's part; an application with neither keeps what it had.
void refresh_metric_report(records::Application& application);

// A new application takes the evaluation of its person (not yet stored: no id needed).
void inherit_person_assessment(store::Tx& tx, records::Application& application);
// After a merge the person's newest evaluation goes to all their applications.
void unify_person_assessment(store::Tx& tx, int64_t person_id);

}  // namespace trevanto::server
