// A restore request's body, read as the restore route reads it ({"confirm", "backup"}, in
// pieces as from the body's file), its backup checked and written into a scratch database
// whose transaction is rolled back after each input, so every input meets the same records.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <cstring>
#include <string>

#include "domain/datacenter.hpp"
#include "domain/errors.hpp"
#include "store/db.hpp"
#include "store/store.hpp"

namespace server = trevanto::server;

namespace {

// Made on first use, removed at exit.
struct Scratch {
  Scratch() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "trevanto-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    folder = pattern;
    db = std::make_unique<server::store::Database>(folder / "fuzz.db");
    files = std::make_unique<server::store::CvStore>(folder);
    auto tx = db->write();
    server::store::migrate(tx);
    tx.commit();
  }
  ~Scratch() {
    db.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  std::filesystem::path folder;
  std::unique_ptr<server::store::Database> db;
  std::unique_ptr<server::store::CvStore> files;
};

Scratch& scratch() {
  static Scratch made;
  return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t at = 0;
  // Small pieces, so records and tokens cross their edges.
  const server::ByteSource body = [&](char* into, size_t room) {
    const size_t n = std::min({room, size - at, size_t{4096}});
    std::memcpy(into, data + at, n);
    at += n;
    return n;
  };
  try {
    auto tx = scratch().db->write();
    server::restore_backup(tx, *scratch().files, body);
  } catch (const server::DomainError&) {
  }
  return 0;
}
