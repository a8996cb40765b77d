// usage: ai-bench [APPLICATIONS] [PROVIDER_MS]
// Classification throughput: the real server's queue against a local stand-in provider that
// takes PROVIDER_MS (200 by default) per answer. Uploads APPLICATIONS small text CVs (40 by
// default) at once and times them until every one is "Clasificado", against the floor of a
// worker that asks one at a time and spends nothing of its own (APPLICATIONS × PROVIDER_MS).
#include <sodium.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "fake_provider.hpp"
#include "test_server.hpp"

namespace {

using namespace trevanto::server;
using namespace trevanto::server::testing;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

const char* const kModel = "meta-llama/llama-3.3-70b-instruct:free";

json classification() {
  json person = json::object();
  for (const char* k : {"fullName", "documentId", "email", "phone", "age", "originLocation",
                        "university", "career", "yearsWorked", "specifications", "languages",
                        "licenses", "workHistorySummary"}) {
    person[k] = nullptr;
  }
  return {{"aptitudeScore", 74},
          {"reason", "Experiencia suficiente en equipos de bajo perfil."},
          {"strengths", {"Scoop R1600"}},
          {"observations", json::array()},
          {"appliedCriteria", json::array()},
          {"person", person},
          {"scores", {{"technical", 70}, {"experience", 80}, {"education", 60}}}};
}

// Counts candidates in the whole state whose aiStatus is "Clasificado"; each comparison adds 1 or
// 0. Every call is a full GET /api/state, made while the queue is still working.
int classified(const TestServer& server, const std::string& token) {
  json s = server.call("GET", "/api/state", std::nullopt, token).body;
  int n = 0;
  for (const auto& c : s["candidates"]) n += c["aiStatus"] == "Clasificado";
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  if (sodium_init() < 0) return 1;
  // Both arguments go through atoi, so anything that is not a number counts as 0.
  const int count = argc > 1 ? std::atoi(argv[1]) : 40;
  const int provider_ms = argc > 2 ? std::atoi(argv[2]) : 200;
  FakeProvider fake;
  fake.set_models(json::array(
      {{{"id", kModel}, {"name", kModel}, {"pricing", {{"prompt", "0"}, {"completion", "0"}}}}}));
  fake.script(kModel, {FakeProvider::json_answer(classification())});
  fake.delay_ms(provider_ms);
  ServerConfig config;
  config.ai_api_key = "sk-banco-de-pruebas";
  config.ai_base_url = fake.base_url();
  TestServer server(config);
  const std::string token = server.sign_up();
  // Read once, before timing, only for the position and job-board ids that the uploads cycle
  // through as i % 20 and i % 5.
  json s = server.call("GET", "/api/state", std::nullopt, token).body;

  // The clock starts before the first upload, so the uploads' own time is part of the figure.
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    auto r = server.upload(token, "CV " + std::to_string(i) + ".txt",
                           "Postulante " + std::to_string(i) + " Quispe\nOperador de scoop.\n",
                           {{"positionId", s["positions"][i % 20]["id"]},
                            {"sourceId", s["jobBoards"][i % 5]["id"]},
                            {"origin", "app"}});
    if (r.status != 200) {
      std::fprintf(stderr, "upload %d failed: %d %s\n", i, r.status, r.raw.c_str());
      return 1;
    }
  }
  // Polls every 20 ms until every upload is classified, with no time limit.
  while (classified(server, token) < count) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // With the defaults, 40 × 200 = 8000 ms, so the floor is 8 s.
  const double floor = count * provider_ms / 1000.0;
  std::printf("%d applications, provider %d ms: %.2f s, %.2f applications/s\n", count,
              provider_ms, seconds, count / seconds);
  // The last figure is seconds / floor: below 1 means the queue had more than one request at the
  // provider at a time, e.g. 2 s against 8 s prints 0.25x.
  std::printf("floor (one request at a time, nothing else): %.2f s, %.2f applications/s (%.2fx)\n",
              floor, count / floor, seconds / floor);
  return 0;
}
