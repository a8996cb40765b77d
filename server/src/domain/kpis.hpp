#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "base/numbers.hpp"
#include "records/records.hpp"

namespace trevanto::server {

// Days from registration to the decision of a decided application; nothing while it is
// pending or when a date cannot be read.
std::optional<double> process_days(const records::Application& a);

// The `kpis` record of the snapshot. Cancelled requirements count in no vacancy figure.
nlohmann::json compute_kpis(const std::vector<records::Requirement>& requirements,
                            const std::vector<records::Application>& applications,
                            const std::vector<records::Source>& sources, size_t proposals_sent);

}  // namespace trevanto::server
