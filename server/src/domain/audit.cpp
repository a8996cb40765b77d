/*
 * Writes audit entries inside a store transaction and serves them back to the audit screen. Each
 * written entry is stamped with the current time and either the signed-in actor or a given name,
 * with details kept as JSON text. Readers first turn the query texts into a checked filter with
 * audit_filter, then fetch either one page as JSON or the whole filtered set as CSV. The CSV path
 * also returns the event that describes the export, and leaves recording it to the caller.
 */
#include "domain/audit.hpp"

#include <charconv>

#include "base/clock.hpp"
#include "base/json_text.hpp"
#include "documents/csv.hpp"
#include "domain/errors.hpp"
#include "store/store.hpp"

namespace trevanto::server {

namespace {

constexpr int64_t kMaxLimit = 500;
// Most rows one export holds; entries past it are left out of the CSV, and the export's own entry
// reports how many went in.
constexpr int64_t kMaxExportRows = 200000;

// Null details leave the column absent, which entry_json shows as null and the CSV as an empty
// cell.
std::optional<std::string> details_text(const nlohmann::json& details) {
  if (details.is_null()) return std::nullopt;
  // Details quote what clients sent (file names, texts); a stray invalid byte there must
  // not fail the call it records.
  return json_text(details);
}

std::optional<std::string> non_empty(const std::optional<std::string>& s) {
  if (!s || s->empty()) return std::nullopt;
  return s;
}

// The whole text must be consumed by from_chars, so "12abc", " 5" and "+5" are refused, as is a
// number past the int64 range; absent or empty text gives nullopt.
std::optional<int64_t> whole_number(const std::optional<std::string>& text,
                                    const std::string& member, const std::string& message) {
  if (!non_empty(text)) return std::nullopt;
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (ec != std::errc() || end != text->data() + text->size()) fail_validation(member, message);
  return value;
}

// What is kept is the parsed instant rewritten by iso_utc, not the text as typed.
std::optional<std::string> instant(const std::optional<std::string>& text,
                                   const std::string& member) {
  if (!non_empty(text)) return std::nullopt;
  auto t = parse_iso(*text);
  if (!t) fail_validation(member, "La fecha no es válida: usa el formato ISO 8601.");
  return iso_utc(*t);
}

// Ids go out as strings. An entry with a user gets userId and userName (empty when unnamed); one
// without gets actorName, defaulting to Sistema. Stored details that no longer parse become a
// discarded value rather than throwing, because allow_exceptions is false.
nlohmann::json entry_json(const records::AuditEntry& e) {
  nlohmann::json j = {{"id", std::to_string(e.id)},
                      {"at", e.at},
                      {"action", e.action},
                      {"summary", e.summary},
                      {"entityType", e.entity_type ? nlohmann::json(*e.entity_type) : nullptr},
                      {"entityId", e.entity_id ? nlohmann::json(*e.entity_id) : nullptr},
                      {"ip", e.ip ? nlohmann::json(*e.ip) : nullptr},
                      {"details", nullptr}};
  if (e.user_id) {
    j["userId"] = std::to_string(*e.user_id);
    j["userName"] = e.user_name.value_or("");
  } else {
    j["actorName"] = e.user_name.value_or("Sistema");
  }
  if (e.details) j["details"] = nlohmann::json::parse(*e.details, nullptr, false);
  return j;
}

}  // namespace

nlohmann::json audit_entry_json(const records::AuditEntry& e) {
  return entry_json(e);
}

void record_audit(store::Tx& tx, const Actor& actor, const AuditEvent& event) {
  store::insert_audit(
      tx, records::AuditEntry{0, now_iso(), actor.user_id, actor.full_name, event.action,
                              event.summary, event.entity_type, event.entity_id, actor.ip,
                              details_text(event.details)});
}

void record_anonymous_audit(store::Tx& tx, const std::string& ip, const std::string& actor_name,
                            const AuditEvent& event) {
  store::insert_audit(
      tx, records::AuditEntry{0, now_iso(), std::nullopt, actor_name, event.action, event.summary,
                              event.entity_type, event.entity_id, ip, details_text(event.details)});
}

// Example: an absent limit takes default_limit, while "0", "501" and "abc" are refused; an absent
// offset is 0, while "-1" is refused. An absent action or q becomes an empty string.
records::AuditFilter audit_filter(const AuditQuery& q, int64_t default_limit) {
  records::AuditFilter f;
  f.user_id = whole_number(q.user_id, "userId", "El usuario indicado no es válido.");
  f.action_prefix = q.action.value_or("");
  f.date_from = instant(q.date_from, "dateFrom");
  f.date_to = instant(q.date_to, "dateTo");
  f.text = q.q.value_or("");
  f.limit = whole_number(q.limit, "limit", "El límite debe ser un número entero.")
                .value_or(default_limit);
  f.offset =
      whole_number(q.offset, "offset", "El desplazamiento debe ser un número entero.").value_or(0);
  // The range check runs after the default is applied, so a default_limit outside 1..500 is
  // refused too.
  if (f.limit < 1 || f.limit > kMaxLimit) {
    fail_validation("limit", "El límite debe estar entre 1 y 500.");
  }
  if (f.offset < 0) fail_validation("offset", "El desplazamiento no puede ser negativo.");
  return f;
}

nlohmann::json audit_page(store::Tx& tx, const records::AuditFilter& filter) {
  auto page = store::query_audit(tx, filter);
  nlohmann::json items = nlohmann::json::array();
  for (const auto& e : page.items) items.push_back(entry_json(e));
  return {{"items", std::move(items)}, {"total", page.total}};
}

// The filter is taken by value and its paging is overridden: offset 0 and up to kMaxExportRows
// rows, whatever the screen asked. An entry without a stored name shows Sistema here even when it
// has a user id.
AuditExport audit_csv(store::Tx& tx, records::AuditFilter filter) {
  filter.limit = kMaxExportRows;
  filter.offset = 0;
  auto page = store::query_audit(tx, filter);
  documents::CsvWriter csv;
  for (const char* head : {"Fecha", "Usuario", "Acción", "Resumen", "Entidad", "Id de entidad",
                           "Dirección IP", "Detalles"}) {
    csv.text(head);
  }
  csv.end_row();
  for (const auto& e : page.items) {
    csv.text(e.at).text(e.user_name.value_or("Sistema")).text(e.action).text(e.summary);
    csv.text(e.entity_type.value_or("")).text(e.entity_id.value_or(""));
    csv.text(e.ip.value_or("")).text(e.details.value_or(""));
    csv.end_row();
  }
  // Only the conditions actually set go into the export's entry.
  nlohmann::json filters = nlohmann::json::object();
  if (filter.user_id) filters["userId"] = std::to_string(*filter.user_id);
  if (!filter.action_prefix.empty()) filters["action"] = filter.action_prefix;
  if (filter.date_from) filters["dateFrom"] = *filter.date_from;
  if (filter.date_to) filters["dateTo"] = *filter.date_to;
  if (!filter.text.empty()) filters["q"] = filter.text;
  const auto rows = static_cast<int64_t>(page.items.size());
  return {csv.take(),
          {"audit.export",
           "Exportó la bitácora (" + std::to_string(rows) + " registros)",
           "audit",
           "",
           {{"rows", rows}, {"filters", filters}}}};
}

}  // namespace trevanto::server
