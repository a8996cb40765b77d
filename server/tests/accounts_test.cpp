/*
 * Checks who may do what with accounts. A table of each route's right is compared with
 * http::routes(), and every route is then called three ways: signed out, by a second account and
 * by the administrator. The file also checks invitation codes (their form, single use, expiry,
 * revocation and storage only as a hash), the open first registration, and an administrator's
 * changes to another account. In those changes, losing a right or being deactivated ends that
 * account's sessions and is audited. The fixtures build on ServerTest or ClockedServerTest, whose
 * token_ belongs to the first account, the administrator; the other accounts are signed in when a
 * fixture is constructed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

#include "http/routes.hpp"
#include "test_server.hpp"

namespace trevanto::server::testing {
namespace {

using nlohmann::json;

const char* const kNotAdmin = "Esta acción requiere una cuenta de administrador.";

// Who may call each route: "open" (anyone), "user" (any account) or "admin". Written out
// here, apart from the routes table, so a route whose right changes fails this test.
const std::map<std::string, std::string> kRights = {
    {"GET /api/auth/registration", "open"},
    {"POST /api/auth/register", "open"},
    {"POST /api/auth/login", "open"},
    {"GET /api/health", "open"},
    {"POST /api/auth/logout", "user"},
    {"GET /api/auth/me", "user"},
    {"GET /api/state", "user"},
    {"GET /api/users", "user"},
    {"GET /api/search/cv", "user"},
    {"PATCH /api/users/{id}", "admin"},
    {"GET /api/invitations", "admin"},
    {"POST /api/invitations", "admin"},
    {"DELETE /api/invitations/{id}", "admin"},
    {"GET /api/audit", "user"},
    {"GET /api/audit/export.csv", "user"},
    {"GET /api/ai/queue", "user"},
    {"POST /api/ai/queue/retry-errors", "user"},
    {"POST /api/ai/evaluate-candidate", "user"},
    {"POST /api/ai/assistant-chat", "user"},
    {"POST /api/ai/vote-response", "user"},
    {"GET /api/settings/ai-models", "user"},
    {"PATCH /api/settings", "admin"},
    {"POST /api/positions", "user"},
    {"PATCH /api/positions/{id}", "user"},
    {"DELETE /api/positions/{id}", "user"},
    {"POST /api/positions/{id}/reclassify", "user"},
    {"POST /api/requirements", "user"},
    {"PATCH /api/requirements/{id}", "user"},
    {"POST /api/sources/{id}/proposals", "user"},
    {"POST /api/recruitment/psych-tests/send", "user"},
    {"POST /api/recruitment/psych-tests/{id}/submit", "user"},
    {"POST /api/recruitment/tests", "user"},
    {"POST /api/recruitment/tests/import-excel", "user"},
    {"POST /api/recruitment/tests/upload-excel", "user"},
    {"DELETE /api/recruitment/tests/{id}", "user"},
    {"GET /api/tests/excel-template", "user"},
    {"POST /api/cv-files/check", "user"},
    {"POST /api/cv-files", "user"},
    {"DELETE /api/cv-files/blocked/{id}", "user"},
    {"GET /api/cv-files/{id}/download", "user"},
    {"PATCH /api/cv-files/{id}", "user"},
    {"DELETE /api/cv-files/{id}", "user"},
    {"POST /api/candidates", "user"},
    {"POST /api/candidates/{id}/decision", "user"},
    {"POST /api/candidates/{id}/reclassify", "user"},
    {"PATCH /api/persons/{id}", "user"},
    {"POST /api/persons/{id}/merge", "user"},
    {"GET /api/persons/{id}/export", "admin"},
    {"POST /api/persons/{id}/erase", "admin"},
    {"GET /api/privacy/erased-cvs", "admin"},
    {"DELETE /api/privacy/erased-cvs/{sha256}", "admin"},
    {"GET /api/privacy/retention-preview", "admin"},
    {"POST /api/privacy/retention", "admin"},
    {"GET /api/reports/admin-doc", "user"},
    {"GET /api/reports/candidate/{id}/doc", "user"},
    {"GET /api/reports/candidates-csv", "user"},
    {"GET /api/reports/kpis-csv", "user"},
    {"GET /api/datacenter/status", "user"},
    {"GET /api/datacenter/backup", "admin"},
    {"GET /api/datacenter/backup/complete", "admin"},
    {"POST /api/datacenter/restore", "admin"},
    {"POST /api/datacenter/wipe", "admin"},
};

// Builds the key used in kRights, e.g. "GET /api/auth/me". The path keeps its {id} placeholders,
// so a key matches its table entry before concrete() fills them in.
std::string route_key(const http::Route& r) {
  return std::string(r.method) + " " + r.path;
}

// A path to call: every {name} segment becomes an id that names nothing.
std::string concrete(std::string path) {
  // Each pass replaces the first remaining "{...}" through its closing brace. For example,
  // "/api/persons/{id}/merge" has '{' at 13 and '}' at 16, so 4 characters become "999999":
  // "/api/persons/999999/merge". The loop stops when no '{' is left, so a path with several
  // placeholders has each one replaced.
  for (size_t at; (at = path.find('{')) != std::string::npos;) {
    path.replace(at, path.find('}', at) - at + 1, "999999");
  }
  return path;
}

class ServerRights : public ServerTest {
 protected:
  // GET goes without a body and every other method carries "{}". The body is never valid for the
  // route, so a refusal must come before the body is checked. An empty token means the call is
  // made signed out.
  Reply as(const http::Route& r, const std::string& token) const {
    const std::string method = r.method;
    return server_.send(method, concrete(r.path), method == "GET" ? "" : "{}", token);
  }
  // Constructed with the fixture, so every test has a second signed-in account. The test expects
  // it to get 403 on admin routes, so it is not an administrator.
  std::string other_ = sign_in("recluta@minera.pe");
};

// Every route of the server, called signed out, by another account and by the
// administrator, with an empty body: refusals are decided before anything is read.
TEST_F(ServerRights, EveryRouteAnswersEachKindOfCallerAsItsRightSays) {
  // Copied into a vector so the sign-out route can be moved to the end without touching the
  // server's own table.
  std::vector<http::Route> routes(http::routes().begin(), http::routes().end());
  std::set<std::string> listed;
  for (const auto& r : routes) listed.insert(route_key(r));
  for (const auto& [key, right] : kRights) EXPECT_TRUE(listed.contains(key)) << key << " is gone";
  // Signing out ends the session it is called with, so it comes last.
  std::stable_partition(routes.begin(), routes.end(),
                        [](const http::Route& r) { return route_key(r) != "POST /api/auth/logout"; });
  for (const auto& r : routes) {
    const std::string key = route_key(r);
    SCOPED_TRACE(key);
    auto right = kRights.find(key);
    ASSERT_NE(right, kRights.end()) << "a route without its right in this table";
    // All three callers are sent every route, including open ones, before the right decides what
    // is checked.
    const Reply anonymous = as(r, "");
    const Reply other = as(r, other_);
    const Reply admin = as(r, token_);
    // For an open route, the only thing checked is that a signed-out call is not refused with 401;
    // its other status codes are not looked at.
    if (right->second == "open") {
      EXPECT_NE(anonymous.status, 401);
      continue;
    }
    // A route for "user" or "admin" must refuse the signed-out call and let the administrator past
    // both 401 and 403; its later status, such as 404 for the id 999999, is not checked.
    EXPECT_EQ(anonymous.status, 401) << anonymous.raw;
    EXPECT_NE(admin.status, 401) << admin.raw;
    EXPECT_NE(admin.status, 403) << admin.raw;
    if (right->second == "admin") {
      EXPECT_EQ(other.status, 403) << other.raw;
      EXPECT_EQ(other.body["detail"], kNotAdmin) << other.raw;
    } else {
      // A "user" route must let the second account past the sign-in and rights checks alike.
      EXPECT_NE(other.status, 401) << other.raw;
      EXPECT_NE(other.status, 403) << other.raw;
    }
  }
}

// The first account is the administrator; its token is token_.
class ServerInvitations : public ClockedServerTest {
 protected:
  // A null code leaves inviteCode out of the body entirely; any other value is sent as given, so a
  // lowercase or undashed form can be tried. The call carries no token, as registration is made
  // signed out.
  Reply register_with(const std::string& email, const json& code) const {
    json body = {{"fullName", "Luis Apaza"}, {"email", email}, {"password", "clave-segura-1"}};
    if (!code.is_null()) body["inviteCode"] = code;
    return server_.call("POST", "/api/auth/register", body);
  }
  // Reads one invitation from the administrator's list by id; the list entry is where status and
  // usedBy are checked, and where the code must be absent.
  json invitation(const std::string& id) const {
    return find(call("GET", "/api/invitations").body, "id", id);
  }
};

TEST_F(ServerInvitations, ACodeIsRandomSingleUseAndKeptOnlyAsItsHash) {
  auto made = call("POST", "/api/invitations", json{{"note", "Para Luis"}});
  ASSERT_EQ(made.status, 200) << made.raw;
  // The code is checked with its dashes removed: at least 10 characters, all from the listed set.
  const std::string code = made.body["code"];
  std::string plain = code;
  std::erase(plain, '-');
  EXPECT_GE(plain.size(), 10u);
  EXPECT_EQ(plain.find_first_not_of("ABCDEFGHJKMNPQRTUVWXYZ2346789"), std::string::npos) << code;
  // A second invitation made right after gets a different code, so codes do not come from the note
  // or the order.
  EXPECT_NE(call("POST", "/api/invitations", json::object()).body["code"], code);
  // With no "days" given, the expiry is 7 days after the stopped clock's start.
  EXPECT_EQ(made.body["expiresAt"], iso_utc(StoppedClock::start() + std::chrono::days(7)));
  EXPECT_FALSE(invitation(made.body["id"]).contains("code"));
  EXPECT_EQ(invitation(made.body["id"])["status"], "Activa");

  // The write-ahead log is read too, so a code written but not yet moved into the main file is
  // also searched for.
  const std::string bytes = file_bytes(server_.data_dir() / "trevanto.db") +
                            file_bytes(server_.data_dir() / "trevanto.db-wal");
  EXPECT_EQ(bytes.find(plain), std::string::npos);
  EXPECT_EQ(bytes.find(code), std::string::npos);

  // Typed in small letters without its dashes, it still opens the door once.
  std::string typed = plain;
  // Lowercase and without dashes, the code must still be accepted, so matching ignores case and
  // dashes.
  std::transform(typed.begin(), typed.end(), typed.begin(), ::tolower);
  auto joined = register_with("luis@minera.pe", typed);
  ASSERT_EQ(joined.status, 200) << joined.raw;
  EXPECT_EQ(joined.body["user"]["isAdmin"], false);
  EXPECT_EQ(invitation(made.body["id"])["status"], "Usada");
  EXPECT_EQ(invitation(made.body["id"])["usedBy"], "Luis Apaza");
  // The original form of the already used code is refused with 403 and the detail message.
  auto again = register_with("otro@minera.pe", code);
  EXPECT_EQ(again.status, 403);
  EXPECT_EQ(again.body["detail"]["message"], "El código de invitación no es válido.");
}

TEST_F(ServerInvitations, ExpiredAndRevokedCodesAreRefused) {
  auto day = call("POST", "/api/invitations", json{{"days", 1}});
  auto revoked = call("POST", "/api/invitations", json{{"days", 30}});
  // Revoking is a DELETE on the invitation; the code is refused afterwards with 403.
  ASSERT_EQ(call("DELETE", "/api/invitations/" + revoked.body["id"].get<std::string>()).status,
            200);
  EXPECT_EQ(invitation(revoked.body["id"])["status"], "Revocada");
  EXPECT_EQ(register_with("rev@minera.pe", revoked.body["code"]).status, 403);

  // Worked through: "day" expires at start+24h. After the pass the time is start+24h-1s, and
  // "late" then expires at start+48h-1s. One more second puts the time exactly at day's expiry,
  // which already counts as expired (Vencida), while late still opens registration.
  pass(std::chrono::hours(24) - std::chrono::seconds(1));
  auto late = call("POST", "/api/invitations", json{{"days", 1}});
  clock_.advance(std::chrono::seconds(1));
  EXPECT_EQ(invitation(day.body["id"])["status"], "Vencida");
  EXPECT_EQ(register_with("tarde@minera.pe", day.body["code"]).status, 403);
  EXPECT_EQ(register_with("aun@minera.pe", late.body["code"]).status, 200);
  // A used invitation stays as it was used.
  EXPECT_EQ(call("DELETE", "/api/invitations/" + late.body["id"].get<std::string>()).status, 409);
}

TEST_F(ServerInvitations, RegistrationIsClosedWithoutACode) {
  auto without = register_with("luis@minera.pe", nullptr);
  EXPECT_EQ(without.status, 403);
  EXPECT_EQ(without.body["detail"]["message"],
            "Para crear una cuenta necesitas un código de invitación de un administrador.");
  // Once an account exists, the registration route reports that the next one is not the first.
  EXPECT_EQ(server_.call("GET", "/api/auth/registration").body,
            json({{"firstAccount", false}}));
  // 0 and 31 days are refused with 422; the previous test accepted 1 and 30.
  for (int days : {0, 31}) {
    EXPECT_EQ(call("POST", "/api/invitations", json{{"days", days}}).status, 422) << days;
  }
}

// A bare TestServer with no fixture has no accounts yet, so registration is announced as the first
// one and sign_up() succeeds without any code.
TEST(ServerRegistration, TheFirstAccountNeedsNoCodeAndIsToldSo) {
  TestServer server;
  EXPECT_EQ(server.call("GET", "/api/auth/registration").body, json({{"firstAccount", true}}));
  EXPECT_FALSE(server.sign_up().empty());
}

class ServerAccounts : public ServerTest {
 protected:
  // Sent with the administrator's token.
  Reply patch(const std::string& id, const json& body) const {
    return call("PATCH", "/api/users/" + id, body);
  }
  // The account's id, looked up by email in the user list.
  std::string id_of_user(const std::string& email) const {
    return find(call("GET", "/api/users").body, "email", email)["id"];
  }
  // 200 while the token's session is alive, 401 once it has been ended.
  int status_of(const std::string& token) const {
    return server_.call("GET", "/api/state", std::nullopt, token).status;
  }
  // A second account signed in at construction; the test below replaces the token after each
  // session is ended.
  std::string luis_ = sign_in("luis@minera.pe");
};

// Granting the admin right keeps luis_'s session, which can then list invitations. Revoking the
// right ends the session, and a new sign-in is refused with 403.
TEST_F(ServerAccounts, TakingARightAwayEndsTheSessionsAndIsAudited) {
  const std::string luis = id_of_user("luis@minera.pe");
  auto granted = patch(luis, json{{"isAdmin", true}});
  ASSERT_EQ(granted.status, 200) << granted.raw;
  EXPECT_EQ(granted.body["user"]["isAdmin"], true);
  // Given a right, the session goes on with it.
  EXPECT_EQ(server_.call("GET", "/api/invitations", std::nullopt, luis_).status, 200);

  ASSERT_EQ(patch(luis, json{{"isAdmin", false}}).status, 200);
  EXPECT_EQ(status_of(luis_), 401);
  luis_ = sign_in("luis@minera.pe");
  EXPECT_EQ(server_.call("GET", "/api/invitations", std::nullopt, luis_).status, 403);

  // Deactivating ends the session and makes sign_in return an empty token. Reactivating lets the
  // account sign in again.
  ASSERT_EQ(patch(luis, json{{"isActive", false}}).status, 200);
  EXPECT_EQ(status_of(luis_), 401);
  EXPECT_TRUE(sign_in("luis@minera.pe").empty());
  ASSERT_EQ(patch(luis, json{{"isActive", true}}).status, 200);
  EXPECT_FALSE(sign_in("luis@minera.pe").empty());

  std::vector<std::string> actions;
  // audit() lists the entries newest first, so the four changes appear in reverse order.
  for (const auto& e : audit("users.")) actions.push_back(e["action"]);
  EXPECT_EQ(actions, (std::vector<std::string>{"users.activate", "users.deactivate",
                                               "users.revoke_admin", "users.grant_admin"}));
  const json listed = find(call("GET", "/api/users").body, "id", luis);
  EXPECT_TRUE(listed["lastSignInAt"].is_string()) << listed;
}

TEST_F(ServerAccounts, NobodyChangesTheirOwnRights) {
  // ana is the administrator's own account: patch() sends token_, and both refusals are about
  // one's own account.
  const std::string ana = id_of_user("ana@minera.pe");
  struct Case {
    json body;
    std::string detail;
  };
  for (const auto& c : {Case{{{"isAdmin", false}}, "No puedes cambiar los permisos de tu propia cuenta."},
                        Case{{{"isActive", false}}, "No puedes desactivar tu propia cuenta."}}) {
    auto r = patch(ana, c.body);
    EXPECT_EQ(r.status, 409) << c.body;
    EXPECT_EQ(r.body["detail"], c.detail);
  }
  // The refused changes left the administrator's session untouched.
  EXPECT_EQ(status_of(token_), 200);
  // A body with nothing to change is refused with 422; an unknown id is refused with 404.
  EXPECT_EQ(patch(ana, json::object()).status, 422);
  EXPECT_EQ(patch("999999", json{{"isActive", false}}).status, 404);
}

}  // namespace
}  // namespace trevanto::server::testing
