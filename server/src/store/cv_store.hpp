#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace trevanto::server::store {

// A file name safe to store: the last segment of what the client sent, without control
// or reserved characters, never "." or "..", at most 150 bytes, "CV" when nothing is left.
std::string clean_file_name(std::string_view name);

// The stored CV files, by paths relative to the data folder. Every path lies under
// rrhh/; one that would leave it is refused, whatever a request or a backup says. The
// server builds one store and hands it to whatever touches the files.
class CvStore {
 public:
  explicit CvStore(std::filesystem::path data_dir) : data_dir_(std::move(data_dir)) {}
  CvStore(const CvStore&) = delete;
  CvStore& operator=(const CvStore&) = delete;

  // rrhh/{position}/{source}/{name}, with " (2)", " (3)"… before the extension while the
  // name is taken on disk or by `taken`.
  std::string free_path(const std::string& position_folder, const std::string& source_folder,
                        const std::string& name,
                        const std::function<bool(const std::string&)>& taken) const;
  // Creates the file; never replaces an existing one.
  void write(const std::string& path, std::string_view bytes) const;
  void move(const std::string& from, const std::string& to) const;
  // A file already gone is not an error.
  void remove(const std::string& path) const;
  std::optional<std::string> read(const std::string& path) const;
  bool exists(const std::string& path) const;
  // Every file on disk at rrhh/{position}/{source}/{name}, as stored paths: one walk of the
  // folders instead of a lookup per file.
  std::unordered_set<std::string> present_paths() const;
  // Deletes every stored CV file; answers how many files there were.
  int64_t remove_all() const;
  std::filesystem::path root() const { return data_dir_ / "rrhh"; }
  // Whether `path` is a well-formed stored path (rrhh/a/b/name, clean segments).
  static bool is_valid_path(const std::string& path);

 private:
  std::filesystem::path resolve(const std::string& path) const;
  std::filesystem::path data_dir_;
};

}  // namespace trevanto::server::store
