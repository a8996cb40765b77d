/*
 * A ServerTest fixture that runs a real server, either alone or backed by a FakeAi, and wraps the
 * recruitment test calls the tests need: catalog lookup, registration by chart position,
 * spreadsheet import, solved-sheet upload and test creation. Each helper goes through the base
 * class's call or form, and reads positions and catalog entries from a fresh state(), so what it
 * returns reflects what the server stored.
 */
#pragma once

#include <gtest/gtest.h>

#include "spreadsheets.hpp"
#include "test_server.hpp"

namespace trevanto::server::testing {

// A real server, optionally on the fake AI provider, with the calls of the Tests screen.
class AssessmentServer : public ServerTest {
 protected:
  // Model key the AI tests use when they script the fake provider's answers.
  static constexpr const char* kModel = "meta-llama/llama-3.3-70b-instruct:free";

  AssessmentServer() = default;
  // Moves the fake provider into ServerTest; the default constructor runs the server without one.
  explicit AssessmentServer(FakeAi ai) : ServerTest(std::move(ai)) {}

  // Fetches the whole state on every call and picks the catalog entry whose id matches.
  nlohmann::json test(const std::string& id) { return find(state()["testCatalog"], "id", id); }

  // Registers an application by hand for the n-th position of the chart; same e-mail, same
  // person.
  std::string register_candidate(const std::string& name, const std::string& email,
                                 size_t position = 0) {
    // positionId is read from the current state's position list, so position must index an
    // existing entry; the default 0 takes the first.
    return ServerTest::register_candidate({{"fullName", name},
                                           {"email", email},
                                           {"positionId", state()["positions"][position]["id"]}});
  }

  Reply import_file(const std::string& file_name, const std::string& content,
                    const std::string& custom_name = "") {
    Fields fields;
    // An empty custom name sends no customTestName field at all, not an empty one.
    if (!custom_name.empty()) fields.emplace_back("customTestName", custom_name);
    return form("/api/recruitment/tests/import-excel", file_name, content, fields);
  }
  Reply upload_solved(const std::string& candidate_id, const std::string& file_name,
                      const std::string& content, const std::string& test_id = "",
                      const std::string& test_name = "") {
    // testName is always sent, even when empty, while testId is added only when one is given.
    Fields fields = {{"candidateId", candidate_id}, {"testName", test_name}};
    if (!test_id.empty()) fields.emplace_back("testId", test_id);
    return form("/api/recruitment/tests/upload-excel", file_name, content, fields);
  }
  std::string create_test(const std::string& name, const std::vector<std::string>& questions,
                          int passing = 75) {
    auto r = call("POST", "/api/recruitment/tests",
                  nlohmann::json{{"name", name},
                                 {"category", "Seguridad HSEC"},
                                 {"targetArea", "Operaciones Mina"},
                                 {"durationMinutes", 20},
                                 {"passingScore", passing},
                                 {"questions", questions}});
    // A refusal records a failure but does not stop the test; the returned id is then empty,
    // because value falls back to "".
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.body["test"].value("id", "");
  }
};

}  // namespace trevanto::server::testing
