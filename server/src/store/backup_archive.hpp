#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

struct zip;  // libzip's archive, kept out of this header

// The complete backup's container: a zip archive holding the JSON backup as "backup.json"
// and each CV file under its stored path (rrhh/…). Written by libzip straight from the
// files on disk, and read member by member with limits, so neither side holds the archive.
namespace trevanto::server::store {

inline constexpr const char* kBackupMember = "backup.json";

// What makes an archive unreadable or unsafe; the text is for people.
struct ArchiveError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Size and stored size of a member, as the archive's directory says.
struct MemberSize {
  uint64_t size = 0;
  uint64_t compressed = 0;
};

struct ArchiveFile {
  std::string name;  // the member's name: a stored path
  std::filesystem::path source;
};

// Writes the archive at `out`, replacing it: `texts` (name, content) deflated, then `files`
// read from disk and stored as they are (PDF and DOCX are compressed already).
// `on_file(done, total)` follows the files as libzip writes them.
void write_archive(const std::filesystem::path& out,
                   const std::vector<std::pair<std::string, std::string>>& texts,
                   const std::vector<ArchiveFile>& files,
                   const std::function<void(size_t, size_t)>& on_file = {});

void write_backup_archive(const std::filesystem::path& out, const std::string& backup_json,
                          const std::vector<ArchiveFile>& files);

class ArchiveReader {
 public:
  explicit ArchiveReader(const std::filesystem::path& path);
  ~ArchiveReader();
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

  // Every member, in archive order.
  std::vector<std::string> names() const;
  // What the directory says of the member; refused when it is missing.
  MemberSize size_of(const std::string& name) const;
  // The member read in pieces: each call fills `into` with up to `room` bytes, 0 at its
  // end, with the checks of read(). The function holds the member open.
  std::function<size_t(char* into, size_t room)> open(const std::string& name,
                                                      uint64_t limit) const;
  // The member's bytes. Refused when its header says more than `limit`, or when it
  // inflates to more than its header says (a zip bomb lies there), or is damaged.
  std::string read(const std::string& name, uint64_t limit) const;
  // The same, written to `to` in pieces instead of held.
  void extract(const std::string& name, const std::filesystem::path& to, uint64_t limit) const;

 private:
  ::zip* zip_ = nullptr;
};

}  // namespace trevanto::server::store
