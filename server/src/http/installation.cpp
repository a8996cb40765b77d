/*
 * Backs up and restores a whole installation, meaning the SQLite database plus the CV files its
 * rows point to. Backup copies the live database with SQLite's backup API into a temporary sibling
 * of the output. It then lists the CV files from that copy, writes everything into an archive
 * under a temporary name, and renames the archive into place. Restore first checks the archive's
 * members, their claimed sizes and the free space. It then extracts into a hidden sibling folder
 * and verifies the database's integrity and schema, and each CV file's size and sha256 against its
 * row, before renaming the folder to the target. Temporary paths are held by Removed, so a throw
 * at any step deletes them; clearing a path after its rename keeps the result.
 */
#include "http/installation.hpp"

#include <sodium.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iomanip>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "domain/cv_files.hpp"
#include "store/backup_archive.hpp"
#include "store/cv_store.hpp"
#include "store/db.hpp"
#include "store/store.hpp"

namespace trevanto::server {

namespace {

namespace fs = std::filesystem;

const char* const kDatabase = "trevanto.db";
// A database may be large; this only stops an archive that lies about it.
constexpr uint64_t kMaxDatabaseBytes = uint64_t{256} << 30;
// SQLite pages deflate well, zeros best of all (about 1,000 to 1); a database that claims
// more than this many times its archive is refused before a byte of it is written.
constexpr uint64_t kMaxInflation = 200;
// Floor for the inflation bound, so that a small archive still admits a database of up to 64 MiB.
constexpr uint64_t kMinDatabaseBound = uint64_t{64} << 20;

using Db = std::unique_ptr<sqlite3, decltype(&sqlite3_close)>;

Db open_db(const fs::path& path, int flags) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  // The handle is owned before rc is checked, because sqlite3_open_v2 can hand one back on
  // failure; it is then closed on the throw and supplies the error text.
  Db db(raw, sqlite3_close);
  if (rc != SQLITE_OK) {
    throw std::runtime_error("no se pudo abrir la base de datos " + path.string() + ": " +
                             (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
  }
  // Waits up to ten seconds on a lock another connection holds, such as a running server's, before
  // a call reports busy.
  sqlite3_busy_timeout(raw, 10000);
  return db;
}

// The database as of one instant, while a server may be writing to it.
void copy_database(const fs::path& from, const fs::path& to) {
  Db source = open_db(from, SQLITE_OPEN_READWRITE);
  Db target = open_db(to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  sqlite3_backup* copy = sqlite3_backup_init(target.get(), "main", source.get(), "main");
  if (!copy)
    throw std::runtime_error(std::string("no se pudo copiar la base de datos: ") +
                             sqlite3_errmsg(target.get()));
  // A step of -1 copies every page in one go, so the copy is of a single moment; finish runs
  // before the check so the backup object is released on failure too.
  const int step = sqlite3_backup_step(copy, -1);
  sqlite3_backup_finish(copy);
  if (step != SQLITE_DONE) {
    throw std::runtime_error(std::string("no se pudo copiar la base de datos: ") +
                             sqlite3_errstr(step));
  }
  // The copy comes in WAL mode, like its source; as one plain file it needs no -wal or
  // -shm beside it, here or wherever it is restored (the server turns WAL on again).
  if (sqlite3_exec(target.get(), "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr) !=
      SQLITE_OK) {
    throw std::runtime_error(std::string("no se pudo copiar la base de datos: ") +
                             sqlite3_errmsg(target.get()));
  }
}

struct CvRecord {
  std::string sha256;
  int64_t size = 0;
};

// Stored path → what its record says, as the database at `path` holds them.
std::map<std::string, CvRecord> cv_records(const fs::path& path) {
  Db db = open_db(path, SQLITE_OPEN_READONLY);
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db.get(), "SELECT stored_path, sha256, size FROM cv_files", -1, &raw,
                         nullptr) != SQLITE_OK) {
    throw std::runtime_error(std::string("la base de datos no es de Trevanto: ") +
                             sqlite3_errmsg(db.get()));
  }
  std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> stmt(raw, sqlite3_finalize);
  std::map<std::string, CvRecord> out;
  while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
    auto text = [&](int i) {
      const auto* t = sqlite3_column_text(stmt.get(), i);
      return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
    };
    // A NULL path or hash becomes an empty string, and a repeated path keeps the last row's
    // values.
    out[text(0)] = {text(1), sqlite3_column_int64(stmt.get(), 2)};
  }
  return out;
}

void require_whole(const fs::path& path) {
  Db db = open_db(path, SQLITE_OPEN_READONLY);
  sqlite3_stmt* raw = nullptr;
  std::string verdict;
  if (sqlite3_prepare_v2(db.get(), "PRAGMA integrity_check", -1, &raw, nullptr) == SQLITE_OK) {
    if (sqlite3_step(raw) == SQLITE_ROW) {
      verdict = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
    }
  }
  sqlite3_finalize(raw);
  if (verdict != "ok") throw std::runtime_error("la base de datos del respaldo está dañada");
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A path beside `near` that no one else has, made now.
fs::path fresh_sibling(const fs::path& near, const std::string& tag, bool folder) {
  // For near "/x/b.zip" and tag ".db" the pattern is "/x/.b.zip.db-XXXXXX". mkstemp or mkdtemp
  // fills in the X's and creates the entry, so the name is taken at once. Because it sits in the
  // same folder, the later rename stays within one filesystem.
  std::string pattern =
      (near.parent_path() / ("." + near.filename().string() + tag + "-XXXXXX")).string();
  if (folder) {
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("no se pudo crear " + pattern);
  } else {
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) throw std::runtime_error("no se pudo crear " + pattern);
    ::close(fd);
  }
  return pattern;
}

// Removes `path` when it goes out of scope, with the files SQLite keeps beside a database.
struct Removed {
  fs::path path;
  ~Removed() {
    // An empty path means the result was kept, so nothing is removed.
    if (path.empty()) return;
    std::error_code ec;
    fs::remove_all(path, ec);
    for (const char* beside : {"-wal", "-shm", "-journal"}) {
      fs::remove(path.string() + beside, ec);
    }
  }
};

// Table → its columns, as the database at `path` has them.
std::map<std::string, std::set<std::string>> tables_of(sqlite3* db) {
  std::map<std::string, std::set<std::string>> out;
  sqlite3_stmt* raw = nullptr;
  const char* sql =
      "SELECT m.name, p.name FROM sqlite_master AS m, pragma_table_info(m.name) AS p "
      "WHERE m.type = 'table'";
  if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) {
    throw std::runtime_error(std::string("la base de datos no es de Trevanto: ") +
                             sqlite3_errmsg(db));
  }
  std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> stmt(raw, sqlite3_finalize);
  while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
    out[reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0))].insert(
        reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 1)));
  }
  return out;
}

int64_t schema_version(sqlite3* db) {
  sqlite3_stmt* raw = nullptr;
  int64_t version = 0;
  // A failed prepare or step leaves 0, which require_installation refuses.
  if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &raw, nullptr) == SQLITE_OK &&
      sqlite3_step(raw) == SQLITE_ROW) {
    version = sqlite3_column_int64(raw, 0);
  }
  sqlite3_finalize(raw);
  return version;
}

// The database at `path` is one the server opens as it is or brings up to date: whole, of
// a schema version this server knows, with every table and column of that version (made
// afresh in `scratch` to compare).
void require_installation(const fs::path& path, const fs::path& scratch) {
  require_whole(path);
  Db db = open_db(path, SQLITE_OPEN_READONLY);
  const int64_t version = schema_version(db.get());
  if (version <= 0) {
    throw std::runtime_error("la base de datos del respaldo no es de Trevanto (no tiene versión "
                             "de esquema)");
  }
  // A version above the count of migrations this server has cannot be checked or opened, so it is
  // refused.
  if (static_cast<size_t>(version) > store::schema_versions()) {
    throw std::runtime_error("la base de datos del respaldo es de un servidor más nuevo (esquema " +
                             std::to_string(version) + "; este conoce hasta el " +
                             std::to_string(store::schema_versions()) + ")");
  }
  Removed expected_file{scratch};
  {
    // The reference database is migrated only up to the backup's own version, so it is compared
    // with the schema it had then. The scope ends this handle before scratch is opened again
    // below.
    store::Database expected(scratch);
    auto tx = expected.write();
    store::migrate(tx, static_cast<size_t>(version));
    tx.commit();
  }
  Db expected = open_db(scratch, SQLITE_OPEN_READONLY);
  const auto want = tables_of(expected.get());
  const auto have = tables_of(db.get());
  // Only what the reference has is looked for: extra tables or columns in the backup are accepted.
  for (const auto& [table, columns] : want) {
    auto found = have.find(table);
    if (found == have.end()) {
      throw std::runtime_error("la base de datos del respaldo no es de Trevanto: le falta la tabla " +
                               table);
    }
    for (const auto& column : columns) {
      if (!found->second.contains(column)) {
        throw std::runtime_error("la base de datos del respaldo no es de Trevanto: a la tabla " +
                                 table + " le falta la columna " + column);
      }
    }
  }
}

// Prints at every tenth of the way, and at the end.
class Progress {
 public:
  Progress(std::ostream& say, std::string what) : say_(say), what_(std::move(what)) {}
  void operator()(size_t done, size_t total) {
    // With total 37, done 3 gives tenth 0 and prints nothing, while done 4 gives 1 and prints.
    // Each tenth prints once, and done == total always prints; a total of 0 counts as 10.
    const size_t tenth = total == 0 ? 10 : done * 10 / total;
    if (tenth <= shown_ && done != total) return;
    shown_ = tenth;
    say_ << what_ << ": " << done << " de " << total << " archivos\n" << std::flush;
  }

 private:
  std::ostream& say_;
  std::string what_;
  size_t shown_ = 0;
};

double mib(uintmax_t bytes) {
  return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

// Refuses, before anything is written, an archive whose members would not fit in the free
// space where the installation goes, or whose database claims a size out of proportion
// to the archive (a few MiB that would inflate to many GiB).
void require_room_to_restore(const store::ArchiveReader& zip, const std::set<std::string>& names,
                             uintmax_t archive_bytes, const fs::path& where) {
  const store::MemberSize database = zip.size_of(kDatabase);
  // bound = max(64 MiB, max(compressed, archive) × 200). A 2 MiB archive allows 400 MiB, so a
  // database claiming 1 GiB is refused. A 100 KiB archive gives about 19.5 MiB and is raised to 64
  // MiB.
  const uint64_t bound = std::max<uint64_t>(
      kMinDatabaseBound, std::max<uint64_t>(database.compressed, archive_bytes) * kMaxInflation);
  if (database.size > bound) {
    std::ostringstream text;
    text << std::fixed << std::setprecision(1) << "la base de datos del archivo dice ocupar "
         << mib(database.size) << " MiB, fuera de proporción con el archivo ("
         << mib(archive_bytes) << " MiB): no se restaura";
    throw std::runtime_error(text.str());
  }
  uint64_t total = 0;
  for (const auto& name : names) {
    const uint64_t size = zip.size_of(name).size;
    // The sum saturates at UINT64_MAX, so huge claimed sizes cannot wrap round to a small total.
    total = total > UINT64_MAX - size ? UINT64_MAX : total + size;
  }
  // The margin is 64 MiB plus 5% of the total; for 1 GiB that is about 115 MiB. The first
  // comparison keeps the unsigned subtraction from going below zero.
  const uint64_t margin = (uint64_t{64} << 20) + total / 20;
  const auto space = fs::space(where);
  if (total > space.available || space.available - total < margin) {
    std::ostringstream text;
    text << std::fixed << std::setprecision(1) << "no hay espacio en " << where.string()
         << ": la instalación ocupa " << mib(total) << " MiB y quedan " << mib(space.available)
         << " MiB libres";
    throw std::runtime_error(text.str());
  }
}

}  // namespace

void backup_installation(const fs::path& data, const fs::path& out, std::ostream& say) {
  // Only the database file has to exist; a CV file missing from disk is counted, not fatal.
  if (!fs::is_regular_file(data / kDatabase)) {
    throw std::runtime_error("no hay una instalación de Trevanto en " + data.string());
  }
  say << "copiando la base de datos de " << data.string() << "\n" << std::flush;
  // The copy sits beside out, so it shares out's filesystem, and Removed deletes it when the
  // backup ends, whether it succeeds or throws.
  Removed database{fresh_sibling(out, ".db", false)};
  copy_database(data / kDatabase, database.path);
  std::vector<store::ArchiveFile> files;
  int64_t missing = 0;
  for (const auto& [path, record] : cv_records(database.path)) {
    // Rows whose path CvStore rejects are neither archived nor counted as missing.
    if (!store::CvStore::is_valid_path(path)) continue;
    if (fs::is_regular_file(data / path)) {
      files.push_back({path, data / path});
    } else {
      ++missing;
    }
  }
  // The database goes in as the archive's first member.
  files.insert(files.begin(), {kDatabase, database.path});
  Removed partial{fresh_sibling(out, ".parcial", false)};
  Progress progress(say, "archivando");
  store::write_archive(partial.path, {}, files,
                       [&](size_t done, size_t total) { progress(done, total); });
  // out appears only once the archive is complete; clearing the path keeps Removed from deleting
  // the renamed file.
  fs::rename(partial.path, out);
  partial.path.clear();
  // files.size() - 1 leaves the database out of the count of CV files.
  say << "Respaldo listo: " << out.string() << " (base de datos y " << files.size() - 1
      << " archivos de CV, " << std::fixed << std::setprecision(1) << mib(fs::file_size(out))
      << " MiB" << (missing ? ", " + std::to_string(missing) + " CV sin archivo en el disco" : "")
      << ")\n";
}

void restore_installation(const fs::path& data_given, const fs::path& archive,
                          std::ostream& say) {
  // A libsodium start-up failure stops the restore before the archive is opened.
  if (sodium_init() < 0) throw std::runtime_error("no se pudo iniciar libsodium");
  // A link is followed: the installation goes where it points, and the link stays.
  const fs::path data = fs::is_symlink(data_given) ? fs::canonical(data_given) : data_given;
  if (fs::exists(data) && !fs::is_directory(data)) {
    throw std::runtime_error(data.string() + " no es una carpeta");
  }
  // An existing empty folder is accepted; it is removed just before the finished folder is renamed
  // onto it.
  if (fs::exists(data) && !fs::is_empty(data)) {
    throw std::runtime_error("la carpeta " + data.string() +
                             " no está vacía: se restaura solo en una carpeta nueva o vacía");
  }
  const store::ArchiveReader zip(archive);
  std::set<std::string> names;
  for (const auto& name : zip.names()) {
    // Only the database and valid CV paths are admitted, and repeats are refused, so each name is
    // extracted once.
    if (name != kDatabase && !store::CvStore::is_valid_path(name)) {
      throw std::runtime_error("el archivo tiene un miembro no admitido: «" + name + "»");
    }
    if (!names.insert(name).second) {
      throw std::runtime_error("el archivo repite el miembro «" + name + "»");
    }
  }
  if (!names.contains(kDatabase)) throw std::runtime_error("el archivo no trae la base de datos");

  // For a bare name such as "datos" the parent is empty, so "." is used; free space is measured
  // there because the working folder is a sibling of data.
  const fs::path parent = data.parent_path().empty() ? fs::path(".") : data.parent_path();
  fs::create_directories(parent);
  require_room_to_restore(zip, names, fs::file_size(archive), parent);
  Removed building{fresh_sibling(data, ".restaurando", true)};
  // kMaxDatabaseBytes is passed as the limit for this member, after the proportion check on its
  // claimed size.
  zip.extract(kDatabase, building.path / kDatabase, kMaxDatabaseBytes);
  // The scratch schema database sits inside the working folder and is deleted by
  // require_installation before this returns.
  require_installation(building.path / kDatabase, building.path / ".esquema.db");
  const auto records = cv_records(building.path / kDatabase);
  Progress progress(say, "restaurando");
  size_t done = 0;
  // The database is not counted among the files being restored.
  const size_t total = names.size() - 1;
  // The CV folder is made even when the archive brings no CV files.
  fs::create_directories(building.path / "rrhh");
  for (const auto& name : names) {
    if (name == kDatabase) continue;
    auto record = records.find(name);
    // Every CV member must have a row, while rows without a member are allowed, as a backup skips
    // files missing from disk.
    if (record == records.end()) {
      throw std::runtime_error("«" + name + "» no corresponde a ningún CV de la base de datos");
    }
    const fs::path to = building.path / name;
    fs::create_directories(to.parent_path());
    zip.extract(name, to, static_cast<uint64_t>(kMaxCvBytes));
    // Reads back what was written. A size or sha256 that differs from the row aborts the restore,
    // and Removed deletes the whole working folder.
    const std::string bytes = read_file(to);
    if (static_cast<int64_t>(bytes.size()) != record->second.size ||
        sha256_hex(bytes) != record->second.sha256) {
      throw std::runtime_error("«" + name + "» no coincide con su registro (tamaño o huella)");
    }
    progress(++done, total);
  }
  // At this point data can only be an empty folder, which rename could not always replace, so it
  // is removed first.
  if (fs::exists(data)) fs::remove(data);
  fs::rename(building.path, data);
  building.path.clear();
  say << "Instalación restaurada en " << data.string() << ": base de datos y " << total
      << " archivos de CV\n";
}

}  // namespace trevanto::server
