#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace trevanto::server {

using TimePoint = std::chrono::system_clock::time_point;

// Instants travel and sort as UTC texts with milliseconds: 2025-01-05T05:00:00.000Z.
std::string iso_utc(TimePoint t);
std::string now_iso();

// Any ISO 8601 date-time with `Z` or an offset (or a plain date, taken as UTC midnight).
std::optional<TimePoint> parse_iso(const std::string& text);

}  // namespace trevanto::server
