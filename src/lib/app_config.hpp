#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "lib/assets.hpp"
#include "lib/server_address.hpp"

namespace trevanto {

struct AppIdentity {
  std::string_view product_name = "Trevanto";
  std::string_view version = "0.2.1";
  std::string_view identifier = "com.trevanto.desktop";
};

struct WindowSettings {
  std::string_view label = "main";
  std::string_view title = "Trevanto";
  int width = 1366;  // logical pixels
  int height = 860;
  int min_width = 1024;
  int min_height = 640;
};

// The host's fixed local origin: the same on every run so the page's storage persists.
inline constexpr std::string_view kPageScheme = "trevanto";
inline constexpr std::string_view kPageOrigin = "trevanto://localhost";

// Set to "1" only by the desktop test suites: the window then accepts a WebDriver session
// (WebKit's automation). A normal start never sets it, and without it automation is refused.
inline constexpr std::string_view kAutomationVariable = "TREVANTO_AUTOMATION";

struct AppConfig {
  AppIdentity identity;
  WindowSettings window;
  AssetTable assets;
  std::string start_path = "/";
  std::filesystem::path data_folder;  // store files and the web view's data
  // The deployment's recruitment server: the page talks to it and to nothing else.
  std::string server_address = std::string(kDefaultServerAddress);
  // Set when the deployment names an invalid server address: the program says it and ends
  // with status 2 instead of opening a window that talks to nowhere.
  std::string server_address_error;
  // Whether a WebDriver session may take control of the window (kAutomationVariable).
  bool automation_allowed = false;
};

// The per-user data folder of the application: $XDG_DATA_HOME/com.trevanto.desktop,
// ~/.local/share/com.trevanto.desktop when that variable is unset.
std::filesystem::path user_data_folder(std::string_view identifier);

// With the server address of this deployment (resolve_server_address) and automation allowed
// when the environment asks for it.
AppConfig default_app_config(AssetTable assets);

}  // namespace trevanto
