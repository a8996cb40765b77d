/*
 * Maps each HTTP method and path to a handler, with the access each needs, in a table that
 * routes() hands to the server. Each handler gets a Call (the request, the answer, the shared
 * services and the signed-in user), reads its input through Body, form fields or the query, and
 * passes it to a domain function. Data changes go through `change`, which runs them in
 * apply_change and answers its JSON text. Documents, archives and exports are made in one read
 * transaction, then audited in a write transaction of their own. The exported helpers read the
 * bearer token, the client's real address behind trusted proxies and the version a client says it
 * holds.
 */
#include "http/routes.hpp"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <limits>
#include <fstream>
#include <iostream>
#include <memory>

#include "base/clock.hpp"
#include "base/json_text.hpp"
#include "demo/demo_data.hpp"
#include "domain/accounts.hpp"
#include "domain/ai_assistant.hpp"
#include "domain/assessments.hpp"
#include "domain/audit.hpp"
#include "domain/candidates.hpp"
#include "domain/change.hpp"
#include "domain/cv_files.hpp"
#include "domain/cv_search.hpp"
#include "domain/datacenter.hpp"
#include "domain/errors.hpp"
#include "domain/organisation.hpp"
#include "domain/privacy.hpp"
#include "domain/reports.hpp"
#include "domain/settings.hpp"
#include "domain/snapshot.hpp"
#include "domain/solved_tests.hpp"
#include "domain/test_catalog.hpp"
#include "http/change_feed.hpp"
#include "http/listener.hpp"
#include "store/store.hpp"

namespace trevanto::server::http {

namespace {

using nlohmann::json;

// Only the media type before any ';' is compared, with spaces removed and letters lowered, so
// "Application/JSON ; charset=utf-8" passes. A missing header gives an empty type and fails as
// unsupported media.
void require_json(const httplib::Request& req) {
  const std::string type = req.get_header_value("Content-Type");
  std::string media = type.substr(0, type.find(';'));
  std::erase_if(media, [](unsigned char c) { return std::isspace(c); });
  std::transform(media.begin(), media.end(), media.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (media != "application/json") {
    fail(Failure::unsupported_media_type,
         "El contenido debe enviarse como JSON (application/json).");
  }
}

// The change runs inside apply_change for the calling user; its text becomes a 200 answer through
// json_text.
void change(Call& c, const std::function<Change(store::Tx&)>& body) {
  c.json_text(apply_change(c.services, c.user(), body));
}

// Missing name, email or password reach the domain as empty strings, so the domain reports them.
// Job title and invite code stay optional. The address passed is the client's own, found through
// the trusted proxies.
void register_account(Call& c) {
  Body b = c.body();
  Registration r{b.text("fullName").value_or(""), b.text("email").value_or(""),
                 b.text("password").value_or(""), b.text("jobTitle"), b.text("inviteCode")};
  c.json(register_account(c.services, r, client_address(c.req, c.services.config.trusted_proxies)));
}

// Both fields are required: a missing one fails before any login attempt, with the message given
// here.
void log_in(Call& c) {
  Body b = c.body();
  std::string email = b.required_text("email", "Escribe tu correo electrónico.");
  std::string password = b.required_text("password", "Escribe tu contraseña.");
  c.json(log_in(c.services, email, password,
                client_address(c.req, c.services.config.trusted_proxies)));
}

// With no bearer header the domain gets an empty token. The answer is 204 with no body.
void log_out(Call& c) {
  log_out(c.services, c.user(), bearer_token(c.req).value_or(""));
  c.res.status = 204;
}

void registration(Call& c) {
  c.json(registration_info(c.services));
}

// Either flag may be absent; only the flags that were sent are carried into update_account.
void patch_user(Call& c) {
  Body b = c.body();
  AccountChange a{b.boolean("isActive"), b.boolean("isAdmin")};
  change(c, [&](store::Tx& tx) { return update_account(tx, c.user(), c.param("id"), a); });
}

// A change of the installation's access, not of its business data: audited, but the data's
// last movement stays and no snapshot follows. Answers the change's own members.
void change_access(Call& c, const std::function<Change(store::Tx&)>& body) {
  // Unlike `change`, this writes and commits directly instead of going through apply_change. The
  // body and the audit entry share one transaction, so both are kept or neither is.
  auto tx = c.services.db.write();
  Change done = body(tx);
  record_audit(tx, c.user(), done.audit);
  tx.commit();
  c.json(done.extra);
}

// The note and the day count are read before the transaction opens, so a bad body fails before
// anything is written.
void create_invitation(Call& c) {
  Body b = c.body();
  auto note = b.text("note");
  auto days = b.integer("days");
  change_access(
      c, [&](store::Tx& tx) { return server::create_invitation(tx, c.user(), note, days); });
}

void invitations(Call& c) {
  auto tx = c.services.db.read();
  c.json(invitations_json(tx));
}

void revoke_invitation(Call& c) {
  change_access(c,
                       [&](store::Tx& tx) { return server::revoke_invitation(tx, c.param("id")); });
}

void me(Call& c) {
  c.json(user_json(c.services, c.user().user_id));
}

// Any exception from opening the transaction or from the ping counts as a failed check. The 503
// lets a monitor see the fault from the status alone.
void health(Call& c) {
  bool ok = false;
  try {
    auto tx = c.services.db.read();
    ok = store::ping(tx);
  } catch (const std::exception&) {
  }
  c.json({{"status", ok ? "ok" : "error"}, {"database", ok ? "ok" : "error"}}, ok ? 200 : 503);
}

// Weak comparison, as If-None-Match asks: "W/" is ignored on both sides, "*" matches any.
bool none_match(const std::string& header, const std::string& validator) {
  // Example: with the header `W/"7", "9"` and the validator `"9"`, the first tag becomes `"7"` and
  // does not match; the second is trimmed to `"9"` and matches.
  auto opaque = [](std::string_view tag) {
    while (!tag.empty() && tag.front() == ' ') tag.remove_prefix(1);
    while (!tag.empty() && tag.back() == ' ') tag.remove_suffix(1);
    if (tag.starts_with("W/")) tag.remove_prefix(2);
    return tag;
  };
  const std::string_view wanted = opaque(validator);
  // `<=` lets the loop run once more after the last comma, so the final tag is checked too. A
  // trailing comma gives an empty tag.
  for (size_t at = 0; at <= header.size();) {
    size_t end = std::min(header.find(',', at), header.size());
    auto tag = opaque(std::string_view(header).substr(at, end - at));
    if (tag == "*" || tag == wanted) return true;
    at = end + 1;
  }
  return false;
}

// The whole text must be digits. from_chars takes a leading '-', which n < 0 then rejects; a '+',
// spaces or any trailing character fail the end check. Example with max 30: "30" passes, while
// "31", "-1" and "5s" give nullopt. A value past int64 fails through ec.
std::optional<int64_t> whole_number(const std::string& text, int64_t max) {
  int64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || n < 0 || n > max) {
    return std::nullopt;
  }
  return n;
}

// The longest a poll may be held open, in seconds.
constexpr int64_t kMaxWaitSeconds = 30;

// The whole snapshot, packed once per version when the client takes gzip.
void whole_snapshot(Call& c) {
  // A client that does not take gzip gets the snapshot as plain JSON text.
  if (!c.takes_gzip) return c.json_text(snapshot(c.services, c.user()));
  // snapshot_gzip returns bytes that are already packed, so only the Content-Encoding header marks
  // them.
  c.json_text(snapshot_gzip(c.services, c.user()));
  c.res.set_header("Content-Encoding", "gzip");
}

// The poll, with the version the client holds: 304 while it is current (after waiting up
// to `wait` seconds for a change), what changed since, or the whole snapshot when the
// server cannot say. With `stream=1` and a wait, a client that is current or can be told
// what changed gets the stream of changes instead (application/x-ndjson).
void state_since(Call& c, const std::string& since_text) {
  // Any whole number from 0 up is accepted as a version; whether the server knows it is decided
  // later.
  const auto since = whole_number(since_text, std::numeric_limits<int64_t>::max());
  if (!since) fail(Failure::bad_request, "«since» debe ser un número de versión.");
  int64_t wait = 0;
  if (auto text = c.query("wait")) {
    auto seconds = whole_number(*text, kMaxWaitSeconds);
    if (!seconds) fail(Failure::bad_request, "«wait» debe ser un número de segundos entre 0 y 30.");
    wait = *seconds;
  }
  notice_cv_files(c.services, false);
  // `current` means the client already holds the server's latest version.
  bool current = snapshot_version(c.services) == *since;
  // Streaming needs all three: a positive wait, stream=1 exactly, and a change feed on this Call.
  if (wait > 0 && c.query("stream") == "1" && c.feed) {
    std::optional<StateDelta> first;
    // `first` is assigned only when the client is not current, because of the short-circuit. A
    // current client starts the stream with nothing to send. A client whose delta cannot be built,
    // or one refused a waiting slot, falls through to the non-streamed answers.
    if ((current || (first = snapshot_delta(c.services, c.user(), *since))) &&
        Listener::waiting_for_change(true)) {
      // The stream ends at most `wait` seconds from now and starts from the delta, if one was
      // built.
      auto stream = std::make_shared<ChangeStream>(
          c.services, bearer_token(c.req), c.user(), *since,
          std::chrono::steady_clock::now() + std::chrono::seconds(wait), std::move(first));
      // The connection's socket is taken now and captured into the provider for the feed's
      // `carry`.
      const int socket = Listener::current_socket();
      c.res.set_header("Cache-Control", "no-store");
      // Returning false from the provider stops the answer; after a true `carry`, sink.done()
      // closes the chunked body. The release callback runs however the sending ends and gives back
      // the waiting slot taken above.
      c.res.set_chunked_content_provider(
          "application/x-ndjson",
          [stream, feed = c.feed, socket](size_t, httplib::DataSink& sink) {
            if (!feed->carry(*stream, sink, socket)) return false;
            sink.done();
            return true;
          },
          [](bool) { Listener::waiting_for_change(false); });
      return;
    }
    // Waiting was refused, but the delta is already built: it is sent as a plain answer.
    if (first) return c.json_text(std::move(first->text));
  }
  bool woken = false;
  // Only a current client with a positive wait is held. While held, its connection counts under
  // the waiting limit; `woken` is true when a change came in time.
  if (current && wait > 0) {
    http::Listener::waiting_for_change(true);
    woken = await_snapshot_change(c.services, *since, std::chrono::seconds(wait));
    http::Listener::waiting_for_change(false);
    current = !woken;
  }
  // No change came, or none was asked to wait for: 304 with no body.
  if (current) {
    c.res.status = 304;
    return;
  }
  // `woken` tells the delta builder that a change was just seen. With no delta, the whole snapshot
  // goes instead.
  auto delta = snapshot_delta(c.services, c.user(), *since, woken);
  if (delta) return c.json_text(std::move(delta->text));
  whole_snapshot(c);
}

// The 30-second poll: an unchanged snapshot is answered 304 without being built.
void state(Call& c) {
  // A `since` query switches to the versioned poll; without it, the ETag path below applies.
  if (auto since = c.query("since")) return state_since(c, *since);
  notice_cv_files(c.services, true);
  // The validator is computed without building the snapshot. It is set as the ETag on both the 304
  // and the full answer.
  const std::string validator = snapshot_validator(c.services, c.user());
  c.res.set_header("ETag", validator);
  if (none_match(c.req.get_header_value("If-None-Match"), validator)) {
    c.res.status = 304;
    return;
  }
  whole_snapshot(c);
}

// Inside the CVs' text: a search apart from the list's own, which looks at names.
void search_cv(Call& c) {
  // The default is 50. whole_number caps it at 500, and the check below rejects 0, so the range is
  // 1 to 500.
  int64_t limit = 50;
  if (auto text = c.query("limit")) {
    auto n = whole_number(*text, 500);
    if (!n || *n < 1) fail(Failure::bad_request, "«limit» debe ser un número entre 1 y 500.");
    limit = *n;
  }
  // Without `q`, the search gets an empty text.
  c.json_text(search_cvs(c.services, c.query("q").value_or(""), limit));
}

void users(Call& c) {
  c.json(users_json(c.services));
}

// The raw query texts are passed through unchecked; audit_filter reads them, with 100 given for
// the page and 500 for the export.
AuditQuery audit_query(const Call& c) {
  return {c.query("userId"), c.query("action"), c.query("dateFrom"), c.query("dateTo"),
          c.query("q"),      c.query("limit"),  c.query("offset")};
}

void audit(Call& c) {
  auto filter = audit_filter(audit_query(c), 100);
  auto tx = c.services.db.read();
  c.json(audit_page(tx, filter));
}

// The CSV is made in a read transaction, and only then is its export audited in a separate write.
// A failure while making it leaves no audit entry.
void audit_export(Call& c) {
  auto filter = audit_filter(audit_query(c), 500);
  AuditExport exported;
  {
    auto tx = c.services.db.read();
    exported = audit_csv(tx, filter);
  }
  {
    auto tx = c.services.db.write();
    record_audit(tx, c.user(), exported.audit);
    tx.commit();
  }
  c.res.set_header("Content-Disposition",
                   content_disposition("Bitacora_" + now_iso().substr(0, 10) + ".csv"));
  c.res.set_content(std::move(exported.csv), "text/csv; charset=utf-8");
}

void queue(Call& c) {
  c.json_text(ai_queue(c.services));
}

void retry_ai_errors(Call& c) {
  change(c, [&](store::Tx& tx) { return server::retry_ai_errors(tx, c.services.config); });
}

void evaluate_candidate(Call& c) {
  Body b = c.body();
  c.json_text(server::evaluate_candidate(c.services, c.user(), b.id("candidateId")));
}

void assistant_chat(Call& c) {
  Body b = c.body();
  ChatQuestion q{b.id("conversationId"), b.id("candidateId"), b.text("message")};
  c.json_text(server::assistant_chat(c.services, c.user(), q));
}

void vote_response(Call& c) {
  Body b = c.body();
  Vote v{b.id("conversationId"), b.id("messageId"), b.text("vote"), b.text("feedbackNote")};
  change(c, [&](store::Tx& tx) { return server::vote_response(tx, v); });
}

void ai_models(Call& c) {
  c.json(models_json(offered_models(c.services.provider)));
}

// Every field is optional. The offered models are fetched from the provider only when a model
// field is sent, so other setting changes never ask it.
void patch_settings(Call& c) {
  Body b = c.body();
  SettingsPatch p{b.text("companyName"),
                  b.text("hrChiefName"),
                  b.boolean("aiEnabled"),
                  b.text("aiModel"),
                  b.text_list("aiFallbackModels"),
                  b.integer("aiPreapproveThreshold"),
                  {}};
  if (p.ai_model || p.ai_fallback_models) p.offered_models = offered_models(c.services.provider);
  // has() separates an absent key from one that is present: a present retentionMonths reaches
  // set_retention_months with whatever b.integer made of it, and an absent one leaves retention
  // alone.
  auto retention = b.has("retentionMonths") ? std::optional(b.integer("retentionMonths"))
                                            : std::nullopt;
  // Both changes share one transaction. The retention's result goes into the settings change's
  // audit details and its answer members.
  change(c, [&](store::Tx& tx) {
    Change done = update_settings(tx, p);
    if (retention) {
      Change kept = set_retention_months(tx, *retention);
      done.audit.details["retentionMonths"] = kept.extra["retentionMonths"];
      done.extra.update(kept.extra);
    }
    return done;
  });
}

PositionInput position_input(const Body& b) {
  PositionInput in;
  in.name = b.text("name");
  in.area = b.text("area");
  in.folder_name = b.text("folderName");
  in.description = b.text("description");
  in.required_skills = b.text("requiredSkills");
  in.technical_specifications = b.text("technicalSpecifications");
  in.education_profile = b.text("educationProfile");
  in.min_years_experience = b.integer("minYearsExperience");
  // `has_parent` is kept apart from `parent_id`, so a body that names parentId with no usable id
  // can be told from one that leaves it out.
  in.has_parent = b.has("parentId");
  in.parent_id = b.id("parentId");
  return in;
}

void create_position(Call& c) {
  auto in = position_input(c.body());
  change(c, [&](store::Tx& tx) { return create_position(tx, in); });
}

void patch_position(Call& c) {
  auto in = position_input(c.body());
  change(c,
         [&](store::Tx& tx) { return update_position(tx, c.param("id"), in, c.services.files); });
}

void remove_position(Call& c) {
  change(c, [&](store::Tx& tx) { return delete_position(tx, c.param("id")); });
}

RequirementInput requirement_input(const Body& b) {
  return {b.id("positionId"),
          b.integer("quantity"),
          b.text("urgency"),
          b.integer("targetDaysToFill"),
          b.text("context"),
          b.text("extraSkills"),
          b.text_list("publishedSourceIds"),
          b.text("status")};
}

void create_requirement(Call& c) {
  auto in = requirement_input(c.body());
  change(c, [&](store::Tx& tx) { return create_requirement(tx, in); });
}

void patch_requirement(Call& c) {
  auto in = requirement_input(c.body());
  change(c, [&](store::Tx& tx) { return update_requirement(tx, c.param("id"), in); });
}

void proposal(Call& c) {
  // A missing requirementId reaches record_proposal as an empty string.
  auto requirement = c.body().id("requirementId").value_or("");
  change(c,
         [&](store::Tx& tx) { return record_proposal(tx, c.user(), c.param("id"), requirement); });
}

// Multipart form fields arrive as file parts: a field that is not there gives nullopt, and one
// that is there has its length checked under its own name.
std::optional<std::string> form_field(const Call& c, const char* name) {
  if (!c.req.has_file(name)) return std::nullopt;
  std::string value = c.req.get_file_value(name).content;
  check_text_length(name, value);
  return value;
}

void check_cv_files(Call& c) {
  Body b = c.body();
  auto tx = c.services.db.read();
  // The items are passed on as raw JSON, and the check runs inside a read transaction against the
  // stored files.
  c.json_text(server::check_cv_files(tx, c.services.files, b.raw("items")));
}

void upload_cv(Call& c) {
  // Only a multipart body with a `file` part is accepted; anything else is a validation failure on
  // `file`.
  if (!c.req.is_multipart_form_data() || !c.req.has_file("file")) {
    fail_validation("file", "Adjunta el archivo del CV.");
  }
  auto part = c.req.get_file_value("file");
  // The file is received, and whatever receive_cv checks is checked, before any transaction opens.
  ReceivedCv cv = receive_cv(part.filename, std::move(part.content));
  CvPlacementInput in{form_field(c, "positionId"), form_field(c, "sourceId"),
                      form_field(c, "requirementId"), form_field(c, "origin")};
  // Origins for which answers_without_state holds get the change's own answer without the state.
  c.json_text(apply_change(
      c.services, c.user(),
      [&](store::Tx& tx) {
        return server::upload_cv(tx, c.user(), c.services.config, c.services.files, cv, in);
      },
      answers_without_state(in.origin) ? Answer::without_state : Answer::with_state));
}

void download_cv(Call& c) {
  CvDownload file;
  {
    // The file is read while the read transaction is open. The transaction ends before the content
    // is moved into the answer.
    auto tx = c.services.db.read();
    file = server::download_cv(tx, c.services.files, c.param("id"));
  }
  c.res.set_header("Content-Disposition", content_disposition(file.file_name));
  c.res.set_content(std::move(file.content), file.content_type);
}

void move_cv(Call& c) {
  Body b = c.body();
  auto position = b.id("positionId"), source = b.id("sourceId");
  change(c, [&](store::Tx& tx) {
    return server::move_cv(tx, c.services.config, c.services.files, c.param("id"), position,
                           source);
  });
}

void delete_cv(Call& c) {
  change(c, [&](store::Tx& tx) { return server::delete_cv(tx, c.user(), c.param("id")); });
}

void unblock_cv(Call& c) {
  change(c, [&](store::Tx& tx) { return server::unblock_cv(tx, c.param("id")); });
}

void register_candidate(Call& c) {
  Body b = c.body();
  CandidateInput in;
  in.full_name = b.text("fullName");
  in.career = b.text("career");
  in.position_id = b.id("positionId");
  in.source_id = b.id("sourceId");
  in.requirement_id = b.id("requirementId");
  in.origin_location = b.text("originLocation");
  in.university = b.text("university");
  in.work_history_summary = b.text("workHistorySummary");
  in.email = b.text("email");
  in.phone = b.text("phone");
  in.document_id = b.text("documentId");
  in.interview_notes = b.text("interviewNotes");
  in.age = b.integer("age");
  in.years_worked = b.number("yearsWorked");
  in.specifications = b.text_list("specifications");
  change(c, [&](store::Tx& tx) { return server::register_candidate(tx, c.services.config, in); });
}

void patch_person(Call& c) {
  Body b = c.body();
  PersonPatch p;
  p.first_names = b.patch("firstNames", &Body::text);
  p.last_names = b.patch("lastNames", &Body::text);
  p.full_name = b.patch("fullName", &Body::text);
  p.document_id = b.patch("documentId", &Body::text);
  p.email = b.patch("email", &Body::text);
  p.phone = b.patch("phone", &Body::text);
  p.origin_location = b.patch("originLocation", &Body::text);
  p.university = b.patch("university", &Body::text);
  p.career = b.patch("career", &Body::text);
  p.work_history_summary = b.patch("workHistorySummary", &Body::text);
  p.age = b.patch("age", &Body::integer);
  p.years_worked = b.patch("yearsWorked", &Body::number);
  p.specifications = b.patch("specifications", &Body::text_list);
  p.languages = b.patch("languages", &Body::text_list);
  p.licenses = b.patch("licenses", &Body::text_list);
  change(c, [&](store::Tx& tx) { return server::update_person(tx, c.param("id"), p); });
}

void merge_persons(Call& c) {
  auto other = c.body().id("otherPersonId");
  change(c, [&](store::Tx& tx) { return server::merge_persons(tx, c.param("id"), other); });
}

void decide(Call& c) {
  Body b = c.body();
  DecisionInput in;
  in.decision = b.text("decision");
  // `patch` keeps the difference between a score or note that was left out and one sent to be
  // changed; the three flags default to false.
  in.manager_score = b.patch("managerScore", &Body::number);
  in.manager_notes = b.patch("managerNotes", &Body::text);
  in.requirement_id = b.id("requirementId");
  in.teach_ai = b.boolean("teachAi").value_or(false);
  in.criterion_title = b.text("criterionTitle");
  in.criterion_rule = b.text("criterionRule");
  in.criterion_weight = b.text("criterionWeight");
  in.is_correction = b.boolean("isCorrection").value_or(false);
  in.wrong_assumption = b.text("wrongAiAssumption");
  in.undo = b.boolean("undo").value_or(false);
  change(c,
         [&](store::Tx& tx) { return server::record_decision(tx, c.user(), c.param("id"), in); });
}

void reclassify_candidate(Call& c) {
  change(c, [&](store::Tx& tx) {
    return server::reclassify_candidate(tx, c.services.config, c.param("id"));
  });
}

void reclassify_position(Call& c) {
  change(c, [&](store::Tx& tx) {
    return server::reclassify_position(tx, c.services.config, c.param("id"));
  });
}

void send_psych_test(Call& c) {
  Body b = c.body();
  auto candidate = b.id("candidateId");
  auto battery = b.text("testBatteryName");
  change(c, [&](store::Tx& tx) { return server::send_psych_test(tx, candidate, battery); });
}

void submit_psych_test(Call& c) {
  Body b = c.body();
  c.json_text(server::submit_psych_test(c.services, c.user(), c.param("id"), b.raw("answers")));
}

void create_test(Call& c) {
  Body b = c.body();
  TestInput in{b.text("name"),
               b.text("category"),
               b.text("targetArea"),
               b.integer("durationMinutes"),
               b.integer("passingScore"),
               b.text_list("questions")};
  change(c, [&](store::Tx& tx) { return server::create_test(tx, in); });
}

void delete_test(Call& c) {
  change(c, [&](store::Tx& tx) { return server::delete_test(tx, c.param("id")); });
}

SpreadsheetFile spreadsheet_file(const Call& c) {
  // The same multipart check as for a CV, with the spreadsheet's own message.
  if (!c.req.is_multipart_form_data() || !c.req.has_file("file")) {
    fail_validation("file", "Adjunta el archivo Excel de la prueba.");
  }
  auto part = c.req.get_file_value("file");
  return received_spreadsheet(part.filename, std::move(part.content));
}

void import_test(Call& c) {
  SpreadsheetFile file = spreadsheet_file(c);
  auto custom = form_field(c, "customTestName");
  // The workbook is read before the transaction, so a bad file fails without writing anything.
  auto wb = read_test_file(file);
  change(c, [&](store::Tx& tx) { return server::import_test(tx, file, wb, custom); });
}

void upload_solved_test(Call& c) {
  SpreadsheetFile file = spreadsheet_file(c);
  SolvedTestUpload in{std::move(file.file_name), std::move(file.content),
                      form_field(c, "candidateId"), form_field(c, "testId"),
                      form_field(c, "testName")};
  c.json_text(server::upload_solved_test(c.services, c.user(), in));
}

void test_template(Call& c) {
  auto file =
      server::test_template(c.services, c.user(), c.query("testId"), c.query("candidateId"));
  c.res.set_header("Content-Disposition", content_disposition(file.file_name));
  c.res.set_content(std::move(file.content),
                    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
}

void datacenter_status(Call& c) {
  auto tx = c.services.db.read();
  c.json(server::datacenter_status(tx, c.services.files));
}

void backup(Call& c) {
  std::string file;
  {
    // The backup is made in its own read transaction. Its download is then audited in a separate
    // write, as with the other documents.
    auto tx = c.services.db.read();
    file = make_backup(tx);
  }
  {
    auto tx = c.services.db.write();
    record_audit(tx, c.user(),
                 {"datacenter.backup", "Descargó un respaldo de datos", "datacenter", "", nullptr});
    tx.commit();
  }
  const std::string name = "Respaldo_Trevanto_" + now_iso().substr(0, 10) + ".json";
  c.res.set_header("Content-Disposition", content_disposition(name));
  c.json_text(std::move(file));
}

// Each complete backup copies the whole CV store into a file: one at a time. The slot is
// held until the answer is sent or dropped, so a client that never reads it holds it too.
std::shared_ptr<void> take_complete_backup_slot(Services& services) {
  // exchange sets the flag and returns its old value: true means another complete backup holds the
  // slot, and this call fails as unavailable.
  auto busy = services.complete_backup_busy;
  if (busy->exchange(true)) fail(Failure::unavailable, "Ya se está preparando un respaldo completo.");
  // A shared_ptr built from nullptr with a deleter still owns a control block, so the deleter runs
  // when the last copy dies and clears the flag.
  return std::shared_ptr<void>(nullptr, [busy](void*) { busy->store(false); });
}

// Sends a file made on disk for this answer, and removes it once sent (or not); `held`
// lives as long as the sending.
void send_scratch_file(Call& c, std::shared_ptr<std::filesystem::path> file,
                       const std::string& name, const char* type,
                       std::shared_ptr<void> held = nullptr) {
  c.res.set_header("Content-Disposition", content_disposition(name));
  // The size is read once, up front, and the answer declares it; the stream stays open across
  // provider calls.
  auto in = std::make_shared<std::ifstream>(*file, std::ios::binary);
  const auto size = static_cast<size_t>(std::filesystem::file_size(*file));
  // Each call reads at most 64 KiB from the asked offset. Nothing read, or a failed write to the
  // sink, ends the sending.
  c.res.set_content_provider(
      size, type,
      [in](size_t offset, size_t length, httplib::DataSink& sink) {
        std::string piece(std::min<size_t>(length, 1 << 16), '\0');
        in->seekg(static_cast<std::streamoff>(offset));
        in->read(piece.data(), static_cast<std::streamsize>(piece.size()));
        const auto n = static_cast<size_t>(in->gcount());
        return n > 0 && sink.write(piece.data(), n);
      },
      [file, in, held](bool) {
        // The release runs once sending ends, whether it finished or not: the stream is closed and
        // the scratch file removed. Errors in removing it are ignored, and `held` is dropped here
        // along with it.
        in->close();
        std::error_code ec;
        std::filesystem::remove(*file, ec);
      });
}

// A zip made on disk by `make` from one read transaction, audited, then sent from there.
// libzip writes an archive only to what it can seek back in, so the zip is built whole
// before the first byte goes out.
void send_archive(Call& c, const std::string& prefix,
                  const std::function<std::pair<std::string, AuditEvent>(
                      store::Tx&, const std::filesystem::path&)>& make,
                  std::shared_ptr<void> held = nullptr) {
  // The scratch path comes from the file store. If `make` throws, whatever it left there is
  // removed before the error goes on.
  auto archive = std::make_shared<std::filesystem::path>(c.services.files.scratch_file(prefix));
  std::pair<std::string, AuditEvent> made;
  try {
    auto tx = c.services.db.read();
    made = make(tx, *archive);
  } catch (...) {
    std::filesystem::remove(*archive);
    throw;
  }
  {
    // The audit is written only once the archive exists, in a write of its own after the read has
    // ended.
    auto tx = c.services.db.write();
    record_audit(tx, c.user(), made.second);
    tx.commit();
  }
  send_scratch_file(c, archive, made.first, "application/zip", std::move(held));
}

// The JSON backup and every stored CV file, in a zip made on disk and sent from there.
void complete_backup(Call& c) {
  // The slot is taken before any work and goes to the sending, so it stays held until the zip is
  // sent or dropped.
  auto slot = take_complete_backup_slot(c.services);
  send_archive(
      c, "backup-",
      [&](store::Tx& tx, const std::filesystem::path& out) {
        // The count of CV files written goes into both the audit text and its details.
        const int64_t count = make_complete_backup(tx, c.services.files, out);
        return std::pair{
            "Respaldo_Completo_Trevanto_" + now_iso().substr(0, 10) + ".zip",
            AuditEvent{"datacenter.backup",
                       "Descargó un respaldo completo (" + std::to_string(count) +
                           " archivos de CV)",
                       "datacenter", "", json{{"files", count}}}};
      },
      std::move(slot));
}

void export_person(Call& c) {
  send_archive(c, "person-", [&](store::Tx& tx, const std::filesystem::path& out) {
    auto made = server::export_person(tx, c.services.files, c.param("id"), out);
    return std::pair{made.file_name, made.audit};
  });
}

void erase_person(Call& c) {
  // The confirmation word is read before the transaction and checked by erase_person.
  auto confirm = c.body().text("confirm");
  change(c, [&](store::Tx& tx) { return server::erase_person(tx, c.param("id"), confirm); });
  // The erased rows leave the write-ahead log at once, not at its next checkpoint.
  c.services.db.checkpoint();
}

void erased_cvs(Call& c) {
  auto tx = c.services.db.read();
  c.json(erased_cvs_json(tx));
}

void allow_erased_cv(Call& c) {
  change(c, [&](store::Tx& tx) { return server::allow_erased_cv(tx, c.param("sha256")); });
}

void retention_preview(Call& c) {
  auto tx = c.services.db.read();
  c.json(server::retention_preview(tx));
}

void apply_retention(Call& c) {
  Body b = c.body();
  auto confirm = b.text("confirm");
  auto digest = b.text("digest");
  change(c, [&](store::Tx& tx) { return server::apply_retention(tx, confirm, digest); });
  // As with erasing, the retention's removed rows are checkpointed out of the write-ahead log at
  // once.
  c.services.db.checkpoint();
}

bool is_zip_body(const Call& c) {
  const std::string type = c.req.get_header_value("Content-Type");
  // A prefix match, so parameters after the type are allowed. The comparison is case-sensitive.
  return type.rfind("application/zip", 0) == 0;
}

// Set-aside files pile up only through wipes and restores, so each of them also removes
// the folders that have expired. The change itself stands whatever happens here.
void remove_expired_set_aside(Call& c) {
  // A failure here is logged to standard error and never reaches the client.
  try {
    server::remove_expired_set_aside(c.services.db, c.services.files,
                                     c.services.config.keep_set_aside_days);
  } catch (const std::exception& e) {
    std::cerr << "CV apartados: " << e.what() << "\n";
  }
}

// A JSON backup inside {"confirm", "backup"}, read from the body's file as it comes, or a
// complete backup sent as the zip itself with the word in the address (?confirm=RESTAURAR).
// The answer carries the counts, not the snapshot: a large installation's snapshot would
// cost more memory than the restore itself, and the interface loads it when it is missing.
void restore(Call& c) {
  // The body must have been kept in a file. `in` and `body` live on this stack, and `replace`
  // reads them by reference during apply_change below.
  if (!c.body_file) fail_validation("backup", "El archivo no es un respaldo válido de Trevanto");
  std::function<Change(store::Tx&)> replace;
  std::ifstream in;
  const ByteSource body = [&in](char* into, size_t room) {
    in.read(into, static_cast<std::streamsize>(room));
    return static_cast<size_t>(in.gcount());
  };
  if (is_zip_body(c)) {
    // The confirmation comes from the query and is captured by value; the zip is read from the
    // body's file, bounded by max_restore_bytes.
    replace = [&c, confirm = c.query("confirm")](store::Tx& tx) {
      return restore_complete_backup(tx, c.services.files, confirm, *c.body_file,
                                     c.services.config.max_restore_bytes);
    };
  } else {
    // Only the JSON path needs a JSON content type. The file is opened here, and restore_backup
    // pulls it through `body` in pieces of its own size.
    require_json(c.req);
    in.open(*c.body_file, std::ios::binary);
    replace = [&](store::Tx& tx) { return restore_backup(tx, c.services.files, body); };
  }
  c.json_text(apply_change(c.services, c.user(), replace, Answer::without_state));
  remove_expired_set_aside(c);
}

void wipe(Call& c) {
  Body b = c.body();
  auto confirm = b.text("confirm");
  // The demo loader is passed only when reloadDemo is true; otherwise wipe_data gets an empty
  // function.
  bool reload = b.boolean("reloadDemo").value_or(false);
  std::function<void(store::Tx&)> demo;
  if (reload) demo = load_demo_records;
  change(c, [&](store::Tx& tx) { return wipe_data(tx, c.services.files, confirm, demo); });
  remove_expired_set_aside(c);
}

// A document is made from one read transaction; its audit entry follows in a write of its own.
void send_document(Call& c, const std::function<Document(store::Tx&)>& make) {
  // A failure while making the document leaves no audit entry, since the write comes after.
  Document doc;
  {
    auto tx = c.services.db.read();
    doc = make(tx);
  }
  {
    auto tx = c.services.db.write();
    record_audit(tx, c.user(), doc.audit);
    tx.commit();
  }
  c.res.set_header("Content-Disposition", content_disposition(doc.file_name));
  c.res.set_content(std::move(doc.content), doc.content_type);
}

void admin_doc(Call& c) {
  send_document(c, executive_report);
}

void candidate_doc(Call& c) {
  send_document(c, [&](store::Tx& tx) { return candidate_sheet(tx, c.param("id")); });
}

void candidates_csv(Call& c) {
  send_document(c, server::candidates_csv);
}

void kpis_csv(Call& c) {
  send_document(c, server::kpis_csv);
}

// Each route gives a method, a path with `{name}` parameters, who may call it (open, any user or
// admin only) and its handler.
const Route kRoutes[] = {
    {"GET", "/api/auth/registration", Access::open, registration},
    {"POST", "/api/auth/register", Access::open, register_account},
    {"POST", "/api/auth/login", Access::open, log_in},
    {"POST", "/api/auth/logout", Access::user, log_out},
    {"GET", "/api/auth/me", Access::user, me},
    {"GET", "/api/health", Access::open, health},
    {"GET", "/api/state", Access::user, state},
    {"GET", "/api/users", Access::user, users},
    {"GET", "/api/search/cv", Access::user, search_cv},
    {"PATCH", "/api/users/{id}", Access::admin, patch_user},
    {"GET", "/api/invitations", Access::admin, invitations},
    {"POST", "/api/invitations", Access::admin, create_invitation},
    {"DELETE", "/api/invitations/{id}", Access::admin, revoke_invitation},
    {"GET", "/api/audit", Access::user, audit},
    {"GET", "/api/audit/export.csv", Access::user, audit_export},
    {"GET", "/api/ai/queue", Access::user, queue},
    {"POST", "/api/ai/queue/retry-errors", Access::user, retry_ai_errors},
    {"POST", "/api/ai/evaluate-candidate", Access::user, evaluate_candidate},
    {"POST", "/api/ai/assistant-chat", Access::user, assistant_chat},
    {"POST", "/api/ai/vote-response", Access::user, vote_response},
    {"GET", "/api/settings/ai-models", Access::user, ai_models},
    {"PATCH", "/api/settings", Access::admin, patch_settings},
    {"POST", "/api/positions", Access::user, create_position},
    {"PATCH", "/api/positions/{id}", Access::user, patch_position},
    {"DELETE", "/api/positions/{id}", Access::user, remove_position},
    {"POST", "/api/positions/{id}/reclassify", Access::user, reclassify_position},
    {"POST", "/api/requirements", Access::user, create_requirement},
    {"PATCH", "/api/requirements/{id}", Access::user, patch_requirement},
    {"POST", "/api/sources/{id}/proposals", Access::user, proposal},
    {"POST", "/api/recruitment/psych-tests/send", Access::user, send_psych_test},
    {"POST", "/api/recruitment/psych-tests/{id}/submit", Access::user, submit_psych_test},
    {"POST", "/api/recruitment/tests", Access::user, create_test},
    {"POST", "/api/recruitment/tests/import-excel", Access::user, import_test},
    {"POST", "/api/recruitment/tests/upload-excel", Access::user, upload_solved_test},
    {"DELETE", "/api/recruitment/tests/{id}", Access::user, delete_test},
    {"GET", "/api/tests/excel-template", Access::user, test_template},
    {"POST", "/api/cv-files/check", Access::user, check_cv_files},
    {"POST", "/api/cv-files", Access::user, upload_cv},
    {"DELETE", "/api/cv-files/blocked/{id}", Access::user, unblock_cv},
    {"GET", "/api/cv-files/{id}/download", Access::user, download_cv},
    {"PATCH", "/api/cv-files/{id}", Access::user, move_cv},
    {"DELETE", "/api/cv-files/{id}", Access::user, delete_cv},
    {"POST", "/api/candidates", Access::user, register_candidate},
    {"POST", "/api/candidates/{id}/decision", Access::user, decide},
    {"POST", "/api/candidates/{id}/reclassify", Access::user, reclassify_candidate},
    {"PATCH", "/api/persons/{id}", Access::user, patch_person},
    {"POST", "/api/persons/{id}/merge", Access::user, merge_persons},
    {"GET", "/api/persons/{id}/export", Access::admin, export_person},
    {"POST", "/api/persons/{id}/erase", Access::admin, erase_person},
    {"GET", "/api/privacy/erased-cvs", Access::admin, erased_cvs},
    {"DELETE", "/api/privacy/erased-cvs/{sha256}", Access::admin, allow_erased_cv},
    {"GET", "/api/privacy/retention-preview", Access::admin, retention_preview},
    {"POST", "/api/privacy/retention", Access::admin, apply_retention},
    {"GET", "/api/reports/admin-doc", Access::user, admin_doc},
    {"GET", "/api/reports/candidate/{id}/doc", Access::user, candidate_doc},
    {"GET", "/api/reports/candidates-csv", Access::user, candidates_csv},
    {"GET", "/api/reports/kpis-csv", Access::user, kpis_csv},
    {"GET", "/api/datacenter/status", Access::user, datacenter_status},
    {"GET", "/api/datacenter/backup", Access::admin, backup},
    {"GET", "/api/datacenter/backup/complete", Access::admin, complete_backup},
    {"POST", "/api/datacenter/restore", Access::admin, restore},
    {"POST", "/api/datacenter/wipe", Access::admin, wipe},
};

}  // namespace

// The scheme is matched without regard to case. A header that is only "Bearer " gives nullopt, and
// the token after it is returned unchanged, spaces included. Example: "bearer abc" gives "abc".
std::optional<std::string> bearer_token(const httplib::Request& req) {
  const std::string header = req.get_header_value("Authorization");
  const std::string prefix = "Bearer ";
  if (header.size() <= prefix.size() ||
      !std::equal(prefix.begin(), prefix.end(), header.begin(),
                  [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
    return std::nullopt;
  }
  return header.substr(prefix.size());
}

std::string client_address(const httplib::Request& req,
                           const std::vector<std::string>& trusted_proxies) {
  auto trusted = [&](const std::string& address) {
    return std::find(trusted_proxies.begin(), trusted_proxies.end(), address) !=
           trusted_proxies.end();
  };
  // Forwarded headers count only when the direct peer is a trusted proxy; otherwise the peer is
  // the client.
  if (!trusted(req.remote_addr)) return req.remote_addr;
  // Each proxy appends the address it got the request from: read from the right, past
  // the trusted ones; what lies further left may be anyone's claim.
  std::vector<std::string> hops;
  // Several X-Forwarded-For headers are read in the order received, each split on commas and
  // trimmed of spaces and tabs. Example: trusted peer P sends "A, Q", with Q trusted; reading from
  // the right skips Q and returns A.
  for (auto [it, end] = req.headers.equal_range("X-Forwarded-For"); it != end; ++it) {
    std::string_view rest = it->second;
    while (!rest.empty()) {
      const size_t comma = std::min(rest.find(','), rest.size());
      std::string hop(rest.substr(0, comma));
      hop.erase(0, hop.find_first_not_of(" \t"));
      hop.erase(hop.find_last_not_of(" \t") + 1);
      if (!hop.empty()) hops.push_back(hop);
      rest.remove_prefix(std::min(comma + 1, rest.size()));
    }
  }
  for (auto hop = hops.rbegin(); hop != hops.rend(); ++hop) {
    if (!trusted(*hop)) return *hop;
  }
  // Every hop was trusted, or none was given: the direct peer is used.
  return req.remote_addr;
}

// An absent header and an unreadable one both give nullopt.
std::optional<int64_t> held_version(const httplib::Request& req) {
  if (!req.has_header("X-Trevanto-Since")) return std::nullopt;
  return whole_number(req.get_header_value("X-Trevanto-Since"),
                      std::numeric_limits<int64_t>::max());
}

Body Call::body() const {
  require_json(req);
  // When the body was kept in a file, it is parsed from there instead of from memory. The JSON
  // type check applies either way.
  if (body_file) {
    std::ifstream in(*body_file, std::ios::binary);
    return Body::parse(in);
  }
  return Body::parse(req.body);
}

std::optional<std::string> Call::query(const char* name) const {
  // An absent parameter gives nullopt; one present with no value gives an empty string.
  if (!req.has_param(name)) return std::nullopt;
  return req.get_param_value(name);
}

void Call::json(const nlohmann::json& value, int status) {
  res.status = status;
  res.set_content(server::json_text(value), "application/json; charset=utf-8");
}

// The status is always 200, so a caller wanting another status sets it afterwards.
void Call::json_text(std::string text) {
  res.status = 200;
  // Moved, not copied: a snapshot answer runs to megabytes.
  res.body = std::move(text);
  res.set_header("Content-Type", "application/json; charset=utf-8");
}

// The span refers to the static table, so it stays valid for the whole program.
std::span<const Route> routes() {
  return kRoutes;
}

}  // namespace trevanto::server::http
