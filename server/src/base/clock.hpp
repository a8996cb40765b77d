#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>

namespace trevanto::server {

using TimePoint = std::chrono::system_clock::time_point;

// The server's one reading of the time, for every rule that depends on it (timestamps,
// session expiry, login lockout, the AI queue's pause, days open): the system clock, or
// the TestClock while one lives.
TimePoint now();

// Instants travel and sort as UTC texts with milliseconds: 2025-01-05T05:00:00.000Z.
std::string iso_utc(TimePoint t);
std::string now_iso();

// Any ISO 8601 date-time with `Z` or an offset (or a plain date, taken as UTC midnight).
std::optional<TimePoint> parse_iso(const std::string& text);

// While it lives, `now()` answers the time it was set to and moves only when told, so a
// test makes time pass without sleeping. Only code in this process can make one: no route,
// setting or environment variable reaches it. One at a time.
class TestClock {
 public:
  explicit TestClock(TimePoint start = std::chrono::system_clock::now());
  ~TestClock();
  TestClock(const TestClock&) = delete;
  TestClock& operator=(const TestClock&) = delete;

  TimePoint now() const;
  void set(TimePoint t);
  void advance(std::chrono::system_clock::duration by);
};

// Calls `moved` whenever the clock is set or moved by hand, for as long as the watch
// lives, so a thread waiting for a time looks again at once.
class ClockWatch {
 public:
  explicit ClockWatch(std::function<void()> moved);
  ~ClockWatch();
  ClockWatch(const ClockWatch&) = delete;
  ClockWatch& operator=(const ClockWatch&) = delete;

 private:
  std::list<std::function<void()>>::iterator entry_;
};

// Whether a TestClock holds the time now.
bool clock_set_by_hand();

// Waits on `cv` (its mutex held by `lock`) until `woken()` or until `deadline` on the
// server's clock. A clock set by hand moves only when told, so then only a notification
// ends the wait: the waiter keeps a ClockWatch that makes `woken()` true.
template <class Predicate>
void wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, TimePoint deadline,
                Predicate woken) {
  if (clock_set_by_hand()) {
    cv.wait(lock, [&] { return woken() || now() >= deadline; });
  } else {
    cv.wait_for(lock, deadline - now(), woken);
  }
}

}  // namespace trevanto::server
