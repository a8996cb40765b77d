#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace trevanto::server {

// A word threads wait on until it moves, all woken at once by whoever moves it. A condition
// variable wakes its waiters into a queue on one mutex, each taking it in turn: with the
// windows of an office waiting, that queue cost more than the work they woke for. Here
// each waiter goes its own way.
class WakeWord {
 public:
  uint32_t now() const { return word_.load(); }
  // Waits while the word is still `seen`, until `until` at the latest; it may return
  // sooner, so callers look again at what they wait for.
  void wait(uint32_t seen, std::chrono::steady_clock::time_point until) const;
  // Moves the word and wakes every waiter.
  void wake_all();

 private:
  mutable std::atomic<uint32_t> word_{0};
};

}  // namespace trevanto::server
