#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "cv_documents.hpp"
#include "fake_provider.hpp"
#include "store/db.hpp"
#include "test_server.hpp"

namespace trevanto::server::testing {
namespace {

using nlohmann::json;

const char* const kKey = "sk-prueba-9f3c1d7e-no-debe-salir";

json model(const std::string& id, const std::string& prompt, const std::string& completion,
           json context = 131072) {
  return {{"id", id},
          {"name", id + " (nombre)"},
          {"context_length", context},
          {"pricing", {{"prompt", prompt}, {"completion", completion}}}};
}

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
  EXPECT_EQ(fake_->models_calls(), 1);
  EXPECT_EQ(fake_->authorizations().at(0), std::string("Bearer ") + kKey);
  // Kept for five minutes, then asked for again.
  clock_.advance(std::chrono::minutes(5) - std::chrono::milliseconds(1));
  EXPECT_EQ(call("GET", "/api/settings/ai-models").body, r.body);
  EXPECT_EQ(fake_->models_calls(), 1);
  clock_.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(call("GET", "/api/settings/ai-models").body, r.body);
  EXPECT_EQ(fake_->models_calls(), 2);
  EXPECT_EQ(server_.call("GET", "/api/settings/ai-models").status, 401);
}

struct ModelChoice {
  json body;
  int status;
  std::string member;  // named by the 422
};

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
      EXPECT_EQ(r.body["detail"][0]["loc"][1], c.member) << r.raw;
    }
  }
  json s = call("GET", "/api/state").body["settings"];
  EXPECT_EQ(s["aiModel"], "google/gemma-3-27b-it:free");
  EXPECT_EQ(s["aiFallbackModels"], json::array());
  EXPECT_EQ(s["aiConfigured"], true);
}

TEST_F(ServerAi, ProviderFailureOnTheModelListIsA503WithItsReason) {
  fake_->set_models(json::array(), 500);
  auto r = call("GET", "/api/settings/ai-models");
  EXPECT_EQ(r.status, 503);
  EXPECT_EQ(r.body["detail"], "El proveedor de IA respondió con error 500.");
  EXPECT_EQ(call("PATCH", "/api/settings", json{{"aiModel", "qwen/qwen3-14b:free"}}).status, 503);
}

const char* const kPrimary = "meta-llama/llama-3.3-70b-instruct:free";
const char* const kFallback = "google/gemma-3-27b-it:free";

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
  static std::string cv(const std::string& name) {
    return name + "\nOperador de Scoop con 6 años en minería subterránea.\n" + name +
           "@gmail.com\n";
  }
};

TEST_F(ServerAiQueue, TextCvIsClassifiedAndFillsOnlyEmptyPersonFields) {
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
  EXPECT_EQ(c["fullName"], "Juan Pérez Quispe");
  EXPECT_EQ(c["email"], "juan.perez@gmail.com");
  EXPECT_EQ(c["documentId"], "45871236");
  EXPECT_EQ(c["age"], 34);
  EXPECT_EQ(c["career"], "Técnico en Mecánica Automotriz");
  EXPECT_EQ(c["yearsWorked"], 6.5);
  EXPECT_EQ(c["languages"], json({"Español", "Quechua"}));
  EXPECT_EQ(c["university"], nullptr);
  EXPECT_EQ(c["metricReport"]["technicalSpecsScore"], 80);
  EXPECT_EQ(c["metricReport"]["experienceScore"], 90);
  EXPECT_EQ(c["metricReport"]["educationCareerScore"], 60);

  auto requests = fake_->requests();
  ASSERT_EQ(requests.size(), 1u);
  const json& r = requests[0];
  EXPECT_EQ(r["model"], kPrimary);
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

TEST_F(ServerAiQueue, VerdictFollowsTheThresholdAndFencedJsonCounts) {
  ASSERT_EQ(call("PATCH", "/api/settings", json{{"aiPreapproveThreshold", 80}}).status, 200);
  const Verdict cases[] = {
      {good_answer(80).dump(), "Pre-aprobado"},
      {good_answer(79.5).dump(), "Pre-denegado"},
      {"```json\n" + good_answer(95).dump(2) + "\n```", "Pre-aprobado"},
      {"  ```\n" + good_answer(10).dump() + "\n```\n", "Pre-denegado"},
  };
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
  ASSERT_EQ(call("PATCH", "/api/settings", json{{"aiFallbackModels", {kFallback}}}).status, 200);
  std::vector<std::string> ids;
  for (size_t i = 0; i < invalid.size(); ++i)
    ids.push_back(upload_cv("cv" + std::to_string(i) + ".txt", cv("Caso " + std::to_string(i))));
  for (size_t i = 0; i < ids.size(); ++i) {
    json c = settled(ids[i]);
    EXPECT_EQ(c["aiStatus"], "Clasificado") << i;
    EXPECT_EQ(c["aiModel"], kFallback) << i;
  }
  EXPECT_EQ(fake_->requests().size(), 2 * invalid.size());

  fake_->script(kFallback, {content("no es JSON")});
  json failed = settled(upload_cv("ultimo.txt", cv("Último")));
  EXPECT_EQ(failed["aiStatus"], "Error IA");
  EXPECT_EQ(failed["aiVerdict"], nullptr);
  const std::string error = failed["aiError"];
  EXPECT_NE(error.find(std::string(kPrimary) + ": el proveedor de IA respondió con error 500"),
            std::string::npos)
      << error;
  EXPECT_NE(error.find(std::string(kFallback) + ": respuesta no válida"), std::string::npos)
      << error;
  EXPECT_EQ(state()["aiQueue"]["errors"], 1);

  fake_->script(kPrimary, {FakeProvider::json_answer(good_answer(40))});
  auto retry = call("POST", "/api/ai/queue/retry-errors");
  ASSERT_EQ(retry.status, 200) << retry.raw;
  EXPECT_EQ(retry.body["requeued"], 1);
  EXPECT_EQ(settled(failed["id"])["aiVerdict"], "Pre-denegado");
}

// Sending a position's applications back is refused while the AI is switched off, leaving
// every application as it was; when it runs, each one counted is classified again.
TEST_F(ServerAiQueue, PositionReclassifyQueuesEveryApplicationOnlyWhileTheAiRuns) {
  fake_->script(kPrimary, {FakeProvider::json_answer(good_answer(40)),
                           FakeProvider::json_answer(good_answer(40))});
  const std::vector<std::string> ids = {upload_cv("ana.txt", cv("Ana Quispe")),
                                        upload_cv("beto.txt", cv("Beto Mamani"))};
  for (const auto& id : ids) ASSERT_EQ(settled(id)["aiVerdict"], "Pre-denegado");
  const std::string position = candidate(ids[0])["positionId"];

  ASSERT_EQ(call("PATCH", "/api/settings", json{{"aiEnabled", false}}).status, 200);
  const json before = state()["candidates"];
  auto off = call("POST", "/api/positions/" + position + "/reclassify");
  EXPECT_EQ(off.status, 409) << off.raw;
  EXPECT_EQ(off.body["detail"],
            "La IA está desactivada: actívala para reclasificar las postulaciones.");
  EXPECT_EQ(state()["candidates"], before);

  ASSERT_EQ(call("PATCH", "/api/settings", json{{"aiEnabled", true}}).status, 200);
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
  json scan = settled(upload_cv("escaneado.pdf", make_pdf({})));
  EXPECT_EQ(scan["aiStatus"], "Sin texto");
  EXPECT_EQ(scan["aiVerdict"], nullptr);
  EXPECT_EQ(scan["aiAptitudeScore"], nullptr);
  EXPECT_TRUE(fake_->requests().empty());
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
  std::string name;
  httplib::Headers headers;
  std::chrono::milliseconds pause;
};

class ServerAiRateLimits : public ServerAiQueue, public ::testing::WithParamInterface<RateLimit> {
 protected:
  // The queue once the worker has put the application back in line and paused.
  json paused_queue() {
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
  fake_->script(kPrimary,
                {{429, "", R"({"error":{"message":"Rate limit exceeded"}})", GetParam().headers},
                 FakeProvider::json_answer(good_answer(88))});
  const std::string id = upload_cv("pausa.txt", cv("Pausa"));
  const TimePoint until = clock_.now() + GetParam().pause;
  const json queue = paused_queue();
  EXPECT_EQ(queue["pausedUntil"], iso_utc(until)) << queue;
  EXPECT_EQ(queue["queued"], 1);
  EXPECT_EQ(candidate(id)["aiStatus"], "En cola");
  EXPECT_EQ(state()["aiQueue"]["pausedUntil"], queue["pausedUntil"]);

  clock_.set(until - milliseconds(1));
  EXPECT_FALSE(fake_->wait_for_requests(2, milliseconds(300))) << "asked during the pause";
  EXPECT_EQ(candidate(id)["aiStatus"], "En cola");

  clock_.set(until);
  EXPECT_EQ(settled(id)["aiVerdict"], "Pre-aprobado");
  EXPECT_EQ(call("GET", "/api/ai/queue").body["pausedUntil"], nullptr);
  EXPECT_EQ(fake_->requests().size(), 2u);
}

// X-RateLimit-Reset: the instant as epoch milliseconds (or seconds).
std::string reset_at(std::chrono::milliseconds after_start, bool in_seconds = false) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      (StoppedClock::start() + after_start).time_since_epoch())
                      .count();
  return std::to_string(in_seconds ? ms / 1000 : ms);
}

using std::chrono::milliseconds, std::chrono::seconds;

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

TEST_F(ServerAiQueue, KeyNeverLeavesTheServer) {
  const std::string echo = json{{"error", {{"message", std::string("bad key ") + kKey}}}}.dump();
  fake_->script(kPrimary, {{500, "", echo, {}}});
  std::string id = upload_cv("clave.txt", cv("Clave"));
  EXPECT_EQ(settled(id)["aiStatus"], "Error IA");
  const std::string paths[] = {
      "/api/state",           "/api/audit?limit=500",    "/api/datacenter/backup",
      "/api/ai/queue",        "/api/settings/ai-models", "/api/health",
      "/api/audit/export.csv"};
  for (const auto& path : paths) {
    auto r = call("GET", path);
    EXPECT_EQ(r.status, 200) << path;
    EXPECT_EQ(r.raw.find(kKey), std::string::npos) << path;
    EXPECT_EQ(r.raw.find("9f3c1d7e"), std::string::npos) << path;
  }
}

TEST(ServerAiRestart, ApplicationLeftProcesandoIsClassifiedAfterARestart) {
  std::filesystem::path dir;
  std::string token, id;
  {
    TestServer first;  // no key: the upload waits, unclassified
    first.keep_data();
    dir = first.data_dir();
    token = first.sign_up();
    json s = first.call("GET", "/api/state", std::nullopt, token).body;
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
    tx.exec("UPDATE applications SET ai_status = 'Procesando'");
    tx.commit();
  }
  FakeProvider fake;
  fake.set_models(kModels);
  fake.script(kPrimary, {FakeProvider::json_answer(good_answer(75))});
  ServerConfig c;
  c.ai_api_key = kKey;
  c.ai_base_url = fake.base_url();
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
  EXPECT_EQ(fake.requests().size(), 1u);
}

TEST(ServerWithoutAiKey, ModelListIsEmptyAndNoModelCanBeSaved) {
  TestServer server;
  std::string token = server.sign_up();
  auto r = server.call("GET", "/api/settings/ai-models", std::nullopt, token);
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body, (json{{"models", json::array()}}));
  EXPECT_EQ(
      server.call("PATCH", "/api/settings", json{{"aiModel", "qwen/qwen3-14b:free"}}, token).status,
      422);
}

}  // namespace
}  // namespace trevanto::server::testing
