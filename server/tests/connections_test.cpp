#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "raw_client.hpp"
#include "test_server.hpp"

namespace trevanto::server::testing {
namespace {

using namespace std::chrono_literals;

std::string head(const std::string& request_line, const std::string& headers) {
  return request_line + "\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" + headers +
         "\r\n";
}

std::string chunked(const std::string& body) {
  std::string out;
  constexpr size_t kChunk = 1 << 20;
  for (size_t at = 0; at < body.size(); at += kChunk) {
    const std::string part = body.substr(at, kChunk);
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", part.size());
    out += size + part + "\r\n";
  }
  return out + "0\r\n\r\n";
}

struct Framing {
  const char* name;
  size_t body_bytes;
  bool chunked;
  const char* extra_headers;
  int status;
};

// The body limit is 17 MiB, for the 15 MiB CVs and their multipart framing.
constexpr size_t kOver = 17 * 1024 * 1024 + 1;

class ServerBodyLimit : public OneServerPerSuite<ServerTest>,
                        public ::testing::WithParamInterface<Framing> {};

// A position whose name is the body: its size decides, not how it is framed.
TEST_P(ServerBodyLimit, AnswersEveryBodyOverTheLimitWith413) {
  const auto& c = GetParam();
  std::string body = R"({"name":")" + std::string(c.body_bytes, 'x') + R"(","area":"Mina"})";
  std::string headers = std::string("Authorization: Bearer ") + token_ + "\r\n" + c.extra_headers;
  headers += c.chunked ? "Transfer-Encoding: chunked\r\n"
                       : "Content-Length: " + std::to_string(body.size()) + "\r\n";
  RawClient client(server_.port());
  client.send(head("POST /api/positions HTTP/1.1", headers) + (c.chunked ? chunked(body) : body));
  EXPECT_EQ(status_of(client.read(10s)), c.status);
}

INSTANTIATE_TEST_SUITE_P(
    OneServer, ServerBodyLimit,
    ::testing::Values(
        Framing{"ChunkedOverTheLimit", kOver, true, "", 413},
        Framing{"LengthOverTheLimit", kOver, false, "", 413},
        Framing{"ChunkedUnderTheLimit", 10, true, "", 200},
        // Compressed, a body's size is known only once unpacked: 17 MiB of gzip hold gigabytes.
        Framing{"Compressed", 10, false, "Content-Encoding: gzip\r\n", 415}),
    [](const auto& info) { return info.param.name; });

ServerConfig quick_deadline() {
  ServerConfig config;
  config.request_head_deadline = 1s;
  return config;
}

// Forty connections from one client drip a header line each every 300 ms, well inside the
// five seconds a read may wait: another client is still answered at once, the dripping
// ones are cut off when their head is a second late, and the one client never holds more
// than its share of connections.
TEST(ServerSlowClients, DrippingHeadersNeitherBlockOthersNorLastPastTheDeadline) {
  TestServer server(quick_deadline());
  std::vector<std::unique_ptr<RawClient>> slow;
  for (int i = 0; i < 40; ++i) {
    slow.push_back(std::make_unique<RawClient>(server.port(), "127.0.0.2"));
    slow.back()->send("GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  }
  httplib::Client other("127.0.0.1", server.port());
  other.set_connection_timeout(2, 0);
  other.set_read_timeout(2, 0);
  const auto asked = Clock::now();
  auto r = other.Get("/api/health");
  ASSERT_TRUE(r) << "another client got no answer";
  EXPECT_EQ(r->status, 200);
  EXPECT_LT(Clock::now() - asked, 1s);

  int refused = 0;
  for (auto& client : slow) {
    if (status_of(client->read(50ms)) == 503) ++refused;
  }
  EXPECT_GT(refused, 0) << "one client held all its forty connections";

  const auto dripping_since = Clock::now();
  bool all_closed = false;
  while (!all_closed && Clock::now() - dripping_since < 4s) {
    all_closed = true;
    for (auto& client : slow) {
      client->send("X-Slow: 1\r\n");
      client->read(10ms);
      all_closed = all_closed && client->closed();
    }
    std::this_thread::sleep_for(300ms);
  }
  EXPECT_TRUE(all_closed) << "a connection dripped its head for four seconds";
}

}  // namespace
}  // namespace trevanto::server::testing
