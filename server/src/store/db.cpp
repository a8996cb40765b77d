/*
 * Wraps SQLite for the server: Database keeps a pool of Connections, each set to WAL, foreign keys
 * and secure delete, and each caching its prepared statements. A Tx holds one pooled connection
 * for one transaction. Around every exec, each or scalar, Bound prepares the statement, binds the
 * Params and resets it afterwards, and Row reads the current result row. A write first takes the
 * process-wide write mutex and then runs BEGIN IMMEDIATE. Its commit bumps the shared change count
 * and runs the on_commit callbacks, while a Tx destroyed still open rolls back and runs its undos.
 */
#include "store/db.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <stdexcept>
#include <unordered_map>

#include "base/text.hpp"

namespace trevanto::server::store {

namespace {

// The thrown text carries both `what`, usually the failing SQL, and SQLite's reason for the
// connection's last error.
[[noreturn]] void throw_sqlite(sqlite3* db, std::string_view what) {
  throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

void fold_case_sql(sqlite3_context* ctx, int, sqlite3_value** argv) {
  auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  if (!p) return sqlite3_result_null(ctx);
  std::string folded = fold_case(std::string_view(p, sqlite3_value_bytes(argv[0])));
  // SQLITE_TRANSIENT makes SQLite copy the text, because `folded` is destroyed when this returns.
  sqlite3_result_text(ctx, folded.data(), static_cast<int>(folded.size()), SQLITE_TRANSIENT);
}

}  // namespace

class Connection {
 public:
  explicit Connection(const std::filesystem::path& file) {
    if (sqlite3_open_v2(file.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
      // sqlite3_open_v2 can leave a handle even when it fails, so it is read for the message and
      // closed; a null handle means SQLite could not allocate one.
      std::string message = db_ ? sqlite3_errmsg(db_) : "sin memoria";
      sqlite3_close(db_);
      throw std::runtime_error("no se pudo abrir la base de datos: " + message);
    }
    // Waits up to five seconds on a lock held by another process instead of failing at once with
    // SQLITE_BUSY.
    sqlite3_busy_timeout(db_, 5000);
    sqlite3_create_function_v2(db_, "fold_case", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                               fold_case_sql, nullptr, nullptr, nullptr);
    run("PRAGMA journal_mode=WAL");
    run("PRAGMA synchronous=NORMAL");
    // Foreign keys are off by default on each new SQLite connection, so every pooled connection
    // must switch them on.
    run("PRAGMA foreign_keys=ON");
    // Deleted rows are overwritten, not left in free pages: an erased person's data must
    // not stay readable in the file.
    run("PRAGMA secure_delete=ON");
  }
  ~Connection() {
    // Cached statements are finalized first; sqlite3_close refuses to close a handle that still
    // has unfinalized statements.
    for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
    sqlite3_close(db_);
  }

  void run(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) throw_sqlite(db_, sql);
  }

  // Statements are prepared once per connection and reused.
  sqlite3_stmt* prepare(std::string_view sql) {
    // The key is the whole SQL text, so identical text on one connection always gets the same
    // statement object, bindings and cursor included.
    std::string key(sql);
    if (auto it = cache_.find(key); it != cache_.end()) return it->second;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, key.c_str(), static_cast<int>(key.size()), &stmt, nullptr) !=
        SQLITE_OK) {
      throw_sqlite(db_, key);
    }
    cache_.emplace(std::move(key), stmt);
    return stmt;
  }

  sqlite3* handle() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> cache_;
};

namespace {

// Binds, then resets the statement whatever happens while it runs.
class Bound {
 public:
  // Params fill the `?` markers in order: params[0] binds index 1, because SQLite counts
  // parameters from 1.
  Bound(Connection& conn, std::string_view sql, const Params& params)
      : conn_(conn), stmt_(conn.prepare(sql)) {
    for (size_t i = 0; i < params.size(); ++i) params[i].bind(stmt_, static_cast<int>(i) + 1);
  }
  // Runs even when step() or a row callback throws, so the cached statement is never left mid-step
  // or holding the last call's values.
  ~Bound() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  bool step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw_sqlite(conn_.handle(), sqlite3_sql(stmt_));
  }
  sqlite3_stmt* stmt() const { return stmt_; }

 private:
  Connection& conn_;
  sqlite3_stmt* stmt_;
};

}  // namespace

// An optional built empty keeps the nullptr alternative and binds NULL. Text is bound transient,
// so SQLite copies it and the viewed string only has to live until this call.
void Param::bind(sqlite3_stmt* stmt, int index) const {
  struct Binder {
    sqlite3_stmt* stmt;
    int index;
    void operator()(std::nullptr_t) const { sqlite3_bind_null(stmt, index); }
    void operator()(int64_t v) const { sqlite3_bind_int64(stmt, index, v); }
    void operator()(double v) const { sqlite3_bind_double(stmt, index, v); }
    void operator()(std::string_view v) const {
      sqlite3_bind_text(stmt, index, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    }
  };
  std::visit(Binder{stmt, index}, value_);
}

bool Row::is_null(int i) const {
  return sqlite3_column_type(stmt_, i) == SQLITE_NULL;
}

std::string Row::text(int i) const {
  auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
  // A NULL column gives an empty string here; opt_text tells NULL apart from "".
  return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, i))) : std::string();
}

std::optional<std::string> Row::opt_text(int i) const {
  if (is_null(i)) return std::nullopt;
  return text(i);
}

int64_t Row::integer(int i) const {
  return sqlite3_column_int64(stmt_, i);
}

std::optional<int64_t> Row::opt_integer(int i) const {
  if (is_null(i)) return std::nullopt;
  return integer(i);
}

double Row::real(int i) const {
  return sqlite3_column_double(stmt_, i);
}

std::optional<double> Row::opt_real(int i) const {
  if (is_null(i)) return std::nullopt;
  return real(i);
}

std::optional<std::string> Row::opt_id(int i) const {
  if (is_null(i)) return std::nullopt;
  return id(i);
}

Tx::Tx(std::shared_ptr<Connection> conn, std::unique_lock<std::mutex> write_lock, bool write,
       std::atomic<uint64_t>* change_count, const AfterWrite* after_write)
    : conn_(std::move(conn)),
      write_lock_(std::move(write_lock)),
      write_(write),
      change_count_(change_count),
      after_write_(after_write) {
  begin();
}

// The moved-from Tx is left closed and without its hook, so its destructor neither rolls back nor
// runs the after-write hook a second time.
Tx::Tx(Tx&& other) noexcept
    : conn_(std::move(other.conn_)),
      write_lock_(std::move(other.write_lock_)),
      write_(other.write_),
      open_(other.open_),
      change_count_(other.change_count_),
      after_write_(other.after_write_),
      committed_changes_(other.committed_changes_),
      changes_at_begin_(other.changes_at_begin_),
      undo_(std::move(other.undo_)) {
  other.open_ = false;
  other.after_write_ = nullptr;
}

Tx::~Tx() {
  if (open_) {
    sqlite3_exec(conn_->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    // Undos run newest first, so a later outside step is undone before the earlier one it may rest
    // on.
    for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) {
      try {
        (*it)();
      } catch (...) {
        // A destructor must not throw; what an undo leaves behind is swept at start-up.
      }
    }
  }
  // Fires only after a commit that changed rows; a moved-from Tx has no hook, so it never fires
  // there.
  if (after_write_ && *after_write_ && committed_changes_ && conn_) {
    try {
      // Still holding the write lock: no other change lands before the hook has seen this one.
      Tx next(conn_, {}, true);
      (*after_write_)(next);
    } catch (const std::exception& e) {
      // Whoever reads what the hook keeps notices it is behind and catches up.
      std::fprintf(stderr, "tras la escritura: %s\n", e.what());
    } catch (...) {
    }
  }
}

void Tx::begin() {
  if (open_) throw std::logic_error("la transacción ya está abierta");
  // BEGIN IMMEDIATE takes SQLite's write lock at the start, so the transaction cannot fail later
  // when it moves from reading to writing.
  conn_->run(write_ ? "BEGIN IMMEDIATE" : "BEGIN");
  open_ = true;
  // The baseline for changed_rows(): with 40 total changes here and 43 after three updated rows,
  // 43 != 40 is true.
  changes_at_begin_ = sqlite3_total_changes64(conn_->handle());
}

void Tx::on_rollback(std::function<void()> undo) {
  undo_.push_back(std::move(undo));
}

void Tx::on_commit(std::function<void()> done) {
  done_.push_back(std::move(done));
}

void Tx::exec(std::string_view sql, const Params& params) {
  Bound bound(*conn_, sql, params);
  while (bound.step()) {
  }
}

void Tx::exec_script(const std::string& sql) {
  conn_->run(sql.c_str());
}

void Tx::each(std::string_view sql, const Params& params,
              const std::function<void(const Row&)>& f) {
  Bound bound(*conn_, sql, params);
  while (bound.step()) f(Row(bound.stmt()));
}

// Reads only the first column of the first row; both no row and a NULL value give nullopt.
std::optional<int64_t> Tx::scalar(std::string_view sql, const Params& params) {
  Bound bound(*conn_, sql, params);
  if (!bound.step()) return std::nullopt;
  return Row(bound.stmt()).opt_integer(0);
}

int64_t Tx::last_insert_id() const {
  return sqlite3_last_insert_rowid(conn_->handle());
}

// Counts only the rows of the most recent INSERT, UPDATE or DELETE, not the whole transaction.
int Tx::changes() const {
  return sqlite3_changes(conn_->handle());
}

bool Tx::changed_rows() const {
  return sqlite3_total_changes64(conn_->handle()) != changes_at_begin_;
}

void Tx::commit() {
  // When COMMIT throws, open_ stays true, so the destructor still rolls back and runs the undos.
  conn_->run("COMMIT");
  open_ = false;
  // Counted after the commit: a reader that sees the new count sees the new data. A write
  // that changed nothing (the idle queue looks for work every second) leaves the count, or
  // no poll would ever find the data unchanged.
  if (changed_rows()) {
    committed_changes_ = true;
    if (change_count_) ++*change_count_;
  }
  undo_.clear();
  // Moved out before running, so the list is already empty even if a callback throws partway.
  auto done = std::move(done_);
  done_.clear();
  for (auto& f : done) f();
}

namespace {

uint64_t random_start() {
  std::random_device random;
  // Joins two 32-bit draws from random_device into a 64-bit start for the change count.
  return (static_cast<uint64_t>(random()) << 32) ^ random();
}

}  // namespace

namespace {

// The database holds every account's password hash and every candidate's data: it is
// readable by the server's own user only. SQLite gives its WAL and shared-memory files the
// mode of the database file; those an older server left open are closed here too.
void keep_private(const std::filesystem::path& file) {
  // O_CREAT's mode applies only when it creates the file, so fchmod also tightens a database that
  // already exists.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("no se pudo abrir la base de datos: " + file.string());
  ::fchmod(fd, 0600);
  ::close(fd);
  // A missing -wal or -shm file just makes chmod fail, and that failure is ignored.
  for (const char* suffix : {"-wal", "-shm"}) {
    ::chmod((file.string() + suffix).c_str(), 0600);
  }
}

}  // namespace

Database::Database(std::filesystem::path file)
    : file_(std::move(file)), change_count_(random_start()) {
  keep_private(file_);
}

Database::~Database() = default;

// Takes the most recently returned idle connection, or opens a new one outside the pool lock. The
// deleter puts the connection back in idle_ instead of closing it, so the Database must outlive
// every Tx.
std::shared_ptr<Connection> Database::acquire() {
  std::unique_ptr<Connection> conn;
  {
    std::lock_guard lock(pool_mutex_);
    if (!idle_.empty()) {
      conn = std::move(idle_.back());
      idle_.pop_back();
    }
  }
  if (!conn) conn = std::make_unique<Connection>(file_);
  return std::shared_ptr<Connection>(conn.release(), [this](Connection* c) {
    std::lock_guard lock(pool_mutex_);
    idle_.emplace_back(c);
  });
}

Tx Database::read() {
  // Reads take no mutex, so several can run at once, each on its own connection and snapshot.
  return Tx(acquire(), {}, false);
}

Tx Database::write() {
  // Held from before BEGIN until the Tx, and after it the hook's own transaction, is destroyed.
  std::unique_lock lock(write_mutex_);
  return Tx(acquire(), std::move(lock), true, &change_count_, &after_write_);
}

bool Database::checkpoint() {
  std::unique_lock lock(write_mutex_);
  auto conn = acquire();
  int log_frames = -1, done_frames = -1;
  // TRUNCATE also resets the log file to zero bytes. The write mutex keeps writers in this process
  // out while it runs, but a reader can still make it return SQLITE_BUSY.
  const int rc = sqlite3_wal_checkpoint_v2(conn->handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE,
                                           &log_frames, &done_frames);
  return rc == SQLITE_OK;
}

}  // namespace trevanto::server::store
