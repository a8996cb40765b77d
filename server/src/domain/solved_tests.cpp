/*
 * Scores a solved test workbook sent for a candidate and stores the result first in the
 * application's list of test results. upload_solved_test reads the file and plans the upload twice
 * with plan_upload. The first plan runs in a read transaction to validate and to score a preview
 * for the AI prompt. The second runs inside apply_change, so what is written follows the database
 * at write time. plan_upload finds the catalogue test, decides whether the file registers a test
 * or fills one, and pairs questions with the file's answers through answers_for. score_answers
 * turns those pairs into item scores, an average and a verdict, and upload_reading stands in when
 * the AI gives no text.
 */
#include "domain/solved_tests.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>

#include "base/clock.hpp"
#include "base/json_text.hpp"
#include "base/names.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "domain/ai_text.hpp"
#include "domain/assessments.hpp"
#include "domain/change.hpp"
#include "domain/errors.hpp"
#include "domain/organisation.hpp"
#include "domain/settings.hpp"
#include "domain/snapshot.hpp"
#include "domain/test_catalog.hpp"
#include "store/store.hpp"

namespace trevanto::server {

namespace {

using nlohmann::json;

// Parsing runs with exceptions off, so unparsable or non-array text gives an empty list. A
// non-string element becomes an empty string, which keeps each position aligned with the answer
// key read the same way.
std::vector<std::string> text_list(const std::string& stored) {
  auto j = json::parse(stored, nullptr, false);
  std::vector<std::string> out;
  if (!j.is_array()) return out;
  for (const auto& v : j) out.push_back(v.is_string() ? v.get<std::string>() : "");
  return out;
}

// Answers that say nothing, as `normalised_name` leaves them.
const std::set<std::string> kVague = {"no se", "nose", "no lo se", "ninguno",   "ninguna",
                                      "n a",   "na",   "no",       "no aplica", "no recuerdo",
                                      "x",     "nada", "ns",       "nc",        "no sabe"};

// Splits the normalised text on whitespace, so words are compared in the same form score_item uses
// for whole answers.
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
  // Score and concrete start at 0 and false, so a blank answer returns unscored and not concrete.
  ScoredItem out{in.item, in.answer, 0, false};
  const std::string answer = normalised_name(in.answer);
  if (answer.empty()) return out;
  const std::string key = normalised_name(in.expected);
  if (!key.empty()) {
    const auto answer_words = words_of(in.answer);
    // Padding both sides with spaces makes the key match only as whole words: key "b" is found in
    // " a b c " but not in " ab ". A one-character key also counts when it is the answer's first
    // word, as an option letter would be.
    if (answer == key || (" " + answer + " ").find(" " + key + " ") != std::string::npos ||
        (key.size() == 1 && !answer_words.empty() && answer_words.front() == key)) {
      out.score = 100;
    } else {
      std::set<std::string> have(answer_words.begin(), answer_words.end());
      // Expected words under three letters without a figure are skipped. Example: expected "talud
      // de 45 grados" wants "talud", "45" and "grados"; an answer holding "talud" and "45" scores
      // lround(100 × 2 / 3) = 67 and is concrete.
      int wanted = 0, found = 0;
      for (const auto& w : words_of(in.expected)) {
        if (w.size() < 3 && !has_digit(w)) continue;
        ++wanted;
        if (have.contains(w)) ++found;
      }
      // When no expected word qualifies, as with key "si" against the answer "no", the score is 0
      // rather than a division by zero.
      out.score = wanted ? static_cast<int>(std::lround(100.0 * found / wanted)) : 0;
    }
  } else if (kVague.contains(answer)) {
    // Vague answers get 10, below the 60 needed, so they never count as concrete.
    out.score = 10;
  } else {
    const size_t n = words_of(in.answer).size();
    // Example: a five-word answer gets 65, or 75 with a figure; the top band, 90 + 10, reaches the
    // cap of 100 exactly.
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
  // `used` keeps each file row answering at most one question, and `done` skips questions already
  // matched in later passes. A question nothing matches keeps an empty answer.
  std::vector<std::string> answers(questions.size());
  std::vector<bool> used(items.size(), false);
  std::vector<bool> done(questions.size(), false);
  auto take = [&](size_t q, size_t i) {
    answers[q] = items[i].answer;
    used[i] = done[q] = true;
  };
  // First pass: the first unused row whose normalised text equals the question's.
  for (size_t q = 0; q < questions.size(); ++q) {
    const std::string text = normalised_name(questions[q]);
    for (size_t i = 0; i < items.size(); ++i) {
      if (!used[i] && normalised_name(items[i].text) == text) {
        take(q, i);
        break;
      }
    }
  }
  // Second pass, for questions still open: a row whose number equals the question's 1-based
  // position.
  for (size_t q = 0; q < questions.size(); ++q) {
    for (size_t i = 0; i < items.size() && !done[q]; ++i) {
      if (!used[i] && items[i].number == static_cast<int64_t>(q + 1)) take(q, i);
    }
  }
  // Last pass, only when counts agree: question q takes row q if both are still free.
  if (items.size() == questions.size()) {
    for (size_t q = 0; q < questions.size(); ++q) {
      if (!done[q] && !used[q]) take(q, q);
    }
  }
  return answers;
}

// What an upload does, worked out the same way to ask the AI and to write.
struct UploadPlan {
  std::optional<records::CatalogTest> test;  // the catalogue's, when it has it
  std::string name;
  bool registers = false;     // a new test from the file
  bool adopts_items = false;  // a test without items takes the file's
  // One entry per question, in question order, with its matched answer and expected answer.
  std::vector<ItemToScore> items;
};

UploadPlan plan_upload(store::Tx& tx, const documents::TestWorkbook& wb,
                       const SolvedTestUpload& in) {
  UploadPlan plan;
  // An id that doesn't parse, or isn't in the catalogue, falls through to the name lookups.
  if (auto id = in.test_id ? parse_id(*in.test_id) : std::nullopt) {
    plan.test = store::find_catalog_test(tx, *id);
  }
  const std::string chosen = trim(repaired_utf8(in.test_name.value_or("")));
  // Lookup order: by id, then by the name chosen on screen, then by the name written in the
  // workbook.
  if (!plan.test && !chosen.empty()) plan.test = find_test_by_name(tx, chosen);
  if (!plan.test) plan.test = find_test_by_name(tx, wb.name);
  plan.registers = !plan.test;
  // Name preference: the catalogue test's name, else the chosen name, else the workbook's trimmed
  // name.
  plan.name = plan.test ? plan.test->name : !chosen.empty() ? chosen : trim(wb.name);
  std::vector<std::string> questions, key;
  if (plan.test) {
    questions = text_list(plan.test->questions);
    key = text_list(plan.test->answer_key);
  }
  // When the catalogue test has no questions, or there is no test, the file's items become the
  // questions and the key. adopts_items is set only for an existing test, since a missing one
  // already registers.
  if (questions.empty() && !wb.items.empty()) {
    plan.adopts_items = plan.test.has_value();
    for (const auto& item : wb.items) {
      questions.push_back(item.text);
      key.push_back(item.expected);
    }
  }
  auto answers = answers_for(questions, wb.items);
  for (size_t i = 0; i < questions.size(); ++i) {
    // A question beyond the key gets an empty expected answer, so score_item scores it by length
    // instead.
    plan.items.push_back({questions[i], answers[i], i < key.size() ? key[i] : ""});
  }
  return plan;
}

const char* const kUploadInstructions =
    "Eres evaluador técnico de una empresa minera. Analiza las respuestas de una prueba "
    "resuelta por un postulante: qué demuestra, qué falta y si sus resultados son concretos. "
    "Sé breve, de cuatro a seis oraciones, y no inventes datos. Responde solo con un objeto "
    "JSON: {\"analysis\": texto}.";

std::string upload_prompt(const TestScore& s, const std::string& test, int64_t passing,
                          const std::string& position) {
  std::string user = "Prueba: " + test + "\nPuesto al que postula: " + position +
                     "\nPuntaje automático: " + std::to_string(s.score) + "/100 (mínimo " +
                     std::to_string(passing) + ")\nVeredicto automático: " + s.verdict +
                     "\nÍtems:\n";
  // At most 60 items go into the prompt, with item text cut to 400 and answers to 600 by
  // `shortened`.
  for (size_t i = 0; i < s.rows.size() && i < 60; ++i) {
    const auto& r = s.rows[i];
    user += std::to_string(i + 1) + ". " + shortened(r.item, 400) +
            "\n   Respuesta: " + (r.answer.empty() ? "(sin respuesta)" : shortened(r.answer, 600)) +
            "\n   Puntaje: " + std::to_string(r.score) + "/100\n";
  }
  return user;
}

// Rule-based text used when the AI returns none. Example: items 2 and 5 not concrete give "… Ítems
// sin respuesta concreta: 2, 5.", listing at most ten.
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

// aiModel is written as null when the model name is empty, which the caller passes when the
// analysis came from rules.
json result_json(const TestScore& s, const UploadPlan& plan, int64_t test_id, int64_t passing,
                 const SolvedTestUpload& in, const Actor& actor, const std::string& analysis,
                 const std::string& model) {
  json rows = json::array();
  for (const auto& r : s.rows) {
    // Every result travels in each snapshot: long texts are cut there, scored whole.
    rows.push_back({{"item", shortened(r.item, 600)},
                    {"answer", shortened(r.answer, 1500)},
                    {"score", r.score},
                    {"concrete", r.concrete}});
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

// `answered` counts answers that aren't blank after trimming, while `concrete` comes from each
// item's score.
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
  // Rounded mean of item scores. Example: 100, 67 and 40 give lround(207 / 3) = 69, with two of
  // three concrete, so "Resultados Parciales". No items give 0 and "Resultados Insuficientes".
  s.score = s.total ? static_cast<int>(std::lround(static_cast<double>(sum) / s.total)) : 0;
  s.verdict = s.total > 0 && s.concrete == s.total ? "Resultados Concretos"
              : s.concrete > 0                     ? "Resultados Parciales"
                                                   : "Resultados Insuficientes";
  return s;
}

// Three phases: a read transaction validates and scores a preview, the AI is asked with no
// transaction open, then apply_change plans again and writes.
std::string upload_solved_test(Services& services, const Actor& actor, const SolvedTestUpload& in) {
  if (!in.candidate_id || trim(*in.candidate_id).empty()) {
    fail_validation("candidateId", "Elige a la persona evaluada.");
  }
  const documents::TestWorkbook wb = read_test_file({in.file_name, in.content});
  const bool answered = wb.has_answers();
  Settings settings;
  std::string position, test_name;
  std::optional<TestScore> preview;
  // The default of 75 is replaced by the catalogue test's passing score, or else by the workbook's
  // when it lies between 40 and 100.
  int64_t passing = 75;
  {
    auto tx = services.db.read();
    records::Application a = candidate_or_404(tx, in.candidate_id);
    UploadPlan plan = plan_upload(tx, wb, in);
    // A file without answers is refused unless it registers a new test or fills an existing test
    // that has no items.
    if (!answered && !plan.registers && !plan.adopts_items) {
      fail_validation("file",
                      "El archivo no trae respuestas para evaluar: completa la columna "
                      "«Respuesta» y vuelve a subirlo.");
    }
    if (plan.name.empty()) fail_validation("testName", "Indica el nombre de la prueba.");
    // The preview only feeds the AI prompt; the stored score is computed again from the second
    // plan.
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
  AiText ai;
  if (preview) {
    ai = ask_ai_text(services, settings, kUploadInstructions,
                     upload_prompt(*preview, test_name, passing, position), "analysis");
  }
  // Planning again here uses the write transaction's data, so a test registered in between is
  // found rather than registered twice. The AI text still comes from the preview.
  return apply_change(services, actor, [&](store::Tx& tx) {
    records::Application a = candidate_or_404(tx, in.candidate_id);
    UploadPlan plan = plan_upload(tx, wb, in);
    json extra = {{"registeredOnly", !answered}};
    // When nothing is saved, the catalogue test is present, since a missing one always sets
    // `registers`.
    records::CatalogTest test = plan.test.value_or(records::CatalogTest{});
    if (plan.registers || plan.adopts_items) {
      test = save_test(tx, wb, plan.name, in.file_name, plan.test);
    }
    extra["test"] = catalog_test_json(test);
    const std::string person = person_name(tx, a.person_id);
    // Registration only: the change is logged against the test, not the candidate, and no result
    // is stored.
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
    // Without AI text, the rule-based reading is used, judged against the test's own passing
    // score.
    const std::string analysis = ai.text.value_or(upload_reading(score, test.passing_score));
    json result = result_json(score, plan, test.id, test.passing_score, in, actor, analysis,
                              ai.text ? ai.model : "");
    // Stored results that don't parse as an array start a fresh array; the new result goes first.
    json results = json::parse(a.excel_test_results, nullptr, false);
    if (!results.is_array()) results = json::array();
    results.insert(results.begin(), result);
    a.excel_test_results = json_text(results);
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
