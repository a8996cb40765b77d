/*
 * Builds the data for the recruitment reports and turns it into downloadable Word and CSV
 * documents. Lists are read once from store::Tx. They are indexed by id in hash maps of pointers
 * into those vectors, and then combined into candidate, source, requirement and decision rows.
 * read_recruitment_report puts all of these, plus the KPIs and the candidates ranked by score,
 * into one RecruitmentReport stamped with a single time. Each exported Document carries its file
 * name, content type, body and an audit event for the download.
 */
#include "domain/reports.hpp"

#include <algorithm>
#include <chrono>
#include <unordered_map>

#include "base/clock.hpp"
#include "documents/csv_reports.hpp"
#include "documents/word_report.hpp"
#include "domain/errors.hpp"
#include "domain/kpis.hpp"
#include "domain/organisation.hpp"
#include "store/store.hpp"

namespace trevanto::server {

namespace {

using nlohmann::json;

// Fixed row order for decision_rows; each of these four gets a row even when its count is zero.
const char* const kDecisions[] = {"Pendiente de revisión", "Aprobado", "Rechazado", "Contratado"};

// Absent text, malformed JSON and JSON that is not an object all give an empty object, because
// parsing does not throw here.
json object_or_empty(const std::optional<std::string>& text) {
  if (text) {
    auto j = json::parse(*text, nullptr, false);
    if (j.is_object()) return j;
  }
  return json::object();
}

// Anything that is not a JSON array gives an empty list, and elements that are not strings are
// skipped.
std::vector<std::string> text_list(const std::string& text) {
  std::vector<std::string> out;
  auto j = json::parse(text, nullptr, false);
  if (!j.is_array()) return out;
  for (const auto& item : j) {
    if (item.is_string()) out.push_back(item.get<std::string>());
  }
  return out;
}

// Returns the first element only when it is an object; an empty, malformed or differently shaped
// list gives an empty object.
json first_of(const std::string& list_text) {
  auto j = json::parse(list_text, nullptr, false);
  if (j.is_array() && !j.empty() && j.front().is_object()) return j.front();
  return json::object();
}

// The map holds pointers into `records`, so that vector must outlive the map and stay unchanged.
// When ids repeat, the last record wins.
template <class T>
std::unordered_map<int64_t, const T*> by_id(const std::vector<T>& records) {
  std::unordered_map<int64_t, const T*> out;
  for (const auto& r : records) out[r.id] = &r;
  return out;
}

template <class T>
std::string name_of(const std::unordered_map<int64_t, const T*>& map, int64_t id,
                    std::string T::*member) {
  auto it = map.find(id);
  return it != map.end() ? it->second->*member : "";
}

std::vector<ReportCandidate> report_candidates(
    store::Tx& tx, const std::vector<records::Application>& applications,
    const std::vector<records::Requirement>& requirements) {
  // The lists are kept as locals because the by_id maps point into them for the whole loop.
  const auto persons = store::list_persons(tx);
  const auto positions = store::list_positions(tx);
  const auto sources = store::list_sources(tx);
  const auto person = by_id(persons);
  const auto position = by_id(positions);
  const auto source = by_id(sources);
  const auto requirement = by_id(requirements);
  std::vector<ReportCandidate> out;
  out.reserve(applications.size());
  for (const auto& a : applications) {
    ReportCandidate c;
    c.application = a;
    // When the person is missing, c.person stays default-built, so the name and the person lists
    // below come out empty.
    if (auto p = person.find(a.person_id); p != person.end()) c.person = *p->second;
    c.position_name = name_of(position, a.position_id, &records::Position::name);
    c.source_name = name_of(source, a.source_id, &records::Source::name);
    if (a.requirement_id) {
      c.requirement_title = name_of(requirement, *a.requirement_id, &records::Requirement::title);
    }
    c.metrics = object_or_empty(a.metric_report);
    c.psych = object_or_empty(a.psych_evaluation);
    c.latest_excel = first_of(a.excel_test_results);
    c.strengths = text_list(a.ai_strengths);
    c.observations = text_list(a.ai_observations);
    // These lists are parsed after c.person is set, because they read the person's fields.
    c.specifications = text_list(c.person.specifications);
    c.languages = text_list(c.person.languages);
    c.licenses = text_list(c.person.licenses);
    out.push_back(std::move(c));
  }
  return out;
}

std::vector<SourceRow> source_rows(const std::vector<records::Source>& sources,
                                   const std::vector<records::Application>& applications,
                                   const std::vector<records::Proposal>& proposals) {
  std::unordered_map<int64_t, SourceRow> rows;
  std::unordered_map<int64_t, std::pair<double, int64_t>> days;
  // operator[] creates a zeroed row for any source id it sees, including ids with proposals only.
  for (const auto& p : proposals) ++rows[p.source_id].proposals;
  for (const auto& a : applications) {
    SourceRow& r = rows[a.source_id];
    ++r.applications;
    if (a.ai_verdict == "Pre-aprobado") ++r.shortlisted;
    if (a.decision == "Aprobado" || a.decision == "Contratado") ++r.approved_or_hired;
    if (a.decision == "Contratado") ++r.hired;
    // Total and count of process days per source are kept apart so that the mean can be taken once
    // at the end.
    if (auto d = process_days(a)) {
      days[a.source_id].first += *d;
      ++days[a.source_id].second;
    }
  }
  std::vector<SourceRow> out;
  for (const auto& s : sources) {
    // Rows come only from the given sources: counts under a source id that is not listed are
    // dropped, and a listed source with no activity gets zeros.
    SourceRow r = rows[s.id];
    r.name = s.name;
    r.category = s.category;
    r.active = s.active;
    if (auto [total, count] = days[s.id]; count > 0) {
      r.average_process_days = round_to_tenth(total / static_cast<double>(count));
    }
    out.push_back(std::move(r));
  }
  // Sorted by applications, most first; the stable sort keeps the source list's order among ties.
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a.applications > b.applications; });
  return out;
}

// Only for an "Abierto" requirement whose opened_at parses and is not in the future. Days are
// whole, rounded down through hours, so 50 hours gives 2.
std::optional<int64_t> days_open(const records::Requirement& r, TimePoint now) {
  auto opened = parse_iso(r.opened_at);
  if (r.status != "Abierto" || !opened || *opened > now) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::hours>(now - *opened).count() / 24;
}

std::vector<RequirementRow> requirement_rows(const std::vector<records::Requirement>& requirements,
                                             const std::vector<records::Source>& sources,
                                             const std::vector<records::Application>& applications,
                                             const std::vector<records::Proposal>& proposals,
                                             TimePoint now) {
  const auto source = by_id(sources);
  std::unordered_map<int64_t, int64_t> applied, proposed;
  for (const auto& a : applications) {
    if (a.requirement_id) ++applied[*a.requirement_id];
  }
  for (const auto& p : proposals) ++proposed[p.requirement_id];
  std::vector<RequirementRow> out;
  for (const auto& r : requirements) {
    RequirementRow row;
    row.title = r.title;
    row.department = r.department;
    row.urgency = r.urgency;
    row.status = r.status;
    row.opened_at = r.opened_at;
    for (int64_t id : r.published_source_ids) {
      auto s = source.find(id);
      if (s == source.end()) continue;
      // Names of the published sources are joined with " · ", and ids with no known source are
      // skipped.
      if (!row.published_sources.empty()) row.published_sources += " · ";
      row.published_sources += s->second->name;
    }
    row.vacancies = r.vacancies;
    row.filled = r.filled_count;
    row.target_days = r.target_days_to_fill;
    row.applications = applied[r.id];
    row.proposals = proposed[r.id];
    // Fills are capped at the vacancy count, so over-filling counts as fully covered.
    row.coverage_percent = percent_half_up(std::min(r.filled_count, r.vacancies), r.vacancies);
    row.days_open = days_open(r, now);
    out.push_back(std::move(row));
  }
  return out;
}

std::vector<DecisionRow> decision_rows(const std::vector<records::Application>& applications) {
  std::vector<DecisionRow> out;
  for (const char* decision : kDecisions) {
    int64_t count = std::count_if(applications.begin(), applications.end(),
                                  [&](const auto& a) { return a.decision == decision; });
    // The percentage uses every application as its base, including those whose decision matches
    // none of the four.
    out.push_back(
        {decision, count, percent_half_up(count, static_cast<int64_t>(applications.size()))});
  }
  return out;
}

std::optional<double> overall_score(const ReportCandidate& c) {
  // Only a numeric "overallScore" counts; a missing score or one of any other type gives no value.
  const json& score = c.metrics.value("overallScore", json());
  if (score.is_number()) return score.get<double>();
  return std::nullopt;
}

void rank_by_overall_score(std::vector<ReportCandidate>& candidates) {
  // Scored candidates come first, highest score first, and unscored ones after them; the stable
  // sort keeps the incoming order for ties and among the unscored.
  std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
    auto x = overall_score(a), y = overall_score(b);
    return x.has_value() && (!y.has_value() || *x > *y);
  });
}

// Characters no file system takes in a name; white space runs become one "_" as well.
std::string file_name_part(const std::string& text) {
  std::string out;
  bool in_space = false;
  for (char c : text) {
    bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    if (space) {
      if (!in_space) out += '_';
    } else if (static_cast<unsigned char>(c) < 0x20 ||
               std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos) {
      out += '_';
    } else {
      out += c;
    }
    in_space = space;
  }
  return out;
}

const char* const kWordType = "application/msword";
const char* const kCsvType = "text/csv; charset=utf-8";

}  // namespace

std::vector<ReportCandidate> read_report_candidates(store::Tx& tx) {
  return report_candidates(tx, store::list_applications(tx), store::list_requirements(tx));
}

RecruitmentReport read_recruitment_report(store::Tx& tx) {
  RecruitmentReport r;
  r.settings = read_settings(tx);
  // This one instant is passed to requirement_rows, so every days_open in the report is measured
  // from the same time.
  r.made_at = now();
  const auto requirements = store::list_requirements(tx);
  const auto sources = store::list_sources(tx);
  const auto proposals = store::list_proposals(tx);
  const auto applications = store::list_applications(tx);
  r.kpis = compute_kpis(requirements, applications, sources, proposals.size());
  r.requirements = requirement_rows(requirements, sources, applications, proposals, r.made_at);
  r.sources = source_rows(sources, applications, proposals);
  r.decisions = decision_rows(applications);
  r.ranked = report_candidates(tx, applications, requirements);
  rank_by_overall_score(r.ranked);
  return r;
}

CandidateSheet read_candidate_sheet(store::Tx& tx, const std::string& id) {
  auto parsed = parse_id(id);
  auto a = parsed ? store::find_application(tx, *parsed) : std::nullopt;
  if (!a) fail(Failure::not_found, "No se encontró la postulación.");
  // One application in gives one candidate out, so front() always exists here.
  auto candidates = report_candidates(tx, {*a}, store::list_requirements(tx));
  return {read_settings(tx), now(), std::move(candidates.front())};
}

Document executive_report(store::Tx& tx) {
  return {"Informe_Ejecutivo.doc",
          kWordType,
          documents::executive_report_doc(read_recruitment_report(tx)),
          {"report.admin_doc", "Descargó el informe ejecutivo", "report", "admin-doc", nullptr}};
}

Document candidate_sheet(store::Tx& tx, const std::string& id) {
  CandidateSheet sheet = read_candidate_sheet(tx, id);
  const std::string& name = sheet.candidate.person.full_name;
  // The file name and the audit text both use the person's full name; with no person record, the
  // name is empty and the file becomes "Ficha_.doc".
  return {"Ficha_" + file_name_part(name) + ".doc",
          kWordType,
          documents::candidate_sheet_doc(sheet),
          {"report.candidate_doc", "Descargó la ficha de " + name, "candidate",
           std::to_string(sheet.candidate.application.id), nullptr}};
}

Document candidates_csv(store::Tx& tx) {
  auto candidates = read_report_candidates(tx);
  return {"Candidatos.csv",
          kCsvType,
          documents::candidates_csv(candidates),
          {"report.candidates_csv",
           "Descargó la base de candidatos (CSV)",
           "report",
           "candidates-csv",
           {{"rows", candidates.size()}}}};
}

Document kpis_csv(store::Tx& tx) {
  return {"KPIs_Fuentes.csv",
          kCsvType,
          documents::kpis_csv(read_recruitment_report(tx)),
          {"report.kpis_csv", "Descargó los KPIs de procesos y fuentes (CSV)", "report", "kpis-csv",
           nullptr}};
}

}  // namespace trevanto::server
