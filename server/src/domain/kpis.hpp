#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "store/records.hpp"

namespace trevanto::server {

// `part` of `whole` as a whole percentage, halves rounded up; 0 when `whole` is 0.
int64_t percent_half_up(int64_t part, int64_t whole);

// Days from registration to the decision of a decided application; nothing while it is
// pending or when a date cannot be read.
std::optional<double> process_days(const store::Application& a);
// Halves rounded up, as the figures of `kpis` are.
double round_to_tenth(double value);

// The `kpis` record of the snapshot. Cancelled requirements count in no vacancy figure.
nlohmann::json compute_kpis(const std::vector<store::Requirement>& requirements,
                            const std::vector<store::Application>& applications,
                            const std::vector<store::Source>& sources, size_t proposals_sent);

}  // namespace trevanto::server
