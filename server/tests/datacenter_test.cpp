#include <gtest/gtest.h>

#include <fstream>

#include "test_server.hpp"

namespace trevanto::server::testing {
namespace {

using nlohmann::json;

// The signed-in user is the administrator; `user_` is a recruiter.
class ServerDataCentre : public ServerTest {
 protected:
  using ServerTest::ServerTest;

  // Some of everything: a hire against a requirement, a taught criterion, CV files, a block.
  void fill() {
    const std::string scoop = position("Operador de Scoop");
    const std::string bumeran = source("Bumeran");
    ASSERT_EQ(call("PATCH", "/api/settings", json{{"companyName", "Minera Prueba S.A."}}).status,
              200);
    auto manual = call("POST", "/api/candidates",
                       json{{"fullName", "Pedro Ramos"},
                            {"career", "Mecánica"},
                            {"positionId", scoop},
                            {"sourceId", bumeran},
                            {"specifications", {"IPERC"}}});
    ASSERT_EQ(manual.status, 200) << manual.raw;
    const std::string id = manual.body["candidate"]["id"];
    const std::string req = id_of("jobNeeds", "title", "Operador de Scoop");
    json decision = {{"decision", "Aprobado"},
                     {"teachAi", true},
                     {"criterionTitle", "Altura"},
                     {"criterionRule", "Valora 4 000 m."}};
    ASSERT_EQ(call("POST", "/api/candidates/" + id + "/decision", decision).status, 200);
    ASSERT_EQ(call("POST", "/api/candidates/" + id + "/decision",
                   json{{"decision", "Contratado"}, {"requirementId", req}})
                  .status,
              200);
    ASSERT_EQ(upload("cv rosa.txt", kKept, scoop, bumeran).status, 200);
    auto gone = upload("otro.txt", "Luis Apaza\n", scoop, bumeran);
    ASSERT_EQ(gone.status, 200);
    ASSERT_EQ(call("DELETE", "/api/cv-files/" + gone.body["result"]["cvFileId"].get<std::string>())
                  .status,
              200);
  }

  static json without_cv_missing(json s) {
    for (auto& c : s["candidates"]) c.erase("cvMissing");
    return s;
  }

  static constexpr const char* kKept = "Rosa Quispe Mamani\nDNI 41234567\n";
  std::string user_ = sign_in("recluta@minera.pe");
};

TEST_F(ServerDataCentre, BackupWipeRestoreGivesBackTheSameSnapshot) {
  fill();
  const json before = state();
  auto backup = call("GET", "/api/datacenter/backup");
  ASSERT_EQ(backup.status, 200);
  EXPECT_EQ(backup.body["version"], 1);
  EXPECT_NE(backup.header("Content-Disposition").find("filename*=UTF-8''"), std::string::npos);
  for (const char* kept_out : {"users", "sessions", "auditLog"}) {
    EXPECT_FALSE(backup.body["data"].contains(kept_out)) << kept_out;
  }

  auto wiped =
      call("POST", "/api/datacenter/wipe", json{{"confirm", "BORRAR"}, {"reloadDemo", false}});
  ASSERT_EQ(wiped.status, 200) << wiped.raw;
  EXPECT_EQ(wiped.body["deletedFiles"], 1);
  EXPECT_EQ(wiped.body["demo"], false);
  EXPECT_EQ(wiped.body["counts"]["applications"], 1 + 1);
  EXPECT_TRUE(wiped.body["state"]["positions"].empty());
  EXPECT_TRUE(wiped.body["state"]["candidates"].empty());
  EXPECT_EQ(wiped.body["state"]["companyName"], "Minera Prueba S.A.");
  EXPECT_TRUE(std::filesystem::is_empty(server_.data_dir() / "rrhh"));

  auto restored = call("POST", "/api/datacenter/restore",
                       json{{"confirm", "RESTAURAR"}, {"backup", backup.body}});
  ASSERT_EQ(restored.status, 200) << restored.raw;
  // The files went with the wipe; the records come back and say so until the file returns.
  EXPECT_EQ(without_cv_missing(restored.body["state"]), without_cv_missing(before));
  const json& candidates = restored.body["state"]["candidates"];
  ASSERT_EQ(candidates.size(), 2u);
  EXPECT_EQ(candidates[1]["cvMissing"], true);

  auto again = upload("cv rosa.txt", kKept, position("Operador de Scoop"), source("LinkedIn"));
  ASSERT_EQ(again.status, 200) << again.raw;
  EXPECT_EQ(again.body["state"], before);
}

TEST_F(ServerDataCentre, WipeKeepsAccountsAuditAndSettingsAndCanReloadTheDemo) {
  fill();
  auto wiped =
      call("POST", "/api/datacenter/wipe", json{{"confirm", "BORRAR"}, {"reloadDemo", true}});
  ASSERT_EQ(wiped.status, 200) << wiped.raw;
  EXPECT_EQ(wiped.body["demo"], true);
  const json& s = wiped.body["state"];
  EXPECT_GE(s["positions"].size(), 20u);
  EXPECT_TRUE(s["candidates"].empty());
  EXPECT_TRUE(s["blockedCvFiles"].empty());
  EXPECT_EQ(s["companyName"], "Minera Prueba S.A.");
  EXPECT_EQ(server_.call("GET", "/api/auth/me", std::nullopt, user_).status, 200);
  auto audit = call("GET", "/api/audit?action=datacenter.");
  EXPECT_EQ(audit.body["items"][0]["action"], "datacenter.wipe");
  EXPECT_GT(call("GET", "/api/audit?action=cv.").body["total"], 0);
  json status = call("GET", "/api/datacenter/status").body;
  EXPECT_EQ(status["candidatesCount"], 0);
  EXPECT_EQ(status["criteriaCount"], 4);
  EXPECT_EQ(status["totalRecords"],
            status["vacanciesCount"].get<int>() + status["boardsCount"].get<int>() + 4);
  EXPECT_TRUE(status["lastSavedAt"].is_string());
}

// After a delete and a re-upload under the same name, the backup's record names a path that
// holds another person's CV: the restored record finds its file missing instead, and the
// file no restored record owns is moved aside, not lost.
TEST_F(ServerDataCentre, RestoreNeverServesAnotherPersonsFileUnderARecord) {
  const std::string scoop = position("Operador de Scoop");
  const std::string bumeran = source("Bumeran");
  auto ana = upload("cv.txt", "Ana Flores\nDNI 40000001\n", scoop, bumeran);
  ASSERT_EQ(ana.status, 200) << ana.raw;
  const std::string ana_file = ana.body["result"]["cvFileId"];
  const json backup = call("GET", "/api/datacenter/backup").body;
  ASSERT_EQ(call("DELETE", "/api/cv-files/" + ana_file).status, 200);
  auto luis = upload("cv.txt", "Luis Apaza\nDNI 40000002\n", scoop, bumeran);
  ASSERT_EQ(luis.status, 200) << luis.raw;

  auto restored = call("POST", "/api/datacenter/restore",
                       json{{"confirm", "RESTAURAR"}, {"backup", backup}});
  ASSERT_EQ(restored.status, 200) << restored.raw;
  const std::string ana_candidate = ana.body["result"]["candidateId"];
  EXPECT_EQ(candidate(restored.body["state"], ana_candidate)["cvMissing"], true);
  auto download = call("GET", "/api/cv-files/" + ana_file + "/download");
  EXPECT_EQ(download.status, 404);
  EXPECT_EQ(download.raw.find("Luis Apaza"), std::string::npos);

  size_t aside = 0;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(server_.data_dir() / "apartados")) {
    if (!entry.is_regular_file()) continue;
    ++aside;
    std::ifstream in(entry.path());
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("Luis Apaza"), std::string::npos);
  }
  EXPECT_EQ(aside, 1u);
}

struct Refused {
  std::string name;
  std::string path;
  bool admin;
  json body;
  int status;
};

// Filled once; every case is refused and checks that the data stayed as it was.
class ServerDataCentreRefusals : public OneServerPerSuite<ServerDataCentre>,
                                 public ::testing::WithParamInterface<Refused> {
 protected:
  void SetUp() override {
    if (state()["candidates"].empty()) fill();
  }
};

TEST_P(ServerDataCentreRefusals, LeaveTheDataAsItWas) {
  const auto& c = GetParam();
  const json before = state();
  json body = c.body;
  if (body.contains("backup") && body["backup"] == "@current") {
    body["backup"] = call("GET", "/api/datacenter/backup").body;
  }
  if (body.contains("edit") || body.contains("erase")) {
    json backup = call("GET", "/api/datacenter/backup").body;
    const json edits = body.value("edit", json::object());
    for (const auto& [pointer, value] : edits.items()) {
      // "@/" stands for the member's own value followed by "/".
      backup["data"][json::json_pointer(pointer)] =
          value == "@/" ? json(backup["data"][json::json_pointer(pointer)].get<std::string>() + "/")
                        : value;
    }
    if (body.contains("erase")) backup["data"].erase(body["erase"].get<std::string>());
    body = {{"confirm", "RESTAURAR"}, {"backup", backup}};
  }
  auto r = server_.call("POST", c.path, body, c.admin ? token_ : user_);
  EXPECT_EQ(r.status, c.status) << r.raw;
  EXPECT_TRUE(r.body.contains("detail")) << r.raw;
  EXPECT_EQ(state(), before);
  EXPECT_EQ(state()["candidates"].back()["cvMissing"], false);
}

INSTANTIATE_TEST_SUITE_P(
    OneServer, ServerDataCentreRefusals,
    ::testing::Values(
        Refused{"wipe_not_admin", "/api/datacenter/wipe", false, {{"confirm", "BORRAR"}}, 403},
        Refused{"restore_not_admin",
                "/api/datacenter/restore",
                false,
                {{"confirm", "RESTAURAR"}, {"backup", "@current"}},
                403},
        Refused{"wipe_lower_case", "/api/datacenter/wipe", true, {{"confirm", "borrar"}}, 422},
        Refused{"restore_no_word", "/api/datacenter/restore", true, {{"backup", "@current"}}, 422},
        Refused{"version_2",
                "/api/datacenter/restore",
                true,
                {{"confirm", "RESTAURAR"}, {"backup", {{"version", 2}, {"data", json::object()}}}},
                422},
        Refused{"data_null",
                "/api/datacenter/restore",
                true,
                {{"confirm", "RESTAURAR"}, {"backup", {{"version", 1}, {"data", nullptr}}}},
                422},
        Refused{"application_without_person",
                "/api/datacenter/restore",
                true,
                {{"edit", {{"/applications/0/personId", "999"}}}},
                422},
        Refused{"path_out_of_tree",
                "/api/datacenter/restore",
                true,
                {{"edit", {{"/cvFiles/0/storedPath", "rrhh/../../etc/passwd"}}}},
                422},
        Refused{"folder_with_dots",
                "/api/datacenter/restore",
                true,
                {{"edit", {{"/positions/4/folderName", ".."}}}},
                422},
        Refused{"unknown_decision",
                "/api/datacenter/restore",
                true,
                {{"edit", {{"/applications/0/decision", "Despedido"}}}},
                422},
        Refused{"repeated_id",
                "/api/datacenter/restore",
                true,
                {{"edit", {{"/sources/1/id", "1"}}}},
                422},
        Refused{"positions_in_a_cycle",
                "/api/datacenter/restore",
                true,
                {{"edit", {{"/positions/0/parentId", "2"}}}},
                422},
        // A restore replaces every record: a backup missing a list would erase that kind.
        Refused{"data_empty",
                "/api/datacenter/restore",
                true,
                {{"confirm", "RESTAURAR"}, {"backup", {{"version", 1}, {"data", json::object()}}}},
                422},
        Refused{"without_cv_files", "/api/datacenter/restore", true, {{"erase", "cvFiles"}}, 422},
        Refused{"without_settings", "/api/datacenter/restore", true, {{"erase", "settings"}}, 422},
        Refused{"path_with_trailing_slash",
                "/api/datacenter/restore",
                true,
                {{"edit", {{"/cvFiles/0/storedPath", "@/"}}}},
                422},
        Refused{"last_record_wrong",
                "/api/datacenter/restore",
                true,
                {{"edit", {{"/tests", json::array({{{"id", "1"}}})}}}},
                422}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace trevanto::server::testing
