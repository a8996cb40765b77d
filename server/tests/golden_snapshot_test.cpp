// Writes the golden snapshot: GET /api/state of a server on the demonstration data and
// sample candidates, driven until every member a snapshot can carry holds a value. The
// interface's contract check reads the file, so the two sides cannot drift apart.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <set>

#include "fake_provider.hpp"
#include "spreadsheets.hpp"
#include "test_server.hpp"

namespace trevanto::server::testing {
namespace {

using nlohmann::json;

// The two model ids the fake provider lists with zero pricing; every scripted answer in the test
// is queued on kPrimary.
const char* const kPrimary = "meta-llama/llama-3.3-70b-instruct:free";
// Only listed by the fake and set as the fallback through PATCH, which gives
// "/settings/aiFallbackModels/0" its value; the test never scripts an answer on it.
const char* const kFallback = "google/gemma-3-27b-it:free";

// Members a snapshot carries, each holding a value (not null) somewhere in the golden one;
// "*" stands for any item of a list.
const char* const kMembers[] = {
    "/companyName",
    "/hrChiefName",
    "/currentUser/id",
    "/currentUser/fullName",
    "/currentUser/jobTitle",
    "/currentUser/isAdmin",
    "/settings/companyName",
    "/settings/hrChiefName",
    "/settings/aiEnabled",
    "/settings/aiConfigured",
    "/settings/aiModel",
    "/settings/aiFallbackModels/0",
    "/settings/aiPreapproveThreshold",
    "/aiQueue/aiEnabled",
    "/aiQueue/queued",
    "/aiQueue/processing",
    "/aiQueue/errors",
    "/aiQueue/sinIa",
    "/aiQueue/pausedUntil",
    "/aiQueue/model",
    "/kpis/totalVacancies",
    "/kpis/filledVacancies",
    "/kpis/remainingVacancies",
    "/kpis/coveragePercent",
    "/kpis/preselectedOrHired",
    "/kpis/aiAgreementRate",
    "/kpis/avgProcessDays",
    "/kpis/totalProposalsSent",
    "/kpis/topBoardName",
    "/kpis/topBoardCandidates",
    "/kpis/totalCandidates",
    "/kpis/psychCompletedCount",
    "/candidates/*/id",
    "/candidates/*/personId",
    "/candidates/*/fullName",
    "/candidates/*/firstNames",
    "/candidates/*/lastNames",
    "/candidates/*/documentId",
    "/candidates/*/email",
    "/candidates/*/phone",
    "/candidates/*/age",
    "/candidates/*/originLocation",
    "/candidates/*/university",
    "/candidates/*/career",
    "/candidates/*/yearsWorked",
    "/candidates/*/specifications/0",
    "/candidates/*/languages/0",
    "/candidates/*/licenses/0",
    "/candidates/*/workHistorySummary",
    "/candidates/*/possibleSamePersonIds/0",
    "/candidates/*/otherApplications/*/candidateId",
    "/candidates/*/otherApplications/*/positionName",
    "/candidates/*/otherApplications/*/decision",
    "/candidates/*/positionId",
    "/candidates/*/targetRoleTitle",
    "/candidates/*/sourceBoardId",
    "/candidates/*/sourceBoardName",
    "/candidates/*/requirementId",
    "/candidates/*/createdAt",
    "/candidates/*/decision",
    "/candidates/*/managerScore",
    "/candidates/*/managerNotes",
    "/candidates/*/evaluatedBy",
    "/candidates/*/evaluatedAt",
    "/candidates/*/aiStatus",
    "/candidates/*/aiVerdict",
    "/candidates/*/aiAptitudeScore",
    "/candidates/*/aiError",
    "/candidates/*/aiReason",
    "/candidates/*/aiStrengths/0",
    "/candidates/*/aiObservations/0",
    "/candidates/*/aiAppliedCriteria/0",
    "/candidates/*/aiModel",
    "/candidates/*/aiClassifiedAt",
    "/candidates/*/aiPromptVersion",
    "/candidates/*/aiInputSha256",
    "/candidates/*/aiCriteria/*/title",
    "/candidates/*/aiCriteria/*/weight",
    "/candidates/*/aiHistory/*/verdict",
    "/candidates/*/aiHistory/*/score",
    "/candidates/*/aiHistory/*/model",
    "/candidates/*/aiHistory/*/promptVersion",
    "/candidates/*/aiHistory/*/inputSha256",
    "/candidates/*/aiHistory/*/criteria/*/title",
    "/candidates/*/aiHistory/*/criteria/*/weight",
    "/candidates/*/aiHistory/*/classifiedAt",
    "/candidates/*/metricReport/technicalSpecsScore",
    "/candidates/*/metricReport/experienceScore",
    "/candidates/*/metricReport/educationCareerScore",
    "/candidates/*/metricReport/psychScore",
    "/candidates/*/metricReport/overallScore",
    "/candidates/*/metricReport/fitVerdict",
    "/candidates/*/metricReport/aiDetailedReport",
    "/candidates/*/psychEvaluation/status",
    "/candidates/*/psychEvaluation/accessCode",
    "/candidates/*/psychEvaluation/testBatteryName",
    "/candidates/*/psychEvaluation/scores/estabilidadEmocional",
    "/candidates/*/psychEvaluation/scores/toleranciaFaenaAltura",
    "/candidates/*/psychEvaluation/scores/apegoSeguridadHSEC",
    "/candidates/*/psychEvaluation/scores/trabajoEquipo",
    "/candidates/*/psychEvaluation/scores/razonamientoOperativo",
    "/candidates/*/psychEvaluation/averageScore",
    "/candidates/*/psychEvaluation/aptitudeLevel",
    "/candidates/*/psychEvaluation/aiPsychObservation",
    "/candidates/*/psychEvaluation/observationSource",
    "/candidates/*/psychEvaluation/aiModel",
    "/candidates/*/psychEvaluation/answers/estabilidad",
    "/candidates/*/psychEvaluation/answers/tolerancia",
    "/candidates/*/psychEvaluation/answers/seguridad",
    "/candidates/*/psychEvaluation/answers/equipo",
    "/candidates/*/psychEvaluation/answers/razonamiento",
    "/candidates/*/psychEvaluation/sentAt",
    "/candidates/*/psychEvaluation/completedAt",
    "/candidates/*/psychEvaluation/updatedAt",
    "/candidates/*/excelTestResults/*/testId",
    "/candidates/*/excelTestResults/*/testName",
    "/candidates/*/excelTestResults/*/fileName",
    "/candidates/*/excelTestResults/*/uploadedAt",
    "/candidates/*/excelTestResults/*/uploadedBy",
    "/candidates/*/excelTestResults/*/answeredCount",
    "/candidates/*/excelTestResults/*/totalQuestions",
    "/candidates/*/excelTestResults/*/concreteCount",
    "/candidates/*/excelTestResults/*/autoComputedScore",
    "/candidates/*/excelTestResults/*/passingScore",
    "/candidates/*/excelTestResults/*/passed",
    "/candidates/*/excelTestResults/*/concreteVerdict",
    "/candidates/*/excelTestResults/*/aiAnalysis",
    "/candidates/*/excelTestResults/*/aiModel",
    "/candidates/*/excelTestResults/*/parsedRows/*/item",
    "/candidates/*/excelTestResults/*/parsedRows/*/answer",
    "/candidates/*/excelTestResults/*/parsedRows/*/score",
    "/candidates/*/excelTestResults/*/parsedRows/*/concrete",
    "/candidates/*/cvFileId",
    "/candidates/*/cvFileName",
    "/candidates/*/cvPath",
    "/candidates/*/cvMissing",
    "/candidates/*/cvUploadedAt",
    "/candidates/*/cvUploadedBy",
    "/candidates/*/cvOrigin",
    "/positions/*/id",
    "/positions/*/name",
    "/positions/*/area",
    "/positions/*/parentId",
    "/positions/*/sortOrder",
    "/positions/*/folderName",
    "/positions/*/description",
    "/positions/*/requiredSkills",
    "/positions/*/technicalSpecifications",
    "/positions/*/educationProfile",
    "/positions/*/minYearsExperience",
    "/positions/*/openRequirementsCount",
    "/positions/*/candidatesCount",
    "/jobNeeds/*/id",
    "/jobNeeds/*/positionId",
    "/jobNeeds/*/title",
    "/jobNeeds/*/department",
    "/jobNeeds/*/status",
    "/jobNeeds/*/urgency",
    "/jobNeeds/*/vacancies",
    "/jobNeeds/*/filledCount",
    "/jobNeeds/*/openedAt",
    "/jobNeeds/*/targetDaysToFill",
    "/jobNeeds/*/context",
    "/jobNeeds/*/extraSkills",
    "/jobNeeds/*/publishedSourceIds/0",
    "/jobNeeds/*/publishedBoards/0",
    "/jobBoards/*/id",
    "/jobBoards/*/name",
    "/jobBoards/*/active",
    "/jobBoards/*/folderName",
    "/jobBoards/*/category",
    "/jobBoards/*/proposalsSent",
    "/jobBoards/*/candidatesReceived",
    "/jobBoards/*/shortlistedCount",
    "/jobBoards/*/hiredCount",
    "/blockedCvFiles/*/id",
    "/blockedCvFiles/*/originalName",
    "/blockedCvFiles/*/sha256",
    "/blockedCvFiles/*/positionId",
    "/blockedCvFiles/*/deletedBy",
    "/blockedCvFiles/*/deletedAt",
    "/testCatalog/*/id",
    "/testCatalog/*/name",
    "/testCatalog/*/category",
    "/testCatalog/*/targetArea",
    "/testCatalog/*/questions/0",
    "/testCatalog/*/sourceFileName",
    "/testCatalog/*/durationMinutes",
    "/testCatalog/*/passingScore",
    "/testCatalog/*/createdAt",
    "/aiConversations/*/id",
    "/aiConversations/*/candidateId",
    "/aiConversations/*/createdAt",
    "/aiConversations/*/structuredReport/recommendation",
    "/aiConversations/*/structuredReport/concreteSummary",
    "/aiConversations/*/structuredReport/strengths/0",
    "/aiConversations/*/structuredReport/watchouts/0",
    "/aiConversations/*/messages/*/id",
    "/aiConversations/*/messages/*/role",
    "/aiConversations/*/messages/*/content",
    "/aiConversations/*/messages/*/createdAt",
    "/aiConversations/*/messages/*/vote",
    "/aiConversations/*/messages/*/feedbackNote",
};

// Whether `pointer` (with "*" for any list item) reaches a value other than null.
bool holds_value(const json& at, std::string_view pointer) {
  // The pointer is used up, so the member counts only if it is not null. For example,
  // "/kpis/totalVacancies" takes token "kpis" with rest "/totalVacancies", then token
  // "totalVacancies" with rest "", and finally reaches this check.
  if (pointer.empty()) return !at.is_null();
  // Every pointer, from kMembers or from a recursive call, starts with '/', and this drops it.
  pointer.remove_prefix(1);
  const size_t slash = pointer.find('/');
  const std::string token(pointer.substr(0, slash));
  // rest keeps its leading '/' so the next call can strip it the same way; with no further '/',
  // rest is empty and the walk ends at this token.
  const std::string_view rest = slash == std::string_view::npos ? "" : pointer.substr(slash);
  // For "*", one list item that reaches a value is enough. A single candidate with an aiError
  // satisfies that member even though the others have none.
  if (token == "*") {
    if (!at.is_array()) return false;
    for (const auto& item : at) {
      if (holds_value(item, rest)) return true;
    }
    return false;
  }
  // A numeric token on a list, such as "/settings/aiFallbackModels/0". An empty list or an index
  // past the end counts as no value, so a member ending in "/0" demands a non-empty list.
  if (at.is_array()) {
    const size_t index = std::stoul(token);
    return index < at.size() && holds_value(at[index], rest);
  }
  // contains is checked first because operator[] on a const nlohmann object needs the key to be
  // present; a missing key counts as no value.
  return at.is_object() && at.contains(token) && holds_value(at[token], rest);
}

// The JSON the fake returns for one CV classification with the given aptitude score. Every person
// field is null or empty, so the classification fills no person data, and the PATCH of the person
// later in the test has to supply it.
json classification(int score) {
  return {{"aptitudeScore", score},
          {"reason", "Seis años operando scoop en mina subterránea."},
          {"strengths", {"Licencia A-IIIb", "Experiencia en socavón"}},
          {"observations", {"Confirmar disponibilidad 14x7"}},
          {"appliedCriteria", {"Experiencia mínima del puesto"}},
          {"person",
           {{"fullName", nullptr},
            {"documentId", nullptr},
            {"email", nullptr},
            {"phone", nullptr},
            {"age", nullptr},
            {"originLocation", nullptr},
            {"university", nullptr},
            {"career", nullptr},
            {"yearsWorked", nullptr},
            {"specifications", json::array()},
            {"languages", json::array()},
            {"licenses", json::array()},
            {"workHistorySummary", nullptr}}},
          {"scores", {{"technical", 80}, {"experience", 85}, {"education", 60}}}};
}

// A provider model entry whose id doubles as its name, with zero prompt and completion prices.
json free_model(const char* id) {
  return {{"id", id}, {"name", id}, {"pricing", {{"prompt", "0"}, {"completion", "0"}}}};
}

// Makes the server seed sample candidates; sample_candidates_besides and the CV deletion rely on
// them.
ServerConfig with_sample_candidates() {
  ServerConfig c;
  c.seed_sample_candidates = true;
  return c;
}

// Fixture whose server talks to a FakeProvider under a test API key. Its call and form wrappers
// turn every non-200 reply into a test failure.
class GoldenSnapshot : public ServerTest {
 protected:
  // Runs before the server starts work. It lists both models and queues one classification answer,
  // scored 82, on the primary model.
  GoldenSnapshot()
      : ServerTest(
            FakeAi{"sk-prueba-contrato",
                   [](FakeProvider& f) {
                     f.set_models(json::array({free_model(kPrimary), free_model(kFallback)}));
                     // The sample CVs the demonstration leaves unclassified go through
                     // the fake at start.
                     f.script(kPrimary, {FakeProvider::json_answer(classification(82))});
                   }},
            with_sample_candidates()) {}

  // Every call of the drive must succeed.
  Reply call(const std::string& method, const std::string& path,
             const std::optional<json>& body = std::nullopt) {
    // Uses EXPECT, not ASSERT, so a failing step is reported with its method, path and raw reply,
    // and the drive still goes on to check the rest of the members.
    Reply r = ServerTest::call(method, path, body);
    EXPECT_EQ(r.status, 200) << method << " " << path << ": " << r.raw;
    return r;
  }
  Reply form(const std::string& path, const std::string& file_name, const std::string& content,
             const Fields& fields) {
    Reply r = ServerTest::form(path, file_name, content, fields);
    EXPECT_EQ(r.status, 200) << path << ": " << r.raw;
    return r;
  }
  // Until the queue has nothing queued or in hand; the worker answers within seconds.
  void settle() {
    // Polling has no sleep and stops at 20 seconds even if work remains.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    json q;
    do {
      // Both counts default to 1, so a reply without them keeps the loop polling instead of ending
      // it early.
      q = call("GET", "/api/ai/queue").body;
    } while ((q.value("queued", 1) > 0 || q.value("processing", 1) > 0) &&
             std::chrono::steady_clock::now() < deadline);
    // Only processing must reach zero; queued may stay above zero when the deadline hits. A failed
    // ASSERT here returns from settle alone, and the test body goes on.
    ASSERT_EQ(q.value("processing", 1), 0) << q;
  }
  // Each call fetches a fresh state, and index i must exist in it.
  std::string position_at(size_t i) { return state()["positions"][i]["id"]; }
  std::string source_at(size_t i) { return state()["jobBoards"][i]["id"]; }
  // Sample applications with a CV, one per person, none of them `id`'s person.
  json sample_candidates_besides(const std::string& id) {
    // Seeding the set with id's personId keeps that person out of the result; nlohmann's json
    // ordering lets it sit in std::set.
    std::set<json> seen;
    seen.insert(candidate(id)["personId"]);
    json found = json::array();
    const json s = state();
    for (const auto& c : s["candidates"]) {
      // Keeps an application only if it has a CV file and is the first seen for its person, since
      // insert(...).second is false for a repeat.
      if (!c["cvFileId"].is_null() && seen.insert(c["personId"]).second) found.push_back(c);
    }
    return found;
  }
  // Registers a candidate with no CV on the position at index `at` and returns the new candidate
  // id.
  std::string register_by_hand(const std::string& name, const std::string& email, size_t at) {
    return register_candidate({{"fullName", name},
                               {"email", email},
                               {"positionId", position_at(at)},
                               {"interviewNotes", "Entrevista telefónica: disponible para 14x7."}});
  }
};

// Drives one feature after another until each kMembers entry holds a value. It then writes the
// snapshot and checks that a backup and restore round trip gives it back unchanged.
TEST_F(GoldenSnapshot, EveryMemberHoldsAValue) {
  // Lets the start-up classification of the sample CVs finish before settings change.
  settle();
  // Fills the fallback list so that "/settings/aiFallbackModels/0" holds a value.
  call("PATCH", "/api/settings", json{{"aiFallbackModels", {kFallback}}});

  // A criterion taught for the area of the first position, which the next CV goes to.
  const std::string taught = register_by_hand("Lucía Torres Vega", "lucia.torres@correo.pe", 0);
  // The approval carries criterion fields with teachAi set; this is how later classifications get
  // aiCriteria titles and weights.
  call("POST", "/api/candidates/" + taught + "/decision",
       json{{"decision", "Aprobado"},
            {"teachAi", true},
            {"criterionTitle", "Experiencia en gestión de unidades mineras"},
            {"criterionRule", "Prioriza a quien dirigió una unidad minera subterránea."},
            {"criterionWeight", "Prioritario"}});

  // Classified by the AI, then reported on, asked about and voted.
  const std::string rosa = upload_cv(
      "rosa_quispe.txt", "Rosa Quispe Mamani\nOperadora de scoop, seis años en socavón.\n");
  // An empty id means the upload failed, and every step below depends on rosa.
  ASSERT_FALSE(rosa.empty());
  settle();

  // Asked for again: the earlier verdict, with the criteria it was given, goes to the history.
  call("POST", "/api/candidates/" + rosa + "/reclassify");
  // Waits for the second verdict so that aiHistory holds the first one.
  settle();
  // Each scripted answer is queued just before the request that consumes it; this one is the
  // structured report of the evaluation.
  fake_->script(kPrimary, {FakeProvider::json_answer(
                              {{"recommendation", "Entrevistar: cumple la experiencia pedida."},
                               {"concreteSummary", "Operadora de scoop con seis años en socavón."},
                               {"strengths", {"Experiencia subterránea"}},
                               {"watchouts", {"Confirmar disponibilidad 14x7"}}})});
  // The evaluation reply names the conversation that the chat and vote below use.
  const std::string conversation =
      call("POST", "/api/ai/evaluate-candidate", json{{"candidateId", rosa}})
          .body["conversationId"];
  fake_->script(kPrimary, {FakeProvider::json_answer({{"answer", "Sí, tiene licencia A-IIIb."}})});
  // The test reads aiConversations[0] as this conversation and votes on messages[1], which gives
  // the vote and feedbackNote members their values.
  const json messages =
      call("POST", "/api/ai/assistant-chat",
           json{{"conversationId", conversation}, {"candidateId", rosa}, {"message", "¿Licencia?"}})
          .body["state"]["aiConversations"][0]["messages"];
  call("POST", "/api/ai/vote-response",
       json{{"conversationId", conversation},
            {"messageId", messages[1]["id"]},
            {"vote", "up"},
            {"feedbackNote", "Resumen claro y completo."}});

  // The provider fails on both models.
  fake_->script(kPrimary, {{500, "", R"({"error":{"message":"caído"}})", {}}});
  // This upload runs into the scripted 500, and settle waits until its classification has ended.
  upload_cv("error_ia.txt", "Pedro Ramos Flores\nMecánico de equipo pesado.\n");
  settle();

  // Psychological evaluation sent and submitted; another one only sent.
  call("POST", "/api/recruitment/psych-tests/send",
       json{{"candidateId", rosa}, {"testBatteryName", "Seguridad HSEC"}});
  // Scripted before the submit so that the evaluation gets aiPsychObservation and aiModel.
  fake_->script(kPrimary, {FakeProvider::json_answer({{"observation", "Perfil estable."}})});
  call("POST", "/api/recruitment/psych-tests/" + rosa + "/submit",
       json{{"answers",
             {{"estabilidad", 5},
              {"tolerancia", 4},
              {"seguridad", 5},
              {"equipo", 4},
              {"razonamiento", 4}}}});
  // Two other people are needed: others[0] gets an evaluation that is only sent, and others[1]
  // loses its CV below.
  const json others = sample_candidates_besides(rosa);
  ASSERT_GE(others.size(), 2u);
  call("POST", "/api/recruitment/psych-tests/send",
       json{{"candidateId", others[0]["id"]}, {"testBatteryName", "Trabajo en altura"}});

  // A test imported from a workbook, and its solved copy.
  const Rows test = {{"Prueba:", "Inducción HSEC Subterránea"},
                     {"Categoría:", "Seguridad HSEC", "Área objetivo:", "Mantenimiento Mina"},
                     {"Duración (min):", "30", "Nota mínima:", "70"},
                     {},
                     {"N°", "Ítem / Pregunta", "Respuesta esperada"},
                     {"1", "¿Qué documento autoriza un trabajo de alto riesgo?", "PETAR"},
                     {"2", "¿Quién autoriza el ingreso a una labor nueva?", "El supervisor"}};
  // The import adds a testCatalog entry, and its id links the solved copy uploaded next.
  const std::string test_id =
      form("/api/recruitment/tests/import-excel", "induccion.xlsx", xlsx_by_writer(test), {})
          .body["test"]["id"];
  // The AI analysis of the solved copy is scripted before that upload.
  fake_->script(kPrimary, {FakeProvider::json_answer({{"analysis", "Respuestas concretas."}})});
  // The CSV is semicolon-separated and has one row answered at length and one left empty.
  form("/api/recruitment/tests/upload-excel", "resuelto.csv",
       make_csv({{"N°", "Pregunta", "Respuesta"},
                 {"1", "¿Qué documento autoriza un trabajo de alto riesgo?",
                  "El PETAR firmado por el supervisor antes de iniciar la tarea"},
                 {"2", "¿Quién autoriza el ingreso a una labor nueva?", ""}},
                ';'),
       {{"candidateId", rosa}, {"testId", test_id}, {"testName", "Inducción HSEC Subterránea"}});

  // Every optional field of a person, and a decision with its score and notes.
  call("PATCH", "/api/persons/" + candidate(rosa)["personId"].get<std::string>(),
       json{{"firstNames", "Rosa"},
            {"lastNames", "Quispe Mamani"},
            {"documentId", "45871236"},
            {"email", "rosa.quispe@correo.pe"},
            {"phone", "987 654 321"},
            {"age", 34},
            {"originLocation", "Huancayo, Junín"},
            {"university", "Universidad Nacional del Centro del Perú"},
            {"career", "Técnica en Mecánica de Minas"},
            {"yearsWorked", 6.5},
            {"specifications", {"Scoop R1600"}},
            {"languages", {"Español", "Quechua"}},
            {"licenses", {"A-IIIb"}},
            {"workHistorySummary", "Operadora en mina subterránea."}});
  // A second decision, this time with managerScore and managerNotes, fills those members.
  call("POST", "/api/candidates/" + rosa + "/decision",
       json{{"decision", "Aprobado"}, {"managerScore", 85}, {"managerNotes", "Buena entrevista."}});

  // One person applying twice, and a namesake with another e-mail who may be the same.
  register_by_hand("Carlos Huamán Torres", "carlos.huaman@correo.pe", 1);
  register_by_hand("Carlos Huamán Torres", "carlos.huaman@correo.pe", 2);
  register_by_hand("Carlos Huamán Torres", "chuaman@minera.pe", 3);
  // Lets the queue drain after the three registrations before the requirement is created.
  settle();

  // A requirement published on two sources and sent to one, a position under another.
  const json requirement = call("POST", "/api/requirements",
                                json{{"positionId", position_at(0)},
                                     {"quantity", 2},
                                     {"urgency", "Urgente"},
                                     {"targetDaysToFill", 30},
                                     {"context", "Reemplazo por ampliación de la guardia."},
                                     {"extraSkills", "Manejo de scoop eléctrico"},
                                     {"publishedSourceIds", {source_at(0), source_at(1)}}})
                               .body["state"]["jobNeeds"]
                               .back();
  // The proposal goes to only the first of the two publishing sources.
  call("POST", "/api/sources/" + source_at(0) + "/proposals",
       json{{"requirementId", requirement["id"]}});
  call("POST", "/api/positions",
       json{{"name", "Ayudante de Scoop"},
            {"area", "Operaciones Mina"},
            {"parentId", position_at(0)}});

  // A deleted CV, blocked from coming back.
  call("DELETE", "/api/cv-files/" + others[1]["cvFileId"].get<std::string>());

  // Last, a rate limit pauses the queue with one CV waiting.
  fake_->script(kPrimary, {{429, "", R"({"error":{"message":"Rate limit exceeded"}})", {}}});
  // This CV meets the scripted 429, which should set pausedUntil and leave the CV waiting.
  upload_cv("en_espera.txt", "Luis Apaza Condori\nPerforista de jumbo.\n");
  // Polls through server_ directly, not the wrapper, so polling adds no status checks. It stops
  // once pausedUntil is set or 20 seconds pass.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (server_.call("GET", "/api/ai/queue", std::nullopt, token_).body["pausedUntil"].is_null() &&
         std::chrono::steady_clock::now() < deadline) {
  }

  // The state is captured before the backup round trip and written out unchanged.
  const json golden = state();
  // The path comes from a build-time definition.
  const std::filesystem::path file = TREVANTO_GOLDEN_SNAPSHOT;
  std::filesystem::create_directories(file.parent_path());
  // The temporary ofstream flushes and closes at the end of this statement, so the file is
  // complete before the checks run.
  std::ofstream(file) << golden.dump(2) << "\n";

  // Each member that lacks a value fails on its own and is named in the message.
  for (const char* member : kMembers) EXPECT_TRUE(holds_value(golden, member)) << member;

  // Every member written to a backup is read back by a restore: restoring the backup of this
  // data gives back the same backup and the same snapshot.
  const json backup = call("GET", "/api/datacenter/backup").body;
  // The restore is accepted only with the confirm word; backup is the full reply of the GET above.
  call("POST", "/api/datacenter/restore", json{{"confirm", "RESTAURAR"}, {"backup", backup}});
  // Only the data member of the two backups is compared.
  EXPECT_EQ(call("GET", "/api/datacenter/backup").body["data"], backup["data"]);
  json restored = state();
  // A restore counts as a change and raises stateVersion, so that version is copied back before
  // the two snapshots are compared whole.
  EXPECT_GT(restored["stateVersion"], golden["stateVersion"]) << "a restore is a change";
  restored["stateVersion"] = golden["stateVersion"];
  // Apart from stateVersion, the restored snapshot must match the golden one exactly, which shows
  // every member written to a backup is read back.
  EXPECT_EQ(restored, golden);
}

}  // namespace
}  // namespace trevanto::server::testing
