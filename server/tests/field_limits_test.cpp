/*
 * Checks that the server refuses text longer than a field allows, with status 422 and a Spanish
 * message naming the field, across login, registration, positions, candidates and settings. All
 * cases share one server through the fixture. A body can hold the placeholders "{position}" and
 * "{source}", which are swapped for ids from the current state just before sending. The last case
 * sends values exactly at their limits and expects 200, checking that length is counted in
 * characters.
 */
#include <gtest/gtest.h>

#include "test_server.hpp"

namespace trevanto::server::testing {
namespace {

using nlohmann::json;

struct Oversized {
  const char* name;
  std::string method, path;
  json body;  // "{position}" and "{source}" stand for the chart's first ones
  int status;
  std::string message;
};

// ASCII letters only, so bytes and characters agree. With n = 301 a value is one character past
// the 300 limit named in the messages.
std::string chars(size_t n) {
  return std::string(n, 'a');
}

class ServerFieldLimits : public OneServerPerSuite<ServerTest>,
                          public ::testing::WithParamInterface<Oversized> {};

TEST_P(ServerFieldLimits, RefusesATextPastItsLengthNamingTheField) {
  const auto& c = GetParam();
  json body = c.body;
  const json s = state();
  // Only top-level values are scanned, so a placeholder nested inside an array or object would be
  // sent as written.
  for (auto& [key, value] : body.items()) {
    if (value == "{position}") value = s["positions"][0]["id"];
    if (value == "{source}") value = s["jobBoards"][0]["id"];
  }
  // Login and registration go through the bare server call with no session token. Every other path
  // uses the fixture's signed-in call.
  auto r = c.path.starts_with("/api/auth/") ? server_.call(c.method, c.path, body)
                                            : call(c.method, c.path, body);
  ASSERT_EQ(r.status, c.status) << r.raw.substr(0, 300);
  // Only a refusal carries a message to compare. It is read from the first entry of detail. The
  // 200 case leaves message empty and checks the status alone.
  if (c.status == 422) EXPECT_EQ(r.body["detail"][0]["msg"], c.message);
}

// Fixed password, so in the registration case only the name or the email can be the oversized
// field.
json registration(const std::string& full_name, const std::string& email) {
  return {{"fullName", full_name}, {"email", email}, {"password", "clave-segura-1"}};
}

INSTANTIATE_TEST_SUITE_P(
    OneServer, ServerFieldLimits,
    ::testing::Values(
        Oversized{"LoginEmail", "POST", "/api/auth/login",
                  json{{"email", chars(301)}, {"password", "x"}}, 422,
                  "El campo «email» admite como máximo 300 caracteres."},
        Oversized{"RegistrationName", "POST", "/api/auth/register",
                  registration(chars(301), "luis@minera.pe"), 422,
                  "El campo «fullName» admite como máximo 300 caracteres."},
        Oversized{"PositionName", "POST", "/api/positions",
                  json{{"name", chars(301)}, {"area", "Mina"}}, 422,
                  "El campo «name» admite como máximo 300 caracteres."},
        Oversized{"WorkHistory", "POST", "/api/candidates",
                  json{{"fullName", "Luis Quispe"},
                       {"career", "Minas"},
                       {"positionId", "{position}"},
                       {"sourceId", "{source}"},
                       {"workHistorySummary", chars(20'001)}},
                  422, "El campo «workHistorySummary» admite como máximo 20000 caracteres."},
        Oversized{"ListItem", "PATCH", "/api/settings",
                  json{{"aiFallbackModels", json::array({chars(301)})}}, 422,
                  "El campo «aiFallbackModels» admite como máximo 300 caracteres."},
        Oversized{"CompanyName", "PATCH", "/api/settings", json{{"companyName", chars(301)}}, 422,
                  "El campo «companyName» admite como máximo 300 caracteres."},
        // Characters are counted, not bytes: 300 accented letters are 600 bytes and pass.
        Oversized{"AtTheLimit", "POST", "/api/positions",
                  json{{"name", std::string(300 / 2, 'a') + [] {
                          // The name is 150 plain letters followed by 150 'á' of two bytes each:
                          // 300 characters in 450 UTF-8 bytes. The description is exactly 20000.
                          std::string s;
                          for (int i = 0; i < 150; ++i) s += "á";
                          return s;
                        }()},
                       {"area", "Mina"},
                       {"description", chars(20'000)}},
                  200, ""}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace trevanto::server::testing
