/*
 * Holds the server's stored settings and the values a fresh record starts with; settings_members
 * walks all but ai_paused_until.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace trevanto::server::records {

// The server's own settings, as stored.
struct Settings {
  std::string company_name = "Minera Andina S.A.A.";
  std::string hr_chief_name;
  bool ai_enabled = true;
  std::string ai_model = "meta-llama/llama-3.3-70b-instruct:free";
  std::vector<std::string> ai_fallback_models;
  // settings_members passes 50 as this member's minimum.
  int64_t ai_preapprove_threshold = 70;
  std::optional<std::string> ai_paused_until;
};

}  // namespace trevanto::server::records
