#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace trevanto::server {

// JSON text to store or send; a stray invalid UTF-8 byte becomes U+FFFD rather than a
// failed call (texts come from CV files, spreadsheets and clients).
std::string json_text(const nlohmann::json& j);

// A JSON text this server stored; anything unreadable is a discarded value.
nlohmann::json parse_stored(const std::string& text);

}  // namespace trevanto::server
