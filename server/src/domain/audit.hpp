#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "domain/context.hpp"
#include "records/records.hpp"

namespace trevanto::server {

void record_audit(store::Tx& tx, const Actor& actor, const AuditEvent& event);
// For calls made before anyone is signed in; `actor_name` says who tried.
void record_anonymous_audit(store::Tx& tx, const std::string& ip, const std::string& actor_name,
                            const AuditEvent& event);

// One entry as the audit screen receives it.
nlohmann::json audit_entry_json(const records::AuditEntry& e);

// The query of the audit screen, as texts from the address.
struct AuditQuery {
  std::optional<std::string> user_id, action, date_from, date_to, q, limit, offset;
};
records::AuditFilter audit_filter(const AuditQuery& query, int64_t default_limit);

// {"items": [...], "total": n}, newest first.
nlohmann::json audit_page(store::Tx& tx, const records::AuditFilter& filter);
// UTF-8 with BOM, ";" separated, CRLF line ends, with the entry that records the export.
struct AuditExport {
  std::string csv;
  AuditEvent audit;
};
AuditExport audit_csv(store::Tx& tx, records::AuditFilter filter);

}  // namespace trevanto::server
