#pragma once

#include <optional>
#include <string>

#include "domain/context.hpp"

namespace trevanto::server {

// Asks the AI for a structured report on an application and keeps it as a new conversation.
// Answers {"state": ..., "conversationId": ...}. Without a key, with the AI turned off, or
// when no model answers usefully: 503; on the provider's rate limit: 429.
std::string evaluate_candidate(Services& services, const Actor& actor,
                               const std::optional<std::string>& candidate_id);

struct ChatQuestion {
  std::optional<std::string> conversation_id;  // absent: a new conversation
  std::optional<std::string> candidate_id;
  std::optional<std::string> message;
};

// Asks one question about an application and appends it with the answer to the
// conversation. Fails as `evaluate_candidate` does; nothing is stored then.
std::string assistant_chat(Services& services, const Actor& actor, const ChatQuestion& question);

struct Vote {
  std::optional<std::string> conversation_id, message_id, vote, feedback_note;
};

// Records "up" or "down" (and an optional note) on one of the assistant's answers.
Change vote_response(store::Tx& tx, const Vote& vote);

}  // namespace trevanto::server
