#include "http/server.hpp"

#include <httplib.h>
#include <sodium.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>

#include "demo/demo_data.hpp"
#include "demo/sample_candidates.hpp"
#include "domain/accounts.hpp"
#include "domain/ai_queue.hpp"
#include "domain/datacenter.hpp"
#include "domain/state_cache.hpp"
#include "http/errors.hpp"
#include "http/guard.hpp"
#include "http/listener.hpp"
#include "http/change_feed.hpp"
#include "http/packed_answers.hpp"
#include "http/routes.hpp"
#include "http/static_files.hpp"
#include "store/file_journal.hpp"
#include "store/store.hpp"

namespace trevanto::server {

namespace {

using http::Access;
using http::Call;
using http::Route;

// CV files reach 15 MiB; multipart framing and form members fit in the margin. Only the
// restore takes more (ServerConfig::max_restore_bytes), streamed to a file.
constexpr size_t kMaxBody = 17 * 1024 * 1024;
const char* const kRestorePath = "/api/datacenter/restore";
const char* const kDesktopOrigin = "trevanto://localhost";
// Below this an answer fits a packet or two: gzip would cost more than it saves.
constexpr size_t kMinCompressed = 1024;

std::vector<std::string> split_path(const std::string& path) {
  std::vector<std::string> parts;
  std::istringstream in(path);
  for (std::string part; std::getline(in, part, '/');) {
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

bool match(const Route& route, const std::vector<std::string>& path,
           std::map<std::string, std::string>& params) {
  auto pattern = split_path(route.path);
  if (pattern.size() != path.size()) return false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i].front() == '{') {
      params[pattern[i].substr(1, pattern[i].size() - 2)] = path[i];
    } else if (pattern[i] != path[i]) {
      return false;
    }
  }
  return true;
}

// Debian's cpp-httplib is a built library with brotli compiled in: offered "br", it
// compresses every text/* answer at brotli's slowest quality (31 s for 14 MiB here), and it
// cuts a requested range out of the body before compressing it. So the library is never
// shown Accept-Encoding, and answers are gzipped here. The request is the library's own
// non-const object, handed to handlers as const.
std::string take_accept_encoding(const httplib::Request& req) {
  auto& headers = const_cast<httplib::Headers&>(req.headers);
  std::string accepted;
  for (auto [it, end] = headers.equal_range("Accept-Encoding"); it != end; ++it) {
    accepted += it->second + ",";
  }
  headers.erase("Accept-Encoding");
  return accepted;
}

bool accepts_gzip(const std::string& accepted) {
  std::istringstream in(accepted);
  for (std::string item; std::getline(in, item, ',');) {
    std::erase(item, ' ');
    std::transform(item.begin(), item.end(), item.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const size_t semi = item.find(';');
    const std::string coding = item.substr(0, semi);
    if (coding != "gzip" && coding != "x-gzip" && coding != "*") continue;
    const size_t q = item.find(";q=", semi);
    return q == std::string::npos || std::strtod(item.c_str() + q + 3, nullptr) > 0;
  }
  return false;
}

bool compressible(const std::string& type) {
  return type.starts_with("text/") || type.starts_with("application/json") ||
         type.starts_with("application/javascript") || type.starts_with("image/svg+xml");
}

// Whole answers only: a range is served from the file's own bytes, so its offsets and
// Content-Length stay those of the file. CVs (PDF, DOCX) are not of a compressible type.
void compress(const httplib::Request& req, const std::string& accepted, httplib::Response& res,
              http::PackedAnswers& packer) {
  if (!compressible(res.get_header_value("Content-Type"))) return;
  res.set_header("Vary", "Accept-Encoding");
  if (res.body.size() < kMinCompressed || req.has_header("Range") ||
      res.has_header("Content-Encoding") || !accepts_gzip(accepted)) {
    return;
  }
  if (auto packed = packer.gzip(res.body)) {
    res.body = std::move(*packed);
    res.set_header("Content-Encoding", "gzip");
  }
}

// The library answers each range of a request as a part of its own, overlapping or not, so a
// few ranges over one CV multiply its download. One range at most is served; the cleared list
// keeps the library from cutting the error body into parts.
bool refuse_several_ranges(const httplib::Request& req, httplib::Response& res) {
  if (req.ranges.size() <= 1) return false;
  const_cast<httplib::Ranges&>(req.ranges).clear();
  res.status = 416;
  http::write_status_error(res);
  return true;
}

// A body the server reads itself, after the route and the caller are known: held in
// memory up to kMaxBody, or, for the restore, written to a file under incoming/ (which the
// start-up sweep clears should the server stop before this removes it).
class BodyReader {
 public:
  BodyReader(const httplib::ContentReader& reader, httplib::Request& req)
      : reader_(reader), req_(req) {}

  // False when the body passed `limit`; what passed it was read and dropped, so the
  // connection stays in step.
  bool into_memory(size_t limit) {
    if (req_.is_multipart_form_data()) {
      httplib::MultipartFormData* part = nullptr;
      complete_ = reader_(
          [&](const httplib::MultipartFormData& header) {
            part = &req_.files.emplace(header.name, header)->second;
            return true;
          },
          [&](const char* data, size_t n) {
            if (keep(n, limit) && part) part->content.append(data, n);
            return true;
          });
    } else {
      complete_ = reader_([&](const char* data, size_t n) {
        if (keep(n, limit)) req_.body.append(data, n);
        return true;
      });
    }
    return !over_;
  }

  bool into_file(const std::filesystem::path& file, size_t limit) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("no se pudo crear " + file.string());
    complete_ = reader_([&](const char* data, size_t n) {
      if (keep(n, limit)) out.write(data, static_cast<std::streamsize>(n));
      return true;
    });
    out.close();
    if (!out) throw std::runtime_error("no se pudo escribir " + file.string());
    return !over_;
  }

 private:
  bool keep(size_t n, size_t limit) {
    read_ += n;
    if (read_ > limit) over_ = true;
    return !over_;
  }
  const httplib::ContentReader& reader_;
  httplib::Request& req_;
  size_t read_ = 0;
  bool over_ = false;

 public:
  // False when the library stopped reading: the body broke off, or its declared length is
  // past the library's own limit.
  bool complete() const { return complete_; }

 private:
  bool complete_ = true;
};

// Removes the streamed body however the call ends.
struct BodyFile {
  std::filesystem::path path;
  ~BodyFile() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove(path, ec);
  }
};

void refuse_too_large(httplib::Response& res) {
  res.status = 413;
  http::write_status_error(res);
}

}  // namespace

struct RecruitmentServer::Impl {
  Impl(ServerConfig c, std::function<void()> before_file_actions)
      : config(std::move(c)),
        files(config.data_dir),
        db(open_database()),
        provider(config),
        services{db, config, files, provider},
        queue(db, config, files, provider) {
    start_state();
    services.changed = [this] { queue.wake(); };
    if (before_file_actions) services.before_file_actions = std::move(before_file_actions);
    queue.start();
    allowed_origins = config.cors_origins;
    allowed_origins.push_back(kDesktopOrigin);
    guard = std::make_unique<http::RequestGuard>(config, allowed_origins);
    server = std::make_unique<http::Listener>(connection_limits(config));
    if (config.tls_certificate || config.tls_key) {
      if (!config.tls_certificate || !config.tls_key) {
        throw std::runtime_error("TLS necesita el certificado y la clave (--tls-cert y --tls-key)");
      }
      server->use_tls(
          std::make_shared<http::TlsCredentials>(*config.tls_certificate, *config.tls_key));
    }
    install_handlers();
  }

  // Creates the folder and the schema; a new database gets the demonstration data.
  std::filesystem::path database_path() {
    files.prepare();
    return config.data_dir / "trevanto.db";
  }

  store::Database& open_database() {
    database = std::make_unique<store::Database>(database_path());
    {
      auto tx = database->write();
      if (store::migrate(tx)) load_demo_data(tx);
      if (config.seed_sample_candidates) seed_sample_candidates(tx, config, files);
      tx.commit();
      finish_file_actions(tx);
    }
    try {
      remove_expired_set_aside(*database, files, config.keep_set_aside_days);
    } catch (const std::exception& e) {
      std::cerr << "CV apartados: " << e.what() << "\n";
    }
    return *database;
  }

  // The snapshot follows every write from here on. A start counts as a change of its own:
  // CV files may have come or gone while the server was down, and the log kept before it
  // is no longer needed.
  void start_state() {
    state = std::make_unique<StateCache>(config, files);
    services.state = state.get();
    db.after_write([cache = state.get()](store::Tx& tx) { cache->refresh(tx); });
    auto tx = db.write();
    const int64_t before = store::latest_state_change(tx);
    store::forget_state_changes(tx, before);
    store::log_state_reset(tx);
    tx.commit();
    feed = std::make_unique<http::ChangeFeed>(services);
  }

  // A server stopped between a commit and its file actions left them in the journal; one
  // stopped before a commit left staged files that no action names. Both before any request.
  void finish_file_actions(store::Tx& tx) {
    const int64_t waiting = store::settle_file_actions(tx, files);
    tx.begin();
    store::sweep_staged_files(tx, files);
    tx.commit();
    if (waiting > 0) {
      std::cerr << "archivos de CV: " << waiting
                << " acciones siguen pendientes en la tabla file_actions\n";
    }
  }

  static http::ConnectionLimits connection_limits(const ServerConfig& config) {
    http::ConnectionLimits limits;
    // The restore's body is the one allowed past kMaxBody; BodyReader holds every other
    // route to kMaxBody, whatever the framing.
    limits.max_body_bytes = std::max<uint64_t>(config.max_restore_bytes, kMaxBody);
    limits.head_deadline = config.request_head_deadline;
    limits.request_deadline = config.request_deadline;
    limits.trusted_proxies.insert(config.trusted_proxies.begin(), config.trusted_proxies.end());
    return limits;
  }

  void install_handlers() {
    httplib::Server& server = *this->server;
    // The library's one limit must let the restore through; every other body is held to
    // kMaxBody by BodyReader, and one the library would read itself (a GET's) by the check
    // before routing.
    server.set_payload_max_length(std::max<size_t>(config.max_restore_bytes, kMaxBody));
    this->server->then_before_routing([this](const httplib::Request& req, httplib::Response& res) {
      if (!body_read_by_library(req)) return httplib::Server::HandlerResponse::Unhandled;
      cors(req, res);
      res.set_header("Connection", "close");
      refuse_too_large(res);
      return httplib::Server::HandlerResponse::Handled;
    });
    auto dispatch_request = [this](const httplib::Request& req, httplib::Response& res) {
      dispatch(req, res, nullptr);
    };
    auto dispatch_with_body = [this](const httplib::Request& req, httplib::Response& res,
                                     const httplib::ContentReader& reader) {
      dispatch(req, res, &reader);
    };
    server.Get(".*", dispatch_request);
    server.Post(".*", dispatch_request);
    server.Patch(".*", dispatch_request);
    server.Put(".*", dispatch_request);
    server.Delete(".*", dispatch_request);
    server.Post(".*", dispatch_with_body);
    server.Patch(".*", dispatch_with_body);
    server.Put(".*", dispatch_with_body);
    server.Delete(".*", dispatch_with_body);
    server.Options(".*", dispatch_request);
    server.set_error_handler(httplib::Server::HandlerWithResponse(
        [this](const httplib::Request& req, httplib::Response& res) {
          cors(req, res);
          if (http::Listener::request_too_large()) {
            res.status = 413;
            res.body.clear();
          }
          if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
          http::write_status_error(res);
          return httplib::Server::HandlerResponse::Handled;
        }));
    server.set_exception_handler(
        [this](const httplib::Request& req, httplib::Response& res, std::exception_ptr) {
          cors(req, res);
          res.status = 500;
          http::write_status_error(res);
        });
  }

  void cors(const httplib::Request& req, httplib::Response& res) const {
    const std::string origin = req.get_header_value("Origin");
    if (origin.empty() || res.has_header("Access-Control-Allow-Origin")) return;
    if (std::find(allowed_origins.begin(), allowed_origins.end(), origin) ==
        allowed_origins.end()) {
      return;
    }
    res.set_header("Access-Control-Allow-Origin", origin);
    res.set_header("Vary", "Origin");
    res.set_header("Access-Control-Expose-Headers", "Content-Disposition, ETag");
  }

  void preflight(const httplib::Request& req, httplib::Response& res) const {
    cors(req, res);
    if (res.has_header("Access-Control-Allow-Origin")) {
      res.set_header("Access-Control-Allow-Methods", "GET, POST, PATCH, DELETE, OPTIONS");
      res.set_header("Access-Control-Allow-Headers",
                     "Authorization, Content-Type, Accept, If-None-Match, X-Trevanto-Since");
      res.set_header("Access-Control-Max-Age", "600");
    }
    res.status = 204;
  }

  // A body on a method whose handlers take none from us (GET, OPTIONS) is read by the
  // library, up to its own limit: only a small one may pass.
  static bool body_read_by_library(const httplib::Request& req) {
    const bool ours = req.method == "POST" || req.method == "PATCH" || req.method == "PUT" ||
                      req.method == "DELETE";
    if (ours) return false;
    if (req.has_header("Transfer-Encoding")) return true;
    return req.get_header_value<uint64_t>("Content-Length") > kMaxBody;
  }

  // With `reader`, the body is still unread: it is read once the route and the caller are
  // known, so no one but an administrator can make the server write a large restore.
  void dispatch(const httplib::Request& req, httplib::Response& res,
                const httplib::ContentReader* reader) {
    const std::string accepted = take_accept_encoding(req);
    cors(req, res);
    if (req.method == "OPTIONS") return preflight(req, res);
    // A refusal before the body is read leaves it on the connection.
    if (reader) res.set_header("Connection", "close");
    if (refuse_several_ranges(req, res)) return;
    try {
      guard->check(req);
      route(req, res, reader, accepts_gzip(accepted) && !req.has_header("Range"));
    } catch (const DomainError& e) {
      http::write_error(res, e);
    } catch (const std::exception& e) {
      std::cerr << "error interno en " << req.method << " " << req.path << ": " << e.what() << "\n";
      res.status = 500;
      http::write_status_error(res);
    }
    compress(req, accepted, res, packed_answers);
  }

  // Reads the body for `route`; false when it was too large (the answer is written).
  bool read_body(const httplib::Request& req, httplib::Response& res,
                 const httplib::ContentReader& reader, Call& call, BodyFile& file) {
    auto& request = const_cast<httplib::Request&>(req);  // the library's own, as const
    BodyReader body(reader, request);
    bool fits = false;
    if (req.path == kRestorePath) {
      file.path = files.scratch_file("restore-");
      fits = body.into_file(file.path, config.max_restore_bytes);
      call.body_file = &file.path;
    } else {
      fits = body.into_memory(kMaxBody);
    }
    if (!body.complete()) {
      // The rest of the body is still on the connection.
      res.set_header("Connection", "close");
      if (req.get_header_value<uint64_t>("Content-Length") > kMaxBody) {
        refuse_too_large(res);
        return false;
      }
      fail(Failure::bad_request, "El cuerpo de la solicitud llegó incompleto.");
    }
    res.headers.erase("Connection");
    if (!fits) refuse_too_large(res);
    return fits;
  }

  void route(const httplib::Request& req, httplib::Response& res,
             const httplib::ContentReader* reader, bool gzip_taken) {
    const bool is_api = req.path == "/api" || req.path.rfind("/api/", 0) == 0;
    if (!is_api) return serve_static(req, res);
    auto path = split_path(req.path);
    bool path_known = false;
    for (const Route& r : http::routes()) {
      Call call{req, res, services, {}, std::nullopt};
      call.takes_gzip = gzip_taken;
      call.feed = feed.get();
      if (!match(r, path, call.params)) continue;
      path_known = true;
      if (req.method != r.method) continue;
      if (r.access != Access::open) {
        call.actor = authenticate(services, http::bearer_token(req),
                                  http::client_address(req, config.trusted_proxies));
        call.actor->holds_version = http::held_version(req);
      }
      if (r.access == Access::admin && !call.actor->is_admin) {
        fail(Failure::forbidden, "Esta acción requiere una cuenta de administrador.");
      }
      BodyFile file;
      if (reader && !read_body(req, res, *reader, call, file)) return;
      return r.handler(call);
    }
    res.status = path_known ? 405 : 404;
    http::write_status_error(res);
  }

  void serve_static(const httplib::Request& req, httplib::Response& res) {
    if (!config.interface_dir || req.method != "GET") {
      res.status = 404;
      return http::write_status_error(res);
    }
    http::serve_interface(*config.interface_dir, req.path, res);
  }

  ServerConfig config;
  store::CvStore files;
  std::unique_ptr<store::Database> database;
  store::Database& db;
  ai::Provider provider;
  std::unique_ptr<StateCache> state;
  Services services;
  std::vector<std::string> allowed_origins;
  std::unique_ptr<http::RequestGuard> guard;
  http::PackedAnswers packed_answers;
  std::unique_ptr<http::Listener> server;
  // Before the listener goes, so that the connections it waits for are let go.
  std::unique_ptr<http::ChangeFeed> feed;
  int port = 0;
  ai::ClassificationQueue queue;  // last: stops before what it uses goes away
};

RecruitmentServer::RecruitmentServer(ServerConfig config,
                                     std::function<void()> before_file_actions) {
  if (sodium_init() < 0) throw std::runtime_error("no se pudo iniciar libsodium");
  impl_ = std::make_unique<Impl>(std::move(config), std::move(before_file_actions));
}

RecruitmentServer::~RecruitmentServer() = default;

int RecruitmentServer::bind() {
  const auto& c = impl_->config;
  const int port = impl_->server->open(c.host, c.port);
  if (port < 0) {
    throw std::runtime_error("no se pudo escuchar en " + c.host + ":" + std::to_string(c.port));
  }
  impl_->port = port;
  return port;
}

void RecruitmentServer::run() {
  impl_->server->serve();
}

void RecruitmentServer::reload_tls() {
  impl_->server->reload_tls();
}

void RecruitmentServer::stop() {
  impl_->feed->stop();
  impl_->state->stop_waiting();
  impl_->server->close();
}

bool RecruitmentServer::running() const {
  return impl_->server->serving();
}

}  // namespace trevanto::server
