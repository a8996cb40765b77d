#include "domain/snapshot.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>

#include "domain/state_cache.hpp"
#include "store/state_changes.hpp"
#include "store/store.hpp"

namespace trevanto::server {

namespace {

// Every write brings the cache up to date before it lets the next writer in; a cache that
// is behind the log (a write it could not read) catches up here, under the write lock so
// that no change's CV files are still moving.
StateCache& current(Services& services) {
  StateCache& cache = *services.state;
  int64_t newest = 0;
  {
    auto tx = services.db.read();
    newest = store::latest_state_change(tx);
  }
  if (newest > cache.seen()) {
    auto tx = services.db.write();
    cache.refresh(tx);
  }
  return cache;
}

std::atomic<int64_t> last_file_look{0};
constexpr auto kFileLookEvery = std::chrono::minutes(1);

}  // namespace

void notice_cv_files(Services& services, bool whole_snapshot) {
  const int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
  const int64_t every = std::chrono::duration_cast<std::chrono::steady_clock::duration>(kFileLookEvery).count();
  int64_t last = last_file_look.load();
  if (!whole_snapshot && now - last < every) return;
  if (!last_file_look.compare_exchange_strong(last, now) && !whole_snapshot) return;
  StateCache& cache = current(services);
  // Taken before the walk, so that a file that moves during it changes the next stamp.
  std::string stamp = services.files.listing_stamp();
  if (cache.files_agreed_at(stamp)) return;
  if (cache.cv_presence_changed(services.files.present_paths()).empty()) {
    cache.files_agree_at(std::move(stamp));
    return;
  }
  // Looked at again under the write lock: a change's own file moves are then done.
  auto tx = services.db.write();
  auto changed = cache.cv_presence_changed(services.files.present_paths());
  if (changed.empty()) return;
  store::log_applications_changed(tx, changed);
  tx.commit();
}

std::string snapshot(Services& services, const Actor& actor) {
  return current(services).full(actor);
}

std::string snapshot_gzip(Services& services, const Actor& actor) {
  return current(services).full_gzip(actor);
}

std::optional<StateDelta> snapshot_delta(Services& services, const Actor& actor, int64_t since,
                                         bool woken) {
  return (woken ? *services.state : current(services)).delta(since, actor);
}

bool await_snapshot_change(Services& services, int64_t since, std::chrono::milliseconds limit) {
  // Callers have just read the version: the cache is caught up.
  return services.state->wait_past(since, std::chrono::steady_clock::now() + limit);
}

int64_t kept_snapshot_version(Services& services) {
  return services.state->version();
}

int64_t snapshot_version(Services& services) {
  return current(services).version();
}

std::string snapshot_validator(Services& services, const Actor& actor) {
  const std::string user = actor.full_name + '\0' +
                           (actor.job_title ? "=" + *actor.job_title : "") + '\0' +
                           (actor.is_admin ? "1" : "0");
  char text[64];
  std::snprintf(text, sizeof text, "W/\"%lld-%lld-%016zx\"",
                static_cast<long long>(snapshot_version(services)),
                static_cast<long long>(actor.user_id), std::hash<std::string>{}(user));
  return text;
}

std::string ai_queue(Services& services) {
  return current(services).value(SnapshotValue::aiQueue);
}

}  // namespace trevanto::server
