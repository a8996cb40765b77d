#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>

namespace trevanto::cv_folder {

// What tells that a file changed without reading it, as version-control tools keep it in
// their index: the same path with another inode, size, modification or change time is
// another file. The change time cannot be set by programs, so a file rewritten in place
// with its old size and modification time put back still shows.
struct FileKey {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
  std::int64_t ctime_ns = 0;
  bool operator==(const FileKey&) const = default;
};

// The digests of earlier scans, kept in one file of the host's data folder, so that a scan
// reads only the files whose key changed. It changes nothing a scan answers: a digest is
// taken from it only for the same path with the same key, recorded well before the scan
// that made it had started, so that a file written again within the same tick of the
// clock (or the 2 seconds a FAT drive's times are worth) is read again. A missing, cut or
// damaged file, or one of another version, counts as empty.
class DigestCache {
 public:
  // How long before the scan a file must have changed last for its digest to be kept.
  static constexpr std::chrono::nanoseconds kTrustMargin = std::chrono::seconds(2);

  // Reads `file` and takes the time this scan starts from a new file next to it, on the
  // same clock that stamps the files: make it before looking at any file.
  explicit DigestCache(std::filesystem::path file,
                       std::chrono::nanoseconds trust_margin = kTrustMargin);
  DigestCache(const DigestCache&) = delete;
  DigestCache& operator=(const DigestCache&) = delete;
  ~DigestCache();

  // The digest (64 lower-case hex digits) remembered for `path`, if it can be trusted.
  std::optional<std::string> find(const std::string& path, const FileKey& key) const;
  // Keeps the digest of `path`: as find() gave it (`trusted`), or as this scan read it.
  void remember(const std::string& path, const FileKey& key, const std::string& sha256,
                bool trusted);
  // Writes the cache back: what this scan remembered replaces every entry under
  // `walked` (a folder path ending in '/'); entries of other folders stay. Nothing is
  // written when that changes nothing. A failure only costs the next scan its speed.
  void save(const std::string& walked);

  struct Entry {
    FileKey key;
    std::int64_t stamp_ns = 0;  // when the scan that read the file started
    std::array<unsigned char, 32> digest{};
  };

 private:
  std::filesystem::path file_;
  std::filesystem::path pending_;  // the new file, renamed into place by save()
  int pending_fd_ = -1;
  std::int64_t stamp_ns_ = 0;
  std::int64_t trust_margin_ns_;
  std::unordered_map<std::string, Entry> earlier_;
  std::unordered_map<std::string, Entry> now_;
  bool changed_ = false;  // some entry of now_ differs from earlier_
};

}  // namespace trevanto::cv_folder
