#include "store/cv_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "base/text.hpp"
#include "base/utf8.hpp"

namespace trevanto::server::store {

namespace {

namespace fs = std::filesystem;

// Longest stored file name in bytes; clean_file_name cuts to it.
constexpr size_t kMaxNameBytes = 150;
constexpr std::string_view kStaged = "incoming/";
constexpr std::string_view kSetAside = "apartados/";
// Hex digits in a staged name; random_hex and is_staged both depend on it.
constexpr size_t kStagedNameLength = 32;

// Control characters, DEL, both slashes and the characters Windows refuses in file names.
bool reserved(unsigned char c) {
  return c < 0x20 || c == 0x7F ||
         std::string_view("/\\:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos;
}

// Strips dots and blanks at both ends; a name made only of them, such as " . ", becomes empty.
std::string trim_dots_and_blanks(const std::string& s) {
  size_t a = s.find_first_not_of(" ."), b = s.find_last_not_of(" .");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// getline drops a trailing empty segment but keeps inner ones, so "a//b" gives three parts and
// "a/b/" gives two.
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

// Exactly what stage produces: "incoming/" followed by 32 lowercase hex digits, nothing more.
bool is_staged(const std::string& path) {
  if (path.size() != kStaged.size() + kStagedNameLength || !path.starts_with(kStaged)) {
    return false;
  }
  for (char c : path.substr(kStaged.size())) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Each 32-bit value from random_device gives eight digits, lowest four bits first, so four draws
// fill the 32.
std::string random_hex() {
  static const char* hex = "0123456789abcdef";
  std::random_device random;
  std::string out;
  while (out.size() < kStagedNameLength) {
    for (uint32_t v = random(), i = 0; i < 8; ++i, v >>= 4) out += hex[v & 15];
  }
  return out;
}

// Loops over short writes and retries on EINTR. A write of zero bytes counts as a failure so the
// loop cannot spin.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Sizes are compared first, and a size error on either side gives false. Then 64 KiB blocks are
// compared, and the files are equal only if both reach their end together.
bool same_content(const fs::path& a, const fs::path& b) {
  std::error_code ec_a, ec_b;
  if (fs::file_size(a, ec_a) != fs::file_size(b, ec_b) || ec_a || ec_b) return false;
  std::ifstream in_a(a, std::ios::binary), in_b(b, std::ios::binary);
  std::vector<char> buf_a(1 << 16), buf_b(1 << 16);
  while (in_a && in_b) {
    in_a.read(buf_a.data(), static_cast<std::streamsize>(buf_a.size()));
    in_b.read(buf_b.data(), static_cast<std::streamsize>(buf_b.size()));
    if (in_a.gcount() != in_b.gcount() ||
        !std::equal(buf_a.begin(), buf_a.begin() + in_a.gcount(), buf_b.begin())) {
      return false;
    }
  }
  return in_a.eof() && in_b.eof();
}

// Renames without ever replacing what is at `to`: where the file system supports it the
// kernel refuses atomically, so not even another program can slip a file in between.
void rename_no_replace(const fs::path& from, const fs::path& to, const std::string& shown) {
#ifdef RENAME_NOREPLACE
  // EINVAL or ENOSYS mean the file system or kernel does not take the flag; only then does the
  // code fall through to the existence check and plain rename.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
  if (errno == EEXIST) throw std::runtime_error("el destino ya existe: " + shown);
  if (errno != EINVAL && errno != ENOSYS) {
    throw std::system_error(errno, std::generic_category(), "no se pudo mover a " + shown);
  }
#endif
  if (fs::exists(to)) throw std::runtime_error("el destino ya existe: " + shown);
  fs::rename(from, to);
}

// Each missing folder of `dir` made for the server's user alone.
void create_private_directories(const fs::path& dir) {
  // Builds the path one component at a time, so an absolute dir starts at the root. Components
  // that already exist are left with their current modes.
  fs::path at;
  for (const auto& part : dir) {
    at /= part;
    if (::mkdir(at.c_str(), 0700) != 0 && errno != EEXIST) {
      throw std::system_error(errno, std::generic_category(), "no se pudo crear " + at.string());
    }
  }
}

}  // namespace

// Converts the name to UTF-8, keeps what follows the last slash or backslash, replaces reserved
// characters with '_', and trims dots and blanks at both ends. For example, 'C:\docs\..cv.pdf'
// becomes '..cv.pdf' and then 'cv.pdf'. An empty result, or one starting with a dot, gets "CV" in
// front.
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
    // Keeps an extension only if it is at most 10 bytes counting the dot. The stem is then cut on
    // a UTF-8 boundary so that stem plus extension fit the 150 bytes, and trimmed again because
    // the cut may end on a blank or a dot.
    std::string ext = dot != std::string::npos && out.size() - dot <= 10 ? out.substr(dot) : "";
    out = trim_dots_and_blanks(
              cut_utf8(out.substr(0, out.size() - ext.size()), kMaxNameBytes - ext.size())) +
          ext;
  }
  if (out.empty() || out.front() == '.') out = "CV" + out;
  return out;
}

// Requires exactly four segments: rrhh, a position folder, a source folder, and a name that
// clean_file_name leaves unchanged. ".." and "." fail because cleaning turns them into "CV", and
// empty segments fail the folder check.
bool CvStore::is_valid_path(const std::string& path) {
  // Splitting drops a last empty segment: "rrhh/a/b/name/" would count four.
  if (path.empty() || path.back() == '/') return false;
  auto parts = segments(path);
  return parts.size() == 4 && parts[0] == "rrhh" && is_folder(parts[1]) && is_folder(parts[2]) &&
         clean_file_name(parts[3]) == parts[3];
}

std::filesystem::path CvStore::resolve(const std::string& path) const {
  if (!is_valid_path(path)) throw std::runtime_error("ruta de CV no válida: " + path);
  return data_dir_ / path;
}

std::unordered_set<std::string> CvStore::present_paths_in(
    const std::set<std::string>& folders) const {
  std::unordered_set<std::string> found;
  for (const std::string& folder : folders) {
    // A folder is checked as a stored path would be, so none leads out of rrhh/.
    if (!is_valid_path(folder + "/x")) continue;
    // A missing or unreadable folder adds nothing and stops only its own listing.
    std::error_code ec;
    for (fs::directory_iterator it(data_dir_ / folder, ec), end; !ec && it != end;
         it.increment(ec)) {
      if (it->is_regular_file(ec)) found.insert(folder + "/" + it->path().filename().string());
    }
  }
  return found;
}

// Walks exactly three levels under root(): positions, then sources, then regular files. Each file
// is named as a stored path with the rrhh/ prefix. Each listing clears the shared error at its
// end, so a failure in one folder does not stop the listings after it.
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

// Writes one line per folder (root, each position folder and each source folder) with its path,
// device, inode and status-change time in nanoseconds. A file added, removed or renamed in any of
// them changes that folder's ctime and so changes the stamp. The result is an empty string when
// any folder changed in the two seconds before now, and also when root is not a directory.
std::string CvStore::listing_stamp(std::chrono::system_clock::time_point now) const {
  const auto settled = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           (now - std::chrono::seconds(2)).time_since_epoch())
                           .count();
  std::string stamp;
  bool unsettled = false;
  // Adds a folder to the stamp; false when `dir` is not one.
  auto add = [&](const fs::path& dir) {
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    // Status-change time in nanoseconds, for example 5 s and 20 ns give 5000000020, compared with
    // settled, which is now minus two seconds on the same scale.
    const int64_t changed = int64_t{st.st_ctim.tv_sec} * 1'000'000'000 + st.st_ctim.tv_nsec;
    if (changed >= settled) unsettled = true;
    stamp += dir.native();
    // The NUL after the path keeps any path text from running into the numbers that follow it.
    stamp += '\0' + std::to_string(st.st_dev) + ':' + std::to_string(st.st_ino) + ':' +
             std::to_string(changed) + '\n';
    return true;
  };
  std::error_code ec;
  auto each = [&](const fs::path& dir, auto&& visit) {
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      visit(it->path());
    }
    ec.clear();
  };
  if (add(root())) {
    each(root(), [&](const fs::path& position) {
      // add serves as the visitor for source folders; its result is ignored, and entries that are
      // not directories add nothing.
      if (add(position)) each(position, add);
    });
  }
  return unsettled ? std::string() : stamp;
}

// Returns the first path in rrhh/<position>/<source>/ that is neither a file on disk nor reported
// by taken: the name itself, then 'stem (2).ext', 'stem (3).ext' and so on. For 'cv.pdf' with
// cv.pdf present, the next try is 'cv (2).pdf'. A name whose only dot is its first character, such
// as '.pdf', counts as having no extension. The stem is cut to 134 bytes so that the suffix fits.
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

// Staged names are accepted besides valid stored paths; anything else throws in resolve.
std::filesystem::path CvStore::resolve_file(const std::string& path) const {
  return is_staged(path) ? data_dir_ / path : resolve(path);
}

// For example, stamp 'a1' and 'rrhh/p/s/cv.pdf' give 'apartados/a1/rrhh/p/s/cv.pdf'.
std::string CvStore::set_aside_path(const std::string& stamp, const std::string& path) {
  return std::string(kSetAside) + stamp + "/" + path;
}

// Accepts only apartados/, a non-empty alphanumeric stamp, a slash, and then a valid stored path,
// which is the shape set_aside_path builds.
bool CvStore::is_set_aside(const std::string& path) {
  if (!path.starts_with(kSetAside)) return false;
  const size_t slash = path.find('/', kSetAside.size());
  if (slash == std::string::npos || slash == kSetAside.size()) return false;
  for (char c : path.substr(kSetAside.size(), slash - kSetAside.size())) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  }
  return is_valid_path(path.substr(slash + 1));
}

// An invalid folder name throws, while an error while checking counts as absent.
bool CvStore::has_position_folder(const std::string& folder) const {
  if (!is_folder(folder)) throw std::runtime_error("carpeta de puesto no válida: " + folder);
  std::error_code ec;
  return fs::exists(root() / folder, ec);
}

// Creates rrhh and incoming if they are missing, then sets the data folder and both tops to
// owner-only. Every folder below gets 0700 and every other entry 0600. Symbolic links are skipped
// so that their targets keep their modes, and errors are ignored.
void CvStore::prepare() const {
  create_private_directories(root());
  create_private_directories(data_dir_ / kStaged);
  std::error_code ec;
  fs::permissions(data_dir_, fs::perms::owner_all, ec);
  for (const auto& top : {root(), data_dir_ / fs::path(kStaged)}) {
    fs::permissions(top, fs::perms::owner_all, ec);
    for (auto it = fs::recursive_directory_iterator(top, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_symlink(ec)) continue;
      const bool folder = it->is_directory(ec);
      fs::permissions(it->path(),
                      folder ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write,
                      ec);
    }
  }
}

// O_EXCL never reuses an existing name. A collision is retried up to three times, four tries in
// all, before the call throws.
std::string CvStore::stage(std::string_view bytes) const {
  create_private_directories(data_dir_ / kStaged);
  for (int attempt = 0;; ++attempt) {
    const std::string name = std::string(kStaged) + random_hex();
    const fs::path file = data_dir_ / name;
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST && attempt < 3) continue;
    if (fd < 0) throw std::runtime_error("no se pudo crear el archivo " + name);
    // On disk before the commit that names it, or a crash could leave a record whose file
    // is cut short.
    bool ok = write_all(fd, bytes) && ::fdatasync(fd) == 0;
    // A failed close also fails the stage, and on any failure the partly written file is removed
    // before the call throws.
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
      std::error_code ec;
      fs::remove(file, ec);
      throw std::runtime_error("no se pudo escribir el archivo " + name);
    }
    return name;
  }
}

// mkstemp fills in the XXXXXX in place and creates the file. The descriptor is closed at once and
// only the path is returned, so the file exists empty in incoming/ until the caller writes it.
std::filesystem::path CvStore::scratch_file(const std::string& prefix) const {
  fs::create_directories(data_dir_ / kStaged);
  std::string pattern = (data_dir_ / kStaged / (prefix + "XXXXXX")).string();
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) throw std::runtime_error("no se pudo crear un archivo temporal");
  ::close(fd);
  return pattern;
}

// Moves a staged or stored file to a stored or set-aside path. A missing source does nothing. If
// the target already holds the same bytes, the source is just deleted, so repeating a finished
// move leaves the same state; different bytes throw.
void CvStore::move(const std::string& from, const std::string& to) const {
  auto source = resolve_file(from), target = is_set_aside(to) ? data_dir_ / to : resolve(to);
  if (!fs::exists(source)) return;
  if (fs::exists(target)) {
    if (!same_content(source, target)) throw std::runtime_error("el destino ya existe: " + to);
    fs::remove(source);
    return;
  }
  create_private_directories(target.parent_path());
  rename_no_replace(source, target, to);
}

// Renames a whole position folder. A missing source does nothing, and an existing target throws
// instead of being merged.
void CvStore::move_folder(const std::string& from, const std::string& to) const {
  if (!is_folder(from) || !is_folder(to)) {
    throw std::runtime_error("carpeta de puesto no válida: " + from + " o " + to);
  }
  if (!fs::exists(root() / from)) return;
  rename_no_replace(root() / from, root() / to, "rrhh/" + to);
}

// A file that is already gone is not an error; only a failed removal throws.
void CvStore::remove(const std::string& path) const {
  std::error_code ec;
  fs::remove(resolve_file(path), ec);
  if (ec) throw std::system_error(ec, "no se pudo borrar " + path);
}

// nullopt when the file cannot be opened, for example because it is missing; an invalid path
// throws instead.
std::optional<std::string> CvStore::read(const std::string& path) const {
  std::ifstream in(resolve(path), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Throws for an invalid path; a missing file, an error or a non-regular entry reads as false.
bool CvStore::exists(const std::string& path) const {
  std::error_code ec;
  return std::filesystem::is_regular_file(resolve(path), ec);
}

// Counts regular files at any depth under root, stopping at the first error.
int64_t CvStore::count_all() const {
  int64_t files = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root(), ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file(ec)) ++files;
  }
  return files;
}

// Entries are collected before any removal so that deleting does not disturb the listing. The rrhh
// folder itself stays, and errors throw.
void CvStore::remove_all() const {
  if (!fs::exists(root())) return;
  std::vector<fs::path> entries;
  for (const auto& entry : fs::directory_iterator(root())) entries.push_back(entry.path());
  for (const auto& entry : entries) fs::remove_all(entry);
}

namespace {

bool is_stamp(const std::string& s) {
  return !s.empty() &&
         std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isalnum(c); });
}

}  // namespace

// to must be apartados/<stamp>/rrhh, for example "apartados/x1/rrhh" with stamp "x1". A missing or
// empty root is only recreated. Otherwise the whole tree is renamed there in one step and an empty
// root is made in its place.
void CvStore::set_aside_all(const std::string& to) const {
  const std::string suffix = "/rrhh";
  if (!to.starts_with(kSetAside) || !to.ends_with(suffix) ||
      !is_stamp(to.substr(kSetAside.size(), to.size() - kSetAside.size() - suffix.size()))) {
    throw std::runtime_error("destino no válido para apartar los CV: " + to);
  }
  std::error_code ec;
  if (!fs::exists(root()) || fs::is_empty(root(), ec)) {
    create_private_directories(root());
    return;
  }
  const fs::path target = data_dir_ / to;
  create_private_directories(target.parent_path());
  rename_no_replace(root(), target, to);
  create_private_directories(root());
}

// Sorted by name; a missing apartados folder gives an empty list.
std::vector<std::string> CvStore::set_aside_stamps() const {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(data_dir_ / kSetAside, ec)) {
    const std::string name = entry.path().filename().string();
    if (is_stamp(name) && entry.is_directory(ec) && !entry.is_symlink(ec)) out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Counts the regular files first and returns that count once the whole folder is removed; removal
// errors throw.
int64_t CvStore::remove_set_aside(const std::string& stamp) const {
  if (!is_stamp(stamp)) throw std::runtime_error("carpeta apartada no válida: " + stamp);
  const fs::path folder = data_dir_ / kSetAside / stamp;
  int64_t files = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file(ec)) ++files;
  }
  fs::remove_all(folder);
  return files;
}

// keep holds names in their "incoming/<name>" form. Every other regular file in incoming/ is
// removed and counted.
int64_t CvStore::sweep_staged(const std::unordered_set<std::string>& keep) const {
  int64_t removed = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(data_dir_ / kStaged, ec)) {
    const std::string name = std::string(kStaged) + entry.path().filename().string();
    if (keep.contains(name) || !entry.is_regular_file()) continue;
    fs::remove(entry.path());
    ++removed;
  }
  return removed;
}

}  // namespace trevanto::server::store
