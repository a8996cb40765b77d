/*
 * Builds the server's TLS context from a certificate chain file and a PEM key, and keeps the
 * latest one behind a mutex. make_context rejects a key file that others may access, then loads
 * both files and checks that they match, turning each OpenSSL failure into a std::runtime_error
 * that carries the queued reason. TlsCredentials loads once in its constructor, and a later load()
 * replaces the context only after a new one is fully built.
 */
#include "http/tls.hpp"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/stat.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace trevanto::server::http {

namespace {

// Takes the oldest queued OpenSSL error and drops the rest, so a later message never reports a
// stale one.
std::string openssl_reason() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "error desconocido";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

// A key others can read is a key others may have copied.
void check_key_file(const std::filesystem::path& key) {
  struct stat info {};
  if (::stat(key.c_str(), &info) != 0) {
    throw std::runtime_error("no se encuentra el archivo de clave TLS " + key.string());
  }
  // Any read, write or execute bit for others fails, while group bits are allowed: mode 0644 fails
  // and reports "644", and 0640 passes.
  if (info.st_mode & S_IRWXO) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(info.st_mode & 0777));
    throw std::runtime_error("el archivo de clave TLS " + key.string() +
                             " puede ser leído por otros usuarios (permisos " + mode +
                             "); déjalo solo para el servidor (chmod 600 o 640)");
  }
}

std::shared_ptr<SSL_CTX> make_context(const std::filesystem::path& certificate,
                                      const std::filesystem::path& key) {
  check_key_file(key);
  std::shared_ptr<SSL_CTX> context(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
  if (!context) throw std::runtime_error("no se pudo preparar TLS: " + openssl_reason());
  SSL_CTX* ctx = context.get();
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
  // Writes are retried from the same place with the same bytes, but not always the same
  // buffer address.
  SSL_CTX_set_mode(ctx, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  if (SSL_CTX_use_certificate_chain_file(ctx, certificate.c_str()) != 1) {
    throw std::runtime_error("no se pudo leer el certificado TLS " + certificate.string() + ": " +
                             openssl_reason());
  }
  if (SSL_CTX_use_PrivateKey_file(ctx, key.c_str(), SSL_FILETYPE_PEM) != 1) {
    throw std::runtime_error("no se pudo leer la clave TLS " + key.string() + ": " +
                             openssl_reason());
  }
  if (SSL_CTX_check_private_key(ctx) != 1) {
    throw std::runtime_error("la clave TLS " + key.string() + " no corresponde al certificado " +
                             certificate.string());
  }
  return context;
}

}  // namespace

TlsCredentials::TlsCredentials(std::filesystem::path certificate, std::filesystem::path key)
    : certificate_(std::move(certificate)), key_(std::move(key)) {
  load();
}

// The new context is built before the lock is taken, so a throw leaves context_ as it was and
// readers never wait on file reads.
void TlsCredentials::load() {
  auto context = make_context(certificate_, key_);
  std::lock_guard lock(mutex_);
  context_ = std::move(context);
}

// Hands out a shared copy, so a connection holding it keeps the old context alive after a reload
// replaces context_.
std::shared_ptr<SSL_CTX> TlsCredentials::current() const {
  std::lock_guard lock(mutex_);
  return context_;
}

}  // namespace trevanto::server::http
