/*
 * Tests how a TestClock takes over the time that now() and now_iso() report while it lives, and
 * hands it back to the system clock when destroyed. ClockWatch callbacks are expected to fire on
 * each change of that time. wait_until, driven by such a watch notifying its condition variable,
 * is expected to re-check on each move but return only once the clock reaches the deadline. The
 * third test builds on the first two: its watch is what wakes the waiting thread.
 */
#include "base/clock.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace trevanto::server {
namespace {

using namespace std::chrono_literals;

// Dereferenced unchecked: every string passed here is expected to parse.
TimePoint at(const std::string& iso) {
  return *parse_iso(iso);
}

TEST(ServerClock, TestClockIsTheServersTimeWhileItLives) {
  {
    TestClock clock(at("2025-03-10T08:00:00Z"));
    EXPECT_EQ(now_iso(), "2025-03-10T08:00:00.000Z");
    // Steps accumulate in order: 1500 ms from 08:00:00 gives 08:00:01.500, 36 h more crosses
    // midnight to 20:00:01.500, -2 s goes back to 19:59:59.500, and 0 s leaves it there.
    const struct {
      std::chrono::system_clock::duration by;
      std::string then;
    } steps[] = {
        {1500ms, "2025-03-10T08:00:01.500Z"},
        {36h, "2025-03-11T20:00:01.500Z"},
        {-2s, "2025-03-11T19:59:59.500Z"},
        {0s, "2025-03-11T19:59:59.500Z"},
    };
    for (const auto& s : steps) {
      clock.advance(s.by);
      EXPECT_EQ(now_iso(), s.then);
      EXPECT_EQ(clock.now(), now());
    }
    clock.set(at("2024-12-31T23:59:59.999Z"));
    EXPECT_EQ(now_iso(), "2024-12-31T23:59:59.999Z");
    // While one TestClock lives, making a second is expected to throw logic_error.
    EXPECT_THROW(TestClock second, std::logic_error);
  }
  // Once the TestClock is gone, now() must follow the system clock again, within 5 s.
  EXPECT_LT(std::chrono::abs(now() - std::chrono::system_clock::now()), 5s);
}

TEST(ServerClock, WatchesHearEveryMoveWhileTheyLive) {
  int heard = 0;
  {
    ClockWatch watch([&] { ++heard; });
    {
      // Its start and its end count: the time jumps from and back to the system's.
      TestClock clock;
      EXPECT_EQ(heard, 1);
      clock.advance(1s);
      clock.set(at("2025-01-01"));
      EXPECT_EQ(heard, 3);
    }
    EXPECT_EQ(heard, 4);
  }
  // After the watch is destroyed, later moves must not reach its callback, so the count stays at
  // 4.
  TestClock later;
  later.advance(1s);
  EXPECT_EQ(heard, 4);
}

// A thread waiting for a time, as the AI queue waits out the provider's limit: only the
// clock reaching the deadline ends the wait, however often it wakes.
TEST(ServerClock, AWaitForATimeEndsWhenTheClockIsMovedToIt) {
  TestClock clock(at("2025-03-10T08:00:00Z"));
  const TimePoint deadline = at("2025-03-10T08:01:00Z");
  std::mutex mutex;
  std::condition_variable cv, looked;
  int looks = 0;
  bool done = false;
  // Notifying under the mutex keeps the notify from landing between the waiter's predicate check
  // and its sleep.
  ClockWatch watch([&] {
    std::lock_guard lock(mutex);
    cv.notify_all();
  });
  std::thread waiter([&] {
    std::unique_lock lock(mutex);
    // The predicate always returns false, so only reaching the deadline can end the wait; each
    // call counts as a look.
    wait_until(cv, lock, deadline, [&] {
      ++looks;
      looked.notify_all();
      return false;
    });
    done = true;
    looked.notify_all();
  });
  std::unique_lock lock(mutex);
  ASSERT_TRUE(looked.wait_for(lock, 10s, [&] { return looks >= 1; }));
  // 30 s then 29 s bring the clock to 08:00:59, one second short: each move must wake the waiter
  // (more looks) without ending it.
  for (auto by : {30s, 29s}) {
    const int before = looks;
    // Released before advancing because the watch callback locks the same mutex; holding it here
    // would deadlock.
    lock.unlock();
    clock.advance(by);
    lock.lock();
    ASSERT_TRUE(looked.wait_for(lock, 10s, [&] { return looks > before; }));
    EXPECT_FALSE(done) << "ended before the deadline";
  }
  lock.unlock();
  // The last second lands exactly on the deadline, which must end the wait.
  clock.advance(1s);
  lock.lock();
  EXPECT_TRUE(looked.wait_for(lock, 10s, [&] { return done; }));
  lock.unlock();
  waiter.join();
}

}  // namespace
}  // namespace trevanto::server
