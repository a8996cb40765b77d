#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "base/clock.hpp"
#include "base/config.hpp"
#include "fake_provider.hpp"
#include "http/server.hpp"

namespace trevanto::server::testing {

using Fields = std::vector<std::pair<std::string, std::string>>;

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

inline Reply reply_of(const httplib::Result& r) {
  Reply reply;
  if (!r) return reply;
  reply.status = r->status;
  reply.raw = r->body;
  reply.headers = r->headers;
  reply.body = nlohmann::json::parse(r->body, nullptr, false);
  return reply;
}

// A file's bytes, empty when it is missing. Read through the stream buffer at once: a
// character iterator is slow on a CV-sized file in these unoptimised test programs.
inline std::string file_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  if (in) out << in.rdbuf();
  return std::move(out).str();
}

// Sends `raw` unchanged, valid or not, to a server on loopback `port`, as JSON unless
// another type is named.
// Every regular file under `root`/`folder`, by its path relative to `root`, with its
// content; empty when the folder is missing.
inline std::map<std::string, std::string> files_under(const std::filesystem::path& root,
                                                      const std::string& folder) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root / folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    out[std::filesystem::relative(it->path(), root).string()] = file_bytes(it->path());
  }
  return out;
}

inline Reply send_to(int port, const std::string& method, const std::string& path,
                     const std::string& raw, const std::string& token = {},
                     httplib::Headers headers = {}, const std::string& type = "application/json") {
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(30, 0);
  if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
  const char* t = type.c_str();
  return reply_of(method == "GET"       ? client.Get(path.c_str(), headers)
                  : method == "DELETE"  ? client.Delete(path.c_str(), headers, raw, t)
                  : method == "PATCH"   ? client.Patch(path.c_str(), headers, raw, t)
                  : method == "OPTIONS" ? client.Options(path.c_str(), headers)
                                        : client.Post(path.c_str(), headers, raw, t));
}

// A multipart POST of one file and the form fields, as the interface sends them.
inline Reply form_to(int port, const std::string& token, const std::string& path,
                     const std::string& file_name, const std::string& content,
                     const Fields& fields) {
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(30, 0);
  httplib::MultipartFormDataItems items = {
      {"file", content, file_name, "application/octet-stream"}};
  for (const auto& [name, value] : fields) items.push_back({name, value, "", ""});
  return reply_of(client.Post(path.c_str(), {{"Authorization", "Bearer " + token}}, items));
}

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
    return send_to(port_, method, path, raw, token, std::move(headers), type);
  }

  // A multipart POST of one file and the form fields, as the interface sends them.
  Reply form(const std::string& token, const std::string& path, const std::string& file_name,
             const std::string& content, const Fields& fields = {}) const {
    return form_to(port_, token, path, file_name, content, fields);
  }

  // POST /api/cv-files with the file and the form fields.
  Reply upload(const std::string& token, const std::string& file_name, const std::string& content,
               const Fields& fields) const {
    return form(token, "/api/cv-files", file_name, content, fields);
  }

  // Registers a user and answers their token: the first account as it is (the
  // administrator), every later one with an invitation that administrator makes.
  std::string sign_up(const std::string& email = "ana@minera.pe",
                      const std::string& password = "clave-segura-1") const {
    nlohmann::json body{{"fullName", "Ana Torres"},
                        {"email", email},
                        {"password", password},
                        {"jobTitle", "Analista"}};
    if (!admin_token_.empty()) {
      body["inviteCode"] = invitation();
    } else if (config_.invite_code) {
      body["inviteCode"] = *config_.invite_code;
    }
    auto r = call("POST", "/api/auth/register", body);
    const std::string token = r.body.value("accessToken", "");
    if (admin_token_.empty() && r.status == 200 && r.body["user"]["isAdmin"] == true) {
      admin_token_ = token;
    }
    return token;
  }

  // A new invitation code of the first account's.
  std::string invitation(int days = 7) const {
    auto r = call("POST", "/api/invitations", nlohmann::json{{"days", days}}, admin_token_);
    return r.body.value("code", "");
  }

 private:
  std::filesystem::path data_dir_;
  ServerConfig config_;
  std::unique_ptr<RecruitmentServer> server_;
  std::thread thread_;
  int port_ = 0;
  bool keep_ = false;
  mutable std::string admin_token_;  // the first account's, once sign_up made it
};

// A server on the fake AI provider: `prime` scripts the provider before the server starts,
// as the sample CVs are classified the moment it does.
struct FakeAi {
  std::string key = "sk-prueba";
  std::function<void(FakeProvider&)> prime = [](FakeProvider&) {};
};

// A server and its first account (so the administrator), signed in.
struct SharedServer {
  explicit SharedServer(ServerConfig config) : server(std::move(config)), token(server.sign_up()) {}
  TestServer server;
  std::string token;
};

// A real server with a signed-in user (the first account, so the administrator) and the
// calls every HTTP suite makes, as that user.
class ServerTest : public ::testing::Test {
 protected:
  using json = nlohmann::json;

  // On a server started for the suite (see OneServerPerSuite).
  explicit ServerTest(SharedServer& shared) : server_(shared.server), token_(shared.token) {}
  explicit ServerTest(ServerConfig config = {})
      : own_(std::make_unique<TestServer>(std::move(config))),
        server_(*own_),
        token_(server_.sign_up()) {}
  explicit ServerTest(FakeAi ai, ServerConfig config = {})
      : fake_(std::make_unique<FakeProvider>()),
        own_(std::make_unique<TestServer>(on_fake(ai, std::move(config)))),
        server_(*own_),
        token_(server_.sign_up()) {}

  Reply call(const std::string& method, const std::string& path,
             const std::optional<json>& body = std::nullopt) const {
    return server_.call(method, path, body, token_);
  }
  Reply form(const std::string& path, const std::string& file_name, const std::string& content,
             const Fields& fields = {}) const {
    return server_.form(token_, path, file_name, content, fields);
  }
  json state() const { return call("GET", "/api/state").body; }
  // A token of the account, which is made the first time.
  std::string sign_in(const std::string& email,
                      const std::string& password = "clave-segura-1") const {
    const std::string made = server_.sign_up(email, password);
    if (!made.empty()) return made;
    return server_.call("POST", "/api/auth/login", json{{"email", email}, {"password", password}})
        .body.value("accessToken", "");
  }

  // The first item of `list` whose `key` is `value`, or null.
  static json find(const json& list, const std::string& key, const json& value) {
    for (const auto& item : list) {
      if (item[key] == value) return item;
    }
    return nullptr;
  }
  static json candidate(const json& state, const std::string& id) {
    return find(state["candidates"], "id", id);
  }
  json candidate(const std::string& id) const { return candidate(state(), id); }
  // The id of the snapshot's first `list` item whose `key` is `value`; a failure if none.
  std::string id_of(const std::string& list, const std::string& key,
                    const std::string& value) const {
    const json item = find(state()[list], key, value);
    if (item.is_null()) ADD_FAILURE() << "no " << list << " with " << key << " = " << value;
    return item.is_null() ? "" : item["id"].get<std::string>();
  }
  // A position or a source of the chart, by name or by folder.
  std::string position(const std::string& name_or_folder) const {
    return named("positions", name_or_folder);
  }
  std::string source(const std::string& name_or_folder) const {
    return named("jobBoards", name_or_folder);
  }

  // Registers an application by hand; the chart's first position, the first source and a
  // career stand in for what `fields` leaves out. Answers its id.
  std::string register_candidate(json fields) const {
    const json s = state();
    if (!fields.contains("positionId")) fields["positionId"] = s["positions"][0]["id"];
    if (!fields.contains("sourceId")) fields["sourceId"] = s["jobBoards"][0]["id"];
    if (!fields.contains("career")) fields["career"] = "Ingeniería de Minas";
    const Reply r = call("POST", "/api/candidates", fields);
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.body["candidate"].value("id", "");
  }
  // POST /api/cv-files to `position` from `source` (the first of each when empty).
  Reply upload(const std::string& file_name, const std::string& content,
               const std::string& position = "", const std::string& source = "",
               Fields extra = {}) const {
    const json s = position.empty() || source.empty() ? state() : json();
    auto or_first = [&](const std::string& id, const char* list) {
      return id.empty() ? s[list][0]["id"].get<std::string>() : id;
    };
    extra.insert(extra.begin(), {{"positionId", or_first(position, "positions")},
                                 {"sourceId", or_first(source, "jobBoards")}});
    return server_.upload(token_, file_name, content, extra);
  }
  // A CV uploaded from the Candidates screen, which must be taken: answers its application.
  std::string upload_cv(const std::string& file_name, const std::string& content) const {
    const Reply r = upload(file_name, content, "", "", {{"origin", "app"}});
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.body["result"].value("candidateId", "");
  }
  // The application once the AI queue is done with it: neither waiting nor being
  // classified, or as it is after 10 seconds.
  json settled(const std::string& id) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    json c = candidate(id);
    while ((c.value("aiStatus", "") == "En cola" || c.value("aiStatus", "") == "Procesando") &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      c = candidate(id);
    }
    return c;
  }
  // The audit entries whose action starts with `prefix`, newest first.
  json audit(const std::string& prefix) const {
    return call("GET", "/api/audit?action=" + prefix).body["items"];
  }

  // In the order they start: the fake provider before the server that asks it.
  std::unique_ptr<FakeProvider> fake_;  // with FakeAi only

 private:
  ServerConfig on_fake(const FakeAi& ai, ServerConfig config) {
    ai.prime(*fake_);
    config.ai_api_key = ai.key;
    config.ai_base_url = fake_->base_url();
    return config;
  }
  std::string named(const std::string& list, const std::string& name_or_folder) const {
    const json s = state();
    for (const auto& item : s[list]) {
      if (item["name"] == name_or_folder || item["folderName"] == name_or_folder) {
        return item["id"];
      }
    }
    ADD_FAILURE() << "no " << list << " named " << name_or_folder;
    return "";
  }

  std::unique_ptr<TestServer> own_;

 protected:
  TestServer& server_;
  std::string token_;
};

// The server's time, held still from before the server starts until the test moves it.
struct StoppedClock {
  static TimePoint start() { return *parse_iso("2025-03-10T13:00:00Z"); }
  TestClock clock_{start()};
};

// ServerTest on a clock the test moves instead of sleeping.
class ClockedServerTest : protected StoppedClock, public ServerTest {
 protected:
  using ServerTest::ServerTest;

  // Moves the clock by `span` as a user with the page open lives it: the 30-second poll
  // keeps the session alive however long that is.
  void pass(std::chrono::system_clock::duration span) {
    const std::chrono::system_clock::duration step = std::chrono::hours(6);
    while (span > span.zero()) {
      const auto by = std::min(span, step);
      clock_.advance(by);
      span -= by;
      ASSERT_EQ(call("GET", "/api/auth/me").status, 200);
    }
  }
};

// One server and user for all the tests of a suite, started before the first and stopped
// after the last: for tables whose cases only read, or whose writes no other case sees.
// CTest runs the suites instantiated as OneServer/... in one process, so the start and the
// sign-in are paid once per suite rather than once per case. `Fixture` is ServerTest or one
// built on it that inherits its constructors.
template <class Fixture, ServerConfig (*config)() = nullptr>
class OneServerPerSuite : public Fixture {
 public:
  static void SetUpTestSuite() {
    if constexpr (config != nullptr) {
      shared() = std::make_unique<SharedServer>(config());
    } else {
      shared() = std::make_unique<SharedServer>(ServerConfig{});
    }
  }
  static void TearDownTestSuite() { shared().reset(); }

 protected:
  OneServerPerSuite() : Fixture(*shared()) {}

 private:
  static std::unique_ptr<SharedServer>& shared() {
    static std::unique_ptr<SharedServer> server;
    return server;
  }
};

}  // namespace trevanto::server::testing
