#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "base/clock.hpp"

namespace trevanto::server::documents {

// How the documents write values, as a Peruvian reader expects them.

// 72 or 72.5: whole numbers without decimals, others with at most two.
std::string number_text(double value);
std::string number_text(const std::optional<double>& value);  // "" for none
// A JSON number as above; another JSON value as its text, null as "".
std::string value_text(const nlohmann::json& value);
// 05/01/2025 in the server's local time.
std::string date_text(TimePoint t);
// 05/01/2025 10:03 in the server's local time; a text that is no date comes back unchanged.
std::string date_time_text(const std::string& iso);
std::string date_time_text(const std::optional<std::string>& iso);
// The texts of a list joined with ", ".
std::string joined(const std::vector<std::string>& items);

}  // namespace trevanto::server::documents
