#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace trevanto::cv_folder {

// A CV found in place: root / position folder / source folder / file.
struct ScanEntry {
  std::string position_folder;
  std::string source_folder;
  std::string path;
  std::string file_name;
  std::uint64_t size = 0;
  std::string sha256;
  std::string extension;
};

// A file the scan passed over; `reason` is "estructura", "formato", "tamaño", or "nombre"
// for a CV whose name, or whose folders' names, are not valid UTF-8 (its `path` then holds
// U+FFFD where the name does not decode).
struct SkippedFile {
  std::string path;
  std::string reason;
};

struct ScanResult {
  std::string root_used;
  std::vector<ScanEntry> entries;
  std::vector<SkippedFile> skipped;
  // How many files this scan read and hashed; not part of the answer.
  std::size_t hashed = 0;
};

// Lists the CVs under `root` (or under its "rrhh" folder when it has one) with their
// content digests. Throws CommandError when `root` is not a reachable folder. With a
// digest cache (made just before) only files changed since an earlier scan are read, and
// the cache is saved; the answer is the same with or without it.
class DigestCache;
ScanResult scan_cv_folder(const std::string& root, DigestCache* cache = nullptr);

// The page's answer: {"rootUsed", "entries": [...], "skipped": [...]}, members in that order.
std::string to_json_text(const ScanResult& result);

}  // namespace trevanto::cv_folder
