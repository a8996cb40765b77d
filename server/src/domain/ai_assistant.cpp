/*
 * Puts the configured AI models to work on one application in three ways: a structured evaluation
 * report, a question asked within a conversation, and a vote on one of the assistant's answers.
 * Both asking paths first call gather, which reads everything in one read transaction and rejects
 * the request when the key, the AI switch or the model list is missing. Then ask tries the models
 * in order with no transaction open. Only after that does apply_change run a write transaction
 * that checks the application again and stores the result, so a failure before that point stores
 * nothing. vote_response works inside the caller's transaction.
 */
#include "domain/ai_assistant.hpp"

#include <functional>

#include "ai/assistant.hpp"
#include "ai/classification.hpp"
#include "ai/cv_text.hpp"
#include "base/clock.hpp"
#include "base/text.hpp"
#include "domain/ai_models.hpp"
#include "domain/candidates.hpp"
#include "domain/change.hpp"
#include "domain/errors.hpp"
#include "domain/organisation.hpp"
#include "domain/settings.hpp"
#include "store/cv_store.hpp"
#include "store/store.hpp"

namespace trevanto::server {

namespace {

using nlohmann::json;

// Both limits are checked with std::string::size on the trimmed text, so they count bytes rather
// than characters, and an accented letter in UTF-8 uses two.
constexpr size_t kMaxQuestion = 4000;
constexpr size_t kMaxNote = 2000;

// Takes the text after the last dot and lower-cases it, so "CV.PDF" gives "pdf" and "a.tar.gz"
// gives "gz". A name without a dot gives an empty extension.
std::string lower_extension(const std::string& name) {
  auto dot = name.rfind('.');
  std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// What the assistant needs, read in one transaction, and the models to ask.
struct Asking {
  // Holds the application, person, position, source name and CV text that the prompt builders
  // read.
  ai::CandidateFile file;
  std::optional<records::AiConversation> conversation;
  std::vector<std::string> models;
};

// The checks run in a fixed order. A missing candidate id fails validation, an unknown application
// is a 404, and a foreign conversation is a 404. The availability checks come only after these, so
// a bad id reports "not found" even while the AI is off.
Asking gather(Services& services, const std::optional<std::string>& candidate_id,
              const std::optional<std::string>& conversation_id) {
  if (!candidate_id || candidate_id->empty()) {
    fail_validation("candidateId", "Indica el candidato.");
  }
  Asking out;
  auto tx = services.db.read();
  Settings settings = read_settings(tx);
  out.file.application = application_or_404(tx, *candidate_id);
  const records::Application& a = out.file.application;
  if (conversation_id && !conversation_id->empty()) {
    auto id = parse_id(*conversation_id);
    // An id that does not parse is treated like an unknown conversation.
    out.conversation = id ? store::find_ai_conversation(tx, *id) : std::nullopt;
    // A conversation that belongs to another application is reported as not found, not as
    // forbidden.
    if (!out.conversation || out.conversation->application_id != a.id) {
      fail(Failure::not_found, "No se encontró la conversación de este candidato.");
    }
  }
  if (!services.provider.configured()) {
    fail(Failure::unavailable,
         "La IA no está configurada en el servidor: falta la clave del proveedor.");
  }
  if (!settings.ai_enabled) {
    fail(Failure::unavailable, "La IA está desactivada en la configuración.");
  }
  out.models = ai_model_order(settings);
  if (out.models.empty()) fail(Failure::unavailable, "No hay modelos de IA configurados.");
  // A missing person or position becomes an empty record, so the prompt can still be built;
  // name_of then falls back to "el candidato".
  out.file.person = store::find_person(tx, a.person_id).value_or(records::Person{});
  out.file.position = store::find_position(tx, a.position_id).value_or(records::Position{});
  if (auto source = store::find_source(tx, a.source_id)) out.file.source_name = source->name;
  if (auto cv = store::find_application_cv(tx, a.id)) {
    // Text kept with the CV is used as is. The file is read and extracted only when no text was
    // kept, and an unreadable file leaves the CV text empty.
    if (cv->text_content) {
      out.file.cv_text = *cv->text_content;
    } else if (auto bytes = services.files.read(cv->stored_path)) {
      out.file.cv_text = ai::cv_text(lower_extension(cv->original_name), *bytes);
    }
  }
  return out;
}

// Looks the model up in the provider's list to get its context length. A model not in the list, or
// a ProviderError while listing, gives no length, and cv_budget receives that instead. The list is
// fetched again for each model that is tried.
std::optional<int64_t> context_of(ai::Provider& provider, const std::string& model) {
  try {
    for (const auto& m : provider.models()) {
      if (m.id == model) return m.context_length;
    }
  } catch (const ai::ProviderError&) {
    // The list only sizes the CV text; the chat call reports the real failure.
  }
  return std::nullopt;
}

// Asks the models in order until one answers something `accept` takes (it says what is
// wrong otherwise). The provider's usage limit is a 429 at once.
template <class T>
T ask(Services& services, const std::vector<std::string>& models,
      const std::function<json(size_t cv_budget)>& messages,
      const std::function<std::optional<T>(const std::string& content, std::string& problem)>&
          accept) {
  // Called once per model. It sizes the messages for that model's context, chats, and hands the
  // content to accept. A rejected answer sets problem, so ask_models_in_order records "model:
  // respuesta no válida (why)" and moves on. A ProviderError thrown by chat is handled there too.
  auto round = ask_models_in_order<T>(models, [&](const std::string& model, std::string& problem) {
    auto content = services.provider.chat(
        model, messages(ai::cv_budget(context_of(services.provider, model))));
    std::string why;
    auto value = accept(content, why);
    if (!value) problem = "respuesta no válida (" + why + ")";
    return value;
  });
  // A round ended by the usage limit never carries a value, so this 429 is checked first.
  if (round.limit) {
    fail(Failure::too_many_requests,
         "Se alcanzó el límite de uso de la IA. Intenta de nuevo en unos minutos.");
  }
  // gather guarantees at least one model, so the text lists each failure, for example "La IA no
  // pudo responder. m1: respuesta no válida (x); m2: timeout." The trailing dots of each reason
  // were already stripped.
  if (!round.value)
    fail(Failure::unavailable, "La IA no pudo responder. " + round.failure_text("") + ".");
  return std::move(*round.value);
}

std::string name_of(const Asking& asking) {
  return asking.file.person.full_name.empty() ? "el candidato" : asking.file.person.full_name;
}

}  // namespace

// The report is stored as a new conversation with no messages. The answer is whatever apply_change
// returns for the Change.
std::string evaluate_candidate(Services& services, const Actor& actor,
                               const std::optional<std::string>& candidate_id) {
  Asking asking = gather(services, candidate_id, std::nullopt);
  json report = ask<json>(
      services, asking.models,
      [&](size_t budget) { return ai::report_messages(asking.file, budget); },
      [](const std::string& content, std::string& problem) -> std::optional<json> {
        // parse_report gives either the report JSON or a text saying what is wrong with it.
        auto report = ai::parse_report(content);
        if (auto* j = std::get_if<json>(&report)) return std::move(*j);
        problem = std::get<std::string>(report);
        return std::nullopt;
      });
  const int64_t application_id = asking.file.application.id;
  // The AI call ran outside any transaction, so the application is looked up again here. If it was
  // deleted meanwhile, the result is a 404 and nothing is stored.
  return apply_change(services, actor, [&](store::Tx& tx) {
    application_or_404(tx, std::to_string(application_id));
    records::AiConversation c;
    c.application_id = application_id;
    c.structured_report = report.dump();
    c.created_by = actor.user_id;
    c.created_at = now_iso();
    const int64_t id = store::insert_ai_conversation(tx, c);
    // The first part is the audit entry: action, summary, target kind, target id and details. The
    // second part is the fields added to the response. The report's recommendation is copied into
    // the audit details.
    return Change{
        {"ai.evaluate",
         "Generó un informe IA de " + name_of(asking),
         "candidate",
         std::to_string(application_id),
         {{"conversationId", std::to_string(id)}, {"recommendation", report["recommendation"]}}},
        {{"conversationId", std::to_string(id)}}};
  });
}

// The question is validated before gather, so an empty or oversized question costs no database
// read and no AI call.
std::string assistant_chat(Services& services, const Actor& actor, const ChatQuestion& q) {
  const std::string question = trim(q.message.value_or(""));
  if (question.empty()) fail_validation("message", "Escribe la pregunta para la IA.");
  if (question.size() > kMaxQuestion) {
    fail_validation("message", "La pregunta es demasiado larga (máximo 4000 caracteres).");
  }
  Asking asking = gather(services, q.candidate_id, q.conversation_id);
  // The time is taken before the AI call, so the user message keeps the moment it was asked and
  // the answer keeps the moment it was stored.
  const std::string asked_at = now_iso();
  std::string answer = ask<std::string>(
      services, asking.models,
      [&](size_t budget) {
        return ai::question_messages(asking.file, asking.conversation, question, budget);
      },
      [](const std::string& content, std::string& problem) -> std::optional<std::string> {
        // Any result that is not text counts as an unreadable answer, and the next model is tried.
        auto answer = ai::parse_answer(content);
        if (auto* text = std::get_if<std::string>(&answer)) return std::move(*text);
        problem = "sin respuesta legible";
        return std::nullopt;
      });
  const int64_t application_id = asking.file.application.id;
  return apply_change(services, actor, [&](store::Tx& tx) {
    application_or_404(tx, std::to_string(application_id));
    // An id of 0 means no conversation was named. An existing conversation is checked again
    // because it may have been deleted during the AI call.
    int64_t conversation_id = asking.conversation ? asking.conversation->id : 0;
    if (conversation_id && !store::find_ai_conversation(tx, conversation_id)) {
      fail(Failure::not_found, "No se encontró la conversación de este candidato.");
    }
    // Without a conversation, a new one is opened with no structured report, and the question
    // starts it.
    if (!conversation_id) {
      records::AiConversation c;
      c.application_id = application_id;
      c.created_by = actor.user_id;
      c.created_at = asked_at;
      conversation_id = store::insert_ai_conversation(tx, c);
    }
    // The question and the answer are appended in this order, so the answer follows its question.
    // The answer's message id is returned so the client can vote on it.
    store::insert_ai_message(tx, {0, conversation_id, "user", question, {}, {}, asked_at});
    const int64_t answer_id =
        store::insert_ai_message(tx, {0, conversation_id, "assistant", answer, {}, {}, now_iso()});
    // The audit details keep the full question text.
    return Change{{"ai.chat",
                   "Preguntó a la IA sobre " + name_of(asking),
                   "candidate",
                   std::to_string(application_id),
                   {{"conversationId", std::to_string(conversation_id)}, {"question", question}}},
                  {{"conversationId", std::to_string(conversation_id)},
                   {"messageId", std::to_string(answer_id)}}};
  });
}

// The conversation id must parse and exist. The message is searched only among that conversation's
// messages, so an id from another conversation is "not found".
Change vote_response(store::Tx& tx, const Vote& v) {
  auto conversation_id = parse_id(v.conversation_id.value_or(""));
  auto conversation =
      conversation_id ? store::find_ai_conversation(tx, *conversation_id) : std::nullopt;
  if (!conversation) fail(Failure::not_found, "No se encontró la conversación.");
  auto message_id = parse_id(v.message_id.value_or(""));
  const records::AiMessage* message = nullptr;
  for (const auto& m : conversation->messages) {
    if (message_id && m.id == *message_id) message = &m;
  }
  if (!message) fail(Failure::not_found, "No se encontró el mensaje en esta conversación.");
  // Only assistant messages take votes; the user's own questions are rejected.
  if (message->role != "assistant") {
    fail_validation("messageId", "Solo se pueden valorar las respuestas de la IA.");
  }
  const std::string vote = v.vote.value_or("");
  // The comparison is exact and case-sensitive, so "Up" is rejected.
  if (vote != "up" && vote != "down") fail_validation("vote", "El voto debe ser «up» o «down».");
  std::optional<std::string> note;
  // A note that is blank after trimming is stored as none. Otherwise the trimmed note is kept, up
  // to 2000 bytes.
  if (v.feedback_note && !trim(*v.feedback_note).empty()) {
    note = trim(*v.feedback_note);
    if (note->size() > kMaxNote) {
      fail_validation("feedbackNote", "La nota es demasiado larga (máximo 2000 caracteres).");
    }
  }
  store::set_ai_message_vote(tx, message->id, vote, note);
  // The audit target is the candidate, not the conversation. The response adds no fields.
  return Change{{"ai.vote",
                 vote == "up" ? "Marcó como útil una respuesta de la IA"
                              : "Marcó como no útil una respuesta de la IA",
                 "candidate",
                 std::to_string(conversation->application_id),
                 {{"conversationId", std::to_string(conversation->id)},
                  {"messageId", std::to_string(message->id)},
                  {"vote", vote},
                  {"feedbackNote", note ? json(*note) : json(nullptr)}}},
                {}};
}

}  // namespace trevanto::server
