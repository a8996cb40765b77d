#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ai/provider.hpp"

namespace trevanto::server {

// What one round of asking the models came to.
template <class T>
struct ModelRound {
  std::optional<T> value;
  std::string model;                       // the model whose answer was taken
  std::vector<std::string> failures;       // "model: why", in the order asked
  std::optional<ai::ProviderError> limit;  // the provider's usage limit ended the round

  // The failures as one text, "a: why; b: why", or `none` when no model was asked.
  std::string failure_text(const std::string& none) const {
    std::string out;
    for (const auto& f : failures) out += (out.empty() ? "" : "; ") + f;
    return out.empty() ? none : out;
  }
};

// Every AI call asks the configured models the same way: in order, until `ask(model,
// problem)` returns a value; an empty answer notes `problem`, a provider failure its text,
// and the provider's usage limit ends the round at once (the other models share it).
template <class T, class Ask>
ModelRound<T> ask_models_in_order(const std::vector<std::string>& models, Ask&& ask) {
  ModelRound<T> round;
  for (const auto& model : models) {
    std::string problem;
    try {
      if (auto value = ask(model, problem)) {
        round.value = std::move(value);
        round.model = model;
        return round;
      }
    } catch (const ai::ProviderError& e) {
      if (e.kind == ai::ProviderError::Kind::rate_limited) {
        round.limit = e;
        return round;
      }
      problem = e.what();
    }
    while (!problem.empty() && problem.back() == '.') problem.pop_back();
    round.failures.push_back(model + ": " + problem);
  }
  return round;
}

}  // namespace trevanto::server
