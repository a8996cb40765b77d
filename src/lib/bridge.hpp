#pragma once

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/host_services.hpp"
#include "lib/host_store.hpp"

namespace trevanto {

// One call of the page: a command name with either named arguments (a JSON object)
// or a raw body plus request headers.
struct BridgeCall {
  std::string command;
  bool json_body = true;  // false when the body is raw bytes
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

struct BridgeAnswer {
  enum class Kind { json, bytes, error };
  Kind kind = Kind::json;
  std::string data;  // JSON text, raw bytes, or the error text

  static BridgeAnswer of_json(const nlohmann::json& value) { return {Kind::json, value.dump()}; }
  static BridgeAnswer of_json_text(std::string text) { return {Kind::json, std::move(text)}; }
  static BridgeAnswer of_bytes(std::string bytes) { return {Kind::bytes, std::move(bytes)}; }
  static BridgeAnswer of_error(std::string text) { return {Kind::error, std::move(text)}; }
};

// Runs blocking work (the folder scan) away from the window's thread and delivers
// its answer back on that thread.
class BlockingRunner {
 public:
  virtual ~BlockingRunner() = default;
  virtual void run(std::function<BridgeAnswer()> work, std::function<void(BridgeAnswer)> done) = 0;
};

struct BridgeServices {
  HostStore& store;
  Dialogs& dialogs;
  Opener& opener;
  BlockingRunner& blocking;
  std::filesystem::path temp_folder;
  // Where scans keep the digests of files they read (cv_folder::DigestCache); none when empty.
  std::filesystem::path digest_cache = {};
  // The deployment's recruitment server, and how to tell whether its certificate is trusted.
  std::string server_address = {};
  CertificateCheck* certificates = nullptr;
};

// The page's only way to the local computer: the six host commands, the store and dialog
// services, and the check of the deployment server's certificate. Every failure, whatever its source, leaves here as an error text.
class Bridge {
 public:
  explicit Bridge(BridgeServices services) : services_(std::move(services)) {}

  // `done` is called exactly once, possibly before call() returns.
  void call(const BridgeCall& call, std::function<void(BridgeAnswer)> done);

 private:
  BridgeServices services_;
};

// The header rule: the value of `name` (compared without regard to case), checked to
// be tabs and visible ASCII, percent-decoded and read as UTF-8 with U+FFFD for
// invalid sequences. Throws CommandError.
std::string header_text(const BridgeCall& call, std::string_view name);

// The body rule: a raw body unchanged; a JSON body only as an array of 0–255.
std::string body_bytes(const BridgeCall& call);

}  // namespace trevanto
