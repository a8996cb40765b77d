#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "domain/context.hpp"

namespace trevanto::server {

// mode, lastSavedAt, totalRecords, candidatesCount, vacanciesCount, boardsCount,
// criteriaCount, storagePath.
nlohmann::json datacenter_status(store::Tx& tx, const store::CvStore& files);

// {"version": 1, "exportedAt", "data"}: every business record and the settings; accounts,
// sessions and the audit log stay out. CV files are listed, their bytes stay on disk.
std::string make_backup(store::Tx& tx);

// Needs `confirm` "RESTAURAR". Every record is checked before anything is touched (a
// backup lacking any of its lists is refused); then the business records are replaced in
// the caller's transaction, all or nothing. Stored files that no restored record owns with
// the same bytes are moved aside once it commits.
Change restore_backup(store::Tx& tx, const store::CvStore& files,
                      const std::optional<std::string>& confirm,
                      const nlohmann::json& backup);

// The complete backup: make_backup's JSON as backup.json and every CV file the records
// name and the disk holds, under its stored path, in a zip written to `out`. Answers how
// many files went in.
int64_t make_complete_backup(store::Tx& tx, const store::CvStore& files,
                             const std::filesystem::path& out);

// Needs `confirm` "RESTAURAR". Reads a complete backup at `archive`: backup.json gets the
// checks of restore_backup, and every other member must be the stored path of one of its
// CV records, with that record's size and digest. Then the records and the stored files
// are all replaced, or, on any fault, nothing is.
Change restore_complete_backup(store::Tx& tx, const store::CvStore& files,
                               const std::optional<std::string>& confirm,
                               const std::filesystem::path& archive, uint64_t max_json_bytes);

// Needs `confirm` "BORRAR". Deletes the business records and the stored CV files, keeps
// accounts, audit log and settings; `reload_demo`, when given, loads records again in the
// same transaction (the demonstration data lives above this layer). Answers `counts`,
// `deletedFiles` and `demo`.
Change wipe_data(store::Tx& tx, const store::CvStore& files,
                 const std::optional<std::string>& confirm,
                 const std::function<void(store::Tx&)>& reload_demo);

}  // namespace trevanto::server
