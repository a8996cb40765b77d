/*
 * Runs a background worker that classifies queued applications' CVs with the configured AI models,
 * one application at a time. start first runs store::requeue_interrupted in its own committed
 * transaction and then launches the thread. wake cuts the worker's wait short, and the destructor
 * stops and joins it. Each step claims the oldest queued application in a short write transaction,
 * marks it "Procesando" and copies what it needs into a Job. classify then asks the models with no
 * transaction open, reusing an answer kept for the same model, prompt version and text digest
 * unless a fresh one was requested. A second transaction writes the result only if the application
 * is still "Procesando". A usage limit that carries a retry time pauses the whole queue through
 * the aiPausedUntil setting.
 */
#include "domain/ai_queue.hpp"

#include <iostream>
#include <variant>

#include "ai/classification.hpp"
#include "ai/cv_text.hpp"
#include "base/clock.hpp"
#include "base/names.hpp"
#include "base/text.hpp"
#include "domain/ai_models.hpp"
#include "domain/ai_verdicts.hpp"
#include "domain/assessments.hpp"
#include "domain/audit.hpp"
#include "domain/settings.hpp"
#include "store/cv_store.hpp"
#include "store/store.hpp"

namespace trevanto::server::ai {

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// An idle, disabled or unconfigured queue looks again after one second; a step that did work looks
// again at once.
constexpr auto kPoll = 1000ms;
// The actor name recorded on each audit entry the queue writes.
const char* const kActor = "Cola de la IA";

// The default status "Sin texto" is the one kept when the CV has no readable text, because then no
// model is asked.
struct Outcome {
  std::string status;
  std::optional<Classification> classification;
  std::string model;
  std::string error;
  // The provider's answer; `reused` when it was kept from an earlier classification.
  std::optional<records::AiAnswer> answer;
  bool reused = false;
};

// An empty string counts as blank.
bool blank(const std::string& s) {
  return s.find_first_not_of(" \t\r\n\f\v") == std::string::npos;
}

bool empty_text(const std::optional<std::string>& v) {
  return !v || blank(*v);
}

// Parsing with exceptions off means stored text that is not valid JSON, or is not an array, counts
// as empty and may be overwritten.
bool empty_list(const std::string& stored) {
  auto j = json::parse(stored, nullptr, false);
  return !j.is_array() || j.empty();
}

// Fills what the person record lacks from what the CV said; never replaces a value.
void fill_person(records::Person& p, const json& found) {
  // A text field is filled only when it is absent or whitespace and the CV gave a non-blank
  // string. For example, an absent phone with "" from the CV stays absent.
  auto text = [&](std::optional<std::string>& field, const char* member) {
    if (empty_text(field) && found[member].is_string() &&
        !blank(found[member].get<std::string>())) {
      field = found[member].get<std::string>();
    }
  };
  auto list = [&](std::string& field, const char* member) {
    if (empty_list(field) && found[member].is_array() && !found[member].empty()) {
      field = found[member].dump();
    }
  };
  text(p.document_id, "documentId");
  text(p.email, "email");
  text(p.phone, "phone");
  text(p.origin_location, "originLocation");
  text(p.university, "university");
  text(p.career, "career");
  text(p.work_history_summary, "workHistorySummary");
  // Age is taken only as a whole number, while years worked accepts any number, such as 2.5.
  if (!p.age && found["age"].is_number_integer()) p.age = found["age"].get<int64_t>();
  if (!p.years_worked && found["yearsWorked"].is_number()) {
    p.years_worked = found["yearsWorked"].get<double>();
  }
  list(p.specifications, "specifications");
  list(p.languages, "languages");
  list(p.licenses, "licenses");
  if (blank(p.full_name) && found["fullName"].is_string()) {
    p.full_name = found["fullName"].get<std::string>();
  }
}

// The AI's scores with the tests' score the application already has.
json metric_report(const Classification& c, const std::string& verdict,
                   const records::Application& a) {
  // The report text is the reason, followed by the strengths and observations as JSON arrays when
  // they are not empty. The AI's three scores are combined with the psych score worked out from
  // the application's own test results.
  std::string report = c.reason;
  if (!c.strengths.empty()) report += "\nFortalezas: " + json(c.strengths).dump();
  if (!c.observations.empty()) report += "\nObservaciones: " + json(c.observations).dump();
  return server::metric_report({c.technical, c.experience, c.education,
                                psych_score(a.psych_evaluation, a.excel_test_results),
                                verdict == "Pre-aprobado" ? "Perfil adecuado para el puesto"
                                                          : "Perfil por debajo de lo requerido",
                                report});
}

}  // namespace

// A copy taken inside the claiming transaction, so classify can run the slow AI calls without
// holding a transaction. fresh comes from ai_fresh_requested and makes classify skip kept answers.
struct ClassificationQueue::Job {
  records::Application application;
  records::Position position;
  std::vector<records::Criterion> criteria;
  std::optional<records::CvFile> cv;
  Settings settings;
  bool fresh = false;
};

ClassificationQueue::ClassificationQueue(store::Database& db, const ServerConfig& config,
                                         const store::CvStore& files, Provider& provider)
    : db_(db), config_(config), files_(files), provider_(provider) {}

// stopping_ is set under the mutex so that run's wait predicate cannot miss it. The join must
// finish before the members that the worker uses are destroyed.
ClassificationQueue::~ClassificationQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void ClassificationQueue::start() {
  {
    // The requeue is committed before the thread starts, so the first step can already see those
    // applications.
    auto tx = db_.write();
    store::requeue_interrupted(tx);
    tx.commit();
  }
  thread_ = std::thread([this] { run(); });
}

// The flag is set under the lock, so a wake that arrives between the worker's step and its wait is
// still seen by the predicate instead of being lost.
void ClassificationQueue::wake() {
  {
    std::lock_guard lock(mutex_);
    woken_ = true;
  }
  cv_.notify_all();
}

// woken_ is cleared before each step, so a wake during a step triggers the next step at once. The
// lock is released while the step runs, so wake and the destructor never wait on AI calls. After
// an exception, next stays one poll ahead, so a step that keeps failing repeats once a second.
void ClassificationQueue::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    woken_ = false;
    lock.unlock();
    TimePoint next = now() + kPoll;
    try {
      next = step();
    } catch (const std::exception& e) {
      std::cerr << "cola de la IA: " << e.what() << "\n";
    }
    lock.lock();
    wait_until(cv_, lock, next, [this] { return stopping_ || woken_; });
  }
}

// Claims the oldest waiting application and classifies it; answers when to look next (now
// when there may be more).
TimePoint ClassificationQueue::step() {
  // While the queue is paused, it sleeps until the pause ends or one poll passes, whichever comes
  // first. An expired or unreadable pause is cleared by storing an empty JSON string.
  const TimePoint at = now();
  if (!provider_.configured()) return at + kPoll;
  Job job;
  {
    auto tx = db_.write();
    job.settings = read_settings(tx);
    if (!job.settings.ai_enabled) return at + kPoll;
    if (job.settings.ai_paused_until) {
      auto until = parse_iso(*job.settings.ai_paused_until);
      if (until && *until > at) return std::min(*until, at + kPoll);
      store::put_setting(tx, "aiPausedUntil", "\"\"");
    }
    auto id = store::next_queued_application(tx);
    if (!id) {
      // This commit keeps a cleared pause even when nothing is waiting.
      tx.commit();
      return at + kPoll;
    }
    job.application = *store::find_application(tx, *id);
    job.position =
        store::find_position(tx, job.application.position_id).value_or(records::Position{});
    // Only the criteria whose area matches the position's area are given to the model.
    for (auto& c : store::list_criteria(tx)) {
      if (c.area == job.position.area) job.criteria.push_back(std::move(c));
    }
    job.cv = store::find_application_cv(tx, *id);
    job.fresh = job.application.ai_fresh_requested;
    // The claim and the status change share one transaction. classify's final check relies on this
    // status to tell whether the application was changed while it was being classified.
    store::set_ai_status(tx, *id, "Procesando");
    tx.commit();
  }
  classify(job);
  return now();
}

// The model's context size sizes the CV text; without the list the chat call reports the
// real failure.
std::optional<int64_t> ClassificationQueue::context_length(const std::string& model) {
  try {
    for (const auto& m : provider_.models()) {
      if (m.id == model) return m.context_length;
    }
  } catch (const ProviderError&) {
  }
  return std::nullopt;
}

// The answer kept for these three, read again as a classification; none when it no longer
// reads as one.
std::optional<std::pair<records::AiAnswer, Classification>> ClassificationQueue::kept_answer(
    const std::string& model, const std::string& version, const std::string& digest) {
  auto tx = db_.read();
  auto kept = store::find_ai_answer(tx, model, version, digest);
  if (!kept) return std::nullopt;
  auto parsed = parse_classification(kept->content);
  auto* c = std::get_if<Classification>(&parsed);
  if (!c) return std::nullopt;
  return std::pair(std::move(*kept), std::move(*c));
}

void ClassificationQueue::classify(Job& job) {
  std::string text;
  if (job.cv && job.cv->text_content) {
    text = *job.cv->text_content;
  } else if (job.cv) {
    if (auto bytes = files_.read(job.cv->stored_path)) {
      text = cv_text(extension_of(job.cv->original_name), *bytes);
    }
  }

  // The first two definitions use the CV's kept text when there is some, and otherwise extract it
  // from the file; a missing CV or an unreadable file leaves the text empty.
  Outcome outcome{"Sin texto", std::nullopt, "", "", std::nullopt, false};
  std::optional<std::chrono::system_clock::time_point> pause;
  // The version and the digest are the keys of kept answers. They are computed for blank text too,
  // but only used when a model is asked.
  const std::string version = prompt_version(job.position, job.criteria);
  const std::string digest = input_sha256(text);
  if (!blank(text)) {
    // Each model in order: its kept answer to this prompt version and text, else its own.
    auto ask = [&](const std::string& model, std::string& problem) {
      if (!job.fresh) {
        if (auto kept = kept_answer(model, version, digest)) {
          outcome.answer = std::move(kept->first);
          outcome.reused = true;
          return std::optional(std::move(kept->second));
        }
      }
      auto messages = classification_messages(job.position, job.criteria, text,
                                              cv_budget(context_length(model)));
      std::string content = provider_.chat(model, messages);
      auto answer = parse_classification(content);
      if (auto* c = std::get_if<Classification>(&answer)) {
        outcome.answer = records::AiAnswer{model, version, digest, std::move(content), now_iso()};
        return std::optional(std::move(*c));
      }
      problem = "respuesta no válida (" + std::get<std::string>(answer) + ")";
      return std::optional<Classification>();
    };
    // A value means "Clasificado". A usage limit that carries a retry time becomes a queue pause.
    // Anything else becomes "Error IA" with each model's failure, for example "Ningún modelo pudo
    // clasificar el CV. m1: timeout."
    auto round = ask_models_in_order<Classification>(ai_model_order(job.settings), ask);
    if (round.value) {
      outcome.status = "Clasificado";
      outcome.classification = std::move(round.value);
      outcome.model = round.model;
    } else if (round.limit && round.limit->retry_at) {
      pause = round.limit->retry_at;
    } else {
      outcome.status = "Error IA";
      outcome.error = round.failures.empty()
                          ? "No hay modelos de IA configurados."
                          : "Ningún modelo pudo clasificar el CV. " + round.failure_text("") + ".";
    }
  }

  auto tx = db_.write();
  // Kept even when the application changed meanwhile: the answer holds for its three keys.
  if (outcome.answer && !outcome.reused) store::put_ai_answer(tx, *outcome.answer);
  auto current = store::find_application(tx, job.application.id);
  // If the application was deleted, or its status moved away from "Procesando" meanwhile, the
  // result is dropped. Only the new answer is kept.
  if (!current || current->ai_status != "Procesando") {
    tx.commit();
    return;
  }
  records::Application a = *current;
  // The pause is stored as an ISO date inside a JSON string, and the application goes back to "En
  // cola" so a later step takes it again.
  if (pause) {
    store::put_setting(tx, "aiPausedUntil", json(iso_utc(*pause)).dump());
    store::set_ai_status(tx, a.id, "En cola");
    tx.commit();
    return;
  }
  a.ai_status = outcome.status;
  a.ai_error = outcome.error.empty() ? std::nullopt : std::optional(outcome.error);
  std::string summary;
  auto person = store::find_person(tx, a.person_id);
  const std::string name = person ? person->full_name : "";
  if (outcome.classification) {
    const Classification& c = *outcome.classification;
    const std::string v = verdict(c.aptitude_score, job.settings.ai_preapprove_threshold);
    // The same kept answer given again (a retry) is the verdict already held, not a new one.
    const bool same_answer = outcome.reused && a.ai_verdict == v && a.ai_model == outcome.model &&
                             a.ai_prompt_version == version && a.ai_input_sha256 == digest &&
                             a.ai_classified_at == outcome.answer->answered_at;
    if (!same_answer) keep_earlier_verdict(a);
    a.ai_verdict = v;
    a.ai_aptitude_score = c.aptitude_score;
    a.ai_reason = c.reason;
    a.ai_strengths = json(c.strengths).dump();
    a.ai_observations = json(c.observations).dump();
    a.ai_applied_criteria = json(c.applied_criteria).dump();
    a.ai_model = outcome.model;
    // When the model answered: a kept answer keeps its date.
    a.ai_classified_at = outcome.answer->answered_at;
    a.ai_prompt_version = version;
    a.ai_input_sha256 = digest;
    a.ai_criteria = criteria_given(job.criteria);
    a.ai_fresh_requested = false;
    a.metric_report = metric_report(c, v, a).dump();
    // The person record only gains values here, and it is saved with its name normalised again.
    if (person) {
      fill_person(*person, c.person);
      store::update_person(tx, *person, normalised_name(person->full_name));
    }
    summary = "Clasificó a " + name + ": " + v + " (" + json(c.aptitude_score).dump() + ")" +
              (outcome.reused ? " con la respuesta guardada" : "");
  } else if (outcome.status == "Sin texto") {
    a.ai_verdict.reset();
    a.ai_aptitude_score.reset();
    a.ai_prompt_version.reset();
    a.ai_input_sha256.reset();
    a.ai_criteria = "[]";
    a.ai_fresh_requested = false;
    summary = "El CV de " + name + " no tiene texto legible";
  } else {
    summary = "No pudo clasificar a " + name;
  }
  store::update_application(tx, a);
  // The application, the person, the data-changed mark and the audit entry are committed together
  // in one transaction.
  store::mark_data_changed(tx, now_iso());
  record_anonymous_audit(
      tx, "", kActor,
      {"ai.classify",
       summary,
       "candidate",
       std::to_string(a.id),
       {{"aiStatus", a.ai_status},
        {"aiVerdict", a.ai_verdict ? json(*a.ai_verdict) : json(nullptr)},
        {"aiModel", outcome.model.empty() ? json(nullptr) : json(outcome.model)},
        {"aiPromptVersion", outcome.classification ? json(version) : json(nullptr)},
        {"aiInputSha256", outcome.classification ? json(digest) : json(nullptr)},
        {"reusedAnswer", outcome.reused},
        {"aiError", outcome.error.empty() ? json(nullptr) : json(outcome.error)}}});
  tx.commit();
}

}  // namespace trevanto::server::ai
