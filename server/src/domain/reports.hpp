#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "domain/context.hpp"
#include "domain/settings.hpp"
#include "records/records.hpp"
#include "records/reports.hpp"

namespace trevanto::server {

using records::CandidateSheet;
using records::DecisionRow;
using records::RecruitmentReport;
using records::ReportCandidate;
using records::RequirementRow;
using records::SourceRow;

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
