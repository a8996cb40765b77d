#pragma once

#include "store/db.hpp"

namespace trevanto::server {

// The demonstration company: settings, organisation chart, sources, requirements,
// proposals and selection criteria. Meant for an empty database.
void load_demo_data(store::Tx& tx);

}  // namespace trevanto::server
