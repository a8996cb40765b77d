/*
 * Builds a ServerConfig from the process environment and an optional settings file. parse_settings
 * turns NAME=value text into a map and rejects unknown names and lines without '='.
 * read_settings_file feeds it a file's bytes. read_environment looks up each setting, taking a
 * non-empty environment variable over the file, and parses listen addresses, comma lists and whole
 * numbers. A bad value makes it throw runtime_error with a Spanish message. Absent settings leave
 * the defaults, except invite_code and ai_api_key, which are set to nullopt.
 */
#include "base/config.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace trevanto::server {

namespace {

// Any other name in a settings file is an error rather than being ignored.
constexpr std::array<std::string_view, 13> kSettingNames = {
    "TREVANTO_LISTEN",       "TREVANTO_DATA",       "TREVANTO_INTERFACE",
    "TREVANTO_TLS_CERT",     "TREVANTO_TLS_KEY",    "TREVANTO_INVITE_CODE",
    "TREVANTO_CORS_ORIGINS", "TREVANTO_HOST_NAMES", "OPENROUTER_API_KEY",
    "TREVANTO_AI_BASE_URL",  "TREVANTO_MAX_RESTORE_BYTES", "TREVANTO_KEEP_SET_ASIDE_DAYS",
    "TREVANTO_TRUSTED_PROXIES",
};

// Strips spaces and tabs only; a string of nothing but blanks becomes empty.
std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

// Trims each item and drops empty ones, so " a, ,b," gives {"a", "b"}.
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
  // strtoull would accept leading blanks and a minus sign, so anything but digits is refused
  // first; an empty text passes this check and fails on end == c_str below.
  if (text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '\0' || errno == ERANGE) return std::nullopt;
  return value;
}

}  // namespace

SettingsFile parse_settings(const std::string& text, const std::string& source) {
  SettingsFile file;
  std::istringstream in(text);
  // Blank and comment lines are counted too, so the number in an error is the file's line.
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    // Drops a trailing CR so files with CRLF endings read the same.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line = trim(line);
    if (line.empty() || line.front() == '#') continue;
    const auto where = source + ", línea " + std::to_string(number);
    const auto equals = line.find('=');
    if (equals == std::string::npos) {
      throw std::runtime_error(where + ": se esperaba NOMBRE=valor");
    }
    const std::string name = trim(line.substr(0, equals));
    // Only the first '=' splits, so a value may itself contain '='.
    std::string value = trim(line.substr(equals + 1));
    if (std::find(kSettingNames.begin(), kSettingNames.end(), name) == kSettingNames.end()) {
      throw std::runtime_error(where + ": ajuste desconocido " + name);
    }
    // One surrounding pair of quotes is removed and inner blanks are kept: "\" a \"" gives " a ".
    // No escapes are interpreted.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    // A repeated name keeps its last value.
    file.values[name] = value;
  }
  return file;
}

SettingsFile read_settings_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("no se pudo leer el archivo de configuración " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return parse_settings(text.str(), path.string());
}

bool parse_listen(std::string_view text, ServerConfig& config) {
  // Splits at the last colon, so "[::1]:80" gives host "[::1]". An empty host (":80") or port
  // fails, and `config` is changed only on success; port 0 is accepted.
  auto colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  int port = 0;
  auto digits = text.substr(colon + 1);
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (ec != std::errc() || end != digits.data() + digits.size() || port < 0 || port > 65535) {
    return false;
  }
  config.host = std::string(text.substr(0, colon));
  config.port = port;
  return true;
}

void read_environment(ServerConfig& config, const SettingsFile& file) {
  // An empty environment variable falls through to the file; an empty value in both counts as
  // unset.
  const auto env = [&file](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value && *value) return std::string(value);
    const auto found = file.values.find(name);
    if (found == file.values.end() || found->second.empty()) return std::nullopt;
    return found->second;
  };
  if (auto listen = env("TREVANTO_LISTEN"); listen && !parse_listen(*listen, config)) {
    throw std::runtime_error("TREVANTO_LISTEN debe tener la forma HOST:PUERTO");
  }
  if (auto data = env("TREVANTO_DATA")) config.data_dir = *data;
  if (auto interface = env("TREVANTO_INTERFACE")) config.interface_dir = *interface;
  if (auto certificate = env("TREVANTO_TLS_CERT")) config.tls_certificate = *certificate;
  if (auto key = env("TREVANTO_TLS_KEY")) config.tls_key = *key;
  // Assigned even when unset, so a value held before is cleared.
  config.invite_code = env("TREVANTO_INVITE_CODE");
  config.ai_api_key = env("OPENROUTER_API_KEY");
  if (auto url = env("TREVANTO_AI_BASE_URL")) config.ai_base_url = *url;
  if (auto origins = env("TREVANTO_CORS_ORIGINS")) config.cors_origins = comma_list(*origins);
  if (auto proxies = env("TREVANTO_TRUSTED_PROXIES")) {
    config.trusted_proxies = comma_list(*proxies);
  }
  if (auto names = env("TREVANTO_HOST_NAMES")) config.host_names = comma_list(*names);
  if (auto bytes = env("TREVANTO_MAX_RESTORE_BYTES")) {
    const auto value = whole_number(*bytes);
    // A limit of zero is refused.
    if (!value || *value == 0) {
      throw std::runtime_error("TREVANTO_MAX_RESTORE_BYTES debe ser un número de bytes");
    }
    config.max_restore_bytes = *value;
  }
  if (auto days = env("TREVANTO_KEEP_SET_ASIDE_DAYS")) {
    const auto value = whole_number(*days);
    // Non-digits and values above 36500 are refused, so the cast to int64_t below is exact.
    if (!value || *value > 36500) {
      throw std::runtime_error(
          "TREVANTO_KEEP_SET_ASIDE_DAYS debe ser un número de días (0 los guarda siempre)");
    }
    config.keep_set_aside_days = static_cast<int64_t>(*value);
  }
}

}  // namespace trevanto::server
