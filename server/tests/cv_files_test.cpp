/*
 * Exercises the server's CV file endpoints through the ServerTest fixture: upload, the duplicate
 * check, download, moves between position and source folders, deletion with blocking and
 * unblocking, and the audit trail. Parameterized suites cover refused uploads, text extraction
 * into candidate fields and the linking of applications to one person. Other tests send
 * path-escaping names, deeply nested DOCX and randomly mangled multipart bodies, and then check
 * that the server still answers. The last test drives store::CvStore directly to check that its
 * listing stamp moves with changes to the listed folders and files but not with a rewrite in
 * place.
 */
#include <algorithm>
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <fstream>
#include <random>

#include "cv_documents.hpp"
#include "store/cv_store.hpp"
#include "test_server.hpp"

namespace trevanto::server::testing {
namespace {

using nlohmann::json;

// Has a PDF header but no pages, so no text comes from it, and the pdf_name_from_file case expects
// the name to come from the file name.
const std::string kPdf = "%PDF-1.4\n1 0 obj << >> endobj\ntrailer << >>\n%%EOF\n";
// Only a ZIP local-header signature followed by a name, not a real archive. It is used where the
// refusal is meant to come from another field.
const std::string kDocx = std::string("PK\x03\x04", 4) + "word/document.xml";
// Holds a labelled ID, a mixed-case e-mail and a phone. The lifecycle test expects the name
// title-cased and the e-mail lowercased.
const std::string kCvText =
    "CURRICULUM VITAE\n\nJUAN CARLOS PÉREZ QUISPE\nDNI: 45678912\n"
    "Correo: Juan.Perez@Gmail.com | Celular: +51 987 654 321\nOperador de scoop, 6 años.\n";

// Returns the lowercase hex SHA-256 that the check endpoint compares. The 32-byte digest gives 64
// hex characters plus the terminator, and the returned pointer into hex is copied into a
// std::string before hex goes away.
std::string sha256_of(const std::string& content) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(content.data()),
                     content.size());
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  return sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
}

class ServerCvFiles : public ServerTest {
 protected:
  using ServerTest::ServerTest;

  // Asks the check endpoint about a single content/position pair and returns its one result.
  json check(const std::string& content, const std::string& pos) {
    json items = json::array({{{"sha256", sha256_of(content)}, {"positionId", pos}}});
    return server_.call("POST", "/api/cv-files/check", json{{"items", items}}, token_)
        .body["results"][0];
  }
};

// Follows one file through upload, duplicate refusal, download, move, delete, block and unblock,
// and then checks that the audit log holds the five actions in call order.
TEST_F(ServerCvFiles, LifeCycleFromUploadToReupload) {
  const std::string scoop = position("operador-de-scoop"), jumbo = position("perforista-jumbo");
  const std::string ct = source("computrabajo"), li = source("linkedin");

  // The stored path is expected to be rrhh/<position folder>/<source folder>/<original name>, with
  // the accented name kept.
  auto up = upload("cv juán.txt", kCvText, scoop, ct, {{"origin", "sync_local"}});
  ASSERT_EQ(up.status, 200) << up.raw;
  EXPECT_FALSE(up.body["result"]["message"].get<std::string>().empty());
  const std::string cand = up.body["result"]["candidateId"];
  json c = candidate(state(), cand);
  EXPECT_EQ(c["fullName"], "Juan Carlos Pérez Quispe");
  EXPECT_EQ(c["documentId"], "45678912");
  EXPECT_EQ(c["email"], "juan.perez@gmail.com");
  EXPECT_EQ(c["phone"], "+51 987 654 321");
  EXPECT_EQ(c["decision"], "Pendiente de revisión");
  EXPECT_EQ(c["aiStatus"], "Sin IA");
  EXPECT_EQ(c["cvOrigin"], "sync_local");
  EXPECT_EQ(c["cvUploadedBy"], "Ana Torres");
  EXPECT_EQ(c["cvMissing"], false);
  EXPECT_EQ(c["cvPath"], "rrhh/operador-de-scoop/computrabajo/cv juán.txt");
  EXPECT_EQ(file_bytes(server_.data_dir() / c["cvPath"].get<std::string>()), kCvText);
  const std::string file_id = c["cvFileId"];

  // Duplicates are judged per position: the same hash under another position is "new".
  EXPECT_EQ(check(kCvText, scoop)["status"], "duplicate");
  EXPECT_EQ(check(kCvText, jumbo)["status"], "new");

  // A different name and source do not help: the same content under the same position is refused
  // with 409, naming who uploaded the first copy and where it is.
  auto dup = upload("otro nombre.txt", kCvText, scoop, li);
  EXPECT_EQ(dup.status, 409);
  EXPECT_EQ(dup.body["detail"]["code"], "duplicate");
  EXPECT_EQ(dup.body["detail"]["message"], "Ya existe");
  EXPECT_EQ(dup.body["detail"]["existing"]["uploadedBy"], "Ana Torres");
  EXPECT_EQ(dup.body["detail"]["existing"]["path"], c["cvPath"]);
  EXPECT_TRUE(dup.body["detail"]["existing"]["uploadedAt"].is_string());

  auto down = server_.call("GET", "/api/cv-files/" + file_id + "/download", std::nullopt, token_);
  EXPECT_EQ(down.status, 200);
  EXPECT_EQ(down.raw, kCvText);
  // httplib 0.11's client URL-decodes header values as it reads them, so the encoded
  // "cv%20ju%C3%A1n.txt" arrives decoded here.
  EXPECT_EQ(down.header("Content-Disposition"),
            "attachment; filename=\"cv ju_n.txt\"; filename*=UTF-8''cv juán.txt");

  // A move renames the file into the new folders and removes the old path. Afterwards the old
  // position no longer holds the hash, so check answers "new" there.
  auto moved = server_.call("PATCH", "/api/cv-files/" + file_id,
                            json{{"positionId", jumbo}, {"sourceId", li}}, token_);
  ASSERT_EQ(moved.status, 200) << moved.raw;
  c = candidate(moved.body["state"], cand);
  EXPECT_EQ(c["positionId"], jumbo);
  EXPECT_EQ(c["sourceBoardId"], li);
  EXPECT_EQ(c["cvPath"], "rrhh/perforista-jumbo/linkedin/cv juán.txt");
  EXPECT_EQ(file_bytes(server_.data_dir() / c["cvPath"].get<std::string>()), kCvText);
  EXPECT_FALSE(std::filesystem::exists(server_.data_dir() /
                                       "rrhh/operador-de-scoop/computrabajo/cv juán.txt"));
  EXPECT_EQ(check(kCvText, scoop)["status"], "new");

  // A delete removes both the candidate and the file, and records a block under the position the
  // file was in when deleted, here jumbo.
  auto deleted = server_.call("DELETE", "/api/cv-files/" + file_id, std::nullopt, token_);
  ASSERT_EQ(deleted.status, 200) << deleted.raw;
  EXPECT_TRUE(candidate(deleted.body["state"], cand).is_null());
  EXPECT_FALSE(std::filesystem::exists(server_.data_dir() / c["cvPath"].get<std::string>()));
  ASSERT_EQ(deleted.body["state"]["blockedCvFiles"].size(), 1u);
  json block = deleted.body["state"]["blockedCvFiles"][0];
  EXPECT_EQ(block["originalName"], "cv juán.txt");
  EXPECT_EQ(block["positionId"], jumbo);
  EXPECT_EQ(block["deletedBy"], "Ana Torres");

  // While blocked, check answers "deleted_before" and an upload is refused with 409, carrying the
  // same deletedAt as the block.
  EXPECT_EQ(check(kCvText, jumbo)["status"], "deleted_before");
  auto blocked = upload("cv juán.txt", kCvText, jumbo, ct);
  EXPECT_EQ(blocked.status, 409);
  EXPECT_EQ(blocked.body["detail"]["code"], "deleted_before");
  EXPECT_EQ(blocked.body["detail"]["existing"]["deletedBy"], "Ana Torres");
  EXPECT_EQ(blocked.body["detail"]["existing"]["deletedAt"], block["deletedAt"]);

  // The block is lifted by its own id, after which the identical upload is accepted again.
  auto unblocked = server_.call("DELETE", "/api/cv-files/blocked/" + block["id"].get<std::string>(),
                                std::nullopt, token_);
  ASSERT_EQ(unblocked.status, 200) << unblocked.raw;
  EXPECT_TRUE(unblocked.body["state"]["blockedCvFiles"].empty());
  EXPECT_EQ(upload("cv juán.txt", kCvText, jumbo, ct).status, 200);

  std::vector<std::string> actions;
  // The "cv." filter selects only CV actions. Each entry is inserted at the front, so the expected
  // list in call order holds when the endpoint lists newest first.
  const json audit = server_.call("GET", "/api/audit?action=cv.", std::nullopt, token_).body;
  for (const auto& e : audit["items"]) actions.insert(actions.begin(), e["action"]);
  EXPECT_EQ(actions, (std::vector<std::string>{"cv.upload", "cv.move", "cv.delete", "cv.unblock",
                                               "cv.upload"}));
}

// One refused upload. Extra values "@other-requirement" and "@covered-requirement" are swapped for
// real requirement ids when the case runs.
struct RefusedUpload {
  std::string name;
  std::string file_name;
  std::string content;
  std::string position;  // folder name, or a literal id when it starts with '#'
  Fields extra;
  int status;
  std::string message;
};

// Every upload is refused, and each case checks that no application was made.
class ServerCvRefusals : public OneServerPerSuite<ServerCvFiles>,
                         public ::testing::WithParamInterface<RefusedUpload> {};

// The suite shares one server, so the final empty-candidates check also shows that no earlier case
// left an application behind.
TEST_P(ServerCvRefusals, AnswersStatusAndMessage) {
  const auto& c = GetParam();
  // A leading '#' sends the rest as a literal id, so "#99999" sends 99999 without any folder
  // lookup.
  std::string pos = c.position[0] == '#' ? c.position.substr(1) : position(c.position);
  Fields extra = c.extra;
  // The placeholders are resolved here because the requirement ids are known only once the
  // server's data is loaded.
  for (auto& [k, v] : extra) {
    if (v == "@other-requirement") v = id_of("jobNeeds", "title", "Perforista Jumbo");
    if (v == "@covered-requirement") {
      v = id_of("jobNeeds", "title", "Técnico Mecánico de Equipo Pesado");
    }
  }
  auto r = upload(c.file_name, c.content, pos, source("bumeran"), extra);
  EXPECT_EQ(r.status, c.status) << r.raw;
  // These refusals answer detail as an array of entries with msg, unlike the 409 duplicate
  // answers, whose detail is an object.
  ASSERT_TRUE(r.body["detail"].is_array()) << r.raw;
  EXPECT_EQ(r.body["detail"][0]["msg"], c.message);
  EXPECT_TRUE(state()["candidates"].empty());
}

// Each case is named by its first field. too_big is one byte over 15 MiB, and the exact limit is
// accepted in AFileOfExactly15MiBIsAccepted. unknown_position uses an id that names no position.
INSTANTIATE_TEST_SUITE_P(
    OneServer, ServerCvRefusals,
    ::testing::Values(
        RefusedUpload{"exe",
                      "cv.exe",
                      "MZ",
                      "operador-de-scoop",
                      {},
                      422,
                      "Formato no admitido (solo PDF, DOCX, TXT o RTF)"},
        RefusedUpload{"no_extension",
                      "cv",
                      "texto",
                      "operador-de-scoop",
                      {},
                      422,
                      "Formato no admitido (solo PDF, DOCX, TXT o RTF)"},
        RefusedUpload{
            "empty", "cv.txt", "", "operador-de-scoop", {}, 422, "El archivo está vacío."},
        RefusedUpload{"too_big",
                      "cv.txt",
                      std::string(15 * 1024 * 1024 + 1, 'a'),
                      "operador-de-scoop",
                      {},
                      422,
                      "El archivo supera el máximo de 15 MB"},
        RefusedUpload{"pdf_without_header",
                      "cv.pdf",
                      "hola",
                      "operador-de-scoop",
                      {},
                      422,
                      "El archivo no es un PDF válido."},
        RefusedUpload{"docx_not_zip",
                      "cv.docx",
                      kPdf,
                      "operador-de-scoop",
                      {},
                      422,
                      "El archivo no es un documento DOCX válido."},
        RefusedUpload{"rtf_not_rtf",
                      "cv.rtf",
                      "plain",
                      "operador-de-scoop",
                      {},
                      422,
                      "El archivo no es un documento RTF válido."},
        RefusedUpload{"txt_binary",
                      "cv.txt",
                      std::string("a\0b", 3),
                      "operador-de-scoop",
                      {},
                      422,
                      "El archivo no es un texto plano válido."},
        RefusedUpload{"unknown_position",
                      "cv.pdf",
                      kPdf,
                      "#99999",
                      {},
                      422,
                      "Elige un puesto del organigrama."},
        RefusedUpload{"requirement_of_other_position",
                      "cv.pdf",
                      kPdf,
                      "operador-de-scoop",
                      {{"requirementId", "@other-requirement"}},
                      422,
                      "El requerimiento elegido no es un requerimiento abierto de este puesto."},
        RefusedUpload{"requirement_not_open",
                      "cv.pdf",
                      kPdf,
                      "tecnico-mecanico-de-equipo-pesado",
                      {{"requirementId", "@covered-requirement"}},
                      422,
                      "El requerimiento elegido no es un requerimiento abierto de este puesto."},
        RefusedUpload{"unknown_origin",
                      "cv.docx",
                      kDocx,
                      "operador-de-scoop",
                      {{"origin", "correo"}},
                      422,
                      "El origen del CV no es válido."}),
    [](const auto& info) { return info.param.name; });

// Removing the stored file behind the server's back makes the candidate report cvMissing and lets
// check answer "new". A re-upload under another name then reattaches to the same candidate and
// writes the bytes back at the original path.
TEST_F(ServerCvFiles, AFileGoneFromTheServerIsOfferedAgainAndPutBack) {
  const std::string scoop = position("operador-de-scoop"), ct = source("computrabajo");
  auto first = upload("cv.txt", kCvText, scoop, ct);
  ASSERT_EQ(first.status, 200) << first.raw;
  const std::string cand = first.body["result"]["candidateId"];
  const std::string path = candidate(state(), cand)["cvPath"];
  std::filesystem::remove(server_.data_dir() / path);
  EXPECT_EQ(candidate(state(), cand)["cvMissing"], true);

  EXPECT_EQ(check(kCvText, scoop)["status"], "new");
  auto again = upload("cv (copia).txt", kCvText, scoop, ct);
  ASSERT_EQ(again.status, 200) << again.raw;
  EXPECT_EQ(again.body["result"]["candidateId"], cand);
  EXPECT_EQ(file_bytes(server_.data_dir() / path), kCvText);
  const json s = again.body["state"];
  EXPECT_EQ(candidate(s, cand)["cvMissing"], false);
  EXPECT_EQ(s["candidates"].size(), 1u);
  EXPECT_EQ(check(kCvText, scoop)["status"], "duplicate");
}

// Only origin "app" is expected to return the state snapshot, while the folder-run origins answer
// with the result alone. Appending n to the content keeps the three uploads from being duplicates.
TEST_F(ServerCvFiles, FolderRunUploadsAnswerWithoutTheSnapshot) {
  const std::string scoop = position("operador-de-scoop"), ct = source("computrabajo");
  const std::pair<std::string, bool> cases[] = {
      {"app", true}, {"sync_local", false}, {"importacion", false}};
  int n = 0;
  for (const auto& [origin, with_state] : cases) {
    auto r = upload("cv" + std::to_string(n) + ".txt", kCvText + std::to_string(n), scoop, ct,
                    {{"origin", origin}});
    ++n;
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(r.body.contains("state"), with_state) << origin;
    EXPECT_TRUE(r.body["result"]["candidateId"].is_string()) << origin;
  }
  EXPECT_EQ(state()["candidates"].size(), 3u);
}

// Exactly 15 * 1024 * 1024 bytes must pass, the boundary next to the too_big refusal.
TEST_F(ServerCvFiles, AFileOfExactly15MiBIsAccepted) {
  auto r = upload("grande.txt", std::string(15 * 1024 * 1024, 'a'), position("operador-de-scoop"),
                  source("bumeran"));
  EXPECT_EQ(r.status, 200) << r.raw.substr(0, 300);
}

// Every accepted name must land inside the position/source folder, with a short last component,
// its own bytes, and no overwrite of an earlier upload.
TEST_F(ServerCvFiles, NamesNeverLeadOutOfTheTree) {
  const std::string pos = position("geologo-de-mina"), src = source("web-corporativa");
  // The names cover traversal with both slash kinds, an absolute path, bare dots, control bytes,
  // Latin-1 bytes, a 404-character name and the same name twice.
  const std::string names[] = {"../../../../etc/passwd.txt",
                               "..\\..\\boot.ini.txt",
                               "/tmp/absoluto.txt",
                               "..",
                               "....txt",
                               "a/../../b.pdf",
                               "con\x01trol\x7f.txt",
                               "Jos\xe9 Pe\xf1"
                               "a.txt",  // Latin-1, not UTF-8
                               std::string(400, 'x') + ".txt",
                               "cv.txt",
                               "cv.txt"};
  std::set<std::string> paths;
  int n = 0;
  for (const auto& name : names) {
    // The counter keeps each hash distinct, so no upload is refused as a duplicate. The .pdf names
    // get kPdf in front to pass the PDF header check.
    std::string content = "CV número " + std::to_string(++n);
    if (name.ends_with(".pdf")) content = kPdf + content;
    auto r = upload(name, content, pos, src);
    // Only these two names are expected to be refused outright, since they leave no usable file
    // name.
    if (name == ".." || name == "....txt") {
      EXPECT_EQ(r.status, 422) << r.raw;
      continue;
    }
    ASSERT_EQ(r.status, 200) << name << ": " << r.raw;
    std::string path = r.body["result"]["path"];
    // The path must begin with the folder prefix. The "/.." search starts at index 5, just past
    // "rrhh/".
    EXPECT_EQ(path.rfind("rrhh/geologo-de-mina/web-corporativa/", 0), 0u) << path;
    EXPECT_EQ(path.find("/..", 5), std::string::npos) << path;
    // The last path component is at most 150 bytes, so the 404-character name must come back
    // shortened.
    EXPECT_LE(path.size() - path.rfind('/') - 1, 150u) << path;
    EXPECT_EQ(file_bytes(server_.data_dir() / path), content) << path;
    // A second "cv.txt" must get a new path, expected below to be "cv (2).txt", rather than
    // replace the first.
    EXPECT_TRUE(paths.insert(path).second) << "overwrote " << path;
  }
  EXPECT_TRUE(paths.contains("rrhh/geologo-de-mina/web-corporativa/cv (2).txt"));
  // The Latin-1 name is expected to be stored converted to UTF-8.
  EXPECT_TRUE(paths.contains("rrhh/geologo-de-mina/web-corporativa/José Peña.txt"));
  size_t files = 0;
  // Counting the regular files under rrhh and comparing with the accepted paths shows that no
  // upload wrote an extra file there.
  for (const auto& e : std::filesystem::recursive_directory_iterator(server_.data_dir())) {
    if (e.is_regular_file() && e.path().string().find("/rrhh/") != std::string::npos) ++files;
  }
  EXPECT_EQ(files, paths.size());
}

struct Extraction {
  std::string name;
  std::string file_name;
  std::string content;
  json expected;  // members of the candidate
};

class ServerCvText : public ServerCvFiles, public ::testing::WithParamInterface<Extraction> {};

// Only the members listed in expected are compared. A null there requires the candidate's member
// to be null.
TEST_P(ServerCvText, FillsThePersonFromTheText) {
  const auto& c = GetParam();
  auto r = upload(c.file_name, c.content, position("operador-de-scoop"), source("bumeran"));
  ASSERT_EQ(r.status, 200) << r.raw;
  json cand = candidate(r.body["state"], r.body["result"]["candidateId"]);
  for (const auto& [k, v] : c.expected.items()) EXPECT_EQ(cand[k], v) << k;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ServerCvText,
    ::testing::Values(Extraction{"latin1_text",
                                 "cv.txt",
                                 "Jos\xE9 \xD1"
                                 "ahui Condori\nDNI 40123456\n",
                                 {{"fullName", "José Ñahui Condori"}, {"documentId", "40123456"}}},
                      Extraction{"utf8_bom_labelled_name",
                                 "cv.txt",
                                 "\xEF\xBB\xBFNombre: Rosa Elena Huamán\nTeléfono: 01 4567890\n",
                                 {{"fullName", "Rosa Elena Huamán"}, {"phone", "01 4567890"}}},
                      Extraction{
                          "rtf_escapes",
                          "cv.rtf",
                          "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\*\\generator Word;}\\f0 "
                          "Mar\\'eda Fern\\u225?ndez Rojas\\par maria.fr@correo.pe\\par 912345678}",
                          {{"fullName", "María Fernández Rojas"},
                           {"email", "maria.fr@correo.pe"},
                           {"phone", "912 345 678"}}},
                      Extraction{"pdf_name_from_file",
                                 "cv_luis_alberto_ramos-2024.pdf",
                                 kPdf,
                                 {{"fullName", "Luis Alberto Ramos"}, {"email", nullptr}}},
                      Extraction{"no_name_line_uses_file",
                                 "rosa-quispe.txt",
                                 "Experiencia: 5 años en mina\n123 456\n",
                                 {{"fullName", "Rosa Quispe"}, {"phone", nullptr}}}),
    [](const auto& info) { return info.param.name; });

// The same text with one added line, under another position, is expected to land on the same
// personId, and the later application lists the earlier one with its position name.
TEST_F(ServerCvFiles, SamePersonIsLinkedAcrossPositions) {
  auto a = upload("a.txt", kCvText, position("operador-de-scoop"), source("bumeran"));
  auto b =
      upload("b.txt", kCvText + "\nOtra versión", position("perforista-jumbo"), source("bumeran"));
  ASSERT_EQ(a.status, 200);
  ASSERT_EQ(b.status, 200);
  json s = b.body["state"];
  json ca = candidate(s, a.body["result"]["candidateId"]);
  json cb = candidate(s, b.body["result"]["candidateId"]);
  EXPECT_EQ(ca["personId"], cb["personId"]);
  ASSERT_EQ(cb["otherApplications"].size(), 1u);
  EXPECT_EQ(cb["otherApplications"][0]["candidateId"], ca["id"]);
  EXPECT_EQ(cb["otherApplications"][0]["positionName"], "Operador de Scoop");
}

struct Linking {
  std::string first_name, first_text, second_name, second_text;
  bool same_person;
};

class ServerPersonLinking : public ServerCvFiles, public ::testing::WithParamInterface<Linking> {};

// Both uploads go to the same position and source, so only the texts decide whether the two
// candidates share a personId.
TEST_P(ServerPersonLinking, LinksOnlyWhatNamesOnePerson) {
  const Linking& c = GetParam();
  const std::string pos = position("operador-de-scoop"), src = source("bumeran");
  auto a = upload(c.first_name, c.first_text, pos, src);
  auto b = upload(c.second_name, c.second_text, pos, src);
  ASSERT_EQ(a.status, 200) << a.raw;
  ASSERT_EQ(b.status, 200) << b.raw;
  json s = b.body["state"];
  json ca = candidate(s, a.body["result"]["candidateId"]);
  json cb = candidate(s, b.body["result"]["candidateId"]);
  EXPECT_EQ(ca["personId"] == cb["personId"], c.same_person) << ca["fullName"];
  // Files named "cv-" carry no name in their text, and the candidate is expected to get the
  // placeholder "Sin nombre".
  if (c.first_name.starts_with("cv-")) EXPECT_EQ(ca["fullName"], "Sin nombre");
  // Candidates that are not linked must list no other applications.
  if (!c.same_person) EXPECT_TRUE(cb["otherApplications"].empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, ServerPersonLinking,
                         ::testing::Values(
                             // Same full name, nothing that tells them apart.
                             Linking{"a.txt", "Rosa Quispe Mamani\nOperadora de scoop.\n", "b.txt",
                                     "Rosa Quispe Mamani\nPerforista.\n", true},
                             // Same full name, different e-mails: two people.
                             Linking{"a.txt", "Rosa Quispe Mamani\nrosa.q@gmail.com\n", "b.txt",
                                     "Rosa Quispe Mamani\nrquispe@hotmail.com\n", false},
                             // No name anywhere: the placeholder links nobody.
                             Linking{"cv-1.txt", "123 456\nexperiencia 5 años\n", "cv-2.txt",
                                     "789 012\nexperiencia 3 años\n", false},
                             // Same e-mail, whatever the names.
                             Linking{"a.txt", "Rosa Quispe\nrosa.q@gmail.com\n", "b.txt",
                                     "R. Quispe M.\nROSA.Q@gmail.com\n", true}));

// One call answers every item in the order asked, echoing what was sent, whatever its
// state: held, blocked, held elsewhere, unknown, or not naming a position at all.
TEST_F(ServerCvFiles, CheckAnswersEachItemInOrderWithWhatWasSent) {
  // One CV is kept, and a second is uploaded and then deleted so that its hash is blocked under
  // scoop.
  const std::string scoop = position("operador-de-scoop"), jumbo = position("perforista-jumbo");
  const std::string ct = source("computrabajo");
  const std::string kept = "Postulante uno\nuno@minera.pe\n", gone = "Postulante dos\ndos@minera.pe\n";
  ASSERT_EQ(upload("uno.txt", kept, scoop, ct).status, 200);
  auto second = upload("dos.txt", gone, scoop, ct);
  ASSERT_EQ(second.status, 200) << second.raw;
  const std::string cand = second.body["result"]["candidateId"];
  const std::string file_id = candidate(state(), cand)["cvFileId"];
  ASSERT_EQ(server_.call("DELETE", "/api/cv-files/" + file_id, std::nullopt, token_).status, 200);

  // An uppercase hash must still match, and must be echoed as sent.
  std::string upper = sha256_of(kept);
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  // The second item sends positionId as a number, and the expected answer echoes it as the string
  // id. The last item has a malformed hash and a non-id position, yet it is still answered "new".
  const json items = json::array({
      {{"sha256", sha256_of(kept)}, {"positionId", scoop}},
      {{"sha256", upper}, {"positionId", std::stoll(scoop)}},
      {{"sha256", sha256_of(gone)}, {"positionId", scoop}},
      {{"sha256", sha256_of(kept)}, {"positionId", jumbo}},
      {{"sha256", sha256_of("otro")}, {"positionId", scoop}},
      {{"sha256", "\"a\\b\n"}, {"positionId", "no-es-un-id"}},
  });
  auto answer = server_.call("POST", "/api/cv-files/check", json{{"items", items}}, token_);
  ASSERT_EQ(answer.status, 200) << answer.raw;
  const json expected = json::array({
      {{"sha256", sha256_of(kept)}, {"positionId", scoop}, {"status", "duplicate"}},
      {{"sha256", upper}, {"positionId", scoop}, {"status", "duplicate"}},
      {{"sha256", sha256_of(gone)}, {"positionId", scoop}, {"status", "deleted_before"}},
      {{"sha256", sha256_of(kept)}, {"positionId", jumbo}, {"status", "new"}},
      {{"sha256", sha256_of("otro")}, {"positionId", scoop}, {"status", "new"}},
      {{"sha256", "\"a\\b\n"}, {"positionId", "no-es-un-id"}, {"status", "new"}},
  });
  EXPECT_EQ(answer.body["results"], expected);
}

// 2000 items are answered one by one, and a 2001st makes the whole request fail with 422.
TEST_F(ServerCvFiles, CheckTakesAtMost2000Items) {
  json items = json::array();
  // The items are all identical, and each copy gets its own result.
  for (int i = 0; i < 2000; ++i) items.push_back({{"sha256", "ab"}, {"positionId", "1"}});
  auto ok = server_.call("POST", "/api/cv-files/check", json{{"items", items}}, token_);
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body["results"].size(), 2000u);
  items.push_back(items[0]);
  auto over = server_.call("POST", "/api/cv-files/check", json{{"items", items}}, token_);
  EXPECT_EQ(over.status, 422);
  EXPECT_TRUE(over.body["detail"].is_array());
}

// 50000 nested runs around the text. The name must still be extracted, and the health check
// afterwards shows the server survived.
TEST_F(ServerCvFiles, DeeplyNestedDocxIsReadWithoutCrashingTheServer) {
  constexpr int kLevels = 50000;
  std::string body = "<w:p>";
  for (int i = 0; i < kLevels; ++i) body += "<w:r>";
  body += "<w:t>Rosa Huamán Ccori</w:t>";
  for (int i = 0; i < kLevels; ++i) body += "</w:r>";
  body += "</w:p>";
  auto r = upload("anidado.docx", make_docx_body(body), position("operador-de-scoop"),
                  source("bumeran"));
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(candidate(r.body["state"], r.body["result"]["candidateId"])["fullName"],
            "Rosa Huamán Ccori");
  EXPECT_EQ(server_.call("GET", "/api/health").status, 200);
}

TEST_F(ServerCvFiles, MangledMultipartNeverCrashesTheServer) {
  const std::string pos = position("operador-de-scoop"), src = source("bumeran");
  // The multipart boundary that both the seed body and the Content-Type header name.
  const std::string boundary = "----trevanto7MA4YWxkTrZu0gW";
  auto part = [&](const std::string& name, const std::string& value, const std::string& file) {
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"" +
           (file.empty() ? "" : "; filename=\"" + file + "\"") + "\r\n\r\n" + value + "\r\n";
  };
  // The seed is a valid upload of kPdf with every form field, and each round mangles a copy of it.
  const std::string seed = part("file", kPdf, "cv \xC3\xB1.pdf") + part("positionId", pos, "") +
                           part("sourceId", src, "") + part("origin", "app", "") + "--" + boundary +
                           "--\r\n";
  // The fixed seed makes every run replay the same 300 bodies, so a failure can be reproduced.
  std::mt19937 rng(31337);
  const std::string alphabet = "-\r\n\"=;:\\/.%\0abcPDF\xC3\xFF";
  int created = 0;
  for (int i = 0; i < 300; ++i) {
    std::string body = seed;
    // Each round makes 1 to 5 edits: erase up to 8 bytes, insert one byte, insert a copy of a 0 to
    // 39 byte slice, or overwrite one byte.
    for (int k = 0, edits = 1 + rng() % 5; k < edits && !body.empty(); ++k) {
      size_t at = rng() % body.size();
      switch (rng() % 4) {
        case 0:
          body.erase(at, 1 + rng() % 8);
          break;
        case 1:
          body.insert(at, 1, alphabet[rng() % alphabet.size()]);
          break;
        case 2:
          body.insert(at, body.substr(rng() % body.size(), rng() % 40));
          break;
        default:
          body[at] = alphabet[rng() % alphabet.size()];
      }
    }
    // About one body in eight is sent with a Content-Type that names no boundary.
    std::string type =
        rng() % 8 == 0 ? "multipart/form-data" : "multipart/form-data; boundary=" + boundary;
    auto r = server_.send("POST", "/api/cv-files", body, token_, {}, type);
    // A status of 0 means no answer came back.
    ASSERT_GT(r.status, 0) << "no answer";
    ASSERT_LT(r.status, 500) << r.raw;
    // Each refusal must be a client error carrying detail. Each success is counted, and the total
    // must match the candidates in the state.
    if (r.status >= 400) {
      ASSERT_TRUE(r.body.contains("detail")) << r.raw;
    } else {
      ++created;
    }
  }
  EXPECT_EQ(server_.call("GET", "/api/health").status, 200);
  EXPECT_EQ(state()["candidates"].size(), static_cast<size_t>(created));
}


// ---- The folders' listing stamp: the same only while the files listed stay the same. ----

int64_t changed_ns(const std::filesystem::path& p) {
  // Returns the file's status-change time in nanoseconds. If stat fails, st stays zeroed and the
  // result is 0.
  struct stat st {};
  ::stat(p.c_str(), &st);
  return int64_t{st.st_ctim.tv_sec} * 1'000'000'000 + st.st_ctim.tv_nsec;
}

// Returns once the file system's clock has passed `after`, so that a change made now
// cannot carry the same time as what was made before.
void wait_for_clock_past(const std::filesystem::path& dir, int64_t after) {
  const auto probe = dir / "reloj";
  // Each write updates the probe's change time, so the loop ends at the first write stamped after
  // `after`.
  do std::ofstream(probe) << 'x';
  while (changed_ns(probe) <= after);
  std::filesystem::remove(probe);
}

// One change to the test tree, and whether it must move the listing stamp.
struct FolderChange {
  const char* name;
  void (*make)(const std::filesystem::path& rrhh);
  bool moves;  // whether the stamp moves (an empty folder lists no file, but moves it)
};

// Each change runs on a fresh tree holding scoop/ct/cv.pdf and jumbo/ct/cv.pdf. The last entry,
// rewriting a file in place, is the only one expected to keep the stamp.
const FolderChange kFolderChanges[] = {
    {"file added", [](const auto& r) { std::ofstream(r / "scoop/ct/nuevo.pdf") << "cv"; }, true},
    {"file removed", [](const auto& r) { std::filesystem::remove(r / "scoop/ct/cv.pdf"); }, true},
    {"file renamed",
     [](const auto& r) { std::filesystem::rename(r / "scoop/ct/cv.pdf", r / "scoop/ct/b.pdf"); },
     true},
    {"source folder added",
     [](const auto& r) { std::filesystem::create_directory(r / "scoop/web"); }, true},
    {"source folder removed", [](const auto& r) { std::filesystem::remove_all(r / "scoop/ct"); },
     true},
    {"source folder moved in from another position",
     [](const auto& r) {
       // The target is removed first because a rename onto a non-empty directory fails.
       std::filesystem::remove_all(r / "scoop/ct");
       std::filesystem::rename(r / "jumbo/ct", r / "scoop/ct");
     },
     true},
    {"position folder added", [](const auto& r) { std::filesystem::create_directory(r / "nueva"); },
     true},
    {"position folder removed", [](const auto& r) { std::filesystem::remove_all(r / "jumbo"); },
     true},
    {"file rewritten in place", [](const auto& r) { std::ofstream(r / "scoop/ct/cv.pdf") << "otro"; },
     false},
};

// Each change gets its own temporary tree and store, so the changes never affect one another.
TEST(CvStoreListingStamp, ChangesWithWhatIsListedAndWithNothingElse) {
  for (const FolderChange& change : kFolderChanges) {
    SCOPED_TRACE(change.name);
    // mkdtemp replaces the X's in place, so the pattern must be a writable array.
    char pattern[] = "/tmp/trevanto-stamp-XXXXXX";
    const std::filesystem::path dir = mkdtemp(pattern);
    const auto rrhh = dir / "rrhh";
    std::filesystem::create_directories(rrhh / "scoop/ct");
    std::filesystem::create_directories(rrhh / "jumbo/ct");
    std::ofstream(rrhh / "scoop/ct/cv.pdf") << "cv";
    std::ofstream(rrhh / "jumbo/ct/cv.pdf") << "cv";
    store::CvStore files(dir);
    // An hour ahead is passed as the stamp's notion of now, so the just-made folders count as
    // settled.
    const auto later = std::chrono::system_clock::now() + std::chrono::hours(1);

    // Just made, the folders may change again within the clock's tick: no stamp.
    EXPECT_EQ(files.listing_stamp(), "");
    // With the later time a stamp exists, and asking again with nothing changed gives the same
    // one.
    const auto before = files.listing_stamp(later);
    ASSERT_NE(before, "");
    EXPECT_EQ(files.listing_stamp(later), before);
    const auto listed = files.present_paths();

    // Waiting until the clock passes the newest change time in the tree gives the change below a
    // later time. Without this, a change within the same clock tick could keep the same stamp.
    int64_t newest = changed_ns(rrhh);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(rrhh)) {
      newest = std::max(newest, changed_ns(entry.path()));
    }
    wait_for_clock_past(dir, newest);
    change.make(rrhh);
    // moved must match the case's expectation. Whenever present_paths lists something different,
    // the stamp must have moved.
    const bool moved = files.listing_stamp(later) != before;
    EXPECT_EQ(moved, change.moves);
    // What would be listed differently must never keep the stamp.
    if (files.present_paths() != listed) EXPECT_TRUE(moved);
    // The temporary tree is removed so the next change starts clean.
    std::filesystem::remove_all(dir);
  }
}

}  // namespace
}  // namespace trevanto::server::testing
