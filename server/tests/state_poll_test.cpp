/*
 * Tests the conditional GET of the state snapshot: weak ETag validators, 304 answers without a
 * body, gzip negotiation, and how writes by any user, a queued AI classification or a restart
 * change the validator. It also tests the gzip packing helpers and the store's change counter
 * beneath them. The ServerStatePoll fixture signs up a second user, so a write by someone else can
 * be checked against the first user's poll. poll() adds If-None-Match only when it is given a
 * validator, and get_raw() keeps the client from decoding, so the bytes on the wire can be
 * checked. Tests that start their own TestServer or Database work in a temporary directory and
 * remove it at the end.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "base/gzip_parts.hpp"
#include "cv_documents.hpp"
#include "fake_provider.hpp"
#include "gzip_text.hpp"
#include "http/packed_answers.hpp"
#include "store/db.hpp"
#include "test_server.hpp"

namespace trevanto::server::testing {
namespace {

using nlohmann::json;

// GET /api/state as the poll sends it: with the last validator, when there is one.
Reply poll(const TestServer& server, const std::string& token, const std::string& etag = {},
           httplib::Headers headers = {}) {
  // An empty etag means no validator, as on the first poll of a session, so the server answers 200
  // with the full body. headers is taken by value, so this emplace never touches the caller's set.
  if (!etag.empty()) headers.emplace("If-None-Match", etag);
  return server.send("GET", "/api/state", "", token, headers);
}

// The bytes as they travel: no decoding by the client.
httplib::Result get_raw(const TestServer& server, const std::string& path,
                        const httplib::Headers& headers) {
  httplib::Client client("127.0.0.1", server.port());
  // With decompression off, a gzip body stays as it came: Content-Length can be compared with the
  // compressed size, and the test inflates it itself.
  client.set_decompress(false);
  return client.Get(path.c_str(), headers);
}

class ServerStatePoll : public ServerTest {
 protected:
  // This is initialised after the ServerTest base, so server_ already exists and a second account
  // and token are ready for writes by another user.
  std::string other_ = server_.sign_up("luis@minera.pe");
};

TEST_F(ServerStatePoll, UnchangedPollIs304WithoutBody) {
  const Reply first = poll(server_, token_);
  ASSERT_EQ(first.status, 200);
  const std::string etag = first.header("ETag");
  ASSERT_TRUE(etag.starts_with("W/\"")) << etag;
  // Dropping the "W/" prefix gives the strong spelling of the same tag. The cases expect 304 for
  // that spelling, for a list that contains the tag, and for "*". Any unrelated tag, weak or
  // strong, gets 200.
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
    // The validator is sent on the 304 as well as on the 200, so the client can keep polling with
    // it.
    EXPECT_EQ(r.header("ETag"), etag) << c.if_none_match;
    // The CORS headers must be on the 304 too. Without Expose-Headers, a page script from that
    // origin could not read the ETag.
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "trevanto://localhost");
    EXPECT_EQ(r.header("Access-Control-Expose-Headers"), "Content-Disposition, ETag");
    if (c.status == 304) {
      // raw is the whole body as received: a 304 carries no bytes at all.
      EXPECT_EQ(r.raw, "") << c.if_none_match;
    } else {
      EXPECT_EQ(r.body, first.body) << c.if_none_match;
    }
  }
}

// One kind of write. by_other_user chooses which token runs it. run gets the snapshot body from
// before the write, so it can take ids such as the first position and the first job board.
struct Write {
  std::string name;
  bool by_other_user;
  std::function<Reply(const TestServer&, const std::string& token, const json& state)> run;
};

class ServerStatePollWrites : public ServerStatePoll,
                              public ::testing::WithParamInterface<Write> {};

TEST_P(ServerStatePollWrites, AnyWriteMakesTheNextPoll200WithANewValidator) {
  const Reply before = poll(server_, token_);
  const std::string etag = before.header("ETag");
  // Proves the validator is stable before the write, so the later 200 can only come from the
  // write.
  ASSERT_EQ(poll(server_, token_, etag).status, 304);

  const Reply write =
      GetParam().run(server_, GetParam().by_other_user ? other_ : token_, before.body);
  ASSERT_EQ(write.status, 200) << write.raw;

  // This always polls as token_, even when the other user wrote: a write by anyone must change
  // this user's snapshot.
  const Reply after = poll(server_, token_, etag);
  EXPECT_EQ(after.status, 200);
  EXPECT_NE(after.header("ETag"), etag);
  EXPECT_NE(after.body, before.body);
  // The new validator must itself match again, so a write causes one 200 and not a validator that
  // never matches.
  EXPECT_EQ(poll(server_, token_, after.header("ETag")).status, 304);
}

// The last argument names each instance after Write::name, so a failure shows which write it was.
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

TEST_F(ServerStatePoll, GzipOnlyWhenAcceptedAndItInflatesToTheSameJson) {
  const json plain = poll(server_, token_).body;
  // "GZIP" checks case-insensitive matching and "*" accepts any coding. "gzip;q=0" refuses gzip
  // outright, and "br" alone gets the plain body because brotli is never produced.
  const struct {
    std::string accept;
    bool gzip;
  } cases[] = {
      {"gzip, deflate, br", true}, {"GZIP", true},      {"*", true}, {"br", false},
      {"gzip;q=0, br", false},     {"identity", false},
  };
  for (const auto& c : cases) {
    auto r = get_raw(server_, "/api/state",
                     {{"Authorization", "Bearer " + token_}, {"Accept-Encoding", c.accept}});
    ASSERT_TRUE(r) << c.accept;
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Encoding"), c.gzip ? "gzip" : "") << c.accept;
    // Vary is sent even on uncompressed answers, so a cache keeps one copy per Accept-Encoding.
    EXPECT_EQ(r->get_header_value("Vary"), "Accept-Encoding") << c.accept;
    // Content-Length counts the bytes as sent, which for gzip is the compressed size.
    EXPECT_EQ(r->get_header_value("Content-Length"), std::to_string(r->body.size()));
    EXPECT_EQ(json::parse(c.gzip ? inflate_gzip(r->body) : r->body), plain) << c.accept;
  }
}

// Pieces packed apart and laid end to end make one gzip stream: zlib checks its CRC and
// length against the texts joined.
TEST(GzipParts, PiecesPackedApartInflateAsTheirTextsJoined) {
  // The loop stops once the text reaches 3u << 20 = 3,145,728 bytes, so one piece is larger than a
  // few mebibytes and contains non-ASCII characters.
  std::string large;
  for (int i = 0; large.size() < (3u << 20); ++i) {
    large += "{\"id\":\"" + std::to_string(i * 7919 % 100003) + "\",\"nombre\":\"Postulante ñ\"},";
  }
  // The cases cover two empty pieces, one-character pieces, empty pieces between others, and a
  // last piece that is a single NUL byte after a large piece and its own prefix.
  const std::vector<std::vector<std::string>> cases = {
      {"", ""},
      {"{", "}"},
      {"{\"stateVersion\":7,", "", "\"a\":[", large, "],\"b\":[", "", "]}"},
      {large, large.substr(0, 70000), std::string(1, '\0')},
  };
  for (const auto& texts : cases) {
    // The first text becomes the head and every other text is appended into the tail. gzip_of then
    // wraps both into one stream, which must inflate to the plain concatenation.
    const DeflatePart head = deflate_part(texts[0]);
    DeflatePart tail;
    for (size_t i = 1; i < texts.size(); ++i) append_part(tail, deflate_part(texts[i]));
    std::string joined;
    for (const auto& text : texts) joined += text;
    EXPECT_EQ(inflate_gzip(gzip_of(head, tail)), joined) << texts.size() << " pieces";
  }
}

// Answers packed once and handed again: each still inflates to its own text, however many
// came between, of the same size or past what is kept.
TEST(PackedAnswers, EachAnswerInflatesToItsOwnText) {
  http::PackedAnswers packer;
  const auto delta = [](char who) {
    return "{\"stateVersion\":9,\"since\":8,\"values\":{\"currentUser\":\"" +
           std::string(2000, who) + "\"}}";
  };
  // The repeated 'a' bodies must come back packed exactly as before. The body one byte over
  // kMaxKeptBytes is too large to keep.
  std::vector<std::string> bodies = {delta('a'), delta('b'), delta('a'), delta('a'),
                                     std::string(http::PackedAnswers::kMaxKeptBytes + 1, 'x')};
  // Pushes kKept + 1 distinct bodies ('c', 'd', ...), which is more than are kept. The final 'a'
  // body therefore comes after enough others to be pushed out.
  for (size_t i = 0; i < http::PackedAnswers::kKept + 1; ++i) bodies.push_back(delta('c' + i));
  bodies.push_back(delta('a'));
  std::map<std::string, std::string> first;
  for (const auto& body : bodies) {
    const auto packed = packer.gzip(body);
    ASSERT_TRUE(packed);
    EXPECT_EQ(inflate_gzip(*packed), body);
    // emplace keeps the first packing of each body. Any later packing of an equal body must match
    // it byte for byte, whether it was kept or packed again.
    EXPECT_EQ(first.emplace(body, *packed).first->second, *packed) << "packed alike";
  }
}

TEST(ServerCompression, FilesAndRangesTravelAsTheyAre) {
  // mkdtemp fills in the XXXXXX, so every run gets a fresh directory for the interface page.
  char pattern[] = "/tmp/trevanto-interface-XXXXXX";
  const std::filesystem::path dist = mkdtemp(pattern);
  const std::string page = "<!doctype html><title>Trevanto</title>" + std::string(4000, ' ');
  std::ofstream(dist / "index.html") << page;
  ServerConfig config;
  config.interface_dir = dist;
  TestServer server(config);
  const std::string token = server.sign_up();
  const json s = poll(server, token).body;
  // Uploads a CV and returns the download path of the new candidate's CV file, found by candidate
  // id in the returned state. It returns an empty string if that candidate is missing.
  auto cv_file = [&](const std::string& name, const std::string& bytes) {
    auto r = server.upload(token, name, bytes,
                           {{"positionId", s["positions"][0]["id"]},
                            {"sourceId", s["jobBoards"][0]["id"]},
                            {"origin", "app"}});
    EXPECT_EQ(r.status, 200) << r.raw;
    const std::string id = r.body["result"]["candidateId"];
    for (const auto& c : r.body["state"]["candidates"]) {
      if (c["id"] == id) return "/api/cv-files/" + c["cvFileId"].get<std::string>() + "/download";
    }
    return std::string();
  };
  // Repeats a line until the CV text passes 5000 bytes, so it is large enough to be worth
  // compressing.
  std::string text = "Rosa Quispe Mamani\n";
  while (text.size() < 5000) text += "Operadora de scoop en socavón, guardia 14x7.\n";
  const std::string pdf = make_pdf({"Juan Pérez Quispe", "Operador de scoop"});
  const std::string pdf_path = cv_file("juan.pdf", pdf), text_path = cv_file("rosa.txt", text);
  const std::string bad_range = R"({"detail":"El rango solicitado no es válido."})";
  // Expected behaviour: a PDF is sent as it is even when gzip is accepted, while text CVs and the
  // page are gzipped. Range answers are 206 with exactly the requested bytes, uncompressed; for
  // example bytes=10-29 gives 20 bytes starting at offset 10. Brotli is never used. Overlapping or
  // multiple ranges get 416 with a JSON detail.
  const struct {
    std::string name, path, accept, range;
    int status;
    std::string encoding, body;
  } cases[] = {
      {"pdf as it is", pdf_path, "gzip, br", "", 200, "", pdf},
      {"text cv gzipped", text_path, "gzip, br", "", 200, "gzip", text},
      {"range of the file's bytes", text_path, "gzip, br", "bytes=10-29", 206, "",
       text.substr(10, 20)},
      {"page gzipped", "/", "gzip, deflate, br", "", 200, "gzip", page},
      {"page never brotli", "/", "br", "", 200, "", page},
      {"one range of the page", "/", "gzip, br", "bytes=0-14", 206, "", page.substr(0, 15)},
      {"overlapping ranges of a cv", text_path, "", "bytes=0-,0-,0-", 416, "", bad_range},
      {"two ranges of the page", "/", "", "bytes=0-9,20-29", 416, "", bad_range},
  };
  for (const auto& c : cases) {
    httplib::Headers headers = {{"Authorization", "Bearer " + token},
                                {"Accept-Encoding", c.accept}};
    // Range is sent only when the case has one, because an empty Range header would be a malformed
    // request.
    if (!c.range.empty()) headers.emplace("Range", c.range);
    auto r = get_raw(server, c.path, headers);
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->status, c.status) << c.name;
    EXPECT_EQ(r->get_header_value("Content-Encoding"), c.encoding) << c.name;
    EXPECT_EQ(r->get_header_value("Content-Length"), std::to_string(r->body.size())) << c.name;
    EXPECT_EQ(c.encoding == "gzip" ? inflate_gzip(r->body) : r->body, c.body) << c.name;
  }
  // Removes the interface directory the server was reading. This runs only if no ASSERT above
  // returned early.
  std::filesystem::remove_all(dist);
}

// Each user's validator differs even when both see the same data. It is never accepted for the
// other user, only for its own.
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
    // keep_data leaves the data directory on disk when this server is destroyed at the end of the
    // block, so the second server opens the same store.
    first.keep_data();
    dir = first.data_dir();
    token = first.sign_up();
    etag = poll(first, token).header("ETag");
  }
  // The change count of a reopened store differs from the old one, so a tag taken before the
  // restart never matches after it.
  TestServer second({}, dir);
  const Reply r = poll(second, token, etag);
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.header("ETag"), etag);
}

// The fake provider keys its scripted answers by this model name.
const char* const kModel = "meta-llama/llama-3.3-70b-instruct:free";

// A well-formed classification: score 80, every person field null or an empty array, and fixed
// sub-scores.
json classification() {
  json person = json::object();
  for (const char* k : {"fullName", "documentId", "email", "phone", "age", "originLocation",
                        "university", "career", "yearsWorked", "workHistorySummary"}) {
    person[k] = nullptr;
  }
  for (const char* k : {"specifications", "languages", "licenses"}) person[k] = json::array();
  return {{"aptitudeScore", 80},
          {"reason", "Cumple la experiencia pedida."},
          {"strengths", json::array()},
          {"observations", json::array()},
          {"appliedCriteria", json::array()},
          {"person", person},
          {"scores", {{"technical", 80}, {"experience", 80}, {"education", 60}}}};
}

// The provider holds its answer until the test lets it go.
class ServerStatePollQueue : public ServerTest {
 protected:
  // One classification is scripted, then hold() makes the provider block until release(), so the
  // queue stays mid-request.
  ServerStatePollQueue()
      : ServerTest(FakeAi{"sk-prueba", [](FakeProvider& f) {
                            f.script(kModel, {FakeProvider::json_answer(classification())});
                            f.hold();
                          }}) {}
};

TEST_F(ServerStatePollQueue, AClassificationByTheQueueMakesTheNextPoll200) {
  ASSERT_FALSE(upload_cv("cv.txt", "Rosa Quispe\nOperadora de scoop\n").empty());
  // The provider is being asked: the queue has committed "Procesando" and waits.
  ASSERT_TRUE(fake_->wait_for_requests(1));
  const Reply held = poll(server_, token_);
  ASSERT_EQ(held.body["candidates"][0]["aiStatus"], "Procesando");
  const std::string etag = held.header("ETag");
  // While the provider is held, the Procesando state is already committed, so the validator stays
  // stable.
  ASSERT_EQ(poll(server_, token_, etag).status, 304);

  fake_->release();
  Reply after;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polls until the queue's commit changes the validator or 10 seconds pass. After the deadline,
  // the ASSERT below reports the still-304 answer.
  do {
    after = poll(server_, token_, etag);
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
      // The table is created in its own committed transaction before before is read, so creating
      // it never counts toward a case.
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
      // Each case measures its own growth from the count just before it, so earlier cases do not
      // affect it.
      const uint64_t before = db.change_count();
      {
        auto tx = db.write();
        if (!c.sql.empty()) tx.exec(c.sql);
        // Without commit, tx is destroyed at the closing brace and its write is not committed. A
        // rolled-back insert therefore adds nothing, and only statements that change rows count.
        if (c.commit) tx.commit();
      }
      EXPECT_EQ(db.change_count() - before, c.growth) << c.name;
    }
    // As after a restart: the same file, another count.
    store::Database again(dir / "t.db");
    // A second Database on the same file starts from a different count, which is what makes
    // restarted servers produce new validators.
    EXPECT_NE(again.change_count(), db.change_count());
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace trevanto::server::testing
