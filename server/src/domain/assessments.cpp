/*
 * Keeps a person's psychological evaluation, a JSON object copied to each of their applications,
 * and the metric report that combines it with the AI's classification scores. person_evaluation
 * picks the newest copy by updatedAt, and write_person_evaluation writes one text to every
 * application, refreshing each one's report, so the copies stay alike. send_psych_test and
 * submit_psych_test start from base_evaluation, which fills in missing fields and an access code.
 * submit_psych_test scores the answers, asks the AI outside any transaction, then rereads the
 * application inside apply_change before writing.
 */
#include "domain/assessments.hpp"

#include <sodium.h>

#include <cmath>
#include <sstream>

#include "base/clock.hpp"
#include "base/json_text.hpp"
#include "base/text.hpp"
#include "domain/ai_text.hpp"
#include "domain/change.hpp"
#include "domain/errors.hpp"
#include "domain/organisation.hpp"
#include "domain/settings.hpp"
#include "domain/snapshot.hpp"
#include "store/store.hpp"

namespace trevanto::server {

namespace {

using nlohmann::json;

double round_tenth(double v) {
  // std::round rounds halves away from zero: 87.46 → 874.6 → 875 → 87.5.
  return std::round(v * 10) / 10;
}

// "88" or "87.5".
std::string number_text(double v) {
  v = round_tenth(v);
  // The integer cast avoids the "88.000000" that std::to_string(double) would give.
  if (v == std::floor(v)) return std::to_string(static_cast<long long>(v));
  std::ostringstream out;
  out << v;
  return out.str();
}

std::optional<double> number_member(const json& j, const char* key) {
  if (!j.is_object() || !j.contains(key) || !j[key].is_number()) return std::nullopt;
  return j[key].get<double>();
}

std::string text_member(const json& j, const char* key) {
  return j.is_object() && j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : "";
}

json object_or_empty(const std::optional<std::string>& text) {
  if (!text) return json::object();
  // Absent text, bad JSON and JSON that is not an object all read as {}.
  auto j = json::parse(*text, nullptr, false);
  return j.is_object() ? j : json::object();
}

// Earlier of two ISO instants; texts that do not parse sort as text.
bool earlier(const std::string& a, const std::string& b) {
  auto ta = parse_iso(a), tb = parse_iso(b);
  if (ta && tb) return *ta < *tb;
  // When either side does not parse, plain string order decides.
  return a < b;
}

// --- the person's evaluation ---

// The person's newest evaluation among their applications.
std::optional<json> person_evaluation(store::Tx& tx, int64_t person_id) {
  std::optional<json> newest;
  for (int64_t id : store::person_application_ids(tx, person_id)) {
    auto a = store::find_application(tx, id);
    if (!a || !a->psych_evaluation) continue;
    json e = object_or_empty(a->psych_evaluation);
    if (e.empty()) continue;
    // Only a strictly later updatedAt replaces the current pick, so ties keep the first found;
    // applications with no evaluation or an empty object are skipped.
    if (!newest || earlier(text_member(*newest, "updatedAt"), text_member(e, "updatedAt"))) {
      newest = std::move(e);
    }
  }
  return newest;
}

void write_person_evaluation(store::Tx& tx, int64_t person_id, const json& evaluation) {
  // Serialised once so every application gets identical text; each metric report is recomputed
  // because its test score comes from this evaluation.
  const std::string text = json_text(evaluation);
  for (int64_t id : store::person_application_ids(tx, person_id)) {
    auto a = store::find_application(tx, id);
    if (!a) continue;
    a->psych_evaluation = text;
    refresh_metric_report(*a);
    store::update_application_assessment(tx, *a);
  }
}

// Six characters without look-alikes (no 0/O, 1/I/L).
std::string new_access_code() {
  // 23 letters and 8 digits make 31 symbols; randombytes_uniform draws each without modulo bias,
  // giving 31^6 = 887,503,681 possible codes.
  static constexpr std::string_view kAlphabet = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";
  std::string code;
  for (int i = 0; i < 6; ++i) {
    code += kAlphabet[randombytes_uniform(static_cast<uint32_t>(kAlphabet.size()))];
  }
  return code;
}

json base_evaluation(store::Tx& tx, int64_t person_id) {
  json e = person_evaluation(tx, person_id).value_or(json::object());
  // An existing access code is kept, so resending or resubmitting does not change it.
  if (text_member(e, "accessCode").empty()) e["accessCode"] = new_access_code();
  for (const char* key : {"status", "testBatteryName", "aptitudeLevel", "aiPsychObservation"}) {
    // Missing or non-string text fields become "", so later string reads such as
    // get<std::string>() on testBatteryName find a string.
    if (!e.contains(key) || !e[key].is_string()) e[key] = "";
  }
  // Scores stay null until a questionnaire is submitted; an existing value is left untouched.
  if (!e.contains("scores")) e["scores"] = nullptr;
  if (!e.contains("averageScore")) e["averageScore"] = nullptr;
  return e;
}

// --- the quick questionnaire ---

struct Dimension {
  const char* answer;  // member of `answers`
  const char* score;   // member of `scores`
  const char* label;
};
// The order fixes the order of the prompt's lines and, on ties, which dimension psych_reading
// names as best or worst (the earliest).
const Dimension kDimensions[] = {
    {"estabilidad", "estabilidadEmocional", "control emocional bajo presión"},
    {"tolerancia", "toleranciaFaenaAltura", "adaptación a faena de altura 14x7"},
    {"seguridad", "apegoSeguridadHSEC", "cumplimiento de normas HSEC"},
    {"equipo", "trabajoEquipo", "trabajo en cuadrilla"},
    {"razonamiento", "razonamientoOperativo", "razonamiento ante fallas"},
};

struct PsychResult {
  json answers = json::object();
  json scores = json::object();
  double average = 0;
  std::string level;
};

// Each answer is worth 20 points (1 → 20, 5 → 100).
PsychResult score_questionnaire(const json& answers) {
  if (!answers.is_object()) {
    fail_validation("answers", "Responde las cinco preguntas del cuestionario.");
  }
  PsychResult r;
  double sum = 0;
  for (const auto& d : kDimensions) {
    const json* v = answers.contains(d.answer) ? &answers[d.answer] : nullptr;
    bool whole =
        v && v->is_number() && !v->is_boolean() && v->get<double>() == std::floor(v->get<double>());
    int64_t value = whole ? static_cast<int64_t>(v->get<double>()) : 0;
    if (value < 1 || value > 5) {
      throw DomainError(
          Failure::validation,
          std::string("La respuesta «") + d.answer + "» debe ser un número entero del 1 al 5.", {},
          json::object(), {"body", "answers", d.answer});
    }
    r.answers[d.answer] = value;
    r.scores[d.score] = value * 20;
    sum += static_cast<double>(value * 20);
  }
  // Example: answers 5, 4, 3, 4, 4 give 100 + 80 + 60 + 80 + 80 = 400, an average of 80, so "Apto"
  // (HSEC 60 is not under 60).
  r.average = round_tenth(sum / std::size(kDimensions));
  // Bands of the average: 85 and up "Muy apto", 70 up to 85 "Apto", 55 up to 70 "Apto con
  // observaciones", below 55 "No apto". Safety outranks the average in a mine: an HSEC
  // score under 60 leaves "Apto con observaciones" at best.
  r.level = r.average >= 85   ? "Muy apto"
            : r.average >= 70 ? "Apto"
            : r.average >= 55 ? "Apto con observaciones"
                              : "No apto";
  // Example: answers 5, 5, 2, 5, 5 average (100+100+40+100+100)/5 = 88, "Muy apto", but HSEC 40
  // lowers it to "Apto con observaciones"; a level already there or lower is left.
  if (r.scores["apegoSeguridadHSEC"].get<int64_t>() < 60 &&
      (r.level == "Muy apto" || r.level == "Apto")) {
    r.level = "Apto con observaciones";
  }
  return r;
}

std::string psych_reading(const PsychResult& r) {
  // Only a strictly higher or lower score moves best or worst, so ties go to the dimension listed
  // first; best equals worst only when all five scores are equal.
  const Dimension* best = &kDimensions[0];
  const Dimension* worst = &kDimensions[0];
  for (const auto& d : kDimensions) {
    if (r.scores[d.score].get<int64_t>() > r.scores[best->score].get<int64_t>()) best = &d;
    if (r.scores[d.score].get<int64_t>() < r.scores[worst->score].get<int64_t>()) worst = &d;
  }
  std::string text = "Lectura automática (sin IA): promedio " + number_text(r.average) +
                     "/100, nivel «" + r.level + "». ";
  if (best == worst) {
    text += "Perfil parejo en las cinco dimensiones (" +
            std::to_string(r.scores[best->score].get<int64_t>()) + "/100 en cada una).";
  } else {
    text += "Punto más fuerte: " + std::string(best->label) + " (" +
            std::to_string(r.scores[best->score].get<int64_t>()) +
            "/100); a reforzar: " + worst->label + " (" +
            std::to_string(r.scores[worst->score].get<int64_t>()) + "/100).";
  }
  // The HSEC advice is appended whatever the level.
  if (r.scores["apegoSeguridadHSEC"].get<int64_t>() < 60) {
    text += " Antes de ingresar a faena conviene reforzar el cumplimiento de normas HSEC.";
  }
  return text;
}

// The JSON member named here, observation, is the one submit_psych_test asks ask_ai_text to read.
const char* const kPsychInstructions =
    "Eres psicólogo organizacional de una empresa minera que contrata personal para faena "
    "(guardias 14x7, trabajo en altura, normas HSEC). Redacta una observación breve, de tres a "
    "cinco oraciones, sobre el resultado del cuestionario: fortalezas, riesgos y qué "
    "confirmar en la entrevista. No inventes datos. Responde solo con un objeto JSON: "
    "{\"observation\": texto}.";

std::string psych_prompt(const PsychResult& r, const std::string& name,
                         const std::string& position) {
  // Only the names, the five scores, the average and the level are sent; the raw answers are not.
  std::string user = "Persona: " + name + "\nPuesto al que postula: " + position +
                     "\nPuntajes del cuestionario (0-100):\n";
  for (const auto& d : kDimensions) {
    user += "- " + std::string(d.label) + ": " + std::to_string(r.scores[d.score].get<int64_t>()) +
            "\n";
  }
  user += "Promedio: " + number_text(r.average) + "\nNivel de aptitud: " + r.level;
  return user;
}

}  // namespace

records::Application candidate_or_404(store::Tx& tx, const std::optional<std::string>& id) {
  // A missing id or one that parse_id rejects is treated like an unknown application: 404.
  auto parsed = id ? parse_id(*id) : std::nullopt;
  auto a = parsed ? store::find_application(tx, *parsed) : std::nullopt;
  if (!a) fail(Failure::not_found, "No se encontró al candidato.");
  return *a;
}

std::string person_name(store::Tx& tx, int64_t person_id) {
  auto p = store::find_person(tx, person_id);
  return p ? p->full_name : "";
}

std::string position_name(store::Tx& tx, int64_t position_id) {
  auto p = store::find_position(tx, position_id);
  return p ? p->name : "";
}

Change send_psych_test(store::Tx& tx, const std::optional<std::string>& candidate_id,
                       const std::optional<std::string>& battery_name) {
  // Trimmed before the empty check, so a blank name is refused; it is stored cut to 200 characters
  // by shortened.
  const std::string battery = trim(battery_name.value_or(""));
  if (battery.empty()) fail_validation("testBatteryName", "Elige la prueba que se envía.");
  records::Application a = candidate_or_404(tx, candidate_id);
  json e = base_evaluation(tx, a.person_id);
  const std::string now = now_iso();
  e["status"] = "Enviada";
  e["testBatteryName"] = shortened(battery, 200);
  // A level from an earlier completed questionnaire is kept; only an empty one becomes
  // "Pendiente".
  if (text_member(e, "aptitudeLevel").empty()) e["aptitudeLevel"] = "Pendiente";
  e["sentAt"] = now;
  e["updatedAt"] = now;
  // Written to every application of the person, not only the named one.
  write_person_evaluation(tx, a.person_id, e);
  const std::string name = person_name(tx, a.person_id);
  return Change{
      {"psych.send",
       "Marcó la prueba «" + e["testBatteryName"].get<std::string>() + "» como enviada a " + name,
       "candidate",
       std::to_string(a.id),
       {{"personId", std::to_string(a.person_id)},
        {"testBatteryName", e["testBatteryName"]},
        {"accessCode", e["accessCode"]}}}};
}

std::string submit_psych_test(Services& services, const Actor& actor,
                              const std::string& candidate_id, const json& answers) {
  // Scoring first makes invalid answers fail before any read or AI call.
  const PsychResult result = score_questionnaire(answers);
  Settings settings;
  std::string name, position;
  {
    auto tx = services.db.read();
    records::Application a = candidate_or_404(tx, candidate_id);
    settings = read_settings(tx);
    name = person_name(tx, a.person_id);
    position = position_name(tx, a.position_id);
  }
  const AiText ai = ask_ai_text(services, settings, kPsychInstructions,
                                psych_prompt(result, name, position), "observation");
  return apply_change(services, actor, [&](store::Tx& tx) {
    // The application and evaluation are read again inside the change's transaction, so what
    // changed during the AI call is built on; only the scores and observation computed earlier are
    // laid over it.
    records::Application a = candidate_or_404(tx, candidate_id);
    json e = base_evaluation(tx, a.person_id);
    const std::string now = now_iso();
    e["status"] = "Completada";
    // A questionnaire submitted without a battery sent first is named "Cuestionario rápido".
    if (text_member(e, "testBatteryName").empty()) e["testBatteryName"] = "Cuestionario rápido";
    e["answers"] = result.answers;
    e["scores"] = result.scores;
    e["averageScore"] = result.average;
    e["aptitudeLevel"] = result.level;
    // Without an AI text the rule-based reading is stored, observationSource is "reglas" and
    // aiModel is null.
    e["aiPsychObservation"] = ai.text.value_or(psych_reading(result));
    e["observationSource"] = ai.text ? "ia" : "reglas";
    e["aiModel"] = ai.text ? json(ai.model) : json(nullptr);
    e["completedAt"] = now;
    e["updatedAt"] = now;
    write_person_evaluation(tx, a.person_id, e);
    json extra = {{"evaluation", e}};
    // The warning appears only when the AI was asked and failed; with the AI off or unconfigured,
    // failure stays empty.
    if (!ai.failure.empty()) extra["aiWarning"] = ai_warning("redactar la observación", ai);
    return Change{{"psych.submit",
                   "Registró el cuestionario de " + person_name(tx, a.person_id) + ": promedio " +
                       number_text(result.average) + " (" + result.level + ")",
                   "candidate",
                   std::to_string(a.id),
                   {{"personId", std::to_string(a.person_id)},
                    {"averageScore", result.average},
                    {"aptitudeLevel", result.level},
                    {"observationSource", e["observationSource"]}}},
                  std::move(extra)};
  });
}

std::string ensure_access_code(store::Tx& tx, const records::Application& application) {
  auto e = person_evaluation(tx, application.person_id);
  // An existing code is returned without writing anything.
  if (e && !text_member(*e, "accessCode").empty()) return text_member(*e, "accessCode");
  json fresh = base_evaluation(tx, application.person_id);
  // A person who never had a test gets status "No enviada" along with the new code.
  if (text_member(fresh, "status").empty()) fresh["status"] = "No enviada";
  fresh["updatedAt"] = now_iso();
  write_person_evaluation(tx, application.person_id, fresh);
  return fresh["accessCode"];
}

json metric_report(const MetricInputs& in) {
  // Weights of the overall score: technical 30 %, experience 30 %, education 20 % and the
  // tests 20 %, over the parts that exist (the missing parts' weight is shared out among
  // the others), rounded to one decimal.
  const std::pair<const std::optional<double>*, int> parts[] = {
      {&in.technical, 30}, {&in.experience, 30}, {&in.education, 20}, {&in.psych, 20}};
  // Example: technical 80, experience 60, no education, tests 90 give (80·30 + 60·30 + 90·20) /
  // (30+30+20) = 6000/80 = 75.
  double sum = 0;
  int weights = 0;
  for (const auto& [value, weight] : parts) {
    if (!*value) continue;
    sum += **value * weight;
    weights += weight;
  }
  auto nullable = [](const std::optional<double>& v) { return v ? json(*v) : json(nullptr); };
  // With no AI part at all, empty verdict and report texts are replaced by notes saying only the
  // tests count; the AI scores themselves are not rounded here, unlike the test and overall
  // scores.
  const bool classified = in.technical || in.experience || in.education;
  return {{"technicalSpecsScore", nullable(in.technical)},
          {"experienceScore", nullable(in.experience)},
          {"educationCareerScore", nullable(in.education)},
          {"psychScore", in.psych ? json(round_tenth(*in.psych)) : json(nullptr)},
          {"overallScore", weights > 0 ? json(round_tenth(sum / weights)) : json(nullptr)},
          {"fitVerdict", !in.fit_verdict.empty() || classified
                             ? in.fit_verdict
                             : "Sin clasificación de IA: el puntaje global refleja solo las "
                               "pruebas."},
          {"aiDetailedReport", !in.detailed_report.empty() || classified
                                   ? in.detailed_report
                                   : "La IA aún no clasificó el CV de esta postulación."}};
}

std::optional<double> psych_score(const std::optional<std::string>& psych_evaluation,
                                  const std::string& excel_test_results) {
  std::optional<std::pair<double, std::string>> questionnaire, excel;
  json e = object_or_empty(psych_evaluation);
  if (auto avg = number_member(e, "averageScore");
      avg && text_member(e, "status") == "Completada") {
    questionnaire = {{*avg, text_member(e, "completedAt")}};
  }
  auto results = json::parse(excel_test_results, nullptr, false);
  // Only the first entry of the Excel results is read.
  if (results.is_array() && !results.empty()) {
    if (auto score = number_member(results[0], "autoComputedScore")) {
      excel = {{*score, text_member(results[0], "uploadedAt")}};
    }
  }
  if (questionnaire && excel) {
    // Equal times, or times that compare equal as text, favour the Excel score, since only an
    // Excel time strictly earlier picks the questionnaire.
    return earlier(excel->second, questionnaire->second) ? questionnaire->first : excel->first;
  }
  if (questionnaire) return questionnaire->first;
  if (excel) return excel->first;
  return std::nullopt;
}

void refresh_metric_report(records::Application& a) {
  // The AI's scores and texts are read back from the stored report, so only the test and overall
  // scores are recomputed.
  const json old = object_or_empty(a.metric_report);
  MetricInputs in{number_member(old, "technicalSpecsScore"),
                  number_member(old, "experienceScore"),
                  number_member(old, "educationCareerScore"),
                  psych_score(a.psych_evaluation, a.excel_test_results),
                  text_member(old, "fitVerdict"),
                  text_member(old, "aiDetailedReport")};
  // With no AI part the texts are cleared so metric_report writes its notes; with no test score
  // either, the stored report is left as it was.
  if (!in.technical && !in.experience && !in.education) {
    in.fit_verdict.clear();
    in.detailed_report.clear();
    if (!in.psych) return;
  }
  a.metric_report = json_text(metric_report(in));
}

void inherit_person_assessment(store::Tx& tx, records::Application& a) {
  // Nothing changes when no application of the person has an evaluation.
  if (auto e = person_evaluation(tx, a.person_id)) {
    a.psych_evaluation = json_text(*e);
    refresh_metric_report(a);
  }
}

void unify_person_assessment(store::Tx& tx, int64_t person_id) {
  // Rewriting the newest copy to every application makes the older copies from the merged side
  // match it.
  if (auto e = person_evaluation(tx, person_id)) write_person_evaluation(tx, person_id, *e);
}

}  // namespace trevanto::server
