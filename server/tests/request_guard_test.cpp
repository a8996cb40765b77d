/*
 * Tests how the server screens requests before routing them, by body content type, by Origin and
 * by Host, and which security headers it puts on the pages it serves. ServerRequestGuard gives
 * each Caller row a fresh TestServer in browser mode with one allowed origin. It sends a login
 * body on every non-GET request and checks the status, plus a string detail on any error. A
 * separate test serves a temporary index.html and checks the policy headers on the root, on the
 * file itself and on a path with no file behind it.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "test_server.hpp"

namespace trevanto::server::testing {
namespace {

using nlohmann::json;

// One table row: name becomes the test's suffix, type is the Content-Type sent (empty for the GET
// rows) and status is the expected answer.
struct Caller {
  const char* name;
  std::string method, path, type;
  httplib::Headers headers;  // "{port}" stands for the server's port
  int status;
};

const std::string kJson = "application/json";
const std::string kForeign = "https://ofertas-mineras.example";

class ServerRequestGuard : public ::testing::TestWithParam<Caller> {
 protected:
  // The configured_origin row depends on the single origin listed here.
  static ServerConfig browser_mode() {
    ServerConfig config;
    config.cors_origins = {"http://localhost:5173"};
    config.interface_dir = std::filesystem::temp_directory_path();
    return config;
  }
  // Members initialise in declaration order, so server_ is built before token_ calls sign_up on
  // it.
  TestServer server_{browser_mode()};
  std::string token_ = server_.sign_up();
};

TEST_P(ServerRequestGuard, AnswersStatus) {
  const auto& c = GetParam();
  httplib::Headers headers;
  // The pair is taken by value, so rewriting value leaves the shared parameter untouched; only the
  // first "{port}" is replaced, and 6 is its length.
  for (auto [name, value] : c.headers) {
    if (auto at = value.find("{port}"); at != std::string::npos) {
      value.replace(at, 6, std::to_string(server_.port()));
    }
    headers.emplace(name, value);
  }
  const std::string login =
      json{{"email", "ana@minera.pe"}, {"password", "clave-segura-1"}}.dump();
  // GET rows send no body, so the content-type rules can only be exercised by the POST rows.
  auto r = server_.send(c.method, c.path, c.method == "GET" ? "" : login, "", headers, c.type);
  EXPECT_EQ(r.status, c.status) << r.raw;
  // Every rejection must explain itself with a string detail, whatever its status.
  if (c.status >= 400) {
    EXPECT_TRUE(r.body["detail"].is_string()) << r.raw;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ServerRequestGuard,
    ::testing::Values(
        Caller{"json_as_text_plain", "POST", "/api/auth/login", "text/plain", {}, 415},
        Caller{"json_as_form", "POST", "/api/auth/login", "application/x-www-form-urlencoded",
               {}, 415},
        Caller{"json_with_charset", "POST", "/api/auth/login", "application/json; charset=utf-8",
               {}, 200},
        Caller{"foreign_origin", "POST", "/api/auth/login", kJson, {{"Origin", kForeign}}, 403},
        Caller{"opaque_origin", "POST", "/api/auth/login", kJson, {{"Origin", "null"}}, 403},
        Caller{"desktop_origin", "POST", "/api/auth/login", kJson,
               {{"Origin", "trevanto://localhost"}}, 200},
        Caller{"configured_origin", "POST", "/api/auth/login", kJson,
               {{"Origin", "http://localhost:5173"}}, 200},
        Caller{"own_origin_in_browser_mode", "POST", "/api/auth/login", kJson,
               {{"Origin", "http://127.0.0.1:{port}"}}, 200},
        Caller{"foreign_origin_reading", "GET", "/api/health", "", {{"Origin", kForeign}}, 200},
        Caller{"loopback_host", "GET", "/api/health", "", {{"Host", "127.0.0.1:{port}"}}, 200},
        Caller{"localhost_host", "GET", "/api/health", "", {{"Host", "localhost:{port}"}}, 200},
        Caller{"other_host", "GET", "/api/health", "", {{"Host", "ofertas-mineras.example"}}, 400},
        Caller{"rebound_name_with_its_own_origin", "POST", "/api/auth/login", kJson,
               {{"Host", "ofertas-mineras.example:{port}"},
                {"Origin", "http://ofertas-mineras.example:{port}"}},
               400}),
    [](const auto& info) { return std::string(info.param.name); });

// In browser mode the page itself says what it may load and where it may connect, and
// refuses to be framed or sniffed.
TEST(ServerBrowserMode, PagesCarryTheSecurityHeaders) {
  // mkdtemp rewrites the X's in place, so the pattern must be a writable array rather than a
  // string literal.
  char pattern[] = "/tmp/trevanto-page-XXXXXX";
  const std::filesystem::path dir = mkdtemp(pattern);
  std::ofstream(dir / "index.html") << "<!doctype html><title>Trevanto</title>";
  ServerConfig config;
  config.interface_dir = dir;
  TestServer server(config);
  // /candidatos has no file in dir, yet it must still answer 200 with the same headers.
  for (const char* path : {"/", "/index.html", "/candidatos"}) {
    auto r = server.send("GET", path, "");
    ASSERT_EQ(r.status, 200) << path;
    const std::string policy = r.header("Content-Security-Policy");
    // The trailing semicolons on script-src and connect-src make these match only when 'self' is
    // the directive's sole source.
    for (const char* directive :
         {"default-src 'self'", "script-src 'self';", "connect-src 'self';", "object-src 'none'",
          "base-uri 'none'", "form-action 'none'", "frame-ancestors 'none'"}) {
      EXPECT_NE(policy.find(directive), std::string::npos) << path << ": " << directive;
    }
    EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos);
    EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(r.header("X-Frame-Options"), "DENY");
    EXPECT_EQ(r.header("Referrer-Policy"), "no-referrer");
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace trevanto::server::testing
