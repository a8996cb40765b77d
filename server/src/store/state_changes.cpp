#include "store/state_changes.hpp"

#include <array>
#include <stdexcept>
#include <string_view>

namespace trevanto::server::store {

namespace {

struct Watched {
  std::string_view table;
  std::string_view tag;
  std::string_view key;  // the column naming the record the snapshot shows
  std::string_view columns = {};  // only updates of these, when given
  bool inserts_and_deletes = true;
};

// The snapshot's sources. A CV file shows inside its application, a requirement's
// publication inside the requirement, a message inside its conversation.
constexpr std::array kWatched = {
    Watched{"persons", "persons", "id"},
    Watched{"applications", "applications", "id"},
    Watched{"cv_files", "applications", "application_id"},
    Watched{"positions", "positions", "id"},
    Watched{"sources", "sources", "id"},
    Watched{"requirements", "requirements", "id"},
    Watched{"requirement_sources", "requirements", "requirement_id"},
    Watched{"proposals", "proposals", "id"},
    Watched{"settings", "settings", "0"},
    Watched{"blocked_cv_files", "blocked_cvs", "id"},
    Watched{"test_catalog", "catalog", "id"},
    Watched{"ai_conversations", "conversations", "id"},
    Watched{"ai_messages", "conversations", "conversation_id"},
    // Only what the signed-in user's own record shows.
    Watched{"users", "users", "id", "full_name, job_title, is_admin", false},
};

constexpr std::array<std::pair<std::string_view, StateSource>, 13> kTags = {{
    {"persons", StateSource::persons},
    {"applications", StateSource::applications},
    {"positions", StateSource::positions},
    {"sources", StateSource::sources},
    {"requirements", StateSource::requirements},
    {"proposals", StateSource::proposals},
    {"settings", StateSource::settings},
    {"blocked_cvs", StateSource::blocked_cvs},
    {"catalog", StateSource::catalog},
    {"conversations", StateSource::conversations},
    {"users", StateSource::users},
    {"files", StateSource::files},
    {"reset", StateSource::reset},
}};

StateSource source_of(const std::string& tag) {
  for (const auto& [name, source] : kTags) {
    if (name == tag) return source;
  }
  // A tag this server does not know comes from a newer one: start again from nothing.
  return StateSource::reset;
}

std::string value(std::string_view row, std::string_view key) {
  return key == "0" ? "0" : std::string(row) + "." + std::string(key);
}

std::string log_row(const Watched& w, std::string_view row) {
  return "INSERT INTO state_changes (tag, row_id) VALUES ('" + std::string(w.tag) + "', " +
         value(row, w.key) + ");";
}

}  // namespace

std::string state_changes_schema() {
  std::string sql =
      "CREATE TABLE state_changes (\n"
      "  seq INTEGER PRIMARY KEY AUTOINCREMENT,\n"
      "  tag TEXT NOT NULL,\n"
      "  row_id INTEGER\n"
      ");\n";
  for (const Watched& w : kWatched) {
    const std::string name = "state_" + std::string(w.table);
    const std::string table(w.table);
    if (w.inserts_and_deletes) {
      sql += "CREATE TRIGGER " + name + "_insert AFTER INSERT ON " + table + " BEGIN " +
             log_row(w, "NEW") + " END;\n";
      sql += "CREATE TRIGGER " + name + "_delete AFTER DELETE ON " + table + " BEGIN " +
             log_row(w, "OLD") + " END;\n";
    }
    const std::string of = w.columns.empty() ? "" : " OF " + std::string(w.columns);
    std::string moved;
    if (w.key != "0") {
      // A row that changes the record it belongs to (a CV file moved to another
      // application) changes both.
      moved = "INSERT INTO state_changes (tag, row_id) SELECT '" + std::string(w.tag) + "', " +
              value("NEW", w.key) + " WHERE " + value("NEW", w.key) + " IS NOT " +
              value("OLD", w.key) + ";";
    }
    sql += "CREATE TRIGGER " + name + "_update AFTER UPDATE" + of + " ON " + table + " BEGIN " +
           log_row(w, "OLD") + " " + moved + " END;\n";
  }
  return sql;
}

std::vector<StateChange> state_changes_after(Tx& tx, int64_t after) {
  std::vector<StateChange> changes;
  tx.each("SELECT seq, tag, row_id FROM state_changes WHERE seq > ? ORDER BY seq", {after},
          [&](const Row& r) {
            changes.push_back({r.integer(0), source_of(r.text(1)), r.opt_integer(2).value_or(0)});
          });
  return changes;
}

int64_t latest_state_change(Tx& tx) {
  // The sequence outlives its rows: the log may be emptied, the number never goes back.
  return tx.scalar("SELECT seq FROM sqlite_sequence WHERE name = 'state_changes'").value_or(0);
}

void log_state_reset(Tx& tx) {
  tx.exec("INSERT INTO state_changes (tag, row_id) VALUES ('reset', NULL)");
}

void log_cv_files_follow(Tx& tx) {
  tx.exec("INSERT INTO state_changes (tag, row_id) VALUES ('files', NULL)");
}

void log_applications_changed(Tx& tx, const std::vector<int64_t>& ids) {
  for (int64_t id : ids) {
    tx.exec("INSERT INTO state_changes (tag, row_id) VALUES ('applications', ?)", {id});
  }
}

void forget_state_changes(Tx& tx, int64_t seq) {
  tx.exec("DELETE FROM state_changes WHERE seq <= ?", {seq});
}

}  // namespace trevanto::server::store
