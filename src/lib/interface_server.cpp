#include "lib/interface_server.hpp"

#include <brotli/decode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <stdexcept>

namespace trevanto {

namespace {

struct ContentType {
  std::string_view extension;
  std::string_view type;
};

constexpr std::array kContentTypes = {
    ContentType{"html", "text/html; charset=utf-8"},
    ContentType{"js", "text/javascript; charset=utf-8"},
    ContentType{"mjs", "text/javascript; charset=utf-8"},
    ContentType{"css", "text/css; charset=utf-8"},
    ContentType{"json", "application/json"},
    ContentType{"woff2", "font/woff2"},
    ContentType{"woff", "font/woff"},
    ContentType{"ttf", "font/ttf"},
    ContentType{"svg", "image/svg+xml"},
    ContentType{"png", "image/png"},
    ContentType{"ico", "image/x-icon"},
    ContentType{"txt", "text/plain; charset=utf-8"},
};

std::string_view content_type_for(std::string_view path) {
  const auto dot = path.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  const std::string_view ext = path.substr(dot + 1);
  for (const auto& entry : kContentTypes) {
    if (entry.extension == ext) return entry.type;
  }
  return "application/octet-stream";
}

std::string sha256_base64(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
  std::string out(4 * ((length + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), digest,
                                      static_cast<int>(length));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

std::string build_csp(std::string_view bridge_script, std::string_view server_origin) {
  return "default-src 'self'; script-src 'self' 'sha256-" + sha256_base64(bridge_script) +
         "'; connect-src 'self' " + std::string(server_origin) +
         "; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
         "object-src 'none'; base-uri 'none'; form-action 'none'";
}

// Puts the bridge script first in <head>, so it runs before any of the page's scripts.
std::string inject_script(std::string html, std::string_view script) {
  const std::string tag = "<script>" + std::string(script) + "</script>";
  std::string lower = html;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::size_t at = lower.find("<head");
  if (at != std::string::npos) at = lower.find('>', at);
  html.insert(at == std::string::npos ? 0 : at + 1, tag);
  return html;
}

}  // namespace

std::string decompress_asset(const EmbeddedAsset& asset) {
  std::string out(asset.size, '\0');
  std::size_t size = asset.size;
  const auto result = BrotliDecoderDecompress(asset.compressed_size, asset.data, &size,
                                              reinterpret_cast<uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != asset.size) {
    throw std::runtime_error("archivo interno dañado: " + std::string(asset.path));
  }
  return out;
}

InterfaceServer::InterfaceServer(AssetTable assets, std::string bridge_script,
                                 std::string_view server_origin)
    : assets_(assets),
      bridge_script_(std::move(bridge_script)),
      csp_(build_csp(bridge_script_, server_origin)) {
  for (const auto& asset : assets_) by_path_.emplace(asset.path, &asset);
}

ServedFile InterfaceServer::serve(std::string_view path) const {
  path = path.substr(0, path.find_first_of("?#"));
  auto found = by_path_.find(path);
  if (found == by_path_.end()) found = by_path_.find("/index.html");
  if (found == by_path_.end()) {
    return ServedFile{404, "text/plain; charset=utf-8", {}, "No encontrado"};
  }
  const EmbeddedAsset& asset = *found->second;
  ServedFile file;
  file.content_type = std::string(content_type_for(asset.path));
  file.body = decompress_asset(asset);
  if (file.content_type.starts_with("text/html")) {
    file.body = inject_script(std::move(file.body), bridge_script_);
    file.headers.emplace_back("Content-Security-Policy", csp_);
  }
  file.headers.emplace_back("Cache-Control", "no-store");
  return file;
}

}  // namespace trevanto
