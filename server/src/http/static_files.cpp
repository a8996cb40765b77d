#include "http/static_files.hpp"

#include <fstream>
#include <map>
#include <sstream>

#include "domain/errors.hpp"

namespace trevanto::server::http {

namespace {

namespace fs = std::filesystem;

const std::map<std::string, const char*> kContentTypes = {
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json"},
    {".map", "application/json"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
    {".ico", "image/x-icon"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".ttf", "font/ttf"},
    {".txt", "text/plain; charset=utf-8"},
    {".wasm", "application/wasm"},
};

const char* content_type(const fs::path& file) {
  auto it = kContentTypes.find(file.extension().string());
  return it != kContentTypes.end() ? it->second : "application/octet-stream";
}

// The file `path` names inside `root`, or nothing when it names none or leaves the tree.
std::optional<fs::path> resolve(const fs::path& root, const std::string& path) {
  fs::path relative = fs::path(path).relative_path().lexically_normal();
  if (relative.empty() || *relative.begin() == "..") return std::nullopt;
  std::error_code ec;
  fs::path file = fs::weakly_canonical(root / relative, ec);
  fs::path base = fs::weakly_canonical(root, ec);
  auto [b, f] = std::mismatch(base.begin(), base.end(), file.begin(), file.end());
  if (ec || b != base.end() || !fs::is_regular_file(file, ec)) return std::nullopt;
  return file;
}

bool read_file(const fs::path& file, std::string& out) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  out = buffer.str();
  return true;
}

// The page loads only its own files and talks only to the server it came from: an injected
// script, a form posting elsewhere or another site framing it finds nothing allowed.
// React sets style attributes, hence inline styles; fonts and the icon may be data: URLs.
const char* const kPagePolicy =
    "default-src 'self'; script-src 'self'; connect-src 'self'; img-src 'self' data: blob:; "
    "style-src 'self' 'unsafe-inline'; font-src 'self' data:; object-src 'none'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

}  // namespace

void serve_interface(const fs::path& root, const std::string& path, httplib::Response& res) {
  auto file = resolve(root, path);
  bool is_asset = file.has_value();
  if (!file) file = root / "index.html";
  std::string content;
  if (!read_file(*file, content)) {
    fail(Failure::not_found, "No se encontró el recurso solicitado en el servidor.");
  }
  // Built assets carry a content hash in their names; the page itself must stay fresh.
  res.set_header("Cache-Control", is_asset && file->filename() != "index.html"
                                      ? "public, max-age=3600"
                                      : "no-cache");
  res.set_header("Content-Security-Policy", kPagePolicy);
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("X-Frame-Options", "DENY");
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_content(std::move(content), content_type(*file));
}

}  // namespace trevanto::server::http
