/*
 * Checks the shape and figures of the state snapshot the server returns, along with the settings
 * update and the audit log. expect_members checks that named members are present and have a loose
 * type from a small vocabulary understood by is(). It ignores extra members. Most tests use
 * ServerTest's state() and token_ on a fresh server carrying demonstration data. They then drive
 * PATCH calls and compare the state returned, or the audit entries those calls leave, against
 * figures recomputed in the test.
 */
#include <gtest/gtest.h>

#include "test_server.hpp"

namespace trevanto::server::testing {
namespace {

using nlohmann::json;
using Type = json::value_t;

// Unknown type names return false, so a misspelt spec entry fails its check instead of passing
// silently; a trailing "?" also admits null.
bool is(const json& v, const std::string& type) {
  if (type == "text") return v.is_string();
  if (type == "text?") return v.is_string() || v.is_null();
  if (type == "int") return v.is_number_integer();
  if (type == "number") return v.is_number();
  if (type == "bool") return v.is_boolean();
  if (type == "list") return v.is_array();
  if (type == "object") return v.is_object();
  // An id must be a non-empty string; numeric ids fail.
  if (type == "id") return v.is_string() && !v.get<std::string>().empty();
  if (type == "id?") return v.is_null() || (v.is_string() && !v.get<std::string>().empty());
  return false;
}

// Only presence and type are checked, never values or extra members; the ASSERTs end just this
// helper, so the calling test continues with the next spec.
void expect_members(const json& record,
                    const std::vector<std::pair<std::string, std::string>>& spec,
                    const std::string& where) {
  ASSERT_TRUE(record.is_object()) << where;
  for (const auto& [name, type] : spec) {
    ASSERT_TRUE(record.contains(name)) << where << "." << name << " missing";
    EXPECT_TRUE(is(record[name], type)) << where << "." << name << " = " << record[name];
  }
}

class ServerSnapshot : public ServerTest {};

TEST_F(ServerSnapshot, TopLevelAndRecordsHaveTheirTypes) {
  json s = state();
  expect_members(s,
                 {{"companyName", "text"},
                  {"hrChiefName", "text"},
                  {"currentUser", "object"},
                  {"settings", "object"},
                  {"aiQueue", "object"},
                  {"kpis", "object"},
                  {"candidates", "list"},
                  {"positions", "list"},
                  {"jobNeeds", "list"},
                  {"jobBoards", "list"},
                  {"blockedCvFiles", "list"},
                  {"testCatalog", "list"},
                  {"aiConversations", "list"}},
                 "state");
  expect_members(s["currentUser"], {{"fullName", "text"}, {"jobTitle", "text?"}}, "currentUser");
  expect_members(s["settings"],
                 {{"companyName", "text"},
                  {"aiEnabled", "bool"},
                  {"aiConfigured", "bool"},
                  {"aiModel", "text"},
                  {"aiFallbackModels", "list"},
                  {"aiPreapproveThreshold", "int"}},
                 "settings");
  expect_members(s["aiQueue"],
                 {{"aiEnabled", "bool"},
                  {"queued", "int"},
                  {"processing", "int"},
                  {"errors", "int"},
                  {"sinIa", "int"}},
                 "aiQueue");
  // A fresh server's queue is expected to report no pause.
  EXPECT_TRUE(s["aiQueue"]["pausedUntil"].is_null());
  expect_members(s["kpis"],
                 {{"totalVacancies", "int"},
                  {"filledVacancies", "int"},
                  {"remainingVacancies", "int"},
                  {"coveragePercent", "number"},
                  {"preselectedOrHired", "int"},
                  {"aiAgreementRate", "number"},
                  {"avgProcessDays", "number"},
                  {"totalProposalsSent", "int"},
                  {"topBoardName", "text"},
                  {"topBoardCandidates", "int"},
                  {"totalCandidates", "int"},
                  {"psychCompletedCount", "int"}},
                 "kpis");
  for (const auto& p : s["positions"]) {
    expect_members(p,
                   {{"id", "id"},
                    {"name", "text"},
                    {"area", "text"},
                    {"parentId", "id?"},
                    {"sortOrder", "number"},
                    {"folderName", "text"},
                    {"description", "text"},
                    {"requiredSkills", "text"},
                    {"technicalSpecifications", "text"},
                    {"educationProfile", "text"},
                    {"minYearsExperience", "number"},
                    {"openRequirementsCount", "int"},
                    {"candidatesCount", "int"}},
                   "position");
  }
  for (const auto& r : s["jobNeeds"]) {
    expect_members(r,
                   {{"id", "id"},
                    {"positionId", "id"},
                    {"title", "text"},
                    {"department", "text"},
                    {"status", "text"},
                    {"urgency", "text"},
                    {"vacancies", "int"},
                    {"filledCount", "int"},
                    {"openedAt", "text"},
                    {"publishedSourceIds", "list"},
                    {"publishedBoards", "list"}},
                   "jobNeed");
  }
  for (const auto& b : s["jobBoards"]) {
    expect_members(b,
                   {{"id", "id"},
                    {"name", "text"},
                    {"active", "bool"},
                    {"folderName", "text"},
                    {"category", "text"},
                    {"proposalsSent", "int"},
                    {"candidatesReceived", "int"},
                    {"shortlistedCount", "int"},
                    {"hiredCount", "int"}},
                   "jobBoard");
  }
}

TEST_F(ServerSnapshot, DemonstrationCompanyIsThereOnAFreshDataFolder) {
  json s = state();
  EXPECT_EQ(s["companyName"], "Minera Andina S.A.A.");
  EXPECT_FALSE(s["hrChiefName"].get<std::string>().empty());
  // The demonstration data must hold between 20 and 30 positions and at least 5 job boards.
  EXPECT_GE(s["positions"].size(), 20u);
  EXPECT_LE(s["positions"].size(), 30u);
  EXPECT_GE(s["jobBoards"].size(), 5u);
  std::set<std::string> statuses, urgencies, areas, ids;
  for (const auto& r : s["jobNeeds"]) {
    statuses.insert(r["status"]);
    urgencies.insert(r["urgency"]);
  }
  // Every requirement status and urgency must appear, and no others.
  EXPECT_EQ(statuses, (std::set<std::string>{"Abierto", "Cubierto", "Cancelado"}));
  EXPECT_EQ(urgencies, (std::set<std::string>{"Urgente", "Media", "Planificada"}));
  // All ids are collected first so that a parentId may refer to a position listed later.
  for (const auto& p : s["positions"]) ids.insert(p["id"]);
  for (const auto& p : s["positions"]) {
    areas.insert(p["area"]);
    if (!p["parentId"].is_null()) {
      EXPECT_TRUE(ids.contains(p["parentId"])) << p["name"];
    }
    EXPECT_FALSE(p["description"].get<std::string>().empty()) << p["name"];
  }
  // The positions must span at least 9 distinct areas.
  EXPECT_GE(areas.size(), 9u);
}

TEST_F(ServerSnapshot, VacancyKpisLeaveCancelledRequirementsOut) {
  json s = state();
  int64_t total = 0, filled = 0;
  // Cancelled requirements add neither vacancies nor filled places.
  for (const auto& r : s["jobNeeds"]) {
    if (r["status"] == "Cancelado") continue;
    total += r["vacancies"].get<int64_t>();
    // Filled places are capped at the requirement's vacancies, so a requirement with 3 filled out
    // of 2 counts as 2.
    filled += std::min(r["filledCount"].get<int64_t>(), r["vacancies"].get<int64_t>());
  }
  ASSERT_GT(total, 0);
  EXPECT_EQ(s["kpis"]["totalVacancies"], total);
  EXPECT_EQ(s["kpis"]["filledVacancies"], filled);
  EXPECT_EQ(s["kpis"]["remainingVacancies"], total - filled);
  // This is integer rounding of 100*filled/total with halves rounded up: filled 3 and total 8 give
  // (600+8)/16 = 38.
  EXPECT_EQ(s["kpis"]["coveragePercent"], (200 * filled + total) / (2 * total));

  // Cancelling an open requirement takes its places out of every figure.
  json open = nullptr;
  // The last open requirement in list order is the one cancelled.
  for (const auto& r : s["jobNeeds"]) {
    if (r["status"] == "Abierto") open = r;
  }
  auto after = server_.call("PATCH", "/api/requirements/" + open["id"].get<std::string>(),
                            json{{"status", "Cancelado"}}, token_);
  ASSERT_EQ(after.status, 200);
  // The PATCH answer carries the recomputed state, so the drop shows without another GET.
  EXPECT_EQ(after.body["state"]["kpis"]["totalVacancies"],
            total - open["vacancies"].get<int64_t>());
}

TEST_F(ServerSnapshot, SettingsPatchIsStoredAndAudited) {
  json s = state();
  // With no AI key the settings say not configured, the threshold starts at 70 and the queue is
  // disabled.
  EXPECT_EQ(s["settings"]["aiConfigured"], false);
  EXPECT_EQ(s["settings"]["aiPreapproveThreshold"], 70);
  EXPECT_EQ(s["aiQueue"]["aiEnabled"], false);
  auto r = server_.call("PATCH", "/api/settings",
                        json{{"companyName", " Minera del Sur S.A. "},
                             {"aiPreapproveThreshold", 95},
                             {"aiEnabled", false}},
                        token_);
  ASSERT_EQ(r.status, 200) << r.raw;
  // The stored company name has its surrounding spaces trimmed.
  EXPECT_EQ(r.body["state"]["companyName"], "Minera del Sur S.A.");
  EXPECT_EQ(r.body["state"]["settings"]["aiPreapproveThreshold"], 95);
  EXPECT_EQ(r.body["state"]["settings"]["aiEnabled"], false);
  auto audit = server_.call("GET", "/api/audit?action=settings.", std::nullopt, token_);
  // The action filter "settings." must match exactly the one entry this PATCH left.
  ASSERT_EQ(audit.body["total"], 1);
  // The audit details hold the trimmed name, not the one sent.
  EXPECT_EQ(audit.body["items"][0]["details"]["companyName"], "Minera del Sur S.A.");
}

TEST(ServerSnapshotAi, ConfiguredKeyShowsInSettingsAndQueue) {
  ServerConfig config;
  config.ai_api_key = "clave-de-prueba";
  TestServer server(config);
  // Only setting ai_api_key turns both flags on, and the queue reports the same model as the
  // settings.
  auto s = server.call("GET", "/api/state", std::nullopt, server.sign_up()).body;
  EXPECT_EQ(s["settings"]["aiConfigured"], true);
  EXPECT_EQ(s["aiQueue"]["aiEnabled"], true);
  EXPECT_EQ(s["aiQueue"]["model"], s["settings"]["aiModel"]);
}

TEST_F(ServerSnapshot, AuditFiltersPagesAndExport) {
  // The second account joins with an invitation of the first's.
  ASSERT_FALSE(server_.sign_up("luis@minera.pe").empty());
  // Each PATCH changes hrChiefName, so each leaves one settings.update entry; their results are
  // not checked.
  for (int i = 0; i < 3; ++i) {
    server_.call("PATCH", "/api/settings",
                 json{{"hrChiefName", "Jefa Número " + std::to_string(i)}}, token_);
  }
  struct {
    std::string query;
    // total is the match count the server reports, not the size of a page.
    int64_t total;
  } cases[] = {
      {"", 6},  // two registrations, an invitation, three setting changes
      {"action=auth.", 2},
      {"action=settings.update", 3},
      {"action=set", 3},
      {"q=ACTUALIZÓ", 3},
      {"q=nada-parecido", 0},
      {"userId=1", 5},
      {"userId=2", 1},
      {"dateFrom=2000-01-01T00:00:00.000Z&dateTo=2000-01-02T00:00:00.000Z", 0},
      {"dateFrom=2000-01-01T00:00:00.000Z", 6},
  };
  for (const auto& c : cases) {
    auto r = server_.call("GET", "/api/audit?" + c.query, std::nullopt, token_);
    ASSERT_EQ(r.status, 200) << c.query << r.raw;
    EXPECT_EQ(r.body["total"], c.total) << c.query;
  }
  // Skipping 1 and taking 2 still reports the full total of 6, and entries run newest first by
  // their at time.
  auto page = server_.call("GET", "/api/audit?limit=2&offset=1", std::nullopt, token_).body;
  ASSERT_EQ(page["items"].size(), 2u);
  EXPECT_EQ(page["total"], 6);
  EXPECT_GE(page["items"][0]["at"], page["items"][1]["at"]);

  auto csv = server_.call("GET", "/api/audit/export.csv?action=settings.", std::nullopt, token_);
  ASSERT_EQ(csv.status, 200);
  // The CSV must start with these three bytes.
  EXPECT_EQ(csv.raw.rfind("\xEF\xBB\xBF", 0), 0u);
  // The download name is given in the extended UTF-8 filename form.
  EXPECT_NE(csv.header("Content-Disposition").find("filename*=UTF-8''"), std::string::npos);
  // Four CRLF line ends means a header line plus one row per settings change.
  EXPECT_EQ(std::count(csv.raw.begin(), csv.raw.end(), '\n'), 4);
  EXPECT_EQ(std::count(csv.raw.begin(), csv.raw.end(), '\r'), 4);

  auto users = server_.call("GET", "/api/users", std::nullopt, token_).body;
  // Both accounts are listed, the invited one included.
  ASSERT_EQ(users.size(), 2u);
  EXPECT_TRUE(users[0]["isActive"].is_boolean());
}

}  // namespace
}  // namespace trevanto::server::testing
