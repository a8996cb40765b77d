#include "http/listener.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <iostream>
#include <thread>

namespace trevanto::server::http {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Waits for `events` on `fd` at most `wait`; false on timeout or error.
bool wait_for(int fd, short events, milliseconds wait) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int rc = ::poll(&p, 1, static_cast<int>(std::max<int64_t>(wait.count(), 0)));
    if (rc < 0 && errno == EINTR) continue;
    return rc > 0;
  }
}

void address_of(const sockaddr_storage& a, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (a.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(a);
    inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    port = ntohs(v4.sin_port);
  } else if (a.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(a);
    inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    port = ntohs(v6.sin6_port);
  }
  ip = text;
}

void send_refusal(int fd) {
  static const std::string body =
      "{\"detail\":\"Hay demasiadas conexiones abiertas. Intenta más tarde.\"}";
  static const std::string answer =
      "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json; charset=utf-8\r\n"
      "Connection: close\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\n\r\n" + body;
  (void)::send(fd, answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

// A Content-Length over `limit`, or one that is not a number.
bool declared_over(const std::string& length, size_t limit) {
  if (length.empty()) return false;
  uint64_t n = 0;
  auto [end, ec] = std::from_chars(length.data(), length.data() + length.size(), n);
  return ec != std::errc() || end != length.data() + length.size() || n > limit;
}

}  // namespace

// One client connection as the library's request reader sees it: reads are buffered, and
// each request runs against its deadlines and its byte limits.
class Listener::Connection : public httplib::Stream {
 public:
  Connection(int fd, std::string address, int port, const ConnectionLimits& limits,
             const std::atomic<bool>& closing, SSL* ssl)
      : fd_(fd),
        address_(std::move(address)),
        port_(port),
        limits_(limits),
        closing_(closing),
        ssl_(ssl) {}

  // The TLS handshake, within its own deadline; a client that sends nothing, or plain HTTP,
  // gets no further. True at once for a plain connection.
  bool handshake() {
    if (!ssl_) return true;
    deadline_ = Clock::now() + limits_.handshake_deadline;
    for (;;) {
      const int rc = SSL_accept(ssl_);
      if (rc == 1) return true;
      if (!wait_for_tls(SSL_get_error(ssl_, rc), left())) {
        ERR_clear_error();
        return false;
      }
    }
  }

  // Waits for the first byte of the next request, while the connection is kept.
  bool wait_for_request() {
    if (begin_ < end_ || (ssl_ && SSL_pending(ssl_) > 0)) return true;
    const auto until = Clock::now() + limits_.idle;
    while (!closing_) {
      const auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now());
      if (left <= milliseconds::zero()) return false;
      if (wait_for(fd_, POLLIN, std::min(left, milliseconds(100)))) return true;
    }
    return false;
  }

  void begin_request() {
    started_ = Clock::now();
    deadline_ = started_ + limits_.head_deadline;
    handed_ = 0;
    allowed_ = limits_.max_head_bytes;
    in_body_ = false;
  }

  // The head is read: the body may take what is left of the request's own deadline.
  void head_read() {
    in_body_ = true;
    handed_ = 0;
    allowed_ = limits_.max_body_bytes;
    deadline_ = started_ + limits_.request_deadline;
  }

  // The body was refused unread (or cut short): what follows on the wire is not a request.
  void spoil() { spoiled_ = true; }
  bool spoiled() const { return spoiled_; }
  // A read failed: the client went away, fell silent or ran out of time.
  bool broken() const { return broken_; }

  // After an answer to a request whose body was left unread: the client may still be
  // sending it, and closing on unread bytes would reset the connection before the client
  // reads the answer. So the rest is read and dropped, for a few seconds and a bounded
  // amount.
  void linger() {
    if (ssl_) SSL_shutdown(ssl_);
    ::shutdown(fd_, SHUT_WR);
    const auto until = Clock::now() + std::chrono::seconds(5);
    size_t dropped = 0;
    while (dropped < 4 * limits_.max_body_bytes + limits_.max_head_bytes) {
      const auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now());
      if (left <= milliseconds::zero() || !wait_for(fd_, POLLIN, left)) return;
      const ssize_t n = ::recv(fd_, buffer_, sizeof buffer_, 0);
      if (n <= 0) return;
      dropped += static_cast<size_t>(n);
    }
  }
  bool body_too_large() const { return body_too_large_; }

  bool is_readable() const override {
    return begin_ < end_ || (ssl_ && SSL_pending(ssl_) > 0) ||
           wait_for(fd_, POLLIN, std::min(limits_.idle, left()));
  }
  bool is_writable() const override { return wait_for(fd_, POLLOUT, limits_.idle); }

  ssize_t read(char* ptr, size_t size) override {
    if (handed_ >= allowed_) {
      if (in_body_) body_too_large_ = true;
      spoiled_ = true;
      return -1;
    }
    size = std::min(size, allowed_ - handed_);
    if (begin_ == end_ && !fill()) {
      broken_ = true;
      return -1;
    }
    const size_t n = std::min(size, end_ - begin_);
    std::memcpy(ptr, buffer_ + begin_, n);
    begin_ += n;
    handed_ += n;
    return static_cast<ssize_t>(n);
  }

  // What fits the socket's buffer goes at once; only a full buffer is waited on, for as
  // long as a connection may sit idle (the library writes the rest in further calls).
  ssize_t write(const char* ptr, size_t size) override {
    if (ssl_) return write_tls(ptr, size);
    for (;;) {
      const ssize_t n = ::send(fd_, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n >= 0) return n;
      if (errno == EINTR) continue;
      if ((errno != EAGAIN && errno != EWOULDBLOCK) || !wait_for(fd_, POLLOUT, limits_.idle)) {
        return -1;
      }
    }
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = address_;
    port = port_;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0) address_of(a, ip, port);
  }
  socket_t socket() const override { return fd_; }

 private:
  milliseconds left() const {
    return std::max(milliseconds::zero(),
                    std::chrono::duration_cast<milliseconds>(deadline_ - Clock::now()));
  }

  // What OpenSSL asks for before it can go on: false when it cannot, or not in time.
  bool wait_for_tls(int error, milliseconds wait) const {
    if (wait <= milliseconds::zero()) return false;
    if (error == SSL_ERROR_WANT_READ) return wait_for(fd_, POLLIN, wait);
    if (error == SSL_ERROR_WANT_WRITE) return wait_for(fd_, POLLOUT, wait);
    return false;
  }

  bool fill_tls() {
    for (;;) {
      const int n = SSL_read(ssl_, buffer_, sizeof buffer_);
      if (n > 0) {
        begin_ = 0;
        end_ = static_cast<size_t>(n);
        return true;
      }
      if (!wait_for_tls(SSL_get_error(ssl_, n), std::min(limits_.idle, left()))) {
        ERR_clear_error();
        return false;
      }
    }
  }

  ssize_t write_tls(const char* ptr, size_t size) {
    if (size == 0) return 0;
    for (;;) {
      const int n = SSL_write(ssl_, ptr, static_cast<int>(std::min<size_t>(size, 1 << 30)));
      if (n > 0) return n;
      if (!wait_for_tls(SSL_get_error(ssl_, n), limits_.idle)) {
        ERR_clear_error();
        return -1;
      }
    }
  }

  bool fill() {
    if (ssl_) return fill_tls();
    const milliseconds wait = std::min(limits_.idle, left());
    if (wait <= milliseconds::zero() || !wait_for(fd_, POLLIN, wait)) return false;
    ssize_t n;
    do {
      n = ::recv(fd_, buffer_, sizeof buffer_, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    begin_ = 0;
    end_ = static_cast<size_t>(n);
    return true;
  }

  int fd_;
  std::string address_;
  int port_;
  const ConnectionLimits& limits_;
  const std::atomic<bool>& closing_;
  SSL* ssl_;
  char buffer_[16 * 1024];
  size_t begin_ = 0, end_ = 0;
  Clock::time_point started_{}, deadline_{};
  size_t handed_ = 0, allowed_ = 0;
  bool in_body_ = false, spoiled_ = false, broken_ = false, body_too_large_ = false;
};

thread_local Listener::Connection* Listener::current_ = nullptr;
thread_local Listener::Current Listener::here_;

int Listener::current_socket() {
  return current_ ? current_->socket() : -1;
}

bool Listener::waiting_for_change(bool waiting) {
  Current& here = here_;
  if (!here.listener || here.waiting == waiting) return waiting ? here.waiting : true;
  Listener& l = *here.listener;
  std::lock_guard lock(l.mutex_);
  if (waiting) {
    if (l.waiting_ >= l.limits_.max_waiting) return false;
    ++l.waiting_;
    --l.per_address_[*here.address];
  } else {
    --l.waiting_;
    ++l.per_address_[*here.address];
  }
  here.waiting = waiting;
  return true;
}

Listener::Listener(ConnectionLimits limits) : limits_(limits) {
  // Runs once the head is read and before the body is: a body declared too large is
  // refused unread, and one sent compressed is refused, as its size would be unknown
  // until it is unpacked.
  set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (!current_) return before_routing_ ? before_routing_(req, res) : HandlerResponse::Unhandled;
    current_->head_read();
    const std::string coding = req.get_header_value("Content-Encoding");
    if (declared_over(req.get_header_value("Content-Length"), limits_.max_body_bytes)) {
      res.status = 413;
    } else if (!coding.empty() && coding != "identity") {
      res.status = 415;
    } else {
      return before_routing_ ? before_routing_(req, res) : HandlerResponse::Unhandled;
    }
    current_->spoil();
    return HandlerResponse::Handled;
  });
}

Listener::~Listener() {
  svr_sock_ = INVALID_SOCKET;
  if (listen_fd_ >= 0) ::close(listen_fd_);
}

bool Listener::request_too_large() {
  return current_ && current_->body_too_large();
}

int Listener::open(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  const bool any = host.empty() || host == "*";
  addrinfo* found = nullptr;
  if (::getaddrinfo(any ? nullptr : host.c_str(), std::to_string(port).c_str(), &hints, &found) !=
      0) {
    return -1;
  }
  for (addrinfo* a = found; a && listen_fd_ < 0; a = a->ai_next) {
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, 128) == 0) {
      listen_fd_ = fd;
    } else {
      ::close(fd);
    }
  }
  ::freeaddrinfo(found);
  if (listen_fd_ < 0) return -1;
  // The library takes a server without its own socket for one shutting down, and stops every
  // streamed answer (a content provider) at its first piece.
  svr_sock_ = listen_fd_;
  sockaddr_storage bound{};
  socklen_t len = sizeof bound;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&bound), &len);
  std::string ip;
  int bound_port = -1;
  address_of(bound, ip, bound_port);
  return bound_port;
}

void Listener::serve() {
  serving_ = true;
  while (!closing_) {
    reload_if_asked();
    if (!wait_for(listen_fd_, POLLIN, milliseconds(100))) continue;
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    int fd = ::accept4(listen_fd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
    if (fd < 0) {
      // Out of descriptors or a connection gone before it was taken: try again shortly.
      if (errno == EMFILE || errno == ENFILE) std::this_thread::sleep_for(milliseconds(10));
      continue;
    }
    std::string address;
    int port = 0;
    address_of(peer, address, port);
    int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    {
      std::lock_guard lock(mutex_);
      const size_t working = open_fds_.size() - waiting_;
      const bool proxy = limits_.trusted_proxies.contains(address);
      if (working >= limits_.max_connections ||
          (!proxy && per_address_[address] >= limits_.per_address)) {
        if (per_address_[address] == 0) per_address_.erase(address);
        send_refusal(fd);
        ::close(fd);
        continue;
      }
      ++per_address_[address];
      open_fds_.insert(fd);
    }
    std::thread([this, fd, address, port] { run_connection(fd, address, port); }).detach();
  }
  // Wakes the connections still waiting and lets each thread finish its request.
  std::unique_lock lock(mutex_);
  for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  idle_.wait(lock, [this] { return open_fds_.empty(); });
  serving_ = false;
}

void Listener::reload_if_asked() {
  if (!reload_requested_.exchange(false) || !tls_) return;
  try {
    tls_->load();
    std::cerr << "Trevanto: certificado TLS recargado\n";
  } catch (const std::exception& e) {
    std::cerr << "Trevanto: no se pudo recargar el certificado TLS (se sigue usando el anterior): "
              << e.what() << "\n";
  }
}

void Listener::close() {
  closing_ = true;
  svr_sock_ = INVALID_SOCKET;
}

void Listener::run_connection(int fd, std::string address, int port) {
  std::unique_ptr<SSL, decltype(&SSL_free)> ssl(nullptr, SSL_free);
  if (tls_) {
    // OpenSSL waits for nothing: every want-read or want-write goes through poll and the
    // connection's deadlines.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    ssl.reset(SSL_new(tls_->current().get()));
    if (ssl) SSL_set_fd(ssl.get(), fd);
  }
  {
    Connection connection(fd, address, port, limits_, closing_, ssl.get());
    current_ = &connection;
    here_ = {this, &address, false};
    const bool ready = (!tls_ || ssl) && connection.handshake();
    for (size_t n = 0; ready && n < limits_.requests_per_connection && !closing_; ++n) {
      if (!connection.wait_for_request()) break;
      connection.begin_request();
      bool closed_by_client = false;
      const bool last = n + 1 == limits_.requests_per_connection;
      if (!process_request(connection, last, closed_by_client, nullptr) || closed_by_client ||
          connection.spoiled() || connection.broken()) {
        break;
      }
    }
    current_ = nullptr;
    waiting_for_change(false);
    here_ = {};
    if (connection.spoiled() && !connection.broken()) {
      connection.linger();
    } else if (ready && ssl) {
      SSL_shutdown(ssl.get());
    }
  }
  // Closed under the lock: its number may come back from the next accept at once.
  std::lock_guard lock(mutex_);
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
  open_fds_.erase(fd);
  if (--per_address_[address] == 0) per_address_.erase(address);
  idle_.notify_all();
}

}  // namespace trevanto::server::http
