#pragma once

#include <optional>
#include <string>
#include <vector>

#include "domain/context.hpp"

namespace trevanto::server {

// One item of a solved test, scored 0–100; "concrete" when the answer counts as one.
struct ScoredItem {
  std::string item, answer;
  int score = 0;
  bool concrete = false;
};
struct TestScore {
  std::vector<ScoredItem> rows;
  int answered = 0, concrete = 0, total = 0;
  int score = 0;
  std::string verdict;
};
struct ItemToScore {
  std::string item, answer, expected;
};
TestScore score_answers(const std::vector<ItemToScore>& items);

// A solved workbook sent for a candidate, with the test the screen had selected.
struct SolvedTestUpload {
  std::string file_name, content;
  std::optional<std::string> candidate_id, test_id, test_name;
};
// Finds the test (by id, by name, or by the name in the file; an unknown one is
// registered), scores the answers, asks the AI for its analysis and puts the result first
// in the application's `excelTestResults`. A file without answers only registers its test
// (`registeredOnly`). Answers the changed state as JSON text.
std::string upload_solved_test(Services& services, const Actor& actor,
                               const SolvedTestUpload& upload);

}  // namespace trevanto::server
