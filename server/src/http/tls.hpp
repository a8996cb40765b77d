#pragma once

#include <filesystem>
#include <memory>
#include <mutex>

typedef struct ssl_ctx_st SSL_CTX;

namespace trevanto::server::http {

// The server's certificate and key, for HTTPS only: TLS 1.2 and 1.3, nothing older.
// load() reads both files again; connections already served keep the pair they began with,
// so a renewed certificate takes over without dropping a download in flight.
class TlsCredentials {
 public:
  // Throws std::runtime_error with the reason when a file is missing, unreadable, not PEM,
  // when the key does not match the certificate, or when others may read the key.
  TlsCredentials(std::filesystem::path certificate, std::filesystem::path key);

  // Reads the files again; on failure throws and keeps the pair in use.
  void load();

  // The pair new connections use.
  std::shared_ptr<SSL_CTX> current() const;

 private:
  std::filesystem::path certificate_, key_;
  mutable std::mutex mutex_;
  std::shared_ptr<SSL_CTX> context_;
};

}  // namespace trevanto::server::http
