#include "cv_folder/scan.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>

#include "cv_folder/digest_cache.hpp"
#include "lib/command_error.hpp"
#include "lib/text.hpp"

namespace trevanto::cv_folder {

namespace {

constexpr std::uint64_t kMaxCvSize = 15 * 1024 * 1024;
constexpr int kCvDepth = 3;
// Enough to keep the SHA instructions busy between reads; bounded so that memory
// does not grow with the files.
constexpr std::size_t kReadBufferSize = 256 * 1024;
constexpr unsigned kMaxHashWorkers = 4;
constexpr std::array<std::string_view, 4> kCvExtensions = {"pdf", "docx", "txt", "rtf"};

class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using UniqueDir = std::unique_ptr<DIR, DirCloser>;

// A descriptor of the same folder with its own listing position; a dup() would
// share the position with `dir_fd`.
int reopen_folder(int dir_fd) {
  return ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Takes ownership of `fd` in every case.
UniqueDir open_listing(int fd) {
  if (fd < 0) return nullptr;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) ::close(fd);
  return UniqueDir(dir);
}

bool is_dot_or_dotdot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::int64_t ns_of(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The entry's type as listed, asking the file system only when the listing
// does not tell. Answers DT_UNKNOWN when the entry cannot be examined.
unsigned char entry_type(int dir_fd, const dirent& entry) {
  if (entry.d_type != DT_UNKNOWN) return entry.d_type;
  struct stat st;
  if (::fstatat(dir_fd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return DT_UNKNOWN;
  if (S_ISDIR(st.st_mode)) return DT_DIR;
  if (S_ISREG(st.st_mode)) return DT_REG;
  return DT_LNK;  // anything else is passed over alike
}

// The first folder of `root_fd` named "rrhh" in any letter case, if any.
std::optional<std::string> find_hr_folder(int root_fd) {
  UniqueDir dir = open_listing(reopen_folder(root_fd));
  if (!dir) return std::nullopt;
  while (const dirent* entry = ::readdir(dir.get())) {
    if (ascii_lower(entry->d_name) != "rrhh") continue;
    if (entry_type(::dirfd(dir.get()), *entry) == DT_DIR) return std::string(entry->d_name);
  }
  return std::nullopt;
}

// A file met by the walk, in walk order. Paths are raw bytes relative to the walk root.
struct WalkItem {
  std::string relative;
  const char* skip_reason = nullptr;  // null: a CV waiting for its digest
  // For a CV, where its position and source folder names end in `relative`
  // (each followed by '/').
  std::size_t position_end = 0;
  std::size_t source_end = 0;
  std::string extension;
  std::uint64_t size = 0;
  FileKey key;
};

class Walker {
 public:
  std::vector<WalkItem> take_items() { return std::move(items_); }

  // Takes ownership of `dir_fd`.
  void walk(int dir_fd, int depth) {
    UniqueDir dir = open_listing(dir_fd);
    if (!dir) return;
    const int fd = ::dirfd(dir.get());
    while (const dirent* entry = ::readdir(dir.get())) {
      if (is_dot_or_dotdot(entry->d_name)) continue;
      const unsigned char type = entry_type(fd, *entry);
      if (type == DT_DIR) {
        const int child =
            ::openat(fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0) continue;
        push(entry->d_name);
        walk(child, depth + 1);
        pop();
      } else if (type == DT_REG) {
        visit_file(fd, entry->d_name, depth);
      }
    }
  }

 private:
  void push(std::string_view name) {
    relative_.append(name).push_back('/');
    folder_ends_.push_back(relative_.size());
  }

  void pop() {
    folder_ends_.pop_back();
    relative_.resize(folder_ends_.empty() ? 0 : folder_ends_.back());
  }

  void skip(std::string_view name, const char* reason) {
    WalkItem item;
    item.relative = relative_ + std::string(name);
    item.skip_reason = reason;
    items_.push_back(std::move(item));
  }

  void visit_file(int dir_fd, const char* name, int depth) {
    const std::string_view name_view(name);
    if (name_view.starts_with("~$") || name_view.starts_with('.')) return;
    if (depth != kCvDepth) return skip(name_view, "estructura");

    const std::size_t dot = name_view.rfind('.');
    const std::string extension =
        dot == std::string_view::npos ? std::string() : ascii_lower(name_view.substr(dot + 1));
    if (std::find(kCvExtensions.begin(), kCvExtensions.end(), extension) == kCvExtensions.end()) {
      return skip(name_view, "formato");
    }

    struct stat st;
    if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_size <= 0 ||
        static_cast<std::uint64_t>(st.st_size) > kMaxCvSize) {
      return skip(name_view, "tamaño");
    }

    // The page gets paths as text: a name that is not UTF-8 would reach it changed, and
    // the upload would then name a file that does not exist.
    std::string relative = relative_ + std::string(name_view);
    if (to_valid_utf8(relative) != relative) return skip(name_view, "nombre");

    items_.push_back({.relative = std::move(relative),
                      .position_end = folder_ends_[0] - 1,
                      .source_end = folder_ends_[1] - 1,
                      .extension = extension,
                      .size = static_cast<std::uint64_t>(st.st_size),
                      .key = {.device = static_cast<std::uint64_t>(st.st_dev),
                              .inode = static_cast<std::uint64_t>(st.st_ino),
                              .size = static_cast<std::uint64_t>(st.st_size),
                              .mtime_ns = ns_of(st.st_mtim),
                              .ctime_ns = ns_of(st.st_ctim)}});
  }

  std::vector<WalkItem> items_;
  std::vector<std::size_t> folder_ends_;
  std::string relative_;
};

struct MdDeleter {
  void operator()(EVP_MD* md) const { EVP_MD_free(md); }
};
struct MdCtxDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// One per worker thread: owns its read buffer and digest context.
class FileHasher {
 public:
  explicit FileHasher(const EVP_MD* md)
      : md_(md), ctx_(EVP_MD_CTX_new()), buffer_(new char[kReadBufferSize]) {
    if (!ctx_) throw std::bad_alloc();
  }

  // The lower-case hex SHA-256 of the file's whole content, or nothing when it
  // cannot be read to its end.
  std::optional<std::string> digest(int root_fd, const std::string& relative) {
    UniqueFd file(::openat(root_fd, relative.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (file.get() < 0) return std::nullopt;
    ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    if (EVP_DigestInit_ex(ctx_.get(), md_, nullptr) != 1) return std::nullopt;
    for (;;) {
      const ssize_t got = ::read(file.get(), buffer_.get(), kReadBufferSize);
      if (got == 0) break;
      if (got < 0) {
        if (errno == EINTR) continue;
        return std::nullopt;
      }
      if (EVP_DigestUpdate(ctx_.get(), buffer_.get(), static_cast<std::size_t>(got)) != 1) {
        return std::nullopt;
      }
    }
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx_.get(), bytes, &length) != 1) return std::nullopt;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex(length * 2, '0');
    for (unsigned int i = 0; i < length; ++i) {
      hex[2 * i] = kHex[bytes[i] >> 4];
      hex[2 * i + 1] = kHex[bytes[i] & 0x0F];
    }
    return hex;
  }

 private:
  const EVP_MD* md_;
  std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx_;
  std::unique_ptr<char[]> buffer_;
};

// Fills in the digests of the CVs among `items` (indexed like `items`) that `digests`
// lacks, spread over a few threads. The calling thread works too, so a failure to start
// threads only slows the scan down. Answers how many files it read.
std::size_t hash_candidates(int root_fd, const std::vector<WalkItem>& items,
                            std::vector<std::optional<std::string>>& digests) {
  std::vector<std::size_t> candidates;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].skip_reason == nullptr && !digests[i]) candidates.push_back(i);
  }
  if (candidates.empty()) return 0;

  // Fetched once: the implicit lookup behind EVP_sha256() costs a lock on every init.
  std::unique_ptr<EVP_MD, MdDeleter> md(EVP_MD_fetch(nullptr, "SHA256", nullptr));
  if (!md) throw std::runtime_error("SHA-256 unavailable");

  std::atomic<std::size_t> next{0};
  std::mutex failure_mutex;
  std::exception_ptr failure;
  const auto work = [&] {
    try {
      FileHasher hasher(md.get());
      for (std::size_t k = next++; k < candidates.size(); k = next++) {
        const std::size_t i = candidates[k];
        digests[i] = hasher.digest(root_fd, items[i].relative);
      }
    } catch (...) {
      const std::lock_guard lock(failure_mutex);
      if (!failure) failure = std::current_exception();
      next = candidates.size();
    }
  };

  const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t workers = std::min<std::size_t>({hardware, kMaxHashWorkers, candidates.size()});
  std::vector<std::thread> threads;
  try {
    for (std::size_t t = 1; t < workers; ++t) threads.emplace_back(work);
  } catch (const std::system_error&) {
  }
  work();
  for (std::thread& thread : threads) thread.join();
  if (failure) std::rethrow_exception(failure);
  return candidates.size();
}

}  // namespace

ScanResult scan_cv_folder(const std::string& root, DigestCache* cache) {
  struct stat st;
  if (root.empty() || ::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    throw CommandError("La carpeta " + root + " no existe o no es accesible");
  }

  const UniqueFd root_fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  std::string walk_root = root;
  int walk_fd = -1;
  if (root_fd.get() >= 0) {
    if (const std::optional<std::string> hr = find_hr_folder(root_fd.get())) {
      if (!walk_root.ends_with('/')) walk_root.push_back('/');
      walk_root += *hr;
      walk_fd =
          ::openat(root_fd.get(), hr->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } else {
      walk_fd = reopen_folder(root_fd.get());
    }
  }
  const UniqueFd walk_root_fd(walk_fd);

  ScanResult result;
  result.root_used = to_valid_utf8(walk_root);
  if (walk_root_fd.get() < 0) return result;

  Walker walker;
  walker.walk(reopen_folder(walk_root_fd.get()), 1);
  std::vector<WalkItem> items = walker.take_items();
  // The cache is keyed by the paths as bytes: a name that is not UTF-8 stays itself.
  const std::string raw_prefix = walk_root.ends_with('/') ? walk_root : walk_root + "/";
  std::vector<std::optional<std::string>> digests(items.size());
  std::vector<bool> trusted(items.size(), false);
  if (cache) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (items[i].skip_reason == nullptr) {
        digests[i] = cache->find(raw_prefix + items[i].relative, items[i].key);
        trusted[i] = digests[i].has_value();
      }
    }
  }
  result.hashed = hash_candidates(walk_root_fd.get(), items, digests);
  if (cache) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (digests[i]) {
        cache->remember(raw_prefix + items[i].relative, items[i].key, *digests[i], trusted[i]);
      }
    }
    cache->save(raw_prefix);
  }

  // A root given with a trailing separator must not double it in the paths.
  const std::string prefix =
      result.root_used.ends_with('/') ? result.root_used : result.root_used + "/";
  for (std::size_t i = 0; i < items.size(); ++i) {
    WalkItem& item = items[i];
    if (item.skip_reason != nullptr) {
      result.skipped.push_back({prefix + to_valid_utf8(item.relative), item.skip_reason});
      continue;
    }
    // A CV's path was found to be UTF-8 by the walk.
    std::string path = prefix + item.relative;
    if (!digests[i]) {
      result.skipped.push_back({std::move(path), "formato"});
    } else {
      const std::string_view relative = item.relative;
      result.entries.push_back(
          {.position_folder = std::string(relative.substr(0, item.position_end)),
           .source_folder = std::string(
               relative.substr(item.position_end + 1, item.source_end - item.position_end - 1)),
           .path = std::move(path),
           .file_name = std::string(relative.substr(item.source_end + 1)),
           .size = item.size,
           .sha256 = std::move(*digests[i]),
           .extension = std::move(item.extension)});
    }
  }
  return result;
}

namespace {

// Names on disk may hold quotes, backslashes or control characters; they are valid UTF-8
// by now, which passes through unchanged.
void put_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t run = 0;  // start of the characters that need no escape
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
    out.append(text.substr(run, i - run));
    run = i + 1;
    switch (byte) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default:
        out.append("\\u00");
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 0x0F]);
    }
  }
  out.append(text.substr(run));
  out.push_back('"');
}

}  // namespace

// Written out directly rather than through a JSON tree: thousands of entries go to the
// page at every synchronisation, and the tree cost more than the rest of a cached scan.
std::string to_json_text(const ScanResult& result) {
  std::string out;
  // About what an entry with a long path takes: the text grows a few times at most.
  out.reserve(256 * (result.entries.size() + result.skipped.size() + 1));

  out.append(R"({"rootUsed":)");
  put_string(out, result.root_used);
  out.append(R"(,"entries":[)");
  for (std::size_t i = 0; i < result.entries.size(); ++i) {
    const ScanEntry& e = result.entries[i];
    out.append(i == 0 ? R"({"positionFolder":)" : R"(,{"positionFolder":)");
    put_string(out, e.position_folder);
    out.append(R"(,"sourceFolder":)");
    put_string(out, e.source_folder);
    out.append(R"(,"path":)");
    put_string(out, e.path);
    out.append(R"(,"fileName":)");
    put_string(out, e.file_name);
    out.append(R"(,"size":)");
    out.append(std::to_string(e.size));
    out.append(R"(,"sha256":)");
    put_string(out, e.sha256);
    out.append(R"(,"extension":)");
    put_string(out, e.extension);
    out.push_back('}');
  }
  out.append(R"(],"skipped":[)");
  for (std::size_t i = 0; i < result.skipped.size(); ++i) {
    const SkippedFile& f = result.skipped[i];
    out.append(i == 0 ? R"({"path":)" : R"(,{"path":)");
    put_string(out, f.path);
    out.append(R"(,"reason":)");
    put_string(out, f.reason);
    out.push_back('}');
  }
  out.append("]}");
  return out;
}

}  // namespace trevanto::cv_folder
