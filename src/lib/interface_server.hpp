#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lib/assets.hpp"

namespace trevanto {

struct ServedFile {
  int status = 200;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// Answers the page's requests to its own origin from the embedded asset table.
// Every entry is decompressed per request; nothing is cached. HTML answers get the
// bridge script injected ahead of the page's own scripts and carry the
// content-security policy that admits that script by its hash and lets the page connect to
// its own origin and `server_origin` only.
class InterfaceServer {
 public:
  InterfaceServer(AssetTable assets, std::string bridge_script, std::string_view server_origin);

  // `path` is the request's path, possibly with a query or fragment. A path that
  // names no entry is answered with index.html.
  ServedFile serve(std::string_view path) const;

  const std::string& content_security_policy() const { return csp_; }

 private:
  AssetTable assets_;
  std::unordered_map<std::string_view, const EmbeddedAsset*> by_path_;
  std::string bridge_script_;
  std::string csp_;
};

// Decompresses one asset; throws std::runtime_error when the data is damaged.
std::string decompress_asset(const EmbeddedAsset& asset);

}  // namespace trevanto
