#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace trevanto::server::store {

// A value bound to a `?` of a statement; SQL text never holds user data.
class Param {
 public:
  Param(std::nullptr_t) {}
  Param(bool v) : value_(static_cast<int64_t>(v)) {}
  Param(int v) : value_(static_cast<int64_t>(v)) {}
  Param(int64_t v) : value_(v) {}
  Param(double v) : value_(v) {}
  Param(const char* v) : value_(std::string_view(v)) {}
  Param(std::string_view v) : value_(v) {}
  Param(const std::string& v) : value_(std::string_view(v)) {}
  template <class T>
  Param(const std::optional<T>& v) {
    if (v) *this = Param(*v);
  }

  void bind(sqlite3_stmt* stmt, int index) const;

 private:
  std::variant<std::nullptr_t, int64_t, double, std::string_view> value_;
};

using Params = std::vector<Param>;

// A row id to insert: 0 lets SQLite choose a new one.
inline Param id_or_new(int64_t id) {
  return id ? Param(id) : Param(nullptr);
}

class Row {
 public:
  explicit Row(sqlite3_stmt* stmt) : stmt_(stmt) {}
  bool is_null(int i) const;
  std::string text(int i) const;
  std::optional<std::string> opt_text(int i) const;
  int64_t integer(int i) const;
  std::optional<int64_t> opt_integer(int i) const;
  double real(int i) const;
  std::optional<double> opt_real(int i) const;
  std::string id(int i) const { return std::to_string(integer(i)); }
  std::optional<std::string> opt_id(int i) const;

 private:
  sqlite3_stmt* stmt_;
};

class Connection;
class Tx;

// Runs after a write transaction that committed a change, before the write lock is let go,
// in a transaction of its own on the same connection (rolled back unless it commits).
using AfterWrite = std::function<void(Tx&)>;

// One transaction on one pooled connection; rolled back unless committed. A write given a
// change count bumps it when it commits having changed a row.
class Tx {
 public:
  Tx(std::shared_ptr<Connection> conn, std::unique_lock<std::mutex> write_lock, bool write,
     std::atomic<uint64_t>* change_count = nullptr, const AfterWrite* after_write = nullptr);
  Tx(Tx&&) noexcept;
  Tx& operator=(Tx&&) = delete;
  ~Tx();

  void exec(std::string_view sql, const Params& params = {});
  // Several statements without parameters: schema scripts only.
  void exec_script(const std::string& sql);
  void each(std::string_view sql, const Params& params, const std::function<void(const Row&)>& f);
  std::optional<int64_t> scalar(std::string_view sql, const Params& params = {});
  int64_t last_insert_id() const;
  int changes() const;
  // Whether any statement since begin() changed a row.
  bool changed_rows() const;
  bool writable() const { return write_; }
  void commit();
  // Opens the next transaction after commit() on the same connection, still holding the
  // write lock: what must follow a commit runs before any other writer starts.
  void begin();
  // Undoes, when this transaction ends without a commit, what it did outside the database
  // (a file it wrote, say). Undos run in reverse order.
  void on_rollback(std::function<void()> undo);
  // Runs once this transaction has committed: what others may act on only when the data
  // they read is there.
  void on_commit(std::function<void()> done);

 private:
  std::shared_ptr<Connection> conn_;
  std::unique_lock<std::mutex> write_lock_;
  bool write_ = false;
  bool open_ = false;
  std::atomic<uint64_t>* change_count_ = nullptr;
  const AfterWrite* after_write_ = nullptr;
  bool committed_changes_ = false;
  int64_t changes_at_begin_ = 0;
  std::vector<std::function<void()>> undo_;
  std::vector<std::function<void()>> done_;
};

// The SQLite file in WAL mode. Readers see one consistent snapshot each; writers are
// serialised in the process so they never wait on SQLite's busy lock.
class Database {
 public:
  explicit Database(std::filesystem::path file);
  ~Database();
  Tx read();
  Tx write();
  // Copies the write-ahead log into the database and empties it, so rows deleted since
  // are gone from both files. False when a reader kept it from finishing (the log then
  // empties at a later checkpoint).
  bool checkpoint();

  // Grows with every committed write that changed a row, so equal counts mean equal data.
  // It starts at a random value: a count one server process handed out is never met again
  // after a restart. Writes made by another process on the same file are not counted.
  uint64_t change_count() const { return change_count_.load(); }

  // Set once, before the database is shared between threads.
  void after_write(AfterWrite hook) { after_write_ = std::move(hook); }

 private:
  std::shared_ptr<Connection> acquire();

  std::filesystem::path file_;
  std::mutex pool_mutex_;
  std::vector<std::unique_ptr<Connection>> idle_;
  std::mutex write_mutex_;
  std::atomic<uint64_t> change_count_;
  AfterWrite after_write_;
};

}  // namespace trevanto::server::store
