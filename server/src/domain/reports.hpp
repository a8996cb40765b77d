#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "domain/clock.hpp"
#include "domain/context.hpp"
#include "domain/settings.hpp"
#include "store/records.hpp"

namespace trevanto::server {

// One application as the documents show it: its person and the names it points to, and
// its stored JSON members parsed (an absent or unreadable member is an empty object or list).
struct ReportCandidate {
  store::Application application;
  store::Person person;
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

RecruitmentReport read_recruitment_report(store::Tx& tx);
// Applications in snapshot order.
std::vector<ReportCandidate> read_report_candidates(store::Tx& tx);
// An unknown application is a 404.
CandidateSheet read_candidate_sheet(store::Tx& tx, const std::string& id);

// A server-made file, ready to send, and the audit entry its download leaves.
struct Document {
  std::string file_name;
  std::string content_type;
  std::string content;
  AuditEvent audit;
};

// "Informe_Ejecutivo.doc"
Document executive_report(store::Tx& tx);
// "Ficha_{fullName}.doc", white space runs in the name made one "_".
Document candidate_sheet(store::Tx& tx, const std::string& id);
// "Candidatos.csv"
Document candidates_csv(store::Tx& tx);
// "KPIs_Fuentes.csv"
Document kpis_csv(store::Tx& tx);

}  // namespace trevanto::server
