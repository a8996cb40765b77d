#include <gtest/gtest.h>

#include "base/clock.hpp"
#include "store/db.hpp"
#include "test_server.hpp"

namespace trevanto::server::testing {
namespace {

using nlohmann::json;

json registration(const std::string& email, const std::string& password = "clave-segura-1") {
  return {{"fullName", "Rosa Huamán"},
          {"email", email},
          {"password", password},
          {"jobTitle", "Jefa de RR.HH."}};
}

TEST(ServerAuth, FirstAccountIsAdministratorAndLaterOnesAreNot) {
  TestServer server;
  auto first = server.call("POST", "/api/auth/register", registration("rosa@minera.pe"));
  ASSERT_EQ(first.status, 200) << first.raw;
  EXPECT_EQ(first.body["accessToken"].get<std::string>().size(), 64u);
  EXPECT_EQ(first.body["user"]["fullName"], "Rosa Huamán");
  EXPECT_EQ(first.body["user"]["jobTitle"], "Jefa de RR.HH.");
  EXPECT_EQ(first.body["user"]["isAdmin"], true);

  auto second = server.call("POST", "/api/auth/register", registration("luis@minera.pe"));
  ASSERT_EQ(second.status, 200);
  EXPECT_EQ(second.body["user"]["isAdmin"], false);

  auto me = server.call("GET", "/api/auth/me", std::nullopt, second.body["accessToken"]);
  ASSERT_EQ(me.status, 200);
  EXPECT_EQ(me.body["email"], "luis@minera.pe");
}

TEST(ServerAuth, LoginGivesAWorkingTokenAndIgnoresEmailCase) {
  TestServer server;
  server.sign_up("ana@minera.pe", "clave-segura-1");
  auto login = server.call("POST", "/api/auth/login",
                           json{{"email", "ANA@Minera.pe"}, {"password", "clave-segura-1"}});
  ASSERT_EQ(login.status, 200) << login.raw;
  EXPECT_EQ(login.body["user"]["email"], "ana@minera.pe");
  auto state = server.call("GET", "/api/state", std::nullopt, login.body["accessToken"]);
  EXPECT_EQ(state.status, 200);
}

TEST(ServerAuth, TokenIsStoredOnlyAsItsHash) {
  TestServer server;
  std::string token = server.sign_up();
  std::ifstream db(server.data_dir() / "trevanto.db", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(db)), {});
  std::ifstream wal(server.data_dir() / "trevanto.db-wal", std::ios::binary);
  bytes.append((std::istreambuf_iterator<char>(wal)), {});
  EXPECT_EQ(bytes.find(token), std::string::npos);
  EXPECT_EQ(bytes.find("clave-segura-1"), std::string::npos);
}

struct AuthCase {
  std::string name;
  std::string method;
  std::string path;
  std::optional<json> body;
  std::string token;  // "valid" is replaced by a signed-in user's token
  int status;
  std::string detail;  // expected detail text, or the validation msg, when not empty
};

// The signed-in user is ana@minera.pe, with the password clave-segura-1.
class ServerAuthCases : public ServerTest, public ::testing::WithParamInterface<AuthCase> {};

TEST_P(ServerAuthCases, AnswersStatusAndText) {
  const auto& c = GetParam();
  auto r = server_.call(c.method, c.path, c.body, c.token == "valid" ? token_ : c.token);
  EXPECT_EQ(r.status, c.status) << r.raw;
  if (c.detail.empty()) return;
  const json& detail = r.body["detail"];
  std::string text = detail.is_string()  ? detail.get<std::string>()
                     : detail.is_array() ? detail[0]["msg"].get<std::string>()
                                         : detail["message"].get<std::string>();
  EXPECT_EQ(text, c.detail);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ServerAuthCases,
    ::testing::Values(
        AuthCase{"state_without_token", "GET", "/api/state", std::nullopt, "", 401,
                 "Inicia sesión para continuar."},
        AuthCase{"state_unknown_token", "GET", "/api/state", std::nullopt, "abc", 401,
                 "Tu sesión venció o no es válida. Vuelve a ingresar."},
        AuthCase{"me_unknown_token", "GET", "/api/auth/me", std::nullopt, std::string(64, 'f'), 401,
                 ""},
        AuthCase{"wrong_password", "POST", "/api/auth/login",
                 json{{"email", "ana@minera.pe"}, {"password", "otra-clave-9"}}, "", 401,
                 "Correo o contraseña incorrectos."},
        AuthCase{"unknown_email", "POST", "/api/auth/login",
                 json{{"email", "nadie@minera.pe"}, {"password", "clave-segura-1"}}, "", 401,
                 "Correo o contraseña incorrectos."},
        AuthCase{"login_without_password", "POST", "/api/auth/login",
                 json{{"email", "ana@minera.pe"}}, "", 422, "Escribe tu contraseña."},
        AuthCase{"email_taken_other_case", "POST", "/api/auth/register",
                 registration("ANA@minera.pe"), "", 409,
                 "Ya existe una cuenta con ese correo electrónico."},
        AuthCase{"short_password", "POST", "/api/auth/register",
                 registration("luis@minera.pe", "1234567"), "", 422,
                 "La contraseña debe tener al menos 8 caracteres."},
        AuthCase{"bad_email", "POST", "/api/auth/register", registration("luis"), "", 422,
                 "El correo electrónico no es válido."},
        AuthCase{"full_name_not_text", "POST", "/api/auth/register",
                 json{{"fullName", 5}, {"email", "x@y.pe"}, {"password", "clave-segura-1"}}, "",
                 422, "El campo «fullName» debe ser un texto."},
        AuthCase{"me_with_token", "GET", "/api/auth/me", std::nullopt, "valid", 200, ""}),
    [](const auto& info) { return info.param.name; });

TEST(ServerAuth, InviteCodeIsRequiredWhenConfigured) {
  ServerConfig config;
  config.invite_code = "MINA-2025";
  TestServer server(config);
  auto without = server.call("POST", "/api/auth/register", registration("a@minera.pe"));
  EXPECT_EQ(without.status, 403);
  EXPECT_EQ(without.body["detail"]["code"], "invalid_invite_code");
  auto wrong_body = registration("a@minera.pe");
  wrong_body["inviteCode"] = "MINA-2024";
  EXPECT_EQ(server.call("POST", "/api/auth/register", wrong_body).status, 403);
  auto right_body = registration("a@minera.pe");
  right_body["inviteCode"] = "MINA-2025";
  EXPECT_EQ(server.call("POST", "/api/auth/register", right_body).status, 200);
}

TEST(ServerAuth, RepeatedFailuresAreAuditedAndThenRefusedForAWhile) {
  TestServer server;
  std::string token = server.sign_up("ana@minera.pe", "clave-segura-1");
  json wrong = {{"email", "ana@minera.pe"}, {"password", "no-es-esta"}};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(server.call("POST", "/api/auth/login", wrong).status, 401);
  auto locked = server.call("POST", "/api/auth/login",
                            json{{"email", "ana@minera.pe"}, {"password", "clave-segura-1"}});
  EXPECT_EQ(locked.status, 429);
  EXPECT_EQ(locked.body["detail"]["code"], "too_many_attempts");
  // Another e-mail is not held back.
  server.sign_up("luis@minera.pe", "clave-segura-2");
  EXPECT_EQ(server
                .call("POST", "/api/auth/login",
                      json{{"email", "luis@minera.pe"}, {"password", "clave-segura-2"}})
                .status,
            200);

  auto audit = server.call("GET", "/api/audit?action=auth.login_failed", std::nullopt, token);
  ASSERT_EQ(audit.status, 200);
  EXPECT_EQ(audit.body["total"], 5);
  EXPECT_EQ(audit.body["items"][0]["actorName"], "ana@minera.pe");
}

}  // namespace
}  // namespace trevanto::server::testing

namespace trevanto::server::testing {
namespace {

// The stored expiry of every session, moved to `at`, as time passing would leave it.
void set_session_expiry(const TestServer& server, TimePoint at) {
  store::Database db(server.data_dir() / "trevanto.db");
  auto tx = db.write();
  tx.exec("UPDATE sessions SET expires_at = ?", {iso_utc(at)});
  tx.commit();
}

std::optional<TimePoint> session_expiry(const TestServer& server) {
  store::Database db(server.data_dir() / "trevanto.db");
  auto tx = db.read();
  std::optional<TimePoint> at;
  tx.each("SELECT expires_at FROM sessions", {},
          [&](const store::Row& r) { at = parse_iso(r.text(0)); });
  return at;
}

TEST(ServerAuth, ExpiredSessionIsRefusedAndAUsedOneIsRenewed) {
  using namespace std::chrono;
  TestServer server;
  const std::string token = server.sign_up();
  const auto now = system_clock::now();

  set_session_expiry(server, now + hours(1));
  ASSERT_EQ(server.call("GET", "/api/auth/me", std::nullopt, token).status, 200);
  auto renewed = session_expiry(server);
  ASSERT_TRUE(renewed);
  EXPECT_GT(*renewed, now + hours(11));

  set_session_expiry(server, now - seconds(1));
  auto r = server.call("GET", "/api/state", std::nullopt, token);
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(r.body["detail"]["message"], "Tu sesión venció o no es válida. Vuelve a ingresar.")
      << r.raw;
}

}  // namespace
}  // namespace trevanto::server::testing
