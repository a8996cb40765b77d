#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/config.hpp"
#include "store/cv_store.hpp"
#include "store/db.hpp"
#include "store/state_changes.hpp"

namespace trevanto::server {

// The snapshot's lists, in the order they appear in it.
enum class SnapshotList {
  candidates,
  positions,
  jobNeeds,
  jobBoards,
  blockedCvFiles,
  testCatalog,
  aiConversations,
};
inline constexpr size_t kSnapshotLists = 7;
const char* list_name(SnapshotList list);

// The snapshot's other shared members, in the order they appear in it (`currentUser`,
// the one member that differs between users, comes first and apart).
enum class SnapshotValue { companyName, hrChiefName, settings, aiQueue, kpis };
inline constexpr size_t kSnapshotValues = 5;
const char* value_name(SnapshotValue value);

// Records of each list that a change may have made look different: a superset, for the
// caller to render again and compare.
struct Touched {
  std::array<std::set<int64_t>, kSnapshotLists> records;
  bool users = false;
};

// The records the snapshot is made of, kept in memory with what is derived from them
// (each person's possible duplicates, counts per position and source, the indicators), so
// that one changed row costs the records it shows in, not a read of everything.
class SnapshotModel {
 public:
  SnapshotModel(const ServerConfig& config, const store::CvStore& files);
  ~SnapshotModel();

  // Reads everything, as after a start or a restore.
  void load(store::Tx& tx);
  // Reads the rows `changes` name again and answers which records may show differently.
  Touched apply(store::Tx& tx, const std::vector<store::StateChange>& changes);

  // Applications whose CV file is, by `present` (the stored files found on disk), present
  // where the model holds it missing or the other way round: files taken or put back
  // behind the server's back.
  std::vector<int64_t> cv_presence_changed(const std::unordered_set<std::string>& present) const;

  // The ids of a list, in the list's order (ascending).
  std::vector<int64_t> ids(SnapshotList list) const;
  size_t size(SnapshotList list) const;
  // One record as JSON text, or nothing when there is none with that id.
  std::optional<std::string> render(SnapshotList list, int64_t id) const;
  std::string render(SnapshotValue value) const;

 private:
  struct Data;
  std::unique_ptr<Data> d_;
};

}  // namespace trevanto::server
