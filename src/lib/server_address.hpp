#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace trevanto {

// The recruitment server of a deployment that names none: the one `make run` starts.
inline constexpr std::string_view kDefaultServerAddress = "http://127.0.0.1:8787";
inline constexpr std::string_view kServerAddressVariable = "TREVANTO_SERVER_URL";
inline constexpr std::string_view kServerAddressFile = "/etc/trevanto/server-url";

// Trimmed; empty gives the default; `http://` put in front of a text with neither scheme;
// trailing slashes removed.
std::string normalise_server_address(std::string_view text);

// Of a normalised address: "La URL del servidor no es válida", "Usa https:// para servidores
// remotos" (plain http to a host other than localhost, 127.0.0.1 or [::1]), or nothing.
std::optional<std::string> check_server_address(std::string_view address);

// `scheme://host[:port]` of a valid address, in lower case: what the page's security policy
// lets it connect to.
std::string server_origin(std::string_view address);

struct ServerAddress {
  std::string address;  // normalised and checked
  std::string error;    // one Spanish line naming the source and the reason, when invalid
};

// Where the address comes from, in this order: the variable, the first line of the system
// file, the built-in default. `variable` answers the variable's value (nullopt when unset);
// `first_line` the file's first line (nullopt when there is no file), and throws
// std::runtime_error when the file is there but cannot be read.
ServerAddress resolve_server_address(
    const std::function<std::optional<std::string>(std::string_view)>& variable,
    const std::function<std::optional<std::string>(std::string_view)>& first_line);

// The same from this process's environment and the system file.
ServerAddress resolve_server_address();

}  // namespace trevanto
