#pragma once

#include <nlohmann/json.hpp>

#include "domain/context.hpp"

namespace trevanto::server {

// The whole state the interface draws from, read in one transaction, as JSON text,
// appended to `out`.
void append_snapshot(store::Tx& tx, const Actor& actor, const ServerConfig& config,
                     const store::CvStore& files, std::string& out);
std::string build_snapshot(store::Tx& tx, const Actor& actor, const ServerConfig& config,
                           const store::CvStore& files);
std::string snapshot(Services& services, const Actor& actor);

// The validator (a weak ETag) of the snapshot `actor` would get now: the data's change count
// and the user's own record, what the answer is made of but for which CV files are on disk.
// Taken before the snapshot is built, a write landing meanwhile can only make it older than
// the body, so the next poll answers in full rather than missing the change.
std::string snapshot_validator(const store::Database& db, const Actor& actor);

// The `aiQueue` record, also the answer of the queue call.
nlohmann::json ai_queue(store::Tx& tx, const ServerConfig& config);

}  // namespace trevanto::server
