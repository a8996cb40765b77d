#include "store/cv_store.hpp"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "base/text.hpp"
#include "base/utf8.hpp"

namespace trevanto::server::store {

namespace {

constexpr size_t kMaxNameBytes = 150;

bool reserved(unsigned char c) {
  return c < 0x20 || c == 0x7F ||
         std::string_view("/\\:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string trim_dots_and_blanks(const std::string& s) {
  size_t a = s.find_first_not_of(" ."), b = s.find_last_not_of(" .");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

std::vector<std::string> segments(const std::string& path) {
  std::vector<std::string> parts;
  std::istringstream in(path);
  for (std::string part; std::getline(in, part, '/');) parts.push_back(part);
  return parts;
}

// A folder name as positions and sources carry them: a-z, 0-9 and inner single "-".
bool is_folder(const std::string& s) {
  if (s.empty() || s.front() == '-' || s.back() == '-' || s.find("--") != std::string::npos) {
    return false;
  }
  for (char c : s) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

}  // namespace

std::string clean_file_name(std::string_view raw) {
  const std::string utf8 = utf8_or_latin1(raw);
  std::string_view name = utf8;
  auto slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  std::string out;
  for (char c : name) out += reserved(static_cast<unsigned char>(c)) ? '_' : c;
  out = trim_dots_and_blanks(out);
  if (out.size() > kMaxNameBytes) {
    auto dot = out.rfind('.');
    std::string ext = dot != std::string::npos && out.size() - dot <= 10 ? out.substr(dot) : "";
    out = trim_dots_and_blanks(
              cut_utf8(out.substr(0, out.size() - ext.size()), kMaxNameBytes - ext.size())) +
          ext;
  }
  if (out.empty() || out.front() == '.') out = "CV" + out;
  return out;
}

bool CvStore::is_valid_path(const std::string& path) {
  auto parts = segments(path);
  return parts.size() == 4 && parts[0] == "rrhh" && is_folder(parts[1]) && is_folder(parts[2]) &&
         clean_file_name(parts[3]) == parts[3];
}

std::filesystem::path CvStore::resolve(const std::string& path) const {
  if (!is_valid_path(path)) throw std::runtime_error("ruta de CV no válida: " + path);
  return data_dir_ / path;
}

std::unordered_set<std::string> CvStore::present_paths() const {
  namespace fs = std::filesystem;
  std::unordered_set<std::string> found;
  std::error_code ec;
  // Entries of one folder with their names; the file type comes from the listing itself.
  auto each = [&](const fs::path& dir, auto&& visit) {
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      visit(*it, it->path().filename().string());
    }
    ec.clear();
  };
  each(root(), [&](const fs::directory_entry& position, const std::string& p) {
    if (!position.is_directory(ec)) return;
    each(position.path(), [&](const fs::directory_entry& source, const std::string& s) {
      if (!source.is_directory(ec)) return;
      const std::string prefix = "rrhh/" + p + "/" + s + "/";
      each(source.path(), [&](const fs::directory_entry& file, const std::string& f) {
        if (file.is_regular_file(ec)) found.insert(prefix + f);
      });
    });
  });
  return found;
}

std::string CvStore::free_path(const std::string& position_folder, const std::string& source_folder,
                               const std::string& name,
                               const std::function<bool(const std::string&)>& taken) const {
  const std::string dir = "rrhh/" + position_folder + "/" + source_folder + "/";
  auto dot = name.rfind('.');
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  const std::string ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
  for (int n = 1;; ++n) {
    std::string candidate = n == 1 ? name
                                   : clean_file_name(cut_utf8(stem, kMaxNameBytes - 16) + " (" +
                                                     std::to_string(n) + ")" + ext);
    std::string path = dir + candidate;
    if (!exists(path) && !taken(path)) return path;
  }
}

void CvStore::write(const std::string& path, std::string_view bytes) const {
  auto file = resolve(path);
  std::filesystem::create_directories(file.parent_path());
  std::FILE* f = std::fopen(file.c_str(), "wbx");
  if (!f) throw std::runtime_error("no se pudo crear el archivo " + path);
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = std::fclose(f) == 0 && ok;
  if (!ok) {
    std::filesystem::remove(file);
    throw std::runtime_error("no se pudo escribir el archivo " + path);
  }
}

void CvStore::move(const std::string& from, const std::string& to) const {
  auto source = resolve(from), target = resolve(to);
  if (!std::filesystem::exists(source)) return;
  if (std::filesystem::exists(target)) throw std::runtime_error("el destino ya existe: " + to);
  std::filesystem::create_directories(target.parent_path());
  std::filesystem::rename(source, target);
}

void CvStore::remove(const std::string& path) const {
  std::error_code ec;
  std::filesystem::remove(resolve(path), ec);
}

std::optional<std::string> CvStore::read(const std::string& path) const {
  std::ifstream in(resolve(path), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool CvStore::exists(const std::string& path) const {
  std::error_code ec;
  return std::filesystem::is_regular_file(resolve(path), ec);
}

int64_t CvStore::remove_all() const {
  int64_t files = 0;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root(), ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file(ec)) ++files;
  }
  for (const auto& entry : std::filesystem::directory_iterator(root(), ec)) {
    std::filesystem::remove_all(entry.path(), ec);
  }
  return files;
}

}  // namespace trevanto::server::store
