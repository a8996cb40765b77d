#include <gtest/gtest.h>

#include "fake_provider.hpp"
#include "test_server.hpp"

namespace trevanto::server::testing {
namespace {

using nlohmann::json;

const char* const kKey = "sk-prueba-9f3c1d7e-no-debe-salir";

json model(const std::string& id, const std::string& prompt, const std::string& completion,
           json context = 131072) {
  return {{"id", id},
          {"name", id + " (nombre)"},
          {"context_length", context},
          {"pricing", {{"prompt", prompt}, {"completion", completion}}}};
}

const json kModels = json::array({
    model("meta-llama/llama-3.3-70b-instruct:free", "0", "0"),
    model("openai/gpt-4o", "0.0000025", "0.00001"),
    model("google/gemma-3-27b-it:free", "0", "0", 96000),
    model("half/free", "0", "0.000001"),
    model("qwen/qwen3-14b:free", "0", "0", nullptr),
});

class ServerAi : public ::testing::Test {
 protected:
  ServerConfig with_fake() {
    fake_.set_models(kModels);
    ServerConfig c;
    c.ai_api_key = kKey;
    c.ai_base_url = fake_.base_url();
    return c;
  }
  Reply call(const std::string& method, const std::string& path,
             const std::optional<json>& body = std::nullopt) {
    return server_.call(method, path, body, token_);
  }

  FakeProvider fake_;
  TestServer server_{with_fake()};
  std::string token_ = server_.sign_up();
};

TEST_F(ServerAi, ModelListHoldsOnlyFreeModelsAndIsKept) {
  auto r = call("GET", "/api/settings/ai-models");
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body,
            (json{{"models",
                   {{{"id", "meta-llama/llama-3.3-70b-instruct:free"},
                     {"name", "meta-llama/llama-3.3-70b-instruct:free (nombre)"},
                     {"contextLength", 131072}},
                    {{"id", "google/gemma-3-27b-it:free"},
                     {"name", "google/gemma-3-27b-it:free (nombre)"},
                     {"contextLength", 96000}},
                    {{"id", "qwen/qwen3-14b:free"}, {"name", "qwen/qwen3-14b:free (nombre)"}}}}}));
  EXPECT_EQ(call("GET", "/api/settings/ai-models").body, r.body);
  EXPECT_EQ(fake_.models_calls(), 1);
  EXPECT_EQ(fake_.authorizations().at(0), std::string("Bearer ") + kKey);
  EXPECT_EQ(server_.call("GET", "/api/settings/ai-models").status, 401);
}

struct ModelChoice {
  json body;
  int status;
  std::string member;  // named by the 422
};

TEST_F(ServerAi, SavedModelsMustBeFreeModels) {
  const ModelChoice cases[] = {
      {{{"aiModel", "google/gemma-3-27b-it:free"},
        {"aiFallbackModels", {"qwen/qwen3-14b:free", "meta-llama/llama-3.3-70b-instruct:free"}}},
       200,
       ""},
      {{{"aiModel", "openai/gpt-4o"}}, 422, "aiModel"},
      {{{"aiModel", "half/free"}}, 422, "aiModel"},
      {{{"aiModel", "no/existe:free"}}, 422, "aiModel"},
      {{{"aiFallbackModels", {"qwen/qwen3-14b:free", "openai/gpt-4o"}}}, 422, "aiFallbackModels"},
      {{{"aiFallbackModels", json::array()}}, 200, ""},
  };
  for (const auto& c : cases) {
    auto r = call("PATCH", "/api/settings", c.body);
    EXPECT_EQ(r.status, c.status) << c.body << r.raw;
    if (c.status == 422) {
      EXPECT_EQ(r.body["detail"][0]["loc"][1], c.member) << r.raw;
    }
  }
  json s = call("GET", "/api/state").body["settings"];
  EXPECT_EQ(s["aiModel"], "google/gemma-3-27b-it:free");
  EXPECT_EQ(s["aiFallbackModels"], json::array());
  EXPECT_EQ(s["aiConfigured"], true);
}

TEST_F(ServerAi, ProviderFailureOnTheModelListIsA503WithItsReason) {
  fake_.set_models(json::array(), 500);
  auto r = call("GET", "/api/settings/ai-models");
  EXPECT_EQ(r.status, 503);
  EXPECT_EQ(r.body["detail"], "El proveedor de IA respondió con error 500.");
  EXPECT_EQ(call("PATCH", "/api/settings", json{{"aiModel", "qwen/qwen3-14b:free"}}).status, 503);
}

TEST(ServerWithoutAiKey, ModelListIsEmptyAndNoModelCanBeSaved) {
  TestServer server;
  std::string token = server.sign_up();
  auto r = server.call("GET", "/api/settings/ai-models", std::nullopt, token);
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body, (json{{"models", json::array()}}));
  EXPECT_EQ(
      server.call("PATCH", "/api/settings", json{{"aiModel", "qwen/qwen3-14b:free"}}, token).status,
      422);
}

}  // namespace
}  // namespace trevanto::server::testing
