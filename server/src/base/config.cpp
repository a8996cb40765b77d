#include "base/config.hpp"

#include <cstdlib>
#include <sstream>

namespace trevanto::server {

namespace {

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

}  // namespace

void read_environment(ServerConfig& config) {
  config.invite_code = env("TREVANTO_INVITE_CODE");
  config.ai_api_key = env("OPENROUTER_API_KEY");
  if (auto url = env("TREVANTO_AI_BASE_URL")) config.ai_base_url = *url;
  if (auto origins = env("TREVANTO_CORS_ORIGINS")) {
    std::istringstream in(*origins);
    for (std::string item; std::getline(in, item, ',');) {
      if (auto origin = trim(item); !origin.empty()) config.cors_origins.push_back(origin);
    }
  }
}

}  // namespace trevanto::server
