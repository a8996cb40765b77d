/*
 * Builds the chat messages that ask a language model either for a structured report on one
 * application or for an answer to a recruiter's question, and checks what the model sends back.
 * Both message builders share context_text, which joins the position profile, the person's
 * details, the application's decision and scores, and the trimmed CV cut to a byte budget; the
 * helpers skip absent, blank or unparsable fields so the prompt holds only known data.
 * parse_report and parse_answer first strip a code fence through unfenced, then parse the JSON.
 */
#include "ai/assistant.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "ai/classification.hpp"
#include "base/text.hpp"

namespace trevanto::server::ai {

namespace {

using nlohmann::json;

// Older turns of a long conversation are left out so the CV and the question still fit.
constexpr size_t kHistoryMessages = 20;

const char* const kReportInstructions =
    R"(Eres un asesor de selección de personal de una empresa minera.
Con los datos del candidato, su clasificación, sus evaluaciones y su CV, escribe un informe
para el reclutador. Responde solo con un objeto JSON, sin texto adicional, con exactamente estos
miembros:
{
  "recommendation": texto: una recomendación concreta en una frase (contratar, entrevistar,
                    descartar…, y por qué),
  "concreteSummary": texto: un resumen del perfil en dos o tres frases,
  "strengths": [textos: fortalezas frente al puesto],
  "watchouts": [textos: alertas o dudas que conviene verificar]
}
Básate solo en los datos dados; no inventes datos que no aparecen.)";

const char* const kQuestionInstructions =
    R"(Eres un asesor de selección de personal de una empresa minera. El reclutador te hace
preguntas sobre un candidato. Responde en español, claro y breve, basándote solo en los datos
del candidato, su clasificación, sus evaluaciones y su CV; si los datos no bastan, dilo.
Responde solo con un objeto JSON, sin texto adicional: {"answer": texto de tu respuesta})";

// Yields the fallback both when the text is absent and when it is not valid JSON; parsing with
// exceptions off gives a discarded value instead of throwing, so a malformed stored field never
// stops a prompt from being built.
json parsed_or(const std::optional<std::string>& text, json fallback) {
  if (!text) return fallback;
  json j = json::parse(*text, nullptr, false);
  return j.is_discarded() ? fallback : j;
}

// Adds the line only when the value is present and not just whitespace; the value itself goes in
// untrimmed.
void line(std::string& out, const char* label, const std::optional<std::string>& value) {
  if (value && !trim(*value).empty()) out += std::string("\n") + label + ": " + *value;
}

// The field holds a JSON list as text; non-string items are skipped, so ["B", 3, "C"] gives
// "label: B; C", and a list with no strings adds nothing.
void list_line(std::string& out, const char* label, const std::string& json_list) {
  json j = parsed_or(json_list, json::array());
  if (!j.is_array() || j.empty()) return;
  std::string joined;
  for (const auto& item : j) {
    if (item.is_string()) joined += (joined.empty() ? "" : "; ") + item.get<std::string>();
  }
  if (!joined.empty()) out += std::string("\n") + label + ": " + joined;
}

// Rounds to one decimal through JSON's number printing, e.g. 4.06 becomes 40.6, rounds to 41, and
// prints as 4.1.
std::string number_text(double v) {
  json j = std::round(v * 10) / 10;
  return j.dump();
}

std::string person_text(const records::Person& p) {
  std::string out = "Candidato: " + p.full_name;
  line(out, "Documento", p.document_id);
  // Tests presence, not value, so an age of 0 is still printed.
  if (p.age) out += "\nEdad: " + std::to_string(*p.age);
  line(out, "Procedencia", p.origin_location);
  line(out, "Universidad", p.university);
  line(out, "Carrera", p.career);
  if (p.years_worked) out += "\nAños de experiencia: " + number_text(*p.years_worked);
  list_line(out, "Especificaciones", p.specifications);
  list_line(out, "Idiomas", p.languages);
  list_line(out, "Licencias", p.licenses);
  line(out, "Trayectoria", p.work_history_summary);
  return out;
}

std::string application_text(const CandidateFile& f) {
  const records::Application& a = f.application;
  std::string out = "Postulación: fuente " + f.source_name + ", registrada el " + a.created_at +
                    ", decisión actual «" + a.decision + "»";
  // Empty notes are skipped, but whitespace-only notes are still printed.
  if (a.manager_notes && !a.manager_notes->empty())
    out += "\nNota del reclutador: " + *a.manager_notes;
  out += "\nClasificación IA: " + a.ai_status;
  if (a.ai_verdict) out += ", " + *a.ai_verdict;
  if (a.ai_aptitude_score) out += " (" + number_text(*a.ai_aptitude_score) + "/100)";
  line(out, "Motivo de la IA", a.ai_reason);
  list_line(out, "Fortalezas según la IA", a.ai_strengths);
  list_line(out, "Observaciones de la IA", a.ai_observations);
  // Only the five listed keys with numeric values are printed, in this fixed order and each
  // followed by ";"; an object holding none of them still leaves a bare "Puntajes:" heading.
  json metrics = parsed_or(a.metric_report, json::object());
  if (metrics.is_object() && !metrics.empty()) {
    out += "\nPuntajes:";
    for (const auto& [key, label] :
         std::vector<std::pair<const char*, const char*>>{{"technicalSpecsScore", "técnico"},
                                                          {"experienceScore", "experiencia"},
                                                          {"educationCareerScore", "formación"},
                                                          {"psychScore", "pruebas"},
                                                          {"overallScore", "global"}}) {
      if (metrics.contains(key) && metrics[key].is_number()) {
        out += std::string(" ") + label + " " + number_text(metrics[key].get<double>()) + ";";
      }
    }
  }
  json psych = parsed_or(a.psych_evaluation, json::object());
  // Only an evaluation whose status is exactly "Completada" is described; a missing status reads
  // as "" and adds nothing.
  if (psych.is_object() && psych.value("status", "") == "Completada") {
    out += "\nEvaluación psicolaboral completada";
    if (psych.contains("averageScore") && psych["averageScore"].is_number()) {
      out += ": promedio " + number_text(psych["averageScore"].get<double>()) + "/100";
    }
    if (psych.contains("aptitudeLevel") && psych["aptitudeLevel"].is_string()) {
      out += ", " + psych["aptitudeLevel"].get<std::string>();
    }
  }
  return out;
}

// When the trimmed CV is empty, a placeholder stands in its place, so the model is told the text
// is unreadable instead of seeing an empty section.
std::string context_text(const CandidateFile& f, size_t max_cv_chars) {
  std::string cv = trim(f.cv_text);
  return position_profile(f.position) + "\n\n" + person_text(f.person) + "\n" +
         application_text(f) + "\n\nTexto del CV:\n" +
         (cv.empty() ? std::string("(sin texto legible)") : cut_utf8(cv, max_cv_chars));
}

bool is_text_list(const json& v) {
  return v.is_array() &&
         std::all_of(v.begin(), v.end(), [](const json& e) { return e.is_string(); });
}

}  // namespace

json report_messages(const CandidateFile& file, size_t max_cv_chars) {
  return json::array({{{"role", "system"}, {"content", kReportInstructions}},
                      {{"role", "user"}, {"content", context_text(file, max_cv_chars)}}});
}

json question_messages(const CandidateFile& file,
                       const std::optional<records::AiConversation>& conversation,
                       const std::string& question, size_t max_cv_chars) {
  // The question context is the report context plus, when one was saved, the earlier structured
  // report.
  std::string context = context_text(file, max_cv_chars);
  if (conversation && conversation->structured_report) {
    context += "\n\nInforme IA anterior: " + *conversation->structured_report;
  }
  json messages = json::array({{{"role", "system"}, {"content", kQuestionInstructions}},
                               {{"role", "user"}, {"content", context}}});
  if (conversation) {
    const auto& all = conversation->messages;
    // Keeps only the last 20 stored messages: with 25, first is 5 and messages 5 to 24 are sent.
    // Any role other than "user" is sent as "assistant", and the new question always comes last.
    size_t first = all.size() > kHistoryMessages ? all.size() - kHistoryMessages : 0;
    for (size_t i = first; i < all.size(); ++i) {
      messages.push_back(
          {{"role", all[i].role == "user" ? "user" : "assistant"}, {"content", all[i].content}});
    }
  }
  messages.push_back({{"role", "user"}, {"content", question}});
  return messages;
}

std::variant<json, std::string> parse_report(std::string_view content) {
  json j = json::parse(unfenced(content), nullptr, false);
  if (j.is_discarded()) return std::string("la respuesta no es JSON");
  if (!j.is_object()) return std::string("la respuesta no es un objeto JSON");
  const std::set<std::string> members = {"recommendation", "concreteSummary", "strengths",
                                         "watchouts"};
  // Missing members are reported before extra ones, and the set is walked in sorted order, so the
  // first missing name alphabetically is the one named.
  for (const auto& name : members) {
    if (!j.contains(name)) return "falta «" + name + "»";
  }
  for (const auto& [name, value] : j.items()) {
    if (!members.contains(name)) return "sobra «" + name + "»";
  }
  // recommendation must be non-blank, while concreteSummary may be an empty string; both are
  // stored trimmed in the returned object.
  if (!j["recommendation"].is_string() || trim(j["recommendation"].get<std::string>()).empty()) {
    return std::string("«recommendation» no es un texto");
  }
  if (!j["concreteSummary"].is_string()) return std::string("«concreteSummary» no es un texto");
  for (const char* list : {"strengths", "watchouts"}) {
    if (!is_text_list(j[list])) return std::string("«") + list + "» no es una lista de textos";
  }
  j["recommendation"] = trim(j["recommendation"].get<std::string>());
  j["concreteSummary"] = trim(j["concreteSummary"].get<std::string>());
  return j;
}

std::variant<std::string, std::monostate> parse_answer(std::string_view content) {
  std::string text = unfenced(content);
  json j = json::parse(text, nullptr, false);
  if (j.is_object()) {
    if (j.contains("answer") && j["answer"].is_string() &&
        !trim(j["answer"].get<std::string>()).empty()) {
      return trim(j["answer"].get<std::string>());
    }
    return std::monostate{};
  }
  // A reply that is not JSON at all is taken as the answer itself, already trimmed by unfenced;
  // JSON that is not an object, such as a bare number, and an empty reply both give monostate.
  if (j.is_discarded() && !text.empty()) return text;
  return std::monostate{};
}

}  // namespace trevanto::server::ai
