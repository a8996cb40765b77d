#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "cv_documents.hpp"
#include "domain/state_cache.hpp"
#include "fake_provider.hpp"
#include "gzip_text.hpp"
#include "spreadsheets.hpp"
#include "store/db.hpp"
#include "test_server.hpp"

namespace trevanto::server::testing {
namespace {

using nlohmann::json;

const char* const kLists[] = {"candidates",     "positions",   "jobNeeds",       "jobBoards",
                              "blockedCvFiles", "testCatalog", "aiConversations"};

int64_t id_number(const json& record) {
  return std::stoll(record["id"].get<std::string>());
}

// The client's rule: a list is in ascending id order.
void sort_lists(json& snapshot) {
  for (const char* list : kLists) {
    auto& items = snapshot[list];
    std::stable_sort(items.begin(), items.end(),
                     [](const json& a, const json& b) { return id_number(a) < id_number(b); });
  }
}

// The full snapshot at the delta's `since` with the delta applied: upsert by id, remove by
// id, replace each value.
json applied(json full, const json& delta) {
  for (const auto& [list, records] : delta["upserts"].items()) {
    auto& items = full[list];
    for (const auto& record : records) {
      auto held = std::find_if(items.begin(), items.end(),
                               [&](const json& item) { return item["id"] == record["id"]; });
      if (held == items.end()) {
        items.push_back(record);
      } else {
        *held = record;
      }
    }
  }
  for (const auto& [list, ids] : delta["removals"].items()) {
    auto& items = full[list];
    for (const auto& id : ids) {
      items.erase(std::remove_if(items.begin(), items.end(),
                                 [&](const json& item) { return item["id"] == id; }),
                  items.end());
    }
  }
  for (const auto& [member, value] : delta["values"].items()) full[member] = value;
  full["stateVersion"] = delta["stateVersion"];
  sort_lists(full);
  return full;
}

// The first member where two snapshots differ, to name in a failure.
std::string first_difference(const json& a, const json& b) {
  for (const auto& [member, value] : a.items()) {
    if (!b.contains(member)) return member + " (missing on the right)";
    if (value == b[member]) continue;
    if (!value.is_array()) return member + ": " + value.dump() + " vs " + b[member].dump();
    for (const auto& item : value) {
      auto other = std::find_if(b[member].begin(), b[member].end(),
                                [&](const json& o) { return o["id"] == item["id"]; });
      if (other == b[member].end()) return member + " " + item["id"].dump() + " only on the left";
      if (*other != item) {
        for (const auto& [field, v] : item.items()) {
          if ((*other)[field] != v) {
            return member + " " + item["id"].dump() + "." + field + ": " + v.dump() + " vs " +
                   (*other)[field].dump();
          }
        }
      }
    }
    return member + ": lists differ in length or order";
  }
  for (const auto& [member, value] : b.items()) {
    if (!a.contains(member)) return member + " (missing on the left)";
  }
  return "";
}

Reply with_since(const TestServer& server, const std::string& token, const std::string& method,
                 const std::string& path, const std::string& body, int64_t since) {
  return server.send(method, path, body, token, {{"X-Trevanto-Since", std::to_string(since)}});
}

// What a stream of changes brought: its answer's type and status, and each line.
struct Streamed {
  int status = 0;
  std::string type;
  std::vector<json> lines;
  std::string body;  // when it was not a stream
  std::chrono::milliseconds took{0};
};

Streamed stream_state(int port, const std::string& token, const std::string& query) {
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(60, 0);
  Streamed out;
  std::string pending;
  const auto started = std::chrono::steady_clock::now();
  auto r = client.Get(
      "/api/state?" + query, {{"Authorization", "Bearer " + token}},
      [&](const httplib::Response& res) {
        out.type = res.get_header_value("Content-Type");
        return true;
      },
      [&](const char* data, size_t size) {
        if (out.type != "application/x-ndjson") {
          out.body.append(data, size);
          return true;
        }
        pending.append(data, size);
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
          out.lines.push_back(json::parse(pending.substr(0, end)));
          pending.erase(0, end + 1);
        }
        return true;
      });
  out.took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  if (r) out.status = r->status;
  EXPECT_EQ(pending, "") << "a line cut short";
  return out;
}

// Another user's window watching through streams of changes: each line applied to what it
// holds, the whole snapshot taken when the server cannot tell (after a restore or a wipe).
class StreamWatch {
 public:
  StreamWatch(int port, std::string token, json start)
      : client_("127.0.0.1", port), token_(std::move(token)), held_(std::move(start)) {
    client_.set_read_timeout(60, 0);
    thread_ = std::thread([this] { run(); });
  }
  ~StreamWatch() {
    stop_ = true;
    client_.stop();
    thread_.join();
  }

  // What the watch holds once it has reached `version`, or nothing after ten seconds.
  std::optional<json> at(int64_t version) {
    std::unique_lock lock(mutex_);
    if (!moved_.wait_for(lock, std::chrono::seconds(10),
                         [&] { return held_["stateVersion"].get<int64_t>() >= version; })) {
      return std::nullopt;
    }
    return held_;
  }
  std::string faults() {
    std::lock_guard lock(mutex_);
    return faults_;
  }

 private:
  void run() {
    while (!stop_) {
      std::string since;
      {
        std::lock_guard lock(mutex_);
        since = held_["stateVersion"].dump();
      }
      bool streamed = false;
      std::string body, pending;
      auto r = client_.Get(
          "/api/state?since=" + since + "&wait=30&stream=1", {{"Authorization", "Bearer " + token_}},
          [&](const httplib::Response& res) {
            streamed = res.get_header_value("Content-Type") == "application/x-ndjson";
            return true;
          },
          [&](const char* data, size_t size) {
            (streamed ? pending : body).append(data, size);
            for (size_t end; streamed && (end = pending.find('\n')) != std::string::npos;) {
              take(json::parse(pending.substr(0, end)));
              pending.erase(0, end + 1);
            }
            return !stop_;
          });
      if (stop_) return;
      if (!r || (r->status != 200 && r->status != 304)) {
        fault("a stream failed: " + (r ? std::to_string(r->status) : std::string("no answer")));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      } else if (r->status == 200 && !streamed) {
        json answer = json::parse(body);
        if (answer.contains("since")) {
          take(answer);
        } else {
          std::lock_guard lock(mutex_);
          held_ = std::move(answer);
          sort_lists(held_);
          moved_.notify_all();
        }
      }
    }
  }
  void take(const json& delta) {
    std::lock_guard lock(mutex_);
    if (delta["since"] != held_["stateVersion"]) {
      faults_ += "a line from " + delta["since"].dump() + " on " + held_["stateVersion"].dump() + "; ";
      return;
    }
    held_ = applied(held_, delta);
    moved_.notify_all();
  }
  void fault(const std::string& what) {
    std::lock_guard lock(mutex_);
    faults_ += what + "; ";
  }

  httplib::Client client_;
  std::string token_;
  std::mutex mutex_;
  std::condition_variable moved_;
  json held_;
  std::string faults_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class StateDeltas : public ServerTest {
 protected:
  // The stand-in provider answers every classification and every chat question alike.
  StateDeltas()
      : ServerTest(FakeAi{"sk-prueba", [](FakeProvider& f) {
          f.script("meta-llama/llama-3.3-70b-instruct:free",
                   {FakeProvider::json_answer({{"aptitudeScore", 74},
                                               {"reason", "Cumple la experiencia."},
                                               {"strengths", {"Licencia A-IIIb"}},
                                               {"observations", json::array()},
                                               {"appliedCriteria", {"Experiencia mínima"}},
                                               {"answer", "Sí, tiene licencia A-IIIb."}})});
        }}) {}

  json full() const {
    const Reply r = call("GET", "/api/state");
    EXPECT_EQ(r.status, 200);
    return r.body;
  }

  // The whole snapshot as a client taking gzip gets it: packed from blocks kept across
  // versions, of which only the touched ones were packed again.
  json full_packed() const {
    httplib::Client client("127.0.0.1", server_.port());
    client.set_decompress(false);
    auto r = client.Get("/api/state", {{"Authorization", "Bearer " + token_}, {"Accept-Encoding", "gzip"}});
    if (!r || r->status != 200) {
      ADD_FAILURE() << "the packed snapshot was not answered";
      return {};
    }
    EXPECT_EQ(r->get_header_value("Content-Encoding"), "gzip");
    return json::parse(inflate_gzip(r->body));
  }

  // The queue is done: nothing waits or is being classified.
  void await_quiet_queue() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      const json q = call("GET", "/api/ai/queue").body;
      if (q.value("queued", 1) == 0 && q.value("processing", 1) == 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "the AI queue did not settle";
  }

  // The snapshot as a server that has just started would build it, read cold from the same
  // database: what the cache keeps after any sequence of changes must be the same.
  json cold() const {
    store::Database db(server_.data_dir() / "trevanto.db");
    store::CvStore files(server_.data_dir());
    ServerConfig config;
    config.ai_api_key = "sk-prueba";
    StateCache cache(config, files);
    auto tx = db.read();
    cache.refresh(tx);
    const json served = full();
    Actor actor;
    actor.user_id = std::stoll(served["currentUser"]["id"].get<std::string>());
    actor.full_name = served["currentUser"]["fullName"];
    actor.job_title = served["currentUser"]["jobTitle"];
    actor.is_admin = served["currentUser"]["isAdmin"];
    return json::parse(cache.full(actor));
  }

  // The law after one call sent with the version `before` holds: its delta applied to
  // `before` is the snapshot at the delta's version; every version since `since_list`
  // answers a delta that brings it to now; and the served snapshot is the cold one.
  void check(const std::string& what, const json& before, const Reply& answer,
             const std::vector<json>& earlier) {
    SCOPED_TRACE(what);
    await_quiet_queue();
    const json now = full();
    const json packed = full_packed();
    EXPECT_TRUE(packed == now) << "the packed snapshot differs: " << first_difference(packed, now);
    if (answer.body.contains("stateDelta")) {
      const json& delta = answer.body["stateDelta"];
      EXPECT_EQ(delta["since"], before["stateVersion"]);
      if (delta["stateVersion"] == now["stateVersion"]) {
        const json result = applied(before, delta);
        EXPECT_TRUE(result == now) << first_difference(result, now);
      }
    }
    for (const json& then : earlier) {
      const Reply r = call("GET", "/api/state?since=" + then["stateVersion"].dump());
      if (then["stateVersion"] == now["stateVersion"]) {
        EXPECT_EQ(r.status, 304);
        continue;
      }
      ASSERT_EQ(r.status, 200) << r.raw;
      if (!r.body.contains("since")) {
        EXPECT_TRUE(r.body == now) << "a whole snapshot answered for a delta: "
                                   << first_difference(r.body, now);
        continue;
      }
      const json result = applied(then, r.body);
      EXPECT_TRUE(result == now) << "since " << then["stateVersion"] << ": "
                                 << first_difference(result, now);
    }
    const json fresh = cold();
    json served = now;
    fresh.at("stateVersion");  // present in both; the cold cache numbers its own
    served["stateVersion"] = fresh["stateVersion"];
    EXPECT_TRUE(served == fresh) << "the kept snapshot differs from one read cold: "
                                 << first_difference(served, fresh);
  }

  Reply send(const json& before, const std::string& method, const std::string& path,
             const json& body = json::object()) const {
    return with_since(server_, token_, method, path, body.dump(),
                      before["stateVersion"].get<int64_t>());
  }
};

TEST_F(StateDeltas, VersionsGrowAndSurviveRestarts) {
  const json first = full();
  ASSERT_TRUE(first["stateVersion"].is_number_integer());
  EXPECT_EQ(call("GET", "/api/state?since=" + first["stateVersion"].dump()).status, 304);
  const Reply changed = send(first, "PATCH", "/api/settings", json{{"companyName", "Minera Sur"}});
  ASSERT_EQ(changed.status, 200) << changed.raw;
  ASSERT_TRUE(changed.body.contains("stateDelta")) << changed.raw;
  EXPECT_FALSE(changed.body.contains("state"));
  const json& delta = changed.body["stateDelta"];
  EXPECT_GT(delta["stateVersion"].get<int64_t>(), first["stateVersion"].get<int64_t>());
  EXPECT_EQ(delta["values"]["companyName"], "Minera Sur");
  EXPECT_EQ(delta["upserts"], json::object()) << "a settings change touches no record";

  // Without the header the answer is the whole snapshot, as before.
  const Reply plain = call("PATCH", "/api/settings", json{{"companyName", "Minera Norte"}});
  ASSERT_TRUE(plain.body.contains("state"));
  EXPECT_GT(plain.body["state"]["stateVersion"].get<int64_t>(),
            delta["stateVersion"].get<int64_t>());

  // Versions a client cannot have, or malformed ones.
  const struct {
    std::string query;
    int status;
    bool whole;
  } cases[] = {
      {"since=0", 200, true},
      {"since=999999999", 200, true},
      {"since=abc", 400, false},
      {"since=-1", 400, false},
      {"since=" + first["stateVersion"].dump() + "&wait=31", 400, false},
      {"since=" + first["stateVersion"].dump() + "&wait=x", 400, false},
  };
  for (const auto& c : cases) {
    const Reply r = call("GET", "/api/state?" + c.query);
    EXPECT_EQ(r.status, c.status) << c.query << " " << r.raw;
    if (c.whole) {
      EXPECT_FALSE(r.body.contains("since")) << c.query;
      EXPECT_TRUE(r.body.contains("candidates")) << c.query;
    }
  }
}

// The packed snapshot keeps blocks of records between versions; the first record of a list
// is the one written without a comma before it. When it goes and the next one sits in a
// block packed earlier, that block must be packed again.
TEST_F(StateDeltas, PackedSnapshotStaysWholeWhenAListsFirstRecordGoes) {
  const auto remove = [&](const std::string& id) {
    const Reply gone = call("DELETE", "/api/recruitment/tests/" + id);
    ASSERT_EQ(gone.status, 200) << gone.raw;
  };
  for (const json& test : full()["testCatalog"]) remove(test["id"]);
  std::vector<std::string> ids;
  for (int64_t i = 0; i < StateCache::kBlockIds + 2; ++i) {
    const Reply made = call("POST", "/api/recruitment/tests",
                            json{{"name", "Prueba " + std::to_string(i)}, {"questions", {"¿Qué es un PETAR?"}}});
    ASSERT_EQ(made.status, 200) << made.raw;
    ids.push_back(made.body["test"]["id"]);
  }
  // Only the first and the last are left, far enough apart to be packed in different blocks.
  for (size_t i = 1; i + 1 < ids.size(); ++i) remove(ids[i]);
  EXPECT_EQ(full_packed(), full());
  remove(ids.front());
  const json now = full();
  ASSERT_EQ(now["testCatalog"].size(), 1u);
  EXPECT_EQ(full_packed(), now);
}

TEST_F(StateDeltas, HeldRequestAnswersWhenAChangeCommits) {
  const json first = full();
  const std::string since = first["stateVersion"].dump();
  // Nothing changes: the held request ends as a 304 after its wait.
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(call("GET", "/api/state?since=" + since + "&wait=1").status, 304);
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900));

  Reply held;
  std::thread waiter([&] { held = call("GET", "/api/state?since=" + since + "&wait=20"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto changed_at = std::chrono::steady_clock::now();
  ASSERT_EQ(call("PATCH", "/api/settings", json{{"hrChiefName", "Rosa Quispe"}}).status, 200);
  waiter.join();
  EXPECT_LT(std::chrono::steady_clock::now() - changed_at, std::chrono::seconds(5));
  ASSERT_EQ(held.status, 200) << held.raw;
  EXPECT_EQ(held.body["since"].dump(), since);
  EXPECT_EQ(held.body["values"]["hrChiefName"], "Rosa Quispe");
}

// A delta carries the user's own record only when it spans an account change: the windows
// one change wakes are answered one and the same text, packed once.
TEST_F(StateDeltas, OwnRecordTravelsOnlyWithAnAccountChange) {
  const std::string other = server_.sign_up("luis@minera.pe");
  ASSERT_FALSE(other.empty());
  const auto since = [&](const std::string& token) {
    return server_.call("GET", "/api/state", std::nullopt, token).body["stateVersion"].dump();
  };
  const std::string before = since(token_);
  ASSERT_EQ(call("PATCH", "/api/settings", json{{"hrChiefName", "Rosa Quispe"}}).status, 200);
  const Reply mine = call("GET", "/api/state?since=" + before);
  const Reply theirs =
      server_.call("GET", "/api/state?since=" + before, std::nullopt, other);
  ASSERT_EQ(mine.status, 200) << mine.raw;
  EXPECT_FALSE(mine.body["values"].contains("currentUser")) << mine.raw;
  EXPECT_EQ(mine.raw, theirs.raw);

  // The administrator makes the other user one too: that user's next delta says so, and
  // the administrator's own carries the administrator's record.
  const std::string after = since(other);
  std::string id;
  for (const json& user : call("GET", "/api/users").body) {
    if (user["email"] == "luis@minera.pe") id = user["id"].get<std::string>();
  }
  ASSERT_FALSE(id.empty());
  ASSERT_EQ(call("PATCH", "/api/users/" + id, json{{"isAdmin", true}}).status, 200);
  const Reply told = server_.call("GET", "/api/state?since=" + after, std::nullopt, other);
  ASSERT_EQ(told.status, 200) << told.raw;
  EXPECT_EQ(told.body["values"]["currentUser"]["id"], id);
  EXPECT_EQ(told.body["values"]["currentUser"]["isAdmin"], true);
  const Reply own = call("GET", "/api/state?since=" + after);
  ASSERT_EQ(own.status, 200) << own.raw;
  EXPECT_EQ(own.body["values"]["currentUser"]["fullName"], "Ana Torres");
  EXPECT_NE(own.body["values"]["currentUser"]["id"], id);
}

// A held request asked to stream carries every change as a line of its own, each a delta
// from the line before, until its time is up; one behind from the start gets what it missed
// at once; one the server cannot tell what changed is answered the whole snapshot.
TEST_F(StateDeltas, StreamCarriesEveryChangeUntilItsTimeIsUp) {
  const json first = full();
  const std::string since = first["stateVersion"].dump();
  Streamed streamed;
  std::thread window([&] {
    streamed = stream_state(server_.port(), token_, "since=" + since + "&wait=3&stream=1");
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (const char* name : {"Rosa Quispe", "Luis Mamani", "Ana Flores"}) {
    ASSERT_EQ(call("PATCH", "/api/settings", json{{"hrChiefName", name}}).status, 200);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  window.join();
  EXPECT_EQ(streamed.status, 200);
  EXPECT_EQ(streamed.type, "application/x-ndjson");
  EXPECT_GE(streamed.took, std::chrono::milliseconds(2500)) << "ended before its time";
  ASSERT_FALSE(streamed.lines.empty());
  json held = first;
  sort_lists(held);
  for (const json& line : streamed.lines) {
    ASSERT_EQ(line["since"], held["stateVersion"]) << "a line that does not follow the one before";
    held = applied(held, line);
  }
  json now = full();
  sort_lists(now);
  EXPECT_TRUE(held == now) << first_difference(held, now);
  EXPECT_EQ(held["hrChiefName"], "Ana Flores");

  // Behind from the start: the first line is what it missed, at once.
  const Streamed behind = stream_state(server_.port(), token_, "since=" + since + "&wait=1&stream=1");
  ASSERT_EQ(behind.type, "application/x-ndjson");
  ASSERT_EQ(behind.lines.size(), 1u);
  EXPECT_EQ(behind.lines[0]["since"].dump(), since);
  EXPECT_EQ(behind.lines[0]["values"]["hrChiefName"], "Ana Flores");

  // A version it cannot tell from: the whole snapshot, as without the stream.
  const Streamed unknown = stream_state(server_.port(), token_, "since=1&wait=1&stream=1");
  EXPECT_EQ(unknown.status, 200);
  EXPECT_TRUE(unknown.type.starts_with("application/json")) << unknown.type;
  EXPECT_TRUE(json::parse(unknown.body).contains("candidates"));
}

// A stream outlives the sign-in check it began with: when the session ends or the account is
// switched off, it carries nothing more.
TEST_F(StateDeltas, StreamEndsWithItsSession) {
  const std::string other = server_.sign_up("luis@minera.pe");
  std::string id;
  for (const json& user : call("GET", "/api/users").body) {
    if (user["email"] == "luis@minera.pe") id = user["id"].get<std::string>();
  }
  ASSERT_FALSE(id.empty());
  const struct {
    std::string how;
    std::function<void()> end;
  } cases[] = {
      {"signed out", [&] {
         ASSERT_EQ(server_.call("POST", "/api/auth/logout", json::object(), other).status, 204);
       }},
      {"switched off", [&] {
         ASSERT_EQ(call("PATCH", "/api/users/" + id, json{{"isActive", false}}).status, 200);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    // Signed out, the account signs in again for the next case, while still active.
    const std::string token = c.how == "signed out" ? other : sign_in("luis@minera.pe");
    const std::string since =
        server_.call("GET", "/api/state", std::nullopt, token).body["stateVersion"].dump();
    Streamed streamed;
    std::thread window([&] {
      streamed = stream_state(server_.port(), token, "since=" + since + "&wait=20&stream=1");
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(call("PATCH", "/api/settings", json{{"hrChiefName", "Antes " + c.how}}).status, 200);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    c.end();
    ASSERT_EQ(call("PATCH", "/api/settings", json{{"hrChiefName", "Después " + c.how}}).status, 200);
    window.join();
    EXPECT_LT(streamed.took, std::chrono::seconds(10)) << "went on after the session ended";
    ASSERT_EQ(streamed.type, "application/x-ndjson");
    ASSERT_FALSE(streamed.lines.empty());
    for (const json& line : streamed.lines) {
      EXPECT_NE(line["values"].value("hrChiefName", ""), "Después " + c.how) << line.dump();
    }
    EXPECT_EQ(streamed.lines[0]["values"]["hrChiefName"], "Antes " + c.how);
  }
}

// An office's windows each hold a request open for others' changes, all from one address:
// they wait apart from the working connections, so the calls of the day still go through,
// and one change answers every one of them.
TEST_F(StateDeltas, TwoHundredWaitingWindowsLeaveRoomForWork) {
  const std::string since = full()["stateVersion"].dump();
  constexpr int kWindows = 200;
  std::vector<Reply> held(kWindows);
  std::vector<std::thread> windows;
  std::atomic<int> refused{0};
  for (int i = 0; i < kWindows; ++i) {
    windows.emplace_back([&, i] {
      // A refused window tries again, as the interface's poll does.
      for (int attempt = 0; attempt < 50; ++attempt) {
        held[i] = call("GET", "/api/state?since=" + since + "&wait=25");
        if (held[i].status != 503 && held[i].status != 0) return;
        ++refused;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // The day's work: reads and a change, each answered.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(call("GET", "/api/audit").status, 200) << i;
  ASSERT_EQ(call("PATCH", "/api/settings", json{{"hrChiefName", "Rosa Quispe"}}).status, 200);
  for (auto& w : windows) w.join();
  int told = 0;
  for (const Reply& r : held) {
    told += r.status == 200 && r.body["values"]["hrChiefName"] == "Rosa Quispe";
  }
  EXPECT_EQ(told, kWindows) << refused << " refusals on the way";
}

// Every kind of change, in a seeded random order, with the law checked after each.
TEST_F(StateDeltas, LawHoldsThroughRandomChanges) {
  const unsigned seed = 20261214;
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  auto pick = [&](const json& list) -> json {
    if (list.empty()) return nullptr;
    return list[std::uniform_int_distribution<size_t>(0, list.size() - 1)(random)];
  };
  auto word = [&] {
    static const char* const words[] = {"Ana", "Luis", "Rosa", "José", "Pérez", "Quispe",
                                        "Mamani", "Huamán", "Torres", "Flores"};
    return std::string(words[random() % 10]);
  };
  const std::string other = sign_in("luis@minera.pe");
  const auto seen_by_other = [&] {
    json snapshot = server_.call("GET", "/api/state", std::nullopt, other).body;
    sort_lists(snapshot);
    return snapshot;
  };
  // That user's window follows every step through streams of changes.
  StreamWatch watch(server_.port(), other, seen_by_other());
  std::vector<json> earlier;
  std::string test_id;
  int uploads = 0;

  using Step = std::function<Reply(const json&)>;
  const std::vector<std::pair<std::string, Step>> kinds = {
      {"upload", [&](const json& s) {
         const json pos = pick(s["positions"]);
         const json src = pick(s["jobBoards"]);
         const std::string name = word() + " " + word();
         // Some uploads repeat a person's e-mail: a possible duplicate for others.
         const std::string mail = "p" + std::to_string(random() % 6) + "@correo.pe";
         const std::string n = std::to_string(++uploads);
         return server_.form(token_, "/api/cv-files", "cv-" + n + ".txt",
                             name + "\n" + mail + "\nOperador de scoop, licencia A-IIIb.\n" + n,
                             {{"positionId", pos.value("id", "")},
                              {"sourceId", src.value("id", "")},
                              {"origin", "app"}});
       }},
      {"register", [&](const json& s) {
         return send(s, "POST", "/api/candidates",
                     json{{"fullName", word() + " " + word()},
                          {"positionId", pick(s["positions"])["id"]},
                          {"sourceId", pick(s["jobBoards"])["id"]},
                          {"career", "Ingeniería de Minas"},
                          {"email", "p" + std::to_string(random() % 6) + "@correo.pe"}});
       }},
      {"decision", [&](const json& s) {
         const json c = pick(s["candidates"]);
         if (c.is_null()) return Reply{};
         static const char* const decisions[] = {"Aprobado", "Rechazado", "Contratado",
                                                 "Pendiente de revisión"};
         return send(s, "POST", "/api/candidates/" + c["id"].get<std::string>() + "/decision",
                     json{{"decision", decisions[random() % 4]},
                          {"managerScore", static_cast<int>(random() % 100)},
                          {"managerNotes", word()},
                          {"requirementId", nullptr},
                          {"teachAi", false},
                          {"criterionTitle", nullptr},
                          {"criterionRule", nullptr},
                          {"criterionWeight", "Importante"},
                          {"isCorrection", false},
                          {"wrongAiAssumption", nullptr}});
       }},
      {"person", [&](const json& s) {
         const json c = pick(s["candidates"]);
         if (c.is_null()) return Reply{};
         return send(s, "PATCH", "/api/persons/" + c["personId"].get<std::string>(),
                     json{{"fullName", word() + " " + word()},
                          {"phone", std::to_string(900000000 + random() % 99999)},
                          {"email", "p" + std::to_string(random() % 6) + "@correo.pe"}});
       }},
      {"merge", [&](const json& s) {
         const json a = pick(s["candidates"]);
         const json b = pick(s["candidates"]);
         if (a.is_null() || a["personId"] == b["personId"]) return Reply{};
         return send(s, "POST", "/api/persons/" + a["personId"].get<std::string>() + "/merge",
                     json{{"otherPersonId", b["personId"]}});
       }},
      {"move", [&](const json& s) {
         const json c = pick(s["candidates"]);
         if (c.is_null() || c["cvFileId"].is_null()) return Reply{};
         return send(s, "PATCH", "/api/cv-files/" + c["cvFileId"].get<std::string>(),
                     json{{"positionId", pick(s["positions"])["id"]},
                          {"sourceId", pick(s["jobBoards"])["id"]}});
       }},
      {"delete cv", [&](const json& s) {
         const json c = pick(s["candidates"]);
         if (c.is_null() || c["cvFileId"].is_null()) return Reply{};
         return send(s, "DELETE", "/api/cv-files/" + c["cvFileId"].get<std::string>());
       }},
      {"unblock", [&](const json& s) {
         const json b = pick(s["blockedCvFiles"]);
         if (b.is_null()) return Reply{};
         return send(s, "DELETE", "/api/cv-files/blocked/" + b["id"].get<std::string>());
       }},
      {"new position", [&](const json& s) {
         return send(s, "POST", "/api/positions",
                     json{{"name", "Puesto " + word() + " " + std::to_string(random() % 1000)},
                          {"area", "Mina"},
                          {"parentId", pick(s["positions"])["id"]}});
       }},
      {"rename position", [&](const json& s) {
         const json p = pick(s["positions"]);
         return send(s, "PATCH", "/api/positions/" + p["id"].get<std::string>(),
                     json{{"name", "Cargo " + word() + " " + std::to_string(random() % 1000)}});
       }},
      {"delete position", [&](const json& s) {
         const json p = pick(s["positions"]);
         return send(s, "DELETE", "/api/positions/" + p["id"].get<std::string>());
       }},
      {"requirement", [&](const json& s) {
         return send(s, "POST", "/api/requirements",
                     json{{"positionId", pick(s["positions"])["id"]},
                          {"quantity", static_cast<int>(1 + random() % 3)},
                          {"urgency", "Media"}});
       }},
      {"requirement status", [&](const json& s) {
         const json r = pick(s["jobNeeds"]);
         if (r.is_null()) return Reply{};
         static const char* const statuses[] = {"Abierto", "Cubierto", "Cancelado"};
         return send(s, "PATCH", "/api/requirements/" + r["id"].get<std::string>(),
                     json{{"status", statuses[random() % 3]}});
       }},
      {"proposal", [&](const json& s) {
         const json r = pick(s["jobNeeds"]);
         if (r.is_null()) return Reply{};
         return send(s, "POST",
                     "/api/sources/" + pick(s["jobBoards"])["id"].get<std::string>() + "/proposals",
                     json{{"requirementId", r["id"]}});
       }},
      {"catalogue test", [&](const json& s) {
         const Reply r = send(s, "POST", "/api/recruitment/tests",
                              json{{"name", "Prueba " + word() + std::to_string(random() % 100)},
                                   {"questions", {"¿Qué es un PETAR?", "¿Quién autoriza?"}}});
         if (r.status == 200) test_id = r.body["test"]["id"];
         return r;
       }},
      {"solved test", [&](const json& s) {
         const json c = pick(s["candidates"]);
         if (c.is_null() || test_id.empty()) return Reply{};
         return server_.form(token_, "/api/recruitment/tests/upload-excel", "resuelto.csv",
                             make_csv({{"N°", "Pregunta", "Respuesta"},
                                       {"1", "¿Qué es un PETAR?", "Permiso de trabajo"},
                                       {"2", "¿Quién autoriza?", ""}},
                                      ';'),
                             {{"candidateId", c["id"].get<std::string>()},
                              {"testId", test_id},
                              {"testName", "Prueba"}});
       }},
      {"psych test", [&](const json& s) {
         const json c = pick(s["candidates"]);
         if (c.is_null()) return Reply{};
         return send(s, "POST", "/api/recruitment/psych-tests/send",
                     json{{"candidateId", c["id"]}, {"testBatteryName", "Seguridad HSEC"}});
       }},
      {"chat", [&](const json& s) {
         const json c = pick(s["candidates"]);
         if (c.is_null()) return Reply{};
         return send(s, "POST", "/api/ai/assistant-chat",
                     json{{"candidateId", c["id"]}, {"message", "¿Tiene licencia?"}});
       }},
      {"reclassify", [&](const json& s) {
         const json c = pick(s["candidates"]);
         if (c.is_null()) return Reply{};
         return send(s, "POST", "/api/candidates/" + c["id"].get<std::string>() + "/reclassify");
       }},
      {"settings", [&](const json& s) {
         return send(s, "PATCH", "/api/settings",
                     json{{"companyName", "Minera " + word()},
                          {"aiPreapproveThreshold", static_cast<int>(50 + random() % 45)}});
       }},
      {"another user's change", [&](const json& s) {
         const json c = pick(s["candidates"]);
         if (c.is_null()) return Reply{};
         // Its answer is that user's: only what others see next is checked.
         return server_.call("PATCH", "/api/persons/" + c["personId"].get<std::string>(),
                             json{{"phone", "955000111"}}, other);
       }},
      {"restore", [&](const json& s) {
         const json backup = call("GET", "/api/datacenter/backup").body;
         return send(s, "POST", "/api/datacenter/restore",
                     json{{"confirm", "RESTAURAR"}, {"backup", backup}});
       }},
      {"wipe", [&](const json& s) {
         return send(s, "POST", "/api/datacenter/wipe",
                     json{{"confirm", "BORRAR"}, {"reloadDemo", true}});
       }},
  };

  // Rare kinds (a wipe empties everything) come less often than the everyday ones.
  std::vector<size_t> weights;
  for (const auto& [name, step] : kinds) {
    weights.push_back(name == "wipe" || name == "restore" ? 1 : name == "upload" ? 12 : 5);
  }
  std::discrete_distribution<size_t> kind_of(weights.begin(), weights.end());
  std::map<std::string, int> answered;
  std::map<std::string, std::string> last_refusal;
  // Each kind once in order (a day's work from upload to wipe), then at random.
  const size_t in_order = kinds.size();
  for (size_t n = 0; n < in_order + 220 && !HasFatalFailure(); ++n) {
    await_quiet_queue();
    const json before = full();
    const auto& [name, step] = kinds[n < in_order ? n : kind_of(random)];
    const Reply r = step(before);
    if (r.status == 0) continue;  // nothing to do it on
    if (r.status == 200) {
      ++answered[name];
    } else {
      last_refusal[name] = std::to_string(r.status) + " " + r.raw.substr(0, 200);
    }
    check(std::to_string(n) + ": " + name + " → " + std::to_string(r.status), before, r,
          earlier);
    const json truth = seen_by_other();
    const auto watched = watch.at(truth["stateVersion"].get<int64_t>());
    ASSERT_TRUE(watched) << n << ": the stream never brought version " << truth["stateVersion"];
    EXPECT_TRUE(*watched == truth) << n << ": the streamed snapshot differs: "
                                   << first_difference(*watched, truth);
    earlier.push_back(before);
    if (earlier.size() > 4) earlier.erase(earlier.begin());
  }
  EXPECT_EQ(watch.faults(), "");
  // Each kind was carried out at least once, so none went untested by accident.
  for (const auto& [name, step] : kinds) {
    EXPECT_GT(answered[name], 0) << name << " never succeeded: " << last_refusal[name];
  }
}

}  // namespace
}  // namespace trevanto::server::testing
