#pragma once

#include <chrono>
#include <atomic>
#include <cstdint>
#include <array>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "base/gzip_parts.hpp"
#include "base/wake_word.hpp"
#include "domain/context.hpp"
#include "domain/snapshot.hpp"
#include "domain/snapshot_model.hpp"

namespace trevanto::server {

// The snapshot, built once per version and shared by every user, with what changed from
// one version to the next. Each record is kept as the JSON text it shows as; a change
// renders again only the records it may have touched, and those whose text differs make
// the step's delta. So a delta is, by construction, what the full snapshot shows
// differently.
//
// The version is the newest entry of the database's change log that changed anything
// shown: it only grows, and survives restarts (a start logs a fresh entry, since files may
// have changed while the server was down).
class StateCache {
 public:
  // Records packed together in the gzip form: ids that share a block number. A block of
  // candidates is about 400 KB of text, packed again in about ten milliseconds; much smaller
  // blocks pack again faster but pack worse (32 ids: nearly twice the bytes).
  static constexpr int64_t kBlockIds = 256;

  StateCache(const ServerConfig& config, const store::CvStore& files);
  ~StateCache();

  // Catches up with the database's change log, reading in `tx`. Callers keep other writers
  // out meanwhile (the database's write lock), so that the CV files a change moves after
  // its commit are in place when its records are read.
  void refresh(store::Tx& tx);
  // The newest change-log entry taken in, shown or not.
  int64_t seen() const;
  int64_t version() const;

  // One shared member as JSON text, at the current version.
  std::string value(SnapshotValue value) const;

  // The whole snapshot for `actor`, at the current version.
  std::string full(const Actor& actor);
  // The same, gzipped: the shared part is packed once per version, and of that only the
  // blocks of records a change touched are packed again.
  std::string full_gzip(const Actor& actor);
  // What changed since `since`; nothing when it cannot say (a version it does not know or
  // no longer keeps, or one before a reset).
  std::optional<StateDelta> delta(int64_t since, const Actor& actor);

  // See SnapshotModel::cv_presence_changed.
  std::vector<int64_t> cv_presence_changed(const std::unordered_set<std::string>& present) const;
  // The CV folders' listing stamp (CvStore::listing_stamp) at which the files on disk last
  // agreed with the snapshot: while the stamp stays the same, nothing needs looking at.
  bool files_agreed_at(const std::string& stamp) const;
  void files_agree_at(std::string stamp);

  // Waits until the version passes `since`, `until` comes or waiting stops; true when it
  // passed.
  bool wait_past(int64_t since, std::chrono::steady_clock::time_point until);
  // Wakes every waiter for good: the server is stopping.
  void stop_waiting();

 private:
  // What one version changed: records by list, and shared members.
  struct Step {
    int64_t version = 0;
    std::vector<std::pair<uint8_t, int64_t>> records;
    uint8_t values = 0;  // one bit per SnapshotValue
    // An account changed: a user's own `currentUser` may differ.
    bool users = false;
  };

  void load(store::Tx& tx, int64_t seq);
  void take(Step step);
  // The members every user shares, at the version it names.
  std::pair<int64_t, std::shared_ptr<const std::string>> body();
  std::pair<int64_t, std::shared_ptr<const DeflatePart>> packed_body();
  // What a list's record adds to the list's text: itself, after a comma unless first.
  void append_record(std::string& out, size_t list, int64_t id, const std::string& text) const;
  void forget_packed(size_t list, int64_t id);
  // The shared members' text up to the first list, and what goes between the lists.
  std::string values_text() const;

  SnapshotModel model_;
  mutable std::shared_mutex mutex_;
  std::array<std::map<int64_t, std::string>, kSnapshotLists> texts_;
  std::array<std::string, kSnapshotValues> values_;
  bool loaded_ = false;
  int64_t seen_ = 0;
  int64_t version_ = 0;
  // Versions after `base_` can be told as deltas.
  int64_t base_ = 0;
  std::deque<Step> steps_;
  size_t kept_records_ = 0;

  // The last deltas told, by the versions they span: windows woken by one change ask for
  // the same one, and it is written once. Only deltas that carry no user's own record.
  struct Told {
    int64_t since;
    int64_t version;
    std::shared_ptr<const StateDelta> delta;
  };
  std::mutex told_mutex_;
  std::deque<Told> told_;

  std::mutex body_mutex_;
  std::shared_ptr<const std::string> body_;
  int64_t body_version_ = -1;
  // Packed blocks of each list's records by id / kBlockIds; a missing block is packed on
  // the next gzip answer. Written by refresh (exclusive) or under body_mutex_.
  std::array<std::map<int64_t, DeflatePart>, kSnapshotLists> packed_blocks_;
  std::array<int64_t, kSnapshotLists> packed_first_{};
  std::shared_ptr<const DeflatePart> packed_;
  int64_t packed_version_ = -1;

  mutable std::mutex files_mutex_;
  std::string files_agreed_;
  WakeWord changed_;
  std::atomic<bool> stopping_{false};
};

}  // namespace trevanto::server
