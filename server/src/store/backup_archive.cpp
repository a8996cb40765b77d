/*
 * Builds and reads the backup zip with libzip. write_archive queues every member as a source and
 * zip_close does the reading and writing, so the source files must still exist at that point; on
 * any failure the half-built archive is discarded before throwing. ArchiveReader opens the archive
 * read-only with consistency checks, and every member read goes through MemberReader, which
 * refuses a member whose declared size passes a limit or whose inflated bytes disagree with that
 * size.
 */
#include "store/backup_archive.hpp"

#include <zip.h>

#include <algorithm>
#include <fstream>
#include <memory>

namespace trevanto::server::store {

namespace {

// Takes the text before zip_error_fini releases the error.
std::string zip_message(zip_error_t* error) {
  std::string text = zip_error_strerror(error);
  zip_error_fini(error);
  return text;
}

}  // namespace

void write_archive(const std::filesystem::path& out,
                   const std::vector<std::pair<std::string, std::string>>& texts,
                   const std::vector<ArchiveFile>& files,
                   const std::function<void(size_t, size_t)>& on_file) {
  int code = 0;
  // ZIP_TRUNCATE makes the new archive replace anything at out instead of adding to it.
  zip_t* zip = zip_open(out.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!zip) throw ArchiveError("no se pudo crear el archivo " + out.string());
  auto fail = [&](const std::string& what) {
    const std::string reason = zip_strerror(zip);
    // zip_discard frees the handle without writing anything that was queued.
    zip_discard(zip);
    throw ArchiveError(what + ": " + reason);
  };
  for (const auto& [name, text] : texts) {
    // With freep 0 libzip borrows the bytes of text, which stay alive because zip_close runs
    // before this function returns.
    zip_source_t* source = zip_source_buffer(zip, text.data(), text.size(), 0);
    if (!source) fail("no se pudo preparar " + name);
    if (zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
      // A source that failed to be added is still ours to free; once added, the archive owns it.
      zip_source_free(source);
      fail("no se pudo añadir " + name);
    }
  }
  const auto first_file = static_cast<double>(texts.size());
  for (const auto& file : files) {
    // Length -1 takes the file from offset 0 to its end.
    zip_source_t* source = zip_source_file(zip, file.source.c_str(), 0, -1);
    if (!source) fail("no se pudo leer " + file.name);
    const zip_int64_t index = zip_file_add(zip, file.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(source);
      fail("no se pudo añadir " + file.name);
    }
    // Only files skip deflate; the text members keep libzip's default compression.
    zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }
  struct Progress {
    const std::function<void(size_t, size_t)>* report;
    double first, total;
  } progress{&on_file, first_file, static_cast<double>(texts.size() + files.size())};
  // progress lives on this frame until zip_close returns, so the state pointer stays valid while
  // libzip calls back.
  if (on_file) {
    zip_register_progress_callback_with_state(
        zip, 0.01,
        [](zip_t*, double done, void* state) {
          auto* p = static_cast<Progress*>(state);
          // libzip reports done as a fraction of all members; scaling by total and taking away the
          // text members gives the files done. Example: 1 text and 4 files, done 0.6 gives 0.6 × 5
          // − 1 = 2 of 4.
          const double members = done * p->total - p->first;
          // Negative while the text members are being written, so nothing is reported then.
          if (members >= 0) {
            (*p->report)(static_cast<size_t>(members), static_cast<size_t>(p->total - p->first));
          }
        },
        nullptr, &progress);
  }
  // The files are read here, one after another, into the archive on disk.
  if (zip_close(zip) < 0) fail("no se pudo escribir el archivo");
}

void write_backup_archive(const std::filesystem::path& out, const std::string& backup_json,
                          const std::vector<ArchiveFile>& files) {
  write_archive(out, {{kBackupMember, backup_json}}, files);
}

ArchiveReader::ArchiveReader(const std::filesystem::path& path) {
  int code = 0;
  // ZIP_CHECKCONS has libzip cross-check the archive's directory before any member is read.
  zip_ = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (!zip_) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    throw ArchiveError("el archivo no es un ZIP legible (" + zip_message(&error) + ")");
  }
}

ArchiveReader::~ArchiveReader() {
  if (zip_) zip_discard(zip_);
}

std::vector<std::string> ArchiveReader::names() const {
  std::vector<std::string> out;
  const zip_int64_t count = zip_get_num_entries(zip_, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    // A name libzip cannot give becomes an empty text, so positions still match the archive's
    // entries.
    const char* name = zip_get_name(zip_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    out.emplace_back(name ? name : "");
  }
  return out;
}

namespace {

zip_stat_t stat_member(zip_t* zip, const std::string& name) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  // Without a known size the size checks of MemberReader cannot work, so such a member is treated
  // as missing too.
  if (zip_stat(zip, name.c_str(), 0, &stat) < 0 || !(stat.valid & ZIP_STAT_SIZE)) {
    throw ArchiveError("falta «" + name + "» en el archivo");
  }
  return stat;
}

// One member read in pieces. Refuses what passes `limit` or what its header says: inflating
// past the declared size is how a zip bomb lies.
class MemberReader {
 public:
  MemberReader(zip_t* zip, const std::string& name, uint64_t limit)
      : name_(name), file_(nullptr, zip_fclose) {
    declared_ = stat_member(zip, name).size;
    if (declared_ > limit) throw ArchiveError("«" + name + "» es demasiado grande");
    file_.reset(zip_fopen(zip, name.c_str(), 0));
    if (!file_) throw ArchiveError("no se pudo abrir «" + name + "»: " + zip_strerror(zip));
  }

  size_t read(char* into, size_t room) {
    if (done_) return 0;
    // One byte past what is left shows a member longer than it says.
    const uint64_t want = std::min<uint64_t>(room, declared_ - total_ + 1);
    const zip_int64_t n = zip_fread(file_.get(), into, want);
    if (n < 0) throw ArchiveError("«" + name_ + "» está dañado");
    total_ += static_cast<uint64_t>(n);
    // Reaching the end before the declared size means the member is truncated.
    if (total_ > declared_ || (n == 0 && total_ != declared_)) {
      throw ArchiveError("«" + name_ + "» está dañado o no tiene el tamaño que declara");
    }
    // Later calls return 0 without reading the file again.
    if (n == 0) done_ = true;
    return static_cast<size_t>(n);
  }

 private:
  std::string name_;
  std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file_;
  uint64_t declared_ = 0, total_ = 0;
  bool done_ = false;
};

// Feeds `sink` the member in pieces.
template <class Sink>
void read_member(zip_t* zip, const std::string& name, uint64_t limit, Sink&& sink) {
  MemberReader member(zip, name, limit);
  // One 64 KiB buffer is reused for every piece; the loop stops when read returns 0.
  std::string piece(1 << 16, '\0');
  while (const size_t n = member.read(piece.data(), piece.size())) sink(piece.data(), n);
}

}  // namespace

MemberSize ArchiveReader::size_of(const std::string& name) const {
  const zip_stat_t stat = stat_member(zip_, name);
  // Falls back to the uncompressed size when the directory gives no stored size.
  return {stat.size, (stat.valid & ZIP_STAT_COMP_SIZE) ? stat.comp_size : stat.size};
}

std::function<size_t(char*, size_t)> ArchiveReader::open(const std::string& name,
                                                         uint64_t limit) const {
  // shared_ptr lets the returned function be copied while all copies share one open member; it
  // uses this reader's zip_, so it must not outlive the reader.
  auto member = std::make_shared<MemberReader>(zip_, name, limit);
  return [member](char* into, size_t room) { return member->read(into, room); };
}

void ArchiveReader::extract(const std::string& name, const std::filesystem::path& to,
                            uint64_t limit) const {
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  if (!out) throw ArchiveError("no se pudo crear " + to.string());
  read_member(zip_, name, limit, [&](const char* data, size_t n) {
    out.write(data, static_cast<std::streamsize>(n));
  });
  out.close();
  // Checked after close so that errors raised while flushing at close are caught too.
  if (!out) throw ArchiveError("no se pudo escribir " + to.string());
}

std::string ArchiveReader::read(const std::string& name, uint64_t limit) const {
  std::string bytes;
  read_member(zip_, name, limit, [&](const char* data, size_t n) { bytes.append(data, n); });
  return bytes;
}

}  // namespace trevanto::server::store
