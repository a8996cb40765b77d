/*
 * Tests CV full-text search at two levels: cv_search_expression, which turns typed text into a
 * quoted-word index expression, and the server's /api/search/cv endpoint over three uploaded CVs.
 * The ServerCvSearch fixture uploads the CVs in SetUp and keeps each file name's candidate id.
 * found() can then turn result ids back into file names. Later tests check that deleting a CV
 * file, a wipe and a restore keep the index in step with the records. The last test checks that
 * build_cv_search fills an empty index from rows already stored.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "domain/cv_search.hpp"
#include "store/cv_search.hpp"
#include "store/db.hpp"
#include "store/store.hpp"
#include "test_server.hpp"

namespace trevanto::server::testing {
namespace {

using nlohmann::json;

// What is typed, and the index expression it becomes: words only, whatever it holds.
TEST(CvSearchExpression, TypedTextBecomesWordsAndNothingElse) {
  // Each case pairs input with its expected expression. nullopt means the text holds no word at
  // all, as with a lone star or nothing but punctuation and quotes. Operators such as AND or NEAR(
  // survive only as quoted words, with any parenthesis kept inside the word. A quoted phrase stays
  // one word, and an unclosed quote still ends its word. A run of trailing stars keeps a single
  // star after the word, so "Peña***" becomes "Peña"*.
  const struct {
    std::string typed;
    std::optional<std::string> expression;
  } cases[] = {
      {"jose perez", R"x("jose" "perez")x"},
      {"  scoop*  ", R"x("scoop"*)x"},
      {R"x("licencia A-IIIb" operador)x", R"x("licencia A-IIIb" "operador")x"},
      {"NEAR(scoop jumbo)", R"x("NEAR(scoop" "jumbo)")x"},
      {"AND OR NOT", R"x("AND" "OR" "NOT")x"},
      {"-minero a:b", R"x("-minero" "a:b")x"},
      {R"x(operador "scoop)x", R"x("operador" "scoop")x"},
      {R"x(a"b"c")x", R"x("a" "b" "c")x"},
      {"Peña*** ñandú", R"x("Peña"* "ñandú")x"},
      {"*", std::nullopt},
      {"", std::nullopt},
      {R"x(" ")x", std::nullopt},
      {R"x(- ( ) : "")x", std::nullopt},
  };
  // Streaming the typed text names the failing case in the output.
  for (const auto& c : cases) {
    EXPECT_EQ(cv_search_expression(c.typed), c.expression) << c.typed;
  }
}

class ServerCvSearch : public ServerTest {
 protected:
  void SetUp() override {
    // All three CVs share one position and source, so only their text tells them apart in a
    // search.
    const std::string scoop = position("operador-de-scoop"), ct = source("computrabajo");
    const std::pair<const char*, const char*> cvs[] = {
        {"cv-jose.txt", "José Pérez Quispe\nOperador de Scooptram con licencia A-IIIb, 6 años.\n"},
        {"cv-maria-flores.txt", "María Flores\nOperadora de jumbo y scoop, licencia A-IIa.\n"},
        {"cv-luis.txt", "Luis Mamani\nMecánico de equipos pesados en mina subterránea.\n"},
    };
    for (const auto& [name, text] : cvs) {
      const Reply up = upload(name, text, scoop, ct);
      ASSERT_EQ(up.status, 200) << up.raw;
      // Keyed by file name so the cases can name expected hits by the names uploaded here.
      ids_[name] = up.body["result"]["candidateId"];
    }
  }

  json search(const std::string& q, int status = 200, const std::string& extra = "") {
    // The query is percent-encoded so quotes, stars, parentheses and control bytes reach the
    // server as typed; extra is appended raw and carries the limit parameter.
    const Reply r = call("GET", "/api/search/cv?q=" + httplib::detail::encode_query_param(q) + extra);
    EXPECT_EQ(r.status, status) << q << ": " << r.raw;
    return r.body;
  }

  // Each hit is compared with every stored id, so hits for candidates not uploaded in SetUp drop
  // out of the set.
  std::set<std::string> found(const std::string& q) {
    std::set<std::string> names;
    const json answer = search(q);
    for (const json& hit : answer["results"]) {
      for (const auto& [name, id] : ids_) {
        if (hit["candidateId"] == id) names.insert(name);
      }
    }
    return names;
  }

  std::map<std::string, std::string> ids_;
};

// Queries without accents find accented text: "mecanico subterranea" matches the third CV. A
// quoted phrase matches only the CV with that exact licence class. "scoop mecanico" finds nothing,
// because every word must occur in one CV.
TEST_F(ServerCvSearch, FindsEveryWordIgnoringCaseAndAccents) {
  const struct {
    std::string q;
    std::set<std::string> found;
  } cases[] = {
      {"jose perez", {"cv-jose.txt"}},
      {"OPERADOR scooptram", {"cv-jose.txt"}},
      {"scoop*", {"cv-jose.txt", "cv-maria-flores.txt"}},
      {R"x("licencia A-IIIb")x", {"cv-jose.txt"}},
      {R"x("licencia A-IIa")x", {"cv-maria-flores.txt"}},
      {"mecanico subterranea", {"cv-luis.txt"}},
      {"flores", {"cv-maria-flores.txt"}},  // in the name and the file name
      {"scoop mecanico", {}},
      {"NOT scoop", {}},  // two plain words, of which "not" is in no CV
  };
  for (const auto& c : cases) EXPECT_EQ(found(c.q), c.found) << c.q;

  // Only the first CV says Scooptram. Its snippet must wrap the word in its original case between
  // the two marker sequences, and rank must be a number.
  const json hits = search("scooptram")["results"];
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_NE(hits[0]["snippet"].get<std::string>().find("\xEE\x80\x80Scooptram\xEE\x80\x81"),
            std::string::npos)
      << hits[0]["snippet"];
  EXPECT_TRUE(hits[0]["rank"].is_number());
}

// Every odd input, including an empty query and a control byte, still gets a 200 with an array of
// results. limit=1 cuts the two scoop* hits to one. Limits of 0, 501, text and -1 are each refused
// with 400. A call without a token gets 401.
TEST_F(ServerCvSearch, AnythingTypedIsAnsweredAndLimitsAreChecked) {
  for (const char* q : {"NEAR(", "\"", "*", "-", "a:b", "(", ")", "OR", "\"scoop", "^scoop",
                        "{scoop}", "scoop AND", "\x01", ""}) {
    EXPECT_TRUE(search(q)["results"].is_array()) << q;
  }
  EXPECT_EQ(search("scoop*", 200, "&limit=1")["results"].size(), 1u);
  for (const char* limit : {"0", "501", "abc", "-1"}) {
    search("scoop", 400, std::string("&limit=") + limit);
  }
  EXPECT_EQ(server_.call("GET", "/api/search/cv?q=scoop", std::nullopt, "").status, 401);
}

// The backup is taken after the mechanic's file is deleted. The restore therefore brings back the
// two scoop CVs but still not "mecanico".
TEST_F(ServerCvSearch, TheIndexFollowsTheRecordsInTheirOwnTransaction) {
  const json c = candidate(state(), ids_["cv-luis.txt"]);
  ASSERT_EQ(call("DELETE", "/api/cv-files/" + c["cvFileId"].get<std::string>()).status, 200);
  EXPECT_EQ(found("mecanico"), std::set<std::string>{});

  const json backup = call("GET", "/api/datacenter/backup").body;
  ASSERT_EQ(call("POST", "/api/datacenter/wipe", json{{"confirm", "BORRAR"}, {"reloadDemo", false}})
                .status,
            200);
  EXPECT_EQ(found("scoop*"), std::set<std::string>{});

  const Reply restored =
      call("POST", "/api/datacenter/restore", json{{"confirm", "RESTAURAR"}, {"backup", backup}});
  ASSERT_EQ(restored.status, 200) << restored.raw;
  EXPECT_EQ(found("scoop*"), (std::set<std::string>{"cv-jose.txt", "cv-maria-flores.txt"}));
  EXPECT_EQ(found("mecanico"), std::set<std::string>{});
}

// An installation whose CVs came before the index: it is built from them, once.
TEST(CvSearchBuild, IndexesTheRecordsAlreadyThere) {
  std::filesystem::path data;
  {
    // The server lives only in this scope. keep_data lets the folder be opened after the scope
    // closes, and the folder is removed by hand at the end.
    TestServer server;
    server.keep_data();
    data = server.data_dir();
    const std::string token = server.sign_up();
    const json s = server.call("GET", "/api/state", std::nullopt, token).body;
    const Reply up = server.upload(token, "cv-rosa.txt", "Rosa Huamán\nOperadora de Scooptram.\n",
                                   {{"positionId", s["positions"][0]["id"].get<std::string>()},
                                    {"sourceId", s["jobBoards"][0]["id"].get<std::string>()}});
    ASSERT_EQ(up.status, 200) << up.raw;
  }
  store::Database db(data / "trevanto.db");
  {
    auto tx = db.write();
    // As before the index: nothing in it.
    tx.exec("INSERT INTO cv_search(cv_search) VALUES ('delete-all')");
    ASSERT_TRUE(store::search_cv_texts(tx, "\"scooptram\"", 10).empty());
    store::build_cv_search(tx);
    // Both words must match. "huaman" without the accent finds the stored "Huamán", so the build
    // folds accents like uploads do.
    const auto hits = store::search_cv_texts(tx, "\"huaman\" \"scooptram\"", 10);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_NE(hits[0].snippet.find("Scooptram"), std::string::npos);
    // The build followed the records; a record deleted afterwards leaves the index as well.
    tx.exec("DELETE FROM cv_files");
    EXPECT_TRUE(store::search_cv_texts(tx, "\"scooptram\"", 10).empty());
  }
  std::filesystem::remove_all(data);
}

}  // namespace
}  // namespace trevanto::server::testing
