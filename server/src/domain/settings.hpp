#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "domain/context.hpp"
#include "records/settings.hpp"

namespace trevanto::server {

using records::Settings;

Settings read_settings(store::Tx& tx);
// The models to ask, primary first, then the fallbacks, each once.
std::vector<std::string> ai_model_order(const Settings& s);
void write_settings(store::Tx& tx, const Settings& s);

struct SettingsPatch {
  std::optional<std::string> company_name;
  std::optional<std::string> hr_chief_name;
  std::optional<bool> ai_enabled;
  std::optional<std::string> ai_model;
  std::optional<std::vector<std::string>> ai_fallback_models;
  std::optional<int64_t> ai_preapprove_threshold;
  // The free models the provider offers; the chosen models must be among them.
  std::vector<ai::AiModel> offered_models;
};

Change update_settings(store::Tx& tx, const SettingsPatch& patch);

// The provider's free models; a provider failure is a 503 with its reason.
std::vector<ai::AiModel> offered_models(ai::Provider& provider);
nlohmann::json models_json(const std::vector<ai::AiModel>& models);

// The AI status a new or requeued application takes.
std::string initial_ai_status(const Settings& s, const ServerConfig& config);

}  // namespace trevanto::server
