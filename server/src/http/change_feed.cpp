#include "http/change_feed.hpp"

#include <poll.h>

#include <algorithm>

#include "domain/accounts.hpp"
#include "domain/state_cache.hpp"
#include "store/store.hpp"

namespace trevanto::server::http {

namespace {

using Clock = std::chrono::steady_clock;

// Lines past this size are written by the connection's own thread, which may wait for the
// client to read; the feed's thread writes only what the socket takes at once.
constexpr size_t kLargestLine = 64 * 1024;
// The feed looks at the streams' deadlines at least this often.
constexpr auto kLookEvery = std::chrono::seconds(1);

bool takes_more(int socket) {
  pollfd p{socket, POLLOUT, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLOUT) && !(p.revents & (POLLERR | POLLHUP));
}

}  // namespace

ChangeStream::ChangeStream(Services& services, std::optional<std::string> token, Actor actor,
                           int64_t since, Clock::time_point until,
                           std::optional<StateDelta> first)
    : services_(services),
      token_(std::move(token)),
      actor_(std::move(actor)),
      last_(first ? first->version : since),
      until_(until),
      access_(store::access_changes()),
      first_(std::move(first)) {}

std::optional<std::string> ChangeStream::take_first() {
  if (!first_) return std::nullopt;
  std::string line = std::move(first_->text);
  first_.reset();
  line += '\n';
  return line;
}

std::optional<std::string> ChangeStream::next_line() {
  if (!signed_in()) return std::nullopt;
  auto delta = snapshot_delta(services_, actor_, last_, true);
  if (!delta) return std::nullopt;
  if (delta->version <= last_) return std::string();
  last_ = delta->version;
  delta->text += '\n';
  return std::move(delta->text);
}

// The sign-in check again, once a session has ended or an account's rights changed.
bool ChangeStream::signed_in() {
  const uint64_t access = store::access_changes();
  if (access == access_) return true;
  access_ = access;
  try {
    const auto holds = actor_.holds_version;
    actor_ = authenticate(services_, token_, actor_.ip);
    actor_.holds_version = holds;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

ChangeFeed::ChangeFeed(Services& services) : services_(services), thread_([this] { run(); }) {}

ChangeFeed::~ChangeFeed() {
  stop();
}

void ChangeFeed::stop() {
  stopping_ = true;
  services_.state->stop_waiting();
  if (thread_.joinable()) thread_.join();
}

bool ChangeFeed::carry(ChangeStream& stream, httplib::DataSink& sink, int socket) {
  try {
    if (auto first = stream.take_first()) {
      if (!sink.write(first->data(), first->size())) return false;
    }
    for (;;) {
      Parked parked{&stream, &sink, socket};
      bool behind = false;
      {
        std::lock_guard lock(mutex_);
        if (stopping_ || stream.over(Clock::now())) return true;
        // A change landed since the last line, before the feed knew of this stream: this
        // thread writes it. Looked at under the lock the feed takes its list with, so that
        // a change is either seen here or the stream is on the list the feed goes through.
        behind = stream.last() < kept_snapshot_version(services_);
        if (!behind) parked_.push_back(&parked);
      }
      if (behind) {
        auto line = stream.next_line();
        if (!line) return true;
        if (!line->empty() && !sink.write(line->data(), line->size())) return false;
        continue;
      }
      parked.released.acquire();
      switch (parked.outcome) {
        case Outcome::over:
          return true;
        case Outcome::hand_over:
          if (!sink.write(parked.line.data(), parked.line.size())) return false;
          break;
        case Outcome::waiting:
        case Outcome::failed:
          return false;
      }
    }
  } catch (const std::exception&) {
    return false;
  }
}

void ChangeFeed::run() {
  int64_t seen = kept_snapshot_version(services_);
  while (!stopping_) {
    const auto now = Clock::now();
    const auto until = std::min(next_deadline(), now + kLookEvery);
    const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(until - now);
    if (await_snapshot_change(services_, seen, std::max(limit, std::chrono::milliseconds(1)))) {
      seen = kept_snapshot_version(services_);
    }
    if (!stopping_) pass();
  }
  std::vector<Parked*> parked;
  {
    std::lock_guard lock(mutex_);
    parked.swap(parked_);
  }
  for (Parked* p : parked) {
    p->outcome = Outcome::over;
    p->released.release();
  }
}

void ChangeFeed::pass() {
  std::vector<Parked*> parked;
  {
    std::lock_guard lock(mutex_);
    parked = parked_;
  }
  const auto now = Clock::now();
  const int64_t version = kept_snapshot_version(services_);
  for (Parked* p : parked) {
    ChangeStream& stream = *p->stream;
    if (stream.over(now)) {
      finish(p, Outcome::over);
      continue;
    }
    if (stream.last() >= version) continue;
    std::optional<std::string> line;
    try {
      line = stream.next_line();
    } catch (const std::exception&) {
    }
    if (!line) {
      finish(p, Outcome::over);
    } else if (line->empty()) {
      continue;
    } else if (line->size() > kLargestLine || !takes_more(p->socket)) {
      p->line = std::move(*line);
      finish(p, Outcome::hand_over);
    } else if (!p->sink->write(line->data(), line->size())) {
      finish(p, Outcome::failed);
    }
  }
}

void ChangeFeed::finish(Parked* parked, Outcome outcome) {
  {
    std::lock_guard lock(mutex_);
    parked_.erase(std::remove(parked_.begin(), parked_.end(), parked), parked_.end());
  }
  parked->outcome = outcome;
  parked->released.release();
}

Clock::time_point ChangeFeed::next_deadline() {
  std::lock_guard lock(mutex_);
  auto nearest = Clock::time_point::max();
  for (const Parked* p : parked_) nearest = std::min(nearest, p->stream->until());
  return nearest;
}

}  // namespace trevanto::server::http
