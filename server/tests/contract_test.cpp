/*
 * Checks the API's contract at its edges. Every refusal is JSON whose detail takes one of three
 * shapes, and oversized bodies get 413. Randomly damaged JSON must never bring a 5xx or no answer,
 * and CORS headers follow the allowed origins. Unknown non-API paths fall back to index.html
 * without leaving the interface folder. Parameterized suites share one server, which works because
 * none of their cases changes its state.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "test_server.hpp"

namespace trevanto::server::testing {
namespace {

using nlohmann::json;

enum class Shape { text, list, object };

// Text is a non-empty string; list is an array whose first entry has msg and loc; object has
// string message and code. A body that is not an object, or has no detail, fails every shape.
bool has_shape(const json& body, Shape shape) {
  if (!body.is_object() || !body.contains("detail")) return false;
  const json& d = body["detail"];
  switch (shape) {
    case Shape::text:
      return d.is_string() && !d.get<std::string>().empty();
    case Shape::list:
      return d.is_array() && !d.empty() && d[0]["msg"].is_string() && d[0]["loc"].is_array();
    case Shape::object:
      return d.is_object() && d["message"].is_string() && d["code"].is_string();
  }
  // Reached only for a value outside the enum.
  return false;
}

struct ShapeCase {
  std::string name;
  std::string method;
  std::string path;
  std::string raw_body;
  int status;
  Shape shape;
};

// Every case is refused: nothing changes between them.
class ServerErrorShapes : public OneServerPerSuite<ServerTest>,
                          public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(ServerErrorShapes, StatusAndBodyShape) {
  const auto& c = GetParam();
  // The raw body is sent as is, so malformed JSON reaches the server unchanged.
  auto r = server_.send(c.method, c.path, c.raw_body, token_);
  EXPECT_EQ(r.status, c.status) << r.raw;
  EXPECT_TRUE(has_shape(r.body, c.shape)) << r.raw;
  // Errors are JSON too, whatever their status.
  EXPECT_NE(r.header("Content-Type").find("application/json"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    OneServer, ServerErrorShapes,
    ::testing::Values(
        ShapeCase{"unknown_api_path", "GET", "/api/nothing-here", "", 404, Shape::text},
        ShapeCase{"wrong_method", "DELETE", "/api/state", "", 405, Shape::text},
        ShapeCase{"unknown_position", "PATCH", "/api/positions/99999", R"({"name":"X"})", 404,
                  Shape::text},
        ShapeCase{"non_numeric_position", "DELETE", "/api/positions/abc", "", 404, Shape::text},
        ShapeCase{"unknown_requirement", "PATCH", "/api/requirements/0",
                  R"({"status":"Cancelado"})", 404, Shape::text},
        ShapeCase{"malformed_json", "POST", "/api/positions", "{\"name\": ", 422, Shape::list},
        ShapeCase{"json_array_body", "POST", "/api/positions", "[1,2]", 422, Shape::list},
        ShapeCase{"empty_body", "PATCH", "/api/settings", "", 422, Shape::list},
        ShapeCase{"wrong_type", "PATCH", "/api/settings", R"({"aiEnabled":"sí"})", 422,
                  Shape::list},
        ShapeCase{"threshold_low", "PATCH", "/api/settings", R"({"aiPreapproveThreshold":49})", 422,
                  Shape::list},
        ShapeCase{"threshold_fraction", "PATCH", "/api/settings",
                  R"({"aiPreapproveThreshold":70.5})", 422, Shape::list},
        ShapeCase{"three_fallbacks", "PATCH", "/api/settings",
                  R"({"aiFallbackModels":["a","b","c"]})", 422, Shape::list},
        ShapeCase{"empty_company", "PATCH", "/api/settings", R"({"companyName":"  "})", 422,
                  Shape::list},
        ShapeCase{"folder_taken", "POST", "/api/positions",
                  R"({"name":"Otro","area":"Mantenimiento","folderName":"Operador de Scoop"})", 409,
                  Shape::object},
        ShapeCase{"deep_nesting", "POST", "/api/positions", std::string(5000, '['), 422,
                  Shape::list},
        ShapeCase{"audit_limit_too_big", "GET", "/api/audit?limit=501", "", 422, Shape::list},
        ShapeCase{"audit_bad_date", "GET", "/api/audit?dateFrom=ayer", "", 422, Shape::list}),
    [](const auto& info) { return info.param.name; });

TEST(ServerContract, BodyOverTheLimitIs413WithJson) {
  TestServer server;
  std::string token = server.sign_up();
  // 18 MiB of blanks is over the 17 MiB limit: its size is refused even though blanks are JSON
  // whitespace.
  auto r = server.send("POST", "/api/positions", std::string(18 * 1024 * 1024, ' '), token);
  EXPECT_EQ(r.status, 413);
  EXPECT_TRUE(has_shape(r.body, Shape::text)) << r.raw;
}

TEST(ServerContract, MalformedJsonNeverCrashesTheServer) {
  TestServer server;
  std::string token = server.sign_up();
  const std::string seeds[] = {
      R"({"name":"Operador","area":"Mina","parentId":null,"minYearsExperience":3})",
      R"({"positionId":"1","quantity":2,"urgency":"Media","publishedSourceIds":["1","2"]})",
      R"({"companyName":"X","aiFallbackModels":["a"],"aiPreapproveThreshold":70})",
      R"({"status":"Cancelado","quantity":5})",
  };
  const std::string paths[] = {"/api/positions", "/api/requirements", "/api/settings",
                               "/api/requirements/1", "/api/positions/1"};
  const std::string methods[] = {"POST", "POST", "PATCH", "PATCH", "PATCH"};
  // A fixed seed makes the 300 bodies the same on every run, so a failure can be replayed.
  std::mt19937 rng(20250105);
  // Pieces of JSON syntax, digits, the letters of true, false and null, and an escape start.
  const std::string alphabet = "{}[]\":,0123456789.-eE truefalsnl\\u00\xC3\xB1\xFF";
  for (int i = 0; i < 300; ++i) {
    std::string body = seeds[rng() % std::size(seeds)];
    // One to four edits, each erasing 1 to 3 bytes, inserting one, or overwriting one; stops early
    // if the body empties.
    for (int k = 0, edits = 1 + rng() % 4; k < edits && !body.empty(); ++k) {
      size_t at = rng() % body.size();
      switch (rng() % 3) {
        case 0:
          body.erase(at, 1 + rng() % 3);
          break;
        case 1:
          body.insert(at, 1, alphabet[rng() % alphabet.size()]);
          break;
        default:
          body[at] = alphabet[rng() % alphabet.size()];
      }
    }
    // The same index picks a path and its method, so each route gets the method it answers to.
    size_t route = rng() % std::size(paths);
    auto r = server.send(methods[route], paths[route], body, token);
    // Status 0 means no answer came back.
    ASSERT_GT(r.status, 0) << "no answer for " << body;
    // Any 2xx, 3xx or 4xx is accepted; only a 5xx fails.
    ASSERT_LT(r.status, 500) << body << " -> " << r.raw;
    if (r.status >= 400) {
      ASSERT_TRUE(r.body.contains("detail")) << body << " -> " << r.raw;
    }
  }
  // The server must still answer after all 300 bodies.
  EXPECT_EQ(server.call("GET", "/api/health").status, 200);
}

TEST(ServerContract, HealthAnswersWithoutToken) {
  TestServer server;
  auto r = server.call("GET", "/api/health");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, (json{{"status", "ok"}, {"database", "ok"}}));
}

struct CorsCase {
  std::string name;
  std::string origin;
  bool allowed;
};

// Adds one configured browser origin to the defaults.
ServerConfig with_browser_origin() {
  ServerConfig c;
  c.cors_origins = {"http://localhost:5173"};
  return c;
}

class ServerCors : public OneServerPerSuite<ServerTest, with_browser_origin>,
                   public ::testing::WithParamInterface<CorsCase> {};

TEST_P(ServerCors, PreflightAndAnswerHeaders) {
  const auto& c = GetParam();
  // A preflight with no token, asking for the headers the page sends.
  auto pre = server_.send("OPTIONS", "/api/state", "", "",
                          {{"Origin", c.origin},
                           {"Access-Control-Request-Method", "GET"},
                           {"Access-Control-Request-Headers", "authorization, if-none-match"}});
  EXPECT_LT(pre.status, 300);
  // An allowed origin is echoed back; any other gets no Allow-Origin header at all.
  EXPECT_EQ(pre.header("Access-Control-Allow-Origin"), c.allowed ? c.origin : "");
  if (c.allowed) {
    EXPECT_NE(pre.header("Access-Control-Allow-Headers").find("Authorization"), std::string::npos);
    // The poll sends its validator back; the page reads the next one from the answer.
    EXPECT_NE(pre.header("Access-Control-Allow-Headers").find("If-None-Match"), std::string::npos);
    EXPECT_NE(pre.header("Access-Control-Allow-Methods").find("PATCH"), std::string::npos);
  }
  // Errors carry the headers too, so the page can read them.
  auto denied = server_.send("GET", "/api/state", "", "", {{"Origin", c.origin}});
  // Without a token the answer is 401, and it must still carry the CORS headers.
  EXPECT_EQ(denied.status, 401);
  EXPECT_EQ(denied.header("Access-Control-Allow-Origin"), c.allowed ? c.origin : "");
  EXPECT_EQ(denied.header("Access-Control-Expose-Headers"),
            c.allowed ? "Content-Disposition, ETag" : "");
}

INSTANTIATE_TEST_SUITE_P(OneServer, ServerCors,
                         ::testing::Values(CorsCase{"desktop", "trevanto://localhost", true},
                                           CorsCase{"configured", "http://localhost:5173", true},
                                           CorsCase{"other", "http://evil.example", false}),
                         [](const auto& info) { return info.param.name; });

TEST(ServerContract, ServesTheInterfaceWithFallbackToIndex) {
  char pattern[] = "/tmp/trevanto-interface-XXXXXX";
  // secret.txt sits beside dist, outside the folder that is served.
  std::filesystem::path base = mkdtemp(pattern);
  std::filesystem::path dir = base / "dist";
  std::filesystem::create_directories(dir / "assets");
  std::ofstream(dir / "index.html") << "<!doctype html><title>Trevanto</title>";
  std::ofstream(dir / "assets" / "app.js") << "console.log(1)";
  std::ofstream(base / "secret.txt") << "no";
  ServerConfig config;
  config.interface_dir = dir;
  {
    TestServer server(config);
    struct {
      std::string path, type, start;
    } cases[] = {
        {"/", "text/html; charset=utf-8", "<!doctype"},
        {"/assets/app.js", "text/javascript; charset=utf-8", "console"},
        {"/candidatos/12", "text/html; charset=utf-8", "<!doctype"},
        {"/../secret.txt", "text/html; charset=utf-8", "<!doctype"},
        {"/%2e%2e/secret.txt", "text/html; charset=utf-8", "<!doctype"},
    };
    // Unknown paths and paths that try to climb out of dist, plain or percent-encoded, all get
    // index.html, never secret.txt.
    for (const auto& c : cases) {
      auto r = server.send("GET", c.path, "");
      EXPECT_EQ(r.status, 200) << c.path;
      EXPECT_EQ(r.header("Content-Type"), c.type) << c.path;
      // rfind with position 0 returns 0 only when the body starts with `start`.
      EXPECT_EQ(r.raw.rfind(c.start, 0), 0u) << c.path << ": " << r.raw;
    }
    // Unknown /api/ paths are not given the index fallback; they stay 404.
    EXPECT_EQ(server.send("GET", "/api/unknown", "").status, 404);
  }
  // Removed only after the server in the block has been destroyed.
  std::filesystem::remove_all(base);
}

}  // namespace
}  // namespace trevanto::server::testing
