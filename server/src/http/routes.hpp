#pragma once

#include <httplib.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>

#include "domain/context.hpp"
#include "http/body.hpp"

namespace trevanto::server::http {

class ChangeFeed;

// One request as a handler sees it.
struct Call {
  const httplib::Request& req;
  httplib::Response& res;
  Services& services;
  std::map<std::string, std::string> params;  // from {name} segments of the route
  std::optional<Actor> actor;                 // set for routes that need a user
  // Where a body too large to hold in memory was streamed (the restore's); else req.body.
  const std::filesystem::path* body_file = nullptr;
  // The client takes gzip: a handler may answer packed bytes itself (with Content-Encoding).
  bool takes_gzip = false;
  // Carries the windows' change streams.
  ChangeFeed* feed = nullptr;

  const Actor& user() const { return *actor; }
  const std::string& param(const std::string& name) const { return params.at(name); }
  // Read only when sent as application/json: other types (text/plain, forms) reach the
  // server from any web page without a preflight.
  Body body() const;
  std::optional<std::string> query(const char* name) const;
  void json(const nlohmann::json& value, int status = 200);
  void json_text(std::string text);
};

enum class Access { open, user, admin };

struct Route {
  const char* method;
  const char* path;  // segments in braces capture
  Access access;
  void (*handler)(Call&);
};

std::span<const Route> routes();

// The snapshot version named by an "X-Trevanto-Since" header; nothing when there is none
// or it is not a version (the whole snapshot is then answered, as without it).
std::optional<int64_t> held_version(const httplib::Request& req);

// The address of the client: the peer's, or, when the peer is one of `trusted_proxies`,
// the nearest address in X-Forwarded-For that is not one of them.
std::string client_address(const httplib::Request& req,
                           const std::vector<std::string>& trusted_proxies);

// The token of an "Authorization: Bearer …" header.
std::optional<std::string> bearer_token(const httplib::Request& req);

}  // namespace trevanto::server::http
