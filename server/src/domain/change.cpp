/*
 * Runs a changing call's body in one write transaction with its audit entry, commits, then settles
 * any file actions the body journaled and builds the JSON answer. The answer is the body's `extra`
 * alone, or `extra` plus the whole snapshot or a delta, which is pasted in as ready-made text.
 */
#include "domain/change.hpp"

#include <iostream>
#include <nlohmann/json.hpp>

#include "base/clock.hpp"
#include "base/json_text.hpp"
#include "domain/audit.hpp"
#include "domain/snapshot.hpp"
#include "store/file_journal.hpp"
#include "store/state_changes.hpp"
#include "store/store.hpp"

namespace trevanto::server {

namespace {

using nlohmann::json;

// Where the snapshot or delta text goes in the dumped answer; the NUL keeps user text from matching.
const std::string kStateSlot = std::string(1, '\0') + "state";

}  // namespace

std::string apply_change(Services& services, const Actor& actor,
                         const std::function<Change(store::Tx&)>& body, Answer kind) {
  Change change;
  {
    auto tx = services.db.write();
    change = body(tx);
    // The data-changed time is stamped only when the body touched rows.
    if (tx.changed_rows()) store::mark_data_changed(tx, now_iso());
    record_audit(tx, actor, change.audit);
    const bool files_follow = store::has_file_actions(tx);
    // Logged before the commit, so it is part of the same transaction as the actions it follows.
    if (files_follow) store::log_cv_files_follow(tx);
    tx.commit();
    if (files_follow) {
      services.before_file_actions();
      try {
        store::settle_file_actions(tx, services.files);
      } catch (const std::exception& e) {
        // The change stands; its file actions wait in the journal for the next settle.
        std::cerr << "archivos de CV: " << e.what() << "\n";
      }
    }
  }
  services.changed();
  json answer = std::move(change.extra);
  if (kind == Answer::without_state) return json_text(answer);
  std::optional<StateDelta> delta;
  if (actor.holds_version) delta = snapshot_delta(services, actor, *actor.holds_version);
  answer[delta ? "stateDelta" : "state"] = kStateSlot;
  const std::string frame = json_text(answer);
  const std::string marker = json_text(json(kStateSlot));
  const size_t at = frame.find(marker);
  std::string text = frame.substr(0, at);
  text += delta ? delta->text : snapshot(services, actor);
  text.append(frame, at + marker.size());
  return text;
}

}  // namespace trevanto::server
