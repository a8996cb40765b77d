/*
 * Reads and writes AI conversations and their messages, always returning a conversation with its
 * messages in id order. list_ai_conversations makes two queries in all, not one per conversation,
 * and attaches messages through a map from conversation id to list position.
 */
#include <map>

#include "store/store.hpp"

namespace trevanto::server::store {

namespace {

constexpr const char* kConversationColumns =
    "SELECT id, application_id, structured_report, created_by, created_at FROM ai_conversations";
constexpr const char* kMessageColumns =
    "SELECT id, conversation_id, role, content, vote, feedback_note, created_at FROM ai_messages";

// The trailing {} leaves messages empty; the callers fill it from a second query.
AiConversation conversation_row(const Row& r) {
  return AiConversation{r.integer(0), r.integer(1), r.opt_text(2), r.opt_integer(3), r.text(4), {}};
}

AiMessage message_row(const Row& r) {
  return AiMessage{r.integer(0),  r.integer(1),  r.text(2), r.text(3),
                   r.opt_text(4), r.opt_text(5), r.text(6)};
}

}  // namespace

std::vector<AiConversation> list_ai_conversations(Tx& tx) {
  std::vector<AiConversation> list;
  std::map<int64_t, size_t> index;
  tx.each(std::string(kConversationColumns) + " ORDER BY id", {}, [&](const Row& r) {
    index[r.integer(0)] = list.size();
    list.push_back(conversation_row(r));
  });
  if (list.empty()) return list;
  // One pass over every message; a message whose conversation_id was not listed is skipped. The
  // pass is not run at all when there are no conversations.
  tx.each(std::string(kMessageColumns) + " ORDER BY conversation_id, id", {}, [&](const Row& r) {
    auto it = index.find(r.integer(1));
    if (it != index.end()) list[it->second].messages.push_back(message_row(r));
  });
  return list;
}

std::optional<AiConversation> find_ai_conversation(Tx& tx, int64_t id) {
  std::optional<AiConversation> found;
  tx.each(std::string(kConversationColumns) + " WHERE id = ?", {id},
          [&](const Row& r) { found = conversation_row(r); });
  // An unknown id yields nullopt without running the message query.
  if (!found) return found;
  tx.each(std::string(kMessageColumns) + " WHERE conversation_id = ? ORDER BY id", {id},
          [&](const Row& r) { found->messages.push_back(message_row(r)); });
  return found;
}

int64_t insert_ai_conversation(Tx& tx, const AiConversation& c) {
  tx.exec(
      "INSERT INTO ai_conversations (id, application_id, structured_report, created_by, "
      "created_at) VALUES (?, ?, ?, ?, ?)",
      {id_or_new(c.id), c.application_id, c.structured_report, c.created_by, c.created_at});
  return tx.last_insert_id();
}

int64_t insert_ai_message(Tx& tx, const AiMessage& m) {
  tx.exec(
      "INSERT INTO ai_messages (id, conversation_id, role, content, vote, feedback_note, "
      "created_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
      {id_or_new(m.id), m.conversation_id, m.role, m.content, m.vote, m.feedback_note,
       m.created_at});
  return tx.last_insert_id();
}

// Overwrites the vote and the note together, so a nullopt note clears an earlier one.
void set_ai_message_vote(Tx& tx, int64_t message_id, const std::string& vote,
                         const std::optional<std::string>& note) {
  tx.exec("UPDATE ai_messages SET vote = ?, feedback_note = ? WHERE id = ?",
          {vote, note, message_id});
}

}  // namespace trevanto::server::store
