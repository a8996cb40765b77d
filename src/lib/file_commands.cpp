#include "lib/file_commands.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <random>
#include <utility>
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

class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

int write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

std::string random_suffix() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937 engine{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
  std::string suffix(8, 'x');
  for (char& c : suffix) c = kLetters[pick(engine)];
  return suffix;
}

// Writes `bytes` to a new file beside `name` in the folder `dir_fd` and renames it over
// `name`, so that the old content stays whole until the new one is on disk. The new file
// is created exclusively and never through a link. `mode`, when given, is set on it
// (otherwise it is 0666 less the umask). Answers 0 or the errno of the failure; on failure
// nothing is left behind and `name` is untouched.
int replace_file(int dir_fd, const std::string& name, std::string_view bytes,
                 std::optional<mode_t> mode) {
  std::string temp;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    temp = "." + name.substr(0, 200) + "." + random_suffix() + ".tmp";
    fd = ::openat(dir_fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  0666);
    if (fd < 0 && (errno != EEXIST || attempt == 16)) return errno;
  }
  const UniqueFd file(fd);
  int err = mode && ::fchmod(fd, *mode) != 0 ? errno : 0;
  if (!err) err = write_all(fd, bytes);
  if (!err && ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) err = errno;
  if (!err && ::renameat(dir_fd, temp.c_str(), dir_fd, name.c_str()) != 0) err = errno;
  if (err) ::unlinkat(dir_fd, temp.c_str(), 0);
  return err;
}

// The folder part and the name part of `path`, splitting at its last "/".
std::pair<std::string, std::string> split_path(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Opens the temporary open folder, making it when missing, and checks that it is a real
// folder of this user that nobody else may enter: the copies are CVs.
UniqueFd open_private_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder.parent_path(), ec);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    throw CommandError(system_error_text(errno));
  }
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.get() < 0) throw CommandError(system_error_text(errno));
  struct stat info {};
  if (::fstat(dir.get(), &info) != 0) throw CommandError(system_error_text(errno));
  if (info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
    throw CommandError("La carpeta temporal " + folder.string() +
                       " no es privada: debe ser tuya y sin permisos para otros usuarios");
  }
  return dir;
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
  // Non-blocking, so that opening a FIFO does not wait for a writer; for a regular file
  // the flag changes nothing.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw fail(errno);
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int err = errno;
    ::close(fd);
    throw fail(err);
  }
  // A FIFO or a device would hold the window until it ends, if it ends.
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    throw CommandError("No se pudo leer " + path + ": no es un archivo normal");
  }
  std::string bytes;
  bytes.resize(static_cast<std::size_t>(info.st_size));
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
  const auto fail = [&](int err) {
    return CommandError("No se pudo guardar " + path + ": " + system_error_text(err));
  };
  // A link is written through, as an in-place write would: the new file goes beside its
  // target, not in place of the link.
  std::string target = path;
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
      target = resolved;
      std::free(resolved);
    }
  }
  const auto [folder, name] = split_path(target);
  if (name.empty()) throw fail(EISDIR);
  const UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) throw fail(errno);
  // A replaced file keeps its permissions.
  std::optional<mode_t> mode;
  if (::fstatat(dir.get(), name.c_str(), &info, 0) == 0 && S_ISREG(info.st_mode)) {
    mode = info.st_mode & 0777;
  }
  if (const int err = replace_file(dir.get(), name, bytes, mode)) throw fail(err);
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
  // The session's runtime folder is this user's alone; the system's temporary folder is
  // shared, so there the folder's name carries the user id.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') return std::filesystem::path(runtime) / "trevanto";
  std::error_code ec;
  auto base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  return base / ("trevanto-" + std::to_string(::geteuid()));
}

std::string open_temp_file(std::string name, std::string_view bytes, Opener& opener,
                           const std::filesystem::path& temp_folder) {
  const UniqueFd dir = open_private_folder(temp_folder);
  const std::string target = (temp_folder / name).string();
  if (const int err = replace_file(dir.get(), name, bytes, 0600)) {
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
