/*
 * Tests the personal-data rights end to end: exporting a person's data, erasing it, blocking an
 * erased CV from coming back, re-erasing after a restore, and erasing by retention period. The
 * fixture creates one applicant with distinctive name, email, document and CV text. A plain byte
 * search of the database, its log, the CV folder and several API answers then shows whether any of
 * it survives. The retention suite runs on a server clock the test moves forward.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "domain/cv_files.hpp"
#include "test_server.hpp"
#include "zip_members.hpp"

namespace trevanto::server::testing {
namespace {

using nlohmann::json;

// Zacarías and his data, as distinct from anything else the server holds.
const char* const kName = "Zacarías Quispe Huamaní";
// Each value is distinctive enough that a byte search finds only this applicant's data.
const char* const kEmail = "zacarias.quispe@correo.pe";
const char* const kDocument = "70123456";
// Also hashed and uploaded again in the erased-CV test, so it must match the first upload byte for
// byte.
const char* const kCv = "Zacarías Quispe Huamaní\nOperador de scoop, 6 años en Cerro Verde\n";

// Reads in binary so that text stored inside database pages is found as raw bytes.
std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The signed-in user is the administrator.
class ServerPersonalData : public ServerTest {
 protected:
  using ServerTest::ServerTest;

  // Zacarías applies with a CV, his data is completed and his application rejected.
  void SetUp() override {
    // upload_cv returns the application id; an empty id means the upload failed, and nothing else
    // could run.
    application_ = upload_cv("CV Zacarias Quispe.txt", kCv);
    ASSERT_FALSE(application_.empty());
    // The person id, not the application id, is what the export and erase endpoints take.
    person_ = candidate(application_)["personId"];
    auto edited = call("PATCH", "/api/persons/" + person_,
                       json{{"fullName", kName}, {"email", kEmail}, {"documentId", kDocument}});
    ASSERT_EQ(edited.status, 200) << edited.raw;
    // The rejection adds a decision note that must later vanish along with the person.
    ASSERT_EQ(call("POST", "/api/candidates/" + application_ + "/decision",
                   json{{"decision", "Rechazado"}, {"managerNotes", "Sin licencia"}})
                  .status,
              200);
  }

  // Only the exact word ELIMINAR confirms; the erasure test shows the lowercase form is refused
  // with 422.
  Reply erase(const std::string& word = "ELIMINAR") const {
    return call("POST", "/api/persons/" + person_ + "/erase", json{{"confirm", word}});
  }

  // Every place the person's data could stay: the database and its log, the CV folder, the
  // state, a backup and the audit log as the screen and its export give it.
  std::vector<std::string> places_holding(const std::string& text) const {
    // Returns the name of every place where the text was found, so an empty vector means no trace
    // remains.
    std::vector<std::string> found;
    const auto dir = server_.data_dir();
    // The write-ahead log is searched too, since committed rows can stay there before they reach
    // the main database file.
    for (const char* file : {"trevanto.db", "trevanto.db-wal"}) {
      if (file_text(dir / file).find(text) != std::string::npos) found.push_back(file);
    }
    // Walks the CV folder recursively and reads regular files only.
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir / "rrhh")) {
      if (e.is_regular_file() && file_text(e.path()).find(text) != std::string::npos) {
        found.push_back(e.path().string());
      }
    }
    // Searches the raw response text, so JSON, the backup and the CSV export are all covered.
    for (const char* path : {"/api/state", "/api/datacenter/backup", "/api/audit?limit=500",
                             "/api/audit/export.csv"}) {
      if (call("GET", path).raw.find(text) != std::string::npos) found.push_back(path);
    }
    return found;
  }

  std::string application_, person_;
};

// The zip holds exactly two members: the JSON record and the CV, stored under the path the record
// gives it. The record includes the audit entries written by the fixture's edit and decision. The
// export is itself audited once, and an unknown person is 404.
TEST_F(ServerPersonalData, ExportHoldsTheRecordTheApplicationTheAuditAndTheCv) {
  auto r = call("GET", "/api/persons/" + person_ + "/export");
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.header("Content-Type"), "application/zip");
  EXPECT_NE(r.header("Content-Disposition").find("Datos_"), std::string::npos);
  const Members members = unzip(r.raw);
  ASSERT_EQ(members.size(), 2u);
  const json data = json::parse(members.at("datos.json"));
  EXPECT_EQ(data["person"]["fullName"], kName);
  EXPECT_EQ(data["person"]["documentId"], kDocument);
  ASSERT_EQ(data["applications"].size(), 1u);
  EXPECT_EQ(data["applications"][0]["decision"], "Rechazado");
  EXPECT_EQ(data["applications"][0]["managerNotes"], "Sin licencia");
  std::set<std::string> actions;
  for (const auto& e : data["auditEntries"]) actions.insert(e["action"]);
  EXPECT_TRUE(actions.contains("person.update")) << data["auditEntries"];
  EXPECT_TRUE(actions.contains("candidate.decision")) << data["auditEntries"];
  const std::string cv_path = data["cvFiles"][0]["storedPath"];
  EXPECT_EQ(members.at(cv_path), kCv);
  EXPECT_EQ(audit("person.export").size(), 1u);
  EXPECT_EQ(call("GET", "/api/persons/999999/export").status, 404);
}

// Checking first that the email is found proves the search works, so the later empty results mean
// something.
TEST_F(ServerPersonalData, ErasureLeavesNoTraceOfThePerson) {
  EXPECT_FALSE(places_holding(kEmail).empty());
  EXPECT_EQ(erase("eliminar").status, 422);
  auto r = erase();
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_TRUE(find(r.body["state"]["candidates"], "personId", person_).is_null());
  EXPECT_EQ(r.body["erased"]["applications"], 1);
  EXPECT_EQ(r.body["erased"]["cvFiles"], 1);
  // Every string is checked in every place, including a fragment of the CV text and the decision
  // note.
  for (const char* text : {kName, kEmail, kDocument, "Cerro Verde", "Sin licencia"}) {
    EXPECT_EQ(places_holding(text), std::vector<std::string>()) << text;
  }
  // The log keeps what was done and when, without who it was done to.
  const json erased = audit("person.erased");
  ASSERT_EQ(erased.size(), 1u);
  EXPECT_EQ(erased[0]["details"]["applications"], 1);
  EXPECT_EQ(audit("person.update").size(), 1u);
  EXPECT_EQ(erase().status, 404);
}

// The hash of an erased CV is kept and blocks that exact content. A new upload is refused with
// code erased, the batch check reports it, and the list shows it. Only after the hash is removed
// from the list does the upload succeed; removing it again is 404.
TEST_F(ServerPersonalData, AnErasedCvIsRefusedUntilAnAdministratorLetsItBack) {
  const std::string sha256 = sha256_hex(kCv);
  ASSERT_EQ(erase().status, 200);
  auto again = upload("otra copia.txt", kCv);
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(again.body["detail"]["code"], "erased") << again.raw;
  const std::string position = state()["positions"][0]["id"];
  auto checked = call("POST", "/api/cv-files/check",
                      json{{"items", {{{"sha256", sha256}, {"positionId", position}}}}});
  EXPECT_EQ(checked.body["results"][0]["status"], "erased") << checked.raw;
  EXPECT_EQ(call("GET", "/api/privacy/erased-cvs").body["items"][0]["sha256"], sha256);

  ASSERT_EQ(call("DELETE", "/api/privacy/erased-cvs/" + sha256).status, 200);
  EXPECT_EQ(upload("otra copia.txt", kCv).status, 200);
  EXPECT_EQ(call("DELETE", "/api/privacy/erased-cvs/" + sha256).status, 404);
}

// Both backups are taken before the erasure and still contain the person. Restoring either the zip
// archive or the JSON backup reports one person erased again. The person is absent afterwards, and
// so is the CV text.
TEST_F(ServerPersonalData, RestoringAnOlderBackupErasesThePersonAgain) {
  const auto archive = call("GET", "/api/datacenter/backup/complete").raw;
  const auto json_backup = call("GET", "/api/datacenter/backup").body;
  ASSERT_EQ(erase().status, 200);
  // The archive is sent as a raw zip body, so its confirmation goes in the query. The JSON restore
  // carries it in the body.
  auto restored = server_.send("POST", "/api/datacenter/restore?confirm=RESTAURAR", archive,
                               token_, {}, "application/zip");
  ASSERT_EQ(restored.status, 200) << restored.raw;
  EXPECT_EQ(restored.body["reErased"], 1);
  EXPECT_TRUE(find(state()["candidates"], "personId", person_).is_null());
  EXPECT_EQ(places_holding(kCv), std::vector<std::string>());

  auto from_json = call("POST", "/api/datacenter/restore",
                        json{{"confirm", "RESTAURAR"}, {"backup", json_backup}});
  ASSERT_EQ(from_json.status, 200) << from_json.raw;
  EXPECT_EQ(from_json.body["reErased"], 1);
  EXPECT_TRUE(find(state()["candidates"], "personId", person_).is_null());
}

// People that a retention of six months takes, on the server's clock.
class ServerRetention : public ClockedServerTest {
 protected:
  json preview() const { return call("GET", "/api/privacy/retention-preview").body; }
  static std::set<std::string> ids(const json& preview) {
    std::set<std::string> out;
    for (const auto& p : preview["persons"]) out.insert(p["id"]);
    return out;
  }
  // The CV text begins with the file name, so each person's CV is distinct. An empty decision
  // leaves the application pending.
  std::string person_with(const std::string& file, const std::string& decision) const {
    const std::string id = upload_cv(file, file + "\nPostulante\n");
    if (!decision.empty()) {
      EXPECT_EQ(call("POST", "/api/candidates/" + id + "/decision", json{{"decision", decision}})
                    .status,
                200);
    }
    return candidate(id)["personId"];
  }
  // Sessions end a week after sign-in however they are used: months later, sign in again.
  void months_pass(int months) {
    clock_.advance(std::chrono::days(31 * months));
    token_ = server_.call("POST", "/api/auth/login",
                          json{{"email", "ana@minera.pe"}, {"password", "clave-segura-1"}})
                 .body.value("accessToken", "");
  }
};

// With retention at 0, nobody is listed. Once it is set to 6 months, a person rejected just now is
// not listed yet. Seven months later the rejected and pending people are listed and the approved
// one is not.
TEST_F(ServerRetention, PreviewThenApplyErasesExactlyThePreviewedPeople) {
  const std::string rejected = person_with("Rechazada Uno.txt", "Rechazado");
  const std::string pending = person_with("Pendiente Dos.txt", "");
  const std::string approved = person_with("Aprobada Tres.txt", "Aprobado");
  EXPECT_EQ(preview()["retentionMonths"], 0);
  EXPECT_TRUE(preview()["persons"].empty());
  ASSERT_EQ(call("PATCH", "/api/settings", json{{"retentionMonths", 6}}).status, 200);
  EXPECT_FALSE(ids(preview()).contains(rejected));

  months_pass(7);
  json before = preview();
  EXPECT_TRUE(ids(before).contains(rejected));
  EXPECT_TRUE(ids(before).contains(pending));
  EXPECT_FALSE(ids(before).contains(approved));

  // Touched in between, the pending one leaves the list: the old preview is refused.
  const std::string pending_app = find(state()["candidates"], "personId", pending)["id"];
  // Approving the pending person changes the list, so the digest of the earlier preview no longer
  // matches and the apply is refused.
  ASSERT_EQ(call("POST", "/api/candidates/" + pending_app + "/decision",
                 json{{"decision", "Aprobado"}})
                .status,
            200);
  auto refused = call("POST", "/api/privacy/retention",
                      json{{"confirm", "ELIMINAR"}, {"digest", before["digest"]}});
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(refused.body["detail"]["code"], "preview_changed");

  const json now = preview();
  // Applied with the current digest, the erased count equals that preview's size. The approved
  // people, including the one approved along the way, remain, and a new preview is empty.
  auto applied =
      call("POST", "/api/privacy/retention", json{{"confirm", "ELIMINAR"}, {"digest", now["digest"]}});
  ASSERT_EQ(applied.status, 200) << applied.raw;
  EXPECT_EQ(applied.body["erased"], now["persons"].size());
  std::set<std::string> left;
  for (const auto& c : applied.body["state"]["candidates"]) left.insert(c["personId"]);
  EXPECT_FALSE(left.contains(rejected));
  EXPECT_TRUE(left.contains(pending));
  EXPECT_TRUE(left.contains(approved));
  EXPECT_TRUE(preview()["persons"].empty());
}

// With no period set, even a matching digest is refused with 409. A period of 121 months is
// refused outright.
TEST_F(ServerRetention, WithoutAPeriodNothingIsErased) {
  auto r = call("POST", "/api/privacy/retention",
                json{{"confirm", "ELIMINAR"}, {"digest", preview()["digest"]}});
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(call("PATCH", "/api/settings", json{{"retentionMonths", 121}}).status, 422);
}

}  // namespace
}  // namespace trevanto::server::testing
