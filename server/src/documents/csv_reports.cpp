/*
 * Builds the two CSV exports of a recruitment report through CsvWriter: a wide table with one row
 * per candidate, and a KPI file of three tables. Each helper in the anonymous namespace appends a
 * fixed run of cells to the current row, so the header list in candidates_csv and the call order
 * person, application, psych, latest_test, decision must stay aligned column for column. Values
 * from stored JSON go through member, which leaves numbers unquoted and sends everything else
 * through text, so user strings get quoting and formula guarding. Missing optionals become empty
 * cells rather than being skipped, which keeps every later column in place.
 */
#include "documents/csv_reports.hpp"

#include "base/numbers.hpp"
#include "documents/csv.hpp"
#include "documents/format.hpp"

namespace trevanto::server::documents {

using namespace records;

namespace {

using nlohmann::json;

// Writes one header row and closes it. Labels go through text, so they are quoted and guarded the
// same way as user data.
void heads(CsvWriter& csv, std::initializer_list<const char*> names) {
  for (const char* name : names) csv.text(name);
  csv.end_row();
}

// A member of a stored JSON object: numbers as numbers, anything else as guarded text.
void member(CsvWriter& csv, const json& object, const char* key) {
  // A missing key gives null, which value_text turns into an empty cell, so the column is still
  // written.
  const json& v = object.value(key, json());
  if (v.is_number()) {
    // get<double> also reads integer JSON. number_text rounds to hundredths, so 72.456 is written
    // as 72.46.
    csv.number(number_text(v.get<double>()));
  } else {
    csv.text(value_text(v));
  }
}

// Counts are computed by the server, so they go through number and are written as they are,
// without quoting.
void count(CsvWriter& csv, int64_t n) {
  csv.number(std::to_string(n));
}

// Writes 12 cells, Nombre completo through Licencias. An absent optional or age becomes an empty
// cell, and the three lists are joined with ", ".
void person(CsvWriter& csv, const ReportCandidate& c) {
  const auto& p = c.person;
  csv.text(p.full_name).text(p.document_id.value_or("")).text(p.email.value_or(""));
  csv.text(p.phone.value_or(""));
  csv.number(p.age ? std::to_string(*p.age) : "");
  csv.text(p.origin_location.value_or("")).text(p.university.value_or(""));
  csv.text(p.career.value_or(""));
  csv.number(number_text(p.years_worked));
  csv.text(joined(c.specifications)).text(joined(c.languages)).text(joined(c.licenses));
}

// Writes 14 cells, Puesto postulado through Dictamen de ajuste.
void application(CsvWriter& csv, const ReportCandidate& c) {
  const auto& a = c.application;
  csv.text(c.position_name).text(c.source_name).text(c.requirement_title);
  csv.text(date_time_text(a.created_at));
  csv.text(a.ai_status);
  csv.number(number_text(a.ai_aptitude_score));
  // When there is no reason, Motivo IA falls back to ai_error, so a failed classification shows
  // its error in the same column.
  csv.text(a.ai_verdict.value_or("")).text(a.ai_reason.value_or(a.ai_error.value_or("")));
  // These keys follow the header order Técnico … Dictamen de ajuste, and a missing key leaves its
  // cell empty.
  for (const char* key : {"technicalSpecsScore", "experienceScore", "educationCareerScore",
                          "psychScore", "overallScore", "fitVerdict"}) {
    member(csv, c.metrics, key);
  }
}

// Writes 8 cells: the status, the five dimensions, the average and the aptitude level.
void psych(CsvWriter& csv, const ReportCandidate& c) {
  const json& e = c.psych;
  const json& s = e.value("scores", json());
  // A missing or non-object scores value is replaced by an empty object, because nlohmann::json's
  // value() throws when called on a non-object.
  const json& scores = s.is_object() ? s : json::object();
  const std::string status = value_text(e.value("status", json()));
  // A missing, null or empty status reads as No enviada.
  csv.text(status.empty() ? "No enviada" : status);
  for (const char* key : {"estabilidadEmocional", "toleranciaFaenaAltura", "apegoSeguridadHSEC",
                          "trabajoEquipo", "razonamientoOperativo"}) {
    member(csv, scores, key);
  }
  // The average is read only when scores is an object, which also proves e is an object. Otherwise
  // an empty cell keeps the column count.
  if (s.is_object()) {
    member(csv, e, "averageScore");
  } else {
    csv.number("");
  }
  member(csv, e, "aptitudeLevel");
}

// Writes three cells that match Prueba Excel, Puntaje Excel and Resultado Excel.
void latest_test(CsvWriter& csv, const ReportCandidate& c) {
  const json& x = c.latest_excel;
  member(csv, x, "testName");
  member(csv, x, "autoComputedScore");
  member(csv, x, "concreteVerdict");
}

// Writes five cells, Decisión through Fecha de la decisión. The manager score goes through
// number_text, so an absent score is left blank.
void decision(CsvWriter& csv, const ReportCandidate& c) {
  const auto& a = c.application;
  csv.text(a.decision);
  csv.number(number_text(a.manager_score));
  csv.text(a.manager_notes.value_or("")).text(a.evaluated_by.value_or(""));
  csv.text(date_time_text(a.evaluated_at));
}

// Writes ten columns per source, in the order of the vector; nothing is sorted here. An absent
// average time leaves its cell empty.
void source_table(CsvWriter& csv, const std::vector<SourceRow>& sources) {
  heads(csv, {"Fuente", "Categoría", "Activa", "Propuestas enviadas", "Postulaciones",
              "Preseleccionados IA", "Preselección (%)", "Aprobados o contratados", "Contratados",
              "Tiempo promedio de respuesta (días)"});
  for (const auto& s : sources) {
    csv.text(s.name).text(s.category).text(s.active ? "Sí" : "No");
    count(csv, s.proposals);
    count(csv, s.applications);
    count(csv, s.shortlisted);
    // The Preselección column is the shortlisted share of applications, as percent_half_up
    // computes it from the two counts.
    count(csv, percent_half_up(s.shortlisted, s.applications));
    count(csv, s.approved_or_hired);
    count(csv, s.hired);
    csv.number(s.average_process_days ? number_text(*s.average_process_days) : "");
    csv.end_row();
  }
}

void requirement_table(CsvWriter& csv, const std::vector<RequirementRow>& requirements) {
  heads(csv, {"Requerimiento", "Área", "Urgencia", "Estado", "Fecha de apertura", "Días abierto",
              "Plazo objetivo (días)", "Plazas", "Cubiertas", "Cobertura (%)",
              "Postulaciones asignadas", "Propuestas enviadas", "Fuentes publicadas"});
  for (const auto& r : requirements) {
    csv.text(r.title).text(r.department).text(r.urgency).text(r.status);
    csv.text(date_time_text(r.opened_at));
    csv.number(r.days_open ? std::to_string(*r.days_open) : "");
    // The six integer fields in header order, Plazo objetivo through Propuestas enviadas.
    for (int64_t n :
         {r.target_days, r.vacancies, r.filled, r.coverage_percent, r.applications, r.proposals}) {
      count(csv, n);
    }
    csv.text(r.published_sources);
    csv.end_row();
  }
}

// A two-column key/value table. The first three rows come from settings and the report time, and
// each later label is paired with a kpis key. A missing key leaves the value empty, and a text KPI
// such as topBoardName is guarded as text.
void figures_table(CsvWriter& csv, const RecruitmentReport& report) {
  heads(csv, {"Indicador", "Valor"});
  csv.text("Empresa").text(report.settings.company_name).end_row();
  csv.text("Jefatura de RR.HH.").text(report.settings.hr_chief_name).end_row();
  csv.text("Fecha").text(date_text(report.made_at)).end_row();
  const std::pair<const char*, const char*> figures[] = {
      {"Candidatos en base", "totalCandidates"},
      {"Plazas requeridas", "totalVacancies"},
      {"Plazas cubiertas", "filledVacancies"},
      {"Plazas por cubrir", "remainingVacancies"},
      {"Cobertura de vacantes (%)", "coveragePercent"},
      {"Aprobados o contratados", "preselectedOrHired"},
      {"Acuerdo IA / RR.HH. (%)", "aiAgreementRate"},
      {"Tiempo promedio de proceso (días)", "avgProcessDays"},
      {"Propuestas enviadas", "totalProposalsSent"},
      {"Fuente líder", "topBoardName"},
      {"Postulantes de la fuente líder", "topBoardCandidates"},
      {"Evaluaciones psicológicas completas", "psychCompletedCount"},
  };
  for (const auto& [label, key] : figures) {
    csv.text(label);
    member(csv, report.kpis, key);
    csv.end_row();
  }
}

}  // namespace

// There are 43 headers: ID, then the 12, 14, 8, 3 and 5 cells written by the helpers below.
std::string candidates_csv(const std::vector<ReportCandidate>& candidates) {
  CsvWriter csv;
  heads(csv, {"ID",
              "Nombre completo",
              "Documento",
              "Correo",
              "Teléfono",
              "Edad",
              "Procedencia",
              "Universidad",
              "Carrera",
              "Años trabajados",
              "Especificaciones",
              "Idiomas",
              "Licencias",
              "Puesto postulado",
              "Fuente",
              "Requerimiento",
              "Fecha de registro",
              "Estado IA",
              "Puntaje IA",
              "Veredicto IA",
              "Motivo IA",
              "Técnico",
              "Experiencia",
              "Formación",
              "Pruebas / Eval.",
              "Global IA",
              "Dictamen de ajuste",
              "Estado psicológico",
              "Estabilidad",
              "Tolerancia 14x7",
              "Seguridad HSEC",
              "Equipo",
              "Razonamiento",
              "Promedio psicológico",
              "Aptitud IA",
              "Prueba Excel",
              "Puntaje Excel",
              "Resultado Excel",
              "Decisión",
              "Puntaje del evaluador",
              "Nota de la decisión",
              "Evaluado por",
              "Fecha de la decisión"});
  for (const auto& c : candidates) {
    csv.number(std::to_string(c.application.id));
    person(csv, c);
    application(csv, c);
    psych(csv, c);
    latest_test(csv, c);
    decision(csv, c);
    csv.end_row();
  }
  // take moves the buffer out, so the writer is not used after this.
  return csv.take();
}

// Each table closes its own rows, so blank_line adds exactly one empty line between two tables.
std::string kpis_csv(const RecruitmentReport& report) {
  CsvWriter csv;
  source_table(csv, report.sources);
  csv.blank_line();
  requirement_table(csv, report.requirements);
  csv.blank_line();
  figures_table(csv, report);
  return csv.take();
}

}  // namespace trevanto::server::documents
