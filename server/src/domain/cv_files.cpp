/*
 * Admits CV files and manages their records. receive_cv checks the extension, size and signature,
 * then computes the hash and extracted text. upload_cv places the CV, refusing erased, blocked or
 * duplicate content, and creates the person, application and CV record, or restores a recorded
 * file that is missing on disk. move_cv, delete_cv, unblock_cv and download_cv act on stored CVs,
 * and check_cv_files tells in bulk what an upload of each content would meet. Disk changes are
 * made through store::stage_file and journal calls inside the transaction, and apply_change
 * settles them after the commit.
 */
#include "domain/cv_files.hpp"

#include <sodium.h>

#include <map>
#include <set>
#include <vector>

#include "ai/cv_text.hpp"
#include "base/clock.hpp"
#include "base/json_text.hpp"
#include "base/names.hpp"
#include "base/text.hpp"
#include "domain/ai_verdicts.hpp"
#include "domain/assessments.hpp"
#include "domain/candidates.hpp"
#include "domain/errors.hpp"
#include "domain/privacy.hpp"
#include "domain/organisation.hpp"
#include "domain/settings.hpp"
#include "store/cv_store.hpp"
#include "store/file_journal.hpp"
#include "store/store.hpp"

namespace trevanto::server {

namespace {

using nlohmann::json;

// Upper bound on items per check_cv_files call; it matches the figure in its refusal message.
constexpr size_t kMaxCheckItems = 2000;

// The origins upload_cv accepts; an absent origin counts as "app".
const std::set<std::string> kOrigins = {"app", "importacion", "sync_local", "carpeta_servidor"};

// The extensions receive_cv accepts, each with the content type that download_cv answers with.
const std::map<std::string, std::string> kContentTypes = {
    {"pdf", "application/pdf"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"txt", "text/plain; charset=utf-8"},
    {"rtf", "application/rtf"},
};

[[noreturn]] void refuse_file(const std::string& message) {
  fail_validation("file", message);
}

// Each rule checks only a signature. A PDF needs "%PDF-" within its first 1024 bytes, a DOCX must
// begin with the zip local-header bytes, and an RTF must begin with "{\rtf". Plain text may hold
// no NUL byte. rules.at throws std::out_of_range for any other extension, so this is called only
// after the extension passed kContentTypes.
void check_content(const std::string& ext, const std::string& content) {
  struct Rule {
    bool (*matches)(const std::string&);
    const char* message;
  };
  static const std::map<std::string, Rule> rules = {
      {"pdf",
       {[](const std::string& c) { return c.substr(0, 1024).find("%PDF-") != std::string::npos; },
        "El archivo no es un PDF válido."}},
      {"docx",
       {[](const std::string& c) { return c.rfind("PK\x03\x04", 0) == 0; },
        "El archivo no es un documento DOCX válido."}},
      {"rtf",
       {[](const std::string& c) { return c.rfind("{\\rtf", 0) == 0; },
        "El archivo no es un documento RTF válido."}},
      {"txt",
       {[](const std::string& c) { return c.find('\0') == std::string::npos; },
        "El archivo no es un texto plano válido."}},
  };
  if (!rules.at(ext).matches(content)) refuse_file(rules.at(ext).message);
}

// An id that does not parse answers not found, just like an unknown one.
records::CvFile cv_or_404(store::Tx& tx, const std::string& id) {
  auto parsed = parse_id(id);
  auto f = parsed ? store::find_cv_file(tx, *parsed) : std::nullopt;
  if (!f) fail(Failure::not_found, "No se encontró el CV.");
  return *f;
}

// The conflict carries who deleted the content and when.
[[noreturn]] void refuse_blocked(const records::BlockedCv& b) {
  throw DomainError(Failure::conflict, "Eliminado antes", "deleted_before",
                    {{"existing", {{"deletedBy", b.deleted_by}, {"deletedAt", b.deleted_at}}}});
}

// The person behind this CV asked for their data to be erased: it stays out until an
// administrator lets it back.
[[noreturn]] void refuse_erased() {
  throw DomainError(Failure::conflict,
                    "Este CV pertenece a una persona cuyos datos se eliminaron a su pedido.",
                    "erased");
}

[[noreturn]] void refuse_duplicate(const records::CvFile& f) {
  throw DomainError(
      Failure::conflict, "Ya existe", "duplicate",
      {{"existing",
        {{"uploadedBy", f.uploaded_by}, {"uploadedAt", f.uploaded_at}, {"path", f.stored_path}}}});
}

// Refuses content that may not enter `position_id`; answers a record whose file is missing
// on disk, which the upload then restores.
std::optional<records::CvFile> admit_content(store::Tx& tx, const store::CvStore& files,
                                             int64_t position_id, const std::string& sha256) {
  // Erasure is checked first, so erased content is refused as erased even when it is also blocked
  // or held.
  if (cv_was_erased(tx, sha256)) refuse_erased();
  if (auto block = store::find_block(tx, position_id, sha256)) refuse_blocked(*block);
  auto held = store::find_cv_by_content(tx, position_id, sha256);
  // A held record counts as a duplicate only while its file exists. Otherwise it is returned, and
  // upload_cv writes the file back instead of creating a new application.
  if (held && files.exists(held->stored_path)) refuse_duplicate(*held);
  return held;
}

// Contact facts come from the extracted text when there is any. Without a name found there, the
// name is taken from the file name.
records::Person person_from(const ReceivedCv& cv) {
  ai::CvFacts facts = cv.text ? ai::find_facts(*cv.text) : ai::CvFacts{};
  records::Person p;
  p.full_name = facts.full_name.value_or(ai::name_from_file_name(cv.file_name));
  p.email = facts.email;
  p.phone = facts.phone;
  p.document_id = facts.document_id;
  return p;
}

// Puts the uploaded content back at the held record's path. No person or application is created,
// and the answer points at the existing application.
Change restore_missing_file(store::Tx& tx, const store::CvStore& files, const records::CvFile& held,
                            const ReceivedCv& cv) {
  store::stage_file(tx, files, held.stored_path, cv.content);
  return Change{{"cv.upload",
                 "Restauró el archivo de " + held.original_name,
                 "cv",
                 std::to_string(held.id),
                 {{"path", held.stored_path}, {"restored", true}}},
                {{"result",
                  {{"message", "Se restauró el archivo que faltaba en el servidor."},
                   {"candidateId", std::to_string(held.application_id)},
                   {"cvFileId", std::to_string(held.id)},
                   {"path", held.stored_path}}}}};
}

// Builds the plain filename= value. Control bytes, DEL, quotes and backslashes become '_'. Each
// UTF-8 lead byte (top two bits set) becomes one '_', and continuation bytes are dropped. For
// example, "Perú.pdf" (… 72 C3 BA 2E …) gives "Per_.pdf".
std::string ascii_fallback(const std::string& name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    auto c = static_cast<unsigned char>(name[i]);
    if (c >= 0x80) {
      if ((c & 0xC0) == 0xC0 || i == 0) out += '_';
    } else if (c < 0x20 || c == '"' || c == '\\' || c == 0x7F) {
      out += '_';
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Builds the filename* value. Letters, digits and the listed marks pass through, and every other
// byte becomes %XX with upper-case hex. For example, "ú" (C3 BA) becomes "%C3%BA" and a space
// becomes "%20".
std::string percent_encode(const std::string& name) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : name) {
    bool plain =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
        std::string_view("!#$&+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// The AI's reading of the CV against the position it leaves: none of it holds for the
// new one, though it stays in the application's history. Test scores belong to the person
// and stay in the metric report.
void forget_classification(records::Application& a) {
  // Runs before the fields are cleared, while they still hold the verdict for the old position.
  keep_earlier_verdict(a);
  a.ai_verdict.reset();
  a.ai_aptitude_score.reset();
  a.ai_error.reset();
  a.ai_reason.reset();
  // List fields are reset to an empty JSON array rather than left null.
  a.ai_strengths = "[]";
  a.ai_observations = "[]";
  a.ai_applied_criteria = "[]";
  a.ai_model.reset();
  a.ai_classified_at.reset();
  a.ai_prompt_version.reset();
  a.ai_input_sha256.reset();
  a.ai_criteria = "[]";
  a.metric_report.reset();
  refresh_metric_report(a);
}

// Returns the text after the last '/'. With no '/', rfind gives npos and npos + 1 wraps to 0, so
// the whole path is returned.
std::string file_part(const std::string& stored_path) {
  return stored_path.substr(stored_path.rfind('/') + 1);
}

}  // namespace

// The cleaned name gives both the extension checked and the stored name. Checks run from cheapest
// to dearest: extension, emptiness, size and signature, and only then hashing and text extraction.
ReceivedCv receive_cv(const std::string& file_name, std::string content) {
  ReceivedCv cv;
  cv.file_name = store::clean_file_name(file_name);
  cv.extension = extension_of(cv.file_name);
  if (!kContentTypes.contains(cv.extension)) {
    refuse_file("Formato no admitido (solo PDF, DOCX, TXT o RTF)");
  }
  if (content.empty()) refuse_file("El archivo está vacío.");
  if (content.size() > static_cast<size_t>(kMaxCvBytes)) {
    refuse_file("El archivo supera el máximo de 15 MB");
  }
  check_content(cv.extension, content);
  cv.sha256 = sha256_hex(content);
  cv.text = ai::cv_text(cv.extension, content);
  // The content is moved in last, because the hash and the text are both read from it first.
  cv.content = std::move(content);
  return cv;
}

// True only for "sync_local" and "importacion"; an absent origin compares unequal and gives false.
bool answers_without_state(const std::optional<std::string>& origin) {
  return origin == "sync_local" || origin == "importacion";
}

std::string check_cv_files(store::Tx& tx, const store::CvStore& files, const json& items) {
  // A single malformed item fails the whole call, and no partial answer is given.
  if (!items.is_array()) fail_validation("items", "«items» debe ser una lista.");
  if (items.size() > kMaxCheckItems) {
    fail_validation("items", "Se pueden consultar como máximo 2000 archivos por llamada.");
  }
  // The sha256 member points into `items`, which lives for the whole call, so thousands of hashes
  // are not copied.
  struct Checked {
    const std::string* sha256;
    std::string position;
    const char* status = "new";
    std::optional<std::string> held_path;
  };
  std::vector<Checked> checked;
  checked.reserve(items.size());
  std::set<std::string> folders;
  for (const auto& item : items) {
    if (!item.is_object() || !item.contains("sha256") || !item["sha256"].is_string() ||
        !item.contains("positionId") ||
        !(item["positionId"].is_string() || item["positionId"].is_number_integer())) {
      fail_validation("items", "Cada elemento necesita «sha256» y «positionId».");
    }
    Checked& c = checked.emplace_back();
    c.sha256 = &item["sha256"].get_ref<const std::string&>();
    // A numeric positionId is turned into decimal text, so the answer always echoes it as a
    // string.
    c.position = item["positionId"].is_string() ? item["positionId"].get<std::string>()
                                                : std::to_string(item["positionId"].get<int64_t>());
    auto id = parse_id(c.position);
    // An unparsable position id leaves the status "new" instead of failing the call.
    if (!id) continue;
    // The hash is lower-cased for this lookup, because sha256_hex stores lowercase hex.
    const store::HeldContent held = store::find_held_content(tx, *id, lower_ascii(*c.sha256));
    // Precedence is erased, then deleted_before, then held. A held path becomes "duplicate" only
    // once the folder listing shows the file.
    if (cv_was_erased(tx, *c.sha256)) {
      c.status = "erased";
    } else if (held.blocked) {
      c.status = "deleted_before";
    } else if (held.stored_path) {
      c.held_path = held.stored_path;
      folders.insert(held.stored_path->substr(0, held.stored_path->rfind('/')));
    }
  }
  // A record whose file is gone from the server is offered for upload, which puts the file
  // back; calling it a duplicate would leave it missing for good. Presence comes from one
  // listing per folder, not one lookup per file.
  const auto present = files.present_paths_in(folders);
  // Written out directly: a synchronisation asks after thousands of files, and a JSON tree
  // of the answer cost more than the lookups themselves.
  std::string out = R"({"results":[)";
  // Reserves a rough 120 bytes per result, so appending seldom reallocates.
  out.reserve(out.size() + checked.size() * 120);
  for (size_t i = 0; i < checked.size(); ++i) {
    const Checked& c = checked[i];
    if (i > 0) out += ',';
    out += R"({"sha256":)";
    out += json_text(*c.sha256);
    out += R"(,"positionId":)";
    out += json_text(c.position);
    out += R"(,"status":")";
    // For example, a held record whose file is listed answers "duplicate", but one whose file is
    // gone stays "new". The client then uploads it, and upload_cv restores the file.
    out += c.held_path && present.contains(*c.held_path) ? "duplicate" : c.status;
    out += R"("})";
  }
  out += "]}";
  return out;
}

Change upload_cv(store::Tx& tx, const Actor& actor, const ServerConfig& config,
                 const store::CvStore& files, const ReceivedCv& cv, const CvPlacementInput& in) {
  const std::string origin = in.origin.value_or("app");
  if (!kOrigins.contains(origin)) fail_validation("origin", "El origen del CV no es válido.");
  Placement placement = resolve_placement(tx, in.position_id, in.source_id, in.requirement_id);
  // A held record with a missing file short-circuits here, and no new application is made.
  if (auto held = admit_content(tx, files, placement.position.id, cv.sha256)) {
    return restore_missing_file(tx, files, *held, cv);
  }
  records::Person person = person_from(cv);
  // person_for may reuse an existing person, so the same person can gain another application.
  records::Application a = new_application(tx, config, person_for(tx, person), placement);
  // Inserted first because the CV record needs the application's id.
  a.id = store::insert_application(tx, a);
  records::CvFile f;
  f.application_id = a.id;
  f.position_id = placement.position.id;
  f.original_name = cv.file_name;
  // free_path picks a path under the position and source folders. Its callback asks the store
  // whether a candidate path is already recorded.
  f.stored_path =
      files.free_path(placement.position.folder_name, placement.source.folder_name, cv.file_name,
                      [&](const std::string& p) { return store::stored_path_taken(tx, p); });
  f.sha256 = cv.sha256;
  f.size = static_cast<int64_t>(cv.content.size());
  f.origin = origin;
  f.uploaded_by = actor.full_name;
  f.uploaded_at = now_iso();
  f.text_content = cv.text;
  f.id = store::insert_cv_file(tx, f);
  // Only staged here; apply_change settles the write to disk after the commit.
  store::stage_file(tx, files, f.stored_path, cv.content);
  return Change{
      {"cv.upload",
       "Subió el CV " + cv.file_name + " (" + person.full_name + ") a " + placement.position.name,
       "cv",
       std::to_string(f.id),
       {{"candidateId", std::to_string(a.id)},
        {"path", f.stored_path},
        {"sha256", f.sha256},
        {"size", f.size},
        {"origin", origin}}},
      {{"result",
        {{"message", person.full_name + " registrado en " + placement.position.name + "."},
         {"candidateId", std::to_string(a.id)},
         {"personId", std::to_string(a.person_id)},
         {"cvFileId", std::to_string(f.id)},
         {"path", f.stored_path}}}}};
}

Change move_cv(store::Tx& tx, const ServerConfig& config, const store::CvStore& files,
               const std::string& id, const std::optional<std::string>& position_id,
               const std::optional<std::string>& source_id) {
  records::CvFile f = cv_or_404(tx, id);
  records::Application a = *store::find_application(tx, f.application_id);
  // A missing position or source keeps the application's current one.
  Placement to = resolve_placement(tx, position_id.value_or(std::to_string(a.position_id)),
                                   source_id.value_or(std::to_string(a.source_id)), std::nullopt);
  const bool new_position = to.position.id != a.position_id;
  if (new_position) {
    // A hired application must have its decision changed before it can leave the position.
    if (a.decision == "Contratado") {
      fail(Failure::conflict,
           "No se puede mover a otro puesto una postulación contratada: cambia antes la decisión.");
    }
    // At the destination, any record of the same content is refused as a duplicate, whether or not
    // its file is present.
    if (auto block = store::find_block(tx, to.position.id, f.sha256)) refuse_blocked(*block);
    if (auto held = store::find_cv_by_content(tx, to.position.id, f.sha256))
      refuse_duplicate(*held);
    // The requirement belonged to the old position, and the AI status restarts from what the
    // current settings give new applications.
    a.requirement_id.reset();
    forget_classification(a);
    a.ai_status = initial_ai_status(read_settings(tx), config);
  }
  const std::string from_path = f.stored_path;
  const std::string dir = "rrhh/" + to.position.folder_name + "/" + to.source.folder_name + "/";
  std::string to_path = from_path;
  // The file moves only when it is not already under the target folder. For example,
  // "rrhh/Ventas/Web/ana.pdf" moved to source "Feria" of the same position gets a free path under
  // "rrhh/Ventas/Feria/" built from "ana.pdf".
  if (from_path.rfind(dir, 0) != 0) {
    to_path =
        files.free_path(to.position.folder_name, to.source.folder_name, file_part(from_path),
                        [&](const std::string& p) { return store::stored_path_taken(tx, p); });
  }
  a.position_id = to.position.id;
  a.source_id = to.source.id;
  // Only a move to another position is counted, and only when the AI will take it up.
  const bool requeued = new_position && a.ai_status == "En cola";
  store::update_application(tx, a);
  store::update_cv_location(tx, f.id, to.position.id, to_path);
  // Only a changed path is journaled, so a move that keeps the folder leaves the disk untouched.
  if (to_path != from_path) store::journal_move(tx, from_path, to_path);
  return Change{
      {"cv.move",
       "Movió el CV " + f.original_name + " a " + to.position.name + " / " + to.source.name,
       "cv",
       std::to_string(f.id),
       {{"from", from_path}, {"to", to_path}, {"requeued", requeued}}},
      {{"requeued", requeued ? 1 : 0}}};
}

// A block is recorded for this content in this position unless one already exists, so re-importing
// it is refused until unblock_cv runs. Any hire is then released, the application is deleted, and
// the person too once they have no applications left. The file removal is journaled for after the
// commit.
Change delete_cv(store::Tx& tx, const Actor& actor, const std::string& id) {
  records::CvFile f = cv_or_404(tx, id);
  records::Application a = *store::find_application(tx, f.application_id);
  if (!store::find_block(tx, f.position_id, f.sha256)) {
    store::insert_blocked_cv(
        tx, {0, f.position_id, f.sha256, f.original_name, actor.full_name, now_iso()});
  }
  release_hire(tx, a);
  store::delete_application(tx, a.id);
  // Looked up before the deletion test, so the audit summary can still name the person; the name
  // is empty if none is found.
  auto person = store::find_person(tx, a.person_id);
  if (person && store::count_person_applications(tx, a.person_id) == 0) {
    store::delete_person(tx, a.person_id);
  }
  store::journal_remove(tx, f.stored_path);
  return Change{{"cv.delete",
                 "Eliminó el CV " + f.original_name + " de " + (person ? person->full_name : ""),
                 "cv",
                 std::to_string(f.id),
                 {{"candidateId", std::to_string(a.id)},
                  {"path", f.stored_path},
                  {"sha256", f.sha256},
                  {"positionId", std::to_string(f.position_id)}}}};
}

// Deleting the block lets the same content be uploaded to that position again.
Change unblock_cv(store::Tx& tx, const std::string& id) {
  auto parsed = parse_id(id);
  auto b = parsed ? store::find_blocked_cv(tx, *parsed) : std::nullopt;
  if (!b) fail(Failure::not_found, "No se encontró el CV eliminado.");
  store::delete_blocked_cv(tx, b->id);
  return Change{{"cv.unblock",
                 "Permitió reimportar el CV " + b->original_name,
                 "cv",
                 std::to_string(b->id),
                 {{"positionId", std::to_string(b->position_id)}, {"sha256", b->sha256}}}};
}

// A record whose file is gone answers not found. The type comes from the original name's
// extension, and any extension outside the table falls back to application/octet-stream.
CvDownload download_cv(store::Tx& tx, const store::CvStore& files, const std::string& id) {
  records::CvFile f = cv_or_404(tx, id);
  auto content = files.read(f.stored_path);
  if (!content) fail(Failure::not_found, "El archivo del CV no se encuentra en el servidor.");
  auto type = kContentTypes.find(extension_of(f.original_name));
  return {std::move(*content), f.original_name,
          type != kContentTypes.end() ? type->second : "application/octet-stream"};
}

std::string sha256_hex(const std::string& content) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(content.data()),
                     content.size());
  // Two hex characters per digest byte plus the terminating NUL that sodium_bin2hex writes; the
  // result is 64 lowercase characters.
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

// Gives both forms of the name. For example, "Perú.pdf" yields filename="Per_.pdf" and
// filename*=UTF-8''Per%C3%BA.pdf.
std::string content_disposition(const std::string& file_name) {
  return "attachment; filename=\"" + ascii_fallback(file_name) + "\"; filename*=UTF-8''" +
         percent_encode(file_name);
}

}  // namespace trevanto::server
