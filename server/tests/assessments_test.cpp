/*
 * Tests the psychological questionnaire and how its result reaches each candidate's metric report.
 * ServerPsych posts answers or a send request, then reads the candidate back from the reply's
 * state or from candidate(), checking each dimension's score, the average and its aptitude band.
 * Several tests register two applications with one e-mail, or merge two persons, to show that the
 * evaluation belongs to the person rather than to one application. ServerPsychWithAi scripts the
 * fake provider right before each call that reaches it, so observations, failures and
 * classifications are controlled.
 */
#include <gtest/gtest.h>

#include "assessment_server.hpp"

namespace trevanto::server::testing {
namespace {

using nlohmann::json;

// One rating per dimension, from 1 to 5; the scores expected below are each rating times 20, so 4
// becomes 80.
json answers(int estabilidad, int tolerancia, int seguridad, int equipo, int razonamiento) {
  return {{"estabilidad", estabilidad},
          {"tolerancia", tolerancia},
          {"seguridad", seguridad},
          {"equipo", equipo},
          {"razonamiento", razonamiento}};
}

// Returns a copy with one member replaced, so a single answer can be given a wrong type while the
// others stay valid.
json with(json j, const char* key, json value) {
  j[key] = std::move(value);
  return j;
}

class ServerPsych : public AssessmentServer {
 protected:
  // The id goes straight into the path, so an unknown id reaches the server and is answered with
  // 404.
  Reply submit(const std::string& id, const json& a) {
    return call("POST", "/api/recruitment/psych-tests/" + id + "/submit", json{{"answers", a}});
  }
  Reply send(const json& body) { return call("POST", "/api/recruitment/psych-tests/send", body); }
};

TEST_F(ServerPsych, SendMarksThePersonsEvaluationAndKeepsTheCode) {
  // The same e-mail on two positions gives two applications of one person, which the rest of this
  // test relies on.
  const std::string first = register_candidate("Rosa Quispe Mamani", "rosa@correo.pe", 0);
  const std::string second = register_candidate("Rosa Quispe Mamani", "rosa@correo.pe", 1);
  ASSERT_EQ(candidate(first)["personId"], candidate(second)["personId"]);

  // The padded battery name shows that the server trims it before storing.
  auto r = send({{"candidateId", first}, {"testBatteryName", "  Seguridad HSEC  "}});
  ASSERT_EQ(r.status, 200) << r.raw;
  // Reads the second application from the first send's reply, showing that one send marks every
  // application of the person.
  const json sent = find(r.body["state"]["candidates"], "id", second)["psychEvaluation"];
  EXPECT_EQ(sent["status"], "Enviada");
  EXPECT_EQ(sent["testBatteryName"], "Seguridad HSEC");
  const std::string code = sent["accessCode"];
  EXPECT_EQ(code.size(), 6u);
  // Nothing is scored until answers are submitted.
  EXPECT_EQ(sent["scores"], nullptr);

  // Sending again from the other application changes the battery name on both, but keeps the code
  // made by the first send.
  ASSERT_EQ(send({{"candidateId", second}, {"testBatteryName", "Voladura"}}).status, 200);
  for (const auto& id : {first, second}) {
    json e = candidate(id)["psychEvaluation"];
    EXPECT_EQ(e["testBatteryName"], "Voladura") << id;
    EXPECT_EQ(e["accessCode"], code) << id;
  }
  // One audit entry per send, not one per application updated.
  EXPECT_EQ(audit("psych.send").size(), 2u);

  // An unknown or absent candidateId gives 404; a blank or absent battery name gives 422. Every
  // refusal must carry a detail member.
  const struct {
    json body;
    int status;
  } errors[] = {
      {{{"candidateId", "999999"}, {"testBatteryName", "HSEC"}}, 404},
      {{{"candidateId", first}, {"testBatteryName", "   "}}, 422},
      {{{"candidateId", first}}, 422},
      {{{"testBatteryName", "HSEC"}}, 404},
  };
  for (const auto& e : errors) {
    auto bad = send(e.body);
    EXPECT_EQ(bad.status, e.status) << e.body << bad.raw;
    EXPECT_TRUE(bad.body.contains("detail")) << bad.raw;
  }
}

struct ScoreCase {
  json answers;
  std::vector<int> scores;  // estabilidad, tolerancia, seguridad, equipo, razonamiento
  double average;
  std::string level;
};

// Worked example: 5,4,5,4,4 scores 100,80,100,80,80, and 440 / 5 = 88 lands in the top band;
// 3,3,3,3,4 gives 320 / 5 = 64.
TEST_F(ServerPsych, SubmitScoresEachDimensionAndBandsTheAverage) {
  const ScoreCase cases[] = {
      {answers(5, 4, 5, 4, 4), {100, 80, 100, 80, 80}, 88, "Muy apto"},
      {answers(4, 4, 4, 4, 4), {80, 80, 80, 80, 80}, 80, "Apto"},
      {answers(3, 3, 3, 3, 4), {60, 60, 60, 60, 80}, 64, "Apto con observaciones"},
      // Safety below 60 caps an otherwise very good result.
      {answers(5, 5, 2, 5, 5), {100, 100, 40, 100, 100}, 88, "Apto con observaciones"},
      {answers(1, 2, 3, 2, 1), {20, 40, 60, 40, 20}, 36, "No apto"},
  };
  // In the same order as ScoreCase::scores, so keys[k] pairs with scores[k].
  const char* keys[] = {"estabilidadEmocional", "toleranciaFaenaAltura", "apegoSeguridadHSEC",
                        "trabajoEquipo", "razonamientoOperativo"};
  const std::string id = register_candidate("Juan Pérez Quispe", "juan@correo.pe");
  for (const auto& c : cases) {
    auto r = submit(id, c.answers);
    ASSERT_EQ(r.status, 200) << r.raw;
    // Without a fake provider no AI is configured, so the observation comes from rules and no
    // warning is added.
    EXPECT_FALSE(r.body.contains("aiWarning")) << "sin IA configurada no hay aviso";
    json e = find(r.body["state"]["candidates"], "id", id)["psychEvaluation"];
    EXPECT_EQ(e["status"], "Completada");
    // Every case submits on the same candidate, so each result overwrites the one before.
    for (size_t k = 0; k < 5; ++k) EXPECT_EQ(e["scores"][keys[k]], c.scores[k]) << c.answers;
    EXPECT_EQ(e["averageScore"], c.average) << c.answers;
    EXPECT_EQ(e["aptitudeLevel"], c.level) << c.answers;
    const std::string reading = e["aiPsychObservation"];
    EXPECT_TRUE(reading.starts_with("Lectura automática (sin IA):")) << reading;
    // An access code exists after a submit even though this candidate was never sent the test.
    EXPECT_EQ(e["accessCode"].get<std::string>().size(), 6u);
  }
  // Every accepted submission is audited once.
  EXPECT_EQ(audit("psych.submit").size(), std::size(cases));
}

TEST_F(ServerPsych, SubmitRejectsAnswersOutsideOneToFive) {
  const std::string id = register_candidate("Luis Apaza", "luis@correo.pe");
  json missing = answers(5, 4, 5, 4, 4);
  missing.erase("equipo");
  // Each case breaks exactly one member (absent, 0, 6, a fraction, a numeric string, a boolean, or
  // answers given as an array), and the error's loc must end with that member.
  const struct {
    json answers;
    std::string member;
  } cases[] = {
      {missing, "equipo"},
      {answers(0, 4, 5, 4, 4), "estabilidad"},
      {answers(5, 6, 5, 4, 4), "tolerancia"},
      {with(answers(5, 4, 5, 4, 4), "seguridad", 4.5), "seguridad"},
      {with(answers(5, 4, 5, 4, 4), "razonamiento", "4"), "razonamiento"},
      {with(answers(5, 4, 5, 4, 4), "equipo", true), "equipo"},
      {json::array({5, 4, 5, 4, 4}), "answers"},
  };
  for (const auto& c : cases) {
    auto r = submit(id, c.answers);
    ASSERT_EQ(r.status, 422) << c.answers << r.raw;
    const json& loc = r.body["detail"][0]["loc"];
    EXPECT_EQ(loc.back(), c.member) << r.raw;
    EXPECT_FALSE(r.body["detail"][0]["msg"].get<std::string>().empty());
  }
  // Rejected submissions leave the evaluation as it was: not sent, with no average.
  EXPECT_EQ(candidate(id)["psychEvaluation"]["status"], "No enviada");
  EXPECT_EQ(candidate(id)["psychEvaluation"]["averageScore"], nullptr);
  // Valid answers for an unknown candidate are still refused, with 404.
  EXPECT_EQ(submit("424242", answers(5, 4, 5, 4, 4)).status, 404);
}

TEST_F(ServerPsych, EvaluationCountsForEveryApplicationOfThePerson) {
  const std::string first = register_candidate("Carmen Huamán", "carmen@correo.pe", 0);
  const std::string other = register_candidate("Pedro Ramos", "pedro@correo.pe", 0);
  // 5,4,5,4,4 averages 88, the psychScore expected on the other applications below.
  ASSERT_EQ(submit(first, answers(5, 4, 5, 4, 4)).status, 200);
  // Applications made later, and those of a person merged in, take it over.
  const std::string later = register_candidate("Carmen Huamán", "carmen@correo.pe", 1);
  // A different name and e-mail make a separate person, who is then merged into Carmen's.
  const std::string merged = register_candidate("Carmen R. Huamán", "carmen.r@correo.pe", 2);
  const json s = state();
  const std::string person = find(s["candidates"], "id", first)["personId"];
  const std::string absorbed = find(s["candidates"], "id", merged)["personId"];
  ASSERT_NE(person, absorbed);
  ASSERT_EQ(
      call("POST", "/api/persons/" + person + "/merge", json{{"otherPersonId", absorbed}}).status,
      200);

  const json after = state();
  const json evaluation = find(after["candidates"], "id", first)["psychEvaluation"];
  // Both the later application and the merged one now show the same evaluation, with 88 as
  // psychScore.
  for (const auto& id : {later, merged}) {
    const json c = find(after["candidates"], "id", id);
    EXPECT_EQ(c["personId"], person);
    EXPECT_EQ(c["psychEvaluation"], evaluation) << id;
    EXPECT_EQ(c["metricReport"]["psychScore"], 88) << id;
  }
  // Pedro's application is untouched and has no metric report, since he has no result of any kind.
  EXPECT_EQ(find(after["candidates"], "id", other)["psychEvaluation"]["status"], "No enviada");
  EXPECT_FALSE(find(after["candidates"], "id", other).contains("metricReport"));
  // Counted in applications, as totalCandidates is: the person's three, not Pedro's.
  EXPECT_EQ(after["kpis"]["psychCompletedCount"], 3);
  EXPECT_EQ(after["kpis"]["totalCandidates"], 4);
}

TEST_F(ServerPsych, MetricReportTakesTheNewerOfQuestionnaireAndExcel) {
  TestClock clock;  // each result a minute after the one before
  const std::string id = register_candidate("Ana Cárdenas", "ana.c@correo.pe");
  // Without any result a candidate has no metric report at all.
  EXPECT_FALSE(candidate(id).contains("metricReport"));
  ASSERT_EQ(submit(id, answers(4, 4, 4, 4, 4)).status, 200);
  json m = candidate(id)["metricReport"];
  EXPECT_EQ(m["psychScore"], 80);
  // With only the questionnaire, overall equals the psych score, and the other parts stay null
  // rather than zero.
  EXPECT_EQ(m["overallScore"], 80);
  EXPECT_EQ(m["technicalSpecsScore"], nullptr);
  EXPECT_EQ(m["experienceScore"], nullptr);
  EXPECT_EQ(m["educationCareerScore"], nullptr);

  const std::string test =
      create_test("Normas HSEC", {"¿Qué documento autoriza un trabajo de alto riesgo?"});
  // A semicolon-separated sheet with a header row and one answered question.
  auto solved = make_csv({{"N°", "Pregunta", "Respuesta"},
                          {"1", "¿Qué documento autoriza un trabajo de alto riesgo?",
                           "El PETAR firmado por el supervisor y el jefe de guardia antes de "
                           "iniciar"}},
                         ';');
  // The minute's gap makes the uploaded sheet strictly newer than the questionnaire.
  clock.advance(std::chrono::minutes(1));
  auto r = upload_solved(id, "resuelto.csv", solved, test, "Normas HSEC");
  ASSERT_EQ(r.status, 200) << r.raw;
  // Whatever the sheet scored replaces the questionnaire's 80 as psychScore, since it is the newer
  // result.
  const int excel = r.body["excelResult"]["autoComputedScore"];
  EXPECT_EQ(candidate(id)["metricReport"]["psychScore"], excel);

  clock.advance(std::chrono::minutes(1));
  // A questionnaire a minute later wins again: 2 on every dimension gives 40 each and an average
  // of 40.
  ASSERT_EQ(submit(id, answers(2, 2, 2, 2, 2)).status, 200);
  EXPECT_EQ(candidate(id)["metricReport"]["psychScore"], 40);
}

// With the fake provider: the AI's observation, its failure, and the weighted overall score
// over the AI's classification.
class ServerPsychWithAi : public AssessmentServer {
 protected:
  // Runs every test of this fixture against the fake provider.
  ServerPsychWithAi() : AssessmentServer(FakeAi{}) {}
  Reply submit(const std::string& id, const json& a) {
    return call("POST", "/api/recruitment/psych-tests/" + id + "/submit", json{{"answers", a}});
  }
  // A full classification answer with every person field null; the tests read only the three
  // scores, 80, 90 and 60.
  static json classification() {
    return {{"aptitudeScore", 82},
            {"reason", "Experiencia en equipo pesado subterráneo."},
            {"strengths", {"Seis años operando scoop"}},
            {"observations", json::array()},
            {"appliedCriteria", json::array()},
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
            {"scores", {{"technical", 80}, {"experience", 90}, {"education", 60}}}};
  }
};

TEST_F(ServerPsychWithAi, ObservationComesFromTheAiAndAFailureFallsBackToRules) {
  const std::string id = register_candidate("Rosa Quispe", "rosa.q@correo.pe");
  // The next AI call answers with this observation.
  fake_->script(
      kModel,
      {FakeProvider::json_answer({{"observation", "Perfil estable y apegado a las normas."}})});
  auto r = submit(id, answers(5, 4, 5, 4, 4));
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_FALSE(r.body.contains("aiWarning"));
  json e = find(r.body["state"]["candidates"], "id", id)["psychEvaluation"];
  EXPECT_EQ(e["aiPsychObservation"], "Perfil estable y apegado a las normas.");
  const auto requests = fake_->requests();
  ASSERT_FALSE(requests.empty());
  // The prompt is the last message of the last request; it must name the candidate and carry the
  // computed average, 88 for 5,4,5,4,4.
  const std::string prompt = requests.back()["messages"].back()["content"];
  EXPECT_NE(prompt.find("Rosa Quispe"), std::string::npos);
  EXPECT_NE(prompt.find("Promedio: 88"), std::string::npos);

  // A 500 reply with an error body makes the AI step fail, yet the submission still succeeds, with
  // a warning.
  fake_->script(kModel, {{500, "", R"({"error":{"message":"caído"}})", {}}});
  r = submit(id, answers(3, 3, 3, 3, 3));
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_NE(r.body.value("aiWarning", "").find("La IA no pudo"), std::string::npos) << r.raw;
  e = find(r.body["state"]["candidates"], "id", id)["psychEvaluation"];
  EXPECT_TRUE(
      e["aiPsychObservation"].get<std::string>().starts_with("Lectura automática (sin IA)"));
  // 3 on every dimension gives 60, so the rule-based result is still stored.
  EXPECT_EQ(e["averageScore"], 60);
}

TEST_F(ServerPsychWithAi, OverallScoreIsTheWeightedMeanOfWhatExists) {
  // Scripted before the upload, so its classification scores this CV.
  fake_->script(kModel, {FakeProvider::json_answer(classification())});
  const json s = state();
  auto up = upload("cv.txt", "Mario Condori Ticona\nmario.condori@correo.pe\nOperador de scoop\n");
  ASSERT_EQ(up.status, 200) << up.raw;
  const std::string id = up.body["result"]["candidateId"];
  json c = settled(id);
  ASSERT_EQ(c["aiStatus"], "Clasificado") << c;
  // 80·0.3 + 90·0.3 + 60·0.2 over 0.8
  EXPECT_EQ(c["metricReport"]["overallScore"], 78.8);
  EXPECT_EQ(c["metricReport"]["psychScore"], nullptr);

  fake_->script(kModel, {FakeProvider::json_answer({{"observation", "Apto."}})});
  ASSERT_EQ(submit(id, answers(5, 4, 5, 4, 4)).status, 200);
  c = candidate(id);
  EXPECT_EQ(c["metricReport"]["psychScore"], 88);
  EXPECT_EQ(c["metricReport"]["technicalSpecsScore"], 80);
  // 80·0.3 + 90·0.3 + 60·0.2 + 88·0.2
  EXPECT_EQ(c["metricReport"]["overallScore"], 80.6);

  // A later CV of the same person is classified with the evaluation already counted.
  fake_->script(kModel, {FakeProvider::json_answer(classification())});
  // The same name and e-mail on another position makes a second application of the same person.
  auto again = upload("cv2.txt", "Mario Condori Ticona\nmario.condori@correo.pe\nMecánico\n",
                      s["positions"][1]["id"]);
  ASSERT_EQ(again.status, 200) << again.raw;
  json second = settled(again.body["result"]["candidateId"]);
  ASSERT_EQ(second["personId"], c["personId"]);
  EXPECT_EQ(second["psychEvaluation"]["averageScore"], 88);
  // The new application's overall score already includes the evaluation made before its upload.
  EXPECT_EQ(second["metricReport"]["overallScore"], 80.6);
}

}  // namespace
}  // namespace trevanto::server::testing
