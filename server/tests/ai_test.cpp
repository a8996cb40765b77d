/*
 * Checks the AI classification of CVs on a fake provider and a stopped clock. The model list keeps
 * only free models and is cached, and saved models must come from it. Queued applications are
 * classified, with the verdict set by the threshold. Invalid answers go to the fallback and then
 * end in "Error IA". Rate limits pause the queue. Answers are kept by model, prompt version and CV
 * text, and come back through erasure, backup and restore. The key never appears in any response.
 * Other tests open the database directly to cover a restart and an upgrade from an older schema.
 * Fixtures script the fake per model; each upload takes the next scripted answer in upload order.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "cv_documents.hpp"
#include "fake_provider.hpp"
#include "store/db.hpp"
#include "store/store.hpp"
#include "test_server.hpp"

namespace trevanto::server::testing {
namespace {

using nlohmann::json;

// Sent as the bearer token, and searched for in every response to prove it is never shown.
const char* const kKey = "sk-prueba-9f3c1d7e-no-debe-salir";

// A model entry as the provider lists it. A null context shows that contextLength is then left
// out.
json model(const std::string& id, const std::string& prompt, const std::string& completion,
           json context = 131072) {
  return {{"id", id},
          {"name", id + " (nombre)"},
          {"context_length", context},
          {"pricing", {{"prompt", prompt}, {"completion", completion}}}};
}

// Five entries, three of them free. The second is priced on both counts and the fourth on
// completion only, so both are left out despite the fourth's name; the last has no context length.
const json kModels = json::array({
    model("meta-llama/llama-3.3-70b-instruct:free", "0", "0"),
    model("openai/gpt-4o", "0.0000025", "0.00001"),
    model("google/gemma-3-27b-it:free", "0", "0", 96000),
    model("half/free", "0", "0.000001"),
    model("qwen/qwen3-14b:free", "0", "0", nullptr),
});

// On the fake provider, and on a clock the tests move.
class ServerAi : public ClockedServerTest {
 protected:
  ServerAi() : ClockedServerTest(FakeAi{kKey, [](FakeProvider& f) { f.set_models(kModels); }}) {}
};

TEST_F(ServerAi, ModelListHoldsOnlyFreeModelsAndIsKept) {
  auto r = call("GET", "/api/settings/ai-models");
  ASSERT_EQ(r.status, 200) << r.raw;
  // The free models keep the provider's order and name, context_length becomes contextLength, and
  // the entry with a null context has no such member.
  EXPECT_EQ(r.body,
            (json{{"models",
                   {{{"id", "meta-llama/llama-3.3-70b-instruct:free"},
                     {"name", "meta-llama/llama-3.3-70b-instruct:free (nombre)"},
                     {"contextLength", 131072}},
                    {{"id", "google/gemma-3-27b-it:free"},
                     {"name", "google/gemma-3-27b-it:free (nombre)"},
                     {"contextLength", 96000}},
                    {{"id", "qwen/qwen3-14b:free"}, {"name", "qwen/qwen3-14b:free (nombre)"}}}}}));
  EXPECT_EQ(call("GET", "/api/settings/ai-models").body, r.body);
  // The second call was served without asking the provider again.
  EXPECT_EQ(fake_->models_calls(), 1);
  EXPECT_EQ(fake_->authorizations().at(0), std::string("Bearer ") + kKey);
  // Kept for five minutes, then asked for again.
  clock_.advance(std::chrono::minutes(5) - std::chrono::milliseconds(1));
  // At 1 ms short of five minutes the list is still cached. At exactly five minutes it is fetched
  // again: two provider calls.
  EXPECT_EQ(call("GET", "/api/settings/ai-models").body, r.body);
  EXPECT_EQ(fake_->models_calls(), 1);
  clock_.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(call("GET", "/api/settings/ai-models").body, r.body);
  EXPECT_EQ(fake_->models_calls(), 2);
  // The list needs a signed-in caller.
  EXPECT_EQ(server_.call("GET", "/api/settings/ai-models").status, 401);
}

struct ModelChoice {
  json body;
  int status;
  std::string member;  // named by the 422
};

// Traced: the first case saves a free model and two free fallbacks. A priced, partly priced or
// unknown aiModel is refused and names aiModel. A fallback list with one priced entry names
// aiFallbackModels. An empty list is accepted.
TEST_F(ServerAi, SavedModelsMustBeFreeModels) {
  const ModelChoice cases[] = {
      {{{"aiModel", "google/gemma-3-27b-it:free"},
        {"aiFallbackModels", {"qwen/qwen3-14b:free", "meta-llama/llama-3.3-70b-instruct:free"}}},
       200,
       ""},
      {{{"aiModel", "openai/gpt-4o"}}, 422, "aiModel"},
      {{{"aiModel", "half/free"}}, 422, "aiModel"},
      {{{"aiModel", "no/existe:free"}}, 422, "aiModel"},
      {{{"aiFallbackModels", {"qwen/qwen3-14b:free", "openai/gpt-4o"}}}, 422, "aiFallbackModels"},
      {{{"aiFallbackModels", json::array()}}, 200, ""},
  };
  for (const auto& c : cases) {
    auto r = call("PATCH", "/api/settings", c.body);
    EXPECT_EQ(r.status, c.status) << c.body << r.raw;
    if (c.status == 422) {
      // loc[1] is the settings member that failed.
      EXPECT_EQ(r.body["detail"][0]["loc"][1], c.member) << r.raw;
    }
  }
  // Refused patches changed nothing: the model is the first case's, and the fallbacks are the last
  // case's empty list.
  json s = call("GET", "/api/state").body["settings"];
  EXPECT_EQ(s["aiModel"], "google/gemma-3-27b-it:free");
  EXPECT_EQ(s["aiFallbackModels"], json::array());
  EXPECT_EQ(s["aiConfigured"], true);
}

TEST_F(ServerAi, ProviderFailureOnTheModelListIsA503WithItsReason) {
  // The fake's model list now fails with 500, so saving a model fails as well (503): the choice
  // cannot be checked against the list.
  fake_->set_models(json::array(), 500);
  auto r = call("GET", "/api/settings/ai-models");
  EXPECT_EQ(r.status, 503);
  EXPECT_EQ(r.body["detail"], "El proveedor de IA respondió con error 500.");
  EXPECT_EQ(call("PATCH", "/api/settings", json{{"aiModel", "qwen/qwen3-14b:free"}}).status, 503);
}

const char* const kPrimary = "meta-llama/llama-3.3-70b-instruct:free";
const char* const kFallback = "google/gemma-3-27b-it:free";

// A valid classification. Its person gives a name and email that differ from the CV, to show which
// fields the CV keeps.
json good_answer(double score) {
  return {{"aptitudeScore", score},
          {"reason", "Cumple la experiencia en equipo pesado subterráneo."},
          {"strengths", {"6 años operando scoop", "Licencia A-IIIb"}},
          {"observations", {"Confirmar disponibilidad 14x7"}},
          {"appliedCriteria", {"Experiencia mínima"}},
          {"person",
           {{"fullName", "Otro Nombre"},
            {"documentId", "45871236"},
            {"email", "otro@correo.pe"},
            {"phone", nullptr},
            {"age", 34},
            {"originLocation", "Huancayo, Junín"},
            {"university", nullptr},
            {"career", "Técnico en Mecánica Automotriz"},
            {"yearsWorked", 6.5},
            {"specifications", {"Scoop R1600"}},
            {"languages", {"Español", "Quechua"}},
            {"licenses", {"A-IIIb"}},
            {"workHistorySummary", "Operador en Minera Chinalco."}}},
          {"scores", {{"technical", 80}, {"experience", 90}, {"education", 60}}}};
}

FakeProvider::Answer content(std::string text) {
  return {200, std::move(text), "", {}};
}

// The queue on the fake provider: CVs uploaded as the interface does, waited for by polling.
class ServerAiQueue : public ServerAi {
 protected:
  // A CV whose first line and email come from the name, so each upload is a different text.
  static std::string cv(const std::string& name) {
    return name + "\nOperador de Scoop con 6 años en minería subterránea.\n" + name +
           "@gmail.com\n";
  }
};

TEST_F(ServerAiQueue, TextCvIsClassifiedAndFillsOnlyEmptyPersonFields) {
  // With the default threshold, a score of 86 gives Pre-aprobado.
  fake_->script(kPrimary, {FakeProvider::json_answer(good_answer(86))});
  std::string id =
      upload_cv("juan_perez.txt", "Juan Pérez Quispe\njuan.perez@gmail.com\nOperador de Scoop\n");
  json c = settled(id);
  EXPECT_EQ(c["aiStatus"], "Clasificado") << c;
  EXPECT_EQ(c["aiVerdict"], "Pre-aprobado");
  EXPECT_EQ(c["aiAptitudeScore"], 86);
  EXPECT_EQ(c["aiModel"], kPrimary);
  EXPECT_TRUE(c["aiClassifiedAt"].is_string());
  EXPECT_EQ(c["aiError"], nullptr);
  EXPECT_EQ(c["aiStrengths"], json({"6 años operando scoop", "Licencia A-IIIb"}));
  // Name and email come from the CV, not the model's different ones. Members the CV leaves empty
  // (document id, age, career, years, languages) come from the model, and a null from the model
  // stays null.
  EXPECT_EQ(c["fullName"], "Juan Pérez Quispe");
  EXPECT_EQ(c["email"], "juan.perez@gmail.com");
  EXPECT_EQ(c["documentId"], "45871236");
  EXPECT_EQ(c["age"], 34);
  EXPECT_EQ(c["career"], "Técnico en Mecánica Automotriz");
  EXPECT_EQ(c["yearsWorked"], 6.5);
  EXPECT_EQ(c["languages"], json({"Español", "Quechua"}));
  EXPECT_EQ(c["university"], nullptr);
  // The three scores are stored under the metricReport's own names.
  EXPECT_EQ(c["metricReport"]["technicalSpecsScore"], 80);
  EXPECT_EQ(c["metricReport"]["experienceScore"], 90);
  EXPECT_EQ(c["metricReport"]["educationCareerScore"], 60);

  auto requests = fake_->requests();
  ASSERT_EQ(requests.size(), 1u);
  const json& r = requests[0];
  EXPECT_EQ(r["model"], kPrimary);
  // The request asks for a JSON object answer; its last message holds the position's name and the
  // CV text.
  EXPECT_EQ(r["response_format"], (json{{"type", "json_object"}}));
  const std::string user = r["messages"].back()["content"];
  EXPECT_NE(user.find(state()["positions"][0]["name"].get<std::string>()), std::string::npos);
  EXPECT_NE(user.find("Juan Pérez Quispe"), std::string::npos);
  EXPECT_EQ(fake_->authorizations().back(), std::string("Bearer ") + kKey);
}

struct Verdict {
  std::string answer;
  std::string verdict;
};

// With the threshold at 80, 80 is approved and 79.5 denied, so the threshold itself passes. A
// ```json fence around pretty-printed JSON, and a bare ``` fence with spaces before and a newline
// after, are both read.
TEST_F(ServerAiQueue, VerdictFollowsTheThresholdAndFencedJsonCounts) {
  ASSERT_EQ(call("PATCH", "/api/settings", json{{"aiPreapproveThreshold", 80}}).status, 200);
  const Verdict cases[] = {
      {good_answer(80).dump(), "Pre-aprobado"},
      {good_answer(79.5).dump(), "Pre-denegado"},
      {"```json\n" + good_answer(95).dump(2) + "\n```", "Pre-aprobado"},
      {"  ```\n" + good_answer(10).dump() + "\n```\n", "Pre-denegado"},
  };
  // One scripted answer per case; case i's answer goes to upload i, as uploads are classified in
  // order.
  std::vector<FakeProvider::Answer> script;
  for (const auto& c : cases) script.push_back(content(c.answer));
  fake_->script(kPrimary, script);
  std::vector<std::string> ids;
  for (size_t i = 0; i < std::size(cases); ++i)
    ids.push_back(upload_cv("cv" + std::to_string(i) + ".txt", cv("Caso " + std::to_string(i))));
  for (size_t i = 0; i < ids.size(); ++i) {
    json c = settled(ids[i]);
    EXPECT_EQ(c["aiStatus"], "Clasificado") << i << c["aiError"];
    EXPECT_EQ(c["aiVerdict"], cases[i].verdict) << i;
  }
}

TEST_F(ServerAiQueue, InvalidAnswersFallBackThenEndInErrorIa) {
  // Each helper changes one member of an otherwise valid answer, so each case fails for a single
  // reason.
  auto with = [](const char* key, json value) {
    json j = good_answer(70);
    j[key] = std::move(value);
    return content(j.dump());
  };
  auto without = [](const char* key) {
    json j = good_answer(70);
    j.erase(key);
    return content(j.dump());
  };
  json extra_person = good_answer(70);
  extra_person["person"]["nickname"] = "Juancho";
  json bad_score = good_answer(70);
  bad_score["scores"]["technical"] = -1;
  json bad_age = good_answer(70);
  bad_age["person"]["age"] = "treinta";
  // Each is refused: prose, prose before the JSON, a python fence, an array, a score of 101, a
  // score as a string, an unknown member "verdict", no scores, strengths as a string, an extra
  // person member, a negative score, an age as words, no choices, and an error 500.
  const std::vector<FakeProvider::Answer> invalid = {
      content("El candidato es apto."),
      content("Aquí va: " + good_answer(70).dump()),
      content("```python\n" + good_answer(70).dump() + "\n```"),
      content("[1, 2, 3]"),
      with("aptitudeScore", 101),
      with("aptitudeScore", "80"),
      with("verdict", "Pre-aprobado"),
      without("scores"),
      with("strengths", "muchas"),
      content(extra_person.dump()),
      content(bad_score.dump()),
      content(bad_age.dump()),
      {200, "", R"({"choices": []})", {}},
      {500, "", R"({"error": {"message": "Provider returned error"}})", {}},
  };
  fake_->script(kPrimary, invalid);
  fake_->script(kFallback, {FakeProvider::json_answer(good_answer(75))});
  // Saved before any upload, so every case has the fallback ready.
  ASSERT_EQ(call("PATCH", "/api/settings", json{{"aiFallbackModels", {kFallback}}}).status, 200);
  std::vector<std::string> ids;
  for (size_t i = 0; i < invalid.size(); ++i)
    ids.push_back(upload_cv("cv" + std::to_string(i) + ".txt", cv("Caso " + std::to_string(i))));
  for (size_t i = 0; i < ids.size(); ++i) {
    json c = settled(ids[i]);
    // One scripted fallback answer serves all fourteen uploads.
    EXPECT_EQ(c["aiStatus"], "Clasificado") << i;
    EXPECT_EQ(c["aiModel"], kFallback) << i;
  }
  // Exactly one primary and one fallback request per upload.
  EXPECT_EQ(fake_->requests().size(), 2 * invalid.size());

  // The primary's script ends on its error 500, which comes back again. Now the fallback's answer
  // is not JSON either, so both models fail.
  fake_->script(kFallback, {content("no es JSON")});
  json failed = settled(upload_cv("ultimo.txt", cv("Último")));
  EXPECT_EQ(failed["aiStatus"], "Error IA");
  EXPECT_EQ(failed["aiVerdict"], nullptr);
  // The error names each model with its own reason, and the queue counts one error.
  const std::string error = failed["aiError"];
  EXPECT_NE(error.find(std::string(kPrimary) + ": el proveedor de IA respondió con error 500"),
            std::string::npos)
      << error;
  EXPECT_NE(error.find(std::string(kFallback) + ": respuesta no válida"), std::string::npos)
      << error;
  EXPECT_EQ(state()["aiQueue"]["errors"], 1);

  fake_->script(kPrimary, {FakeProvider::json_answer(good_answer(40))});
  // Retrying requeues the one failed application; the primary's new score of 40 makes it
  // Pre-denegado.
  auto retry = call("POST", "/api/ai/queue/retry-errors");
  ASSERT_EQ(retry.status, 200) << retry.raw;
  EXPECT_EQ(retry.body["requeued"], 1);
  EXPECT_EQ(settled(failed["id"])["aiVerdict"], "Pre-denegado");
}

// Sending a position's applications back is refused while the AI is switched off, leaving
// every application as it was; when it runs, each one counted is classified again.
TEST_F(ServerAiQueue, PositionReclassifyQueuesEveryApplicationOnlyWhileTheAiRuns) {
  // One answer for each of the two uploads.
  fake_->script(kPrimary, {FakeProvider::json_answer(good_answer(40)),
                           FakeProvider::json_answer(good_answer(40))});
  const std::vector<std::string> ids = {upload_cv("ana.txt", cv("Ana Quispe")),
                                        upload_cv("beto.txt", cv("Beto Mamani"))};
  for (const auto& id : ids) ASSERT_EQ(settled(id)["aiVerdict"], "Pre-denegado");
  const std::string position = candidate(ids[0])["positionId"];

  ASSERT_EQ(call("PATCH", "/api/settings", json{{"aiEnabled", false}}).status, 200);
  const json before = state()["candidates"];
  // Refused with 409 while the AI is off, and the candidates are exactly as before.
  auto off = call("POST", "/api/positions/" + position + "/reclassify");
  EXPECT_EQ(off.status, 409) << off.raw;
  EXPECT_EQ(off.body["detail"],
            "La IA está desactivada: actívala para reclasificar las postulaciones.");
  EXPECT_EQ(state()["candidates"], before);

  ASSERT_EQ(call("PATCH", "/api/settings", json{{"aiEnabled", true}}).status, 200);
  // The two new answers of 90 replace both denials, and both applications count as requeued.
  fake_->script(kPrimary, {FakeProvider::json_answer(good_answer(90)),
                           FakeProvider::json_answer(good_answer(90))});
  auto on = call("POST", "/api/positions/" + position + "/reclassify");
  ASSERT_EQ(on.status, 200) << on.raw;
  EXPECT_EQ(on.body["requeued"], 2);
  for (const auto& id : ids) {
    json c = settled(id);
    EXPECT_EQ(c["aiVerdict"], "Pre-aprobado") << c;
    EXPECT_EQ(c["aiAptitudeScore"], 90);
  }
}

TEST_F(ServerAiQueue, ScannedPdfIsSinTextoAndNeverAsked) {
  fake_->script(kPrimary, {FakeProvider::json_answer(good_answer(90))});
  // A PDF with no text is marked "Sin texto" and no request is made.
  json scan = settled(upload_cv("escaneado.pdf", make_pdf({})));
  EXPECT_EQ(scan["aiStatus"], "Sin texto");
  EXPECT_EQ(scan["aiVerdict"], nullptr);
  EXPECT_EQ(scan["aiAptitudeScore"], nullptr);
  EXPECT_TRUE(fake_->requests().empty());
  // A text PDF and a DOCX are both read, and their text is sent in upload order.
  json pdf =
      settled(upload_cv("maria.pdf", make_pdf({"Maria Quispe Condori", "Operadora de Scoop"})));
  EXPECT_EQ(pdf["aiStatus"], "Clasificado");
  json docx = settled(upload_cv("rosa.docx", make_docx({"Rosa Huamán Ccori", "Jefa de Guardia"})));
  EXPECT_EQ(docx["aiStatus"], "Clasificado");
  auto requests = fake_->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(
      requests[0]["messages"].back()["content"].get<std::string>().find("Maria Quispe Condori"),
      std::string::npos);
  EXPECT_NE(requests[1]["messages"].back()["content"].get<std::string>().find("Rosa Huamán Ccori"),
            std::string::npos);
}

// The provider's answer on its limit, and how long the queue then waits.
struct RateLimit {
  // Used as the test's name suffix.
  std::string name;
  httplib::Headers headers;
  // Time from the upload's instant on the stopped clock until the queue may ask again.
  std::chrono::milliseconds pause;
};

class ServerAiRateLimits : public ServerAiQueue, public ::testing::WithParamInterface<RateLimit> {
 protected:
  // The queue once the worker has put the application back in line and paused.
  json paused_queue() {
    // Polls on the real steady clock every 10 ms for up to 10 s, as the worker runs on its own
    // thread. On timeout it returns the last queue, so the test's checks report what was seen.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    json queue = call("GET", "/api/ai/queue").body;
    while (queue["pausedUntil"].is_null() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      queue = call("GET", "/api/ai/queue").body;
    }
    return queue;
  }
};

TEST_P(ServerAiRateLimits, PauseTheQueueUntilTheProviderAllowsAgain) {
  using std::chrono::milliseconds;
  // The first answer is a 429 with the case's headers; the next is a success, for after the pause.
  fake_->script(kPrimary,
                {{429, "", R"({"error":{"message":"Rate limit exceeded"}})", GetParam().headers},
                 FakeProvider::json_answer(good_answer(88))});
  const std::string id = upload_cv("pausa.txt", cv("Pausa"));
  // The stopped clock does not move by itself, so this is the instant the pause must end.
  const TimePoint until = clock_.now() + GetParam().pause;
  const json queue = paused_queue();
  EXPECT_EQ(queue["pausedUntil"], iso_utc(until)) << queue;
  // The application is back in line, still "En cola", and state() shows the same pausedUntil.
  EXPECT_EQ(queue["queued"], 1);
  EXPECT_EQ(candidate(id)["aiStatus"], "En cola");
  EXPECT_EQ(state()["aiQueue"]["pausedUntil"], queue["pausedUntil"]);

  // 1 ms before the end, no second request comes within 300 ms of real time.
  clock_.set(until - milliseconds(1));
  EXPECT_FALSE(fake_->wait_for_requests(2, milliseconds(300))) << "asked during the pause";
  EXPECT_EQ(candidate(id)["aiStatus"], "En cola");

  // At the exact end the queue asks again, classifies, and clears the pause: two requests in all.
  clock_.set(until);
  EXPECT_EQ(settled(id)["aiVerdict"], "Pre-aprobado");
  EXPECT_EQ(call("GET", "/api/ai/queue").body["pausedUntil"], nullptr);
  EXPECT_EQ(fake_->requests().size(), 2u);
}

// X-RateLimit-Reset: the instant as epoch milliseconds (or seconds).
std::string reset_at(std::chrono::milliseconds after_start, bool in_seconds = false) {
  // Epoch milliseconds of start plus the offset; in seconds the count is divided by 1000,
  // truncated.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      (StoppedClock::start() + after_start).time_since_epoch())
                      .count();
  return std::to_string(in_seconds ? ms / 1000 : ms);
}

using std::chrono::milliseconds, std::chrono::seconds;

// Traced: a reset 2500 ms ahead pauses 2.5 s; a reset 30 s ahead given in seconds pauses 30 s.
// Retry-After 45 pauses 45 s, and 1.5 pauses 1500 ms. With both headers the reset wins (10 s, not
// 45 s). No header, a reset 1 s in the past, or an unreadable Retry-After each pause 60 s.
INSTANTIATE_TEST_SUITE_P(
    Table, ServerAiRateLimits,
    ::testing::Values(
        RateLimit{"reset_in_milliseconds",
                  {{"X-RateLimit-Reset", reset_at(milliseconds(2500))}},
                  milliseconds(2500)},
        RateLimit{
            "reset_in_seconds", {{"X-RateLimit-Reset", reset_at(seconds(30), true)}}, seconds(30)},
        RateLimit{"retry_after_seconds", {{"Retry-After", "45"}}, seconds(45)},
        RateLimit{"retry_after_fraction", {{"Retry-After", "1.5"}}, milliseconds(1500)},
        RateLimit{"reset_before_retry_after",
                  {{"X-RateLimit-Reset", reset_at(seconds(10))}, {"Retry-After", "45"}},
                  seconds(10)},
        RateLimit{"nothing_said_one_minute", {}, seconds(60)},
        RateLimit{"reset_already_past_one_minute",
                  {{"X-RateLimit-Reset", reset_at(-seconds(1))}},
                  seconds(60)},
        RateLimit{"unreadable_one_minute", {{"Retry-After", "pronto"}}, seconds(60)}),
    [](const auto& info) { return info.param.name; });

// A CV moved to another position is read again against that position: the old verdict
// and score go, and the application is queued (and counted) only while the AI is on.
TEST_F(ServerAiQueue, MovingToAnotherPositionForgetsTheOldClassification) {
  // The seed state has at least three positions and two sources.
  const json s = state();
  const std::string first = s["positions"][0]["id"], second = s["positions"][1]["id"],
                    third = s["positions"][2]["id"], source = s["jobBoards"][0]["id"];
  fake_->script(kPrimary, {FakeProvider::json_answer(good_answer(86))});
  const std::string id = upload_cv("movido.txt", cv("Pedro Movido"));
  json c = settled(id);
  ASSERT_EQ(c["aiVerdict"], "Pre-aprobado") << c;
  const std::string file = c["cvFileId"];
  // Moves the file to a position under the first source.
  auto move_to = [&](const std::string& position) {
    return call("PATCH", "/api/cv-files/" + file,
                json{{"positionId", position}, {"sourceId", source}});
  };

  // Another source of the same position keeps everything.
  auto same = call("PATCH", "/api/cv-files/" + file,
                   json{{"positionId", first}, {"sourceId", s["jobBoards"][1]["id"]}});
  // Changing only the source requeues nothing and keeps the score.
  ASSERT_EQ(same.status, 200) << same.raw;
  EXPECT_EQ(same.body["requeued"], 0);
  EXPECT_EQ(candidate(same.body["state"], id)["aiAptitudeScore"], 86);

  ASSERT_EQ(call("PATCH", "/api/settings", json{{"aiEnabled", false}}).status, 200);
  // While the AI is off, the move clears the verdict, score, reason, strengths, date and metric
  // report. Status becomes "Sin IA" and nothing is counted as requeued.
  auto off = move_to(second);
  ASSERT_EQ(off.status, 200) << off.raw;
  EXPECT_EQ(off.body["requeued"], 0);
  c = candidate(off.body["state"], id);
  EXPECT_EQ(c["positionId"], second);
  EXPECT_EQ(c["aiStatus"], "Sin IA");
  EXPECT_EQ(c["aiVerdict"], nullptr);
  EXPECT_EQ(c["aiAptitudeScore"], nullptr);
  EXPECT_EQ(c["aiReason"], nullptr);
  EXPECT_EQ(c["aiStrengths"], json::array());
  EXPECT_EQ(c["aiClassifiedAt"], nullptr);
  // The metric report is either absent or null.
  EXPECT_FALSE(c.contains("metricReport") && !c["metricReport"].is_null()) << c["metricReport"];

  ASSERT_EQ(call("PATCH", "/api/settings", json{{"aiEnabled", true}}).status, 200);
  fake_->script(kPrimary, {FakeProvider::json_answer(good_answer(40))});
  // With the AI on, the move requeues one application, and its new prompt names the third
  // position.
  auto on = move_to(third);
  ASSERT_EQ(on.status, 200) << on.raw;
  EXPECT_EQ(on.body["requeued"], 1);
  c = settled(id);
  EXPECT_EQ(c["positionId"], third);
  EXPECT_EQ(c["aiVerdict"], "Pre-denegado");
  EXPECT_EQ(c["aiAptitudeScore"], 40);
  const std::string asked = fake_->requests().back()["messages"].back()["content"];
  EXPECT_NE(asked.find(s["positions"][2]["name"].get<std::string>()), std::string::npos);
}

// Keeping verdicts put: the provider's answers are kept by model, prompt version and CV
// text. The helpers bring a CV back as a recruiter does after deleting it by mistake.
class ServerAiKeptAnswers : public ServerAiQueue {
 protected:
  // The text uploaded each time, so every upload has the same CV hash.
  static constexpr const char* kText = "Rosa Quispe Mamani\nOperadora de Scoop, 6 años.\n";

  // Deletes the application's CV, lets it back in, and uploads it again to the same
  // position: answers the new application.
  std::string delete_and_upload_again(const json& application) {
    // Deleting puts the file on the blocked list, and deleting that block lets the same text in
    // again. It uses EXPECT, not ASSERT, as gtest's ASSERT needs a function returning void.
    const std::string file = application["cvFileId"];
    auto deleted = call("DELETE", "/api/cv-files/" + file);
    EXPECT_EQ(deleted.status, 200) << deleted.raw;
    const json blocks = deleted.body["state"]["blockedCvFiles"];
    EXPECT_EQ(blocks.size(), 1u);
    auto unblocked = call("DELETE", "/api/cv-files/blocked/" + blocks[0]["id"].get<std::string>());
    EXPECT_EQ(unblocked.status, 200) << unblocked.raw;
    return upload_cv("rosa.txt", kText);
  }
  // Teaches a criterion for the application's area, as the decision panel does.
  void teach(const std::string& id, const std::string& title, const std::string& weight) {
    // An approval that teaches the AI a criterion with a title, a rule built from the title and a
    // weight.
    auto r = call("POST", "/api/candidates/" + id + "/decision",
                  json{{"decision", "Aprobado"},
                       {"teachAi", true},
                       {"criterionTitle", title},
                       {"criterionRule", "Prioriza a quien " + title + "."},
                       {"criterionWeight", weight}});
    ASSERT_EQ(r.status, 200) << r.raw;
  }
  // Lowercase hex of exactly this many characters: 16 for a prompt version, 64 for a SHA-256.
  static bool is_hex(const json& v, size_t size) {
    return v.is_string() && v.get<std::string>().size() == size &&
           v.get<std::string>().find_first_not_of("0123456789abcdef") == std::string::npos;
  }
};

TEST_F(ServerAiKeptAnswers, SameCvBackInTheSamePositionKeepsItsVerdictWithoutAsking) {
  // The second answer (20) is never used: the re-upload reuses the kept answer instead.
  fake_->script(kPrimary, {FakeProvider::json_answer(good_answer(86)),
                           FakeProvider::json_answer(good_answer(20))});
  const json first = settled(upload_cv("rosa.txt", kText));
  ASSERT_EQ(first["aiStatus"], "Clasificado") << first;
  EXPECT_TRUE(is_hex(first["aiPromptVersion"], 16)) << first["aiPromptVersion"];
  EXPECT_TRUE(is_hex(first["aiInputSha256"], 64)) << first["aiInputSha256"];
  EXPECT_EQ(first["aiHistory"], json::array());
  EXPECT_TRUE(first["aiCriteria"].is_array());

  const json again = settled(delete_and_upload_again(first));
  // A new application, carrying the first one's score, verdict, hashes, model and classification
  // date.
  EXPECT_NE(again["id"], first["id"]);
  EXPECT_EQ(again["aiStatus"], "Clasificado") << again;
  EXPECT_EQ(again["aiAptitudeScore"], 86);
  EXPECT_EQ(again["aiVerdict"], "Pre-aprobado");
  EXPECT_EQ(again["aiInputSha256"], first["aiInputSha256"]);
  EXPECT_EQ(again["aiPromptVersion"], first["aiPromptVersion"]);
  EXPECT_EQ(again["aiModel"], kPrimary);
  // The verdict is dated when the model gave it.
  EXPECT_EQ(again["aiClassifiedAt"], first["aiClassifiedAt"]);
  EXPECT_EQ(fake_->requests().size(), 1u) << "the provider was asked again";
  // The newest classify entry says the answer was reused.
  const json entry = audit("ai.classify")[0];
  EXPECT_EQ(entry["details"]["reusedAnswer"], true) << entry;
  EXPECT_NE(entry["summary"].get<std::string>().find("con la respuesta guardada"),
            std::string::npos);
}

TEST_F(ServerAiKeptAnswers, TaughtCriterionIsANewPromptVersionAndIsAskedAgain) {
  fake_->script(kPrimary, {FakeProvider::json_answer(good_answer(86)),
                           FakeProvider::json_answer(good_answer(40))});
  const json first = settled(upload_cv("rosa.txt", kText));
  ASSERT_EQ(first["aiStatus"], "Clasificado") << first;
  // The new criterion changes the prompt version, so the same CV text is asked again and scores
  // 40.
  teach(first["id"], "operó scoops de 6 yd³", "Prioritario");

  const json again = settled(delete_and_upload_again(first));
  EXPECT_EQ(again["aiAptitudeScore"], 40) << again;
  EXPECT_EQ(again["aiInputSha256"], first["aiInputSha256"]);
  EXPECT_TRUE(is_hex(again["aiPromptVersion"], 16));
  EXPECT_NE(again["aiPromptVersion"], first["aiPromptVersion"]);
  // The criterion goes into aiCriteria and into the prompt as "[weight] title".
  EXPECT_EQ(again["aiCriteria"].back(),
            (json{{"title", "operó scoops de 6 yd³"}, {"weight", "Prioritario"}}));
  const auto requests = fake_->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[1]["messages"].back()["content"].get<std::string>().find(
                "[Prioritario] operó scoops de 6 yd³"),
            std::string::npos);
}

// "Reclasificar con IA" asks the provider though the answer is kept; the verdict it replaces
// heads the history, newest first, with what it was given.
TEST_F(ServerAiKeptAnswers, ReclassifyAsksAgainAndTheHistoryKeepsTheEarlierVerdicts) {
  fake_->script(kPrimary, {FakeProvider::json_answer(good_answer(86)),
                           FakeProvider::json_answer(good_answer(40)),
                           FakeProvider::json_answer(good_answer(55))});
  const std::string id = upload_cv("rosa.txt", kText);
  const json first = settled(id);
  ASSERT_EQ(first["aiStatus"], "Clasificado") << first;

  // Reclassifying asks the provider although the kept answer would fit.
  auto asked = call("POST", "/api/candidates/" + id + "/reclassify");
  ASSERT_EQ(asked.status, 200) << asked.raw;
  EXPECT_EQ(asked.body["requeued"], 1);
  const json second = settled(id);
  EXPECT_EQ(fake_->requests().size(), 2u);
  EXPECT_EQ(second["aiAptitudeScore"], 40) << second;
  EXPECT_EQ(second["aiVerdict"], "Pre-denegado");
  // No criterion was added, so the prompt version is unchanged.
  EXPECT_EQ(second["aiPromptVersion"], first["aiPromptVersion"]);
  ASSERT_EQ(second["aiHistory"].size(), 1u) << second["aiHistory"];
  // The replaced verdict, with its score, model, prompt version, CV hash, criteria and date, heads
  // the history.
  EXPECT_EQ(second["aiHistory"][0], (json{{"verdict", "Pre-aprobado"},
                                          {"score", 86},
                                          {"model", kPrimary},
                                          {"promptVersion", first["aiPromptVersion"]},
                                          {"inputSha256", first["aiInputSha256"]},
                                          {"criteria", first["aiCriteria"]},
                                          {"classifiedAt", first["aiClassifiedAt"]}}));

  // After a new criterion and another reclassify, the history holds two verdicts, newest first:
  // 40, then 86.
  teach(id, "tiene licencia A-IIIb", "Importante");
  ASSERT_EQ(call("POST", "/api/candidates/" + id + "/reclassify").status, 200);
  const json third = settled(id);
  EXPECT_EQ(fake_->requests().size(), 3u);
  EXPECT_EQ(third["aiAptitudeScore"], 55) << third;
  EXPECT_NE(third["aiPromptVersion"], second["aiPromptVersion"]);
  const json& history = third["aiHistory"];
  ASSERT_EQ(history.size(), 2u) << history;
  EXPECT_EQ(history[0]["score"], 40);
  EXPECT_EQ(history[0]["promptVersion"], second["aiPromptVersion"]);
  EXPECT_EQ(history[1]["score"], 86);
}

// The kept answer holds what the CV said: it leaves with the person's erasure, and the CV
// let in again afterwards is read anew.
TEST_F(ServerAiKeptAnswers, ErasingThePersonForgetsTheKeptAnswer) {
  fake_->script(kPrimary, {FakeProvider::json_answer(good_answer(86)),
                           FakeProvider::json_answer(good_answer(40))});
  const json first = settled(upload_cv("rosa.txt", kText));
  ASSERT_EQ(first["aiStatus"], "Clasificado") << first;
  // The backup holds one kept answer before the erasure.
  ASSERT_EQ(call("GET", "/api/datacenter/backup").body["data"]["aiAnswers"].size(), 1u);

  // Erasing needs its confirm word and reports one kept answer removed.
  auto erased = call("POST", "/api/persons/" + first["personId"].get<std::string>() + "/erase",
                     json{{"confirm", "ELIMINAR"}});
  ASSERT_EQ(erased.status, 200) << erased.raw;
  EXPECT_EQ(erased.body["erased"]["aiAnswers"], 1);
  EXPECT_EQ(call("GET", "/api/datacenter/backup").body["data"]["aiAnswers"], json::array());

  // The erased CV's hash is registered; deleting that entry lets the same text be uploaded again,
  // and the provider is asked anew.
  const json registered = call("GET", "/api/privacy/erased-cvs").body;
  ASSERT_EQ(registered["items"].size(), 1u) << registered;
  const std::string sha = registered["items"][0]["sha256"];
  ASSERT_EQ(call("DELETE", "/api/privacy/erased-cvs/" + sha).status, 200);
  const json again = settled(upload_cv("rosa.txt", kText));
  EXPECT_EQ(again["aiAptitudeScore"], 40) << again;
  EXPECT_EQ(fake_->requests().size(), 2u);
}

// The verdicts, their history and the kept answers come back with a restore, also from a
// backup made before they existed.
TEST_F(ServerAiKeptAnswers, BackupAndRestoreKeepVerdictsHistoryAndAnswers) {
  fake_->script(kPrimary, {FakeProvider::json_answer(good_answer(86)),
                           FakeProvider::json_answer(good_answer(40))});
  const std::string id = upload_cv("rosa.txt", kText);
  ASSERT_EQ(settled(id)["aiStatus"], "Clasificado");
  ASSERT_EQ(call("POST", "/api/candidates/" + id + "/reclassify").status, 200);
  const json before = settled(id);
  ASSERT_EQ(before["aiHistory"].size(), 1u);

  auto backup = call("GET", "/api/datacenter/backup");
  ASSERT_EQ(backup.status, 200);
  const json answers = backup.body["data"]["aiAnswers"];
  // Reclassifying replaced the kept answer, so only the newer one is left, with the current hash,
  // prompt version and model.
  ASSERT_EQ(answers.size(), 1u) << answers;  // the newer answer replaced the older
  EXPECT_EQ(answers[0]["inputSha256"], before["aiInputSha256"]);
  EXPECT_EQ(answers[0]["promptVersion"], before["aiPromptVersion"]);
  EXPECT_EQ(answers[0]["model"], kPrimary);

  // An older backup: no kept answers, and applications without the five newer members.
  json older = backup.body;
  older["data"].erase("aiAnswers");
  for (auto& a : older["data"]["applications"]) {
    for (const char* member :
         {"aiPromptVersion", "aiInputSha256", "aiCriteria", "aiHistory", "aiFreshRequested"}) {
      a.erase(member);
    }
  }
  auto from_older =
      call("POST", "/api/datacenter/restore", json{{"confirm", "RESTAURAR"}, {"backup", older}});
  // It restores the score; the prompt version is null and the history empty.
  ASSERT_EQ(from_older.status, 200) << from_older.raw;
  const json plain = candidate(id);
  EXPECT_EQ(plain["aiAptitudeScore"], 40);
  EXPECT_EQ(plain["aiPromptVersion"], nullptr);
  EXPECT_EQ(plain["aiHistory"], json::array());

  // The full backup brings back every listed member and the kept answers unchanged.
  auto restored = call("POST", "/api/datacenter/restore",
                       json{{"confirm", "RESTAURAR"}, {"backup", backup.body}});
  ASSERT_EQ(restored.status, 200) << restored.raw;
  const json after = candidate(id);
  for (const char* member : {"aiPromptVersion", "aiInputSha256", "aiCriteria", "aiHistory",
                             "aiClassifiedAt", "aiAptitudeScore"}) {
    EXPECT_EQ(after[member], before[member]) << member;
  }
  EXPECT_EQ(call("GET", "/api/datacenter/backup").body["data"]["aiAnswers"], answers);
  // The restored answer is the one given again for the same CV.
  const json again = settled(delete_and_upload_again(after));
  EXPECT_EQ(again["aiAptitudeScore"], 40) << again;
  EXPECT_EQ(fake_->requests().size(), 2u);
}

TEST_F(ServerAiQueue, KeyNeverLeavesTheServer) {
  // The provider's error repeats the key; the application ends in "Error IA".
  const std::string echo = json{{"error", {{"message", std::string("bad key ") + kKey}}}}.dump();
  fake_->script(kPrimary, {{500, "", echo, {}}});
  std::string id = upload_cv("clave.txt", cv("Clave"));
  EXPECT_EQ(settled(id)["aiStatus"], "Error IA");
  const std::string paths[] = {
      "/api/state",           "/api/audit?limit=500",    "/api/datacenter/backup",
      "/api/ai/queue",        "/api/settings/ai-models", "/api/health",
      "/api/audit/export.csv"};
  // Every GET listed answers 200, without the whole key and without its fragment.
  for (const auto& path : paths) {
    auto r = call("GET", path);
    EXPECT_EQ(r.status, 200) << path;
    EXPECT_EQ(r.raw.find(kKey), std::string::npos) << path;
    EXPECT_EQ(r.raw.find("9f3c1d7e"), std::string::npos) << path;
  }
}

// A provider that repeats the key in what it answers (a model's name, a classification's
// words, escaped or not) does not get it shown either.
TEST_F(ServerAiQueue, KeyIsScrubbedFromEveryTextOfTheProvider) {
  json models = kModels;
  // The key is placed in a model name, a reason and a strength.
  models[0]["name"] = std::string("Modelo de ") + kKey;
  fake_->set_models(models);
  json answer = good_answer(86);
  answer["reason"] = std::string("Clave: ") + kKey;
  answer["strengths"] = {std::string("Con clave ") + kKey};
  // "\u0073k" is "sk" written as JSON escapes: the key is found after the JSON is read too.
  std::string escaped = answer.dump();
  escaped.replace(escaped.find(std::string("Con clave ") + kKey) + 10, 1, "\\u0073");
  fake_->script(kPrimary, {FakeProvider::json_answer(answer)});
  const std::string first = upload_cv("clave1.txt", cv("Clave Uno"));
  EXPECT_EQ(settled(first)["aiStatus"], "Clasificado");
  fake_->script(kPrimary, {content(escaped)});
  const std::string second = upload_cv("clave2.txt", cv("Clave Dos"));
  EXPECT_EQ(settled(second)["aiStatus"], "Clasificado");
  for (const char* path : {"/api/state", "/api/settings/ai-models", "/api/datacenter/backup"}) {
    auto r = call("GET", path);
    EXPECT_EQ(r.status, 200) << path;
    // Only the fragment is searched for, since the escaped form is not the whole key.
    EXPECT_EQ(r.raw.find("9f3c1d7e"), std::string::npos) << path;
  }
}

TEST(ServerAiRestart, ApplicationLeftProcesandoIsClassifiedAfterARestart) {
  std::filesystem::path dir;
  std::string token, id;
  {
    // keep_data leaves the directory for the second server.
    TestServer first;  // no key: the upload waits, unclassified
    first.keep_data();
    dir = first.data_dir();
    token = first.sign_up();
    json s = first.call("GET", "/api/state", std::nullopt, token).body;
    // The upload is made as the interface does; its result names the application.
    auto r = first.upload(token, "ruth.txt", "Ruth Condori\nOperadora de scoop.\n",
                          {{"positionId", s["positions"][0]["id"]},
                           {"sourceId", s["jobBoards"][0]["id"]},
                           {"origin", "app"}});
    ASSERT_EQ(r.status, 200) << r.raw;
    id = r.body["result"]["candidateId"];
  }
  {
    // As a server stopped while the provider was being asked leaves it.
    store::Database db(dir / "trevanto.db");
    auto tx = db.write();
    // Every application is set to "Procesando", straight in the database while no server is open.
    tx.exec("UPDATE applications SET ai_status = 'Procesando'");
    tx.commit();
  }
  FakeProvider fake;
  fake.set_models(kModels);
  fake.script(kPrimary, {FakeProvider::json_answer(good_answer(75))});
  ServerConfig c;
  c.ai_api_key = kKey;
  c.ai_base_url = fake.base_url();
  // A server with a key opens the same directory. Polling up to 400 times, 25 ms apart, gives
  // about 10 s for the application to be classified.
  TestServer second(c, dir);
  json found;
  for (int i = 0; i < 400; ++i) {
    json s = second.call("GET", "/api/state", std::nullopt, token).body;
    for (const auto& candidate : s["candidates"]) {
      if (candidate["id"] == id) found = candidate;
    }
    if (found.value("aiStatus", "") == "Clasificado") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_EQ(found["aiStatus"], "Clasificado") << found;
  // One request: the application left in "Procesando" was asked once after the restart.
  EXPECT_EQ(fake.requests().size(), 1u);
}

// The schema version that brings kept verdicts, found by migrating a scratch database one
// step at a time, so that migrations appended after it do not move it.
size_t kept_verdicts_version(const std::filesystem::path& file) {
  // Migrates a scratch database one version at a time and returns the first version at which the
  // ai_answers table exists, or 0 if none does.
  store::Database db(file);
  auto tx = db.write();
  for (size_t version = 1; version <= store::schema_versions(); ++version) {
    store::migrate(tx, version);
    if (tx.scalar("SELECT 1 FROM sqlite_master WHERE name = 'ai_answers'")) return version;
  }
  return 0;
}

// An installation from before verdicts kept what they were given: its verdicts stay, with
// nothing to tell of their inputs, and go into the history when the AI answers again.
TEST(ServerAiUpgrade, AnOlderVerdictStaysAndHeadsTheHistoryOfTheNextOne) {
  // mkdtemp fills in the XXXXXX and creates the directory.
  char pattern[] = "/tmp/trevanto-upgrade-XXXXXX";
  const std::filesystem::path dir = mkdtemp(pattern);
  const size_t version = kept_verdicts_version(dir / "probe.db");
  // Above 1, so that version - 1 is a real schema.
  ASSERT_GT(version, 1u);
  {
    // The schema one version back, holding a verdict as that server wrote it.
    store::Database db(dir / "trevanto.db");
    auto tx = db.write();
    // Rows are written by hand as the older server stored them, with none of the newer members.
    store::migrate(tx, version - 1);
    tx.exec_script(
        "INSERT INTO positions (id, name, area, folder_name) "
        "VALUES (1, 'Operador de Scoop', 'Operaciones Mina', 'operador-de-scoop');"
        "INSERT INTO sources (id, name, folder_name) VALUES (1, 'Computrabajo', 'computrabajo');"
        "INSERT INTO persons (id, full_name, created_at) "
        "VALUES (1, 'Ruth Condori', '2026-01-05T09:00:00.000Z');"
        "INSERT INTO applications (id, person_id, position_id, source_id, created_at, decision, "
        "ai_status, ai_verdict, ai_aptitude_score, ai_model, ai_classified_at) VALUES (1, 1, 1, "
        "1, '2026-01-05T09:00:00.000Z', 'Pendiente de revisión', 'Clasificado', 'Pre-aprobado', "
        "77, 'modelo/antiguo:free', '2026-01-05T10:00:00.000Z');"
        "INSERT INTO cv_files (id, application_id, position_id, original_name, stored_path, "
        "sha256, size, origin, uploaded_by, uploaded_at, text_content) VALUES (1, 1, 1, "
        "'ruth.txt', 'rrhh/operador-de-scoop/computrabajo/ruth.txt', '" +
        std::string(64, '0') +
        "', 34, 'app', 'Ana', '2026-01-05T09:00:00.000Z', "
        "'Ruth Condori\nOperadora de scoop.\n');");
    tx.commit();
  }
  FakeProvider fake;
  fake.set_models(kModels);
  fake.script(kPrimary, {FakeProvider::json_answer(good_answer(45))});
  ServerConfig c;
  c.ai_api_key = kKey;
  c.ai_base_url = fake.base_url();
  // The server opens and upgrades the older database.
  TestServer server(c, dir);
  const std::string token = server.sign_up();
  auto application = [&] {
    return server.call("GET", "/api/state", std::nullopt, token).body["candidates"][0];
  };
  const json upgraded = application();
  EXPECT_EQ(upgraded["id"], "1");
  EXPECT_EQ(upgraded["aiVerdict"], "Pre-aprobado") << upgraded;
  // After the upgrade the verdict is kept, with null hashes and empty criteria and history.
  EXPECT_EQ(upgraded["aiPromptVersion"], nullptr);
  EXPECT_EQ(upgraded["aiInputSha256"], nullptr);
  EXPECT_EQ(upgraded["aiCriteria"], json::array());
  EXPECT_EQ(upgraded["aiHistory"], json::array());

  // Reclassifying polls up to 400 times for the new score of 45. The old verdict heads the history
  // with a null prompt version and a null input hash.
  auto asked = server.call("POST", "/api/candidates/1/reclassify", std::nullopt, token);
  ASSERT_EQ(asked.status, 200) << asked.raw;
  json found = application();
  for (int i = 0; i < 400 && found["aiStatus"] != "Clasificado"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    found = application();
  }
  EXPECT_EQ(found["aiAptitudeScore"], 45) << found;
  EXPECT_EQ(found["aiHistory"], (json::array({{{"verdict", "Pre-aprobado"},
                                               {"score", 77},
                                               {"model", "modelo/antiguo:free"},
                                               {"promptVersion", nullptr},
                                               {"inputSha256", nullptr},
                                               {"criteria", json::array()},
                                               {"classifiedAt", "2026-01-05T10:00:00.000Z"}}})));
  EXPECT_EQ(fake.requests().size(), 1u);
}

TEST(ServerWithoutAiKey, ModelListIsEmptyAndNoModelCanBeSaved) {
  TestServer server;
  std::string token = server.sign_up();
  // With no key the list is empty, not an error.
  auto r = server.call("GET", "/api/settings/ai-models", std::nullopt, token);
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body, (json{{"models", json::array()}}));
  // Saving a model is refused with 422, since no free model is known; a failing provider gave 503
  // instead.
  EXPECT_EQ(
      server.call("PATCH", "/api/settings", json{{"aiModel", "qwen/qwen3-14b:free"}}, token).status,
      422);
}

}  // namespace
}  // namespace trevanto::server::testing
