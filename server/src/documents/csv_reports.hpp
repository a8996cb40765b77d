#pragma once

#include <string>
#include <vector>

#include "records/reports.hpp"

namespace trevanto::server::documents {

// One row per application, in snapshot order: the person, the application, the AI
// classification and scores, the five psychological dimensions, the latest solved test and
// the human decision.
std::string candidates_csv(const std::vector<records::ReportCandidate>& candidates);

// Three tables one blank line apart: sources (most applications first), requirements with
// their coverage, and the global figures of the snapshot's `kpis`.
std::string kpis_csv(const records::RecruitmentReport& report);

}  // namespace trevanto::server::documents
