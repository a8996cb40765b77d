#pragma once

#include <optional>
#include <string>

#include "domain/context.hpp"
#include "domain/settings.hpp"

namespace trevanto::server {

// One short text asked of the AI, such as the observation on a questionnaire.
struct AiText {
  std::optional<std::string> text;  // when a model gave one
  std::string model;
  std::string failure;  // why not, when the AI was asked and gave none
};

// Asks the models in order (main, then fallbacks) for a JSON object whose `member` is a
// text, possibly inside a Markdown code fence. Nobody is asked while the AI is off or
// has no key; a rate limit ends the round at once.
AiText ask_ai_text(Services& services, const Settings& settings, const std::string& system,
                   const std::string& user, const char* member);

// "La IA no pudo {what} ({failure}). ..." for an answer's `aiWarning`.
std::string ai_warning(const std::string& what, const AiText& reply);

}  // namespace trevanto::server
