#pragma once

#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/config.hpp"

namespace trevanto::server::ai {

struct AiModel {
  std::string id;
  std::string name;
  std::optional<int64_t> context_length;
};

// A failed exchange with the provider. `message` is Spanish and safe to show: it never
// carries the key. A rate limit says until when the provider refuses.
struct ProviderError : std::runtime_error {
  enum class Kind { unreachable, status, rate_limited, malformed };
  ProviderError(Kind kind, std::string message,
                std::optional<std::chrono::system_clock::time_point> retry_at = std::nullopt)
      : std::runtime_error(std::move(message)), kind(kind), retry_at(retry_at) {}
  Kind kind;
  std::optional<std::chrono::system_clock::time_point> retry_at;
};

// The models whose prompt and completion prices are both "0", in the provider's order.
std::vector<AiModel> free_models(const nlohmann::json& models_answer);

// The text of the first choice of a chat-completions answer.
std::string answer_content(const nlohmann::json& chat_answer);

// An OpenAI-compatible chat API at `ai_base_url`, authorised with `ai_api_key`.
// Thread-safe; the free-model list is kept for a few minutes.
class Provider {
 public:
  explicit Provider(const ServerConfig& config);

  bool configured() const { return key_.has_value(); }
  // Empty without a key.
  std::vector<AiModel> models();
  // One chat completion asking for a JSON object; answers the assistant's text.
  std::string chat(const std::string& model, const nlohmann::json& messages);

 private:
  struct HttpReply {
    long status = 0;
    std::string body;
    std::optional<std::string> reset, retry_after;
  };
  HttpReply exchange(const std::string& path, const std::string* post_body, long timeout_s);
  nlohmann::json json_or_fail(const HttpReply& reply);
  std::string without_key(std::string text) const;
  void scrub(nlohmann::json& j) const;

  std::string base_;
  std::optional<std::string> key_;
  std::mutex cache_mutex_;
  std::vector<AiModel> cached_;
  std::chrono::system_clock::time_point cached_at_;
};

}  // namespace trevanto::server::ai
