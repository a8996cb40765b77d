#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "records/records.hpp"

namespace trevanto::server::ai {

// The body of a Markdown code fence (``` or ```json), or the text itself.
std::string unfenced(std::string_view content);
// The position's profile as the models read it.
std::string position_profile(const records::Position& p);

// What a classification is asked besides the CV: the instructions, the position's profile
// and the criteria. Its digest is the prompt version a verdict is kept under.
std::string classification_prompt(const records::Position& position,
                                  const std::vector<records::Criterion>& criteria);

// The chat messages asking for one CV's classification against a position: its profile,
// the criteria taught for its area, and the CV text cut to `max_cv_chars` bytes.
nlohmann::json classification_messages(const records::Position& position,
                                       const std::vector<records::Criterion>& criteria,
                                       std::string_view cv_text, size_t max_cv_chars);

// How much CV text fits a model with this context (tokens), leaving room for the rest.
size_t cv_budget(std::optional<int64_t> context_length);

struct Classification {
  double aptitude_score = 0;
  std::string reason;
  std::vector<std::string> strengths, observations, applied_criteria;
  nlohmann::json person;  // the answer's `person`, members null when not found
  double technical = 0, experience = 0, education = 0;
};

// The model's answer checked member by member: one JSON object, possibly inside a Markdown
// code fence, with exactly the expected members and bounds. Anything else answers why not.
std::variant<Classification, std::string> parse_classification(std::string_view content);

// "Pre-aprobado" from the threshold up, else "Pre-denegado".
std::string verdict(double aptitude_score, int64_t threshold);

}  // namespace trevanto::server::ai
