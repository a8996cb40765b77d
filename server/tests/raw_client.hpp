#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

#include "test_server.hpp"

namespace trevanto::server::testing {

using Clock = std::chrono::steady_clock;

// A connection written byte for byte, from a loopback address of the test's choosing
// (127.0.0.2 stands for another client).
class RawClient {
 public:
  RawClient(int port, const char* from = "127.0.0.1") {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from, &local.sin_addr);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0;
  }
  ~RawClient() { ::close(fd_); }

  bool send(const std::string& bytes) {
    size_t at = 0;
    while (connected_ && at < bytes.size()) {
      ssize_t n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return false;
      at += static_cast<size_t>(n);
    }
    return connected_;
  }
  // What the server sends until it closes the connection or `wait` passes, or, with a
  // `marker`, until that has come: the rest stays unread.
  std::string read(std::chrono::milliseconds wait, const std::string& marker = {}) {
    std::string got;
    const auto until = Clock::now() + wait;
    char buffer[4096];
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
      pollfd p{fd_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return got;
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) {
        closed_ = true;
        return got;
      }
      got.append(buffer, static_cast<size_t>(n));
      if (!marker.empty() && got.find(marker) != std::string::npos) return got;
    }
  }
  bool closed() const { return closed_; }

 private:
  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
};

// The status of an HTTP/1.1 answer; 0 when there is none.
inline int status_of(const std::string& answer) {
  return answer.starts_with("HTTP/1.1 ") && answer.size() >= 12 ? std::stoi(answer.substr(9, 3))
                                                                 : 0;
}

// One JSON request from the loopback address `from`, answered on a connection of its own.
inline Reply request_from(const char* from, int port, const std::string& method,
                          const std::string& path, const nlohmann::json& body = nullptr) {
  const std::string text = body.is_null() ? "" : body.dump();
  RawClient client(port, from);
  client.send(method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
              "Content-Type: application/json\r\nContent-Length: " +
              std::to_string(text.size()) + "\r\n\r\n" + text);
  const std::string answer = client.read(std::chrono::seconds(30));
  Reply reply;
  reply.status = status_of(answer);
  const size_t end_of_head = answer.find("\r\n\r\n");
  reply.raw = end_of_head == std::string::npos ? "" : answer.substr(end_of_head + 4);
  reply.body = nlohmann::json::parse(reply.raw, nullptr, false);
  return reply;
}

}  // namespace trevanto::server::testing
