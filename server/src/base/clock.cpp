/*
 * Keeps the server's one time source: now() reads the system clock unless a TestClock has raised a
 * global flag, and then it answers a tick count held in an atomic. TestClock's constructor, set,
 * advance and destructor change that state under g_hand_mutex. Each then releases the mutex and
 * calls every registered ClockWatch callback, so waiters look at their deadlines again. iso_utc
 * and parse_iso turn instants into UTC text with milliseconds and back.
 */
#include "base/clock.hpp"

#include <atomic>
#include <cstdio>
#include <stdexcept>

namespace trevanto::server {

namespace {

using namespace std::chrono;

// Reads exactly `digits` decimal digits and moves `pos` only on success: with "2025-01", 4 digits
// gives 2025 and pos 4, while a short string or any non-digit fails.
bool read_int(const std::string& s, size_t& pos, size_t digits, int& out) {
  if (pos + digits > s.size()) return false;
  out = 0;
  for (size_t i = 0; i < digits; ++i) {
    char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  pos += digits;
  return true;
}

bool expect(const std::string& s, size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

// The time of a TestClock, read without a lock on every call; set and moved under
// `g_hand_mutex`, one TestClock at a time.
std::atomic<bool> g_by_hand{false};
// The raw system_clock::duration count since the epoch, so one atomic word holds the whole
// instant.
std::atomic<system_clock::rep> g_ticks{0};
std::mutex g_hand_mutex;

// A list, so each watch's stored iterator stays valid while other watches are added or erased.
std::mutex g_watch_mutex;
std::list<std::function<void()>> g_watches;

// Runs with g_watch_mutex held, so a callback must not create or destroy a ClockWatch: that would
// lock the same non-recursive mutex again.
void tell_watches() {
  std::lock_guard lock(g_watch_mutex);
  for (const auto& moved : g_watches) moved();
}

}  // namespace

TimePoint now() {
  if (g_by_hand.load(std::memory_order_acquire)) {
    return TimePoint(system_clock::duration(g_ticks.load(std::memory_order_acquire)));
  }
  return system_clock::now();
}

bool clock_set_by_hand() {
  return g_by_hand.load(std::memory_order_acquire);
}

TestClock::TestClock(TimePoint start) {
  {
    std::lock_guard lock(g_hand_mutex);
    // Checked under the mutex so two TestClocks cannot both pass; the second one throws and the
    // first keeps the time.
    if (g_by_hand.load()) throw std::logic_error("a TestClock already runs");
    // The ticks are stored before the flag is raised, so a reader that sees the flag also sees the
    // start time.
    g_ticks.store(start.time_since_epoch().count());
    g_by_hand.store(true, std::memory_order_release);
  }
  tell_watches();
}

TestClock::~TestClock() {
  {
    std::lock_guard lock(g_hand_mutex);
    g_by_hand.store(false, std::memory_order_release);
  }
  tell_watches();
}

TimePoint TestClock::now() const {
  return server::now();
}

void TestClock::set(TimePoint t) {
  {
    std::lock_guard lock(g_hand_mutex);
    g_ticks.store(t.time_since_epoch().count(), std::memory_order_release);
  }
  tell_watches();
}

void TestClock::advance(system_clock::duration by) {
  {
    std::lock_guard lock(g_hand_mutex);
    // A negative duration moves the clock back.
    g_ticks.fetch_add(by.count(), std::memory_order_acq_rel);
  }
  tell_watches();
}

ClockWatch::ClockWatch(std::function<void()> moved) {
  std::lock_guard lock(g_watch_mutex);
  // Keeps the iterator so the destructor erases exactly this watch's entry.
  entry_ = g_watches.insert(g_watches.end(), std::move(moved));
}

ClockWatch::~ClockWatch() {
  std::lock_guard lock(g_watch_mutex);
  g_watches.erase(entry_);
}

std::string iso_utc(TimePoint t) {
  // Truncates to milliseconds and splits the instant into its day and the time within it, e.g.
  // "2025-01-05T05:00:00.123Z".
  auto ms = time_point_cast<milliseconds>(t);
  auto day = floor<days>(ms);
  year_month_day ymd{day};
  hh_mm_ss hms{ms - day};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", int(ymd.year()),
                unsigned(ymd.month()), unsigned(ymd.day()), int(hms.hours().count()),
                int(hms.minutes().count()), int(hms.seconds().count()),
                int(hms.subseconds().count()));
  return buf;
}

std::string now_iso() {
  return iso_utc(now());
}

std::optional<TimePoint> parse_iso(const std::string& s) {
  size_t pos = 0;
  int y, mo, d, h = 0, mi = 0, sec = 0, ms = 0;
  if (!read_int(s, pos, 4, y) || !expect(s, pos, '-') || !read_int(s, pos, 2, mo) ||
      !expect(s, pos, '-') || !read_int(s, pos, 2, d)) {
    return std::nullopt;
  }
  year_month_day ymd{year(y), month(unsigned(mo)), day(unsigned(d))};
  // Impossible dates such as 2025-02-30 fail here, before any time is read.
  if (!ymd.ok()) return std::nullopt;
  int offset_minutes = 0;
  // A bare date ends here and stays at midnight UTC.
  if (pos < s.size()) {
    if (s[pos] != 'T' && s[pos] != ' ') return std::nullopt;
    ++pos;
    if (!read_int(s, pos, 2, h) || !expect(s, pos, ':') || !read_int(s, pos, 2, mi)) {
      return std::nullopt;
    }
    if (pos < s.size() && s[pos] == ':' && !(++pos, read_int(s, pos, 2, sec))) return std::nullopt;
    if (pos < s.size() && s[pos] == '.') {
      ++pos;
      // Fraction digits weigh 100, 10, 1, then 0, so ".5" gives 500 ms, and digits past the third
      // are read but add nothing.
      int scale = 100;
      size_t start = pos;
      while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
        ms += (s[pos] - '0') * scale;
        scale /= 10;
        ++pos;
      }
      if (pos == start) return std::nullopt;
    }
    if (pos < s.size() && s[pos] == 'Z') {
      ++pos;
    } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
      int sign = s[pos] == '-' ? -1 : 1, oh, om;
      ++pos;
      if (!read_int(s, pos, 2, oh) || !expect(s, pos, ':') || !read_int(s, pos, 2, om)) {
        return std::nullopt;
      }
      // "-05:00" gives -300, which is subtracted below, so 00:00-05:00 becomes 05:00 UTC; with no
      // Z or offset the time is taken as UTC.
      offset_minutes = sign * (oh * 60 + om);
    }
    // Trailing text fails; sec may be 60, which adds a full minute.
    if (pos != s.size() || h > 23 || mi > 59 || sec > 60) return std::nullopt;
  }
  return sys_days(ymd) + hours(h) + minutes(mi - offset_minutes) + seconds(sec) + milliseconds(ms);
}

}  // namespace trevanto::server
