/*
 * Implements WakeWord on the Linux futex call, with the atomic word's address as the futex key.
 * wait sleeps only while the word still holds the value the caller read, and wake_all changes the
 * word before waking.
 */
#include "base/wake_word.hpp"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <ctime>

namespace trevanto::server {

// The futex call treats the atomic as a plain 32-bit word, so their sizes must agree.
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));

void WakeWord::wait(uint32_t seen, std::chrono::steady_clock::time_point until) const {
  const auto left = until - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
  const timespec timeout{static_cast<time_t>(seconds.count()),
                         static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                               left - seconds)
                                               .count())};
  // Returns at once when the word has already moved; a signal or a spurious wake-up
  // returns early too.
  ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word_), FUTEX_WAIT_PRIVATE, seen, &timeout,
            nullptr, 0);
}

void WakeWord::wake_all() {
  // Bumping before the wake makes a waiter that has not yet slept see a changed word and return at
  // once.
  word_.fetch_add(1);
  ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word_), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr,
            nullptr, 0);
}

}  // namespace trevanto::server
