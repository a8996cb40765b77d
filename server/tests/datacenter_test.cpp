/*
 * Tests the data centre endpoints (backup, wipe, restore and status) and how they affect audit
 * entries, the last-saved time and CV files on disk. ServerDataCentre::fill() builds a small,
 * varied data set through the public API. Tests then compare /api/state snapshots from before and
 * after an operation, ignoring stateVersion and, where files went away, cvMissing.
 * ServerLargeRestore raises the restore body limit through ServerConfig and pads a real backup
 * with megabyte-sized criteria. The parameterised refusals share one filled server; each one
 * checks that a refused request answers with a detail and leaves the snapshot unchanged.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <functional>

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
    // teachAi with a title and rule records a taught criterion with the approval. The second
    // decision, against the requirement, is the hire.
    json decision = {{"decision", "Aprobado"},
                     {"teachAi", true},
                     {"criterionTitle", "Altura"},
                     {"criterionRule", "Valora 4 000 m."}};
    ASSERT_EQ(call("POST", "/api/candidates/" + id + "/decision", decision).status, 200);
    ASSERT_EQ(call("POST", "/api/candidates/" + id + "/decision",
                   json{{"decision", "Contratado"}, {"requirementId", req}})
                  .status,
              200);
    // The first upload stays; the second is deleted at once. The data thus holds a live CV file
    // and a deleted one, and a wipe has exactly one file to move aside.
    ASSERT_EQ(upload("cv rosa.txt", kKept, scoop, bumeran).status, 200);
    auto gone = upload("otro.txt", "Luis Apaza\n", scoop, bumeran);
    ASSERT_EQ(gone.status, 200);
    ASSERT_EQ(call("DELETE", "/api/cv-files/" + gone.body["result"]["cvFileId"].get<std::string>())
                  .status,
              200);
  }

  // The records as the snapshot shows them, whatever its version.
  static json without_version(json s) {
    // Drops stateVersion so two snapshots compare equal when only their version differs.
    s.erase("stateVersion");
    return s;
  }
  static json without_cv_missing(json s) {
    // A restore brings records back without their files, so cvMissing is removed from every
    // candidate before comparing.
    for (auto& c : s["candidates"]) c.erase("cvMissing");
    return without_version(s);
  }

  static constexpr const char* kKept = "Rosa Quispe Mamani\nDNI 41234567\n";
  // Signed in while the fixture is built, so every test has a non-administrator session ready.
  std::string user_ = sign_in("recluta@minera.pe");
};

TEST_F(ServerDataCentre, BackupWipeRestoreGivesBackTheSameSnapshot) {
  fill();
  const json before = state();
  auto backup = call("GET", "/api/datacenter/backup");
  ASSERT_EQ(backup.status, 200);
  // The backup states format version 1. Its download name uses the UTF-8 filename* form of
  // Content-Disposition.
  EXPECT_EQ(backup.body["version"], 1);
  EXPECT_NE(backup.header("Content-Disposition").find("filename*=UTF-8''"), std::string::npos);
  // Accounts, sessions and the audit log stay out of a backup; the wipe test relies on them
  // surviving.
  for (const char* kept_out : {"users", "sessions", "auditLog"}) {
    EXPECT_FALSE(backup.body["data"].contains(kept_out)) << kept_out;
  }

  auto wiped =
      call("POST", "/api/datacenter/wipe", json{{"confirm", "BORRAR"}, {"reloadDemo", false}});
  ASSERT_EQ(wiped.status, 200) << wiped.raw;
  // One file: the kept CV. The other was deleted in fill() and is not counted.
  EXPECT_EQ(wiped.body["deletedFiles"], 1);
  EXPECT_EQ(wiped.body["demo"], false);
  // Two applications, one from the manual candidate and one from the kept upload.
  EXPECT_EQ(wiped.body["counts"]["applications"], 1 + 1);
  EXPECT_TRUE(wiped.body["state"]["positions"].empty());
  EXPECT_TRUE(wiped.body["state"]["candidates"].empty());
  EXPECT_EQ(wiped.body["state"]["companyName"], "Minera Prueba S.A.");
  EXPECT_TRUE(std::filesystem::is_empty(server_.data_dir() / "rrhh"));
  // The wiped CV went aside, not away.
  const auto aside = files_under(server_.data_dir(), "apartados");
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(aside.begin()->second, kKept);

  auto restored = call("POST", "/api/datacenter/restore",
                       json{{"confirm", "RESTAURAR"}, {"backup", backup.body}});
  ASSERT_EQ(restored.status, 200) << restored.raw;
  // The answer has the counts; the interface loads the snapshot after.
  EXPECT_FALSE(restored.body.contains("state"));
  EXPECT_EQ(restored.body["counts"]["applications"], 2);
  // The files went with the wipe; the records come back and say so until the file returns.
  const json after = state();
  // Apart from cvMissing, the restored snapshot equals the one from before the wipe.
  EXPECT_EQ(without_cv_missing(after), without_cv_missing(before));
  const json& candidates = after["candidates"];
  ASSERT_EQ(candidates.size(), 2u);
  // The second candidate is the uploaded one, whose file went aside in the wipe.
  EXPECT_EQ(candidates[1]["cvMissing"], true);

  // Uploading the same bytes again, even under another source, ties the file back to the record.
  // The snapshot then equals the original, cvMissing included.
  auto again = upload("cv rosa.txt", kKept, position("Operador de Scoop"), source("LinkedIn"));
  ASSERT_EQ(again.status, 200) << again.raw;
  EXPECT_EQ(without_version(again.body["state"]), without_version(before));
}

TEST_F(ServerDataCentre, WipeKeepsAccountsAuditAndSettingsAndCanReloadTheDemo) {
  fill();
  auto wiped =
      call("POST", "/api/datacenter/wipe", json{{"confirm", "BORRAR"}, {"reloadDemo", true}});
  ASSERT_EQ(wiped.status, 200) << wiped.raw;
  EXPECT_EQ(wiped.body["demo"], true);
  const json& s = wiped.body["state"];
  // The demo brings positions (at least twenty) but no candidates and no blocked files. The
  // company name set in fill() remains.
  EXPECT_GE(s["positions"].size(), 20u);
  EXPECT_TRUE(s["candidates"].empty());
  EXPECT_TRUE(s["blockedCvFiles"].empty());
  EXPECT_EQ(s["companyName"], "Minera Prueba S.A.");
  // The recruiter's session from before the wipe still answers, so sessions are untouched.
  EXPECT_EQ(server_.call("GET", "/api/auth/me", std::nullopt, user_).status, 200);
  auto audit = call("GET", "/api/audit?action=datacenter.");
  // The audit lists newest first, so the wipe is the latest datacenter entry. Entries from
  // fill()'s CV actions also remain.
  EXPECT_EQ(audit.body["items"][0]["action"], "datacenter.wipe");
  EXPECT_GT(call("GET", "/api/audit?action=cv.").body["total"], 0);
  json status = call("GET", "/api/datacenter/status").body;
  EXPECT_EQ(status["candidatesCount"], 0);
  // After the demo reload there are four criteria and no candidates. The total equals vacancies
  // plus boards plus those four.
  EXPECT_EQ(status["criteriaCount"], 4);
  EXPECT_EQ(status["totalRecords"],
            status["vacanciesCount"].get<int>() + status["boardsCount"].get<int>() + 4);
  EXPECT_TRUE(status["lastSavedAt"].is_string());
}

// Downloads, exports, backups and sign-ins read the data; only a change moves the time.
class ServerLastMovement : public ClockedServerTest {
 protected:
  // Returns an empty string when the status has no lastSavedAt, so a missing value fails the
  // comparisons.
  std::string last_saved() const {
    return call("GET", "/api/datacenter/status").body.value("lastSavedAt", "");
  }
};

// clock_ is set by the test, so each expected time is exactly the clock at the change. Reports,
// exports, the backup, state, audit reads, a new sign-in and a login leave the time as it was
// after registering.
TEST_F(ServerLastMovement, MovesOnlyWhenDataChanged) {
  ASSERT_EQ(call("PATCH", "/api/settings", json{{"companyName", "Minera Uno"}}).status, 200);
  const std::string changed = last_saved();
  EXPECT_EQ(changed, iso_utc(clock_.now()));

  clock_.advance(std::chrono::minutes(5));
  const std::string candidate = register_candidate({{"fullName", "Pedro Ramos"}});
  const std::string after_register = last_saved();
  EXPECT_EQ(after_register, iso_utc(clock_.now()));

  clock_.advance(std::chrono::minutes(5));
  for (const std::string& path : std::vector<std::string>{
           "/api/reports/admin-doc", "/api/reports/candidates-csv", "/api/reports/kpis-csv",
           "/api/reports/candidate/" + candidate + "/doc", "/api/datacenter/backup",
           "/api/audit/export.csv", "/api/state", "/api/audit"}) {
    EXPECT_EQ(call("GET", path).status, 200) << path;
  }
  EXPECT_FALSE(sign_in("otra@minera.pe").empty());
  EXPECT_EQ(server_
                .call("POST", "/api/auth/login",
                      json{{"email", "otra@minera.pe"}, {"password", "clave-segura-1"}})
                .status,
            200);
  EXPECT_EQ(last_saved(), after_register);
  // A changing call that changes nothing (or is refused) leaves it too.
  call("POST", "/api/ai/queue/retry-errors");
  EXPECT_EQ(call("PATCH", "/api/settings", json{{"companyName", ""}}).status, 422);
  EXPECT_EQ(last_saved(), after_register);

  ASSERT_EQ(call("PATCH", "/api/settings", json{{"companyName", "Minera Dos"}}).status, 200);
  EXPECT_EQ(last_saved(), iso_utc(clock_.now()));
}

// Each action group of the audit screen's filter has entries to show.
TEST_F(ServerDataCentre, TaughtCriteriaAndAuditExportsHaveEntriesOfTheirOwn) {
  // No criterion entries before fill(), so the single entry afterwards is the one taught there.
  EXPECT_EQ(audit("criterion.").size(), 0u);
  fill();
  const json taught = audit("criterion.");
  ASSERT_EQ(taught.size(), 1u) << taught;
  EXPECT_EQ(taught[0]["action"], "criterion.taught");
  EXPECT_EQ(taught[0]["entityType"], "criterion");
  EXPECT_EQ(taught[0]["details"]["title"], "Altura");
  EXPECT_EQ(taught[0]["details"]["rule"], "Valora 4 000 m.");
  EXPECT_NE(taught[0]["summary"].get<std::string>().find("Altura"), std::string::npos);
  const json criteria = call("GET", "/api/datacenter/backup").body["data"]["criteria"];
  // The audit entry's entityId is the id that the backup gives the taught criterion.
  EXPECT_EQ(taught[0]["entityId"], find(criteria, "title", "Altura")["id"]);
  // The decision keeps its own entry beside it.
  const json decisions = call("GET", "/api/audit?action=candidate.decision").body["items"];
  ASSERT_EQ(decisions.size(), 2u);
  // Index 1 is the earlier decision, the approval that taught the criterion.
  EXPECT_EQ(decisions[1]["details"]["criterionTitle"], "Altura");

  // No export entries exist until the CSV below is downloaded; the download records one, with its
  // filter.
  EXPECT_EQ(audit("audit.").size(), 0u);
  auto csv = call("GET", "/api/audit/export.csv?action=cv.");
  ASSERT_EQ(csv.status, 200);
  const json exported = audit("audit.");
  ASSERT_EQ(exported.size(), 1u);
  EXPECT_EQ(exported[0]["action"], "audit.export");
  EXPECT_EQ(exported[0]["details"]["filters"]["action"], "cv.");
  const auto lines = std::count(csv.raw.begin(), csv.raw.end(), '\n');
  // The rows count leaves out the header: each line of the CSV ends in a newline, so lines minus
  // one gives the data rows.
  EXPECT_EQ(exported[0]["details"]["rows"], lines - 1);
  EXPECT_EQ(exported[0]["userName"], "Ana Torres");
  // An export of everything lists the earlier export too.
  EXPECT_NE(call("GET", "/api/audit/export.csv").raw.find("audit.export"), std::string::npos);
}

// The restore limit is raised to 24 MiB; the 17 MiB limit of every other call is kept.
ServerConfig restore_up_to_24_mib() {
  ServerConfig config;
  config.max_restore_bytes = 24 * 1024 * 1024;
  return config;
}

// A large installation's backup outgrows the 17 MiB of every other call.
class ServerLargeRestore : public ServerTest {
 protected:
  ServerLargeRestore() : ServerTest(restore_up_to_24_mib()) {}

  // The current backup made `mib` MiB larger by criteria with long rules.
  json padded_backup(size_t mib) const {
    json backup = call("GET", "/api/datacenter/backup").body;
    json& criteria = backup["data"]["criteria"];
    const json model = criteria.at(0);
    for (size_t i = 0; i < mib; ++i) {
      json c = model;
      c["id"] = std::to_string(9000 + i);
      c["rule"] = std::string(1024 * 1024, 'x');
      criteria.push_back(c);
    }
    return backup;
  }

  // The error_code overload makes a missing incoming folder count as zero instead of throwing.
  size_t files_in_incoming() const {
    std::error_code ec;
    size_t n = 0;
    for ([[maybe_unused]] const auto& e :
         std::filesystem::directory_iterator(server_.data_dir() / "incoming", ec)) {
      ++n;
    }
    return n;
  }
};

TEST_F(ServerLargeRestore, TakesABodyPastTheRequestLimitUpToItsOwn) {
  const std::string id = register_candidate({{"fullName", "Pedro Ramos"}});
  // About 20 MiB of padding: past the 17 MiB general limit, under the 24 MiB restore limit.
  const json backup = padded_backup(20);
  ASSERT_EQ(call("POST", "/api/datacenter/wipe", json{{"confirm", "BORRAR"}}).status, 200);
  auto r =
      call("POST", "/api/datacenter/restore", json{{"confirm", "RESTAURAR"}, {"backup", backup}});
  ASSERT_EQ(r.status, 200) << r.raw.substr(0, 300);
  EXPECT_EQ(state()["candidates"][0]["id"], id);
  // A restore that worked leaves nothing behind in incoming.
  EXPECT_EQ(files_in_incoming(), 0u);

  // Past its own limit the restore is refused whole, and the body is not kept.
  auto over = call("POST", "/api/datacenter/restore",
                   json{{"confirm", "RESTAURAR"}, {"backup", padded_backup(25)}});
  EXPECT_EQ(over.status, 413);
  EXPECT_TRUE(over.body.contains("detail")) << over.raw.substr(0, 300);
  EXPECT_EQ(state()["candidates"].size(), 1u);
  EXPECT_EQ(files_in_incoming(), 0u);

  // Every other call keeps its limit.
  auto other =
      call("PATCH", "/api/settings", json{{"companyName", std::string(18 * 1024 * 1024, 'x')}});
  EXPECT_EQ(other.status, 413);
}

TEST_F(ServerLargeRestore, OnlyAnAdministratorsRestoreIsRead) {
  const std::string recruiter = sign_in("recluta@minera.pe");
  json body = {{"confirm", "RESTAURAR"}, {"backup", padded_backup(0)}};
  // A recruiter gets 403 and an anonymous call gets 401; in neither case is the padded body left
  // in incoming.
  auto r = server_.call("POST", "/api/datacenter/restore", body, recruiter);
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(files_in_incoming(), 0u);
  auto anonymous = server_.call("POST", "/api/datacenter/restore", body);
  EXPECT_EQ(anonymous.status, 401);
  // A malformed streamed body gets the usual answer.
  auto broken = server_.send("POST", "/api/datacenter/restore", "{\"confirm\": ", token_);
  EXPECT_EQ(broken.status, 422);
  auto deep = server_.send("POST", "/api/datacenter/restore", std::string(5000, '['), token_);
  EXPECT_EQ(deep.status, 422);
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
  // The restored record reports its file missing. Its download is 404 and has none of the second
  // person's text.
  EXPECT_EQ(candidate(state(), ana_candidate)["cvMissing"], true);
  auto download = call("GET", "/api/cv-files/" + ana_file + "/download");
  EXPECT_EQ(download.status, 404);
  EXPECT_EQ(download.raw.find("Luis Apaza"), std::string::npos);

  // Only regular files are counted, so the stamp and tree folders under apartados are skipped.
  size_t aside = 0;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(server_.data_dir() / "apartados")) {
    if (!entry.is_regular_file()) continue;
    ++aside;
    const std::string text = file_bytes(entry.path());
    EXPECT_NE(text.find("Luis Apaza"), std::string::npos);
  }
  // The second person's CV, owned by no restored record, is the one file moved aside.
  EXPECT_EQ(aside, 1u);
}

// Set-aside folders past their days go by themselves, each in the audit log; newer ones,
// and folders the server did not name, stay.
TEST(ServerSetAside, FoldersPastTheirDaysGoAtStart) {
  char pattern[] = "/tmp/trevanto-apartados-XXXXXX";
  const std::filesystem::path data = mkdtemp(pattern);
  // Twenty-nine days old, inside the 30 kept. Removing every non-alphanumeric character turns the
  // ISO time into the compact form of the 2020 stamp.
  std::string recent = iso_utc(now() - std::chrono::hours(24 * 29));
  std::erase_if(recent, [](unsigned char c) { return !std::isalnum(c); });
  // "mios" is not a stamp, so the server leaves it whatever its age.
  const std::string stamps[] = {"20200105T050000000Z", recent, "mios"};
  for (const auto& stamp : stamps) {
    const auto folder = data / "apartados" / stamp / "rrhh" / "puesto" / "fuente";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "cv.txt") << "CV\n";
  }
  ServerConfig config;
  config.keep_set_aside_days = 30;
  TestServer server(config, data);
  const std::string token = server.sign_up();
  EXPECT_FALSE(std::filesystem::exists(data / "apartados" / "20200105T050000000Z"));
  EXPECT_TRUE(std::filesystem::exists(data / "apartados" / recent));
  EXPECT_TRUE(std::filesystem::exists(data / "apartados" / "mios"));
  const json log =
      server.call("GET", "/api/audit?action=datacenter.set_aside", std::nullopt, token).body;
  // Only the 2020 folder goes, with one audit entry. Its summary gives the stamp's date as
  // day/month/year, its file count and the age limit.
  ASSERT_EQ(log["total"], 1) << log;
  EXPECT_EQ(log["items"][0]["summary"],
            "Eliminó los CV apartados el 05/01/2020 (1 archivo): tenían más de 30 días");
}

// One refused request: name becomes the test name, admin picks the administrator's token or user_,
// and status is the expected code.
struct Refused {
  std::string name;
  std::string path;
  bool admin;
  json body;
  int status;
  // The body's text made from the JSON body's, when a case needs what JSON values cannot
  // say (blanks between members, say).
  std::function<std::string(std::string)> text = {};
  // Empty by default, and find("") is 0, so a case without says matches any answer.
  std::string says = {};  // part of the answer's text, when it matters
};

// The body's text with `blanks` spaces after the backup's "data" opens.
std::function<std::string(std::string)> blanks_in_data(size_t blanks) {
  // body.dump() writes compact JSON, so "data":{ appears as written. 8 is its length, so the
  // blanks go right after the brace.
  return [blanks](std::string text) {
    const size_t at = text.find("\"data\":{");
    return text.insert(at + 8, std::string(blanks, ' '));
  };
}

// Filled once; every case is refused and checks that the data stayed as it was.
class ServerDataCentreRefusals : public OneServerPerSuite<ServerDataCentre>,
                                 public ::testing::WithParamInterface<Refused> {
 protected:
  // OneServerPerSuite keeps one server for every case. Only the first case finds no candidates and
  // fills. Every later case is refused, so the data stays filled for them.
  void SetUp() override {
    if (state()["candidates"].empty()) fill();
  }
};

TEST_P(ServerDataCentreRefusals, LeaveTheDataAsItWas) {
  const auto& c = GetParam();
  const json before = state();
  json body = c.body;
  // "@current" is replaced with a fresh, valid backup, so the case is refused for its other reason
  // alone, as with a non-administrator.
  if (body.contains("backup") && body["backup"] == "@current") {
    body["backup"] = call("GET", "/api/datacenter/backup").body;
  }
  // Edit and erase cases start from a fresh backup and change members of data through JSON
  // pointers. The result is wrapped with the confirm word, so the altered backup is the only
  // fault.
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
  // Cases with text send the changed raw body, keeping what the JSON value cannot hold; the rest
  // send the JSON body.
  auto r = c.text ? server_.send("POST", c.path, c.text(body.dump()), c.admin ? token_ : user_)
                  : server_.call("POST", c.path, body, c.admin ? token_ : user_);
  EXPECT_EQ(r.status, c.status) << r.raw.substr(0, 300);
  EXPECT_TRUE(r.body.contains("detail")) << r.raw.substr(0, 300);
  EXPECT_NE(r.raw.find(c.says), std::string::npos) << r.raw.substr(0, 300);
  // Nothing in the snapshot changed, not even stateVersion.
  EXPECT_EQ(state(), before);
  // The last candidate still has its file, so a refused restore moved no files aside.
  EXPECT_EQ(state()["candidates"].back()["cvMissing"], false);
}

// The lambda names each test after Refused::name. The cases cover wrong roles, a missing or
// lower-case confirm word, and unknown versions. They also cover broken references, paths out of
// the tree, repeats and cycles, missing lists, unknown members, and bodies whose blanks or values
// are out of proportion to their records.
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
                422},
        // What a backup does not have is refused, not carried along unread.
        Refused{"unknown_member",
                "/api/datacenter/restore",
                true,
                {{"edit", {{"/padding", "x"}}}},
                422,
                {},
                "data.padding no es un miembro de un respaldo"},
        // A few KiB of records in 4 MiB of blanks: refused long before the end.
        Refused{"blanks_out_of_proportion",
                "/api/datacenter/restore",
                true,
                {{"edit", json::object()}},
                422,
                blanks_in_data(4 << 20),
                "desproporcionado"},
        // 300,000 numbers in one record would cost many times their text once read.
        Refused{"record_of_countless_values",
                "/api/datacenter/restore",
                true,
                {{"edit", {{"/applications/0/psychEvaluation", {{"x", std::vector<int>(300000)}}}}}},
                422,
                {},
                "applications[0] tiene demasiados valores"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace trevanto::server::testing
