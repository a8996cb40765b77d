/*
 * Exercises the recruitment test catalogue through the AssessmentServer fixture: manual creation
 * with its bounds and defaults, imports from xlsx, ods, xls and csv, refusal of unreadable files,
 * template download and hand-out with an access code, and scoring of uploaded answers. It also
 * covers backup and restore, AI analysis with its fallback, and randomly mangled spreadsheets.
 * Each test drives the fixture's helpers (call, import_file, upload_solved, create_test, state,
 * audit) and checks the reply, the snapshot and often the audit log. The sample rows kTitled and
 * kPlain are built into several formats, so the same expected items hold for each.
 */
#include <gtest/gtest.h>

#include <random>

#include "assessment_server.hpp"
#include "documents/test_workbook.hpp"

namespace trevanto::server::testing {
namespace {

using nlohmann::json;

const std::string kXlsxType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

// Turns a JSON array of strings into a vector, so it can be compared with the expected item lists.
// nlohmann throws if an element is not a string.
std::vector<std::string> texts(const json& list) {
  std::vector<std::string> out;
  for (const auto& v : list) out.push_back(v);
  return out;
}

class ServerTests : public AssessmentServer {};

// change is merged over a valid body. For a 422, member is the field the error's loc must end
// with.
struct CreateCase {
  json change;  // merged into a valid body
  int status;
  std::string member;  // named by a 422
};

TEST_F(ServerTests, ManualCreationChecksItsBounds) {
  // The bounds tried are 5 and 180 minutes and passing scores of 40 and 100, with values just
  // outside them. Fractions are refused even within range. A blank or null name and questions that
  // are not an array are refused too.
  const CreateCase cases[] = {
      {{{"durationMinutes", 5}, {"passingScore", 40}}, 200, ""},
      {{{"durationMinutes", 180}, {"passingScore", 100}}, 200, ""},
      {{{"durationMinutes", 4}}, 422, "durationMinutes"},
      {{{"durationMinutes", 181}}, 422, "durationMinutes"},
      {{{"durationMinutes", 25.5}}, 422, "durationMinutes"},
      {{{"passingScore", 39}}, 422, "passingScore"},
      {{{"passingScore", 101}}, 422, "passingScore"},
      {{{"passingScore", 39.5}}, 422, "passingScore"},
      {{{"name", "   "}}, 422, "name"},
      {{{"name", nullptr}}, 422, "name"},
      {{{"questions", "una"}}, 422, "questions"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Every body gets its own numbered name, because names are unique and a repeat would answer
    // 409 and hide the case being tested.
    json body = {{"name", "Prueba " + std::to_string(++n)},
                 {"category", "Técnica Minera"},
                 {"targetArea", "Operaciones Mina"},
                 {"durationMinutes", 25},
                 {"passingScore", 75},
                 {"questions", {"Ítem"}}};
    // update overwrites the default keys with the case's, so each case changes one or two fields
    // of an otherwise valid body.
    body.update(c.change);
    auto r = call("POST", "/api/recruitment/tests", body);
    ASSERT_EQ(r.status, c.status) << c.change << r.raw;
    if (c.status == 422) {
      EXPECT_EQ(r.body["detail"][0]["loc"].back(), c.member) << r.raw;
    }
  }
  // Only the two 200 cases create a test. Refused bodies leave neither a test nor an audit entry.
  EXPECT_EQ(state()["testCatalog"].size(), 2u);
  EXPECT_EQ(audit("test.create").size(), 2u);
}

TEST_F(ServerTests, ManualCreationTrimsAndFillsDefaults) {
  // Only name and questions are sent. Surrounding blanks are trimmed, blank items are dropped, and
  // duration, passing score and category take their defaults.
  auto r = call("POST", "/api/recruitment/tests",
                json{{"name", "  Evaluación Técnica Jumbo  "},
                     {"questions", {"  Estabilidad operativa  ", "", "   ", "Normas PETAR"}}});
  ASSERT_EQ(r.status, 200) << r.raw;
  const json t = r.body["test"];
  EXPECT_EQ(t["name"], "Evaluación Técnica Jumbo");
  EXPECT_EQ(t["questions"], json({"Estabilidad operativa", "Normas PETAR"}));
  EXPECT_EQ(t["durationMinutes"], 25);
  EXPECT_EQ(t["passingScore"], 75);
  EXPECT_EQ(t["category"], "Técnica Minera");
  EXPECT_EQ(t["sourceFileName"], nullptr);
  // The catalogue entry read back equals the test in the reply.
  EXPECT_EQ(test(t["id"]), t);
  // Names are one per test, whatever their case or accents.
  auto twin = call("POST", "/api/recruitment/tests", json{{"name", "EVALUACION tecnica jumbo"}});
  EXPECT_EQ(twin.status, 409) << twin.raw;
}

// The result stays on the candidate under the test's name after the test is deleted. A second
// delete or an unknown id gives 404, and only the successful delete is audited.
TEST_F(ServerTests, DeletingATestKeepsTheResultsAlreadyLoaded) {
  const std::string id = register_candidate("Rosa Quispe", "rosa@correo.pe");
  const std::string t = create_test("Normas HSEC", {"¿Qué es un PETAR?"});
  auto solved = make_csv({{"Pregunta", "Respuesta"},
                          {"¿Qué es un PETAR?", "El permiso escrito para trabajo de alto riesgo"}},
                         ';');
  ASSERT_EQ(upload_solved(id, "hsec.csv", solved, t, "Normas HSEC").status, 200);

  auto r = call("DELETE", "/api/recruitment/tests/" + t);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_TRUE(r.body["state"]["testCatalog"].empty());
  const json results = find(r.body["state"]["candidates"], "id", id)["excelTestResults"];
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0]["testName"], "Normas HSEC");
  EXPECT_EQ(call("DELETE", "/api/recruitment/tests/" + t).status, 404);
  EXPECT_EQ(call("DELETE", "/api/recruitment/tests/nada").status, 404);
  EXPECT_EQ(audit("test.delete").size(), 1u);
}

// A titled sheet: label cells carry name, category, area, duration and pass mark, then a blank row
// and an item table with expected answers. The second item has no expected answer.
const Rows kTitled = {
    {"Prueba:", "Inducción HSEC Subterránea"},
    {"Categoría:", "Seguridad HSEC", "Área objetivo:", "Mantenimiento Mina"},
    {"Duración (min):", "30", "Nota mínima:", "70"},
    {},
    {"N°", "Ítem / Pregunta", "Respuesta esperada"},
    {"1", "¿Qué documento autoriza un trabajo de alto riesgo?", "PETAR"},
    {"2", "Menciona tres controles críticos en interior mina.", ""},
    {"3", "¿Quién autoriza el ingreso a una labor nueva?", "El supervisor de guardia"},
};
const std::vector<std::string> kTitledItems = {"¿Qué documento autoriza un trabajo de alto riesgo?",
                                               "Menciona tres controles críticos en interior mina.",
                                               "¿Quién autoriza el ingreso a una labor nueva?"};
// A sheet without a title block, so the test name must come from the sheet or the file name.
const Rows kPlain = {
    {"Pregunta", "Respuesta correcta"},
    {"¿Cada cuánto se mide el oxígeno en la labor?", "Cada dos horas"},
    {"Describe el orden y limpieza de la zona de carga.", ""},
};
const std::vector<std::string> kPlainItems = {"¿Cada cuánto se mide el oxígeno en la labor?",
                                              "Describe el orden y limpieza de la zona de carga."};

// Reads a stored sample file from the fixtures directory set at build time.
std::string fixture(const std::string& name) {
  return read_whole(std::filesystem::path(TREVANTO_TEST_FIXTURES) / name);
}

// duration and passing are left empty when the file states none, and are then not checked.
struct ImportCase {
  std::string label;
  std::string file_name;
  std::string content;
  std::string name;
  std::vector<std::string> questions;
  std::optional<int> duration, passing;
};

TEST_F(ServerTests, ImportReadsEveryFormat) {
  // The name comes from the title cell, the sheet name or the file name; "Operacion_de_Jumbo.csv"
  // gives "Operacion de Jumbo", with underscores turned to spaces and the extension dropped. A
  // UTF-8 BOM is skipped, Latin-1 is decoded, and a headerless csv takes each line as a question.
  const ImportCase cases[] = {
      {"xlsx de libxlsxwriter, título en B1", "induccion.xlsx", xlsx_by_writer(kTitled),
       "Inducción HSEC Subterránea", kTitledItems, 30, 70},
      {"xlsx a mano, nombre de la hoja",
       "datos.xlsx",
       xlsx_by_hand(kPlain, "Ventilación Mina"),
       "Ventilación Mina",
       kPlainItems,
       {},
       {}},
      {"ods con repeticiones", "hsec.ods", make_ods(kTitled, "Hoja1"), "Inducción HSEC Subterránea",
       kTitledItems, 30, 70},
      {"xls real",
       "voladura.xls",
       fixture("voladura.xls"),
       "Control de Voladura Superficial",
       {"¿Qué documento autoriza un trabajo de alto riesgo en faena?",
        "Describe cómo se señaliza la zona de disparo antes de la voladura.",
        "¿Quién da la orden de disparo en la guardia?"},
       30,
       70},
      {"csv UTF-8 con BOM y ;, nombre del archivo",
       "Operacion_de_Jumbo.csv",
       "\xEF\xBB\xBF" + make_csv(kPlain, ';'),
       "Operacion de Jumbo",
       kPlainItems,
       {},
       {}},
      {"csv Latin-1 con ,", "latin.csv", to_latin1(make_csv(kTitled, ',')),
       "Inducción HSEC Subterránea", kTitledItems, 30, 70},
      {"csv sin encabezado, una pregunta por línea",
       "Altura_14x7.csv",
       "¿Qué arnés usas sobre 1.8 m?\n¿Cómo inspeccionas tu línea de vida?\n",
       "Altura 14x7",
       {"¿Qué arnés usas sobre 1.8 m?", "¿Cómo inspeccionas tu línea de vida?"},
       {},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto r = import_file(c.file_name, c.content);
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(r.body["isNewTest"], true);
    const json t = r.body["test"];
    EXPECT_EQ(t["name"], c.name);
    EXPECT_EQ(texts(t["questions"]), c.questions);
    EXPECT_EQ(t["sourceFileName"], c.file_name);
    if (c.duration) {
      EXPECT_EQ(t["durationMinutes"], *c.duration);
    }
    if (c.passing) {
      EXPECT_EQ(t["passingScore"], *c.passing);
    }
    EXPECT_EQ(test(t["id"]), t);
    // Each imported test is deleted because several cases share the kTitled name. Otherwise later
    // imports would update that test and isNewTest would be false.
    ASSERT_EQ(call("DELETE", "/api/recruitment/tests/" + t["id"].get<std::string>()).status, 200);
  }
  // Every successful import writes one test.import entry.
  EXPECT_EQ(audit("test.import").size(), std::size(cases));
}

// Import matching by name ignores case and accents. The test keeps its id and its first name,
// "Operación de Jumbo", while questions and category come from the newer file.
TEST_F(ServerTests, ImportOfAKnownNameUpdatesThatTest) {
  auto first = import_file(
      "jumbo.csv",
      make_csv({{"Prueba: Operación de Jumbo"}, {"Pregunta"}, {"¿Qué revisas en el pre-uso?"}},
               ';'));
  ASSERT_EQ(first.status, 200) << first.raw;
  const std::string id = first.body["test"]["id"];
  Rows rows = kTitled;
  rows[0][1] = "OPERACION DE JUMBO";
  auto again = import_file("jumbo_v2.xlsx", xlsx_by_writer(rows));
  ASSERT_EQ(again.status, 200) << again.raw;
  EXPECT_EQ(again.body["isNewTest"], false);
  EXPECT_EQ(again.body["test"]["id"], id);
  EXPECT_EQ(again.body["test"]["name"], "Operación de Jumbo");
  EXPECT_EQ(texts(again.body["test"]["questions"]), kTitledItems);
  EXPECT_EQ(again.body["test"]["category"], "Seguridad HSEC");

  // The third argument names the target test. It is trimmed and matched the same way, so this
  // replaces the questions with kPlain's items.
  auto named = import_file("otra.csv", make_csv(kPlain, ';'), "  operación de jumbo ");
  ASSERT_EQ(named.status, 200) << named.raw;
  EXPECT_EQ(named.body["isNewTest"], false);
  EXPECT_EQ(texts(named.body["test"]["questions"]), kPlainItems);
  // A file with only a title still creates the test, with a warning that it has no items. The
  // catalogue then holds the jumbo test and this one.
  auto only_title = import_file("vacía.csv", "Prueba;Solo Título\n");
  ASSERT_EQ(only_title.status, 200) << only_title.raw;
  EXPECT_EQ(only_title.body["test"]["name"], "Solo Título");
  EXPECT_NE(only_title.body.value("aiWarning", "").find("no trae ítems"), std::string::npos);
  EXPECT_EQ(state()["testCatalog"].size(), 2u);
}

TEST_F(ServerTests, UnreadableFilesAreRefusedWithTheirReason) {
  // Each refusal carries its reason. A 422 puts it in detail[0].msg, and the 413 puts it in a
  // plain detail string. The size case is one byte over 10 MiB (10,485,761 bytes).
  const struct {
    std::string file_name, content;
    int status;
    std::string says;
  } cases[] = {
      {"vacio.xlsx", "", 422, "está vacío"},
      {"cv.pdf", "%PDF-1.4\n1 0 obj\n", 422, "no es una hoja de cálculo admitida"},
      {"roto.xlsx", std::string("PK\x03\x04", 4) + "basura", 422, "dañado"},
      {"roto.xls", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + std::string(600, 'x'), 422, "dañado"},
      {"binario.csv", std::string("a;b\0c", 5), 422, "dañado"},
      {"blancos.csv", " ; ;\r\n ;\r\n", 422, "no tiene datos"},
      {"sin_hojas.ods", make_zip({{"mimetype", "application/vnd.oasis.opendocument.text"}}), 422,
       "no es una hoja de cálculo válida"},
      {"informe.docx", make_zip({{"word/document.xml", "<w:document/>"}}), 422,
       "no es una hoja de cálculo admitida"},
      {"grande.csv", std::string(10 * 1024 * 1024 + 1, 'a'), 413, "10 MB"},
  };
  for (const auto& c : cases) {
    auto r = import_file(c.file_name, c.content);
    EXPECT_EQ(r.status, c.status) << c.file_name << " " << r.raw;
    const std::string text =
        c.status == 422 ? r.body["detail"][0].value("msg", "") : r.body.value("detail", "");
    EXPECT_NE(text.find(c.says), std::string::npos) << c.file_name << " " << r.raw;
  }
  // A request without a file is refused, and none of the refused files added a test.
  auto no_file = call("POST", "/api/recruitment/tests/import-excel", json::object());
  EXPECT_EQ(no_file.status, 422);
  EXPECT_TRUE(state()["testCatalog"].empty());
}

TEST_F(ServerTests, TemplatesDownloadBlankAndReadyToHandOut) {
  // No test id, or empty parameters, gives the blank format: three sample items, the first
  // expecting PETAR.
  for (const std::string path :
       {"/api/tests/excel-template", "/api/tests/excel-template?testId=&candidateId="}) {
    auto r = call("GET", path);
    ASSERT_EQ(r.status, 200) << path;
    EXPECT_EQ(r.header("Content-Type"), kXlsxType);
    EXPECT_NE(r.header("Content-Disposition").find("filename*=UTF-8''Formato_Prueba.xlsx"),
              std::string::npos);
    auto blank = documents::read_test_workbook(documents::read_sheets(r.raw, "f.xlsx"), "f.xlsx");
    EXPECT_EQ(blank.items.size(), 3u);
    EXPECT_EQ(blank.items[0].expected, "PETAR");
  }
  // The blank format, filled in by a recruiter, imports back.
  auto format = call("GET", "/api/tests/excel-template");
  // A downloaded blank format imports back, here under the explicit name.
  auto imported = import_file("Formato_Prueba.xlsx", format.raw, "Mi Prueba");
  ASSERT_EQ(imported.status, 200) << imported.raw;
  EXPECT_EQ(imported.body["test"]["questions"].size(), 3u);

  // An unknown test or an unknown candidate gives 404.
  EXPECT_EQ(call("GET", "/api/tests/excel-template?testId=999&candidateId=").status, 404);
  const std::string t = imported.body["test"]["id"];
  EXPECT_EQ(call("GET", "/api/tests/excel-template?testId=" + t + "&candidateId=777").status, 404);
  // Three entries: the two blank downloads in the loop and the one just above. Refused requests
  // are not audited.
  EXPECT_EQ(audit("test.template").size(), 3u);
}

TEST_F(ServerTests, HandedOutTemplateFilledInScoresOnUpload) {
  const std::string id = register_candidate("Juan Pérez Quispe", "juan@correo.pe");
  auto imported = import_file(
      "ventilacion.csv", make_csv({{"Prueba:", "Ventilación Mina"},
                                   {"Nota mínima:", "75"},
                                   {"N°", "Pregunta", "Respuesta esperada"},
                                   {"1", "¿Qué permiso se firma?", "PETAR"},
                                   {"2", "Describe la ventilación auxiliar.", ""},
                                   {"3", "¿Quién autoriza el ingreso?", "Supervisor de guardia"}},
                                  ';'));
  ASSERT_EQ(imported.status, 200) << imported.raw;
  const std::string t = imported.body["test"]["id"];

  auto handout = call("GET", "/api/tests/excel-template?testId=" + t + "&candidateId=" + id);
  ASSERT_EQ(handout.status, 200);
  EXPECT_EQ(handout.header("Content-Type"), kXlsxType);
  // The HTTP client hands header values back percent-decoded.
  EXPECT_NE(handout.header("Content-Disposition").find("filename*=UTF-8''Ventilación Mina.xlsx"),
            std::string::npos)
      << handout.header("Content-Disposition");
  const std::string code = candidate(id)["psychEvaluation"]["accessCode"];
  // The hand-out creates the candidate's six-character access code, and the workbook carries it
  // together with the test and candidate names. The expected answers are left out.
  ASSERT_EQ(code.size(), 6u);
  auto read =
      documents::read_test_workbook(documents::read_sheets(handout.raw, "v.xlsx"), "v.xlsx");
  EXPECT_EQ(read.name, "Ventilación Mina");
  EXPECT_EQ(read.candidate_name, "Juan Pérez Quispe");
  EXPECT_EQ(read.access_code, code);
  ASSERT_EQ(read.items.size(), 3u);
  for (const auto& item : read.items) {
    EXPECT_TRUE(item.expected.empty()) << "la clave no sale en la prueba entregada";
    EXPECT_TRUE(item.answer.empty());
  }

  // Items stand on rows 8 to 10 of the sheet.
  auto solved = fill_answers(handout.raw, {{8, "Se firma el PETAR"},
                                           {9, "Ventilador auxiliar con manga a 15 m del frente"},
                                           {10, "no sé"}});
  // Three answers score 100, 90 and 0, so the mean is 190 / 3 = 63.3, shown as 63. That is under
  // the 75 pass mark, so the test is not passed, and the verdict is partial. Without an AI
  // provider, the analysis is the automatic text.
  auto r = upload_solved(id, "Ventilación Mina - Juan.xlsx", solved);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["registeredOnly"], false);
  EXPECT_EQ(r.body["test"]["id"], t);
  const json x = r.body["excelResult"];
  EXPECT_EQ(x["testName"], "Ventilación Mina");
  EXPECT_EQ(x["fileName"], "Ventilación Mina - Juan.xlsx");
  EXPECT_EQ(x["answeredCount"], 3);
  EXPECT_EQ(x["totalQuestions"], 3);
  EXPECT_EQ(x["parsedRows"][0]["score"], 100);
  EXPECT_EQ(x["parsedRows"][1]["score"], 90);
  EXPECT_EQ(x["parsedRows"][2]["score"], 0);
  EXPECT_EQ(x["parsedRows"][2]["concrete"], false);
  EXPECT_EQ(x["autoComputedScore"], 63);
  EXPECT_EQ(x["concreteVerdict"], "Resultados Parciales");
  EXPECT_EQ(x["passingScore"], 75);
  EXPECT_EQ(x["passed"], false);
  EXPECT_TRUE(x["aiAnalysis"].get<std::string>().starts_with("Análisis automático (sin IA)"));
  EXPECT_EQ(candidate(id)["excelTestResults"][0], x);
  EXPECT_EQ(audit("test.upload").size(), 1u);
}

// The download answers a workbook, not a snapshot: the interface loads the snapshot again
// right after it, and that load must carry the code the download made.
TEST_F(ServerTests, TheCodeAWorkbookHandOutMakesReachesTheNextLoad) {
  const std::string id = register_candidate("Rosa Quispe Mamani", "rosa@correo.pe");
  const std::string t = create_test("Trabajo en Altura", {"¿Qué arnés usas sobre 1.8 m?"});
  // The candidate has no code until the first hand-out.
  ASSERT_EQ(candidate(id)["psychEvaluation"]["accessCode"], "");
  const Reply before = server_.send("GET", "/api/state", "", token_);
  const std::string etag = before.header("ETag");
  ASSERT_EQ(server_.send("GET", "/api/state", "", token_, {{"If-None-Match", etag}}).status, 304);

  auto handout = call("GET", "/api/tests/excel-template?testId=" + t + "&candidateId=" + id);
  ASSERT_EQ(handout.status, 200) << handout.raw;
  // The hand-out commits the new code, so the validator taken before it no longer matches and the
  // next load carries the code.
  const Reply after = server_.send("GET", "/api/state", "", token_, {{"If-None-Match", etag}});
  ASSERT_EQ(after.status, 200);
  const std::string code = candidate(after.body, id)["psychEvaluation"]["accessCode"];
  ASSERT_EQ(code.size(), 6u);
  auto read =
      documents::read_test_workbook(documents::read_sheets(handout.raw, "a.xlsx"), "a.xlsx");
  EXPECT_EQ(read.access_code, code);

  // Handed out again, the person keeps the code.
  ASSERT_EQ(call("GET", "/api/tests/excel-template?testId=" + t + "&candidateId=" + id).status,
            200);
  // A second hand-out reuses the existing code rather than making a new one.
  EXPECT_EQ(candidate(id)["psychEvaluation"]["accessCode"], code);
}

struct VerdictCase {
  std::string first, second;
  int score;
  std::string verdict;
  bool passed;
  int answered;
};

TEST_F(ServerTests, UploadScoresAgainstTheKeyAndJudgesConcreteness) {
  const std::string id = register_candidate("Elena Mamani", "elena@correo.pe");
  auto imported =
      import_file("clave.csv", make_csv({{"Prueba:", "Permisos"},
                                         {"Pregunta", "Respuesta esperada"},
                                         {"¿Qué permiso se firma?", "PETAR"},
                                         {"¿Quién autoriza el ingreso?", "Supervisor de guardia"}},
                                        ';'));
  ASSERT_EQ(imported.status, 200) << imported.raw;
  const std::string t = imported.body["test"]["id"];
  // The file gives no pass mark, so the default of 75 applies: a score of 75 passes and 50 fails.
  // An empty answer is not counted as answered.
  const VerdictCase cases[] = {
      {"PETAR", "El supervisor de guardia", 100, "Resultados Concretos", true, 2},
      {"b) PETAR", "El supervisor", 75, "Resultados Parciales", true, 2},
      {"petar", "", 50, "Resultados Parciales", false, 1},
      {"no sé", "nada", 0, "Resultados Insuficientes", false, 2},
  };
  for (const auto& c : cases) {
    auto solved = make_csv({{"Pregunta", "Respuesta"},
                            {"¿Qué permiso se firma?", c.first},
                            {"¿Quién autoriza el ingreso?", c.second}},
                           ',');
    auto r = upload_solved(id, "permisos.csv", solved, t, "Permisos");
    ASSERT_EQ(r.status, 200) << r.raw;
    const json x = r.body["excelResult"];
    EXPECT_EQ(x["autoComputedScore"], c.score) << c.first << " / " << c.second;
    EXPECT_EQ(x["concreteVerdict"], c.verdict) << c.first;
    EXPECT_EQ(x["passed"], c.passed) << c.first;
    EXPECT_EQ(x["answeredCount"], c.answered) << c.first;
  }
  const json results = candidate(id)["excelTestResults"];
  ASSERT_EQ(results.size(), std::size(cases));
  // Results are stored newest first, so index 0 is the last case (score 0) and index 3 is the
  // first (score 100).
  EXPECT_EQ(results[0]["autoComputedScore"], 0) << "el más reciente va primero";
  EXPECT_EQ(results[3]["autoComputedScore"], 100);
}

TEST_F(ServerTests, AFileWithoutAnswersOnlyRegistersItsTest) {
  const std::string id = register_candidate("Pedro Ramos", "pedro@correo.pe");
  const std::string blank =
      make_csv({{"Pregunta", "Respuesta"}, {"¿Qué EPP usas?", ""}, {"¿Qué es IPERC?", ""}}, ';');
  // The test name comes from the file name. A test that is unknown and unanswered is only
  // registered: its items enter the catalogue and no result is stored.
  auto r = upload_solved(id, "Trabajo_en_Altura.csv", blank);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["registeredOnly"], true);
  EXPECT_EQ(r.body["test"]["name"], "Trabajo en Altura");
  EXPECT_NE(r.body.value("message", "").find("registrada"), std::string::npos) << r.raw;
  EXPECT_FALSE(r.body.contains("excelResult"));
  EXPECT_EQ(texts(test(r.body["test"]["id"])["questions"]),
            (std::vector<std::string>{"¿Qué EPP usas?", "¿Qué es IPERC?"}));
  EXPECT_TRUE(candidate(id)["excelTestResults"].empty());

  // Known now, and still unanswered: nothing to score.
  auto again = upload_solved(id, "Trabajo_en_Altura.csv", blank);
  // Once the test is known, an unanswered file has nothing to score and is refused, with the
  // answer column named.
  EXPECT_EQ(again.status, 422) << again.raw;
  EXPECT_NE(again.raw.find("Respuesta"), std::string::npos);

  // A test made by hand without items takes the file's.
  const std::string empty = create_test("Sin Ítems", {});
  // A hand-made test with no items takes the file's items and is again only registered.
  auto adopted = upload_solved(id, "x.csv", blank, empty, "Sin Ítems");
  ASSERT_EQ(adopted.status, 200) << adopted.raw;
  EXPECT_EQ(adopted.body["registeredOnly"], true);
  EXPECT_EQ(test(empty)["questions"].size(), 2u);

  // An unknown test that comes answered is registered and scored at once.
  auto answered = upload_solved(
      id, "Uso_de_Extintores.csv",
      make_csv(
          {{"Pregunta", "Respuesta"}, {"¿Qué clase de fuego apaga el CO2?", "Fuego clase B y C"}},
          ';'));
  ASSERT_EQ(answered.status, 200) << answered.raw;
  EXPECT_EQ(answered.body["registeredOnly"], false);
  EXPECT_EQ(answered.body["test"]["name"], "Uso de Extintores");
  EXPECT_EQ(answered.body["excelResult"]["testName"], "Uso de Extintores");
  EXPECT_EQ(answered.body["excelResult"]["totalQuestions"], 1);
  // The catalogue holds Trabajo en Altura, Sin Ítems and Uso de Extintores.
  EXPECT_EQ(state()["testCatalog"].size(), 3u);

  // An empty candidate id gives 422, and an unknown one gives 404.
  EXPECT_EQ(upload_solved("", "x.csv", blank).status, 422);
  EXPECT_EQ(upload_solved("31337", "x.csv", blank).status, 404);
}

TEST_F(ServerTests, BackupAndRestoreKeepCatalogueResultsAndEvaluations) {
  const std::string id = register_candidate("Rosa Quispe", "rosa@correo.pe");
  auto imported = import_file("permisos.xlsx", xlsx_by_writer(kTitled));
  ASSERT_EQ(imported.status, 200);
  const std::string t = imported.body["test"]["id"];
  ASSERT_EQ(call("POST", "/api/recruitment/psych-tests/" + id + "/submit",
                 json{{"answers",
                       {{"estabilidad", 5},
                        {"tolerancia", 4},
                        {"seguridad", 5},
                        {"equipo", 4},
                        {"razonamiento", 4}}}})
                .status,
            200);
  auto solved = make_csv({{"Pregunta", "Respuesta"}, {kTitledItems[0], "PETAR"}}, ';');
  ASSERT_EQ(upload_solved(id, "r.csv", solved, t).status, 200);
  const json before = state();

  auto backup = call("GET", "/api/datacenter/backup");
  ASSERT_EQ(backup.status, 200);
  const json saved = backup.body["data"]["tests"][0];
  EXPECT_EQ(saved["durationMinutes"], 30);
  EXPECT_EQ(saved["passingScore"], 70);
  // The backup keeps the answer key item by item, with an empty string for the item that has no
  // expected answer.
  EXPECT_EQ(saved["answerKey"], json({"PETAR", "", "El supervisor de guardia"}));
  ASSERT_EQ(call("POST", "/api/datacenter/wipe", json{{"confirm", "BORRAR"}}).status, 200);
  auto restored = call("POST", "/api/datacenter/restore",
                       json{{"confirm", "RESTAURAR"}, {"backup", backup.body}});
  ASSERT_EQ(restored.status, 200) << restored.raw;
  const json after = state();
  EXPECT_EQ(after["testCatalog"], before["testCatalog"]);
  const json c = find(after["candidates"], "id", id);
  EXPECT_EQ(c["psychEvaluation"], find(before["candidates"], "id", id)["psychEvaluation"]);
  EXPECT_EQ(c["excelTestResults"], find(before["candidates"], "id", id)["excelTestResults"]);
  EXPECT_EQ(c["metricReport"], find(before["candidates"], "id", id)["metricReport"]);
  // The key came back: the expected answer still scores full marks.
  auto rescored = upload_solved(id, "r.csv", solved, t);
  EXPECT_EQ(rescored.body["excelResult"]["parsedRows"][0]["score"], 100) << rescored.raw;

  // A backup from before tests had a duration, a pass mark and a key.
  json old = backup.body;
  // Removes the fields that an older backup would lack. The restore must then fill in the defaults
  // of 25 minutes and a pass mark of 75, and keep the questions.
  for (const char* k : {"durationMinutes", "passingScore", "createdAt", "answerKey"}) {
    old["data"]["tests"][0].erase(k);
  }
  auto from_old =
      call("POST", "/api/datacenter/restore", json{{"confirm", "RESTAURAR"}, {"backup", old}});
  ASSERT_EQ(from_old.status, 200) << from_old.raw;
  const json t_old = find(state()["testCatalog"], "id", t);
  EXPECT_EQ(t_old["durationMinutes"], 25);
  EXPECT_EQ(t_old["passingScore"], 75);
  EXPECT_EQ(texts(t_old["questions"]), kTitledItems);
}

class ServerTestsWithAi : public AssessmentServer {
 protected:
  // Each test scripts the fake provider's answers itself before it uploads.
  ServerTestsWithAi() : AssessmentServer(FakeAi{}) {}
};

TEST_F(ServerTestsWithAi, AnalysisComesFromTheAiAndAFailureIsAWarning) {
  const std::string id = register_candidate("Rosa Quispe", "rosa@correo.pe");
  const std::string t = create_test("Normas HSEC", {"¿Qué es un PETAR?"});
  auto solved = make_csv({{"Pregunta", "Respuesta"},
                          {"¿Qué es un PETAR?", "Permiso escrito para trabajo de alto riesgo"}},
                         ';');
  fake_->script(
      kModel,
      {FakeProvider::json_answer({{"analysis", "Respuesta concreta y correcta sobre el PETAR."}})});
  auto r = upload_solved(id, "hsec.csv", solved, t, "Normas HSEC");
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_FALSE(r.body.contains("aiWarning"));
  EXPECT_EQ(r.body["excelResult"]["aiAnalysis"], "Respuesta concreta y correcta sobre el PETAR.");
  // The prompt sent to the provider contains the candidate's answer text.
  const std::string prompt = fake_->requests().back()["messages"].back()["content"];
  EXPECT_NE(prompt.find("Permiso escrito para trabajo de alto riesgo"), std::string::npos);

  // A 200 answer that is not JSON gives a warning, not an error. The result falls back to the
  // automatic analysis and is still stored, so the candidate ends with two results.
  fake_->script(kModel, {FakeProvider::Answer{200, "esto no es JSON", "", {}}});
  r = upload_solved(id, "hsec.csv", solved, t, "Normas HSEC");
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_NE(r.body.value("aiWarning", "").find("La IA no pudo analizar"), std::string::npos)
      << r.raw;
  EXPECT_TRUE(r.body["excelResult"]["aiAnalysis"].get<std::string>().starts_with(
      "Análisis automático (sin IA)"));
  EXPECT_EQ(candidate(id)["excelTestResults"].size(), 2u);
}

// The readers take bytes from anyone: mangled workbooks must end in a 422, never a crash.
TEST_F(ServerTests, MangledSpreadsheetsNeverCrashTheServer) {
  const std::pair<std::string, std::string> seeds[] = {
      {"a.xlsx", xlsx_by_writer(kTitled)},   {"b.xlsx", xlsx_by_hand(kPlain, "Hoja")},
      {"c.ods", make_ods(kTitled, "Hoja1")}, {"d.csv", make_csv(kTitled, ';')},
      {"e.xls", fixture("voladura.xls")},
  };
  // A fixed seed gives the same 250 mangled files on every run, so a failure can be reproduced.
  std::mt19937 rng(20250614);
  int refused = 0;
  for (int i = 0; i < 250; ++i) {
    const auto& [name, seed] = seeds[rng() % std::size(seeds)];
    std::string bytes = seed;
    // Applies 1 to 6 random edits, stopping once the bytes are empty. Truncation can empty them,
    // and rng() % size would then divide by zero.
    for (int k = 0, edits = 1 + rng() % 6; k < edits && !bytes.empty(); ++k) {
      size_t at = rng() % bytes.size();
      // The four kinds of edit: erase up to 16 bytes, insert a random byte, truncate at the
      // position, or overwrite one byte.
      switch (rng() % 4) {
        case 0:
          bytes.erase(at, 1 + rng() % 16);
          break;
        case 1:
          bytes.insert(at, 1, static_cast<char>(rng() % 256));
          break;
        case 2:
          bytes.resize(at);
          break;
        default:
          bytes[at] = static_cast<char>(rng() % 256);
      }
    }
    auto r = import_file(name, bytes);
    // A mangled file must be either read or refused with a message. Any other status, or a dead
    // server, fails the test.
    ASSERT_TRUE(r.status == 200 || r.status == 422) << name << " -> " << r.status << r.raw;
    if (r.status == 422) {
      ++refused;
      ASSERT_TRUE(r.body["detail"][0]["msg"].is_string()) << r.raw;
    }
  }
  // At least 50 refusals show the edits really do break files, and the health check afterwards
  // shows the server is still serving.
  EXPECT_GT(refused, 50);
  EXPECT_EQ(call("GET", "/api/health").status, 200);
}

}  // namespace
}  // namespace trevanto::server::testing
