#pragma once

#include <functional>
#include <string>

#include "domain/context.hpp"

namespace trevanto::server {

// Runs `body` in one write transaction together with its audit entry, does the file
// actions it journaled once that has committed, then answers
// {"state": <snapshot after the change>, ...extra} as JSON text ("stateDelta" with what
// changed since the version the caller holds, when it named one and the server can say),
// or only `extra` when the caller has no use for the snapshot.
enum class Answer { with_state, without_state };
std::string apply_change(Services& services, const Actor& actor,
                         const std::function<Change(store::Tx&)>& body,
                         Answer answer = Answer::with_state);

}  // namespace trevanto::server
