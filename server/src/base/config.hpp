#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace trevanto::server {

// What the server is started with: command line and environment.
struct ServerConfig {
  std::string host = "127.0.0.1";
  int port = 8787;  // 0 picks a free port
  std::filesystem::path data_dir;
  std::optional<std::filesystem::path> interface_dir;
  // HTTPS only when both are set: the certificate chain and its key, PEM files.
  std::optional<std::filesystem::path> tls_certificate;
  std::optional<std::filesystem::path> tls_key;
  bool seed_sample_candidates = false;
  std::optional<std::string> invite_code;
  std::vector<std::string> cors_origins;
  // Addresses of reverse proxies whose X-Forwarded-For is believed: requests through them
  // count as their clients' (sign-in limits, audit), and their connections are not held to
  // the per-address limit. None by default: a client could name any address.
  std::vector<std::string> trusted_proxies;
  // Names the server is reached by besides its listen address and localhost.
  std::vector<std::string> host_names;
  std::optional<std::string> ai_api_key;
  // A request's line and headers must arrive within the first span from their first byte,
  // the whole request within the second.
  std::chrono::milliseconds request_head_deadline{10'000};
  std::chrono::milliseconds request_deadline{300'000};
  std::string ai_base_url = "https://openrouter.ai/api/v1";
  // The largest restore body: a backup carries each CV's text, so a large installation's
  // outgrows the limit of every other call.
  uint64_t max_restore_bytes = uint64_t{1} << 30;
  // Folders of CV files set aside by a wipe or a restore (apartados/{moment}/) older than
  // this many days are removed by the server; 0 keeps them all.
  int64_t keep_set_aside_days = 30;
};

// A deployment's configuration file: `NAME=value` lines under the environment's own names,
// blank lines and `#` comments; a value may stand in double quotes.
struct SettingsFile {
  std::map<std::string, std::string> values;
};

// Throws std::runtime_error naming the file and line of an unknown name or a line that is
// not `NAME=value`.
SettingsFile read_settings_file(const std::filesystem::path& path);
SettingsFile parse_settings(const std::string& text, const std::string& source);

// Reads TREVANTO_LISTEN (HOST:PORT), TREVANTO_DATA, TREVANTO_INTERFACE, TREVANTO_TLS_CERT,
// TREVANTO_TLS_KEY, TREVANTO_INVITE_CODE, TREVANTO_CORS_ORIGINS, TREVANTO_HOST_NAMES,
// OPENROUTER_API_KEY, TREVANTO_AI_BASE_URL, TREVANTO_MAX_RESTORE_BYTES,
// TREVANTO_KEEP_SET_ASIDE_DAYS and TREVANTO_TRUSTED_PROXIES into `config`, each from the environment, else from `file`;
// empty values count as unset.
void read_environment(ServerConfig& config, const SettingsFile& file = {});

// "HOST:PORT" into `config`; false when it is not one.
bool parse_listen(std::string_view text, ServerConfig& config);

}  // namespace trevanto::server
