#pragma once

#include <memory>

#include "base/config.hpp"

namespace trevanto::server {

// The recruitment server: opens (or creates, with the demonstration data) the data
// folder, then answers the HTTP API and, when configured, the built interface.
class RecruitmentServer {
 public:
  explicit RecruitmentServer(ServerConfig config);
  ~RecruitmentServer();

  // Binds the configured address; port 0 picks a free one. Returns the port.
  int bind();
  // Answers requests until stop(); call after bind().
  void run();
  void stop();
  bool running() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace trevanto::server
