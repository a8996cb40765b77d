#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "records/records.hpp"

namespace trevanto::server::ai {

// Everything the assistant may know about one application.
struct CandidateFile {
  records::Application application;
  records::Person person;
  records::Position position;
  std::string source_name;
  std::string cv_text;
};

// The chat messages asking for a structured report on the candidate.
nlohmann::json report_messages(const CandidateFile& file, size_t max_cv_chars);

// The chat messages asking one question, after the conversation so far.
nlohmann::json question_messages(const CandidateFile& file,
                                 const std::optional<records::AiConversation>& conversation,
                                 const std::string& question, size_t max_cv_chars);

// The report as one JSON object with exactly `recommendation`, `concreteSummary`,
// `strengths` and `watchouts`; anything else answers why not.
std::variant<nlohmann::json, std::string> parse_report(std::string_view content);

// The answer of a question: `{"answer": text}`, or plain text from a model that ignores
// the JSON request. Nothing readable answers why not.
std::variant<std::string, std::monostate> parse_answer(std::string_view content);

}  // namespace trevanto::server::ai
