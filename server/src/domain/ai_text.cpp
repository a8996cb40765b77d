/*
 * Asks the AI for one short text and turns the reply into an AiText: either the text and the model
 * that gave it, or a failure reason. answer_member strips an optional Markdown fence, parses the
 * reply as JSON and takes one string member, trimmed and shortened. ask_ai_text hands that parser
 * to ask_models_in_order, so a reply it rejects counts as that model's problem. ai_warning wraps
 * the reason into the user-facing warning.
 */
#include "domain/ai_text.hpp"

#include "base/text.hpp"
#include "domain/ai_models.hpp"

namespace trevanto::server {

namespace {

using nlohmann::json;

constexpr size_t kMaxText = 4000;

std::optional<std::string> answer_member(const std::string& content, const char* member) {
  std::string text = trim(content);
  if (text.starts_with("```")) {
    auto first = text.find('\n');
    auto last = text.rfind("```");
    // For "```json\n{...}\n```" the text from the first newline up to the last fence is kept; when
    // the only fence found is the opening one (last is 0), the text is left as it is and then
    // fails to parse.
    if (first != std::string::npos && last > first) text = trim(text.substr(first, last - first));
  }
  // Parsing without exceptions: bad JSON gives a discarded value, which is not an object, so the
  // reply yields nullopt.
  auto j = json::parse(text, nullptr, false);
  if (!j.is_object() || !j.contains(member) || !j[member].is_string()) return std::nullopt;
  std::string value = trim(j[member].get<std::string>());
  // A blank member counts as no answer, so the model's reply is rejected like invalid JSON.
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
  auto round = ask_models_in_order<std::string>(
      ai_model_order(settings), [&](const std::string& model, std::string& problem) {
        auto text = answer_member(services.provider.chat(model, messages), member);
        if (!text) problem = "respuesta no válida";
        return text;
      });
  reply.text = std::move(round.value);
  if (reply.text) {
    reply.model = round.model;
  } else {
    if (round.limit) {
      // The rate limit's message joins the failures with its trailing full stops removed, so it
      // reads well inside the parentheses of ai_warning.
      std::string why = round.limit->what();
      while (!why.empty() && why.back() == '.') why.pop_back();
      round.failures.push_back(why);
    }
    reply.failure = round.failure_text("no hay modelos de IA configurados");
  }
  return reply;
}

std::string ai_warning(const std::string& what, const AiText& reply) {
  return "La IA no pudo " + what + " (" + reply.failure +
         "). Se guardó una lectura automática sin IA.";
}

}  // namespace trevanto::server
