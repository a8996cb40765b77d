/*
 * Keeps the rendered JSON text of every snapshot record and shared value in memory, versioned by
 * the state-change log sequence. It serves that text as a full body, a deflated body, or a delta
 * since a client's version. refresh follows the log rows after `seen_`, lets SnapshotModel name
 * the records that may differ, and renders them again. It keeps a Step of those whose text really
 * changed; the first call, a reset row or a bulk batch reloads everything instead. delta merges
 * the steps newer than a client's version, and full and full_gzip join a per-user head to a body
 * built once per version. mutex_ guards texts and steps, body_mutex_ keeps body builds apart, and
 * wait_past sleeps until refresh wakes it.
 */
#include "domain/state_cache.hpp"

#include <set>

#include "base/json_out.hpp"

namespace trevanto::server {

namespace {

// How much history deltas are told from: enough for a window that slept through an hour
// of a busy office; a client holding an older version gets the whole snapshot.
constexpr size_t kMaxSteps = 20'000;
// Caps the record entries summed over kept steps; take drops the oldest steps past either limit.
constexpr size_t kMaxKeptRecords = 500'000;
// Past this many logged rows at once (a bulk import), reading everything is cheaper than
// following each row.
constexpr size_t kMinReloadRows = 5'000;
// Deltas kept once told: windows asking from the versions of the last few changes.
constexpr size_t kToldKept = 8;


// Iteration order equals the enum order, which is the order lists are written in every body.
constexpr SnapshotList kLists[kSnapshotLists] = {
    SnapshotList::candidates,     SnapshotList::positions,   SnapshotList::jobNeeds,
    SnapshotList::jobBoards,      SnapshotList::blockedCvFiles, SnapshotList::testCatalog,
    SnapshotList::aiConversations};
constexpr SnapshotValue kValues[kSnapshotValues] = {
    SnapshotValue::companyName, SnapshotValue::hrChiefName, SnapshotValue::settings,
    SnapshotValue::aiQueue, SnapshotValue::kpis};

void write_current_user(JsonOut& w, const Actor& actor) {
  w.key("currentUser").open('{');
  w.key("id").id(actor.user_id);
  w.key("fullName").text(actor.full_name);
  w.key("jobTitle").text(actor.job_title);
  w.key("isAdmin").boolean(actor.is_admin);
  w.close('}');
}

// What opens every user's snapshot: the version and the user's own record.
std::string head_text(int64_t version, const Actor& actor) {
  std::string out;
  JsonOut w(out);
  w.open('{');
  w.key("stateVersion").integer(version);
  write_current_user(w, actor);
  out += ',';
  return out;
}

std::string list_opening(SnapshotList list) {
  return std::string("\"") + list_name(list) + "\":[";
}

}  // namespace

StateCache::StateCache(const ServerConfig& config, const store::CvStore& files)
    : model_(config, files) {}

StateCache::~StateCache() = default;

int64_t StateCache::seen() const {
  std::shared_lock lock(mutex_);
  return seen_;
}

int64_t StateCache::version() const {
  std::shared_lock lock(mutex_);
  return version_;
}

// Runs only from refresh with mutex_ held exclusively. Setting base_ to seq means no delta reaches
// back before a reload, so older clients get nothing from delta.
void StateCache::load(store::Tx& tx, int64_t seq) {
  model_.load(tx);
  for (SnapshotList list : kLists) {
    auto& texts = texts_[static_cast<size_t>(list)];
    texts.clear();
    for (int64_t id : model_.ids(list)) texts.emplace(id, *model_.render(list, id));
  }
  for (SnapshotValue value : kValues) values_[static_cast<size_t>(value)] = model_.render(value);
  for (auto& blocks : packed_blocks_) blocks.clear();
  packed_first_.fill(0);
  loaded_ = true;
  seen_ = version_ = base_ = seq;
  steps_.clear();
  kept_records_ = 0;
}

void StateCache::refresh(store::Tx& tx) {
  std::unique_lock lock(mutex_);
  const int64_t newest = store::latest_state_change(tx);
  // Nothing newer than what was seen: no work and no wake.
  if (loaded_ && newest <= seen_) return;
  auto changes = loaded_ ? store::state_changes_after(tx, seen_) : std::vector<store::StateChange>{};
  // Reload threshold example: with 20,000 candidates it is max(5,000, 10,000) = 10,000 rows; with
  // 2,000 candidates it is 5,000.
  const bool reset =
      !loaded_ || changes.size() > std::max(kMinReloadRows, model_.size(SnapshotList::candidates) / 2) ||
      std::any_of(changes.begin(), changes.end(),
                  [](const auto& c) { return c.source == store::StateSource::reset; });
  if (reset) {
    load(tx, newest);
  } else {
    const Touched touched = model_.apply(tx, changes);
    Step step;
    for (SnapshotList list : kLists) {
      const auto index = static_cast<size_t>(list);
      auto& texts = texts_[index];
      // Each touched id is rendered again: gone means erase, new means insert, different means
      // replace, and equal is skipped. Only real changes enter the step and drop that record's
      // packed block.
      for (int64_t id : touched.records[index]) {
        auto text = model_.render(list, id);
        auto held = texts.find(id);
        if (!text) {
          if (held == texts.end()) continue;
          texts.erase(held);
        } else if (held == texts.end()) {
          texts.emplace(id, std::move(*text));
        } else if (held->second != *text) {
          held->second = std::move(*text);
        } else {
          continue;
        }
        step.records.emplace_back(static_cast<uint8_t>(index), id);
        forget_packed(index, id);
      }
    }
    for (SnapshotValue value : kValues) {
      auto text = model_.render(value);
      auto& held = values_[static_cast<size_t>(value)];
      if (text == held) continue;
      held = std::move(text);
      // One bit per value by enum position, so kpis, the fifth, sets bit 4, which is 16.
      step.values |= static_cast<uint8_t>(1u << static_cast<unsigned>(value));
    }
    // seen_ advances even when nothing visible changed, while version_ moves only when a step is
    // taken.
    seen_ = newest;
    // A renamed user sees it in `currentUser`, which deltas spanning an account change carry.
    step.users = touched.users;
    if (step.records.empty() && step.values == 0 && !step.users) return;
    step.version = newest;
    take(std::move(step));
  }
  lock.unlock();
  changed_.wake_all();
}

// Dropping a step sets base_ to its version. A client at that version still gets a delta, since
// delta needs only the steps newer than `since`, and those remain.
void StateCache::take(Step step) {
  version_ = step.version;
  kept_records_ += step.records.size();
  steps_.push_back(std::move(step));
  while (steps_.size() > kMaxSteps || kept_records_ > kMaxKeptRecords) {
    base_ = steps_.front().version;
    kept_records_ -= steps_.front().records.size();
    steps_.pop_front();
  }
}

// Records are packed in blocks of ids sharing id / kBlockIds, so one change rebuilds only its
// block.
void StateCache::forget_packed(size_t list, int64_t id) {
  packed_blocks_[list].erase(id / StateCache::kBlockIds);
}

void StateCache::append_record(std::string& out, size_t list, int64_t id,
                               const std::string& text) const {
  const auto& texts = texts_[list];
  // Every record but the list's lowest id gets a leading comma, so a block's text depends on
  // whether it holds the list's first record.
  if (texts.empty() || texts.begin()->first != id) out += ',';
  out += text;
}

std::string StateCache::values_text() const {
  std::string out;
  for (SnapshotValue value : kValues) {
    out += '"';
    out += value_name(value);
    out += "\":";
    out += values_[static_cast<size_t>(value)];
    out += ',';
  }
  return out;
}

// body_mutex_ keeps two callers from building at once, and the shared lock keeps refresh out while
// texts are read. The reserve is 64 KiB plus each text and one comma.
std::pair<int64_t, std::shared_ptr<const std::string>> StateCache::body() {
  std::lock_guard build(body_mutex_);
  std::shared_lock lock(mutex_);
  // The returned shared pointer keeps an older body alive for callers still sending it after a
  // rebuild.
  if (body_ && body_version_ == version_) return {body_version_, body_};
  size_t bytes = 64 << 10;
  for (const auto& texts : texts_) {
    for (const auto& [id, text] : texts) bytes += text.size() + 1;
  }
  auto out = std::make_shared<std::string>();
  out->reserve(bytes);
  // Written after `currentUser`: the members shared by every user, then the lists.
  *out += '{';
  *out += values_text();
  for (SnapshotList list : kLists) {
    const auto index = static_cast<size_t>(list);
    *out += list_opening(list);
    for (const auto& [id, text] : texts_[index]) append_record(*out, index, id, text);
    *out += list == kLists[kSnapshotLists - 1] ? "]}" : "],";
  }
  body_ = std::move(out);
  body_version_ = version_;
  return {body_version_, body_};
}

// packed_blocks_ and packed_first_ change here under a shared lock. Elsewhere they change only in
// refresh and load, which hold mutex_ exclusively, and body_mutex_ keeps builders apart.
std::pair<int64_t, std::shared_ptr<const DeflatePart>> StateCache::packed_body() {
  std::lock_guard build(body_mutex_);
  std::shared_lock lock(mutex_);
  if (packed_ && packed_version_ == version_) return {packed_version_, packed_};
  auto out = std::make_shared<DeflatePart>();
  std::string frame = values_text();
  for (SnapshotList list : kLists) {
    const auto index = static_cast<size_t>(list);
    const auto& texts = texts_[index];
    auto& blocks = packed_blocks_[index];
    // The first record is the one written without a comma before it.
    const int64_t first = texts.empty() ? 0 : texts.begin()->first;
    // When a list's first id changes, the blocks holding the old and the new first record are
    // dropped because their commas change. Example: removing id 10 makes id 12 first, so 12's
    // block is rebuilt without its comma.
    if (first != packed_first_[index]) {
      blocks.erase(packed_first_[index] / StateCache::kBlockIds);
      blocks.erase(first / StateCache::kBlockIds);
      packed_first_[index] = first;
    }
    frame += list_opening(list);
    append_part(*out, deflate_part(frame));
    for (auto record = texts.begin(); record != texts.end();) {
      const int64_t block = record->first / StateCache::kBlockIds;
      // `next` is the first record of the following block; each block is deflated once and reused
      // until a record in it changes.
      const auto next = texts.lower_bound((block + 1) * StateCache::kBlockIds);
      auto packed = blocks.find(block);
      if (packed == blocks.end()) {
        std::string text;
        for (auto it = record; it != next; ++it) append_record(text, index, it->first, it->second);
        packed = blocks.emplace(block, deflate_part(text)).first;
      }
      append_part(*out, packed->second);
      record = next;
    }
    // The closing bracket is carried into the next list's opening frame, so both deflate as one
    // part.
    frame = list == kLists[kSnapshotLists - 1] ? "]}" : "],";
  }
  append_part(*out, deflate_part(frame));
  packed_ = std::move(out);
  packed_version_ = version_;
  return {packed_version_, packed_};
}

std::string StateCache::value(SnapshotValue value) const {
  std::shared_lock lock(mutex_);
  return values_[static_cast<size_t>(value)];
}

std::string StateCache::full(const Actor& actor) {
  // The version comes from the body itself, so stateVersion matches the text even if refresh has
  // moved on since.
  const auto [version, shared] = body();
  std::string out = head_text(version, actor);
  out.reserve(out.size() + shared->size());
  // The shared part opens with its own brace: join its members to these.
  out.append(*shared, 1);
  return out;
}

std::string StateCache::full_gzip(const Actor& actor) {
  const auto [version, shared] = packed_body();
  return gzip_of(deflate_part(head_text(version, actor)), *shared);
}

std::optional<StateDelta> StateCache::delta(int64_t since, const Actor& actor) {
  std::shared_lock lock(mutex_);
  // If `since` is below base_, the steps it needs are gone; above version_ is a version this cache
  // never reached. Either way there is no delta.
  if (!loaded_ || since < base_ || since > version_) return std::nullopt;
  {
    std::lock_guard told(told_mutex_);
    for (const Told& t : told_) {
      // A delta already built for the same since and version is reused.
      if (t.since == since && t.version == version_) return *t.delta;
    }
  }
  std::array<std::set<int64_t>, kSnapshotLists> records;
  uint8_t values = 0;
  bool users = false;
  // Walks newest first and stops at the first step not newer than `since`.
  for (auto step = steps_.rbegin(); step != steps_.rend() && step->version > since; ++step) {
    for (const auto& [list, id] : step->records) records[list].insert(id);
    values |= step->values;
    users = users || step->users;
  }
  // Most of the list changed: the whole snapshot is the cheaper answer.
  const auto& candidates = records[static_cast<size_t>(SnapshotList::candidates)];
  // Example: 1,500 changed of 2,000 candidates gives no delta, while 800 of 1,000 still gets one
  // because it is not over 1,000.
  if (candidates.size() > 1000 &&
      candidates.size() > texts_[static_cast<size_t>(SnapshotList::candidates)].size() / 2) {
    return std::nullopt;
  }
  std::string out;
  JsonOut w(out);
  w.open('{');
  w.key("stateVersion").integer(version_);
  w.key("since").integer(since);
  w.key("upserts").open('{');
  for (SnapshotList list : kLists) {
    const auto index = static_cast<size_t>(list);
    const auto& texts = texts_[index];
    bool opened = false;
    // Touched ids still held go to upserts and the others to removals. An id added and removed
    // within the span is therefore only a removal, possibly of a record the client never had.
    for (int64_t id : records[index]) {
      auto text = texts.find(id);
      if (text == texts.end()) continue;
      if (!opened) {
        w.key(list_name(list)).open('[');
        opened = true;
      }
      w.comma_for_item();
      w.raw(text->second);
    }
    if (opened) w.close(']');
  }
  w.close('}');
  w.key("removals").open('{');
  for (SnapshotList list : kLists) {
    const auto index = static_cast<size_t>(list);
    const auto& texts = texts_[index];
    bool opened = false;
    for (int64_t id : records[index]) {
      if (texts.contains(id)) continue;
      if (!opened) {
        w.key(list_name(list)).open('[');
        opened = true;
      }
      w.comma_for_item();
      w.id(id);
    }
    if (opened) w.close(']');
  }
  w.close('}');
  w.key("values").open('{');
  // currentUser is sent again when any merged step flagged users.
  if (users) write_current_user(w, actor);
  for (SnapshotValue value : kValues) {
    if (values & (1u << static_cast<unsigned>(value))) {
      w.key(value_name(value)).raw(values_[static_cast<size_t>(value)]);
    }
  }
  w.close('}');
  w.close('}');
  StateDelta delta{version_, std::move(out)};
  // A delta carrying currentUser depends on the actor, so only deltas without it are cached for
  // other callers.
  if (!users) {
    std::lock_guard told(told_mutex_);
    told_.push_front({since, version_, std::make_shared<const StateDelta>(delta)});
    if (told_.size() > kToldKept) told_.pop_back();
  }
  return delta;
}

std::vector<int64_t> StateCache::cv_presence_changed(
    const std::unordered_set<std::string>& present) const {
  std::shared_lock lock(mutex_);
  return model_.cv_presence_changed(present);
}

bool StateCache::files_agreed_at(const std::string& stamp) const {
  std::lock_guard lock(files_mutex_);
  // An empty stamp never counts as agreed.
  return !stamp.empty() && stamp == files_agreed_;
}

void StateCache::files_agree_at(std::string stamp) {
  std::lock_guard lock(files_mutex_);
  files_agreed_ = std::move(stamp);
}

// Returns true once the version passes `since`, and false on stop_waiting or when `until` passes.
bool StateCache::wait_past(int64_t since, std::chrono::steady_clock::time_point until) {
  for (;;) {
    const uint32_t seen = changed_.now();
    if (stopping_) return false;
    if (version() > since) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    changed_.wait(seen, until);
  }
}

void StateCache::stop_waiting() {
  stopping_ = true;
  changed_.wake_all();
}

}  // namespace trevanto::server
