#pragma once

#include <string>
#include <string_view>

namespace trevanto {

// Path prefix of the bridge's request channel on the page's own origin.
inline constexpr std::string_view kBridgePathPrefix = "/__bridge/";

// The script the host puts into the page before the page's own scripts. It defines
// window.__TREVANTO_BRIDGE__.invoke(command, payload, headers), which posts the call
// to the request channel: named arguments as a JSON object, raw bytes as the body
// unchanged. It resolves with the JSON answer or an ArrayBuffer of raw bytes, and
// rejects with the command's error text as a plain string. Its `serverAddress` is the
// deployment's recruitment server, the only one the page talks to.
std::string bridge_script(std::string_view server_address);

}  // namespace trevanto
