#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <vector>

#include "store/records.hpp"

namespace trevanto::server {

// `part` of `whole` as a whole percentage, halves rounded up; 0 when `whole` is 0.
int64_t percent_half_up(int64_t part, int64_t whole);

// The `kpis` record of the snapshot. Cancelled requirements count in no vacancy figure.
nlohmann::json compute_kpis(const std::vector<store::Requirement>& requirements,
                            const std::vector<store::Application>& applications,
                            const std::vector<store::Source>& sources, size_t proposals_sent);

}  // namespace trevanto::server
