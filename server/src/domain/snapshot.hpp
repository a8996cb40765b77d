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

// The `aiQueue` record, also the answer of the queue call.
nlohmann::json ai_queue(store::Tx& tx, const ServerConfig& config);

}  // namespace trevanto::server
