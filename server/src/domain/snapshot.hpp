#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "domain/context.hpp"

namespace trevanto::server {

// What changed from one version to another, as the delta's JSON text.
struct StateDelta {
  int64_t version = 0;
  std::string text;
};

// The whole state the interface draws from, as JSON text: built once per version and
// shared, with only `currentUser` written for `actor`.
std::string snapshot(Services& services, const Actor& actor);
// The same, gzipped.
std::string snapshot_gzip(Services& services, const Actor& actor);

// What changed since version `since` as a delta's JSON text, or nothing when the server
// cannot say (the caller then answers the whole snapshot). `woken`: the caller was just
// woken by await_snapshot_change, so the kept snapshot has taken the change in and the
// database's log need not be read again.
std::optional<StateDelta> snapshot_delta(Services& services, const Actor& actor, int64_t since,
                                         bool woken = false);

// The kept snapshot's version, without looking at the database's log: for a caller woken by
// await_snapshot_change.
int64_t kept_snapshot_version(Services& services);

// Waits up to `limit` for the version to pass `since`; true when it did.
bool await_snapshot_change(Services& services, int64_t since, std::chrono::milliseconds limit);

// Looks on disk for CV files taken away or put back behind the server's back (the one
// change no write tells of) and makes a new version when any did. A walk of the CV
// folder: done before every whole snapshot, and before a poll at most once a minute.
void notice_cv_files(Services& services, bool whole_snapshot);

// The version of the snapshot the server holds now.
int64_t snapshot_version(Services& services);

// The validator (a weak ETag) of the snapshot `actor` would get now: its version and the
// user's own record, the one part that is not shared.
std::string snapshot_validator(Services& services, const Actor& actor);

// The `aiQueue` record as JSON text, also the answer of the queue call.
std::string ai_queue(Services& services);

}  // namespace trevanto::server
