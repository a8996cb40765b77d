#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace trevanto {

// One file of the interface, stored brotli-compressed inside the program.
struct EmbeddedAsset {
  std::string_view path;  // absolute, e.g. "/index.html"
  const unsigned char* data;
  std::size_t compressed_size;
  std::size_t size;  // once decompressed
};

using AssetTable = std::span<const EmbeddedAsset>;

// The built interface, generated from interface/dist at build time.
AssetTable interface_assets();

}  // namespace trevanto
