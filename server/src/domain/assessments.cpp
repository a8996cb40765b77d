#include "domain/assessments.hpp"

#include <sodium.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>

#include "domain/clock.hpp"
#include "domain/errors.hpp"
#include "domain/folder_name.hpp"
#include "domain/organisation.hpp"
#include "domain/settings.hpp"
#include "domain/snapshot.hpp"
#include "domain/test_catalog.hpp"
#include "store/store.hpp"

namespace trevanto::server {

namespace {

using nlohmann::json;

// --- numbers and texts ---

double round_tenth(double v) {
  return std::round(v * 10) / 10;
}

// "88" or "87.5".
std::string number_text(double v) {
  v = round_tenth(v);
  if (v == std::floor(v)) return std::to_string(static_cast<long long>(v));
  std::ostringstream out;
  out << v;
  return out.str();
}

std::string trim(std::string_view s) {
  const char* ws = " \t\r\n";
  size_t a = s.find_first_not_of(ws);
  if (a == std::string_view::npos) return {};
  return std::string(s.substr(a, s.find_last_not_of(ws) - a + 1));
}

std::string cut(std::string s, size_t max) {
  if (s.size() <= max) return s;
  size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  s.resize(end);
  return s + "…";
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
  auto j = json::parse(*text, nullptr, false);
  return j.is_object() ? j : json::object();
}

std::vector<std::string> text_list(const std::string& stored) {
  auto j = json::parse(stored, nullptr, false);
  std::vector<std::string> out;
  if (!j.is_array()) return out;
  for (const auto& v : j) out.push_back(v.is_string() ? v.get<std::string>() : "");
  return out;
}

store::Application application_or_404(store::Tx& tx, const std::optional<std::string>& id) {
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

// Earlier of two ISO instants; texts that do not parse sort as text.
bool earlier(const std::string& a, const std::string& b) {
  auto ta = parse_iso(a), tb = parse_iso(b);
  if (ta && tb) return *ta < *tb;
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
    if (!newest || earlier(text_member(*newest, "updatedAt"), text_member(e, "updatedAt"))) {
      newest = std::move(e);
    }
  }
  return newest;
}

void write_person_evaluation(store::Tx& tx, int64_t person_id, const json& evaluation) {
  const std::string text = evaluation.dump();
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
  static constexpr std::string_view kAlphabet = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";
  std::string code;
  for (int i = 0; i < 6; ++i) {
    code += kAlphabet[randombytes_uniform(static_cast<uint32_t>(kAlphabet.size()))];
  }
  return code;
}

json base_evaluation(store::Tx& tx, int64_t person_id) {
  json e = person_evaluation(tx, person_id).value_or(json::object());
  if (text_member(e, "accessCode").empty()) e["accessCode"] = new_access_code();
  for (const char* key : {"status", "testBatteryName", "aptitudeLevel", "aiPsychObservation"}) {
    if (!e.contains(key) || !e[key].is_string()) e[key] = "";
  }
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
  r.average = round_tenth(sum / std::size(kDimensions));
  // Bands of the average: 85 and up "Muy apto", 70 up to 85 "Apto", 55 up to 70 "Apto con
  // observaciones", below 55 "No apto". Safety outranks the average in a mine: an HSEC
  // score under 60 leaves "Apto con observaciones" at best.
  r.level = r.average >= 85   ? "Muy apto"
            : r.average >= 70 ? "Apto"
            : r.average >= 55 ? "Apto con observaciones"
                              : "No apto";
  if (r.scores["apegoSeguridadHSEC"].get<int64_t>() < 60 &&
      (r.level == "Muy apto" || r.level == "Apto")) {
    r.level = "Apto con observaciones";
  }
  return r;
}

std::string psych_reading(const PsychResult& r) {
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
  if (r.scores["apegoSeguridadHSEC"].get<int64_t>() < 60) {
    text += " Antes de ingresar a faena conviene reforzar el cumplimiento de normas HSEC.";
  }
  return text;
}

// --- the AI ---

struct AiReply {
  std::optional<std::string> text;
  std::string model;
  std::string failure;  // why not, when it was asked and did not answer
};

// The text member of the model's JSON answer, possibly inside a Markdown code fence.
std::optional<std::string> answer_member(const std::string& content, const char* member) {
  std::string text = trim(content);
  if (text.starts_with("```")) {
    auto first = text.find('\n');
    auto last = text.rfind("```");
    if (first != std::string::npos && last > first) text = trim(text.substr(first, last - first));
  }
  auto j = json::parse(text, nullptr, false);
  std::string value = trim(text_member(j, member));
  if (value.empty()) return std::nullopt;
  return cut(value, 4000);
}

AiReply ask_ai(Services& services, const Settings& settings, const json& messages,
               const char* member) {
  AiReply reply;
  if (!settings.ai_enabled || !services.provider.configured()) return reply;
  std::vector<std::string> failures;
  for (const auto& model : ai_model_order(settings)) {
    try {
      if (auto text = answer_member(services.provider.chat(model, messages), member)) {
        reply.text = std::move(text);
        reply.model = model;
        return reply;
      }
      failures.push_back(model + ": respuesta no válida");
    } catch (const ai::ProviderError& e) {
      std::string why = e.what();
      while (!why.empty() && why.back() == '.') why.pop_back();
      failures.push_back(why);
      if (e.kind == ai::ProviderError::Kind::rate_limited) break;
    }
  }
  for (const auto& f : failures) reply.failure += (reply.failure.empty() ? "" : "; ") + f;
  if (reply.failure.empty()) reply.failure = "no hay modelos de IA configurados";
  return reply;
}

json chat(const std::string& system, const std::string& user) {
  return json::array(
      {{{"role", "system"}, {"content", system}}, {{"role", "user"}, {"content", user}}});
}

json psych_messages(const PsychResult& r, const std::string& name, const std::string& position) {
  std::string user = "Persona: " + name + "\nPuesto al que postula: " + position +
                     "\nPuntajes del cuestionario (0-100):\n";
  for (const auto& d : kDimensions) {
    user += "- " + std::string(d.label) + ": " + std::to_string(r.scores[d.score].get<int64_t>()) +
            "\n";
  }
  user += "Promedio: " + number_text(r.average) + "\nNivel de aptitud: " + r.level;
  return chat(
      "Eres psicólogo organizacional de una empresa minera que contrata personal para faena "
      "(guardias 14x7, trabajo en altura, normas HSEC). Redacta una observación breve, de tres a "
      "cinco oraciones, sobre el resultado del cuestionario: fortalezas, riesgos y qué "
      "confirmar en la entrevista. No inventes datos. Responde solo con un objeto JSON: "
      "{\"observation\": texto}.",
      user);
}

std::string ai_warning(const std::string& what, const AiReply& reply) {
  return "La IA no pudo " + what + " (" + reply.failure +
         "). Se guardó una lectura automática sin IA.";
}

// --- solved tests ---

// Answers that say nothing, as `normalised_name` leaves them.
const std::set<std::string> kVague = {"no se", "nose", "no lo se", "ninguno",   "ninguna",
                                      "n a",   "na",   "no",       "no aplica", "no recuerdo",
                                      "x",     "nada", "ns",       "nc",        "no sabe"};

std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(normalised_name(text));
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

bool has_digit(const std::string& s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// With an expected answer: 100 when the answer is it (or holds it, or picks the same
// option letter), else the share of its words (of three letters or more, or figures) the
// answer holds. Without one: points for saying something specific, by length (1–2 words
// 40, 3–5 65, 6–11 80, 12 or more 90), ten more for a figure, 10 for an answer that says
// nothing. Either way an answer is concrete from 60 points.
ScoredItem score_item(const ItemToScore& in) {
  ScoredItem out{in.item, in.answer, 0, false};
  const std::string answer = normalised_name(in.answer);
  if (answer.empty()) return out;
  const std::string key = normalised_name(in.expected);
  if (!key.empty()) {
    const auto answer_words = words_of(in.answer);
    if (answer == key || (" " + answer + " ").find(" " + key + " ") != std::string::npos ||
        (key.size() == 1 && !answer_words.empty() && answer_words.front() == key)) {
      out.score = 100;
    } else {
      std::set<std::string> have(answer_words.begin(), answer_words.end());
      int wanted = 0, found = 0;
      for (const auto& w : words_of(in.expected)) {
        if (w.size() < 3 && !has_digit(w)) continue;
        ++wanted;
        if (have.contains(w)) ++found;
      }
      out.score = wanted ? static_cast<int>(std::lround(100.0 * found / wanted)) : 0;
    }
  } else if (kVague.contains(answer)) {
    out.score = 10;
  } else {
    const size_t n = words_of(in.answer).size();
    out.score = n >= 12 ? 90 : n >= 6 ? 80 : n >= 3 ? 65 : 40;
    if (has_digit(answer)) out.score = std::min(100, out.score + 10);
  }
  out.concrete = out.score >= 60;
  return out;
}

// For each question, the file's row that answers it: same text, else same number, else
// the same place when the file has as many items as the test.
std::vector<std::string> answers_for(const std::vector<std::string>& questions,
                                     const std::vector<documents::TestItem>& items) {
  std::vector<std::string> answers(questions.size());
  std::vector<bool> used(items.size(), false);
  std::vector<bool> done(questions.size(), false);
  auto take = [&](size_t q, size_t i) {
    answers[q] = items[i].answer;
    used[i] = done[q] = true;
  };
  for (size_t q = 0; q < questions.size(); ++q) {
    const std::string text = normalised_name(questions[q]);
    for (size_t i = 0; i < items.size(); ++i) {
      if (!used[i] && normalised_name(items[i].text) == text) {
        take(q, i);
        break;
      }
    }
  }
  for (size_t q = 0; q < questions.size(); ++q) {
    for (size_t i = 0; i < items.size() && !done[q]; ++i) {
      if (!used[i] && items[i].number == static_cast<int64_t>(q + 1)) take(q, i);
    }
  }
  if (items.size() == questions.size()) {
    for (size_t q = 0; q < questions.size(); ++q) {
      if (!done[q] && !used[q]) take(q, q);
    }
  }
  return answers;
}

// What an upload does, worked out the same way to ask the AI and to write.
struct UploadPlan {
  std::optional<store::CatalogTest> test;  // the catalogue's, when it has it
  std::string name;
  bool registers = false;     // a new test from the file
  bool adopts_items = false;  // a test without items takes the file's
  std::vector<ItemToScore> items;
};

UploadPlan plan_upload(store::Tx& tx, const documents::TestWorkbook& wb,
                       const SolvedTestUpload& in) {
  UploadPlan plan;
  if (auto id = in.test_id ? parse_id(*in.test_id) : std::nullopt) {
    plan.test = store::find_catalog_test(tx, *id);
  }
  const std::string chosen = trim(documents::valid_utf8(in.test_name.value_or("")));
  if (!plan.test && !chosen.empty()) plan.test = find_test_by_name(tx, chosen);
  if (!plan.test) plan.test = find_test_by_name(tx, wb.name);
  plan.registers = !plan.test;
  plan.name = plan.test ? plan.test->name : !chosen.empty() ? chosen : trim(wb.name);
  std::vector<std::string> questions, key;
  if (plan.test) {
    questions = text_list(plan.test->questions);
    key = text_list(plan.test->answer_key);
  }
  if (questions.empty() && !wb.items.empty()) {
    plan.adopts_items = plan.test.has_value();
    for (const auto& item : wb.items) {
      questions.push_back(item.text);
      key.push_back(item.expected);
    }
  }
  auto answers = answers_for(questions, wb.items);
  for (size_t i = 0; i < questions.size(); ++i) {
    plan.items.push_back({questions[i], answers[i], i < key.size() ? key[i] : ""});
  }
  return plan;
}

json upload_messages(const TestScore& s, const std::string& test, int64_t passing,
                     const std::string& position) {
  std::string user = "Prueba: " + test + "\nPuesto al que postula: " + position +
                     "\nPuntaje automático: " + std::to_string(s.score) + "/100 (mínimo " +
                     std::to_string(passing) + ")\nVeredicto automático: " + s.verdict +
                     "\nÍtems:\n";
  for (size_t i = 0; i < s.rows.size() && i < 60; ++i) {
    const auto& r = s.rows[i];
    user += std::to_string(i + 1) + ". " + cut(r.item, 400) +
            "\n   Respuesta: " + (r.answer.empty() ? "(sin respuesta)" : cut(r.answer, 600)) +
            "\n   Puntaje: " + std::to_string(r.score) + "/100\n";
  }
  return chat(
      "Eres evaluador técnico de una empresa minera. Analiza las respuestas de una prueba "
      "resuelta por un postulante: qué demuestra, qué falta y si sus resultados son concretos. "
      "Sé breve, de cuatro a seis oraciones, y no inventes datos. Responde solo con un objeto "
      "JSON: {\"analysis\": texto}.",
      user);
}

std::string upload_reading(const TestScore& s, int64_t passing) {
  std::string text = "Análisis automático (sin IA): " + std::to_string(s.answered) + " de " +
                     std::to_string(s.total) + " ítems respondidos, " + std::to_string(s.concrete) +
                     " con respuesta concreta. Puntaje " + std::to_string(s.score) +
                     "/100 frente al mínimo de " + std::to_string(passing) + ": " +
                     (s.score >= passing ? "prueba aprobada." : "prueba no aprobada.");
  std::string weak;
  int listed = 0;
  for (size_t i = 0; i < s.rows.size() && listed < 10; ++i) {
    if (s.rows[i].concrete) continue;
    weak += (weak.empty() ? "" : ", ") + std::to_string(i + 1);
    ++listed;
  }
  if (!weak.empty()) text += " Ítems sin respuesta concreta: " + weak + ".";
  return text;
}

json result_json(const TestScore& s, const UploadPlan& plan, int64_t test_id, int64_t passing,
                 const SolvedTestUpload& in, const Actor& actor, const std::string& analysis,
                 const std::string& model) {
  json rows = json::array();
  for (const auto& r : s.rows) {
    rows.push_back(
        {{"item", r.item}, {"answer", r.answer}, {"score", r.score}, {"concrete", r.concrete}});
  }
  return {{"testId", std::to_string(test_id)},
          {"testName", plan.name},
          {"fileName", in.file_name},
          {"uploadedAt", now_iso()},
          {"uploadedBy", actor.full_name},
          {"answeredCount", s.answered},
          {"totalQuestions", s.total},
          {"concreteCount", s.concrete},
          {"autoComputedScore", s.score},
          {"passingScore", passing},
          {"passed", s.score >= passing},
          {"concreteVerdict", s.verdict},
          {"aiAnalysis", analysis},
          {"aiModel", model.empty() ? json(nullptr) : json(model)},
          {"parsedRows", std::move(rows)}};
}

}  // namespace

// --- psychological evaluation ---

Change send_psych_test(store::Tx& tx, const std::optional<std::string>& candidate_id,
                       const std::optional<std::string>& battery_name) {
  const std::string battery = trim(battery_name.value_or(""));
  if (battery.empty()) fail_validation("testBatteryName", "Elige la prueba que se envía.");
  store::Application a = application_or_404(tx, candidate_id);
  json e = base_evaluation(tx, a.person_id);
  const std::string now = now_iso();
  e["status"] = "Enviada";
  e["testBatteryName"] = cut(battery, 200);
  if (text_member(e, "aptitudeLevel").empty()) e["aptitudeLevel"] = "Pendiente";
  e["sentAt"] = now;
  e["updatedAt"] = now;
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
  const PsychResult result = score_questionnaire(answers);
  Settings settings;
  std::string name, position;
  {
    auto tx = services.db.read();
    store::Application a = application_or_404(tx, candidate_id);
    settings = read_settings(tx);
    name = person_name(tx, a.person_id);
    position = position_name(tx, a.position_id);
  }
  const AiReply ai =
      ask_ai(services, settings, psych_messages(result, name, position), "observation");
  return apply_change(services, actor, [&](store::Tx& tx) {
    store::Application a = application_or_404(tx, candidate_id);
    json e = base_evaluation(tx, a.person_id);
    const std::string now = now_iso();
    e["status"] = "Completada";
    if (text_member(e, "testBatteryName").empty()) e["testBatteryName"] = "Cuestionario rápido";
    e["answers"] = result.answers;
    e["scores"] = result.scores;
    e["averageScore"] = result.average;
    e["aptitudeLevel"] = result.level;
    e["aiPsychObservation"] = ai.text.value_or(psych_reading(result));
    e["observationSource"] = ai.text ? "ia" : "reglas";
    e["aiModel"] = ai.text ? json(ai.model) : json(nullptr);
    e["completedAt"] = now;
    e["updatedAt"] = now;
    write_person_evaluation(tx, a.person_id, e);
    json extra = {{"evaluation", e}};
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

std::string ensure_access_code(store::Tx& tx, const store::Application& application) {
  auto e = person_evaluation(tx, application.person_id);
  if (e && !text_member(*e, "accessCode").empty()) return text_member(*e, "accessCode");
  json fresh = base_evaluation(tx, application.person_id);
  if (text_member(fresh, "status").empty()) fresh["status"] = "No enviada";
  fresh["updatedAt"] = now_iso();
  write_person_evaluation(tx, application.person_id, fresh);
  return fresh["accessCode"];
}

// --- metric report ---

json metric_report(const MetricInputs& in) {
  // Weights of the overall score: technical 30 %, experience 30 %, education 20 % and the
  // tests 20 %, over the parts that exist (the missing parts' weight is shared out among
  // the others), rounded to one decimal.
  const std::pair<const std::optional<double>*, int> parts[] = {
      {&in.technical, 30}, {&in.experience, 30}, {&in.education, 20}, {&in.psych, 20}};
  double sum = 0;
  int weights = 0;
  for (const auto& [value, weight] : parts) {
    if (!*value) continue;
    sum += **value * weight;
    weights += weight;
  }
  auto nullable = [](const std::optional<double>& v) { return v ? json(*v) : json(nullptr); };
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
  if (results.is_array() && !results.empty()) {
    if (auto score = number_member(results[0], "autoComputedScore")) {
      excel = {{*score, text_member(results[0], "uploadedAt")}};
    }
  }
  if (questionnaire && excel) {
    return earlier(excel->second, questionnaire->second) ? questionnaire->first : excel->first;
  }
  if (questionnaire) return questionnaire->first;
  if (excel) return excel->first;
  return std::nullopt;
}

void refresh_metric_report(store::Application& a) {
  json stored = object_or_empty(a.metric_report);
  MetricInputs in{number_member(stored, "technicalSpecsScore"),
                  number_member(stored, "experienceScore"),
                  number_member(stored, "educationCareerScore"),
                  psych_score(a.psych_evaluation, a.excel_test_results),
                  text_member(stored, "fitVerdict"),
                  text_member(stored, "aiDetailedReport")};
  if (!in.technical && !in.experience && !in.education) {
    in.fit_verdict.clear();
    in.detailed_report.clear();
    if (!in.psych) return;
  }
  a.metric_report = metric_report(in).dump();
}

void inherit_person_assessment(store::Tx& tx, store::Application& a) {
  if (auto e = person_evaluation(tx, a.person_id)) {
    a.psych_evaluation = e->dump();
    refresh_metric_report(a);
  }
}

void unify_person_assessment(store::Tx& tx, int64_t person_id) {
  if (auto e = person_evaluation(tx, person_id)) write_person_evaluation(tx, person_id, *e);
}

// --- solved tests ---

TestScore score_answers(const std::vector<ItemToScore>& items) {
  TestScore s;
  int sum = 0;
  for (const auto& item : items) {
    s.rows.push_back(score_item(item));
    const auto& r = s.rows.back();
    sum += r.score;
    if (!trim(r.answer).empty()) ++s.answered;
    if (r.concrete) ++s.concrete;
  }
  s.total = static_cast<int>(items.size());
  s.score = s.total ? static_cast<int>(std::lround(static_cast<double>(sum) / s.total)) : 0;
  s.verdict = s.total > 0 && s.concrete == s.total ? "Resultados Concretos"
              : s.concrete > 0                     ? "Resultados Parciales"
                                                   : "Resultados Insuficientes";
  return s;
}

std::string upload_solved_test(Services& services, const Actor& actor, const SolvedTestUpload& in) {
  if (!in.candidate_id || trim(*in.candidate_id).empty()) {
    fail_validation("candidateId", "Elige a la persona evaluada.");
  }
  const documents::TestWorkbook wb = read_test_file({in.file_name, in.content});
  const bool answered = wb.has_answers();
  Settings settings;
  std::string position, test_name;
  std::optional<TestScore> preview;
  int64_t passing = 75;
  {
    auto tx = services.db.read();
    store::Application a = application_or_404(tx, in.candidate_id);
    UploadPlan plan = plan_upload(tx, wb, in);
    if (!answered && !plan.registers && !plan.adopts_items) {
      fail_validation("file",
                      "El archivo no trae respuestas para evaluar: completa la columna "
                      "«Respuesta» y vuelve a subirlo.");
    }
    if (plan.name.empty()) fail_validation("testName", "Indica el nombre de la prueba.");
    if (answered) preview = score_answers(plan.items);
    if (plan.test) {
      passing = plan.test->passing_score;
    } else if (wb.passing_score && *wb.passing_score >= 40 && *wb.passing_score <= 100) {
      passing = *wb.passing_score;
    }
    settings = read_settings(tx);
    position = position_name(tx, a.position_id);
    test_name = plan.name;
  }
  AiReply ai;
  if (preview) {
    ai = ask_ai(services, settings, upload_messages(*preview, test_name, passing, position),
                "analysis");
  }
  return apply_change(services, actor, [&](store::Tx& tx) {
    store::Application a = application_or_404(tx, in.candidate_id);
    UploadPlan plan = plan_upload(tx, wb, in);
    json extra = {{"registeredOnly", !answered}};
    store::CatalogTest test = plan.test.value_or(store::CatalogTest{});
    if (plan.registers || plan.adopts_items) {
      test = save_test(tx, wb, plan.name, in.file_name, plan.test);
    }
    extra["test"] = catalog_test_json(test);
    const std::string person = person_name(tx, a.person_id);
    if (!answered) {
      const size_t items = text_list(test.questions).size();
      extra["message"] = "Prueba «" + test.name + "» " +
                         (plan.registers ? "registrada en la base de pruebas"
                                         : "actualizada en la base de pruebas") +
                         " con " + std::to_string(items) +
                         " ítems. El archivo no trae respuestas: súbelo resuelto para obtener "
                         "el resultado.";
      return Change{
          {"test.upload",
           "Registró la prueba «" + test.name + "» desde " + in.file_name + " (sin respuestas)",
           "test",
           std::to_string(test.id),
           {{"candidateId", std::to_string(a.id)},
            {"fileName", in.file_name},
            {"registeredOnly", true}}},
          std::move(extra)};
    }
    const TestScore score = score_answers(plan.items);
    const std::string analysis = ai.text.value_or(upload_reading(score, test.passing_score));
    json result = result_json(score, plan, test.id, test.passing_score, in, actor, analysis,
                              ai.text ? ai.model : "");
    json results = json::parse(a.excel_test_results, nullptr, false);
    if (!results.is_array()) results = json::array();
    results.insert(results.begin(), result);
    a.excel_test_results = results.dump();
    refresh_metric_report(a);
    store::update_application_assessment(tx, a);
    extra["excelResult"] = result;
    if (!ai.failure.empty()) extra["aiWarning"] = ai_warning("analizar las respuestas", ai);
    return Change{{"test.upload",
                   "Evaluó el Excel «" + in.file_name + "» de " + person + " (" + test.name +
                       "): " + score.verdict + ", " + std::to_string(score.score) + "/100",
                   "candidate",
                   std::to_string(a.id),
                   {{"testId", std::to_string(test.id)},
                    {"fileName", in.file_name},
                    {"autoComputedScore", score.score},
                    {"concreteVerdict", score.verdict},
                    {"analysisSource", ai.text ? "ia" : "reglas"}}},
                  std::move(extra)};
  });
}

}  // namespace trevanto::server
