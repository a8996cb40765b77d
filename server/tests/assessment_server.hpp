#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "fake_provider.hpp"
#include "spreadsheets.hpp"
#include "test_server.hpp"

namespace trevanto::server::testing {

// A real server, optionally on the fake AI provider, with the calls of the Tests screen.
class AssessmentServer : public ::testing::Test {
 protected:
  static constexpr const char* kModel = "meta-llama/llama-3.3-70b-instruct:free";

  explicit AssessmentServer(bool with_ai = false)
      : fake_(with_ai ? std::make_unique<FakeProvider>() : nullptr), server_(config()) {}

  ServerConfig config() {
    ServerConfig c;
    if (fake_) {
      c.ai_api_key = "sk-prueba";
      c.ai_base_url = fake_->base_url();
    }
    return c;
  }

  Reply call(const std::string& method, const std::string& path,
             const std::optional<nlohmann::json>& body = std::nullopt) {
    return server_.call(method, path, body, token_);
  }
  nlohmann::json state() { return call("GET", "/api/state").body; }
  static nlohmann::json find(const nlohmann::json& list, const std::string& key,
                             const std::string& value) {
    for (const auto& item : list) {
      if (item[key] == value) return item;
    }
    return nullptr;
  }
  nlohmann::json candidate(const std::string& id) { return find(state()["candidates"], "id", id); }
  nlohmann::json test(const std::string& id) { return find(state()["testCatalog"], "id", id); }

  // Registers an application by hand for the n-th position of the chart; same e-mail, same
  // person.
  std::string register_candidate(const std::string& name, const std::string& email,
                                 size_t position = 0) {
    const auto s = state();
    auto r = call("POST", "/api/candidates",
                  nlohmann::json{{"fullName", name},
                                 {"career", "Ingeniería de Minas"},
                                 {"email", email},
                                 {"positionId", s["positions"][position]["id"]},
                                 {"sourceId", s["jobBoards"][0]["id"]}});
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.body["candidate"].value("id", "");
  }

  Reply post_form(const std::string& path, const std::string& file_name, const std::string& content,
                  const std::vector<std::pair<std::string, std::string>>& fields = {}) {
    httplib::Client client("127.0.0.1", server_.port());
    client.set_read_timeout(30, 0);
    httplib::MultipartFormDataItems items = {
        {"file", content, file_name, "application/octet-stream"}};
    for (const auto& [name, value] : fields) items.push_back({name, value, "", ""});
    auto r = client.Post(path.c_str(), {{"Authorization", "Bearer " + token_}}, items);
    Reply reply;
    if (!r) return reply;
    reply.status = r->status;
    reply.raw = r->body;
    reply.headers = r->headers;
    reply.body = nlohmann::json::parse(r->body, nullptr, false);
    return reply;
  }
  Reply import_file(const std::string& file_name, const std::string& content,
                    const std::string& custom_name = "") {
    std::vector<std::pair<std::string, std::string>> fields;
    if (!custom_name.empty()) fields.emplace_back("customTestName", custom_name);
    return post_form("/api/recruitment/tests/import-excel", file_name, content, fields);
  }
  Reply upload_solved(const std::string& candidate_id, const std::string& file_name,
                      const std::string& content, const std::string& test_id = "",
                      const std::string& test_name = "") {
    std::vector<std::pair<std::string, std::string>> fields = {{"candidateId", candidate_id},
                                                               {"testName", test_name}};
    if (!test_id.empty()) fields.emplace_back("testId", test_id);
    return post_form("/api/recruitment/tests/upload-excel", file_name, content, fields);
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
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.body["test"].value("id", "");
  }
  // The audit entries whose action starts with `prefix`, newest first.
  nlohmann::json audit(const std::string& prefix) {
    return call("GET", "/api/audit?action=" + prefix).body["items"];
  }

  std::unique_ptr<FakeProvider> fake_;
  TestServer server_;
  std::string token_ = server_.sign_up();
};

}  // namespace trevanto::server::testing
