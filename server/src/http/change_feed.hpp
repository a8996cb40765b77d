#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "domain/context.hpp"
#include "domain/snapshot.hpp"

namespace trevanto::server::http {

// One window's watch on the data: from the version it holds, what changes, until its time
// is up. A line is a delta from the line before; the first may be one the window was
// already behind by.
class ChangeStream {
 public:
  ChangeStream(Services& services, std::optional<std::string> token, Actor actor, int64_t since,
               std::chrono::steady_clock::time_point until, std::optional<StateDelta> first);

  std::optional<std::string> take_first();
  int64_t last() const { return last_; }
  bool over(std::chrono::steady_clock::time_point now) const { return now >= until_; }
  std::chrono::steady_clock::time_point until() const { return until_; }
  // What changed since the last line, as the next line; nothing when the stream must end:
  // the session ended, or what changed cannot be told as a delta (the window then asks
  // again from its version and is answered the whole snapshot).
  std::optional<std::string> next_line();

 private:
  bool signed_in();

  Services& services_;
  std::optional<std::string> token_;
  Actor actor_;
  int64_t last_;
  std::chrono::steady_clock::time_point until_;
  uint64_t access_;
  std::optional<StateDelta> first_;
};

// Carries the open change streams, all written by one thread: a change is one wake-up and
// one small write per window. A thread per stream, each woken to write its own line, cost
// the server more for twenty windows than the change itself. The connection's own thread
// sleeps meanwhile, and writes only lines too large to write without waiting.
class ChangeFeed {
 public:
  explicit ChangeFeed(Services& services);
  ~ChangeFeed();

  // Sends `stream` through `sink` until it is over; `socket` is the connection's, looked at
  // before each write so that a window that stopped reading holds no one up. False when a
  // write failed (the connection is then closed).
  bool carry(ChangeStream& stream, httplib::DataSink& sink, int socket);
  // Ends every stream (each is told to finish) and keeps new ones from waiting.
  void stop();

 private:
  enum class Outcome { waiting, over, failed, hand_over };
  struct Parked {
    ChangeStream* stream;
    httplib::DataSink* sink;
    int socket;
    Outcome outcome = Outcome::waiting;
    std::string line;  // to hand over
    std::binary_semaphore released{0};
  };

  void run();
  // Writes what each waiting stream is behind by, and ends those whose time is up.
  void pass();
  void finish(Parked* parked, Outcome outcome);
  std::chrono::steady_clock::time_point next_deadline();

  Services& services_;
  std::mutex mutex_;
  std::vector<Parked*> parked_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace trevanto::server::http
