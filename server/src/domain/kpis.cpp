/*
 * Turns application records into hiring indicators. kpi_facts reads, from one application, the
 * flags and decision time it contributes, and KpiTotals folds those facts into running sums with a
 * sign, so that an application can be added and later removed. KpiTotals::json then combines the
 * sums with the requirements, the sources and the proposal count into the `kpis` record.
 * compute_kpis runs the whole pass at once over plain record lists. A date that cannot be read
 * leaves the application out of the timing figures only.
 */
#include "domain/kpis.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <set>

#include "base/clock.hpp"

namespace trevanto::server {

namespace {

const char* const kPending = "Pendiente de revisión";

// Agreement means an AI pre-approval followed by approval or hiring, or a pre-denial followed by
// rejection; any other verdict, an empty one included, never agrees.
bool agrees_with_ai(const records::Application& a) {
  if (a.ai_verdict == "Pre-aprobado") return a.decision == "Aprobado" || a.decision == "Contratado";
  if (a.ai_verdict == "Pre-denegado") return a.decision == "Rechazado";
  return false;
}

bool psych_completed(const records::Application& a) {
  if (!a.psych_evaluation) return false;
  // Parsed with exceptions off, so a malformed evaluation text gives a discarded value and counts
  // as not completed instead of throwing.
  auto j = nlohmann::json::parse(*a.psych_evaluation, nullptr, false);
  return j.is_object() && j.value("status", "") == "Completada";
}

}  // namespace

std::optional<double> process_days(const records::Application& a) {
  if (a.decision == kPending || !a.evaluated_at) return std::nullopt;
  auto from = parse_iso(a.created_at);
  auto to = parse_iso(*a.evaluated_at);
  if (!from || !to) return std::nullopt;
  // The duration is measured in units of 86400 seconds, so 36 hours between registration and
  // decision gives 1.5; a decision dated before registration gives a negative figure.
  return std::chrono::duration<double, std::ratio<86400>>(*to - *from).count();
}

KpiFacts kpi_facts(const records::Application& a) {
  KpiFacts f;
  f.source_id = a.source_id;
  f.preselected = a.decision == "Aprobado" || a.decision == "Contratado";
  f.reviewed = a.decision != kPending;
  f.agreeing = f.reviewed && agrees_with_ai(a);
  f.psych_completed = psych_completed(a);
  // The same rule as process_days, but kept in whole milliseconds, so adding and then removing the
  // same application restores process_ms_ exactly.
  if (a.decision != kPending && a.evaluated_at) {
    auto from = parse_iso(a.created_at);
    auto to = parse_iso(*a.evaluated_at);
    if (from && to) {
      f.process_ms = std::chrono::duration_cast<std::chrono::milliseconds>(*to - *from).count();
    }
  }
  return f;
}

void KpiTotals::count(const KpiFacts& f, int64_t sign) {
  applications_ += sign;
  preselected_ += sign * f.preselected;
  reviewed_ += sign * f.reviewed;
  agreeing_ += sign * f.agreeing;
  psych_ += sign * f.psych_completed;
  if (f.process_ms) {
    decided_ += sign;
    process_ms_ += sign * *f.process_ms;
  }
  // A source whose count returns to zero is erased, so adding and then removing one application
  // leaves no entry for its source.
  if ((per_source_[f.source_id] += sign) == 0) per_source_.erase(f.source_id);
}

nlohmann::json KpiTotals::json(const std::vector<const records::Requirement*>& requirements,
                               const std::vector<const records::Source*>& sources,
                               size_t proposals_sent) const {
  int64_t total = 0, filled = 0;
  for (const auto* r : requirements) {
    if (r->status == "Cancelado") continue;
    total += r->vacancies;
    // Filled places above a requirement's vacancies are capped: 3 filled of 2 vacancies adds 2, so
    // that requirement never adds a negative remaining figure.
    filled += std::min(r->filled_count, r->vacancies);
  }
  std::string top_name = "—";
  int64_t top_count = 0;
  for (const auto* s : sources) {
    auto it = per_source_.find(s->id);
    const int64_t n = it == per_source_.end() ? 0 : it->second;
    // The strict comparison keeps the earlier source on a tie, and a source with no candidates
    // never replaces the dash.
    if (n > top_count) {
      top_count = n;
      top_name = s->name;
    }
  }
  constexpr double kMsPerDay = 86'400'000.0;
  // Example: two decided applications taking 1 and 2 days sum to 259,200,000 ms, which over the ms
  // per day and 2 decisions gives 1.5 before rounding to a tenth.
  const double avg_days =
      decided_ == 0 ? 0
                    : round_to_tenth(static_cast<double>(process_ms_) / kMsPerDay /
                                     static_cast<double>(decided_));
  return {{"totalVacancies", total},
          {"filledVacancies", filled},
          {"remainingVacancies", total - filled},
          {"coveragePercent", percent_half_up(filled, total)},
          {"preselectedOrHired", preselected_},
          {"aiAgreementRate", percent_half_up(agreeing_, reviewed_)},
          {"avgProcessDays", avg_days},
          {"totalProposalsSent", static_cast<int64_t>(proposals_sent)},
          {"topBoardName", top_name},
          {"topBoardCandidates", top_count},
          {"totalCandidates", applications_},
          // Counted per application, as `totalCandidates` is: the person's evaluation
          // shows on each.
          {"psychCompletedCount", psych_}};
}

nlohmann::json compute_kpis(const std::vector<records::Requirement>& requirements,
                            const std::vector<records::Application>& applications,
                            const std::vector<records::Source>& sources, size_t proposals_sent) {
  KpiTotals totals;
  // Each application is read once into facts; the pointer lists below only borrow the caller's
  // vectors for the duration of the json call.
  for (const auto& a : applications) totals.add(kpi_facts(a));
  std::vector<const records::Requirement*> r;
  for (const auto& q : requirements) r.push_back(&q);
  std::vector<const records::Source*> s;
  for (const auto& q : sources) s.push_back(&q);
  return totals.json(r, s, proposals_sent);
}

}  // namespace trevanto::server
