#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/db.hpp"

// Which rows the snapshot draws from have changed, logged by triggers in the same
// transaction as the change itself, so no code path can change data without saying so.
// The log's sequence number is the snapshot's version: it lives in the database, only
// grows (AUTOINCREMENT never hands a number out twice) and means the same to every
// process that opens the file.
namespace trevanto::server::store {

// What one logged row names: a record of one of the snapshot's sources.
enum class StateSource {
  persons,
  applications,  // also a change of the application's CV file
  positions,
  sources,
  requirements,  // also a change of where it is published
  proposals,
  settings,
  blocked_cvs,
  catalog,
  conversations,  // also a change of one of its messages
  users,
  files,  // CV files are placed or moved once the change commits
  reset,  // everything may have changed: a restore or a wipe
};

struct StateChange {
  int64_t seq = 0;
  StateSource source = StateSource::reset;
  int64_t row_id = 0;
};

// The SQL that creates the log and its triggers; a schema migration.
std::string state_changes_schema();

// Every change logged after `after`, in order.
std::vector<StateChange> state_changes_after(Tx& tx, int64_t after);
// The newest sequence number handed out (0 before any).
int64_t latest_state_change(Tx& tx);
// Logs that the whole data was replaced, for readers to start again from nothing.
void log_state_reset(Tx& tx);
// Logs that the change in `tx` leaves CV files to place or move after its commit: a file put
// back where its record already pointed changes what the snapshot shows, with no row changed.
void log_cv_files_follow(Tx& tx);
// Logs that these applications show differently though no row changed (their CV file
// came or went on disk).
void log_applications_changed(Tx& tx, const std::vector<int64_t>& ids);
// Forgets the log up to and including `seq`; numbers are never handed out again.
void forget_state_changes(Tx& tx, int64_t seq);

}  // namespace trevanto::server::store
