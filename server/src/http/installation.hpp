#pragma once

#include <filesystem>
#include <ostream>

// Copies of a whole installation for operations, from the command line: the database
// (accounts, audit log and settings with the records) and every stored CV file, in one
// zip archive. Both print progress and a one-line summary to `say`, and throw with a
// message a person can act on at any fault, leaving no half-made archive or folder.
namespace trevanto::server {

// `data` may be in use by a running server: the database is copied through SQLite's
// online backup, as of one instant, and the files its records name are taken from disk.
void backup_installation(const std::filesystem::path& data, const std::filesystem::path& out,
                         std::ostream& say);

// Recreates a data folder from an archive of backup_installation. `data` must not exist
// or be empty. Every member is checked (names inside the data folder, sizes as declared,
// digests as the records say, the database whole) before the folder appears.
void restore_installation(const std::filesystem::path& data, const std::filesystem::path& archive,
                          std::ostream& say);

}  // namespace trevanto::server
