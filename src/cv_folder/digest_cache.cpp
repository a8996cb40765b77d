/*
 * Keeps SHA-256 digests of scanned files between scans in one binary file. The constructor loads
 * the earlier file and opens a temporary sibling whose own modification time stamps this scan.
 * During a scan, find() answers only from the earlier entries and remember() fills the new set.
 * save() then merges the new set with untouched entries of other folders and atomically renames
 * the temporary file over the old one. Without the temporary file, remember() and save() do
 * nothing.
 */
#include "cv_folder/digest_cache.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace trevanto::cv_folder {

namespace {

// Leads the file. A file written with another magic string fails decode() and counts as empty.
constexpr std::string_view kMagic = "trevanto-digests-1\n";
// Beyond this the entries of folders not scanned this time are dropped.
constexpr std::size_t kMaxEntries = 200'000;

// Example: 3 s and 5 ns give 3'000'000'005.
std::int64_t ns_of(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// 64-bit FNV-1a over the bytes. It is the trailing checksum that decode() checks before trusting
// any field.
std::uint64_t fnv1a(std::string_view bytes) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

// Copies the raw bytes in host byte order, so the file is only meant to be read back on the same
// kind of host.
template <typename T>
void put(std::string& out, T value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Consumes a view front to back. Each get() fails without consuming anything when too few bytes
// remain.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  template <typename T>
  bool get(T& value) {
    if (bytes_.size() < sizeof value) return false;
    std::memcpy(&value, bytes_.data(), sizeof value);
    bytes_.remove_prefix(sizeof value);
    return true;
  }
  bool get(std::string& text, std::size_t size) {
    if (bytes_.size() < size) return false;
    text.assign(bytes_.substr(0, size));
    bytes_.remove_prefix(size);
    return true;
  }
  bool empty() const { return bytes_.empty(); }

 private:
  std::string_view bytes_;
};

// An unreadable or missing file gives an empty string, which decode() treats as an empty cache.
std::string read_whole(const std::filesystem::path& file) {
  std::string bytes;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return bytes;
}

// Entries as written by encode(); nothing at all unless the whole file checks out.
std::unordered_map<std::string, DigestCache::Entry> decode(std::string_view bytes) {
  std::unordered_map<std::string, DigestCache::Entry> entries;
  // The smallest valid file is the magic string, an 8-byte count and an 8-byte checksum, hence the
  // 16.
  if (!bytes.starts_with(kMagic) || bytes.size() < kMagic.size() + 16) return entries;
  // The last 8 bytes hold the checksum of everything before them, the magic string included.
  const std::string_view body = bytes.substr(0, bytes.size() - 8);
  std::uint64_t sum = 0;
  std::memcpy(&sum, bytes.data() + body.size(), sizeof sum);
  if (sum != fnv1a(body)) return entries;
  Reader in(body.substr(kMagic.size()));
  std::uint64_t count = 0;
  if (!in.get(count)) return entries;
  entries.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    std::uint32_t length = 0;
    std::string path;
    DigestCache::Entry e;
    if (!in.get(length) || !in.get(path, length) || !in.get(e.key.device) ||
        !in.get(e.key.inode) || !in.get(e.key.size) || !in.get(e.key.mtime_ns) ||
        !in.get(e.key.ctime_ns) || !in.get(e.stamp_ns) || !in.get(e.digest)) {
      // One short field discards every entry already read, not just this one.
      return {};
    }
    entries.emplace(std::move(path), e);
  }
  // Bytes left after the counted entries also reject the file.
  if (!in.empty()) return {};
  return entries;
}

// Field order must match the reads in decode().
void encode_entry(std::string& out, const std::string& path, const DigestCache::Entry& e) {
  put(out, static_cast<std::uint32_t>(path.size()));
  out.append(path);
  put(out, e.key.device);
  put(out, e.key.inode);
  put(out, e.key.size);
  put(out, e.key.mtime_ns);
  put(out, e.key.ctime_ns);
  put(out, e.stamp_ns);
  put(out, e.digest);
}

// Loops because write() may write only part of the buffer. Zero or an error other than EINTR fails
// the whole write.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

// Accepts only 64 lower-case hex digits. Example: "ab" becomes 10*16+11 = 171. Upper-case input
// gives nullopt, so remember() then keeps nothing.
std::optional<std::array<unsigned char, 32>> raw_digest(std::string_view hex) {
  if (hex.size() != 64) return std::nullopt;
  const auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::array<unsigned char, 32> raw{};
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const int high = nibble(hex[2 * i]), low = nibble(hex[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    raw[i] = static_cast<unsigned char>(high * 16 + low);
  }
  return raw;
}

std::string hex_digest(const std::array<unsigned char, 32>& raw) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex(64, '0');
  for (std::size_t i = 0; i < raw.size(); ++i) {
    hex[2 * i] = kHex[raw[i] >> 4];
    hex[2 * i + 1] = kHex[raw[i] & 0x0F];
  }
  return hex;
}

}  // namespace

// The margin covers times a file system keeps coarser than the clock that stamps the
// cache: FAT drives keep even seconds.
DigestCache::DigestCache(std::filesystem::path file, std::chrono::nanoseconds trust_margin)
    : file_(std::move(file)), trust_margin_ns_(trust_margin.count()) {
  // mkstemp makes the temporary file in the same folder, so the rename in save() stays on one file
  // system.
  earlier_ = decode(read_whole(file_));
  // The new file's own times are the scan's start on the file system's clock.
  std::string pattern = file_.string() + ".XXXXXX";
  pending_fd_ = ::mkstemp(pattern.data());
  struct stat st;
  if (pending_fd_ >= 0 && ::fstat(pending_fd_, &st) == 0) {
    pending_ = pattern;
    stamp_ns_ = ns_of(st.st_mtim);
  } else if (pending_fd_ >= 0) {
    ::close(pending_fd_);
    ::unlink(pattern.c_str());
    pending_fd_ = -1;
  }
}

// After save() the descriptor is already -1, so only an unused temporary file is removed here.
DigestCache::~DigestCache() {
  if (pending_fd_ < 0) return;
  ::close(pending_fd_);
  ::unlink(pending_.c_str());
}

// Example: an entry stamped at 10 s with a 2 s margin trusts a file whose times both fall before 8
// s. A time at 8.0 s or later reads the file again.
std::optional<std::string> DigestCache::find(const std::string& path, const FileKey& key) const {
  const auto found = earlier_.find(path);
  if (found == earlier_.end() || !(found->second.key == key)) return std::nullopt;
  const std::int64_t trusted_before = found->second.stamp_ns - trust_margin_ns_;
  if (key.mtime_ns >= trusted_before || key.ctime_ns >= trusted_before) return std::nullopt;
  return hex_digest(found->second.digest);
}

void DigestCache::remember(const std::string& path, const FileKey& key,
                           const std::string& sha256, bool trusted) {
  const auto raw = raw_digest(sha256);
  // With no temporary file there is nowhere to save, so nothing is kept.
  if (!raw || pending_fd_ < 0) return;
  // A digest taken from the cache keeps the stamp it was trusted by. One read again gets
  // this scan's: kept with its old stamp, a file written just before a scan would never
  // count as old and would be read at every scan.
  const auto earlier = earlier_.find(path);
  const bool carried = trusted && earlier != earlier_.end() && earlier->second.key == key &&
                       earlier->second.digest == *raw;
  const Entry entry{key, carried ? earlier->second.stamp_ns : stamp_ns_, *raw};
  if (!carried) changed_ = true;
  now_[path] = entry;
}

// Entries outside `walked` that this scan did not remember are carried over as they were.
void DigestCache::save(const std::string& walked) {
  if (pending_fd_ < 0) return;
  std::size_t kept = 0, walked_before = 0;
  for (const auto& [path, entry] : earlier_) {
    // Counts what the earlier file held under `walked`, to compare with what this scan remembered.
    if (!path.starts_with(walked) && !now_.contains(path)) ++kept;
    if (path.starts_with(walked)) ++walked_before;
  }
  // Every entry carried over and none gone: the file on disk already says all of it. A
  // start with nothing new writes nothing (the destructor drops the unused new file).
  if (!changed_ && walked_before == now_.size()) return;
  // Example: 150'000 new entries and 60'000 others exceed 200'000, so only the new ones are
  // written.
  const bool keep_others = now_.size() + kept <= kMaxEntries;
  std::string out(kMagic);
  put(out, static_cast<std::uint64_t>(now_.size() + (keep_others ? kept : 0)));
  for (const auto& [path, entry] : now_) encode_entry(out, path, entry);
  if (keep_others) {
    for (const auto& [path, entry] : earlier_) {
      if (!path.starts_with(walked) && !now_.contains(path)) encode_entry(out, path, entry);
    }
  }
  // The checksum covers the magic string, the count and all entries, matching decode().
  put(out, fnv1a(out));
  const bool written = write_all(pending_fd_, out);
  ::close(pending_fd_);
  pending_fd_ = -1;
  // On failure the old cache file stays as it was and the temporary file is removed.
  if (!written || ::rename(pending_.c_str(), file_.c_str()) != 0) ::unlink(pending_.c_str());
}

}  // namespace trevanto::cv_folder
