#pragma once
#include <cstddef>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace trevanto::server::http {

// Answers gzipped at the level they are sent with (nothing when the compressor fails); the
// last ones are kept by their text. Windows holding a poll wake together and are
// answered the same delta: it is packed once, not once per window, and those that ask
// while it is being packed wait for it.
class PackedAnswers {
 public:
  std::optional<std::string> gzip(const std::string& body);

  // Answers kept, and the largest one worth keeping.
  static constexpr size_t kKept = 8;
  static constexpr size_t kMaxKeptBytes = 256 * 1024;

 private:
  struct Kept {
    size_t hash;
    std::string body;
    // Null when the compressor failed.
    std::shared_future<std::shared_ptr<const std::string>> packed;
  };
  std::mutex mutex_;
  std::deque<Kept> kept_;  // newest first
};

}  // namespace trevanto::server::http
