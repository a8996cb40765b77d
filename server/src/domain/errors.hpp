#pragma once

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

namespace trevanto::server {

enum class Failure {
  bad_request,
  unauthorized,
  forbidden,
  not_found,
  conflict,
  too_large,
  unsupported_media_type,
  validation,
  too_many_requests,
  unavailable,
  insufficient_storage,
};

// The one failure type of the domain; http/ turns it into a status and an error body.
// A validation failure names the offending member in `loc`; a failure with a `code`
// travels as an object with `message`, `code` and the members of `extra`.
struct DomainError : std::runtime_error {
  DomainError(Failure kind, std::string message, std::string code = {},
              nlohmann::json extra = nlohmann::json::object(), std::vector<std::string> loc = {})
      : std::runtime_error(message),
        kind(kind),
        code(std::move(code)),
        extra(std::move(extra)),
        loc(std::move(loc)) {}

  Failure kind;
  std::string code;
  nlohmann::json extra;
  std::vector<std::string> loc;
};

[[noreturn]] inline void fail_validation(const std::string& member, const std::string& message) {
  throw DomainError(Failure::validation, message, {}, nlohmann::json::object(), {"body", member});
}

[[noreturn]] inline void fail(Failure kind, const std::string& message) {
  throw DomainError(kind, message);
}

}  // namespace trevanto::server
