#pragma once

#include <functional>
#include <memory>

#include "base/config.hpp"

namespace trevanto::server {

// The recruitment server: opens (or creates, with the demonstration data) the data
// folder, then answers the HTTP API and, when configured, the built interface.
class RecruitmentServer {
 public:
  // `before_file_actions`, when given, runs after each commit that leaves file actions and
  // before they are done: a test stops the server there to see the next start finish them.
  // The server's own main never passes one.
  explicit RecruitmentServer(ServerConfig config,
                             std::function<void()> before_file_actions = nullptr);
  ~RecruitmentServer();

  // Binds the configured address; port 0 picks a free one. Returns the port.
  int bind();
  // Answers requests until stop(); call after bind().
  void run();
  void stop();
  // Reads the TLS certificate and key again (a renewed certificate); safe from a signal
  // handler. Connections already open keep the pair they began with.
  void reload_tls();
  bool running() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace trevanto::server
