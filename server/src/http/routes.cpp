#include "http/routes.hpp"

#include "domain/accounts.hpp"
#include "domain/audit.hpp"
#include "domain/errors.hpp"
#include "domain/organisation.hpp"
#include "domain/settings.hpp"
#include "domain/snapshot.hpp"
#include "store/store.hpp"

namespace trevanto::server::http {

namespace {

using nlohmann::json;

void change(Call& c, const std::function<Change(store::Tx&)>& body) {
  c.json(apply_change(c.services, c.user(), body));
}

void register_account(Call& c) {
  Body b = c.body();
  Registration r{b.text("fullName").value_or(""), b.text("email").value_or(""),
                 b.text("password").value_or(""), b.text("jobTitle"), b.text("inviteCode")};
  c.json(register_account(c.services, r, c.req.remote_addr));
}

void log_in(Call& c) {
  Body b = c.body();
  std::string email = b.required_text("email", "Escribe tu correo electrónico.");
  std::string password = b.required_text("password", "Escribe tu contraseña.");
  c.json(log_in(c.services, email, password, c.req.remote_addr));
}

void me(Call& c) {
  c.json(user_json(c.services, c.user().user_id));
}

void health(Call& c) {
  bool ok = false;
  try {
    auto tx = c.services.db.read();
    ok = store::ping(tx);
  } catch (const std::exception&) {
  }
  c.json({{"status", ok ? "ok" : "error"}, {"database", ok ? "ok" : "error"}}, ok ? 200 : 503);
}

void state(Call& c) {
  c.json(snapshot(c.services, c.user()));
}

void users(Call& c) {
  c.json(users_json(c.services));
}

AuditQuery audit_query(const Call& c) {
  return {c.query("userId"), c.query("action"), c.query("dateFrom"), c.query("dateTo"),
          c.query("q"),      c.query("limit"),  c.query("offset")};
}

void audit(Call& c) {
  auto filter = audit_filter(audit_query(c), 100);
  auto tx = c.services.db.read();
  c.json(audit_page(tx, filter));
}

void audit_export(Call& c) {
  auto filter = audit_filter(audit_query(c), 500);
  std::string csv;
  {
    auto tx = c.services.db.read();
    csv = audit_csv(tx, filter);
  }
  c.res.set_header("Content-Disposition",
                   "attachment; filename=\"bitacora.csv\"; filename*=UTF-8''bitacora.csv");
  c.res.set_content(std::move(csv), "text/csv; charset=utf-8");
}

void queue(Call& c) {
  auto tx = c.services.db.read();
  c.json(ai_queue(tx, c.services.config));
}

void patch_settings(Call& c) {
  Body b = c.body();
  SettingsPatch p{b.text("companyName"),           b.text("hrChiefName"),
                  b.boolean("aiEnabled"),          b.text("aiModel"),
                  b.text_list("aiFallbackModels"), b.integer("aiPreapproveThreshold")};
  change(c, [&](store::Tx& tx) { return update_settings(tx, p); });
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
  change(c, [&](store::Tx& tx) {
    return update_position(tx, c.param("id"), in, c.services.config.data_dir);
  });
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
  auto requirement = c.body().id("requirementId").value_or("");
  change(c,
         [&](store::Tx& tx) { return record_proposal(tx, c.user(), c.param("id"), requirement); });
}

const Route kRoutes[] = {
    {"POST", "/api/auth/register", Access::open, register_account},
    {"POST", "/api/auth/login", Access::open, log_in},
    {"GET", "/api/auth/me", Access::user, me},
    {"GET", "/api/health", Access::open, health},
    {"GET", "/api/state", Access::user, state},
    {"GET", "/api/users", Access::user, users},
    {"GET", "/api/audit", Access::user, audit},
    {"GET", "/api/audit/export.csv", Access::user, audit_export},
    {"GET", "/api/ai/queue", Access::user, queue},
    {"PATCH", "/api/settings", Access::user, patch_settings},
    {"POST", "/api/positions", Access::user, create_position},
    {"PATCH", "/api/positions/{id}", Access::user, patch_position},
    {"DELETE", "/api/positions/{id}", Access::user, remove_position},
    {"POST", "/api/requirements", Access::user, create_requirement},
    {"PATCH", "/api/requirements/{id}", Access::user, patch_requirement},
    {"POST", "/api/sources/{id}/proposals", Access::user, proposal},
};

}  // namespace

std::optional<std::string> Call::query(const char* name) const {
  if (!req.has_param(name)) return std::nullopt;
  return req.get_param_value(name);
}

void Call::json(const nlohmann::json& value, int status) {
  res.status = status;
  res.set_content(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                  "application/json; charset=utf-8");
}

std::span<const Route> routes() {
  return kRoutes;
}

}  // namespace trevanto::server::http
