/*
 * Keeps the settings as one JSON text per key in the store. read_settings lays each stored key
 * over the defaults of Settings, and write_settings writes every member back. update_settings
 * reads the stored settings, checks and applies only the members the patch carries, writes them
 * all, and returns a change listing what it set. Chosen models are checked against the list from
 * offered_models, which turns a provider failure into an unavailable failure.
 */
#include "domain/settings.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "domain/errors.hpp"
#include "store/store.hpp"

namespace trevanto::server {

namespace {

// Leaves `out` at its default when the key is absent or its text is not a T. The text is parsed
// without exceptions, so unreadable JSON ends up in the same catch as a value of the wrong type.
template <class T>
void read(const std::map<std::string, std::string>& values, const char* key, T& out) {
  auto it = values.find(key);
  if (it == values.end()) return;
  auto j = nlohmann::json::parse(it->second, nullptr, false);
  try {
    out = j.get<T>();
  } catch (const nlohmann::json::exception&) {
    // A value of the wrong type keeps the default.
  }
}

bool offered(const std::vector<ai::AiModel>& models, const std::string& id) {
  for (const auto& m : models) {
    if (m.id == id) return true;
  }
  return false;
}

// Fails validation on `member` when `id` is not among `models`; an empty list rejects every id.
void require_offered(const std::vector<ai::AiModel>& models, const std::string& id,
                     const char* member) {
  if (!offered(models, id)) {
    fail_validation(member,
                    "El modelo «" + id + "» no está entre los modelos gratuitos disponibles.");
  }
}

}  // namespace

Settings read_settings(store::Tx& tx) {
  auto values = store::load_setting_values(tx);
  Settings s;
  read(values, "companyName", s.company_name);
  read(values, "hrChiefName", s.hr_chief_name);
  read(values, "aiEnabled", s.ai_enabled);
  read(values, "aiModel", s.ai_model);
  read(values, "aiFallbackModels", s.ai_fallback_models);
  read(values, "aiPreapproveThreshold", s.ai_preapprove_threshold);
  // write_settings stores an unset pause as the empty string, so an empty value reads back as no
  // pause.
  std::string paused;
  read(values, "aiPausedUntil", paused);
  if (!paused.empty()) s.ai_paused_until = paused;
  return s;
}

void write_settings(store::Tx& tx, const Settings& s) {
  store::put_setting(tx, "companyName", nlohmann::json(s.company_name).dump());
  store::put_setting(tx, "hrChiefName", nlohmann::json(s.hr_chief_name).dump());
  store::put_setting(tx, "aiEnabled", nlohmann::json(s.ai_enabled).dump());
  store::put_setting(tx, "aiModel", nlohmann::json(s.ai_model).dump());
  store::put_setting(tx, "aiFallbackModels", nlohmann::json(s.ai_fallback_models).dump());
  store::put_setting(tx, "aiPreapproveThreshold", nlohmann::json(s.ai_preapprove_threshold).dump());
  store::put_setting(tx, "aiPausedUntil", nlohmann::json(s.ai_paused_until.value_or("")).dump());
}

// Starts from the stored settings, so members the patch leaves out are written back unchanged.
// Each check runs before write_settings is reached.
Change update_settings(store::Tx& tx, const SettingsPatch& p) {
  Settings s = read_settings(tx);
  nlohmann::json changed = nlohmann::json::object();
  if (p.company_name) {
    // The name is trimmed before the empty check, so a name of only spaces fails. hrChiefName
    // below may be left empty.
    s.company_name = trim(*p.company_name);
    if (s.company_name.empty()) {
      fail_validation("companyName", "El nombre de la empresa no puede quedar vacío.");
    }
    changed["companyName"] = s.company_name;
  }
  if (p.hr_chief_name) {
    s.hr_chief_name = trim(*p.hr_chief_name);
    changed["hrChiefName"] = s.hr_chief_name;
  }
  if (p.ai_enabled) {
    s.ai_enabled = *p.ai_enabled;
    changed["aiEnabled"] = s.ai_enabled;
  }
  if (p.ai_model) {
    s.ai_model = trim(*p.ai_model);
    if (s.ai_model.empty()) fail_validation("aiModel", "Elige un modelo de IA.");
    require_offered(p.offered_models, s.ai_model, "aiModel");
    changed["aiModel"] = s.ai_model;
  }
  if (p.ai_fallback_models) {
    // The limit counts the list as sent, blank entries included: three entries with one blank
    // still fail.
    if (p.ai_fallback_models->size() > 2) {
      fail_validation("aiFallbackModels", "Se admiten como máximo dos modelos de respaldo.");
    }
    s.ai_fallback_models.clear();
    for (const auto& m : *p.ai_fallback_models) {
      // Blank entries are dropped and the rest are kept trimmed and in order. Repeats are kept
      // here; ai_model_order skips them.
      if (trim(m).empty()) continue;
      require_offered(p.offered_models, trim(m), "aiFallbackModels");
      s.ai_fallback_models.push_back(trim(m));
    }
    changed["aiFallbackModels"] = s.ai_fallback_models;
  }
  if (p.ai_preapprove_threshold) {
    // The range is inclusive: 50 and 95 pass, 49 and 96 fail.
    if (*p.ai_preapprove_threshold < 50 || *p.ai_preapprove_threshold > 95) {
      fail_validation("aiPreapproveThreshold",
                      "El umbral de pre-aprobación debe estar entre 50 y 95.");
    }
    s.ai_preapprove_threshold = *p.ai_preapprove_threshold;
    changed["aiPreapproveThreshold"] = s.ai_preapprove_threshold;
  }
  write_settings(tx, s);
  // `changed` holds only the members the patch set, with the values as stored. An empty patch
  // still writes and reports an empty object.
  return Change{{"settings.update", "Actualizó la configuración", "settings", "", changed}};
}

std::vector<ai::AiModel> offered_models(ai::Provider& provider) {
  try {
    return provider.models();
  } catch (const ai::ProviderError& e) {
    // An ASCII lowercase first letter is raised and a period is added: "rate limited" becomes
    // "Rate limited.".
    std::string reason = e.what();
    if (!reason.empty() && reason[0] >= 'a' && reason[0] <= 'z')
      reason[0] = static_cast<char>(reason[0] - 32);
    fail(Failure::unavailable, reason + ".");
  }
}

nlohmann::json models_json(const std::vector<ai::AiModel>& models) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& m : models) {
    nlohmann::json j = {{"id", m.id}, {"name", m.name}};
    // contextLength is written only when the provider gave one.
    if (m.context_length) j["contextLength"] = *m.context_length;
    list.push_back(std::move(j));
  }
  return {{"models", std::move(list)}};
}

std::string initial_ai_status(const Settings& s, const ServerConfig& config) {
  // "En cola" needs both the setting and a configured API key; a missing key gives "Sin IA" even
  // when AI is enabled.
  return s.ai_enabled && config.ai_api_key ? "En cola" : "Sin IA";
}

// Example: model "a" with fallbacks ["b", "a", ""] gives ["a", "b"]. Empty ids and repeats are
// skipped, and the first occurrence keeps its place.
std::vector<std::string> ai_model_order(const Settings& s) {
  std::vector<std::string> models;
  auto add = [&](const std::string& m) {
    if (!m.empty() && std::find(models.begin(), models.end(), m) == models.end()) {
      models.push_back(m);
    }
  };
  add(s.ai_model);
  for (const auto& m : s.ai_fallback_models) add(m);
  return models;
}

}  // namespace trevanto::server
