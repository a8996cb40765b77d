// usage: search-bench [APPLICATIONS...]   (default 50000)
// Search inside the CVs on generated data folders whose every CV carries 3 KiB of text:
// the index's build from the records already there (as an existing installation's first
// start does) and its size against the text's, then GET /api/search/cv on the real server
// for a two-word query and a prefix query (median and slowest of 20 each, with how many
// CVs each matched).
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "domain/cv_search.hpp"
#include "http/server.hpp"
#include "store/cv_search.hpp"
#include "store/store.hpp"
#include "../common/generated_applications.hpp"

namespace {

using namespace trevanto::server;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Only name and email are set and the generator goes unused; the text each CV carries comes from
// fill_applications.
records::Person person(int i, std::mt19937&) {
  records::Person p;
  p.full_name = "Postulante " + std::to_string(i) + " Quispe Mamani";
  p.email = "postulante" + std::to_string(i) + "@correo.pe";
  return p;
}

struct Query {
  const char* name;
  const char* q;
};

// One folder of count applications from start to end: fill it, rebuild the index, start the
// server, query it, then stop it and delete the folder.
void measure(int count) {
  char pattern[] = "/tmp/trevanto-search-bench-XXXXXX";
  const std::filesystem::path dir = mkdtemp(pattern);
  auto started = Clock::now();
  // 3072 bytes of extracted text per CV, the 3 KiB the searches run over.
  trevanto::bench::fill_applications(dir, count, person, 3072);
  const double fill_ms = ms_since(started);

  double build_ms = 0;
  int64_t text_bytes = 0, index_bytes = 0;
  {
    store::Database db(dir / "trevanto.db");
    auto tx = db.write();
    // Empties the full-text index so that build_cv_search below starts from nothing, as it would
    // for records that were there before the index.
    tx.exec("INSERT INTO cv_search(cv_search) VALUES ('delete-all')");
    started = Clock::now();
    store::build_cv_search(tx);
    build_ms = ms_since(started);
    // value_or(0) covers SUM giving NULL when there are no rows.
    text_bytes = tx.scalar("SELECT SUM(LENGTH(text_content)) FROM cv_files").value_or(0);
    // The index's size is taken as the total length of the blocks in its data table.
    index_bytes = tx.scalar("SELECT SUM(LENGTH(block)) FROM cv_search_data").value_or(0);
    tx.commit();
  }

  ServerConfig config;
  // Port 0 lets bind pick a free port and return it.
  config.port = 0;
  config.data_dir = dir;
  RecruitmentServer server(config);
  const int port = server.bind();
  std::thread thread([&] { server.run(); });
  while (!server.running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  httplib::Client c("127.0.0.1", port);
  auto r = c.Post("/api/auth/register",
                  R"({"fullName":"Ana Torres","email":"ana@minera.pe","password":"clave-segura-1"})",
                  "application/json");
  const std::string token = nlohmann::json::parse(r->body)["accessToken"];
  // The percentage divides by at least 1, so a folder with no text prints 0 % rather than dividing
  // by zero.
  std::printf("%6d CV (%.0f MB de texto): llenado %.1f s; índice construido en %.1f s, %.1f MB "
              "(%.0f %% del texto)\n",
              count, static_cast<double>(text_bytes) / 1e6, fill_ms / 1000, build_ms / 1000,
              static_cast<double>(index_bytes) / 1e6,
              100.0 * static_cast<double>(index_bytes) / static_cast<double>(std::max<int64_t>(text_bytes, 1)));
  // The prefix query perfora* matches words that begin that way, such as perforadora among the
  // trade words.
  const Query queries[] = {{"dos palabras", "scooptram voladura"}, {"prefijo", "perfora*"}};
  for (const auto& query : queries) {
    int64_t all = 0;
    {
      store::Database db(dir / "trevanto.db");
      auto tx = db.read();
      // Counts every match straight from the store with the same MATCH expression the server
      // builds, since the API answers at most the 50 asked for.
      all = tx.scalar("SELECT COUNT(*) FROM cv_search WHERE cv_search MATCH ?",
                      {*cv_search_expression(query.q)})
                .value_or(0);
    }
    std::vector<double> times;
    size_t matched = 0;
    // 21 requests: the first is dropped, so 20 are kept, and after sorting times[10] is the upper
    // of the two middle ones and times.back() the slowest.
    for (int i = 0; i < 21; ++i) {
      started = Clock::now();
      auto answer = c.Get(("/api/search/cv?limit=50&q=" + httplib::detail::encode_query_param(query.q)).c_str(),
                          {{"Authorization", "Bearer " + token}});
      const double ms = ms_since(started);
      if (!answer || answer->status != 200) {
        std::fprintf(stderr, "la búsqueda falló\n");
        std::exit(1);
      }
      // At most 50, the limit in the request.
      matched = nlohmann::json::parse(answer->body)["results"].size();
      if (i > 0) times.push_back(ms);  // the first warms the page cache
    }
    std::sort(times.begin(), times.end());
    std::printf("        %-13s «%s»: mediana %.1f ms, peor %.1f ms (los %zu mejores de %lld CV que "
                "coinciden)\n",
                query.name, query.q, times[times.size() / 2], times.back(), matched,
                static_cast<long long>(all));
  }
  server.stop();
  thread.join();
  std::filesystem::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
  if (counts.empty()) counts.push_back(50000);
  // Each count gets its own fresh folder and server, measured in turn.
  for (int count : counts) measure(count);
}
