#include "domain/ai_text.hpp"

#include "base/text.hpp"

namespace trevanto::server {

namespace {

using nlohmann::json;

constexpr size_t kMaxText = 4000;

std::optional<std::string> answer_member(const std::string& content, const char* member) {
  std::string text = trim(content);
  if (text.starts_with("```")) {
    auto first = text.find('\n');
    auto last = text.rfind("```");
    if (first != std::string::npos && last > first) text = trim(text.substr(first, last - first));
  }
  auto j = json::parse(text, nullptr, false);
  if (!j.is_object() || !j.contains(member) || !j[member].is_string()) return std::nullopt;
  std::string value = trim(j[member].get<std::string>());
  if (value.empty()) return std::nullopt;
  return shortened(value, kMaxText);
}

}  // namespace

AiText ask_ai_text(Services& services, const Settings& settings, const std::string& system,
                   const std::string& user, const char* member) {
  AiText reply;
  if (!settings.ai_enabled || !services.provider.configured()) return reply;
  const json messages = json::array(
      {{{"role", "system"}, {"content", system}}, {{"role", "user"}, {"content", user}}});
  std::vector<std::string> failures;
  for (const auto& model : ai_model_order(settings)) {
    try {
      if (auto text = answer_member(services.provider.chat(model, messages), member)) {
        reply.text = std::move(text);
        reply.model = model;
        return reply;
      }
      failures.push_back(model + ": respuesta no válida");
    } catch (const ai::ProviderError& e) {
      std::string why = e.what();
      while (!why.empty() && why.back() == '.') why.pop_back();
      failures.push_back(why);
      if (e.kind == ai::ProviderError::Kind::rate_limited) break;
    }
  }
  for (const auto& f : failures) reply.failure += (reply.failure.empty() ? "" : "; ") + f;
  if (reply.failure.empty()) reply.failure = "no hay modelos de IA configurados";
  return reply;
}

std::string ai_warning(const std::string& what, const AiText& reply) {
  return "La IA no pudo " + what + " (" + reply.failure +
         "). Se guardó una lectura automática sin IA.";
}

}  // namespace trevanto::server
