/*
 * Checks the assistant's three routes on a fake provider. Evaluating a candidate opens a
 * conversation that holds a structured report. Questions add user and assistant turns, each model
 * request carrying the CV, the position, the report and the conversation's history. Votes mark
 * assistant answers. The file also covers falling back to the second model on an answer that
 * cannot be read, failures that store no conversation, refused calls, conversations kept in backup
 * and restore, and a server without a key. ServerAssistant classifies one CV in SetUp and notes
 * how many requests came before, so asked() shows only each test's own requests.
 */
#include <gtest/gtest.h>

#include <set>

#include "test_server.hpp"

namespace trevanto::server::testing {
namespace {

using nlohmann::json;

// Both are offered as free models by the fake; kFallback becomes the fallback in SetUp.
const char* const kPrimary = "meta-llama/llama-3.3-70b-instruct:free";
const char* const kFallback = "google/gemma-3-27b-it:free";

// The classification the fake gives in SetUp. Every person member is null, so nothing from it
// replaces what the CV says.
json classification() {
  json person = json::object();
  for (const char* k :
       {"fullName", "documentId", "email", "phone", "age", "originLocation", "university", "career",
        "yearsWorked", "specifications", "languages", "licenses", "workHistorySummary"}) {
    person[k] = nullptr;
  }
  return {{"aptitudeScore", 82},
          {"reason", "Seis años operando scoop en mina subterránea."},
          {"strengths", {"Licencia A-IIIb"}},
          {"observations", json::array()},
          {"appliedCriteria", json::array()},
          {"person", person},
          {"scores", {{"technical", 80}, {"experience", 85}, {"education", 60}}}};
}

// A report with all four members. The fallback test shows that a report lacking "watchouts" is not
// accepted.
const json kReport = {{"recommendation", "Entrevistar: cumple la experiencia pedida."},
                      {"concreteSummary", "Operador de scoop con seis años en socavón."},
                      {"strengths", {"Experiencia subterránea", "Licencia A-IIIb"}},
                      {"watchouts", {"Confirmar disponibilidad 14x7"}}};

// Both prices are "0", the form the model list treats as free, so these models can be saved in the
// settings.
json free_model(const char* id) {
  return {{"id", id}, {"name", id}, {"pricing", {{"prompt", "0"}, {"completion", "0"}}}};
}

// A 200 answer whose model text is the given string. Other answers here list their fields as
// status, model text, raw body and headers, and this one leaves the last two empty.
FakeProvider::Answer content(std::string text) {
  return {200, std::move(text), "", {}};
}

// One classified application whose CV the assistant reads, on a fake provider.
class ServerAssistant : public ServerTest {
 protected:
  // The key makes the server's AI configured. The lambda gives the fake its model list before any
  // call is made.
  ServerAssistant()
      : ServerTest(
            FakeAi{"sk-prueba-asistente", [](FakeProvider& f) {
                     f.set_models(json::array({free_model(kPrimary), free_model(kFallback)}));
                   }}) {}

  // The fallback is saved first so every test starts with two models. Then a classification is
  // scripted for the one upload, the test waits until it is classified, and the count of requests
  // so far is noted.
  void SetUp() override {
    ASSERT_EQ(call("PATCH", "/api/settings", json{{"aiFallbackModels", {kFallback}}}).status, 200);
    fake_->script(kPrimary, {FakeProvider::json_answer(classification())});
    id_ = upload_cv("rosa_quispe.txt",
                    "Rosa Quispe Mamani\nOperadora de scoop, seis años en socavón.\n");
    ASSERT_EQ(settled(id_)["aiStatus"], "Clasificado");
    asked_before_ = fake_->requests().size();
  }

  // Requests after SetUp, in order. The cast makes the size usable in iterator arithmetic.
  std::vector<json> asked() {
    auto all = fake_->requests();
    return {all.begin() + static_cast<long>(asked_before_), all.end()};
  }

  std::string id_;
  size_t asked_before_ = 0;
};

TEST_F(ServerAssistant, ReportQuestionsAndVotesBuildTheConversation) {
  fake_->script(kPrimary, {FakeProvider::json_answer(kReport)});
  auto r = call("POST", "/api/ai/evaluate-candidate", json{{"candidateId", id_}});
  ASSERT_EQ(r.status, 200) << r.raw;
  // Evaluating starts a conversation holding the report and no messages, and answers with its id.
  json conversations = r.body["state"]["aiConversations"];
  ASSERT_EQ(conversations.size(), 1u);
  EXPECT_EQ(conversations[0]["candidateId"], id_);
  EXPECT_EQ(conversations[0]["structuredReport"], kReport);
  EXPECT_EQ(conversations[0]["messages"], json::array());
  const std::string conversation = conversations[0]["id"];
  EXPECT_EQ(r.body["conversationId"], conversation);
  // The model reads the position, the CV and the classification.
  const std::string context = asked().at(0)["messages"][1]["content"];
  for (const std::string& part :
       {state()["positions"][0]["name"].get<std::string>(), std::string("Operadora de scoop"),
        std::string("Seis años operando scoop")}) {
    EXPECT_NE(context.find(part), std::string::npos) << part;
  }

  // Two answers for two questions: plain JSON, then the same kind of answer inside a ```json
  // fence. Both must be read.
  fake_->script(kPrimary, {FakeProvider::json_answer({{"answer", "Sí, tiene licencia A-IIIb."}}),
                           content("```json\n{\"answer\": \"No consta en el CV.\"}\n```")});
  // The question is sent padded with spaces; the stored turn below holds it trimmed.
  r = call("POST", "/api/ai/assistant-chat",
           json{{"conversationId", conversation},
                {"candidateId", id_},
                {"message", "  ¿Tiene licencia?  "}});
  ASSERT_EQ(r.status, 200) << r.raw;
  r = call("POST", "/api/ai/assistant-chat",
           json{{"conversationId", conversation}, {"candidateId", id_}, {"message", "¿Y altura?"}});
  ASSERT_EQ(r.status, 200) << r.raw;
  json messages = r.body["state"]["aiConversations"][0]["messages"];
  // Two questions gave four turns, alternating user and assistant.
  ASSERT_EQ(messages.size(), 4u);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"user", "¿Tiene licencia?"},
      {"assistant", "Sí, tiene licencia A-IIIb."},
      {"user", "¿Y altura?"},
      {"assistant", "No consta en el CV."}};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(messages[i]["role"], expected[i].first);
    EXPECT_EQ(messages[i]["content"], expected[i].second);
    EXPECT_TRUE(messages[i]["createdAt"].is_string());
    // No vote member exists until an answer is voted on.
    EXPECT_FALSE(messages[i].contains("vote"));
  }
  // The second question is asked after the first turn, with the report in the context.
  json second = asked().back()["messages"];
  // The second request ends with the new question, directly after the previous answer. Its context
  // holds the report's watchouts, so the report travels with every question.
  EXPECT_EQ(second.back()["content"], "¿Y altura?");
  EXPECT_EQ(second[second.size() - 2]["content"], "Sí, tiene licencia A-IIIb.");
  EXPECT_NE(second[1]["content"].get<std::string>().find("Confirmar disponibilidad 14x7"),
            std::string::npos);

  r = call("POST", "/api/ai/vote-response",
           json{{"conversationId", conversation},
                {"messageId", messages[3]["id"]},
                {"vote", "down"},
                {"feedbackNote", "Sí lo dice, en la página 2."}});
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["state"]["aiConversations"][0]["messages"][3]["vote"], "down");
  r = call("POST", "/api/ai/vote-response",
           json{{"conversationId", conversation},
                {"messageId", messages[1]["id"]},
                {"vote", "up"},
                {"feedbackNote", ""}});
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["state"]["aiConversations"][0]["messages"][1]["vote"], "up");

  // A question without a conversation starts a new one, after the first in the list.
  fake_->script(kPrimary, {FakeProvider::json_answer({{"answer", "Huancayo."}})});
  // No conversationId is given, so the question opens a second conversation.
  r = call("POST", "/api/ai/assistant-chat", json{{"candidateId", id_}, {"message", "¿De dónde?"}});
  ASSERT_EQ(r.status, 200) << r.raw;
  conversations = r.body["state"]["aiConversations"];
  ASSERT_EQ(conversations.size(), 2u);
  // A conversation opened by a question has no report.
  EXPECT_FALSE(conversations[1].contains("structuredReport"));
  EXPECT_EQ(conversations[1]["messages"].size(), 2u);
  // Only three messages were sent, so none of the first conversation's four turns went with it.
  EXPECT_EQ(asked().back()["messages"].size(), 3u);  // no history from the other conversation

  // One evaluation, three questions and two votes, each audited once under the "ai." prefix.
  json audit = call("GET", "/api/audit?action=ai.").body["items"];
  std::multiset<std::string> actions;
  for (const auto& e : audit) actions.insert(e["action"].get<std::string>());
  EXPECT_EQ(actions.count("ai.evaluate"), 1u);
  EXPECT_EQ(actions.count("ai.chat"), 3u);
  EXPECT_EQ(actions.count("ai.vote"), 2u);
}

TEST_F(ServerAssistant, InvalidAnswersFallBackAndFailuresStoreNothing) {
  json missing = kReport;
  missing.erase("watchouts");
  // The primary answers with prose, so the fallback's report is the one stored, and the last
  // request went to kFallback.
  fake_->script(kPrimary, {content("Recomiendo entrevistarla.")});
  fake_->script(kFallback, {FakeProvider::json_answer(kReport)});
  auto r = call("POST", "/api/ai/evaluate-candidate", json{{"candidateId", id_}});
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["state"]["aiConversations"][0]["structuredReport"], kReport);
  EXPECT_EQ(asked().back()["model"], kFallback);

  struct Failing {
    FakeProvider::Answer primary, fallback;
    int status;
    std::string detail_start;
  };
  // Each case ends in a refusal. A report missing a member, then blank text, gives 503. An error
  // 500, then JSON without the report's members, gives 503. A 429 with Retry-After gives 429,
  // although the fallback's scripted report is valid.
  const Failing cases[] = {
      {FakeProvider::json_answer(missing), content("  "), 503, "La IA no pudo responder."},
      {{500, "", R"({"error":"caído"})", {}},
       FakeProvider::json_answer({{"x", 1}}),
       503,
       "La IA no pudo responder."},
      {{429, "", R"({"error":"límite"})", {{"Retry-After", "30"}}},
       FakeProvider::json_answer(kReport),
       429,
       "Se alcanzó el límite de uso de la IA."},
  };
  for (const auto& c : cases) {
    fake_->script(kPrimary, {c.primary});
    fake_->script(kFallback, {c.fallback});
    r = call("POST", "/api/ai/evaluate-candidate", json{{"candidateId", id_}});
    EXPECT_EQ(r.status, c.status) << r.raw;
    // rfind(prefix, 0) == 0 checks that the detail starts with the prefix.
    EXPECT_EQ(r.body["detail"].get<std::string>().rfind(c.detail_start, 0), 0u) << r.raw;
    // A question on the same scripts fails with the same status.
    r = call("POST", "/api/ai/assistant-chat", json{{"candidateId", id_}, {"message", "¿Apta?"}});
    EXPECT_EQ(r.status, c.status) << r.raw;
  }
  // None of the failures added a conversation; only the one from the first evaluation remains.
  EXPECT_EQ(state()["aiConversations"].size(), 1u);
}

TEST_F(ServerAssistant, RefusesBadCalls) {
  fake_->script(kPrimary, {FakeProvider::json_answer({{"answer", "Sí."}})});
  auto r =
      call("POST", "/api/ai/assistant-chat", json{{"candidateId", id_}, {"message", "¿Apta?"}});
  ASSERT_EQ(r.status, 200) << r.raw;
  json conversation = r.body["state"]["aiConversations"][0];
  const std::string cid = conversation["id"];
  const std::string question = conversation["messages"][0]["id"];
  const std::string answer = conversation["messages"][1]["id"];
  struct Refusal {
    std::string path;
    json body;
    int status;
  };
  // In order: unknown candidate 404; no candidateId 422; message only blank 422; message of 4001
  // characters 422; unknown conversation 404; vote on the user's own turn 422; vote neither "up"
  // nor "down" 422; unknown message 404; unknown conversation with a real message 404.
  const Refusal cases[] = {
      {"/api/ai/evaluate-candidate", json{{"candidateId", "999999"}}, 404},
      {"/api/ai/evaluate-candidate", json::object(), 422},
      {"/api/ai/assistant-chat", json{{"candidateId", id_}, {"message", "   "}}, 422},
      {"/api/ai/assistant-chat", json{{"candidateId", id_}, {"message", std::string(4001, 'a')}},
       422},
      {"/api/ai/assistant-chat",
       json{{"conversationId", "999999"}, {"candidateId", id_}, {"message", "¿Y?"}}, 404},
      {"/api/ai/vote-response",
       json{{"conversationId", cid}, {"messageId", question}, {"vote", "up"}}, 422},
      {"/api/ai/vote-response",
       json{{"conversationId", cid}, {"messageId", answer}, {"vote", "meh"}}, 422},
      {"/api/ai/vote-response",
       json{{"conversationId", cid}, {"messageId", "999999"}, {"vote", "up"}}, 404},
      {"/api/ai/vote-response",
       json{{"conversationId", "999999"}, {"messageId", answer}, {"vote", "up"}}, 404},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call("POST", c.path, c.body).status, c.status) << c.path << " " << c.body;
  }
  // server_.call without a token: signed out, the route answers 401.
  EXPECT_EQ(server_.call("POST", "/api/ai/evaluate-candidate", json{{"candidateId", id_}}).status,
            401);
  // None of the refusals added a turn to the conversation.
  EXPECT_EQ(state()["aiConversations"][0]["messages"].size(), 2u);
}

TEST_F(ServerAssistant, ConversationsTravelInTheBackup) {
  fake_->script(kPrimary, {FakeProvider::json_answer(kReport)});
  ASSERT_EQ(call("POST", "/api/ai/evaluate-candidate", json{{"candidateId", id_}}).status, 200);
  fake_->script(kPrimary, {FakeProvider::json_answer({{"answer", "Sí."}})});
  json s = call("POST", "/api/ai/assistant-chat", json{{"candidateId", id_}, {"message", "¿Apta?"}})
               .body["state"];
  // Index 1 is the conversation the question opened; index 0 holds the report.
  const json answer = s["aiConversations"][1]["messages"][1];
  ASSERT_EQ(call("POST", "/api/ai/vote-response",
                 json{{"conversationId", s["aiConversations"][1]["id"]},
                      {"messageId", answer["id"]},
                      {"vote", "down"},
                      {"feedbackNote", "Muy breve."}})
                .status,
            200);
  const json before = state()["aiConversations"];
  json backup = call("GET", "/api/datacenter/backup").body;
  // The vote's note is in the backup's data.
  EXPECT_EQ(backup["data"]["aiConversations"][1]["messages"][1]["feedbackNote"], "Muy breve.");
  // Wiping and restoring each need their own confirm word in the body.
  auto wiped = call("POST", "/api/datacenter/wipe", json{{"confirm", "BORRAR"}});
  ASSERT_EQ(wiped.status, 200) << wiped.raw;
  EXPECT_EQ(wiped.body["state"]["aiConversations"], json::array());
  auto restored =
      call("POST", "/api/datacenter/restore", json{{"confirm", "RESTAURAR"}, {"backup", backup}});
  ASSERT_EQ(restored.status, 200) << restored.raw;
  // Restored conversations match what state() showed before the backup.
  EXPECT_EQ(state()["aiConversations"], before);

  // A backup whose conversation names an unknown candidate is refused with 422 as a whole.
  backup["data"]["aiConversations"][0]["candidateId"] = "999999";
  EXPECT_EQ(
      call("POST", "/api/datacenter/restore", json{{"confirm", "RESTAURAR"}, {"backup", backup}})
          .status,
      422);
}

// Built with no FakeAi, so the server has no provider key.
class ServerAssistantWithoutKey : public ServerTest {};

TEST_F(ServerAssistantWithoutKey, AnswersUnavailable) {
  const std::string id = upload_cv("cv.txt", "Luis Huamán\nSoldador homologado 6G.\n");
  ASSERT_FALSE(id.empty());
  // Both routes answer 503 with the same detail, after the upload itself succeeded.
  for (const auto& [path, body] : std::vector<std::pair<std::string, json>>{
           {"/api/ai/evaluate-candidate", {{"candidateId", id}}},
           {"/api/ai/assistant-chat", {{"candidateId", id}, {"message", "¿Apta?"}}}}) {
    auto r = call("POST", path, body);
    EXPECT_EQ(r.status, 503) << path;
    EXPECT_EQ(r.body["detail"],
              "La IA no está configurada en el servidor: falta la clave del proveedor.");
  }
}

}  // namespace
}  // namespace trevanto::server::testing
