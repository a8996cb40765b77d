/*
 * Builds the script text put into the page by filling the server address into a fixed template.
 */
#include "lib/bridge_script.hpp"

#include <nlohmann/json.hpp>

namespace trevanto {

std::string bridge_script(std::string_view server_address) {
  // The script posts each call to /__bridge/ plus the URL-encoded command name. Bytes are sent raw
  // as application/octet-stream and anything else as JSON, with undefined sent as {}. The answer's
  // content type picks between JSON and an ArrayBuffer.
  static constexpr std::string_view kScript = R"js((() => {
  const invoke = async (command, payload, headers) => {
    const sent = new Headers(headers || {});
    let body;
    if (payload instanceof ArrayBuffer || ArrayBuffer.isView(payload)) {
      body = payload;
      sent.set("content-type", "application/octet-stream");
    } else {
      body = JSON.stringify(payload === undefined ? {} : payload);
      sent.set("content-type", "application/json");
    }
    let response;
    try {
      response = await fetch("/__bridge/" + encodeURIComponent(command), {
        method: "POST",
        headers: sent,
        body,
      });
    } catch (error) {
      throw "No se pudo comunicar con la aplicación: " + String(error);
    }
    if (!response.ok) throw await response.text();
    const type = response.headers.get("content-type") || "";
    return type.startsWith("application/json") ? response.json() : response.arrayBuffer();
  };
  Object.defineProperty(window, "__TREVANTO_BRIDGE__", {
    value: Object.freeze({ invoke, serverAddress: @SERVER_ADDRESS@ }),
  });
})();)js";
  std::string script(kScript);
  const std::string_view mark = "@SERVER_ADDRESS@";
  // The address is inserted as a JSON string literal, so any quotes and backslashes stay inside
  // the string; the mark is in kScript, so find always succeeds.
  script.replace(script.find(mark), mark.size(), nlohmann::json(server_address).dump());
  return script;
}

}  // namespace trevanto
