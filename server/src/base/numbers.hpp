#pragma once

#include <cstdint>

namespace trevanto::server {

// `part` of `whole` as a whole percentage, halves rounded up; 0 when `whole` is 0.
int64_t percent_half_up(int64_t part, int64_t whole);

// Halves rounded up, as the figures of `kpis` are.
double round_to_tenth(double value);

}  // namespace trevanto::server
