#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "http/tls.hpp"

namespace trevanto::server::http {

// What one connection may take from the server.
struct ConnectionLimits {
  size_t max_connections = 128;
  // Browsers open six connections to a host; the rest leaves room for the windows of an
  // office behind one address (their held requests count apart, under `max_waiting`).
  size_t per_address = 32;
  // A request line and its headers, from its first byte; then the whole request, body too.
  std::chrono::milliseconds head_deadline{10'000};
  // A TLS client must finish its handshake within this span from its first byte.
  std::chrono::milliseconds handshake_deadline{10'000};
  std::chrono::milliseconds request_deadline{300'000};
  size_t max_head_bytes = 64 * 1024;
  size_t max_body_bytes = 0;
  // Between requests on a kept connection, and between two reads or writes inside one.
  std::chrono::milliseconds idle = std::chrono::seconds(5);
  size_t requests_per_connection = 100;
  // Requests held open until the data changes (a window waiting for others' changes) are
  // counted apart: they cost a sleeping thread, not work, and an office of windows behind
  // one address each keeps one.
  size_t max_waiting = 1024;
  // Peers whose connections are not limited per address: proxies that bring many clients
  // through one address.
  std::set<std::string> trusted_proxies;
};

// The library's routes and handlers, served from an accept loop of our own. The library's
// loop hands every connection to a fixed pool of eight threads and lets each read go on as
// long as a byte comes every five seconds, so a few connections dripping one header line at
// a time stop it from answering anyone. Here every connection has its own thread, a request
// must arrive whole within its deadlines, and one client address holds at most
// `per_address` connections; a connection past a limit is answered 503 and closed. The body
// limit holds however the body is framed (the library checks Content-Length only): a
// request that sends more is answered 413.
class Listener : public httplib::Server {
 public:
  explicit Listener(ConnectionLimits limits);
  ~Listener() override;

  // Binds `host`; port 0 picks a free one. Returns the port, or -1.
  int open(const std::string& host, int port);
  // Accepts connections until close(); call after open().
  void serve();
  // Stops accepting, ends the open connections and waits for their threads.
  void close();
  bool serving() const { return serving_; }

  // Serves HTTPS only from now on: every connection must begin with a TLS handshake.
  void use_tls(std::shared_ptr<TlsCredentials> credentials) { tls_ = std::move(credentials); }
  // Asks the accept loop to read the certificate and key again; safe from a signal handler.
  void reload_tls() { reload_requested_ = true; }

  // Whether the body of the request this thread is answering went past the limit: the
  // library then reports a failed read (400), which the error handler turns into 413.
  static bool request_too_large();

  // Called by a handler on this thread before and after it waits for a change: while it
  // waits its connection counts against `max_waiting` instead of the connection limits.
  // False when too many wait already; the handler then answers without waiting.
  static bool waiting_for_change(bool waiting);
  // The socket of the connection this thread is answering on, or -1.
  static int current_socket();

  // The library keeps one pre-routing handler, and the listener's own is needed for its
  // limits: a server's further check goes here, run once the listener lets a request on.
  void then_before_routing(HandlerWithResponse next) { before_routing_ = std::move(next); }

 private:
  class Connection;
  void run_connection(int fd, std::string address, int port);
  void reload_if_asked();

  static thread_local Connection* current_;
  struct Current {
    Listener* listener = nullptr;
    const std::string* address = nullptr;
    bool waiting = false;
  };
  static thread_local Current here_;

  ConnectionLimits limits_;
  HandlerWithResponse before_routing_;
  int listen_fd_ = -1;
  std::atomic<bool> serving_{false};
  std::atomic<bool> closing_{false};
  std::shared_ptr<TlsCredentials> tls_;
  std::atomic<bool> reload_requested_{false};
  std::mutex mutex_;
  std::condition_variable idle_;
  std::map<std::string, size_t> per_address_;
  std::set<int> open_fds_;
  size_t waiting_ = 0;
};

}  // namespace trevanto::server::http
