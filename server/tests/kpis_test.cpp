/*
 * Unit tests of the KPI computation and of percent rounding, run on hand-built requirements,
 * applications and sources without a server. Each expected figure can be traced by hand from the
 * inputs listed in the first test.
 */
#include "domain/kpis.hpp"

#include <gtest/gtest.h>

namespace trevanto::server {
namespace {

// Sets only status, vacancies and filled count, which are the fields the vacancy figures read.
records::Requirement requirement(const char* status, int64_t vacancies, int64_t filled) {
  records::Requirement r;
  r.status = status;
  r.vacancies = vacancies;
  r.filled_count = filled;
  return r;
}

// Every application gets the same creation time. Durations are therefore measured from one fixed
// moment: one day later gives 1 day, and twelve hours later gives 0.5 days.
records::Application application(int64_t source, const char* decision,
                                 std::optional<std::string> verdict, const char* evaluated_at) {
  records::Application a;
  a.source_id = source;
  a.decision = decision;
  a.ai_verdict = std::move(verdict);
  a.created_at = "2025-03-01T08:00:00.000Z";
  // An empty string leaves evaluated_at unset, so the application has no process duration and is
  // left out of the average.
  if (*evaluated_at) a.evaluated_at = evaluated_at;
  return a;
}

TEST(ServerKpis, FiguresFollowTheirDefinitions) {
  const std::vector<records::Requirement> requirements = {
      requirement("Abierto", 4, 1), requirement("Cubierto", 2, 2), requirement("Cancelado", 3, 1)};
  const std::vector<records::Application> applications = {
      application(1, "Aprobado", "Pre-aprobado", "2025-03-03T08:00:00.000Z"),    // agrees, 2 d
      application(1, "Contratado", "Pre-aprobado", "2025-03-02T08:00:00.000Z"),  // agrees, 1 d
      application(1, "Aprobado", "Pre-denegado", "2025-03-01T20:00:00.000Z"),    // 0.5 d
      application(2, "Rechazado", std::nullopt, "2025-03-04T08:00:00.000Z"),     // 3 d
      application(2, "Pendiente de revisión", "Pre-denegado", ""),
      application(2, "Rechazado", "Pre-denegado", "2025-03-02T08:00:00.000Z"),  // agrees, 1 d
      application(2, "Pendiente de revisión", std::nullopt, ""),
  };
  const std::vector<records::Source> sources = {{1, "Computrabajo", true, "computrabajo", ""},
                                                {2, "LinkedIn", true, "linkedin", ""}};
  // Worked figures. The cancelled requirement is left out, so the vacancies are 4+2=6 and the
  // filled places are 1+2=3, which is 50%. Five applications are no longer pending, and three of
  // them match their AI verdict, giving 60%. The evaluated durations are 2, 1, 0.5, 3 and 1 days,
  // which average 1.5. Source 2 has four applications against three for source 1, so it leads. The
  // proposal count is simply the last argument.
  auto k = compute_kpis(requirements, applications, sources, 4);
  EXPECT_EQ(k["totalVacancies"], 6);
  EXPECT_EQ(k["filledVacancies"], 3);
  EXPECT_EQ(k["remainingVacancies"], 3);
  EXPECT_EQ(k["coveragePercent"], 50);
  EXPECT_EQ(k["preselectedOrHired"], 3);
  EXPECT_EQ(k["aiAgreementRate"], 60);  // 3 of the 5 reviewed
  EXPECT_DOUBLE_EQ(k["avgProcessDays"].get<double>(), 1.5);
  EXPECT_EQ(k["totalProposalsSent"], 4);
  EXPECT_EQ(k["topBoardName"], "LinkedIn");
  EXPECT_EQ(k["topBoardCandidates"], 4);
  EXPECT_EQ(k["totalCandidates"], 7);
}

// Each case is part/whole rounded with halves going up. 1/8=12.5 gives 13, 1/200=0.5 gives 1, 1/3
// gives 33 and 2/3 gives 67. A zero whole gives 0 rather than dividing by zero.
TEST(ServerKpis, PercentagesRoundHalvesUp) {
  const std::tuple<int64_t, int64_t, int64_t> cases[] = {{1, 8, 13},  {1, 3, 33}, {2, 3, 67},
                                                         {1, 200, 1}, {0, 0, 0},  {5, 5, 100}};
  for (auto [part, whole, expected] : cases) {
    EXPECT_EQ(percent_half_up(part, whole), expected) << part << "/" << whole;
  }
}

}  // namespace
}  // namespace trevanto::server
