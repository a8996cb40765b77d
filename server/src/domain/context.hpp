#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <memory>
#include <optional>
#include <string>

#include "ai/provider.hpp"
#include "base/config.hpp"
#include "store/cv_store.hpp"
#include "store/db.hpp"

namespace trevanto::server {

// The signed-in user making a call, and where from.
struct Actor {
  int64_t user_id = 0;
  std::string full_name;
  std::optional<std::string> job_title;
  bool is_admin = false;
  std::string ip;
  // The snapshot version the caller holds, when it named one: its changes are then
  // answered with what changed since, not the whole snapshot.
  std::optional<int64_t> holds_version = std::nullopt;
};

class StateCache;

struct Services {
  store::Database& db;
  const ServerConfig& config;
  const store::CvStore& files;
  ai::Provider& provider;
  StateCache* state = nullptr;  // the snapshot, kept current by every write
  std::function<void()> changed = [] {};  // after every committed change
  // After a commit that leaves file actions, before they are done. Only tests set it, to
  // stop the server at that point.
  std::function<void()> before_file_actions = [] {};
  // Set while a complete backup is made and sent: each copies the whole CV store.
  std::shared_ptr<std::atomic<bool>> complete_backup_busy =
      std::make_shared<std::atomic<bool>>(false);
};

// What a changing call leaves in the audit log.
struct AuditEvent {
  std::string action;  // group.verb
  std::string summary;
  std::string entity_type;
  std::string entity_id;
  nlohmann::json details = nullptr;
};

// What a changing call did: its audit entry and the members its answer adds to `state`.
struct Change {
  AuditEvent audit;
  nlohmann::json extra = nlohmann::json::object();
};

}  // namespace trevanto::server
