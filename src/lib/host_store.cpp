#include "lib/host_store.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "lib/command_error.hpp"
#include "lib/text.hpp"

namespace trevanto {

namespace {

// Store names come from the page; only plain file names inside the data folder.
void check_name(const std::string& name) {
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of("/\\") != std::string::npos || name.find('\0') != std::string::npos) {
    throw CommandError("Nombre de almacén no válido: " + to_valid_utf8(name));
  }
}

nlohmann::json read_object(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return nlohmann::json::object();
  std::ostringstream text;
  text << in.rdbuf();
  auto parsed = nlohmann::json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
  return parsed.is_object() ? parsed : nlohmann::json::object();
}

void write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw CommandError(system_error_text(errno));
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

HostStore::HostStore(std::filesystem::path folder, std::function<void()> on_change)
    : folder_(std::move(folder)), on_change_(std::move(on_change)) {}

nlohmann::json& HostStore::file(const std::string& name) {
  check_name(name);
  auto found = files_.find(name);
  if (found == files_.end()) found = files_.emplace(name, read_object(folder_ / name)).first;
  return found->second;
}

void HostStore::load(const std::string& name) {
  file(name);
}

std::optional<nlohmann::json> HostStore::get(const std::string& name, const std::string& key) {
  const auto& object = file(name);
  const auto found = object.find(key);
  if (found == object.end()) return std::nullopt;
  return *found;
}

void HostStore::set(const std::string& name, const std::string& key, nlohmann::json value) {
  file(name)[key] = std::move(value);
  changed(name);
}

void HostStore::remove(const std::string& name, const std::string& key) {
  if (file(name).erase(key) > 0) changed(name);
}

void HostStore::save(const std::string& name) {
  file(name);
  write(name);
}

void HostStore::save_pending() {
  const auto names = dirty_;
  for (const auto& name : names) write(name);
}

void HostStore::changed(const std::string& name) {
  dirty_.insert(name);
  if (on_change_) on_change_();
}

void HostStore::write(const std::string& name) {
  std::error_code ec;
  std::filesystem::create_directories(folder_, ec);
  const std::string text = file(name).dump(2) + "\n";
  std::string temp = (folder_ / (name + ".XXXXXX")).string();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) throw CommandError("No se pudo guardar " + name + ": " + system_error_text(errno));
  try {
    write_all(fd, text);
    if (::fsync(fd) != 0) throw CommandError(system_error_text(errno));
  } catch (const CommandError& error) {
    ::close(fd);
    ::unlink(temp.c_str());
    throw CommandError("No se pudo guardar " + name + ": " + error.what());
  }
  ::close(fd);
  if (::rename(temp.c_str(), (folder_ / name).c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    throw CommandError("No se pudo guardar " + name + ": " + system_error_text(err));
  }
  dirty_.erase(name);
}

}  // namespace trevanto
