#pragma once

#include <cstdint>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace trevanto::server::store {

// A file name safe to store: the last segment of what the client sent, without control
// or reserved characters, never "." or "..", at most 150 bytes, "CV" when nothing is left.
std::string clean_file_name(std::string_view name);

// The stored CV files, by paths relative to the data folder. Every path lies under
// rrhh/, or under incoming/ for a file written but not yet placed; one that would leave
// them is refused, whatever a request or a backup says. The server builds one store and
// hands it to whatever touches the files. Changes reach the disk through the file journal
// (store/file_journal.hpp), which calls the writing members below after the commit.
class CvStore {
 public:
  explicit CvStore(std::filesystem::path data_dir) : data_dir_(std::move(data_dir)) {}
  CvStore(const CvStore&) = delete;
  CvStore& operator=(const CvStore&) = delete;

  // Makes the data folder, rrhh/ and incoming/ the server's alone (0700, files 0600),
  // tightening what an older server left open.
  void prepare() const;
  // rrhh/{position}/{source}/{name}, with " (2)", " (3)"… before the extension while the
  // name is taken on disk or by `taken`.
  std::string free_path(const std::string& position_folder, const std::string& source_folder,
                        const std::string& name,
                        const std::function<bool(const std::string&)>& taken) const;
  std::optional<std::string> read(const std::string& path) const;
  bool exists(const std::string& path) const;
  // Whether rrhh/{folder} is on disk.
  bool has_position_folder(const std::string& folder) const;
  // Every file on disk at rrhh/{position}/{source}/{name}, as stored paths: one walk of the
  // folders instead of a lookup per file.
  std::unordered_set<std::string> present_paths() const;
  // Where the folders present_paths() lists stand: each one's inode and change time. A
  // folder's change time moves whenever an entry is added to it, taken from it or renamed
  // in it, so equal stamps mean present_paths() would answer the same. A folder that
  // changed within two seconds of `now` may change again within the same tick of the
  // file system's clock, unseen: then the stamp is empty, and vouches for nothing.
  std::string listing_stamp(
      std::chrono::system_clock::time_point now = std::chrono::system_clock::now()) const;
  // The files on disk in the folders named (rrhh/{position}/{source}), as stored paths:
  // one listing per folder instead of a lookup per file.
  std::unordered_set<std::string> present_paths_in(const std::set<std::string>& folders) const;
  // How many files lie under rrhh/.
  int64_t count_all() const;
  std::filesystem::path root() const { return data_dir_ / "rrhh"; }
  // Whether `path` is a well-formed stored path (rrhh/a/b/name, clean segments).
  static bool is_valid_path(const std::string& path);
  // Where a stored file no record owns is put aside (apartados/{stamp}/rrhh/a/b/name),
  // kept for a person to look at, never served. `stamp` is letters and digits.
  static std::string set_aside_path(const std::string& stamp, const std::string& path);
  static bool is_set_aside(const std::string& path);

  // Writes `bytes` under a new name in incoming/, on disk before it answers; answers the
  // name (incoming/…), which move() later places.
  std::string stage(std::string_view bytes) const;
  // Moves a stored or staged file to the stored path `to`, or aside. A source already gone is done
  // (a file that was missing, or a move finished before a stop); a target that exists is
  // refused, unless it holds the same bytes, when the source is dropped instead.
  void move(const std::string& from, const std::string& to) const;
  // Moves rrhh/{from} to rrhh/{to}, both position folders; the same rules as move().
  void move_folder(const std::string& from, const std::string& to) const;
  // A stored or staged file; one already gone is not an error.
  void remove(const std::string& path) const;
  // Deletes every stored CV file. Only a journal written by an older server asks for it:
  // what a change takes away now goes aside with set_aside_all().
  void remove_all() const;
  // Moves the whole of rrhh/ to `to` (apartados/{stamp}/rrhh) and leaves an empty rrhh/.
  // Done already (rrhh/ empty or missing) is not an error.
  void set_aside_all(const std::string& to) const;
  // The folders under apartados/, by their stamp (letters and digits).
  std::vector<std::string> set_aside_stamps() const;
  // Deletes apartados/{stamp}/ and everything in it; answers how many files it held.
  int64_t remove_set_aside(const std::string& stamp) const;
  // A new empty file under incoming/ for a body or an archive on its way; whoever made it
  // removes it, and the start-up sweep takes any left by a stopped server.
  std::filesystem::path scratch_file(const std::string& prefix) const;
  // Deletes the staged files `keep` does not name; answers how many.
  int64_t sweep_staged(const std::unordered_set<std::string>& keep) const;

 private:
  std::filesystem::path resolve(const std::string& path) const;
  std::filesystem::path resolve_file(const std::string& path) const;
  std::filesystem::path data_dir_;
};

}  // namespace trevanto::server::store
