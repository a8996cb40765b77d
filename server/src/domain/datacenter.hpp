#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "domain/backup_reader.hpp"
#include "domain/context.hpp"

namespace trevanto::server {

// mode, lastSavedAt, totalRecords, candidatesCount, vacanciesCount, boardsCount,
// criteriaCount, storagePath.
nlohmann::json datacenter_status(store::Tx& tx, const store::CvStore& files);

// {"version": 1, "exportedAt", "data"}: every business record and the settings; accounts,
// sessions and the audit log stay out. CV files are listed, their bytes stay on disk.
std::string make_backup(store::Tx& tx);

// A restore request, {"confirm": "RESTAURAR", "backup": {...}}, read from `request` as it
// comes: each record is checked and written in the caller's transaction, and the business
// records are replaced all or nothing (a backup lacking any of its lists is refused); the
// caller's transaction rolls back on any refusal. Stored files that no restored record owns
// with the same bytes are moved aside (apartados/) once it commits.
Change restore_backup(store::Tx& tx, const store::CvStore& files, const ByteSource& request);

// The complete backup: make_backup's JSON as backup.json and every CV file the records
// name and the disk holds, under its stored path, in a zip written to `out`. Refused (507)
// when it would not fit in the free space beside `out`. Answers how many files went in.
int64_t make_complete_backup(store::Tx& tx, const store::CvStore& files,
                             const std::filesystem::path& out);

// Needs `confirm` "RESTAURAR". Reads a complete backup at `archive`: backup.json gets the
// checks of restore_backup, and the other members must be exactly the stored paths of its
// CV records (an archive short of a file is refused and names it), each with its record's
// size and digest; their declared sizes must fit in the data folder's free space (507).
// Then the records and the stored files are all replaced, or, on any fault, nothing is;
// the stored files replaced are moved aside (apartados/).
Change restore_complete_backup(store::Tx& tx, const store::CvStore& files,
                               const std::optional<std::string>& confirm,
                               const std::filesystem::path& archive, uint64_t max_json_bytes);

// Needs `confirm` "BORRAR". Deletes the business records, moves the stored CV files aside
// (apartados/{moment}/rrhh/), keeps
// accounts, audit log and settings; `reload_demo`, when given, loads records again in the
// same transaction (the demonstration data lives above this layer). Answers `counts`,
// `deletedFiles` and `demo`.
Change wipe_data(store::Tx& tx, const store::CvStore& files,
                 const std::optional<std::string>& confirm,
                 const std::function<void(store::Tx&)>& reload_demo);

// Deletes the folders of set-aside CV files (apartados/{moment}/) older than `keep_days`,
// each with an audit entry of its own; 0 keeps them all. Answers how many went.
int64_t remove_expired_set_aside(store::Database& db, const store::CvStore& files,
                                 int64_t keep_days);

}  // namespace trevanto::server
