#include "domain/change.hpp"

#include <nlohmann/json.hpp>

#include "base/json_text.hpp"
#include "domain/audit.hpp"
#include "domain/snapshot.hpp"

namespace trevanto::server {

namespace {

using nlohmann::json;

// Where the snapshot text goes in the dumped answer; the NUL keeps user text from matching.
const std::string kStateSlot = std::string(1, '\0') + "state";

}  // namespace

std::string apply_change(Services& services, const Actor& actor,
                         const std::function<Change(store::Tx&)>& body, Answer kind) {
  Change change;
  {
    auto tx = services.db.write();
    change = body(tx);
    record_audit(tx, actor, change.audit);
    tx.commit();
  }
  services.changed();
  json answer = std::move(change.extra);
  if (kind == Answer::without_state) return json_text(answer);
  answer["state"] = kStateSlot;
  const std::string frame = json_text(answer);
  const std::string marker = json_text(json(kStateSlot));
  const size_t at = frame.find(marker);
  std::string text = frame.substr(0, at);
  {
    auto tx = services.db.read();
    append_snapshot(tx, actor, services.config, services.files, text);
  }
  text.append(frame, at + marker.size());
  return text;
}

}  // namespace trevanto::server
