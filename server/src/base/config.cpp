#include "base/config.hpp"

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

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

std::vector<std::string> comma_list(const std::string& text) {
  std::vector<std::string> items;
  std::istringstream in(text);
  for (std::string item; std::getline(in, item, ',');) {
    if (auto trimmed = trim(item); !trimmed.empty()) items.push_back(trimmed);
  }
  return items;
}

// Digits only: no sign, no blanks, no suffix.
std::optional<unsigned long long> whole_number(const std::string& text) {
  if (text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '\0' || errno == ERANGE) return std::nullopt;
  return value;
}

}  // namespace

void read_environment(ServerConfig& config) {
  config.invite_code = env("TREVANTO_INVITE_CODE");
  config.ai_api_key = env("OPENROUTER_API_KEY");
  if (auto url = env("TREVANTO_AI_BASE_URL")) config.ai_base_url = *url;
  if (auto origins = env("TREVANTO_CORS_ORIGINS")) config.cors_origins = comma_list(*origins);
  if (auto names = env("TREVANTO_HOST_NAMES")) config.host_names = comma_list(*names);
  if (auto bytes = env("TREVANTO_MAX_RESTORE_BYTES")) {
    const auto value = whole_number(*bytes);
    if (!value || *value == 0) {
      throw std::runtime_error("TREVANTO_MAX_RESTORE_BYTES debe ser un número de bytes");
    }
    config.max_restore_bytes = *value;
  }
  if (auto days = env("TREVANTO_KEEP_SET_ASIDE_DAYS")) {
    const auto value = whole_number(*days);
    if (!value || *value > 36500) {
      throw std::runtime_error(
          "TREVANTO_KEEP_SET_ASIDE_DAYS debe ser un número de días (0 los guarda siempre)");
    }
    config.keep_set_aside_days = static_cast<int64_t>(*value);
  }
}

}  // namespace trevanto::server
