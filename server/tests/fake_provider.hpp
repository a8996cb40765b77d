#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace trevanto::server::testing {

// An OpenAI-compatible provider on loopback that answers from a script: the stand-in for
// the paid AI service. Chat answers are taken per model, in order; the last one repeats.
class FakeProvider {
 public:
  struct Answer {
    int status = 200;
    std::string content;  // the assistant's text, wrapped in a chat-completions body
    std::string raw;      // a body sent as it is, instead of `content`
    httplib::Headers headers;
  };

  FakeProvider() {
    server_.Get("/models", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      ++models_calls_;
      authorizations_.push_back(req.get_header_value("Authorization"));
      res.status = models_status_;
      res.set_content(models_.dump(), "application/json");
    });
    server_.Post("/chat/completions",
                 [this](const httplib::Request& req, httplib::Response& res) { chat(req, res); });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~FakeProvider() {
    release();
    server_.stop();
    thread_.join();
  }

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  void set_models(nlohmann::json data, int status = 200) {
    std::lock_guard lock(mutex_);
    models_ = {{"data", std::move(data)}};
    models_status_ = status;
  }
  void script(const std::string& model, std::vector<Answer> answers) {
    std::lock_guard lock(mutex_);
    answers_[model] = std::deque<Answer>(answers.begin(), answers.end());
  }
  void delay_ms(int ms) { delay_ms_ = ms; }
  // Chat requests wait unanswered from hold() until release(): the work that asked stays
  // in flight for as long as a test looks at it.
  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      held_ = false;
    }
    changed_.notify_all();
  }
  // Waits until `n` chat requests have arrived, for `within` at most.
  bool wait_for_requests(size_t n, std::chrono::milliseconds within = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, within, [&] { return requests_.size() >= n; });
  }

  int models_calls() {
    std::lock_guard lock(mutex_);
    return models_calls_;
  }
  // The bodies of the chat requests received, in order.
  std::vector<nlohmann::json> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::vector<std::string> authorizations() {
    std::lock_guard lock(mutex_);
    return authorizations_;
  }

  static Answer json_answer(const nlohmann::json& content) { return {200, content.dump(), "", {}}; }

 private:
  void chat(const httplib::Request& req, httplib::Response& res) {
    if (delay_ms_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms_));
    std::unique_lock lock(mutex_);
    auto body = nlohmann::json::parse(req.body, nullptr, false);
    requests_.push_back(body);
    authorizations_.push_back(req.get_header_value("Authorization"));
    changed_.notify_all();
    changed_.wait(lock, [&] { return !held_; });
    auto& queue = answers_[body.value("model", "")];
    Answer a =
        queue.empty() ? Answer{500, "", R"({"error":{"message":"sin guion"}})", {}} : queue.front();
    if (queue.size() > 1) queue.pop_front();
    res.status = a.status;
    for (const auto& [k, v] : a.headers) res.set_header(k, v);
    nlohmann::json wrapped = {
        {"id", "gen-1"},
        {"choices",
         {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", a.content}}}}}}};
    res.set_content(a.raw.empty() ? wrapped.dump() : a.raw, "application/json");
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  nlohmann::json models_ = {{"data", nlohmann::json::array()}};
  int models_status_ = 200;
  int models_calls_ = 0;
  std::atomic<int> delay_ms_{0};
  std::map<std::string, std::deque<Answer>> answers_;
  std::vector<nlohmann::json> requests_;
  std::vector<std::string> authorizations_;
};

}  // namespace trevanto::server::testing
