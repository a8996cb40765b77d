#pragma once

#include <httplib.h>
#include <stdlib.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "base/config.hpp"
#include "http/server.hpp"

namespace trevanto::server::testing {

struct Reply {
  int status = 0;
  nlohmann::json body;
  std::string raw;
  httplib::Headers headers;

  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

// The real server on a free loopback port with a fresh data folder, for one test.
class TestServer {
 public:
  explicit TestServer(ServerConfig config = {}, std::filesystem::path data_dir = {}) {
    // A folder handed over (left by a stopped server) is used as it is: a restart.
    if (data_dir.empty()) {
      char pattern[] = "/tmp/trevanto-server-test-XXXXXX";
      data_dir = mkdtemp(pattern);
    }
    data_dir_ = data_dir;
    config.host = "127.0.0.1";
    config.port = 0;
    config.data_dir = data_dir_;
    // No test reaches the real provider: without a fake, AI calls meet a closed port.
    if (config.ai_base_url == ServerConfig{}.ai_base_url) config.ai_base_url = "http://127.0.0.1:9";
    config_ = config;
    server_ = std::make_unique<RecruitmentServer>(config);
    port_ = server_->bind();
    thread_ = std::thread([this] { server_->run(); });
    while (!server_->running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~TestServer() {
    server_->stop();
    thread_.join();
    server_.reset();
    if (!keep_) std::filesystem::remove_all(data_dir_);
  }

  // The data folder outlives this server, for the next one to start on.
  void keep_data() { keep_ = true; }

  int port() const { return port_; }
  const std::filesystem::path& data_dir() const { return data_dir_; }

  Reply call(const std::string& method, const std::string& path,
             const std::optional<nlohmann::json>& body = std::nullopt,
             const std::string& token = {}) const {
    return send(method, path, body ? body->dump() : std::string(), token);
  }

  // Sends `raw` unchanged, valid or not, as JSON unless another type is named.
  Reply send(const std::string& method, const std::string& path, const std::string& raw,
             const std::string& token = {}, httplib::Headers headers = {},
             const std::string& type = "application/json") const {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(30, 0);
    if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
    const char* t = type.c_str();
    return reply_of(method == "GET"       ? client.Get(path.c_str(), headers)
                    : method == "DELETE"  ? client.Delete(path.c_str(), headers, raw, t)
                    : method == "PATCH"   ? client.Patch(path.c_str(), headers, raw, t)
                    : method == "OPTIONS" ? client.Options(path.c_str(), headers)
                                          : client.Post(path.c_str(), headers, raw, t));
  }

  // POST /api/cv-files with the file and the form fields, as the interface sends them.
  Reply upload(const std::string& token, const std::string& file_name, const std::string& content,
               const std::vector<std::pair<std::string, std::string>>& fields) const {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(30, 0);
    httplib::MultipartFormDataItems items = {
        {"file", content, file_name, "application/octet-stream"}};
    for (const auto& [name, value] : fields) items.push_back({name, value, "", ""});
    return reply_of(client.Post("/api/cv-files", {{"Authorization", "Bearer " + token}}, items));
  }

  // Registers a user and answers their token.
  std::string sign_up(const std::string& email = "ana@minera.pe",
                      const std::string& password = "clave-segura-1") const {
    auto r = call("POST", "/api/auth/register",
                  nlohmann::json{{"fullName", "Ana Torres"},
                                 {"email", email},
                                 {"password", password},
                                 {"jobTitle", "Analista"}});
    return r.body.value("accessToken", "");
  }

 private:
  static Reply reply_of(const httplib::Result& r) {
    Reply reply;
    if (!r) return reply;
    reply.status = r->status;
    reply.raw = r->body;
    reply.headers = r->headers;
    reply.body = nlohmann::json::parse(r->body, nullptr, false);
    return reply;
  }

  std::filesystem::path data_dir_;
  ServerConfig config_;
  std::unique_ptr<RecruitmentServer> server_;
  std::thread thread_;
  int port_ = 0;
  bool keep_ = false;
};

}  // namespace trevanto::server::testing
