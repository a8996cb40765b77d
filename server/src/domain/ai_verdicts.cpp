/*
 * Derives what a classification verdict is tied to: digests of the prompt and of the CV text, the
 * criteria as JSON, and a history of earlier verdicts. prompt_version hashes the whole
 * classification prompt and keeps its first 16 hex digits. input_sha256 hashes the trimmed CV
 * text, so whitespace around it does not make a new input. keep_earlier_verdict reads the
 * application's current verdict fields, so it belongs before they are replaced by a new verdict.
 */
#include "domain/ai_verdicts.hpp"

#include <nlohmann/json.hpp>

#include "ai/classification.hpp"
#include "base/text.hpp"
#include "domain/cv_files.hpp"

namespace trevanto::server {

namespace {

using nlohmann::json;

// History length cap; older entries are dropped from the tail.
constexpr size_t kHistoryKept = 30;

json nullable(const std::optional<std::string>& v) {
  return v ? json(*v) : json(nullptr);
}

}  // namespace

std::string prompt_version(const records::Position& position,
                           const std::vector<records::Criterion>& criteria) {
  return sha256_hex(ai::classification_prompt(position, criteria)).substr(0, 16);
}

std::string input_sha256(const std::string& cv_text) {
  return sha256_hex(trim(cv_text));
}

std::string criteria_given(const std::vector<records::Criterion>& criteria) {
  json list = json::array();
  for (const auto& c : criteria) list.push_back({{"title", c.title}, {"weight", c.weight}});
  return list.dump();
}

void keep_earlier_verdict(records::Application& a) {
  // An application never classified (no verdict or no classification time) adds nothing.
  if (!a.ai_verdict || !a.ai_classified_at) return;
  json history = json::parse(a.ai_history, nullptr, false);
  // A history that does not parse as a JSON array starts over as an empty list.
  if (!history.is_array()) history = json::array();
  // Criteria that do not parse as an array are stored as an empty list in the entry.
  json criteria = json::parse(a.ai_criteria, nullptr, false);
  history.insert(history.begin(),
                 json{{"verdict", *a.ai_verdict},
                      {"score", a.ai_aptitude_score ? json(*a.ai_aptitude_score) : json(nullptr)},
                      {"model", nullable(a.ai_model)},
                      {"promptVersion", nullable(a.ai_prompt_version)},
                      {"inputSha256", nullable(a.ai_input_sha256)},
                      {"criteria", criteria.is_array() ? criteria : json::array()},
                      {"classifiedAt", *a.ai_classified_at}});
  // With 31 entries after the insert, the oldest one (the 31st) is erased.
  if (history.size() > kHistoryKept) history.erase(history.begin() + kHistoryKept, history.end());
  a.ai_history = history.dump();
}

}  // namespace trevanto::server
