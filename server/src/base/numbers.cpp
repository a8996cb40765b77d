/*
 * Two rounding helpers that round halves up.
 */
#include "base/numbers.hpp"

#include <cmath>

namespace trevanto::server {

double round_to_tenth(double value) {
  return std::floor(value * 10 + 0.5) / 10;
}

int64_t percent_half_up(int64_t part, int64_t whole) {
  if (whole <= 0) return 0;
  // Adding whole before dividing rounds half up: 1 of 8 gives 208/16 = 13.
  return (200 * part + whole) / (2 * whole);
}

}  // namespace trevanto::server
