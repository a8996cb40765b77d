#include <gtest/gtest.h>

#include <chrono>

#include "fake_provider.hpp"
#include "store/db.hpp"
#include "test_server.hpp"

namespace trevanto::server::testing {
namespace {

using nlohmann::json;

// GET /api/state as the poll sends it: with the last validator, when there is one.
Reply poll(const TestServer& server, const std::string& token, const std::string& etag = {},
           httplib::Headers headers = {}) {
  if (!etag.empty()) headers.emplace("If-None-Match", etag);
  return server.send("GET", "/api/state", "", token, headers);
}

class ServerStatePoll : public ::testing::Test {
 protected:
  TestServer server_;
  std::string token_ = server_.sign_up();
  std::string other_ = server_.sign_up("luis@minera.pe");
};

TEST_F(ServerStatePoll, UnchangedPollIs304WithoutBody) {
  const Reply first = poll(server_, token_);
  ASSERT_EQ(first.status, 200);
  const std::string etag = first.header("ETag");
  ASSERT_TRUE(etag.starts_with("W/\"")) << etag;
  const std::string strong = etag.substr(2);
  const struct {
    std::string if_none_match;
    int status;
  } cases[] = {
      {etag, 304}, {strong, 304},     {"\"otro\", " + etag, 304},
      {"*", 304},  {"\"otro\"", 200}, {"W/\"otro\"", 200},
  };
  for (const auto& c : cases) {
    const Reply r = poll(server_, token_, c.if_none_match, {{"Origin", "trevanto://localhost"}});
    EXPECT_EQ(r.status, c.status) << c.if_none_match;
    EXPECT_EQ(r.header("ETag"), etag) << c.if_none_match;
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "trevanto://localhost");
    EXPECT_EQ(r.header("Access-Control-Expose-Headers"), "Content-Disposition, ETag");
    if (c.status == 304) {
      EXPECT_EQ(r.raw, "") << c.if_none_match;
    } else {
      EXPECT_EQ(r.body, first.body) << c.if_none_match;
    }
  }
}

struct Write {
  std::string name;
  bool by_other_user;
  std::function<Reply(const TestServer&, const std::string& token, const json& state)> run;
};

class ServerStatePollWrites : public ::testing::TestWithParam<Write> {};

TEST_P(ServerStatePollWrites, AnyWriteMakesTheNextPoll200WithANewValidator) {
  TestServer server;
  const std::string token = server.sign_up(), other = server.sign_up("luis@minera.pe");
  const Reply before = poll(server, token);
  const std::string etag = before.header("ETag");
  ASSERT_EQ(poll(server, token, etag).status, 304);

  const Reply write = GetParam().run(server, GetParam().by_other_user ? other : token, before.body);
  ASSERT_EQ(write.status, 200) << write.raw;

  const Reply after = poll(server, token, etag);
  EXPECT_EQ(after.status, 200);
  EXPECT_NE(after.header("ETag"), etag);
  EXPECT_NE(after.body, before.body);
  EXPECT_EQ(poll(server, token, after.header("ETag")).status, 304);
}

INSTANTIATE_TEST_SUITE_P(
    Writes, ServerStatePollWrites,
    ::testing::Values(
        Write{
            "settings_by_the_same_user", false,
            [](const TestServer& s, const std::string& token, const json&) {
              return s.call("PATCH", "/api/settings", json{{"hrChiefName", "Rocío Salas"}}, token);
            }},
        Write{"requirement_by_another_user", true,
              [](const TestServer& s, const std::string& token, const json& state) {
                return s.call("POST", "/api/requirements",
                              json{{"positionId", state["positions"][0]["id"]},
                                   {"quantity", 2},
                                   {"urgency", "Urgente"}},
                              token);
              }},
        Write{"cv_upload_by_another_user", true,
              [](const TestServer& s, const std::string& token, const json& state) {
                return s.upload(token, "cv.txt", "Juan Pérez Quispe\nOperador de scoop\n",
                                {{"positionId", state["positions"][0]["id"]},
                                 {"sourceId", state["jobBoards"][0]["id"]},
                                 {"origin", "app"}});
              }}),
    [](const auto& info) { return info.param.name; });

TEST_F(ServerStatePoll, AnotherUsersValidatorDiffersForTheSameData) {
  const Reply mine = poll(server_, token_), theirs = poll(server_, other_);
  EXPECT_NE(mine.header("ETag"), theirs.header("ETag"));
  EXPECT_EQ(poll(server_, token_, theirs.header("ETag")).status, 200);
  EXPECT_EQ(poll(server_, other_, mine.header("ETag")).status, 200);
  EXPECT_EQ(poll(server_, other_, theirs.header("ETag")).status, 304);
}

TEST(ServerStatePollRestart, ARestartedServerNeverAnswers304ToAnEarlierValidator) {
  std::filesystem::path dir;
  std::string token, etag;
  {
    TestServer first;
    first.keep_data();
    dir = first.data_dir();
    token = first.sign_up();
    etag = poll(first, token).header("ETag");
  }
  TestServer second({}, dir);
  const Reply r = poll(second, token, etag);
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.header("ETag"), etag);
}

TEST(ServerStatePollQueue, AClassificationByTheQueueMakesTheNextPoll200) {
  const char* const model = "meta-llama/llama-3.3-70b-instruct:free";
  FakeProvider fake;
  json person = json::object();
  for (const char* k : {"fullName", "documentId", "email", "phone", "age", "originLocation",
                        "university", "career", "yearsWorked", "workHistorySummary"}) {
    person[k] = nullptr;
  }
  for (const char* k : {"specifications", "languages", "licenses"}) person[k] = json::array();
  fake.script(model,
              {FakeProvider::json_answer(
                  {{"aptitudeScore", 80},
                   {"reason", "Cumple la experiencia pedida."},
                   {"strengths", json::array()},
                   {"observations", json::array()},
                   {"appliedCriteria", json::array()},
                   {"person", person},
                   {"scores", {{"technical", 80}, {"experience", 80}, {"education", 60}}}})});
  fake.hold();
  ServerConfig config;
  config.ai_api_key = "sk-prueba";
  config.ai_base_url = fake.base_url();
  TestServer server(config);
  const std::string token = server.sign_up();
  const json s = poll(server, token).body;
  const Reply up = server.upload(token, "cv.txt", "Rosa Quispe\nOperadora de scoop\n",
                                 {{"positionId", s["positions"][0]["id"]},
                                  {"sourceId", s["jobBoards"][0]["id"]},
                                  {"origin", "app"}});
  ASSERT_EQ(up.status, 200) << up.raw;
  // The provider is being asked: the queue has committed "Procesando" and waits.
  ASSERT_TRUE(fake.wait_for_requests(1));
  const Reply held = poll(server, token);
  ASSERT_EQ(held.body["candidates"][0]["aiStatus"], "Procesando");
  const std::string etag = held.header("ETag");
  ASSERT_EQ(poll(server, token, etag).status, 304);

  fake.release();
  Reply after;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  do {
    after = poll(server, token, etag);
  } while (after.status == 304 && std::chrono::steady_clock::now() < deadline);
  ASSERT_EQ(after.status, 200);
  EXPECT_EQ(after.body["candidates"][0]["aiStatus"], "Clasificado");
  EXPECT_NE(after.header("ETag"), etag);
}

TEST(ServerStatePollStore, ChangeCountMovesOnlyWithCommittedChanges) {
  char pattern[] = "/tmp/trevanto-change-count-XXXXXX";
  const std::filesystem::path dir = mkdtemp(pattern);
  {
    store::Database db(dir / "t.db");
    {
      auto tx = db.write();
      tx.exec("CREATE TABLE t (v INTEGER)");
      tx.commit();
    }
    const struct {
      std::string name;
      std::string sql;  // empty: no statement
      bool commit;
      uint64_t growth;
    } cases[] = {
        {"nothing written", "", true, 0},
        {"a row rolled back", "INSERT INTO t VALUES (1)", false, 0},
        {"a row committed", "INSERT INTO t VALUES (2)", true, 1},
        {"an update that matches no row", "UPDATE t SET v = 3 WHERE v = 99", true, 0},
        {"an update that matches a row", "UPDATE t SET v = 3 WHERE v = 2", true, 1},
    };
    for (const auto& c : cases) {
      const uint64_t before = db.change_count();
      {
        auto tx = db.write();
        if (!c.sql.empty()) tx.exec(c.sql);
        if (c.commit) tx.commit();
      }
      EXPECT_EQ(db.change_count() - before, c.growth) << c.name;
    }
    // As after a restart: the same file, another count.
    store::Database again(dir / "t.db");
    EXPECT_NE(again.change_count(), db.change_count());
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace trevanto::server::testing
