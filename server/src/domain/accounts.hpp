#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "domain/context.hpp"

namespace trevanto::server {

struct Registration {
  std::string full_name;
  std::string email;
  std::string password;
  std::optional<std::string> job_title;
  std::optional<std::string> invite_code;
};

// Names and e-mail are trimmed; the password is taken as typed.
// Both answer {"accessToken", "tokenType", "user"}. The first account is the administrator.
nlohmann::json register_account(Services& services, const Registration& r, const std::string& ip);
nlohmann::json log_in(Services& services, const std::string& email, const std::string& password,
                      const std::string& ip);

// The account behind a bearer token; 401 when missing, unknown, expired or past the
// session's longest life, or when the account is deactivated. Use renews the expiry.
Actor authenticate(Services& services, const std::optional<std::string>& token,
                   const std::string& ip);

// Ends the session of `token` on the server.
void log_out(Services& services, const Actor& actor, const std::string& token);

// An administrator's switch of another account; a deactivated account's sessions end.
// Answers {"user"} beside the state.
Change set_account_active(store::Tx& tx, const Actor& actor, const std::string& user_id,
                          std::optional<bool> active);

nlohmann::json user_json(Services& services, int64_t user_id);
nlohmann::json users_json(Services& services);

}  // namespace trevanto::server
