#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "records/records.hpp"
#include "records/settings.hpp"

namespace trevanto::server::records {

// One application as the documents show it: its person and the names it points to, and
// its stored JSON members parsed (an absent or unreadable member is an empty object or list).
struct ReportCandidate {
  Application application;
  Person person;
  std::string position_name;
  std::string source_name;
  std::string requirement_title;
  nlohmann::json metrics = nlohmann::json::object();       // metricReport
  nlohmann::json psych = nlohmann::json::object();         // psychEvaluation
  nlohmann::json latest_excel = nlohmann::json::object();  // first of excelTestResults
  std::vector<std::string> strengths, observations, specifications, languages, licenses;
};

struct SourceRow {
  std::string name;
  std::string category;
  bool active = true;
  int64_t proposals = 0, applications = 0, shortlisted = 0, approved_or_hired = 0, hired = 0;
  std::optional<double> average_process_days;  // of its decided applications
};

struct RequirementRow {
  std::string title, department, urgency, status, opened_at, published_sources;
  int64_t vacancies = 0, filled = 0, target_days = 0, applications = 0, proposals = 0;
  int64_t coverage_percent = 0;
  std::optional<int64_t> days_open;  // while it is open
};

struct DecisionRow {
  std::string decision;
  int64_t count = 0;
  int64_t percent = 0;
};

// Everything the executive report and the KPI spreadsheet say, read in one transaction.
struct RecruitmentReport {
  Settings settings;
  TimePoint made_at;
  nlohmann::json kpis;  // the snapshot's `kpis` record
  std::vector<RequirementRow> requirements;
  std::vector<SourceRow> sources;       // most applications first, ties in stored order
  std::vector<ReportCandidate> ranked;  // best overall score first, unscored last
  std::vector<DecisionRow> decisions;
};

struct CandidateSheet {
  Settings settings;
  TimePoint made_at;
  ReportCandidate candidate;
};

}  // namespace trevanto::server::records
