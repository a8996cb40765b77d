/*
 * Tests complete backups: a zip with backup.json and every stored CV under its rrhh/ path,
 * downloaded and restored through the API. Tests compare state and stored files before and after,
 * and check that wiped or replaced files end up under apartados/. A parameterized suite alters a
 * real backup in one way per case and expects a refusal that changes no record, no file and leaves
 * the incoming folder empty. The last tests run the server program's backup and restore commands
 * on a whole data folder, including refusals that must leave no target folder behind.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <sqlite3.h>
#include <zip.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "raw_client.hpp"
#include "test_server.hpp"
#include "zip_members.hpp"

namespace trevanto::server::testing {
namespace {

using nlohmann::json;


// An archive of `members` in their name order, deflated.
std::string zip_of(const Members& members) {
  // mkstemp reserves a unique name; the descriptor is closed at once because libzip reopens the
  // path with ZIP_TRUNCATE and writes it on zip_close.
  char pattern[] = "/tmp/trevanto-zip-XXXXXX";
  const int fd = mkstemp(pattern);
  close(fd);
  int code = 0;
  zip_t* zip = zip_open(pattern, ZIP_TRUNCATE, &code);
  for (const auto& [name, content] : members) {
    // With freep 0 libzip does not own the bytes; they are read at zip_close, so `members` must
    // outlive that call.
    zip_source_t* source = zip_source_buffer(zip, content.data(), content.size(), 0);
    zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8);
  }
  zip_close(zip);
  std::ifstream in(pattern, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  // The temporary archive is removed once read, so each call leaves nothing in /tmp.
  std::filesystem::remove(pattern);
  return bytes.str();
}

class ServerCompleteBackup : public ServerTest {
 protected:
  using ServerTest::ServerTest;

  // Two CVs on the server, one with a name that needs cleaning.
  void fill() {
    ASSERT_EQ(upload("cv rosa.txt", kRosa).status, 200);
    ASSERT_EQ(upload("Luis Ápaza.txt", kLuis).status, 200);
  }

  // The archive goes as the raw body with the confirmation word in the query; tests pass another
  // word to check that it is refused.
  Reply restore(const std::string& archive, const std::string& word = "RESTAURAR") const {
    return server_.send("POST", "/api/datacenter/restore?confirm=" + word, archive, token_, {},
                        "application/zip");
  }

  // Every file under rrhh/ with its content.
  Members stored_files() const { return files_under(server_.data_dir(), "rrhh"); }

  // Every file set aside under apartados/, by its stored path (rrhh/…), with its content.
  Members set_aside_files() const {
    Members out;
    for (const auto& [path, content] : files_under(server_.data_dir(), "apartados")) {
      // A path like apartados/<folder>/rrhh/a/b.txt becomes rrhh/a/b.txt: the +1 skips the leading
      // slash. Without "/rrhh/" in the path, npos + 1 wraps to 0 and the whole path is kept.
      out[path.substr(path.find("/rrhh/") + 1)] = content;
    }
    return out;
  }

  // EXPECT rather than ASSERT, so the body is still returned and the caller's own checks report
  // too.
  std::string complete_backup() const {
    auto r = call("GET", "/api/datacenter/backup/complete");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Content-Type"), "application/zip");
    EXPECT_NE(r.header("Content-Disposition").find(".zip"), std::string::npos);
    return r.raw;
  }

  static constexpr const char* kRosa = "Rosa Quispe Mamani\nDNI 41234567\n";
  static constexpr const char* kLuis = "Luis Apaza Condori\nOperador de scoop\n";
};

TEST_F(ServerCompleteBackup, WipeThenRestoreBringsBackEveryRecordAndFile) {
  fill();
  const json before = state();
  const Members files = stored_files();
  ASSERT_EQ(files.size(), 2u);
  const std::string archive = complete_backup();
  const Members members = unzip(archive);
  // The archive declares format version 1 and holds every stored file byte for byte under its
  // stored path.
  EXPECT_EQ(json::parse(members.at("backup.json"))["version"], 1);
  for (const auto& [path, content] : files) EXPECT_EQ(members.at(path), content) << path;

  // The wipe runs only with its confirmation word.
  ASSERT_EQ(call("POST", "/api/datacenter/wipe", json{{"confirm", "BORRAR"}}).status, 200);
  ASSERT_TRUE(stored_files().empty());
  // The wipe set them aside: nothing is lost for good.
  EXPECT_EQ(set_aside_files(), files);
  auto r = restore(archive);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["files"], 2);
  json restored = state();
  restored["stateVersion"] = before["stateVersion"];  // a restore is a change of its own
  EXPECT_EQ(restored, before);
  EXPECT_EQ(stored_files(), files);
  // Downloading the first candidate's CV must give the restored file at its cvPath, so the records
  // point at the files that came back.
  const std::string id = before["candidates"][0]["cvFileId"];
  EXPECT_EQ(call("GET", "/api/cv-files/" + id + "/download").raw,
            files.at(before["candidates"][0]["cvPath"].get<std::string>()));
  EXPECT_EQ(audit("datacenter.")[0]["summary"], "Restauró un respaldo completo (2 archivos de CV)");

  // A restore replaces the files too: one uploaded since goes aside, the archive's stay.
  auto nuevo = upload("nuevo.txt", "Nadia Flores\n");
  ASSERT_EQ(nuevo.status, 200);
  ASSERT_EQ(restore(archive).status, 200);
  EXPECT_EQ(stored_files(), files);
  const std::string nuevo_path = nuevo.body["state"]["candidates"].back()["cvPath"];
  EXPECT_EQ(set_aside_files().at(nuevo_path), "Nadia Flores\n");
}

// A complete backup of another installation: every file it replaces goes aside.
TEST_F(ServerCompleteBackup, RestoreSetsAsideTheFilesItReplaces) {
  fill();
  const std::string archive = complete_backup();
  const Members files = stored_files();
  // The wipe with the demo reloaded gives records that differ from the archive's, and the upload
  // gives exactly one stored file.
  ASSERT_EQ(call("POST", "/api/datacenter/wipe", json{{"confirm", "BORRAR"}, {"reloadDemo", true}})
                .status,
            200);
  ASSERT_EQ(upload("otra.txt", "Otra instalación\n").status, 200);
  const Members others = stored_files();
  ASSERT_EQ(others.size(), 1u);
  auto r = restore(archive);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(stored_files(), files);
  // The one file present before the restore is found set aside with its content intact.
  EXPECT_EQ(set_aside_files().at(others.begin()->first), others.begin()->second);
}

// One way to spoil an archive: `make` turns a good backup's members into the bytes to restore. An
// empty `says` matches any answer, since find("") returns 0.
struct BadArchive {
  std::string name;
  std::function<std::string(Members)> make;
  int status = 422;
  std::string says = {};  // part of the answer's text, when it matters
};

// One server serves the whole suite, and every case is refused, so the state carries over
// unchanged from case to case.
class ServerBadArchives : public OneServerPerSuite<ServerCompleteBackup>,
                          public ::testing::WithParamInterface<BadArchive> {
 protected:
  void SetUp() override {
    // The two CVs are uploaded only for the first case; later cases find them already there.
    if (state()["candidates"].empty()) fill();
  }
};

TEST_P(ServerBadArchives, AreRefusedAndReplaceNothing) {
  const json before = state();
  const Members files = stored_files();
  // Each case starts from a fresh complete backup of the current state.
  const std::string bad = GetParam().make(unzip(complete_backup()));
  auto r = restore(bad);
  EXPECT_EQ(r.status, GetParam().status) << r.raw;
  EXPECT_NE(r.raw.find(GetParam().says), std::string::npos) << r.raw;
  // A refusal's detail may be a validation list or a single message.
  EXPECT_TRUE(r.body["detail"].is_array() || r.body["detail"].is_string()) << r.raw;
  json restored = state();
  restored["stateVersion"] = before["stateVersion"];  // a restore is a change of its own
  EXPECT_EQ(restored, before);
  EXPECT_EQ(stored_files(), files);
  // A refused restore must leave nothing half-unpacked in the incoming folder.
  EXPECT_TRUE(std::filesystem::is_empty(server_.data_dir() / "incoming"));
}

// The first member, in Members' order, that is not backup.json.
std::string first_cv(const Members& m) {
  for (const auto& [name, content] : m) {
    if (name != "backup.json") return name;
  }
  return "";
}

// The archive with its backup.json changed by `edit`.
std::string with_backup(Members m, const std::function<void(json&)>& edit) {
  // Only backup.json is rewritten; the CV members stay as they were, so the edit alone decides the
  // outcome.
  json backup = json::parse(m.at("backup.json"));
  edit(backup);
  m["backup.json"] = backup.dump();
  return zip_of(m);
}

INSTANTIATE_TEST_SUITE_P(
    OneServer, ServerBadArchives,
    ::testing::Values(BadArchive{"member_outside_the_store",
                                 [](Members m) {
                                   // A member name that climbs out of the store.
                                   m["../x"] = "fuera";
                                   return zip_of(m);
                                 }},
                      BadArchive{"member_of_no_record",
                                 [](Members m) {
                                   // A file under rrhh/ that no CV record names.
                                   m["rrhh/otro/puesto/x.txt"] = "nadie";
                                   return zip_of(m);
                                 }},
                      BadArchive{"digest_that_does_not_match",
                                 [](Members m) {
                                   std::string& cv = m[first_cv(m)];
                                   // Replacing the first byte keeps the size, so only the digest
                                   // can catch it; choosing Y when it is already X guarantees a
                                   // change.
                                   cv[0] = cv[0] == 'X' ? 'Y' : 'X';
                                   return zip_of(m);
                                 }},
                      BadArchive{"size_that_does_not_match",
                                 [](Members m) {
                                   // Appending bytes changes the size the record declares.
                                   m[first_cv(m)] += "más";
                                   return zip_of(m);
                                 }},
                      BadArchive{"zip_bomb",
                                 [](Members m) {
                                   // 64 MiB of zeros deflate to a few dozen KiB.
                                   m[first_cv(m)] = std::string(64 * 1024 * 1024, '\0');
                                   return zip_of(m);
                                 }},
                      BadArchive{"truncated",
                                 [](Members m) {
                                   // Cutting at half drops the zip's central directory, which sits
                                   // at the end, so the archive cannot be opened.
                                   const std::string whole = zip_of(m);
                                   return whole.substr(0, whole.size() / 2);
                                 }},
                      BadArchive{"without_backup_json",
                                 [](Members m) {
                                   m.erase("backup.json");
                                   return zip_of(m);
                                 }},
                      BadArchive{"backup_json_not_a_backup",
                                 [](Members m) {
                                   // A parseable backup.json with another version and empty data.
                                   m["backup.json"] = R"({"version": 2, "data": {}})";
                                   return zip_of(m);
                                 }},
                      BadArchive{"not_a_zip",
                                 [](Members) { return std::string("PK\x03\x04 nada más"); }},
                      // Unpacked, a file lost, zipped again: the records would lose their CVs.
                      BadArchive{"backup_json_alone",
                                 [](Members m) {
                                   // Only backup.json, so both CVs its records name are missing.
                                   return zip_of({{"backup.json", m.at("backup.json")}});
                                 },
                                 422, "le faltan 2 archivos de CV"},
                      BadArchive{"one_cv_short",
                                 [](Members m) {
                                   // One CV short: the message switches to the singular.
                                   m.erase(first_cv(m));
                                   return zip_of(m);
                                 },
                                 422, "le falta 1 archivo de CV"},
                      BadArchive{"unknown_member_in_backup_json",
                                 [](Members m) {
                                   // An unknown top-level key in backup.json is refused by name.
                                   return with_backup(m, [](json& b) { b["extra"] = 1; });
                                 },
                                 422, "«extra» no es un miembro de un respaldo"},
                      // 1 MiB of blanks inflates from a few KiB; never held, soon refused.
                      BadArchive{"backup_json_of_blanks",
                                 [](Members m) {
                                   std::string& text = m["backup.json"];
                                   // Inserted just after the opening brace, the blanks are JSON
                                   // whitespace, so the text stays valid and only its size is at
                                   // fault.
                                   text.insert(1, std::string(16 << 20, ' '));
                                   return zip_of(m);
                                 },
                                 422, "desproporcionado"},
                      BadArchive{"files_past_the_free_space",
                                 [](Members m) {
                                   return with_backup(m, [](json& b) {
                                     // The first record declares 2^60 bytes, far beyond any free
                                     // space, so the restore must be refused with 507 before any
                                     // writing.
                                     b["data"]["cvFiles"][0]["size"] = int64_t{1} << 60;
                                   });
                                 },
                                 507, "No hay espacio suficiente"}),
    [](const auto& info) { return info.param.name; });

TEST_F(ServerCompleteBackup, NeedsTheWordAndAnAdministrator) {
  fill();
  const std::string archive = complete_backup();
  // The confirmation word is case-sensitive: lower case is refused with 422.
  EXPECT_EQ(restore(archive, "restaurar").status, 422);
  const std::string recruiter = sign_in("recluta@minera.pe");
  // The same archive from a recruiter's token is refused with 403.
  auto r = server_.send("POST", "/api/datacenter/restore?confirm=RESTAURAR", archive, recruiter, {},
                        "application/zip");
  EXPECT_EQ(r.status, 403);
}

// Each complete backup copies the whole CV store: a second one waits for the first,
// even when the first is never read.
TEST_F(ServerCompleteBackup, IsMadeOneAtATime) {
  // Three CVs grown to at least 12 MiB each make the archive long enough to send that the first
  // download is still in progress.
  for (int i = 0; i < 3; ++i) {
    std::string cv = "Postulante " + std::to_string(i) + "\n";
    while (cv.size() < (12u << 20)) cv += "Operador de scoop, turno 14x7, HSEC. ";
    ASSERT_EQ(upload("cv" + std::to_string(i) + ".txt", cv).status, 200);
  }
  auto unread = std::make_unique<RawClient>(server_.port());
  // A raw connection sends the request and reads only the head, leaving the body unread.
  ASSERT_TRUE(unread->send("GET /api/datacenter/backup/complete HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                           "Authorization: Bearer " +
                           token_ + "\r\n\r\n"));
  // Its head read, the rest left waiting: the server is still sending it.
  const std::string head = unread->read(std::chrono::seconds(60), "\r\n\r\n");
  ASSERT_EQ(status_of(head), 200) << head;
  auto second = call("GET", "/api/datacenter/backup/complete");
  // While the first backup is in progress, a second is refused with 503 and this message.
  EXPECT_EQ(second.status, 503) << second.raw.substr(0, 200);
  EXPECT_EQ(second.body["detail"], "Ya se está preparando un respaldo completo.");
  // Dropping the raw client closes its connection; the loop then polls every 100 ms, for up to 20
  // s, until a backup is served again.
  unread.reset();
  Reply after;
  const auto until = Clock::now() + std::chrono::seconds(20);
  while (after.status != 200 && Clock::now() < until) {
    after = call("GET", "/api/datacenter/backup/complete");
    if (after.status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(after.status, 200);
  // No leftovers from either backup remain in the incoming folder.
  EXPECT_TRUE(std::filesystem::is_empty(server_.data_dir() / "incoming"));
}

struct ProgramRun {
  int code;
  std::string output;
};

// The real program with `args`, its standard output and error together.
ProgramRun run_program(const std::string& args) {
  // The program's path comes from TREVANTO_SERVER_PROGRAM; 2>&1 sends error output through the
  // same pipe.
  const std::string command = std::string(TREVANTO_SERVER_PROGRAM) + " " + args + " 2>&1";
  std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), pclose);
  std::string output;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe.get())) output.append(buffer, n);
  // Released first so the unique_ptr does not call pclose a second time; WEXITSTATUS takes the
  // exit code from the wait status.
  const int status = pclose(pipe.release());
  return {WEXITSTATUS(status), output};
}

std::filesystem::path temp_folder() {
  char pattern[] = "/tmp/trevanto-copy-XXXXXX";
  // mkdtemp fills `pattern` in place; the path is built from it in the return, while the array
  // still exists.
  return mkdtemp(pattern);
}

// The whole installation, copied while its server runs, makes the same server elsewhere.
TEST_F(ServerCompleteBackup, CommandLineCopiesAWholeInstallation) {
  fill();
  // The settings change leaves one settings entry in the audit log, counted in the copy later.
  ASSERT_EQ(call("PATCH", "/api/settings", json{{"companyName", "Minera Copia"}}).status, 200);
  // The recruiter is the second of the two users the copy must hold.
  const std::string recruiter = sign_in("recluta@minera.pe");
  const json before = state();
  const Members files = stored_files();
  const auto work = temp_folder();
  const auto archive = work / "copia.zip";

  ProgramRun backup =
      run_program("backup --data " + server_.data_dir().string() + " --out " + archive.string());
  ASSERT_EQ(backup.code, 0) << backup.output;
  EXPECT_NE(backup.output.find("Respaldo listo: " + archive.string()), std::string::npos)
      << backup.output;
  // The archive alone: no copy of the database, nor its -wal or -shm, is left beside it.
  std::vector<std::string> beside;
  // After the backup the work folder must hold only the archive.
  for (const auto& e : std::filesystem::directory_iterator(work)) {
    beside.push_back(e.path().filename().string());
  }
  EXPECT_EQ(beside, std::vector<std::string>{"copia.zip"});

  // Restored through a link to an empty folder: the installation goes where it points.
  const auto copy = work / "nueva";
  std::filesystem::create_directory(copy);
  const auto link = work / "enlace";
  std::filesystem::create_directory_symlink(copy, link);
  // The restore goes through a symlink; its output must name the folder the link points to, and
  // the link must stay a link.
  ProgramRun restored = run_program("restore --data " + link.string() + " " + archive.string());
  ASSERT_EQ(restored.code, 0) << restored.output;
  EXPECT_NE(restored.output.find("Instalación restaurada en " + copy.string()), std::string::npos)
      << restored.output;
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_TRUE(std::filesystem::is_regular_file(copy / "trevanto.db"));
  // A folder that is not empty is refused, and left as it was.
  ProgramRun again = run_program("restore --data " + copy.string() + " " + archive.string());
  EXPECT_NE(again.code, 0);
  EXPECT_NE(again.output.find("no está vacía"), std::string::npos) << again.output;
  {
    TestServer copied({}, copy);
    copied.keep_data();
    const std::string token =
        copied
            .call("POST", "/api/auth/login",
                  json{{"email", "ana@minera.pe"}, {"password", "clave-segura-1"}})
            .body.value("accessToken", "");
    ASSERT_FALSE(token.empty());
    json after = copied.call("GET", "/api/state", std::nullopt, token).body;
    after["stateVersion"] = before["stateVersion"];  // each installation numbers its own
    EXPECT_EQ(after, before);
    // Both users come across, and so does the one settings audit entry.
    EXPECT_EQ(copied.call("GET", "/api/users", std::nullopt, token).body.size(), 2u);
    const json log = copied.call("GET", "/api/audit?action=settings.", std::nullopt, token).body;
    EXPECT_EQ(log["total"], 1);
  }
  // Each CV is compared on disk, at its stored path inside the copy.
  for (const auto& [path, content] : files) {
    std::ifstream in(copy / path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(bytes.str(), content) << path;
  }
  std::filesystem::remove_all(work);
}

// A SQLite database of one table: not an installation, though whole.
std::string database_of_cv_files_alone() {
  // Any leftover from an earlier run is removed first, so sqlite3_open creates a fresh file.
  const auto path = std::filesystem::temp_directory_path() / "trevanto-solo-cv-files.db";
  std::filesystem::remove(path);
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db, "CREATE TABLE cv_files (stored_path TEXT, sha256 TEXT, size INTEGER)", nullptr,
               nullptr, nullptr);
  sqlite3_close(db);
  // A valid SQLite file, but without the installation's other tables.
  std::string bytes = file_bytes(path);
  std::filesystem::remove(path);
  return bytes;
}

TEST(ServerCommandLineCopy, RefusesABadArchiveAndMakesNoFolder) {
  const auto work = temp_folder();
  // 1 KiB of 'x' is not a SQLite file, which makes it the damaged database and filler for the
  // other cases.
  const std::string db(1024, 'x');
  struct Case {
    std::string name;
    Members members;
    std::string says;
  };
  const Case cases[] = {
      {"outside", {{"trevanto.db", db}, {"../x", "fuera"}}, "no admitido"},
      {"absolute", {{"trevanto.db", db}, {"/etc/x", "fuera"}}, "no admitido"},
      {"no_database", {{"rrhh/a/b/c.txt", "x"}}, "no trae la base de datos"},
      {"damaged_database", {{"trevanto.db", db}}, "dañada"},
      {"not_an_installation", {{"trevanto.db", database_of_cv_files_alone()}}, "no es de Trevanto"},
      // 128 MiB of zeros deflate to about 128 KiB: refused before a byte is written.
      {"database_out_of_proportion",
       {{"trevanto.db", std::string(128u << 20, '\0')}},
       "fuera de proporción"},
  };
  for (const auto& c : cases) {
    const auto archive = work / (c.name + ".zip");
    // The temporary ofstream flushes and closes at the end of the statement, before the program
    // reads the archive.
    std::ofstream(archive, std::ios::binary) << zip_of(c.members);
    const auto target = work / ("datos-" + c.name);
    ProgramRun r = run_program("restore --data " + target.string() + " " + archive.string());
    EXPECT_NE(r.code, 0) << c.name;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << c.name << ": " << r.output;
    // Each refusal must leave no target folder.
    EXPECT_FALSE(std::filesystem::exists(target)) << c.name;
    // Nothing half-made is left beside it either.
    for (const auto& e : std::filesystem::directory_iterator(work)) {
      EXPECT_EQ(e.path().extension(), ".zip") << c.name << ": " << e.path();
    }
  }
  const auto truncated = work / "cortado.zip";
  const std::string whole = zip_of({{"trevanto.db", db}});
  // Half a zip cannot be opened; the test only expects the generic "error: " prefix in the output.
  std::ofstream(truncated, std::ios::binary) << whole.substr(0, whole.size() / 2);
  ProgramRun r = run_program("restore --data " + (work / "x").string() + " " + truncated.string());
  EXPECT_NE(r.code, 0);
  EXPECT_NE(r.output.find("error: "), std::string::npos) << r.output;
  // A backup of a data folder that does not exist must fail.
  EXPECT_NE(run_program("backup --data " + (work / "nada").string() + " --out " +
                        (work / "o.zip").string())
                .code,
            0);
  std::filesystem::remove_all(work);
}

}  // namespace
}  // namespace trevanto::server::testing
