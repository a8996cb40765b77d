#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "domain/context.hpp"

// A person's data kept, handed over and erased on purpose: the answer to an access request,
// the answer to an erasure request, and the retention period that erases on its own terms.
namespace trevanto::server {

// Everything the server holds about one person as `datos.json` (person, applications with
// their AI classification, decisions and test results, AI conversations, the audit entries
// that name them) and their CV files under their stored paths, in a zip written to `out`.
struct PersonExport {
  std::string file_name;
  AuditEvent audit;
};
PersonExport export_person(store::Tx& tx, const store::CvStore& files,
                           const std::string& person_id, const std::filesystem::path& out);

// Needs `confirm` "ELIMINAR". Removes the person, their applications, CV records and files
// (after the commit, through the file journal), conversations and evaluations; the audit
// log keeps its entries without their personal data. The person's id and their CVs'
// digests join the erasure register. Audited with counts only.
Change erase_person(store::Tx& tx, const std::string& person_id,
                    const std::optional<std::string>& confirm);

// Erases again every person of the current records that the register names (by id or by a
// CV's digest): what a restore of an older backup brought back. Answers how many.
int64_t reapply_erasures(store::Tx& tx);

// Whether a CV with this digest was erased and not let back since.
bool cv_was_erased(store::Tx& tx, const std::string& sha256);
// The register's CV digests with when they were erased: {"items": [{"sha256", "erasedAt"}]}.
nlohmann::json erased_cvs_json(store::Tx& tx);
// Lets a CV whose person was erased be uploaded again.
Change allow_erased_cv(store::Tx& tx, const std::string& sha256);

// Months after which people whose applications were all rejected, or left pending and
// untouched, are erased; 0 switches it off (the default).
int64_t retention_months(store::Tx& tx);
Change set_retention_months(store::Tx& tx, std::optional<int64_t> months);
// {"retentionMonths", "cutoff", "persons": [{"id", "fullName", "applications",
// "lastActivityAt"}], "digest"}: who would be erased now. Nobody ever hired is listed.
nlohmann::json retention_preview(store::Tx& tx);
// Needs `confirm` "ELIMINAR" and the preview's `digest`: erases exactly the people the
// preview listed, or nobody when the list has changed since.
Change apply_retention(store::Tx& tx, const std::optional<std::string>& confirm,
                       const std::optional<std::string>& digest);

}  // namespace trevanto::server
