// usage: state-bench [--uploads FILES] [APPLICATIONS...]
//        state-bench --restore APPLICATIONS
// Measures GET /api/state over generated data folders of 1,000 / 10,000 / 50,000
// applications (median and 95th percentile of 20 requests, answer size), against the
// store's own read of the same rows; the same answer gzipped; the 30-second poll when
// nothing changed (304 to its validator), against the full answer; then three parallel
// clients uploading 1,000 small CVs, against writing the same files straight to disk.
// With --restore: the server's own backup of a data folder whose CVs carry 3 KiB of text
// each, sent back to POST /api/datacenter/restore; its time and the process's peak memory
// above what it held before, against the backup's size.
#include <httplib.h>
#include <malloc.h>
#include <sodium.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.hpp"
#include "base/names.hpp"
#include "demo/demo_data.hpp"
#include "http/server.hpp"
#include "store/store.hpp"
#include "../common/generated_applications.hpp"

namespace {

using namespace trevanto::server;
using Clock = std::chrono::steady_clock;

// Milliseconds, as a double, from start until now.
double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// mkdtemp fills in the XXXXXX in place and creates the folder; each caller removes what it gets.
std::filesystem::path fresh_folder() {
  char pattern[] = "/tmp/trevanto-state-bench-XXXXXX";
  return mkdtemp(pattern);
}

// Every person alike but for the number: the figures measure size, not variety.
records::Person bench_person(int i, std::mt19937& rng) {
  const char* places[] = {"Huancayo", "Cusco", "Arequipa", "Juliaca", "Cerro de Pasco"};
  records::Person p;
  p.full_name = "Postulante " + std::to_string(i) + " Quispe Mamani";
  p.email = "postulante" + std::to_string(i) + "@correo.pe";
  p.document_id = std::to_string(40000000 + i);
  p.phone = "987 654 321";
  p.age = 20 + static_cast<int>(rng() % 40);
  p.origin_location = places[rng() % 5];
  p.career = "Ingeniería de Minas";
  p.university = "Universidad Nacional del Centro del Perú";
  p.years_worked = static_cast<double>(rng() % 20);
  p.specifications = R"(["IPERC","Licencia A-IIIb"])";
  p.work_history_summary = "Operador de equipo pesado en mina subterránea.";
  return p;
}

// text_bytes 0 leaves the CVs without extracted text; only the restore run asks for text.
void fill(const std::filesystem::path& dir, int count, size_t text_bytes = 0) {
  trevanto::bench::fill_applications(dir, count, bench_person, text_bytes);
}

// A server on its own thread for the life of the object: it binds a free port, waits until
// running, registers one account and keeps its access token for the requests.
struct Running {
  explicit Running(const std::filesystem::path& dir) {
    ServerConfig config;
    config.port = 0;
    config.data_dir = dir;
    server = std::make_unique<RecruitmentServer>(config);
    port = server->bind();
    thread = std::thread([this] { server->run(); });
    while (!server->running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // This client is only for registering; each measurement makes its own.
    httplib::Client c("127.0.0.1", port);
    auto r =
        c.Post("/api/auth/register",
               R"({"fullName":"Ana Torres","email":"ana@minera.pe","password":"clave-segura-1"})",
               "application/json");
    token = nlohmann::json::parse(r->body)["accessToken"];
  }
  // Stopping and joining here comes before the std::thread member is destroyed; destroying it
  // while still joinable would call std::terminate.
  ~Running() {
    server->stop();
    thread.join();
  }
  std::unique_ptr<RecruitmentServer> server;
  std::thread thread;
  int port = 0;
  std::string token;
};

// Nearest rank on a sorted copy, so the caller's order is kept: index p × (n − 1) rounded, e.g. 20
// samples at 0.95 give 18.05 + 0.5, index 18, and at 0.5 index 10. Callers pass 5 to 200 samples.
double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5)];
}

// The floor: the rows the snapshot reads, read through the store, nothing built.
double store_read_ms(const std::filesystem::path& dir) {
  store::Database db(dir / "trevanto.db");
  std::vector<double> times;
  // Five reads, each opening its own read transaction inside the timing; the median is the third
  // fastest.
  for (int i = 0; i < 5; ++i) {
    auto start = Clock::now();
    auto tx = db.read();
    auto a = store::list_applications(tx);
    auto p = store::list_persons(tx);
    times.push_back(ms_since(start));
  }
  return percentile(times, 0.5);
}

// Milliseconds and bytes for one folder: the plain answer (median, 95th percentile, size), the
// gzipped one, the 304 poll, and store_ms from store_read_ms.
struct StateFigures {
  double median, p95, store_ms;
  size_t bytes;
  double gzip_median;
  size_t gzip_bytes;
  double unchanged_median, unchanged_p95;
};

// The server lives in the inner block, so it is stopped before store_read_ms opens the database on
// its own.
StateFigures measure_state(int count) {
  auto dir = fresh_folder();
  fill(dir, count);
  StateFigures f{};
  {
    Running server(dir);
    httplib::Client c("127.0.0.1", server.port);
    // Every request reuses one connection with no Nagle delay, so connecting is not timed.
    c.set_keep_alive(true);
    c.set_tcp_nodelay(true);
    // Two minutes to read, for the largest folders' answers.
    c.set_read_timeout(120, 0);
    // The bytes as they travel: a gzip answer is timed and sized as sent, not inflated.
    c.set_decompress(false);
    // The body goes into a buffer sized from Content-Length, as a browser does; appending
    // to a growing string would time the client's copying more than the server.
    std::string body, etag;
    // One request: throws unless the status is the expected one, and leaves the body in body and
    // the answer's ETag in etag, overwriting both each time.
    auto get = [&](const char* encoding, const std::string& validator, int expected) {
      httplib::Headers headers = {{"Authorization", "Bearer " + server.token},
                                  {"Accept-Encoding", encoding}};
      // An empty validator sends no If-None-Match, so the server answers in full.
      if (!validator.empty()) headers.emplace("If-None-Match", validator);
      body.clear();
      auto r = c.Get(
          "/api/state", headers,
          [&](const httplib::Response& res) {
            // Called with the headers, before any body arrives; returning true lets the transfer
            // go on.
            if (res.has_header("Content-Length")) {
              body.reserve(std::stoull(res.get_header_value("Content-Length")));
            }
            return true;
          },
          [&](const char* data, size_t n) {
            body.append(data, n);
            return true;
          });
      if (!r || r->status != expected) throw std::runtime_error("state failed");
      etag = r->get_header_value("ETag");
    };
    auto timed = [&](int times, const auto& request) {
      std::vector<double> ms;
      for (int i = 0; i < times; ++i) {
        auto start = Clock::now();
        request();
        ms.push_back(ms_since(start));
      }
      return ms;
    };
    get("identity", "", 200);
    auto full = timed(20, [&] { get("identity", "", 200); });
    f.bytes = body.size();
    f.median = percentile(full, 0.5);
    f.p95 = percentile(full, 0.95);
    // Decompression is off, so body.size() is the compressed size.
    auto gzipped = timed(10, [&] { get("gzip", "", 200); });
    f.gzip_bytes = body.size();
    f.gzip_median = percentile(gzipped, 0.5);
    // Copied because each later get overwrites etag; all 200 polls send the validator of the last
    // gzip answer and must get 304, or get throws.
    const std::string validator = etag;
    auto unchanged = timed(200, [&] { get("gzip", validator, 304); });
    f.unchanged_median = percentile(unchanged, 0.5);
    f.unchanged_p95 = percentile(unchanged, 0.95);
  }
  f.store_ms = store_read_ms(dir);
  std::filesystem::remove_all(dir);
  return f;
}

// Name, document and email carry i, so no two uploads have the same content.
std::string small_cv(int i) {
  return "Postulante " + std::to_string(i) + " Quispe Mamani\nDNI " + std::to_string(40000000 + i) +
         "\nCorreo: p" + std::to_string(i) + "@correo.pe\nOperador de scoop con " +
         std::to_string(i % 20) + " años.\n";
}

// Files per second for clients threads uploading to one server, each thread with its own client
// and connection.
double upload_rate(int files, int clients) {
  auto dir = fresh_folder();
  double seconds = 0;
  // next hands out file numbers to the threads; failed counts uploads that got no 200.
  std::atomic<int> next{0}, failed{0};
  {
    Running server(dir);
    auto start = Clock::now();
    std::vector<std::thread> workers;
    for (int w = 0; w < clients; ++w) {
      workers.emplace_back([&] {
        httplib::Client c("127.0.0.1", server.port);
        c.set_keep_alive(true);
        c.set_tcp_nodelay(true);
        // next++ is one atomic fetch-and-increment, so each number from 0 to files − 1 goes to one
        // thread only; a thread stops once it draws files or more.
        for (int i; (i = next++) < files;) {
          httplib::MultipartFormDataItems items = {
              {"file", small_cv(i), "CV " + std::to_string(i) + ".txt", "text/plain"},
              {"positionId", std::to_string(1 + i % 20), "", ""},
              {"sourceId", std::to_string(1 + i % 6), "", ""},
              {"origin", "sync_local", "", ""}};
          auto r = c.Post("/api/cv-files", {{"Authorization", "Bearer " + server.token}}, items);
          if (!r || r->status != 200) {
            // Only the first failure is printed, with its status and up to 300 bytes of body, or
            // the client's error; the rest are only counted.
            if (failed++ == 0) {
              std::fprintf(stderr, "first failed upload: %s\n",
                           r ? (std::to_string(r->status) + " " + r->body.substr(0, 300)).c_str()
                             : httplib::to_string(r.error()).c_str());
            }
          }
        }
      });
    }
    for (auto& t : workers) t.join();
    // Taken before the block ends, so the server's stop is not in the figure; the threads'
    // start-up and connecting are.
    seconds = ms_since(start) / 1000;
  }
  std::filesystem::remove_all(dir);
  // Checked after the folder is removed; any failure throws instead of giving a rate.
  if (failed) throw std::runtime_error(std::to_string(failed.load()) + " uploads failed");
  return files / seconds;
}

// The same files written with no server, laid out in folders by i % 20 and i % 6 as the uploads'
// position and source ids are.
double disk_rate(int files) {
  auto dir = fresh_folder();
  auto start = Clock::now();
  for (int i = 0; i < files; ++i) {
    auto folder = dir / std::to_string(i % 20) / std::to_string(i % 6);
    // Called, and timed, for every file, though it does nothing for a folder already made.
    std::filesystem::create_directories(folder);
    std::ofstream(folder / ("CV " + std::to_string(i) + ".txt")) << small_cv(i);
  }
  double seconds = ms_since(start) / 1000;
  std::filesystem::remove_all(dir);
  return files / seconds;
}

// Kernel counters of this process, in KiB: "VmRSS", "VmHWM".
long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field) + 1);
  }
  return -1;
}

// Resets the peak (VmHWM) to the current size, so a later peak is this step's own.
void reset_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

// Server and client run in this one process, so the peak taken is of both; hence the body is sent
// from disk and the client's copy is freed before measuring.
int measure_restore(int count) {
  auto dir = fresh_folder();
  fill(dir, count, 3 * 1024);
  Running server(dir);
  httplib::Client c("127.0.0.1", server.port);
  c.set_read_timeout(600, 0);
  c.set_write_timeout(600, 0);
  const httplib::Headers auth = {{"Authorization", "Bearer " + server.token}};
  auto start = Clock::now();
  // Timed from the request until the whole backup is received.
  auto backup = c.Get("/api/datacenter/backup", auth);
  if (!backup || backup->status != 200) throw std::runtime_error("el respaldo falló");
  const double backup_ms = ms_since(start);
  // The request as the interface sends it, the backup inside {"confirm", "backup"}, sent
  // from a file in pieces: the figure below is then the server's alone, not this client's
  // copies of the body.
  const auto body_path = fresh_folder() / "restaurar.json";
  {
    std::ofstream out(body_path, std::ios::binary);
    out << R"({"confirm":"RESTAURAR","backup":)" << backup->body << "}";
  }
  // clear alone keeps the capacity; shrink_to_fit releases the backup's buffer before the reading
  // taken as before.
  backup->body.clear();
  backup->body.shrink_to_fit();
  const auto body_size = static_cast<size_t>(std::filesystem::file_size(body_path));
  // What the backup's download left free goes back to the system, so that "before" is the
  // server at rest.
  malloc_trim(0);
  const long before_kib = status_kib("VmRSS:");
  reset_peak();
  start = Clock::now();
  std::ifstream in(body_path, std::ios::binary);
  // Sends body_size bytes through a provider the client calls with an offset; each call reads at
  // most 1 << 16 = 65,536 bytes there, so a 10 MiB body goes in about 160 pieces.
  auto restored = c.Post(
      "/api/datacenter/restore", auth, body_size,
      [&in](size_t offset, size_t length, httplib::DataSink& sink) {
        std::string piece(std::min<size_t>(length, 1 << 16), '\0');
        in.seekg(static_cast<std::streamoff>(offset));
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        // Returning false, when nothing was read or the sink refused, ends the upload.
        return in.gcount() > 0 && sink.write(piece.data(), static_cast<size_t>(in.gcount()));
      },
      "application/json");
  const double restore_ms = ms_since(start);
  // Read right after the answer arrives, so the peak covers the restore's request.
  const long peak_kib = status_kib("VmHWM:");
  if (!restored || restored->status != 200) {
    throw std::runtime_error(
        "la restauración falló: " +
        (restored ? std::to_string(restored->status) + " " + restored->body.substr(0, 300)
                  : std::string("sin respuesta")));
  }
  const double mib = static_cast<double>(body_size) / (1024 * 1024);
  // Peak minus resting size, in MiB; over the body's size it gives the printed ratio, e.g. 60 MiB
  // above before for a 20 MiB body prints 3.0x.
  const double extra_mib = static_cast<double>(peak_kib - before_kib) / 1024;
  std::printf(
      "restore of %d applications: backup %.1f MiB made in %.0f ms; restore %.0f ms; "
      "peak memory %.0f MiB above before (%.1fx the backup)\n",
      count, mib, backup_ms, restore_ms, extra_mib, extra_mib / mib);
  std::filesystem::remove_all(dir);
  // body_path sits in a second fresh folder, removed whole.
  std::filesystem::remove_all(body_path.parent_path());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (sodium_init() < 0) return 1;
  std::vector<int> sizes;
  int files = 1000;
  // --restore runs alone and only with exactly one argument after it; its errors print and give 1.
  if (argc == 3 && std::string(argv[1]) == "--restore") {
    try {
      return measure_restore(std::atoi(argv[2]));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "state-bench: %s\n", e.what());
      return 1;
    }
  }
  // --uploads takes the next argument as the file count; every other argument is a folder size.
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--uploads" && i + 1 < argc) {
      files = std::atoi(argv[++i]);
    } else {
      sizes.push_back(std::atoi(argv[i]));
    }
  }
  if (sizes.empty()) sizes = {1000, 10000, 50000};
  try {
    std::printf("%-13s %10s %10s %10s %12s %14s\n", "applications", "median ms", "p95 ms",
                "size KiB", "store ms", "state / store");
    // Both kept in the order the sizes were given, for the tables and growth lines below.
    std::vector<std::pair<int, double>> medians;
    std::vector<std::pair<int, StateFigures>> figures;
    for (int n : sizes) {
      auto f = measure_state(n);
      medians.emplace_back(n, f.median);
      figures.emplace_back(n, f);
      // The last column is the state median over the store read: how many times the store's own
      // read the full answer takes.
      std::printf("%-13d %10.1f %10.1f %10.0f %12.1f %13.1fx\n", n, f.median, f.p95,
                  static_cast<double>(f.bytes) / 1024, f.store_ms, f.median / f.store_ms);
    }
    std::printf("\npoll with its validator, nothing changed (304), against the full answer:\n");
    std::printf("%-13s %10s %10s %10s %10s %10s %12s\n", "applications", "full ms", "gzip ms",
                "gzip KiB", "304 ms", "304 p95", "full / 304");
    for (const auto& [n, f] : figures) {
      // The last column is the plain answer's median over the poll's.
      std::printf("%-13d %10.1f %10.1f %10.0f %10.2f %10.2f %11.0fx\n", n, f.median, f.gzip_median,
                  static_cast<double>(f.gzip_bytes) / 1024, f.unchanged_median, f.unchanged_p95,
                  f.median / f.unchanged_median);
    }
    // Compares each size with the one before it in the order given, e.g. 1000 then 10000 prints
    // 10x applications beside the time's own ratio.
    for (size_t i = 1; i < medians.size(); ++i) {
      double size_ratio = static_cast<double>(medians[i].first) / medians[i - 1].first;
      std::printf("growth %d -> %d: %.1fx time for %.0fx applications\n", medians[i - 1].first,
                  medians[i].first, medians[i].second / medians[i - 1].second, size_ratio);
    }
    for (const auto& [n, median] : medians) {
      // The target line prints only when 10,000 is among the sizes.
      if (n == 10000) {
        std::printf("10,000 applications: %.1f ms median (target < 150)  %s\n", median,
                    median < 150 ? "ok" : "MISSED");
      }
    }
    // --uploads 0 skips the upload comparison.
    if (files == 0) return 0;
    double rate = upload_rate(files, 3);
    double disk = disk_rate(files);
    // The last figure is the disk rate over the upload rate: how many times faster plain writes
    // are.
    std::printf(
        "uploads, 3 clients, %d small CVs: %.0f files/s; plain disk writes %.0f files/s "
        "(%.1fx)\n",
        files, rate, disk, disk / rate);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "state-bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
