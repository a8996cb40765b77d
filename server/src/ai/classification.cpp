/*
 * Builds the prompt asking a model to score a CV against a position and the criteria taught for
 * its area, and validates the reply into a Classification. classification_messages joins the
 * position profile, the criteria and the trimmed CV cut to the byte count from cv_budget.
 * parse_classification strips a fence, parses, and runs problem_of, which demands exactly the
 * expected members at each level with the right kinds and ranges and reports the first problem as
 * Spanish text. verdict then turns the score into a label by threshold.
 */
#include "ai/classification.hpp"

#include <algorithm>
#include <set>

#include "base/text.hpp"

namespace trevanto::server::ai {

// The body of a Markdown code fence (``` or ```json), or the text itself.
std::string unfenced(std::string_view content) {
  std::string text = trim(content);
  // Only a fence that opens the trimmed text and also closes it counts; at least 6 characters are
  // needed so one ``` cannot serve as both ends.
  if (text.rfind("```", 0) != 0) return text;
  size_t line_end = text.find('\n');
  if (line_end == std::string::npos || text.size() < 6 || text.substr(text.size() - 3) != "```") {
    return text;
  }
  std::string tag = trim(std::string_view(text).substr(3, line_end - 3));
  if (!tag.empty() && tag != "json" && tag != "JSON") return text;
  // E.g. "```json\n{}\n```" has line_end 7 and size 14, so 3 characters from 8 are taken and
  // trimmed to "{}". The closing fence lies after the newline, so the length never goes below
  // zero.
  return trim(std::string_view(text).substr(line_end + 1, text.size() - 3 - line_end - 1));
}

std::string position_profile(const records::Position& p) {
  return "Puesto: " + p.name + "\nÁrea: " + p.area + "\nDescripción: " + p.description +
         "\nHabilidades requeridas: " + p.required_skills +
         "\nEspecificaciones técnicas: " + p.technical_specifications +
         "\nFormación: " + p.education_profile +
         "\nExperiencia mínima: " + std::to_string(p.min_years_experience) + " años";
}

namespace {

using nlohmann::json;

const std::set<std::string> kMembers = {"aptitudeScore",   "reason", "strengths", "observations",
                                        "appliedCriteria", "person", "scores"};
const std::set<std::string> kScoreMembers = {"technical", "experience", "education"};

enum class Kind { text, integer, number, text_list };
// The table's order decides which invalid person member is reported first.
const std::vector<std::pair<std::string, Kind>> kPersonMembers = {
    {"fullName", Kind::text},
    {"documentId", Kind::text},
    {"email", Kind::text},
    {"phone", Kind::text},
    {"age", Kind::integer},
    {"originLocation", Kind::text},
    {"university", Kind::text},
    {"career", Kind::text},
    {"yearsWorked", Kind::number},
    {"specifications", Kind::text_list},
    {"languages", Kind::text_list},
    {"licenses", Kind::text_list},
    {"workHistorySummary", Kind::text}};

const char* const kInstructions =
    R"(Eres un analista de selección de personal de una empresa minera.
Evalúa el CV frente al perfil del puesto y los criterios enseñados por el equipo de RR. HH.
Responde solo con un objeto JSON, sin texto adicional, con exactamente estos miembros:
{
  "aptitudeScore": número de 0 a 100,
  "reason": texto breve que explica la evaluación,
  "strengths": [textos],
  "observations": [textos],
  "appliedCriteria": [textos: los criterios del puesto que aplicaste],
  "person": {"fullName", "documentId", "email", "phone", "age", "originLocation", "university",
             "career", "yearsWorked", "specifications", "languages", "licenses",
             "workHistorySummary"} con los datos que el CV dice (null cuando no los dice;
             age entero, yearsWorked número, specifications/languages/licenses listas de textos),
  "scores": {"technical": 0-100, "experience": 0-100, "education": 0-100}
}
No inventes datos que el CV no contiene.)";

// Both ends count as scores, so 0 and 100 pass, while 100.5 and -1 fail.
bool is_score(const json& v) {
  return v.is_number() && v.get<double>() >= 0 && v.get<double>() <= 100;
}

bool is_text_list(const json& v) {
  return v.is_array() &&
         std::all_of(v.begin(), v.end(), [](const json& e) { return e.is_string(); });
}

// Every required name is checked before any extra one is looked for, and the where prefix gives
// the path, e.g. "falta «scores.education»".
std::optional<std::string> exact_members(const json& object, const std::set<std::string>& names,
                                         const std::string& where) {
  for (const auto& name : names) {
    if (!object.contains(name)) return "falta «" + where + name + "»";
  }
  for (const auto& [name, value] : object.items()) {
    if (!names.contains(name)) return "sobra «" + where + name + "»";
  }
  return std::nullopt;
}

bool person_value_fits(const json& v, Kind kind) {
  // Null fits every kind, matching the instructions' request for null when the CV does not give a
  // value.
  if (v.is_null()) return true;
  switch (kind) {
    case Kind::text:
      return v.is_string();
    case Kind::integer:
      // Age must be a whole number from 0 to 129; yearsWorked below accepts integers too, from 0
      // up to but not including 80.
      return v.is_number_integer() && v.get<int64_t>() >= 0 && v.get<int64_t>() < 130;
    case Kind::number:
      return v.is_number() && v.get<double>() >= 0 && v.get<double>() < 80;
    case Kind::text_list:
      return is_text_list(v);
  }
  return false;
}

std::optional<std::string> person_problem(const json& person) {
  if (!person.is_object()) return "«person» no es un objeto";
  std::set<std::string> names;
  for (const auto& [name, kind] : kPersonMembers) names.insert(name);
  if (auto problem = exact_members(person, names, "person.")) return problem;
  for (const auto& [name, kind] : kPersonMembers) {
    if (!person_value_fits(person[name], kind)) return "«person." + name + "» no es válido";
  }
  return std::nullopt;
}

// Checks run in a fixed order and return the first failure, so a reply with both a bad score and a
// bad person only reports the score.
std::optional<std::string> problem_of(const json& j) {
  if (!j.is_object()) return "la respuesta no es un objeto JSON";
  if (auto problem = exact_members(j, kMembers, "")) return problem;
  if (!is_score(j["aptitudeScore"])) return "«aptitudeScore» no está entre 0 y 100";
  if (!j["reason"].is_string() || trim(j["reason"].get<std::string>()).empty()) {
    return "«reason» no es un texto";
  }
  for (const char* list : {"strengths", "observations", "appliedCriteria"}) {
    if (!is_text_list(j[list])) return std::string("«") + list + "» no es una lista de textos";
  }
  if (auto problem = person_problem(j["person"])) return problem;
  if (!j["scores"].is_object()) return "«scores» no es un objeto";
  if (auto problem = exact_members(j["scores"], kScoreMembers, "scores.")) return problem;
  for (const auto& name : kScoreMembers) {
    if (!is_score(j["scores"][name])) return "«scores." + name + "» no está entre 0 y 100";
  }
  return std::nullopt;
}

std::string criteria_text(const std::vector<records::Criterion>& criteria) {
  if (criteria.empty()) return "Criterios enseñados para el área: ninguno.";
  std::string out = "Criterios enseñados para el área:";
  for (const auto& c : criteria) {
    // E.g. weight "alta", title "Licencia" and rule "A2" give "- [alta] Licencia: A2", followed by
    // "(corrección…)" when the criterion corrects an earlier assumption.
    out += "\n- [" + c.weight + "] " + c.title + ": " + c.rule;
    if (c.is_correction) {
      out += " (corrección";
      if (c.wrong_assumption) out += "; la IA supuso antes: " + *c.wrong_assumption;
      out += ")";
    }
  }
  return out;
}

}  // namespace

std::string classification_prompt(const records::Position& position,
                                  const std::vector<records::Criterion>& criteria) {
  // Unlike classification_messages, this puts the instructions, the profile and the criteria into
  // one text and carries no CV.
  return std::string(kInstructions) + "\n\n" + position_profile(position) + "\n\n" +
         criteria_text(criteria);
}

json classification_messages(const records::Position& position,
                             const std::vector<records::Criterion>& criteria,
                             std::string_view cv_text, size_t max_cv_chars) {
  const std::string user = position_profile(position) + "\n\n" + criteria_text(criteria) +
                           "\n\nTexto del CV:\n" + cut_utf8(trim(cv_text), max_cv_chars);
  return json::array(
      {{{"role", "system"}, {"content", kInstructions}}, {{"role", "user"}, {"content", user}}});
}

// With no context length, 29768 tokens give 89304 bytes, which is clamped to 60000; 4096 tokens
// give 3288 bytes, which is raised to 4000; 16000 tokens give 39000 bytes.
size_t cv_budget(std::optional<int64_t> context_length) {
  // About three bytes of Spanish text per token; 3,000 tokens for instructions and answer.
  const int64_t tokens = context_length.value_or(32768) - 3000;
  return static_cast<size_t>(std::clamp<int64_t>(tokens * 3, 4000, 60000));
}

std::variant<Classification, std::string> parse_classification(std::string_view content) {
  json j = json::parse(unfenced(content), nullptr, false);
  if (j.is_discarded()) return std::string("la respuesta no es JSON");
  if (auto problem = problem_of(j)) return *problem;
  // problem_of has already checked every kind, so none of these conversions can fail; person is
  // kept as raw JSON, nulls included.
  Classification c;
  c.aptitude_score = j["aptitudeScore"].get<double>();
  c.reason = trim(j["reason"].get<std::string>());
  c.strengths = j["strengths"].get<std::vector<std::string>>();
  c.observations = j["observations"].get<std::vector<std::string>>();
  c.applied_criteria = j["appliedCriteria"].get<std::vector<std::string>>();
  c.person = j["person"];
  c.technical = j["scores"]["technical"].get<double>();
  c.experience = j["scores"]["experience"].get<double>();
  c.education = j["scores"]["education"].get<double>();
  return c;
}

std::string verdict(double aptitude_score, int64_t threshold) {
  // A score equal to the threshold passes: 70 with threshold 70 is "Pre-aprobado", while 69.9 is
  // "Pre-denegado".
  return aptitude_score >= static_cast<double>(threshold) ? "Pre-aprobado" : "Pre-denegado";
}

}  // namespace trevanto::server::ai
