#include "http/guard.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <memory>

#include "base/text.hpp"
#include "domain/errors.hpp"

namespace trevanto::server::http {

namespace {

// "name:port", "[v6]:port" or a bare name, as the Host header carries it.
std::string host_name(const std::string& host) {
  // "[::1]:8080" gives "::1" and "Example.com:80" gives "example.com"; a bracket that is never
  // closed leaves the header as it is, not lowercased.
  if (host.starts_with('[')) {
    const size_t close = host.find(']');
    return close == std::string::npos ? host : lower_ascii(host.substr(1, close - 1));
  }
  return lower_ascii(host.substr(0, host.find(':')));
}

bool is_any_address(const std::string& host) {
  // An empty configured host counts as listening on every address.
  return host.empty() || host == "0.0.0.0" || host == "::" || host == "*";
}

// Interfaces come and go (a laptop changes network), so they are read at each asking.
bool is_own_address(const std::string& name) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> owner(list, freeifaddrs);
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_addr) continue;
    char text[INET6_ADDRSTRLEN] = {};
    const int family = a->ifa_addr->sa_family;
    const void* address =
        family == AF_INET
            ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr)
        : family == AF_INET6 ? static_cast<const void*>(
                                   &reinterpret_cast<const sockaddr_in6*>(a->ifa_addr)->sin6_addr)
                             : nullptr;
    // The match is on text: the name must equal exactly what inet_ntop writes for one of the
    // interface addresses.
    if (address && inet_ntop(family, address, text, sizeof text) && name == text) return true;
  }
  return false;
}

bool changes_data(const std::string& method) {
  return method != "GET" && method != "HEAD" && method != "OPTIONS";
}

}  // namespace

RequestGuard::RequestGuard(const ServerConfig& config, std::vector<std::string> allowed_origins)
    : origins_(std::move(allowed_origins)),
      any_interface_(is_any_address(config.host)),
      browser_mode_(config.interface_dir.has_value()) {
  // Loopback names are always accepted, with the configured host lowercased beside them; the
  // configured host names are added in the same way.
  hosts_ = {"localhost", "127.0.0.1", "::1", lower_ascii(config.host)};
  for (const auto& name : config.host_names) hosts_.insert(lower_ascii(name));
}

bool RequestGuard::known_host(const std::string& name) const {
  return hosts_.contains(name) || (any_interface_ && is_own_address(name));
}

bool RequestGuard::allowed_origin(const std::string& origin, const std::string& host) const {
  if (std::find(origins_.begin(), origins_.end(), origin) != origins_.end()) return true;
  // In browser mode the interface calls the server it was loaded from.
  return browser_mode_ && !host.empty() && lower_ascii(origin) == "http://" + lower_ascii(host);
}

void RequestGuard::check(const httplib::Request& req) const {
  const std::string host = req.get_header_value("Host");
  // A request with no Host header passes this step; otherwise only the name, without its port, is
  // checked.
  if (!host.empty() && !known_host(host_name(host))) {
    fail(Failure::bad_request, "La solicitud no está dirigida a este servidor.");
  }
  // GET, HEAD and OPTIONS skip the origin check, whatever Origin they carry.
  if (changes_data(req.method) && req.has_header("Origin") &&
      !allowed_origin(req.get_header_value("Origin"), host)) {
    fail(Failure::forbidden, "El origen de la solicitud no está autorizado.");
  }
}

}  // namespace trevanto::server::http
