#pragma once

#include <string>

#include "records/reports.hpp"

namespace trevanto::server::documents {

// Word opens HTML saved as .doc when it carries the Office namespaces; so do LibreOffice
// and the other word processors. Every value is HTML-escaped: names and notes come from
// users and CV files.

// Management summary, coverage per requirement, source ranking, the AI score table of every
// candidate (best first) and the decisions.
std::string executive_report_doc(const records::RecruitmentReport& report);

// One application: the person, the position and source, the AI classification, the scores,
// the psychological evaluation, the latest solved test and the human decision.
std::string candidate_sheet_doc(const records::CandidateSheet& sheet);

}  // namespace trevanto::server::documents
