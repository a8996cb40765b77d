#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "ai/classification.hpp"
#include "ai/provider.hpp"
#include "base/clock.hpp"
#include "base/config.hpp"
#include "store/cv_store.hpp"
#include "store/db.hpp"

namespace trevanto::server::ai {

// The worker that classifies applications "En cola" one at a time, oldest first, while the
// AI is on and configured. Each one is "Procesando" while the provider is asked; a rate
// limit puts it back in line and pauses the queue (setting `aiPausedUntil`) until the
// provider's reset time. The provider's answers are kept by model, prompt version and CV
// text: the same three are answered from what was kept, unless a user asked for a new one.
class ClassificationQueue {
 public:
  ClassificationQueue(store::Database& db, const ServerConfig& config, const store::CvStore& files,
                      Provider& provider);
  ~ClassificationQueue();

  // Applications left "Procesando" by a stopped server go back in line; then the worker starts.
  void start();
  // Looks for work now instead of at the next poll.
  void wake();

 private:
  struct Job;
  void run();
  TimePoint step();
  void classify(Job& job);
  std::optional<int64_t> context_length(const std::string& model);
  std::optional<std::pair<records::AiAnswer, Classification>> kept_answer(
      const std::string& model, const std::string& version, const std::string& digest);

  store::Database& db_;
  const ServerConfig& config_;
  const store::CvStore& files_;
  Provider& provider_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool stopping_ = false;
  bool woken_ = false;
  // A test that moves the clock past a pause or a poll wakes the worker, as time would.
  ClockWatch clock_watch_{[this] { wake(); }};
  std::thread thread_;
};

}  // namespace trevanto::server::ai
