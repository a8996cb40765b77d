#pragma once

#include "store/db.hpp"

namespace trevanto::server {

// The demonstration company: settings, organisation chart, sources, requirements,
// proposals and selection criteria. Meant for an empty database.
void load_demo_data(store::Tx& tx);
// The same without the settings, for a wipe that keeps them.
void load_demo_records(store::Tx& tx);

}  // namespace trevanto::server
