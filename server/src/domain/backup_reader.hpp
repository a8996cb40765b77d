#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

// A backup is read as it arrives, one record at a time, never whole: its JSON may be
// hundreds of MiB, and a hostile one may be mostly blanks or a vast list of numbers. What
// the reader holds at once is one record, bounded in bytes and in values.
namespace trevanto::server {

// Fills `into` with up to `room` bytes; 0 at the end. May throw.
using ByteSource = std::function<size_t(char* into, size_t room)>;

// The lists of `data`, in the order the server writes them. A restore replaces every
// record, so a backup without one of the first kRequiredBackupLists would erase that kind
// wholesale; the lists after them came later and are kept answers (the AI's), which a
// backup made before them lacks.
inline constexpr const char* kBackupLists[] = {
    "positions", "sources",        "requirements", "proposals", "persons",         "applications",
    "cvFiles",   "blockedCvFiles", "criteria",     "tests",     "aiConversations", "aiAnswers",
};
inline constexpr size_t kRequiredBackupLists = 11;

// What the reader finds, in the order the backup gives it.
class BackupVisitor {
 public:
  virtual ~BackupVisitor() = default;
  // The request's typed word (nullopt when it is not a text); only in a request.
  virtual void confirm(const std::optional<std::string>& word) = 0;
  // Once, before the first member of `data`.
  virtual void begin_data() = 0;
  virtual void settings(const nlohmann::json& record) = 0;
  // `list` is one of kBackupLists; `record` is an object.
  virtual void record(const char* list, size_t index, const nlohmann::json& record) = 0;
  virtual void end_list(const char* list) = 0;
};

// A backup file ({"version": 1, "exportedAt", "data"}), or a restore request carrying one
// ({"confirm", "backup"}).
enum class BackupEnvelope { file, request };

// Reads the whole stream into `visitor`. Refuses (DomainError, validation) what is not
// JSON, a member the backup does not have, a record past its size or count of values,
// JSON out of proportion to the records it carries (blanks, say), a version other than 1,
// and a `data` without settings or any of its lists. A refusal may come after records
// were handed on: the caller's transaction makes the whole all or nothing.
void read_backup_stream(const ByteSource& source, BackupEnvelope envelope,
                        BackupVisitor& visitor);

// The bound on one record's JSON: a CV's text with room for escapes.
inline constexpr uint64_t kMaxBackupRecordBytes = uint64_t{48} << 20;

}  // namespace trevanto::server
