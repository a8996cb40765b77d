#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "domain/context.hpp"

namespace trevanto::server {

constexpr int64_t kMaxCvBytes = 15 * 1024 * 1024;

// A CV as it arrived, checked before any transaction: extension pdf, docx, txt or rtf,
// 1 byte to 15 MiB, and content that matches the extension.
struct ReceivedCv {
  std::string file_name;  // cleaned
  std::string extension;
  std::string content;
  std::string sha256;               // lower-case hex
  std::optional<std::string> text;  // empty for a scan
};
ReceivedCv receive_cv(const std::string& file_name, std::string content);

struct CvPlacementInput {
  std::optional<std::string> position_id, source_id, requirement_id, origin;
};

// Uploads of a folder run come by the thousand and only their success counts: their
// answers leave the snapshot out, which the run loads once at its end.
bool answers_without_state(const std::optional<std::string>& origin);

// {"results": [{"sha256", "positionId", "status"}]} as JSON text: "duplicate",
// "deleted_before" or "new".
std::string check_cv_files(store::Tx& tx, const store::CvStore& files,
                              const nlohmann::json& items);

// Registers the CV: 409 "duplicate" when the position holds the same content, 409
// "deleted_before" when it is blocked there. Answers `result.message`.
Change upload_cv(store::Tx& tx, const Actor& actor, const ServerConfig& config,
                 const store::CvStore& files, const ReceivedCv& cv, const CvPlacementInput& in);
// Moves the file to another position or source. A new position drops the classification
// made for the old one and queues the application for the AI, or leaves it "Sin IA" while
// the AI is off; `requeued` is 1 only when it was queued.
Change move_cv(store::Tx& tx, const ServerConfig& config, const store::CvStore& files,
               const std::string& id, const std::optional<std::string>& position_id,
               const std::optional<std::string>& source_id);
// Deletes file and application and blocks the content for that position.
Change delete_cv(store::Tx& tx, const Actor& actor, const std::string& id);
Change unblock_cv(store::Tx& tx, const std::string& id);

struct CvDownload {
  std::string content;
  std::string file_name;
  std::string content_type;
};
CvDownload download_cv(store::Tx& tx, const store::CvStore& files, const std::string& id);

// attachment; filename="ascii"; filename*=UTF-8''percent-encoded
std::string content_disposition(const std::string& file_name);
// Lower-case hex, as records keep it.
std::string sha256_hex(const std::string& content);

}  // namespace trevanto::server
