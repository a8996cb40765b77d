/*
 * Works out the per-user data folder and builds the start-up configuration from the environment.
 */
#include "lib/app_config.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace trevanto {

std::filesystem::path user_data_folder(std::string_view identifier) {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // Only an absolute XDG_DATA_HOME counts; a relative one falls through to HOME.
  if (xdg && *xdg == '/') return std::filesystem::path(xdg) / identifier;
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    const passwd* user = getpwuid(getuid());
    home = user ? user->pw_dir : "/tmp";
  }
  return std::filesystem::path(home) / ".local" / "share" / identifier;
}

AppConfig default_app_config(AssetTable assets) {
  AppConfig config;
  config.assets = assets;
  config.data_folder = user_data_folder(config.identity.identifier);
  auto server = resolve_server_address();
  config.server_address = std::move(server.address);
  config.server_address_error = std::move(server.error);
  // Copied into a std::string because getenv needs a terminated string, which a string_view does
  // not guarantee.
  const char* automation = std::getenv(std::string(kAutomationVariable).c_str());
  // Automation is on only for the exact text "1"; "true" or "01" leave it off.
  config.automation_allowed = automation && std::string_view(automation) == "1";
  return config;
}

}  // namespace trevanto
