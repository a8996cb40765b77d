#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>

namespace trevanto {

// Key-value JSON files in the application's per-user data folder (config.json,
// session.json). Each file is read once, then kept in memory; changes are written
// back by save() at once, or by save_pending() for the auto-save. Writes go to a
// temporary file renamed into place, so a crash never leaves half a file. A file
// that is missing, unreadable or not a JSON object loads as an empty store.
class HostStore {
 public:
  // `on_change` is called after every change so the caller can schedule save_pending().
  HostStore(std::filesystem::path folder, std::function<void()> on_change = {});

  void load(const std::string& name);
  std::optional<nlohmann::json> get(const std::string& name, const std::string& key);
  void set(const std::string& name, const std::string& key, nlohmann::json value);
  void remove(const std::string& name, const std::string& key);
  void save(const std::string& name);
  void save_pending();

 private:
  nlohmann::json& file(const std::string& name);
  void changed(const std::string& name);
  void write(const std::string& name);

  std::filesystem::path folder_;
  std::function<void()> on_change_;
  std::map<std::string, nlohmann::json> files_;
  std::set<std::string> dirty_;
};

}  // namespace trevanto
