#include "lib/server_address.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace trevanto {

namespace {

struct Parts {
  std::string scheme;  // lower case, without "://"
  std::string host;    // lower case, brackets kept for IPv6
  std::string port;    // digits, or empty
};

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && lower(text.substr(0, prefix.size())) == prefix;
}

bool host_name_char(unsigned char c) {
  return std::isalnum(c) || c == '-' || c == '.' || c == '_';
}

bool valid_host(std::string_view host) {
  if (host.empty()) return false;
  if (host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return false;
    const auto inside = host.substr(1, host.size() - 2);
    return std::all_of(inside.begin(), inside.end(), [](unsigned char c) {
      return std::isxdigit(c) || c == ':' || c == '.';
    }) && inside.find(':') != std::string_view::npos;
  }
  return std::all_of(host.begin(), host.end(), [](unsigned char c) { return host_name_char(c); }) &&
         host.find("..") == std::string_view::npos && host.front() != '.';
}

bool valid_port(std::string_view port) {
  if (port.empty()) return true;
  if (port.size() > 5 ||
      !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); })) {
    return false;
  }
  return std::stoi(std::string(port)) <= 65535;
}

// An absolute http or https address with a host, an optional port and a path of visible
// characters. Credentials are refused: the address sits in a file every user can read.
std::optional<Parts> parse(std::string_view address) {
  Parts parts;
  for (std::string_view scheme : {"https", "http"}) {
    if (starts_with_nocase(address, std::string(scheme) + "://")) {
      parts.scheme = scheme;
      break;
    }
  }
  if (parts.scheme.empty()) return std::nullopt;
  const std::string_view rest = address.substr(parts.scheme.size() + 3);
  const std::size_t authority_end = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, authority_end);
  const std::string_view tail =
      authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);
  if (!std::all_of(tail.begin(), tail.end(),
                   [](unsigned char c) { return c > 0x20 && c != 0x7F; })) {
    return std::nullopt;
  }
  std::string_view host = authority;
  std::string_view port;
  const std::size_t bracket = authority.rfind(']');
  const std::size_t colon = authority.rfind(':');
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (!valid_host(host) || !valid_port(port)) return std::nullopt;
  parts.host = lower(host);
  parts.port = std::string(port);
  return parts;
}

std::string trim(std::string_view text) {
  const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  auto begin = std::find_if_not(text.begin(), text.end(), blank);
  auto end = std::find_if_not(text.rbegin(), std::string_view::reverse_iterator(begin), blank);
  return std::string(begin, end.base());
}

}  // namespace

std::string normalise_server_address(std::string_view text) {
  std::string address = trim(text);
  if (address.empty()) return std::string(kDefaultServerAddress);
  if (!starts_with_nocase(address, "http://") && !starts_with_nocase(address, "https://")) {
    address = "http://" + address;
  }
  while (!address.empty() && address.back() == '/') address.pop_back();
  return address;
}

std::optional<std::string> check_server_address(std::string_view address) {
  const auto parts = parse(normalise_server_address(address));
  if (!parts) return "La URL del servidor no es válida";
  const bool local =
      parts->host == "localhost" || parts->host == "127.0.0.1" || parts->host == "[::1]";
  if (parts->scheme != "https" && !local) return "Usa https:// para servidores remotos";
  return std::nullopt;
}

std::string server_origin(std::string_view address) {
  const auto parts = parse(address);
  if (!parts) return {};
  return parts->scheme + "://" + parts->host + (parts->port.empty() ? "" : ":" + parts->port);
}

ServerAddress resolve_server_address(
    const std::function<std::optional<std::string>(std::string_view)>& variable,
    const std::function<std::optional<std::string>(std::string_view)>& first_line) {
  std::string source;
  std::optional<std::string> text = variable(kServerAddressVariable);
  if (text && !text->empty()) {
    source = "la variable " + std::string(kServerAddressVariable);
  } else {
    source = "el archivo " + std::string(kServerAddressFile);
    try {
      text = first_line(kServerAddressFile);
    } catch (const std::exception& error) {
      return {{}, "Trevanto: no se pudo leer " + source + ": " + error.what()};
    }
  }
  if (!text) return {std::string(kDefaultServerAddress), {}};
  const std::string address = normalise_server_address(*text);
  if (const auto problem = check_server_address(address)) {
    return {{}, "Trevanto: la dirección del servidor en " + source + " («" + trim(*text) +
                    "») no sirve: " + *problem};
  }
  return {address, {}};
}

ServerAddress resolve_server_address() {
  return resolve_server_address(
      [](std::string_view name) -> std::optional<std::string> {
        const char* value = std::getenv(std::string(name).c_str());
        if (!value) return std::nullopt;
        return std::string(value);
      },
      [](std::string_view path) -> std::optional<std::string> {
        std::ifstream in{std::string(path)};
        if (!in) {
          if (errno == ENOENT) return std::nullopt;
          throw std::runtime_error(std::strerror(errno));
        }
        std::string line;
        std::getline(in, line);
        return line;
      });
}

}  // namespace trevanto
