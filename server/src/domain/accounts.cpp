/*
 * Registers accounts, signs people in and out, checks bearer tokens, and lets administrators
 * change accounts and manage invitation codes. Passwords are stored as libsodium pwhash strings.
 * Session tokens and invitation codes are random, and only their SHA-256 hex reaches the store.
 * Failed sign-ins and invitation codes are throttled under store keys with doubling lockouts.
 * Functions given a store::Tx work inside the caller's transaction; those given Services open and
 * commit their own.
 */
#include "domain/accounts.hpp"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/text.hpp"
#include "domain/audit.hpp"
#include "domain/errors.hpp"
#include "domain/organisation.hpp"
#include "store/store.hpp"

namespace trevanto::server {

namespace {

using namespace std::chrono;

// Each authenticated call can move expiry to now plus this, but never past kMaxSessionLife after
// sign-in.
constexpr auto kSessionLife = hours(12);
// However often it is used, a session ends this long after its sign-in: a token copied
// once does not open the server for ever.
constexpr auto kMaxSessionLife = days(7);
// The expiry is written again only when this much of it has been used, so polling
// does not take the write lock on every call.
constexpr auto kRenewAfter = minutes(5);
// Ceiling for one lockout; the doubling in locked_until stops here.
constexpr auto kMaxLockout = minutes(15);
// A count of failures is forgotten a day after the last one.
constexpr auto kFailureMemory = hours(24);

// What is counted before a password or invitation code is checked, and how many failures
// each key allows before its lock starts. One e-mail is held back only at the address its
// failures came from, so nobody can lock another person out from elsewhere; an address
// trying many e-mails is held back as a whole.
struct Throttle {
  // Store key: for sign-in, a SHA-256 of the address and e-mail together; for the address limit,
  // the address itself.
  std::string key;
  int64_t free_failures;
};
constexpr int64_t kFreeFailures = 5;
constexpr int64_t kFreeFailuresPerAddress = 20;

const char* const kSessionInvalid = "Tu sesión venció o no es válida. Vuelve a ingresar.";
const char* const kWrongCredentials = "Correo o contraseña incorrectos.";

// sodium_bin2hex writes a terminating NUL, so the buffer is one longer and the NUL is popped
// afterwards.
std::string hex(const unsigned char* bytes, size_t n) {
  std::string out(n * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), bytes, n);
  out.pop_back();
  return out;
}

// 64 hex characters. This is the stored form of session tokens and invitation codes.
std::string token_hash(const std::string& token) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(token.data()), token.size());
  return hex(digest, sizeof digest);
}

// The result holds the algorithm, limits and salt, so password_matches needs nothing but this
// string.
std::string hash_password(const std::string& password) {
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    throw std::runtime_error("sin memoria para el hash de la contraseña");
  }
  return out;
}

bool password_matches(const std::string& hash, const std::string& password) {
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

// The password is counted in characters, not bytes, and never trimmed.
size_t code_points(const std::string& s) {
  // Counts bytes that are not UTF-8 continuation bytes (10xxxxxx). "ñandú1!" is 9 bytes but 7
  // characters.
  return static_cast<size_t>(
      std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// Printable ASCII and the accented Latin letters Spanish uses (U+00C0..U+00FF but × and
// ÷): nothing invisible (a zero-width space), no letter of another script that looks like a
// Latin one, no combining accent that makes "n" look like "ñ".
bool plain_email_characters(const std::string& email) {
  // Example: "é" is C3 A9, a C3 lead followed by a byte within 80..BF, so it is accepted. "×" (C3
  // 97) and "÷" (C3 B7) are refused. Spaces and control bytes fail both tests.
  for (size_t i = 0; i < email.size(); ++i) {
    const auto c = static_cast<unsigned char>(email[i]);
    if (c > 0x20 && c < 0x7F) continue;
    // A C3 lead byte at the very end is refused.
    if (c != 0xC3 || i + 1 == email.size()) return false;
    const auto next = static_cast<unsigned char>(email[++i]);
    if (next < 0x80 || next > 0xBF || next == 0x97 || next == 0xB7) return false;
  }
  return true;
}

// The form an account's e-mail is stored and looked up in: trimmed and case-folded, the
// same for registration and sign-in.
std::string account_email(const std::string& raw) {
  return fold_case(trim(raw));
}

bool looks_like_email(const std::string& email) {
  auto at = email.find('@');
  return at != std::string::npos && at > 0 && at + 1 < email.size() &&
         email.find('@', at + 1) == std::string::npos &&
         email.find_first_of(" \t\r\n") == std::string::npos &&
         email.find('.', at + 2) != std::string::npos;
}

// The id is sent as a string, role is derived from is_admin, and absent optional fields become
// JSON null.
nlohmann::json user_body(const records::User& u) {
  return {{"id", std::to_string(u.id)},
          {"fullName", u.full_name},
          {"email", u.email},
          {"jobTitle", u.job_title ? nlohmann::json(*u.job_title) : nullptr},
          {"role", u.is_admin ? "admin" : "user"},
          {"isAdmin", u.is_admin},
          {"isActive", u.is_active},
          {"createdAt", u.created_at},
          {"lastSignInAt", u.last_sign_in_at ? nlohmann::json(*u.last_sign_in_at) : nullptr}};
}

// A fresh session for `user_id`, written in `tx`; the token itself is never stored.
std::string open_session(store::Tx& tx, int64_t user_id) {
  // 32 random bytes become a 64-character hex token. The caller gets the token; the store gets
  // only its hash.
  unsigned char raw[32];
  randombytes_buf(raw, sizeof raw);
  std::string token = hex(raw, sizeof raw);
  const TimePoint now = server::now();
  // Expired sessions are swept each time a session opens, in the same transaction.
  store::delete_expired_sessions(tx, iso_utc(now));
  store::insert_session(tx, token_hash(token), user_id, iso_utc(now), iso_utc(now + kSessionLife));
  return token;
}

nlohmann::json session_answer(const std::string& token, const records::User& user) {
  return {{"accessToken", token}, {"tokenType", "bearer"}, {"user", user_body(user)}};
}

std::string sha256_hex(const std::string& text) {
  return token_hash(text);
}

std::vector<Throttle> login_throttles(const std::string& ip, const std::string& email) {
  // The first entry is the per-e-mail key and the second the address key; log_in relies on this
  // order.
  return {{"login:" + sha256_hex(ip + "\n" + email), kFreeFailures},
          {"address:" + ip, kFreeFailuresPerAddress}};
}

std::vector<Throttle> invite_throttles(const std::string& ip) {
  return {{"invite:" + ip, kFreeFailures}};
}

// Lockout doubles with every failure past the free ones.
std::optional<TimePoint> locked_until(const store::LoginFailures& f, int64_t free_failures) {
  // Example with 5 free failures: count 5 locks for 1 s after the last failure, and count 7 for
  // 2^2 = 4 s. From count 15 the wait is 2^10 = 1024 s, cut to the 900 s of kMaxLockout.
  if (f.count < free_failures) return std::nullopt;
  auto last = parse_iso(f.last_at);
  // An unreadable timestamp means no lock.
  if (!last) return std::nullopt;
  auto wait = seconds(int64_t{1} << std::min<int64_t>(f.count - free_failures, 10));
  return *last + std::min<system_clock::duration>(wait, kMaxLockout);
}

void check_not_locked(store::Tx& tx, const std::vector<Throttle>& throttles) {
  std::optional<TimePoint> until;
  for (const auto& t : throttles) {
    auto failures = store::find_login_failures(tx, t.key);
    auto locked = failures ? locked_until(*failures, t.free_failures) : std::nullopt;
    // When several keys are locked, the latest unlock time is the one reported as retryAt.
    if (locked && now() < *locked && (!until || *locked > *until)) until = locked;
  }
  if (until) {
    throw DomainError(Failure::too_many_requests,
                      "Demasiados intentos fallidos. Espera unos minutos e inténtalo de nuevo.",
                      "too_many_attempts", {{"retryAt", iso_utc(*until)}});
  }
}

// Counts an attempt as failed before it is checked, in one transaction with the look at the
// lock: attempts sent in parallel cannot all pass a lock that none of them has counted yet.
void count_attempt(store::Tx& tx, const std::vector<Throttle>& throttles) {
  // A locked attempt throws here before it is recorded, so retries during a lock do not lengthen
  // it.
  check_not_locked(tx, throttles);
  const TimePoint at = now();
  // Failures older than kFailureMemory are dropped for every key before the new ones are written.
  store::delete_login_failures_before(tx, iso_utc(at - kFailureMemory));
  for (const auto& t : throttles) store::record_login_failure(tx, t.key, iso_utc(at));
}

// A hash to check passwords against when the e-mail has no account, so that an unknown
// e-mail takes as long to refuse as a wrong password.
const std::string& dummy_hash() {
  // Built once, on first use, from a random password; a function-local static is initialised only
  // once even with concurrent callers.
  static const std::string hash = [] {
    unsigned char raw[32];
    randombytes_buf(raw, sizeof raw);
    return hash_password(hex(raw, sizeof raw));
  }();
  return hash;
}

void record_failure(Services& services, const std::string& email, const std::string& ip) {
  // Its own write transaction, committed before the caller throws, so the failed attempt stays in
  // the audit.
  auto tx = services.db.write();
  record_anonymous_audit(tx, ip, email,
                         {"auth.login_failed", "Intento de ingreso fallido para " + email, "user",
                          "", nullptr});
  tx.commit();
}

// What an invitation code is made of: no 0/O, 1/I/L or 5/S to misread when it is dictated
// or copied by hand.
constexpr std::string_view kCodeAlphabet = "ABCDEFGHJKMNPQRTUVWXYZ2346789";
// 12 symbols drawn from 29, shown in three groups of four.
constexpr size_t kCodeLength = 12;
constexpr int64_t kDefaultInvitationDays = 7;

// The code as typed, without the blanks and dashes it is shown with, in capitals.
std::string plain_code(const std::string& typed) {
  // Example: "abcd-efgh jkmn" becomes "ABCDEFGHJKMN". Other characters stay in and simply fail to
  // match.
  std::string out;
  for (unsigned char c : typed) {
    if (c == ' ' || c == '-' || c == '\t') continue;
    out += static_cast<char>(std::toupper(c));
  }
  return out;
}

std::string new_invitation_code() {
  std::string code;
  for (size_t i = 0; i < kCodeLength; ++i) {
    // randombytes_uniform picks evenly among the 29 symbols, with no modulo bias.
    code += kCodeAlphabet[randombytes_uniform(static_cast<uint32_t>(kCodeAlphabet.size()))];
  }
  return code;
}

// Shown in groups of four, as people read it out.
std::string grouped(const std::string& code) {
  std::string out;
  for (size_t i = 0; i < code.size(); ++i) {
    // "ABCDEFGHJKMN" is shown as "ABCD-EFGH-JKMN".
    if (i > 0 && i % 4 == 0) out += '-';
    out += code[i];
  }
  return out;
}

std::string invitation_status(const store::Invitation& i, const std::string& now) {
  // Order decides the status: used beats revoked, and revoked beats expired. expires_at and now
  // are compared as text, so both must be written in the same ISO form.
  if (i.used_at) return "Usada";
  if (i.revoked_at) return "Revocada";
  if (i.expires_at <= now) return "Vencida";
  return "Activa";
}

bool matches_shared_code(const ServerConfig& config, const std::string& given) {
  const auto& expected = config.invite_code;
  // Without a configured code nothing matches, an empty entry included. Lengths are compared
  // first, then sodium_memcmp compares the bytes in time that does not depend on where they
  // differ.
  return expected && given.size() == expected->size() &&
         sodium_memcmp(given.data(), expected->data(), given.size()) == 0;
}

// An invitation still open for `code`, if any.
std::optional<store::Invitation> open_invitation(store::Tx& tx, const std::string& code) {
  const std::string plain = plain_code(code);
  // Blank or dash-only input never reaches the store.
  if (plain.empty()) return std::nullopt;
  // Codes are stored only hashed, so the lookup is by hash of the cleaned code.
  auto found = store::find_invitation_by_code(tx, token_hash(plain));
  if (!found || invitation_status(*found, now_iso()) != "Activa") return std::nullopt;
  return found;
}

const char* const kInviteNeeded =
    "Para crear una cuenta necesitas un código de invitación de un administrador.";
const char* const kInviteInvalid = "El código de invitación no es válido.";

// Only the first account joins without a code, and only where the deployment set no shared
// code; every other needs the shared code or an open invitation. A wrong code is counted
// and audited.
void check_admission(Services& services, const Registration& r, const std::string& ip) {
  auto tx = services.db.write();
  if (store::count_users(tx) == 0 && !services.config.invite_code) return;
  const auto throttles = invite_throttles(ip);
  // A locked address is refused before any code is compared, so it cannot keep testing codes while
  // locked.
  check_not_locked(tx, throttles);
  const std::string given = r.invite_code.value_or("");
  if (matches_shared_code(services.config, given) || open_invitation(tx, given)) return;
  // Here only wrong codes are counted, unlike sign-in, where every attempt is counted first.
  count_attempt(tx, throttles);
  record_anonymous_audit(tx, ip, r.email,
                         {"auth.invite_rejected", "Código de invitación incorrecto para " + r.email,
                          "user", "", nullptr});
  tx.commit();
  // No code at all and a wrong code get different messages under one error code.
  throw DomainError(Failure::forbidden, given.empty() ? kInviteNeeded : kInviteInvalid,
                    "invalid_invite_code");
}

nlohmann::json invitation_body(const store::Invitation& i, const std::string& now,
                               const std::map<int64_t, std::string>& names) {
  // A creator or user missing from the list shows as null.
  auto name_of = [&](const std::optional<int64_t>& id) -> nlohmann::json {
    if (!id) return nullptr;
    auto it = names.find(*id);
    return it == names.end() ? nlohmann::json(nullptr) : nlohmann::json(it->second);
  };
  auto opt = [](const std::optional<std::string>& v) {
    return v ? nlohmann::json(*v) : nlohmann::json(nullptr);
  };
  return {{"id", std::to_string(i.id)},     {"note", i.note},
          {"createdAt", i.created_at},      {"createdBy", name_of(i.created_by)},
          {"expiresAt", i.expires_at},      {"usedAt", opt(i.used_at)},
          {"usedBy", name_of(i.used_by)},   {"revokedAt", opt(i.revoked_at)},
          {"status", invitation_status(i, now)}};
}

records::User user_or_404(store::Tx& tx, const std::string& user_id) {
  auto id = parse_id(user_id);
  auto user = id ? store::find_user(tx, *id) : std::nullopt;
  // An id that does not parse gets the same not-found answer as an unknown id.
  if (!user) fail(Failure::not_found, "No se encontró el usuario.");
  return *user;
}

}  // namespace

nlohmann::json register_account(Services& services, const Registration& given,
                                const std::string& ip) {
  Registration r = given;
  r.full_name = trim(r.full_name);
  // Normalised before anything else, so the admission audit and the duplicate check see the stored
  // form of the e-mail.
  r.email = account_email(r.email);
  if (r.job_title) r.job_title = trim(*r.job_title);
  if (r.job_title && r.job_title->empty()) r.job_title.reset();
  // Admission comes before the fields are validated, so a request without a usable code is refused
  // as such whatever else it holds.
  check_admission(services, r, ip);
  if (r.full_name.empty()) fail_validation("fullName", "Escribe tu nombre completo.");
  if (!looks_like_email(r.email) || !plain_email_characters(r.email)) {
    fail_validation("email", "El correo electrónico no es válido.");
  }
  if (code_points(r.password) < 8) {
    fail_validation("password", "La contraseña debe tener al menos 8 caracteres.");
  }
  // The slow hash runs before the write transaction opens, so it does not hold the write lock.
  std::string hash = hash_password(r.password);
  auto tx = services.db.write();
  if (store::find_user_by_email(tx, r.email)) {
    throw DomainError(Failure::conflict, "Ya existe una cuenta con ese correo electrónico.",
                      "email_taken");
  }
  // Only the account created when the store is empty gets first set, and it is passed into the new
  // user record.
  const bool first = store::count_users(tx) == 0;
  // Checked again under the write lock: two registrations cannot share one invitation.
  std::optional<store::Invitation> invitation;
  if (!first && !matches_shared_code(services.config, r.invite_code.value_or(""))) {
    invitation = open_invitation(tx, r.invite_code.value_or(""));
    if (!invitation) {
      throw DomainError(Failure::forbidden, kInviteInvalid, "invalid_invite_code");
    }
  }
  const std::string at = now_iso();
  records::User user{0, r.email, r.full_name, r.job_title, hash, first, true, at, at};
  // Marking the invitation used in the same transaction as the insert ties the two: neither is
  // written without the other.
  user.id = store::insert_user(tx, user);
  if (invitation) store::mark_invitation_used(tx, invitation->id, user.id, at);
  std::string token = open_session(tx, user.id);
  Actor actor{user.id, user.full_name, user.job_title, user.is_admin, ip};
  nlohmann::json details{{"email", user.email}, {"isAdmin", user.is_admin}};
  if (invitation) details["invitationId"] = std::to_string(invitation->id);
  record_audit(tx, actor,
               {"auth.register", "Creó su cuenta " + user.email, "user", std::to_string(user.id),
                details});
  tx.commit();
  return session_answer(token, user);
}

nlohmann::json registration_info(Services& services) {
  auto tx = services.db.read();
  return {{"firstAccount", store::count_users(tx) == 0}};
}

nlohmann::json log_in(Services& services, const std::string& raw_email, const std::string& password,
                      const std::string& ip) {
  // The same folding as registration, so the lookup matches the stored e-mail.
  std::string email = account_email(raw_email);
  const auto throttles = login_throttles(ip, email);
  std::optional<records::User> user;
  {
    auto tx = services.db.write();
    // The attempt is counted and committed before the password is checked, so parallel attempts
    // all see one another's counts.
    count_attempt(tx, throttles);
    user = store::find_user_by_email(tx, email);
    tx.commit();
  }
  // An unknown e-mail still runs a pwhash verification against dummy_hash, so both refusals cost
  // about the same time.
  const bool matches = password_matches(user ? user->password_hash : dummy_hash(), password);
  if (!user || !matches) {
    record_failure(services, email, ip);
    throw DomainError(Failure::unauthorized, kWrongCredentials, "invalid_credentials");
  }
  auto tx = services.db.write();
  store::clear_login_failures(tx, throttles[0].key);
  store::forget_login_failure(tx, throttles[1].key);
  // Counters are cleared and committed first. Deactivation is reported only to someone who gave
  // the right password.
  if (!user->is_active) {
    tx.commit();
    throw DomainError(Failure::forbidden, "Tu cuenta está desactivada.", "inactive_account");
  }
  std::string token = open_session(tx, user->id);
  store::set_user_signed_in(tx, user->id, now_iso());
  record_audit(tx, Actor{user->id, user->full_name, user->job_title, user->is_admin, ip},
               {"auth.login", "Ingresó al sistema", "user", std::to_string(user->id)});
  tx.commit();
  return session_answer(token, *user);
}

Actor authenticate(Services& services, const std::optional<std::string>& token,
                   const std::string& ip) {
  if (!token || token->empty()) {
    throw DomainError(Failure::unauthorized, "Inicia sesión para continuar.", "not_authenticated");
  }
  // Sessions are found only by the hash of the presented token.
  std::string hash = token_hash(*token);
  const TimePoint now = server::now();
  std::optional<store::Session> session;
  std::optional<records::User> user;
  {
    auto tx = services.db.read();
    session = store::find_session(tx, hash);
    if (session) user = store::find_user(tx, session->user_id);
  }
  auto expires = session ? parse_iso(session->expires_at) : std::nullopt;
  auto created = session ? parse_iso(session->created_at) : std::nullopt;
  // Refused when the session or its user is missing, the user is inactive, a timestamp does not
  // parse, the session expired, or it began kMaxSessionLife or more ago.
  if (!session || !user || !expires || !created || *expires <= now ||
      *created + kMaxSessionLife <= now || !user->is_active) {
    throw DomainError(Failure::unauthorized, kSessionInvalid, "invalid_session");
  }
  // Example: a session created 6 days 23 hours ago renews only to created + 7 days, one hour from
  // now, not to twelve hours from now.
  const TimePoint renewed = std::min<TimePoint>(now + kSessionLife, *created + kMaxSessionLife);
  // A call made two minutes after the last renewal extends by about two minutes, under
  // kRenewAfter, so it writes nothing.
  if (renewed - *expires > kRenewAfter) {
    auto tx = services.db.write();
    store::extend_session(tx, hash, iso_utc(renewed));
    tx.commit();
  }
  return Actor{user->id, user->full_name, user->job_title, user->is_admin, ip};
}

void log_out(Services& services, const Actor& actor, const std::string& token) {
  auto tx = services.db.write();
  // An unknown token deletes nothing, but the logout is still audited.
  store::delete_session(tx, token_hash(token));
  record_audit(tx, actor, {"auth.logout", "Cerró su sesión", "user", std::to_string(actor.user_id)});
  tx.commit();
}

Change update_account(store::Tx& tx, const Actor& actor, const std::string& user_id,
                      const AccountChange& change) {
  // At least one of the two changes must be given.
  if (!change.active && !change.admin) {
    fail_validation("isActive", "Indica si la cuenta queda activa o si es administradora.");
  }
  records::User user = user_or_404(tx, user_id);
  const bool deactivates = change.active && !*change.active && user.is_active;
  const bool demotes = change.admin && !*change.admin && user.is_admin;
  // Accounts cannot deactivate themselves or change their own admin flag; reactivating themselves
  // is not blocked here.
  if (user.id == actor.user_id) {
    if (deactivates) fail(Failure::conflict, "No puedes desactivar tu propia cuenta.");
    if (change.admin && *change.admin != user.is_admin) {
      fail(Failure::conflict, "No puedes cambiar los permisos de tu propia cuenta.");
    }
  }
  // Counted inside the caller's transaction, so the last active administrator can be neither
  // demoted nor deactivated.
  if ((deactivates || demotes) && user.is_admin && user.is_active &&
      store::count_active_admins(tx) <= 1) {
    fail(Failure::conflict, "Debe quedar al menos un administrador activo.");
  }
  std::vector<std::pair<std::string, std::string>> done;  // action, summary
  if (change.active && *change.active != user.is_active) {
    store::set_user_active(tx, user.id, *change.active);
    user.is_active = *change.active;
    done.emplace_back(user.is_active ? "users.activate" : "users.deactivate",
                      (user.is_active ? "Reactivó la cuenta de " : "Desactivó la cuenta de ") +
                          user.email);
  }
  if (change.admin && *change.admin != user.is_admin) {
    store::set_user_admin(tx, user.id, *change.admin);
    user.is_admin = *change.admin;
    done.emplace_back(user.is_admin ? "users.grant_admin" : "users.revoke_admin",
                      (user.is_admin ? "Dio permisos de administrador a "
                                     : "Quitó los permisos de administrador a ") +
                          user.email);
  }
  // A right taken away holds from the next call: the account signs in again.
  if (deactivates || demotes) store::delete_user_sessions(tx, user.id);
  // One change keeps its own action. Two changes, or none, are audited as users.update, and with
  // none the summary says nothing changed.
  std::string action = done.size() == 1 ? done[0].first : "users.update";
  std::string summary;
  for (const auto& [a, text] : done) summary += (summary.empty() ? "" : "; ") + text;
  if (done.empty()) summary = "Revisó la cuenta de " + user.email + " sin cambios";
  return {{action, summary, "user", std::to_string(user.id),
           {{"isActive", user.is_active}, {"isAdmin", user.is_admin},
            {"sessionsEnded", deactivates || demotes}}},
          {{"user", user_body(user)}}};
}

Change create_invitation(store::Tx& tx, const Actor& actor, const std::optional<std::string>& note,
                         std::optional<int64_t> days) {
  const int64_t valid_days = days.value_or(kDefaultInvitationDays);
  // Default 7 days; anything outside 1..30 is refused before a code is made.
  if (valid_days < 1 || valid_days > 30) {
    fail_validation("days", "La invitación debe valer entre 1 y 30 días.");
  }
  const std::string code = new_invitation_code();
  const TimePoint at = now();
  store::Invitation i;
  i.note = trim(note.value_or(""));
  i.created_by = actor.user_id;
  i.created_at = iso_utc(at);
  i.expires_at = iso_utc(at + std::chrono::days(valid_days));
  // Only the hash is stored. The grouped plain code is returned in this response alone, and
  // invitations_json never includes it.
  i.id = store::insert_invitation(tx, token_hash(code), i);
  return {{"invitations.create",
           "Creó una invitación" + (i.note.empty() ? std::string() : " (" + i.note + ")"),
           "invitation", std::to_string(i.id), {{"expiresAt", i.expires_at}}},
          {{"id", std::to_string(i.id)},
           {"code", grouped(code)},
           {"note", i.note},
           {"expiresAt", i.expires_at}}};
}

nlohmann::json invitations_json(store::Tx& tx) {
  std::map<int64_t, std::string> names;
  // Maps user ids to names for the created-by and used-by fields of each invitation.
  for (const auto& u : store::list_users(tx)) names[u.id] = u.full_name;
  const std::string at = now_iso();
  nlohmann::json list = nlohmann::json::array();
  for (const auto& i : store::list_invitations(tx)) list.push_back(invitation_body(i, at, names));
  return list;
}

Change revoke_invitation(store::Tx& tx, const std::string& invitation_id) {
  auto id = parse_id(invitation_id);
  auto found = id ? store::find_invitation(tx, *id) : std::nullopt;
  if (!found) fail(Failure::not_found, "No se encontró la invitación.");
  // A used invitation cannot be revoked. A revoked or expired one is not refused here.
  if (found->used_at) fail(Failure::conflict, "La invitación ya se usó.");
  store::revoke_invitation(tx, found->id, now_iso());
  return {{"invitations.revoke", "Revocó una invitación" +
                                     (found->note.empty() ? std::string() : " (" + found->note + ")"),
           "invitation", std::to_string(found->id)},
          {{"id", std::to_string(found->id)}, {"status", "Revocada"}}};
}

nlohmann::json user_json(Services& services, int64_t user_id) {
  auto tx = services.db.read();
  auto user = store::find_user(tx, user_id);
  if (!user) fail(Failure::not_found, "No se encontró el usuario.");
  return user_body(*user);
}

nlohmann::json users_json(Services& services) {
  auto tx = services.db.read();
  nlohmann::json list = nlohmann::json::array();
  for (const auto& u : store::list_users(tx)) list.push_back(user_body(u));
  return list;
}

}  // namespace trevanto::server
