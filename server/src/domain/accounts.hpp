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

// {"firstAccount": true} while the server has no account: the next one registered is the
// administrator and needs no invitation.
nlohmann::json registration_info(Services& services);

// An administrator's change of another account's rights: active or not, administrator or
// not. Nobody changes their own, and the last active administrator stays one. Taking a
// right away ends the account's sessions. Answers {"user"} beside the state.
struct AccountChange {
  std::optional<bool> active;
  std::optional<bool> admin;
};
Change update_account(store::Tx& tx, const Actor& actor, const std::string& user_id,
                      const AccountChange& change);

// A single-use code valid for `days` (1 to 30, 7 when absent), stored only as its hash.
// Answers {"id", "code", "note", "expiresAt"}: the only time the code is shown.
Change create_invitation(store::Tx& tx, const Actor& actor, const std::optional<std::string>& note,
                         std::optional<int64_t> days);
// Every invitation, newest first, with its status ("Activa", "Usada", "Vencida", "Revocada").
nlohmann::json invitations_json(store::Tx& tx);
// A used invitation cannot be revoked; answers {"id", "status"}.
Change revoke_invitation(store::Tx& tx, const std::string& invitation_id);

nlohmann::json user_json(Services& services, int64_t user_id);
nlohmann::json users_json(Services& services);

}  // namespace trevanto::server
