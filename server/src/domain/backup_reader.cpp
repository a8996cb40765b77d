/*
 * Checks and reads a backup file, or a restore request wrapping one, while it streams in, without
 * holding it whole. MeteredBuffer pulls 64 KiB pieces from the ByteSource and, before each refill,
 * reports the total handed over so far to Reader::check. Reader is nlohmann's SAX handler. Outside
 * records it keeps a stack of envelope levels and checks each member's name, uniqueness and type.
 * Inside a record (settings or one list item) it builds a json, hands it to the visitor when the
 * record closes, then drops it. Limits apply per record to bytes, values and depth, and overall to
 * the ratio of bytes read to the tight size of what was parsed.
 */
#include "domain/backup_reader.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <istream>
#include <set>
#include <streambuf>
#include <vector>

#include "domain/errors.hpp"

namespace trevanto::server {

namespace {

using nlohmann::json;

// Blanks, indentation and escapes may make a backup larger than what it carries, by this
// factor at most, plus a little for the envelope.
constexpr uint64_t kMaxOverhead = 8;
// With kMaxOverhead, reading stops being allowed past 8 × content_ + 1 MiB; e.g. after 100 KiB of
// tight content, up to 1.8 MiB may have been read.
constexpr uint64_t kSlackBytes = uint64_t{1} << 20;
// A record's values: a conversation's messages, a test's answer key. A list of millions
// of numbers is no record of ours, and would cost many times its text once read.
constexpr size_t kMaxRecordValues = 200'000;
// Containers open at once inside one record; the record object itself counts as the first.
constexpr size_t kMaxRecordDepth = 64;

[[noreturn]] void not_a_backup() {
  fail_validation("backup", "El archivo no es un respaldo válido de Trevanto");
}

[[noreturn]] void invalid(const std::string& where, const std::string& what) {
  fail_validation("backup", "El respaldo no es válido: " + where + " " + what + ".");
}

// Unlike invalid(), this names the request body rather than the backup, for request-shape errors.
[[noreturn]] void refuse_body(const char* message) {
  throw DomainError(Failure::validation, message, {}, json::object(), {"body"});
}

// Returns the pointer from kBackupLists itself, so the visitor always receives the same constant
// string; nullptr for any other name.
const char* list_named(const std::string& name) {
  for (const char* list : kBackupLists) {
    if (name == list) return list;
  }
  return nullptr;
}

// Characters n takes when printed, e.g. digits(-42) is 3; 24 chars hold any 64-bit value with its
// sign.
template <class N>
size_t digits(N n) {
  std::array<char, 24> text;
  return static_cast<size_t>(std::to_chars(text.data(), text.data() + text.size(), n).ptr -
                             text.data());
}

// Hands the source on in pieces; before each piece, `check` hears how much was read.
class MeteredBuffer : public std::streambuf {
 public:
  MeteredBuffer(const ByteSource& source, std::function<void(uint64_t)> check)
      : source_(source), check_(std::move(check)), piece_(1 << 16) {}

  // Bytes handed to the reader so far.
  uint64_t position() const { return before_ + static_cast<uint64_t>(gptr() - eback()); }

 protected:
  // The finished piece is added to before_ and the get area emptied before check_ and source_ run,
  // so position() equals before_ at that moment, even if either throws. A check that throws stops
  // reading before the next piece is fetched.
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    before_ += static_cast<uint64_t>(egptr() - eback());
    setg(piece_.data(), piece_.data(), piece_.data());
    check_(before_);
    const size_t n = source_(piece_.data(), piece_.size());
    if (n == 0) return traits_type::eof();
    setg(piece_.data(), piece_.data(), piece_.data() + n);
    return traits_type::to_int_type(*gptr());
  }

 private:
  // Held by reference: the ByteSource must outlive the buffer, as it does in read_backup_stream.
  const ByteSource& source_;
  std::function<void(uint64_t)> check_;
  std::vector<char> piece_;
  uint64_t before_ = 0;
};

// nlohmann's event interface: the envelope's members are checked as they come, and each
// record is built alone and handed on when it closes.
class Reader {
 public:
  Reader(BackupEnvelope envelope, BackupVisitor& visitor)
      : envelope_(envelope), visitor_(visitor) {}

  // Must come before parsing: open() and close() read the position through in_.
  void attach(const MeteredBuffer& in) { in_ = &in; }

  // Called before each piece is read.
  void check(uint64_t read) const {
    // Checks run only at piece boundaries, so a record can exceed kMaxBackupRecordBytes by up to
    // one piece before it is refused. Outside a record the proportion rule applies instead.
    if (in_record()) {
      if (read - record_start_ > kMaxBackupRecordBytes) invalid(where(), "es demasiado grande");
    } else {
      check_proportion(read);
    }
  }

  // done_ is set only when the outermost level closes with a complete backup inside, so a
  // truncated stream or a request without "backup" is refused here.
  void finish() const {
    if (!done_) not_a_backup();
  }

  // Each scalar reports the length it would take written tightly; booleans use 5 (the length of
  // false) for both values.
  bool null() { return scalar(json(nullptr), 4); }
  bool boolean(bool b) { return scalar(json(b), 5); }
  bool number_integer(json::number_integer_t n) { return scalar(json(n), digits(n)); }
  bool number_unsigned(json::number_unsigned_t n) { return scalar(json(n), digits(n)); }
  bool number_float(json::number_float_t n, const std::string& text) {
    return scalar(json(n), text.size());
  }
  bool string(std::string& s) {
    // The two quotes are counted; escapes are not, which kMaxOverhead allows for.
    const size_t size = s.size() + 2;
    return scalar(json(std::move(s)), size);
  }
  bool binary(json::binary_t&) { not_a_backup(); }

  bool start_object(size_t) { return open(json::object()); }
  bool start_array(size_t) { return open(json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  // The 3 covers the quotes and the colon. Inside a record the key is only remembered for add();
  // outside it, a repeated or unknown member is refused, and at the body level an unknown one is
  // reported against the body.
  bool key(std::string& k) {
    content_ += k.size() + 3;
    if (in_record()) {
      key_ = std::move(k);
      return true;
    }
    Level& level = levels_.back();
    if (!level.seen.insert(k).second) invalid(where_in(level, k), "está repetido");
    if (!known(level.kind, k)) {
      if (level.kind == Kind::body) {
        refuse_body("La solicitud de restauración lleva solo «confirm» y «backup».");
      }
      invalid(where_in(level, k), "no es un miembro de un respaldo");
    }
    level.key = std::move(k);
    return true;
  }

  // Every path leaves through a [[noreturn]] refusal, so the parse never continues after an error.
  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) {
    if (envelope_ == BackupEnvelope::request) {
      refuse_body("El cuerpo de la solicitud no es JSON válido.");
    }
    invalid("backup.json", "no es JSON válido");
  }

 private:
  enum class Kind { body, backup, data, list };
  // What the next value is to be.
  enum class Slot { body, confirm, backup, version, exported_at, data, settings, list, item };

  // One envelope object or list being read; seen holds the member names met so far, items the
  // number of records already handed on.
  struct Level {
    Kind kind;
    std::string key;  // the member whose value comes next; for a list, its name
    std::set<std::string> seen;
    size_t items = 0;
  };

  // A list has elements, not members, so no key is known there.
  static bool known(Kind kind, const std::string& k) {
    switch (kind) {
      case Kind::body:
        return k == "confirm" || k == "backup";
      case Kind::backup:
        return k == "version" || k == "exportedAt" || k == "data";
      case Kind::data:
        return k == "settings" || list_named(k) != nullptr;
      case Kind::list:
        return false;
    }
    return false;
  }

  // No open level means the root value, whose shape the envelope decides. At the backup level any
  // key other than version or data can only be exportedAt, because key() has already refused every
  // other name.
  Slot slot() const {
    if (levels_.empty()) return envelope_ == BackupEnvelope::request ? Slot::body : Slot::backup;
    const Level& level = levels_.back();
    switch (level.kind) {
      case Kind::body:
        return level.key == "confirm" ? Slot::confirm : Slot::backup;
      case Kind::backup:
        if (level.key == "version") return Slot::version;
        return level.key == "data" ? Slot::data : Slot::exported_at;
      case Kind::data:
        return level.key == "settings" ? Slot::settings : Slot::list;
      case Kind::list:
        return Slot::item;
    }
    return Slot::body;
  }

  // open_ stacks the containers of the record being built; non-empty means the parser is inside
  // one.
  bool in_record() const { return !open_.empty(); }

  std::string where_in(const Level& level, const std::string& k) const {
    return level.kind == Kind::data ? "data." + k : "«" + k + "»";
  }

  // Names the current record, e.g. "persons[3]"; any record outside a list is the settings.
  std::string where() const {
    const Level& level = levels_.back();
    if (level.kind == Kind::list) return level.key + "[" + std::to_string(level.items) + "]";
    return "settings";
  }

  void check_proportion(uint64_t read) const {
    if (read > kMaxOverhead * content_ + kSlackBytes) {
      fail_validation("backup",
                      "El respaldo no es válido: su JSON es desproporcionado para los registros "
                      "que lleva (espacios en blanco o relleno).");
    }
  }

  // A value inside a record goes into it; one outside is a member of the envelope.
  bool scalar(json value, size_t size) {
    // The extra 1 stands for the separating comma.
    content_ += size + 1;
    if (in_record()) {
      add(std::move(value));
      return true;
    }
    // Outside a record a scalar is valid only as confirm, version or exportedAt; anywhere else an
    // object or list was due.
    switch (slot()) {
      case Slot::confirm:
        if (value.is_null()) {
          visitor_.confirm(std::nullopt);
        } else if (value.is_string()) {
          visitor_.confirm(value.get<std::string>());
        } else {
          fail_validation("confirm", "El campo «confirm» debe ser un texto.");
        }
        return true;
      case Slot::version:
        // is_number_integer also holds for unsigned values, so 1 written either way passes.
        if (!value.is_number_integer() || value.get<int64_t>() != 1) not_a_backup();
        version_ = true;
        return true;
      case Slot::exported_at:
        // exportedAt is only checked for type; its value is not passed on.
        if (!value.is_string() && !value.is_null()) invalid("exportedAt", "no es un texto");
        return true;
      default:
        wrong_shape(slot());
    }
  }

  // Every case ends in a [[noreturn]] call, so none falls through; version, backup and data reach
  // not_a_backup.
  [[noreturn]] void wrong_shape(Slot s) const {
    switch (s) {
      case Slot::body:
        refuse_body("El cuerpo de la solicitud debe ser un objeto JSON.");
      case Slot::confirm:
        fail_validation("confirm", "El campo «confirm» debe ser un texto.");
      case Slot::exported_at:
        invalid("exportedAt", "no es un texto");
      case Slot::settings:
        invalid("settings", "no es un objeto");
      case Slot::list:
        invalid(levels_.back().key, "no es una lista");
      case Slot::item:
        invalid(where(), "no es un objeto");
      default:
        not_a_backup();
    }
  }

  bool open(json container) {
    content_ += 1;
    const bool object = container.is_object();
    if (in_record()) {
      if (open_.size() >= kMaxRecordDepth) invalid(where(), "está demasiado anidado");
      // Pointers in open_ stay valid because only the innermost container receives values while it
      // is open; an outer array gets its next element only after this child closes and its pointer
      // is popped.
      open_.push_back(add(std::move(container)));
      return true;
    }
    const Slot s = slot();
    if (s == Slot::settings || s == Slot::item) {
      if (!object) wrong_shape(s);
      // Starts a fresh record: the values budget resets and its byte budget counts from the
      // current position.
      record_ = json::object();
      values_ = 0;
      record_start_ = in_->position();
      open_.push_back(&record_);
      return true;
    }
    if (s == Slot::list) {
      if (object) wrong_shape(s);
      // The list level takes the name of the data member that opened it, used for visitor calls
      // and error locations.
      levels_.push_back({Kind::list, levels_.back().key, {}, 0});
      return true;
    }
    if (!object) wrong_shape(s);
    if (s == Slot::body) {
      levels_.push_back({Kind::body, {}, {}, 0});
    } else if (s == Slot::backup) {
      levels_.push_back({Kind::backup, {}, {}, 0});
    } else if (s == Slot::data) {
      levels_.push_back({Kind::data, {}, {}, 0});
      // Repeated data members are refused in key(), so this runs once.
      visitor_.begin_data();
    } else {
      wrong_shape(s);
    }
    return true;
  }

  bool close() {
    content_ += 1;
    if (in_record()) {
      open_.pop_back();
      if (!open_.empty()) return true;
      const Level& level = levels_.back();
      if (level.kind == Kind::list) {
        // The index passed is the number of records already handed on from this list.
        visitor_.record(list_named(level.key), level.items, record_);
        ++levels_.back().items;
      } else {
        visitor_.settings(record_);
      }
      record_ = json();
      // The proportion is also checked after each record, not only at piece boundaries.
      check_proportion(in_->position());
      return true;
    }
    // Moved out before pop_back, which would otherwise destroy what the checks below read.
    const Level level = std::move(levels_.back());
    levels_.pop_back();
    switch (level.kind) {
      case Kind::list:
        visitor_.end_list(list_named(level.key));
        break;
      case Kind::data:
        if (!level.seen.contains("settings")) invalid("data.settings", "falta");
        // Only the first kRequiredBackupLists lists are required; later ones may be missing from
        // older backups.
        for (size_t i = 0; i < kRequiredBackupLists; ++i) {
          const char* list = kBackupLists[i];
          if (!level.seen.contains(list)) invalid(std::string("data.") + list, "falta");
        }
        break;
      case Kind::backup:
        if (!version_ || !level.seen.contains("data")) not_a_backup();
        backup_ = true;
        break;
      case Kind::body:
        break;
    }
    // For a request, backup_ was set when the inner backup closed, so the body's closing carries
    // it into done_.
    if (levels_.empty()) done_ = backup_;
    return true;
  }

  // Into the record being built; answers where the value now lives.
  json* add(json value) {
    // Every value counts, containers included, against kMaxRecordValues for the whole record.
    if (++values_ > kMaxRecordValues) invalid(where(), "tiene demasiados valores");
    json& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    // A key repeated inside a record keeps its last value.
    json& slot = parent[key_];
    slot = std::move(value);
    return &slot;
  }

  BackupEnvelope envelope_;
  BackupVisitor& visitor_;
  const MeteredBuffer* in_ = nullptr;
  std::vector<Level> levels_;
  // Compared against bytes read to catch padding such as long runs of blanks.
  uint64_t content_ = 0;  // what the values read so far would take written tightly
  bool version_ = false, backup_ = false, done_ = false;
  // The record being built.
  json record_;
  std::vector<json*> open_;
  std::string key_;
  size_t values_ = 0;
  uint64_t record_start_ = 0;
};

}  // namespace

// Order matters: the reader exists before the buffer whose check calls it, and it is attached
// before parsing starts. finish() then refuses a stream that ended before the envelope closed.
void read_backup_stream(const ByteSource& source, BackupEnvelope envelope,
                        BackupVisitor& visitor) {
  Reader reader(envelope, visitor);
  MeteredBuffer buffer(source, [&reader](uint64_t read) { reader.check(read); });
  reader.attach(buffer);
  std::istream in(&buffer);
  json::sax_parse(in, &reader);
  reader.finish();
}

}  // namespace trevanto::server
