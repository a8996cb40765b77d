/*
 * Dumps JSON with bad UTF-8 replaced, and parses stored text without throwing.
 */
#include "base/json_text.hpp"

namespace trevanto::server {

std::string json_text(const nlohmann::json& j) {
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::json parse_stored(const std::string& text) {
  return nlohmann::json::parse(text, nullptr, false);
}

}  // namespace trevanto::server
