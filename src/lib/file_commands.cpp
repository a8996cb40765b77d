#include "lib/file_commands.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <stdexcept>

#include "lib/command_error.hpp"
#include "lib/text.hpp"

namespace trevanto {

namespace {

constexpr std::array<std::string_view, 8> kOpenableExtensions = {"pdf", "doc", "docx", "txt",
                                                                 "rtf", "xls", "xlsx", "csv"};
constexpr std::string_view kNotAllowed = "Tipo de archivo no permitido para abrir";

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Decodes one UTF-8 code point at `i` of valid UTF-8 text, advancing `i`.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto c = static_cast<unsigned char>(s[i]);
  const int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += static_cast<std::size_t>(len);
  return cp;
}

std::string_view last_component(std::string_view path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Creates or replaces the file with `bytes`; answers 0 or the errno of the failure.
int write_whole_file(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = n < 0 ? errno : EIO;
      ::close(fd);
      return err;
    }
    done += static_cast<std::size_t>(n);
  }
  return ::close(fd) == 0 ? 0 : errno;
}

}  // namespace

bool is_openable_name(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string ext = lower_ascii(name.substr(dot + 1));
  return std::find(kOpenableExtensions.begin(), kOpenableExtensions.end(), ext) !=
         kOpenableExtensions.end();
}

std::string clean_file_name(std::string_view name) {
  const std::string text = to_valid_utf8(name);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    const char32_t cp = next_code_point(text, i);
    const bool control = cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F);
    const bool reserved =
        cp < 0x80 && std::string_view("<>:\"/\\|?*").find(char(cp)) != std::string_view::npos;
    if (control || reserved) {
      out += '_';
    } else {
      out.append(text, start, i - start);
    }
  }
  return out;
}

std::string read_file_bytes(const std::string& path) {
  const auto fail = [&](int err) {
    return CommandError("No se pudo leer " + path + ": " + system_error_text(err));
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw fail(errno);
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int err = errno;
    ::close(fd);
    throw fail(err);
  }
  std::string bytes;
  bytes.resize(S_ISREG(info.st_mode) ? static_cast<std::size_t>(info.st_size) : 0);
  std::size_t done = 0;
  for (;;) {
    if (done == bytes.size()) bytes.resize(std::max<std::size_t>(bytes.size() * 2, 65536));
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      throw fail(err);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(done);
  return bytes;
}

void save_file(const std::string& path, std::string_view bytes) {
  if (const int err = write_whole_file(path, bytes)) {
    throw CommandError("No se pudo guardar " + path + ": " + system_error_text(err));
  }
}

std::string temp_file_name(std::string_view received) {
  std::string name = clean_file_name(received);
  const bool blank =
      std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isspace(c); });
  if (blank) name = "archivo";
  if (!is_openable_name(name)) throw CommandError(std::string(kNotAllowed));
  return name;
}

std::filesystem::path temp_open_folder() {
  std::error_code ec;
  auto base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  return base / "trevanto";
}

std::string open_temp_file(std::string name, std::string_view bytes, Opener& opener,
                           const std::filesystem::path& temp_folder) {
  std::error_code ec;
  std::filesystem::create_directories(temp_folder, ec);
  if (ec) throw CommandError(ec.message());
  const std::string target = (temp_folder / name).string();
  if (const int err = write_whole_file(target, bytes)) {
    throw CommandError("No se pudo escribir el archivo temporal: " + system_error_text(err));
  }
  try {
    opener.open(target);
  } catch (const std::exception& error) {
    throw CommandError(std::string("No se pudo abrir el archivo: ") + error.what());
  }
  return target;
}

void open_path(const std::string& path, Opener& opener) {
  std::error_code ec;
  if (!std::filesystem::is_directory(path, ec) && !is_openable_name(last_component(path))) {
    throw CommandError(std::string(kNotAllowed));
  }
  try {
    opener.open(path);
  } catch (const std::exception& error) {
    throw CommandError("No se pudo abrir " + path + ": " + error.what());
  }
}

}  // namespace trevanto
