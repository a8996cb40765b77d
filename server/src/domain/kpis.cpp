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

bool agrees_with_ai(const records::Application& a) {
  if (a.ai_verdict == "Pre-aprobado") return a.decision == "Aprobado" || a.decision == "Contratado";
  if (a.ai_verdict == "Pre-denegado") return a.decision == "Rechazado";
  return false;
}

double average_process_days(const std::vector<records::Application>& applications) {
  double total_days = 0;
  int64_t decided = 0;
  for (const auto& a : applications) {
    if (auto days = process_days(a)) {
      total_days += *days;
      ++decided;
    }
  }
  if (decided == 0) return 0;
  return round_to_tenth(total_days / static_cast<double>(decided));
}

bool psych_completed(const records::Application& a) {
  if (!a.psych_evaluation) return false;
  auto j = nlohmann::json::parse(*a.psych_evaluation, nullptr, false);
  return j.is_object() && j.value("status", "") == "Completada";
}

}  // namespace

std::optional<double> process_days(const records::Application& a) {
  if (a.decision == kPending || !a.evaluated_at) return std::nullopt;
  auto from = parse_iso(a.created_at);
  auto to = parse_iso(*a.evaluated_at);
  if (!from || !to) return std::nullopt;
  return std::chrono::duration<double, std::ratio<86400>>(*to - *from).count();
}

nlohmann::json compute_kpis(const std::vector<records::Requirement>& requirements,
                            const std::vector<records::Application>& applications,
                            const std::vector<records::Source>& sources, size_t proposals_sent) {
  int64_t total = 0, filled = 0;
  for (const auto& r : requirements) {
    if (r.status == "Cancelado") continue;
    total += r.vacancies;
    filled += std::min(r.filled_count, r.vacancies);
  }
  int64_t preselected = 0, reviewed = 0, agreeing = 0;
  // Counted per application, as `totalCandidates` is: the person's evaluation shows on each.
  int64_t psych_completed_count = 0;
  std::map<int64_t, int64_t> per_source;
  for (const auto& a : applications) {
    if (a.decision == "Aprobado" || a.decision == "Contratado") ++preselected;
    if (a.decision != kPending) {
      ++reviewed;
      if (agrees_with_ai(a)) ++agreeing;
    }
    if (psych_completed(a)) ++psych_completed_count;
    ++per_source[a.source_id];
  }
  std::string top_name = "—";
  int64_t top_count = 0;
  for (const auto& s : sources) {
    if (per_source[s.id] > top_count) {
      top_count = per_source[s.id];
      top_name = s.name;
    }
  }
  return {{"totalVacancies", total},
          {"filledVacancies", filled},
          {"remainingVacancies", total - filled},
          {"coveragePercent", percent_half_up(filled, total)},
          {"preselectedOrHired", preselected},
          {"aiAgreementRate", percent_half_up(agreeing, reviewed)},
          {"avgProcessDays", average_process_days(applications)},
          {"totalProposalsSent", static_cast<int64_t>(proposals_sent)},
          {"topBoardName", top_name},
          {"topBoardCandidates", top_count},
          {"totalCandidates", static_cast<int64_t>(applications.size())},
          {"psychCompletedCount", psych_completed_count}};
}

}  // namespace trevanto::server
