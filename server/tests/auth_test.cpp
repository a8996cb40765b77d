/*
 * Tests sign-up, sign-in, sessions and account switches against a running server. Registration is
 * checked for the first-admin rule, invite codes, e-mail folding and validation texts; sign-in for
 * timing, per-e-mail and per-address locks and how they grow; sessions for idle and absolute
 * expiry and for logout. The timed fixtures drive ClockedServerTest's clock between calls,
 * advancing or setting it exactly, so lock and expiry boundaries are hit to the millisecond. The
 * parameterized tables pair each request with its expected status and message.
 */
#include <gtest/gtest.h>

#include <future>
#include <map>

#include "base/clock.hpp"
#include "raw_client.hpp"
#include "test_server.hpp"

namespace trevanto::server::testing {
namespace {

using nlohmann::json;

// A registration body without an invite code; callers add one where the server needs it.
json registration(const std::string& email, const std::string& password = "clave-segura-1") {
  return {{"fullName", "Rosa Huamán"},
          {"email", email},
          {"password", password},
          {"jobTitle", "Jefa de RR.HH."}};
}

// The deployment's shared code, for the servers that set one.
const char* const kSharedCode = "MINA-2025";

// A server configured with the shared code, so registering needs it.
ServerConfig with_shared_code() {
  ServerConfig config;
  config.invite_code = kSharedCode;
  return config;
}

// A registration with the shared code.
json invited(const std::string& email, const std::string& password = "clave-segura-1") {
  // The shared code is attached, so only the e-mail and password vary between cases.
  json body = registration(email, password);
  body["inviteCode"] = kSharedCode;
  return body;
}

TEST(ServerAuth, FirstAccountIsAdministratorAndLaterOnesAreNot) {
  TestServer server;
  // The first account registers with no invite code at all.
  auto first = server.call("POST", "/api/auth/register", registration("rosa@minera.pe"));
  ASSERT_EQ(first.status, 200) << first.raw;
  // The token is 64 characters long.
  EXPECT_EQ(first.body["accessToken"].get<std::string>().size(), 64u);
  EXPECT_EQ(first.body["user"]["fullName"], "Rosa Huamán");
  EXPECT_EQ(first.body["user"]["jobTitle"], "Jefa de RR.HH.");
  EXPECT_EQ(first.body["user"]["isAdmin"], true);

  auto invited = registration("luis@minera.pe");
  // The second account registers with the code of an invitation made with the first account's
  // token.
  invited["inviteCode"] = server.call("POST", "/api/invitations", json{{"note", "Luis"}},
                                      first.body["accessToken"])
                              .body["code"];
  auto second = server.call("POST", "/api/auth/register", invited);
  ASSERT_EQ(second.status, 200) << second.raw;
  EXPECT_EQ(second.body["user"]["isAdmin"], false);

  auto me = server.call("GET", "/api/auth/me", std::nullopt, second.body["accessToken"]);
  ASSERT_EQ(me.status, 200);
  EXPECT_EQ(me.body["email"], "luis@minera.pe");
}

TEST(ServerAuth, LoginGivesAWorkingTokenAndIgnoresEmailCase) {
  TestServer server;
  server.sign_up("ana@minera.pe", "clave-segura-1");
  // The e-mail is typed in mixed case, yet it matches the stored lowercase account.
  auto login = server.call("POST", "/api/auth/login",
                           json{{"email", "ANA@Minera.pe"}, {"password", "clave-segura-1"}});
  ASSERT_EQ(login.status, 200) << login.raw;
  EXPECT_EQ(login.body["user"]["email"], "ana@minera.pe");
  auto state = server.call("GET", "/api/state", std::nullopt, login.body["accessToken"]);
  EXPECT_EQ(state.status, 200);
}

// Accented capitals fold as ASCII ones do, at registration and at sign-in alike.
TEST(ServerAuth, AccentedCapitalsInEmailsFoldToOneAccount) {
  TestServer server(with_shared_code());
  // Surrounding spaces are trimmed, and the accented capitals are lowered along with the ASCII
  // ones.
  auto made = server.call("POST", "/api/auth/register", invited("  NÚÑEZ@Minera.pe "));
  ASSERT_EQ(made.status, 200) << made.raw;
  EXPECT_EQ(made.body["user"]["email"], "núñez@minera.pe");
  // The already lowered form counts as the same account, so it is refused with 409.
  EXPECT_EQ(server.call("POST", "/api/auth/register", invited("núñez@minera.pe")).status, 409);
  EXPECT_EQ(server
                .call("POST", "/api/auth/login",
                      json{{"email", "Núñez@MINERA.pe"}, {"password", "clave-segura-1"}})
                .status,
            200);
}

TEST(ServerAuth, TokenIsStoredOnlyAsItsHash) {
  TestServer server;
  std::string token = server.sign_up();
  // Both the database file and its write-ahead log are read, since recent writes may still sit
  // only in the log.
  const std::string bytes = file_bytes(server.data_dir() / "trevanto.db") +
                            file_bytes(server.data_dir() / "trevanto.db-wal");
  // Neither the raw token nor the password may appear anywhere in those bytes.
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

// The signed-in user is ana@minera.pe, with the password clave-segura-1. No case makes an
// account or signs in, and one failed login is far from a lock.
class ServerAuthCases : public OneServerPerSuite<ServerTest, with_shared_code>,
                        public ::testing::WithParamInterface<AuthCase> {};

TEST_P(ServerAuthCases, AnswersStatusAndText) {
  const auto& c = GetParam();
  // "valid" is swapped for the suite's signed-in token; any other value is sent as written.
  auto r = server_.call(c.method, c.path, c.body, c.token == "valid" ? token_ : c.token);
  EXPECT_EQ(r.status, c.status) << r.raw;
  if (c.detail.empty()) return;
  const json& detail = r.body["detail"];
  // The detail may be a plain string, a validation array whose first msg is taken, or an object
  // carrying a message.
  std::string text = detail.is_string()  ? detail.get<std::string>()
                     : detail.is_array() ? detail[0]["msg"].get<std::string>()
                                         : detail["message"].get<std::string>();
  EXPECT_EQ(text, c.detail);
}

// Each test is named after its case's name member.
INSTANTIATE_TEST_SUITE_P(
    OneServer, ServerAuthCases,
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
                 invited("ANA@minera.pe"), "", 409,
                 "Ya existe una cuenta con ese correo electrónico."},
        AuthCase{"short_password", "POST", "/api/auth/register",
                 invited("luis@minera.pe", "1234567"), "", 422,
                 "La contraseña debe tener al menos 8 caracteres."},
        AuthCase{"bad_email", "POST", "/api/auth/register", invited("luis"), "", 422,
                 "El correo electrónico no es válido."},
        AuthCase{"full_name_not_text", "POST", "/api/auth/register",
                 json{{"fullName", 5}, {"email", "x@y.pe"}, {"password", "clave-segura-1"}}, "",
                 422, "El campo «fullName» debe ser un texto."},
        AuthCase{"me_with_token", "GET", "/api/auth/me", std::nullopt, "valid", 200, ""},
        // E-mails that would look like another account's.
        AuthCase{"email_with_zero_width_space", "POST", "/api/auth/register",
                 invited("ana\u200b@minera.pe"), "", 422, "El correo electrónico no es válido."},
        AuthCase{"email_with_cyrillic_a", "POST", "/api/auth/register",
                 invited("\u0430na@minera.pe"), "", 422, "El correo electrónico no es válido."},
        AuthCase{"email_with_combining_tilde", "POST", "/api/auth/register",
                 invited("nun\u0303ez@minera.pe"), "", 422,
                 "El correo electrónico no es válido."},
        AuthCase{"login_trims_like_registration", "POST", "/api/auth/login",
                 json{{"email", "  ANA@minera.pe\t"}, {"password", "clave-segura-1"}}, "", 200,
                 ""}),
    [](const auto& info) { return info.param.name; });

// The fastest of three tries, so a busy machine slows neither side alone.
std::chrono::steady_clock::duration fastest_refusal(const TestServer& server,
                                                    const std::string& email) {
  // Starts at the largest duration, so the first try always becomes the best.
  auto best = std::chrono::steady_clock::duration::max();
  for (int i = 0; i < 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(server.call("POST", "/api/auth/login", json{{"email", email}, {"password", "x1"}})
                  .status,
              401);
    // Keeping the minimum of three tries means a single slow try skews neither measure.
    best = std::min(best, std::chrono::steady_clock::now() - start);
  }
  return best;
}

// An e-mail without an account is refused as slowly as a wrong password, so the time of
// an answer does not tell who has an account.
TEST(ServerAuth, UnknownEmailTakesAsLongAsAWrongPassword) {
  TestServer server;
  server.sign_up();
  const auto known = fastest_refusal(server, "ana@minera.pe");
  const auto unknown = fastest_refusal(server, "nadie@minera.pe");
  // Fails only if the unknown e-mail is refused in less than a third of the known one's time.
  EXPECT_GT(unknown * 3, known) << "known " << known.count() << ", unknown " << unknown.count();
}

TEST(ServerAuth, InviteCodeIsRequiredWhenConfigured) {
  ServerConfig config;
  config.invite_code = "MINA-2025";
  TestServer server(config);
  auto without = server.call("POST", "/api/auth/register", registration("a@minera.pe"));
  EXPECT_EQ(without.status, 403);
  // The missing code is refused with a machine-readable code, not just a status.
  EXPECT_EQ(without.body["detail"]["code"], "invalid_invite_code");
  auto wrong_body = registration("a@minera.pe");
  wrong_body["inviteCode"] = "MINA-2024";
  // A different code is refused the same way.
  EXPECT_EQ(server.call("POST", "/api/auth/register", wrong_body).status, 403);
  auto right_body = registration("a@minera.pe");
  right_body["inviteCode"] = "MINA-2025";
  EXPECT_EQ(server.call("POST", "/api/auth/register", right_body).status, 200);
}

// Signed in at the clock's start as ana@minera.pe, with the password clave-segura-1.
class ServerAuthOverTime : public ClockedServerTest {
 protected:
  Reply log_in(const std::string& email, const std::string& password) {
    return server_.call("POST", "/api/auth/login", json{{"email", email}, {"password", password}});
  }
};

TEST_F(ServerAuthOverTime, RepeatedFailuresAreAuditedAndRefusedUntilTheLockEnds) {
  // Five wrong passwords are each refused with 401; after them even the right password meets the
  // lock.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(log_in("ana@minera.pe", "no-es-esta").status, 401);
  auto locked = log_in("ana@minera.pe", "clave-segura-1");
  EXPECT_EQ(locked.status, 429);
  EXPECT_EQ(locked.body["detail"]["code"], "too_many_attempts");
  // Another e-mail is not held back.
  server_.sign_up("luis@minera.pe", "clave-segura-2");
  EXPECT_EQ(log_in("luis@minera.pe", "clave-segura-2").status, 200);

  json entries = audit("auth.login_failed");
  // Only checked failures are audited: the locked sixth attempt adds no entry.
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0]["actorName"], "ana@minera.pe");

  // Once the lock is over, the right password signs in and the count starts again.
  clock_.advance(std::chrono::seconds(1));
  EXPECT_EQ(log_in("ana@minera.pe", "clave-segura-1").status, 200);
  // After a success the count restarts, so one new failure does not lock.
  EXPECT_EQ(log_in("ana@minera.pe", "no-es-esta").status, 401);
  EXPECT_EQ(log_in("ana@minera.pe", "clave-segura-1").status, 200);
}

// Twelve wrong passwords at once: the lock counts each attempt before checking it, so no
// more pass than one by one would.
TEST_F(ServerAuthOverTime, ParallelWrongPasswordsGetNoMoreChecksThanTheLockAllows) {
  const TestServer& server = server_;
  std::vector<std::future<int>> attempts;
  for (int i = 0; i < 12; ++i) {
    // Twelve concurrent logins; the lambdas hold server by reference, and every future is joined
    // below before the fixture ends.
    attempts.push_back(std::async(std::launch::async, [&] {
      return server
          .call("POST", "/api/auth/login", json{{"email", "ana@minera.pe"}, {"password", "x1"}})
          .status;
    }));
  }
  std::map<int, int> statuses;
  for (auto& a : attempts) ++statuses[a.get()];
  // Exactly five attempts are checked and refused with 401; the other seven meet the lock, with
  // 429.
  EXPECT_EQ(statuses[401], 5);
  EXPECT_EQ(statuses[429], 7);
}

TEST_F(ServerAuthOverTime, FailuresFromOneAddressLockNobodyElseOut) {
  const TestServer& server = server_;
  const json wrong = {{"email", "ana@minera.pe"}, {"password", "no-es-esta"}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(request_from("127.0.0.2", server.port(), "POST", "/api/auth/login", wrong).status,
              401);
  }
  EXPECT_EQ(request_from("127.0.0.2", server.port(), "POST", "/api/auth/login", wrong).status,
            429);
  // From the default address the right password still signs in.
  EXPECT_EQ(server
                .call("POST", "/api/auth/login",
                      json{{"email", "ana@minera.pe"}, {"password", "clave-segura-1"}})
                .status,
            200);
}

// One address trying e-mail after e-mail is held back as a whole: what it can make the
// server write (a lock count and an audit entry per failure) stops at twenty failures.
TEST_F(ServerAuthOverTime, AnAddressTryingManyEmailsIsHeldBack) {
  // Twenty different e-mails, none with an account, each refused from the same address.
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(log_in("persona" + std::to_string(i) + "@minera.pe", "clave-segura-1").status, 401);
  }
  // After twenty failures the address is refused whatever e-mail it names, even an existing
  // account.
  EXPECT_EQ(log_in("otra@minera.pe", "clave-segura-1").status, 429);
  EXPECT_EQ(log_in("ana@minera.pe", "clave-segura-1").status, 429);
  // Refusals at the address limit add no audit entries beyond the twenty failures.
  EXPECT_EQ(audit("auth.login_failed").size(), 20u);
  // Another address is not affected by this one's limit.
  EXPECT_EQ(request_from("127.0.0.2", server_.port(), "POST", "/api/auth/login",
                         json{{"email", "ana@minera.pe"}, {"password", "clave-segura-1"}})
                .status,
            200);
}

TEST_F(ServerAuthOverTime, WrongInvitationCodesAreThrottledAndAudited) {
  ServerConfig config;
  config.invite_code = "MINA-2025";
  // A separate server with the shared code; the wrong-code lock below ends when clock_ advances
  // one second.
  TestServer server(config);
  auto with_code = [&](const char* code) {
    json body = registration("a@minera.pe");
    body["inviteCode"] = code;
    return server.call("POST", "/api/auth/register", body);
  };
  for (int i = 0; i < 5; ++i) EXPECT_EQ(with_code("MINA-2024").status, 403);
  // After five wrong codes even the right one is refused, with 429.
  EXPECT_EQ(with_code("MINA-2025").status, 429);
  clock_.advance(std::chrono::seconds(1));
  auto made = with_code("MINA-2025");
  ASSERT_EQ(made.status, 200) << made.raw;
  // The audit is read with the new account's token.
  auto entries = server.call("GET", "/api/audit?action=auth.invite_rejected", std::nullopt,
                             made.body["accessToken"]);
  EXPECT_EQ(entries.body["items"].size(), 5u) << entries.raw;
}

TEST_F(ServerAuthOverTime, LockDoublesWithEachFailureUpToFifteenMinutes) {
  using namespace std::chrono_literals;
  // After each failure in a row: how long the e-mail is refused. An e-mail without an
  // account counts as any other, and costs no password check.
  const std::chrono::seconds locks[] = {0s,  0s,  0s,  0s,   1s,   2s,   4s,   8s,
                                        16s, 32s, 64s, 128s, 256s, 512s, 900s, 900s};
  for (size_t n = 0; n < std::size(locks); ++n) {
    SCOPED_TRACE("failure " + std::to_string(n + 1));
    const TimePoint failed_at = clock_.now();
    ASSERT_EQ(log_in("nadie@minera.pe", "clave-segura-1").status, 401);
    if (locks[n] == 0s) continue;
    auto held = log_in("nadie@minera.pe", "clave-segura-1");
    EXPECT_EQ(held.status, 429);
    // retryAt is the failure time plus the lock, as an ISO UTC text.
    EXPECT_EQ(held.body["detail"]["retryAt"], iso_utc(failed_at + locks[n])) << held.raw;
    // A millisecond before the end it still holds; the clock is then set to the exact end, so the
    // next failure starts from there.
    clock_.set(failed_at + locks[n] - 1ms);
    EXPECT_EQ(log_in("nadie@minera.pe", "clave-segura-1").status, 429);
    clock_.set(failed_at + locks[n]);
  }
}

TEST_F(ServerAuthOverTime, LogoutEndsTheSessionOnTheServer) {
  // A second session of the same account, which must outlive the logout of the first.
  const std::string other = server_.call("POST", "/api/auth/login",
                                         json{{"email", "ana@minera.pe"},
                                              {"password", "clave-segura-1"}})
                                .body.value("accessToken", "");
  auto out = server_.call("POST", "/api/auth/logout", std::nullopt, token_);
  EXPECT_EQ(out.status, 204) << out.raw;
  // call uses the fixture's token, which has just been logged out.
  EXPECT_EQ(call("GET", "/api/auth/me").status, 401);
  // The ended token cannot log out again: 401.
  EXPECT_EQ(server_.call("POST", "/api/auth/logout", std::nullopt, token_).status, 401);
  // Only that session: the same account signed in elsewhere stays.
  EXPECT_EQ(server_.call("GET", "/api/auth/me", std::nullopt, other).status, 200);
  EXPECT_EQ(server_.call("GET", "/api/audit?action=auth.logout", std::nullopt, other)
                .body["items"]
                .size(),
            1u);
}

// However busy, a session ends seven days after its sign-in.
TEST_F(ServerAuthOverTime, ASessionInUseEndsSevenDaysAfterItsSignIn) {
  // One minute short of seven days the session still answers.
  pass(std::chrono::hours(24 * 7) - std::chrono::minutes(1));
  EXPECT_EQ(call("GET", "/api/auth/me").status, 200);
  clock_.advance(std::chrono::minutes(1));
  auto r = call("GET", "/api/auth/me");
  EXPECT_EQ(r.status, 401);
  // The session is refused with the code invalid_session.
  EXPECT_EQ(r.body["detail"]["code"], "invalid_session");
}

struct AccountSwitch {
  const char* name;
  std::string who;  // "admin", "user": who asks
  std::string target;  // "self", "user", "missing"
  json body;
  int status;
  std::string message;
};

class ServerAccountSwitch : public ServerTest, public ::testing::WithParamInterface<AccountSwitch> {};

TEST_P(ServerAccountSwitch, AnswersStatusAndText) {
  const auto& c = GetParam();
  // Luis's token: the non-administrator caller, and the target of the "user" cases.
  const std::string luis = sign_in("luis@minera.pe");
  const json users = call("GET", "/api/users").body;
  const std::string luis_id = find(users, "email", "luis@minera.pe")["id"];
  const std::string ana_id = find(users, "email", "ana@minera.pe")["id"];
  // "999" names no existing user, for the 404 case.
  const std::string id = c.target == "self" ? ana_id : c.target == "user" ? luis_id : "999";
  auto r = server_.call("PATCH", "/api/users/" + id, c.body, c.who == "admin" ? token_ : luis);
  ASSERT_EQ(r.status, c.status) << r.raw;
  if (!c.message.empty()) {
    const json& d = r.body["detail"];
    // The detail is either a validation array, whose first msg is compared, or the message itself.
    EXPECT_EQ(d.is_array() ? d[0]["msg"] : d, c.message);
  }
  // Refused cases stop here; the checks below apply only to a successful switch.
  if (c.status != 200) return;
  EXPECT_TRUE(r.body["state"].is_object());
  EXPECT_EQ(r.body["user"]["isActive"], c.body["isActive"]);
  // A deactivated account's sessions end and it cannot sign in; reactivated, it can.
  EXPECT_EQ(server_.call("GET", "/api/auth/me", std::nullopt, luis).status,
            c.body["isActive"] ? 200 : 401);
  auto login = server_.call("POST", "/api/auth/login",
                            json{{"email", "luis@minera.pe"}, {"password", "clave-segura-1"}});
  // A deactivated account is refused sign-in with 403, not 401.
  EXPECT_EQ(login.status, c.body["isActive"] ? 200 : 403);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ServerAccountSwitch,
    ::testing::Values(
        AccountSwitch{"Deactivates", "admin", "user", json{{"isActive", false}}, 200, ""},
        AccountSwitch{"Reactivates", "admin", "user", json{{"isActive", true}}, 200, ""},
        AccountSwitch{"NotOwnAccount", "admin", "self", json{{"isActive", false}}, 409,
                      "No puedes desactivar tu propia cuenta."},
        AccountSwitch{"UnknownUser", "admin", "missing", json{{"isActive", false}}, 404,
                      "No se encontró el usuario."},
        AccountSwitch{"WithoutTheSwitch", "admin", "user", json::object(), 422,
                      "Indica si la cuenta queda activa o si es administradora."},
        AccountSwitch{"NotAnAdministrator", "user", "self", json{{"isActive", false}}, 403,
                      "Esta acción requiere una cuenta de administrador."}),
    [](const auto& info) { return info.param.name; });

struct SessionStep {
  std::chrono::system_clock::duration after;  // since the step before, or the sign-in
  int status;                                 // of a call then
};

struct SessionCase {
  std::string name;
  std::vector<SessionStep> steps;
};

class ServerSessions : public ClockedServerTest,
                       public ::testing::WithParamInterface<SessionCase> {};

TEST_P(ServerSessions, LastTwelveHoursFromTheirLastUse) {
  for (const auto& step : GetParam().steps) {
    // Each step's wait counts from the step before, so times add up from the sign-in.
    clock_.advance(step.after);
    auto r = call("GET", "/api/auth/me");
    ASSERT_EQ(r.status, step.status) << r.raw;
    if (step.status == 401) {
      EXPECT_EQ(r.body["detail"]["message"], "Tu sesión venció o no es válida. Vuelve a ingresar.");
    }
  }
}

using std::chrono::hours, std::chrono::minutes, std::chrono::seconds;

// Six minutes is past the five-minute threshold, so that use renews the session. At four minutes
// the expiry stays at sign-in plus 12 h, so the call 12 h − 4 min later falls exactly on it and is
// already refused.
INSTANTIATE_TEST_SUITE_P(
    Table, ServerSessions,
    ::testing::Values(
        SessionCase{"unused_ends_after_12_hours", {{hours(12), 401}}},
        SessionCase{"unused_lives_until_then", {{hours(12) - seconds(1), 200}}},
        SessionCase{"use_after_5_minutes_renews",
                    {{minutes(6), 200}, {hours(12) - seconds(1), 200}}},
        SessionCase{"renewed_ends_12_hours_after_that_use", {{minutes(6), 200}, {hours(12), 401}}},
        // Polling does not write on every call: the expiry moves only after 5 minutes.
        SessionCase{"use_within_5_minutes_keeps_the_expiry",
                    {{minutes(4), 200}, {hours(12) - minutes(4), 401}}},
        SessionCase{"ended_stays_ended", {{hours(13), 401}, {minutes(1), 401}}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace trevanto::server::testing
