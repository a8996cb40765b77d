#pragma once

#include <httplib.h>

#include <set>
#include <string>
#include <vector>

#include "base/config.hpp"

namespace trevanto::server::http {

// Refuses what a web page the user happens to visit could send to a server on their machine:
// a request whose Host names another server (DNS rebinding) and a changing call from an
// origin outside the allowed ones. Throws DomainError; a request without those headers,
// as a program other than a browser sends it, passes.
class RequestGuard {
 public:
  RequestGuard(const ServerConfig& config, std::vector<std::string> allowed_origins);

  void check(const httplib::Request& req) const;

 private:
  bool known_host(const std::string& name) const;
  bool allowed_origin(const std::string& origin, const std::string& host) const;

  std::set<std::string> hosts_;
  std::vector<std::string> origins_;
  bool any_interface_ = false;
  bool browser_mode_ = false;
};

}  // namespace trevanto::server::http
