/*
 * Builds two HTML documents that word processors open as Word files: a recruitment report for
 * management and a sheet for one candidate. A Page gathers escaped body fragments (headings,
 * paragraphs, label/value tables and grid tables), and finish wraps them in the fixed head, styles
 * and page section. Each section helper reads typed record fields or JSON members and turns an
 * absent or mistyped value into empty text, which the tables show as a dash. Both public functions
 * call title_block first, then their sections in a fixed order, and finish last.
 */
#include "documents/word_report.hpp"

#include <string_view>
#include <utility>
#include <vector>

#include "documents/format.hpp"

namespace trevanto::server::documents {

using namespace records;

namespace {

using nlohmann::json;
using Cells = std::vector<std::string>;

// Head of the page up to the end of the styles. finish adds the title and closes head. The @page
// rule sets an A4 portrait sheet with 56pt top and bottom and 48pt side margins, and the
// conditional block opens Word in print view at 100% zoom. div.Section1 ties the body to that page
// rule, which is why finish puts the whole body inside that div.
const char* const kHead = R"(<html xmlns:o="urn:schemas-microsoft-com:office:office" )"
                          R"(xmlns:w="urn:schemas-microsoft-com:office:word" )"
                          R"(xmlns="http://www.w3.org/TR/REC-html40">
<head>
<meta http-equiv="Content-Type" content="text/html; charset=utf-8">
<meta name="ProgId" content="Word.Document">
<!--[if gte mso 9]><xml><w:WordDocument><w:View>Print</w:View><w:Zoom>100</w:Zoom>)"
                          R"(</w:WordDocument></xml><![endif]-->
<style>
@page Section1 { size: 595.3pt 841.9pt; margin: 56pt 48pt 56pt 48pt; }
div.Section1 { page: Section1; }
body { font-family: Calibri, Arial, sans-serif; font-size: 10.5pt; color: #23272E; }
h1, h2 { font-family: Calibri, Arial, sans-serif; color: #8C4722; }
h1 { font-size: 18pt; margin: 0 0 4pt 0; }
h2 { font-size: 13pt; border-bottom: 1pt solid #E6CDBE; margin: 16pt 0 6pt 0; }
p { margin: 0 0 6pt 0; }
p.company { font-size: 13pt; font-weight: bold; }
p.note { color: #5C626D; font-size: 9pt; }
table { border-collapse: collapse; width: 100%; margin: 0 0 8pt 0; }
th { background: #FBF4EE; color: #8C4722; text-align: left; font-size: 9pt; }
td, th { border: 1pt solid #D8DCE0; padding: 3pt 5pt; vertical-align: top; font-size: 9.5pt; }
td.label { width: 38%; color: #5C626D; }
</style>
)";

// Text for the page: markup characters escaped, line breaks kept, other control
// characters dropped (HTML has no place for them).
std::string escape(std::string_view text) {
  // The reserve is only a lower bound: each escape turns one byte into several.
  std::string out;
  out.reserve(text.size());
  // Works byte by byte, so UTF-8 text passes through whole. The bytes of "é" (0xC3 0xA9) are
  // negative where char is signed and at least 0x20 where it is not, so the default case keeps
  // them on either platform.
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '\n':
        // Multi-line notes keep their breaks. '\r' falls to the default case and is dropped, so
        // "\r\n" gives a single <br>.
        out += "<br>";
        break;
      case '\t':
        out += ' ';
        break;
      default:
        // Drops bytes below 0x20 other than newline and tab, such as '\r' or 0x07. DEL (0x7F) is
        // kept.
        if (static_cast<unsigned char>(c) >= 0x20 || c < 0) out += c;
    }
  }
  return out;
}

// Applied to values and cells only, never to labels or headings. A string of spaces is not empty,
// so it is shown as it stands.
std::string or_dash(const std::string& text) {
  return text.empty() ? "—" : text;
}

// Holds only the body. Content calls come first, then finish, which is const and only reads what
// has been added so far.
class Page {
 public:
  void heading(int level, std::string_view text) {
    // The level is not checked; the callers pass only 1 or 2.
    const std::string tag = "h" + std::to_string(level);
    body_ += "<" + tag + ">" + escape(text) + "</" + tag + ">\n";
  }
  void paragraph(std::string_view text, const char* css_class = nullptr) {
    // The class name is written as given; the callers pass only the literals "company" and "note".
    body_ += css_class ? std::string("<p class=\"") + css_class + "\">" : std::string("<p>");
    body_ += escape(text) + "</p>\n";
  }
  // Label and value rows; empty values show a dash.
  void facts(const std::vector<std::pair<std::string, std::string>>& rows) {
    // The width, border and padding attributes repeat the stylesheet's table settings as plain
    // HTML attributes.
    body_ += "<table width=\"100%\" border=\"1\" cellspacing=\"0\" cellpadding=\"4\">\n";
    for (const auto& [label, value] : rows) {
      body_ += "<tr><td class=\"label\" width=\"38%\">" + escape(label) + "</td><td>" +
               escape(or_dash(value)) + "</td></tr>\n";
    }
    body_ += "</table>\n";
  }
  void table(const Cells& heads, const std::vector<Cells>& rows, std::string_view empty_note) {
    // With no rows, the note paragraph replaces the whole table, heads included. Passing "" as the
    // note gives an empty note paragraph.
    if (rows.empty()) return paragraph(empty_note, "note");
    body_ += "<table width=\"100%\" border=\"1\" cellspacing=\"0\" cellpadding=\"4\">\n<tr>";
    // The head and cell counts are not compared. Each caller here builds rows with exactly as many
    // cells as it has heads.
    for (const auto& h : heads) body_ += "<th>" + escape(h) + "</th>";
    body_ += "</tr>\n";
    for (const auto& row : rows) {
      body_ += "<tr>";
      // Empty cells become a dash; head texts never do.
      for (const auto& cell : row) body_ += "<td>" + escape(or_dash(cell)) + "</td>";
      body_ += "</tr>\n";
    }
    body_ += "</table>\n";
  }
  std::string finish(std::string_view title) const {
    return std::string(kHead) + "<title>" + escape(title) +
           "</title>\n</head>\n<body>\n<div class=\"Section1\">\n" + body_ +
           "</div>\n</body>\n</html>\n";
  }

 private:
  std::string body_;
};

// A text member; "" when it is absent or not a text.
std::string text_member(const json& object, const char* key) {
  // value() returns the member, or the null default when the key is missing, so a missing key, a
  // number or a null all give "".
  const json& v = object.value(key, json());
  return v.is_string() ? v.get<std::string>() : std::string();
}

std::string figure(const json& kpis, const char* key) {
  return value_text(kpis.value(key, json()));
}

// Only JSON numbers count, so a numeric string or null gives "" and the cell shows a dash.
std::string score(const json& object, const char* key) {
  const json& v = object.value(key, json());
  return v.is_number() ? value_text(v) : "";
}

// "/100" is added only to a real score, so 82 gives "82/100", while a missing score stays "" and
// is shown as a dash rather than a bare "/100".
std::string out_of_100(const json& object, const char* key) {
  std::string s = score(object, key);
  return s.empty() ? s : s + "/100";
}

// The chief's name is passed through or_dash before it is joined to the label, so a missing name
// prints "Jefatura de Recursos Humanos: —".
void title_block(Page& page, const char* title, const Settings& settings, TimePoint made_at) {
  page.heading(1, title);
  page.paragraph(settings.company_name, "company");
  page.paragraph("Jefatura de Recursos Humanos: " + or_dash(settings.hr_chief_name));
  page.paragraph("Fecha: " + date_text(made_at));
}

// Several rows join a figure with a fixed suffix or separator ("%", " / ", " días"). Their value
// is therefore never empty, so facts never replaces it with a dash.
void key_figures(Page& page, const json& k) {
  page.heading(2, "Resumen gerencial");
  page.facts({
      {"Candidatos en base", figure(k, "totalCandidates")},
      {"Cobertura de vacantes", figure(k, "coveragePercent") + "%"},
      {"Plazas cubiertas / requeridas",
       figure(k, "filledVacancies") + " / " + figure(k, "totalVacancies")},
      {"Plazas por cubrir", figure(k, "remainingVacancies")},
      {"Evaluaciones psicológicas completas",
       figure(k, "psychCompletedCount") + " / " + figure(k, "totalCandidates")},
      {"Aprobados o contratados", figure(k, "preselectedOrHired")},
      {"Fuente líder",
       figure(k, "topBoardName") + " (" + figure(k, "topBoardCandidates") + " postulantes)"},
      {"Tiempo promedio de proceso", figure(k, "avgProcessDays") + " días"},
      {"Acuerdo IA / RR.HH.", figure(k, "aiAgreementRate") + "%"},
      {"Propuestas enviadas a fuentes", figure(k, "totalProposalsSent")},
  });
}

void coverage(Page& page, const std::vector<RequirementRow>& requirements) {
  page.heading(2, "Cobertura de vacantes por requerimiento");
  std::vector<Cells> rows;
  for (const auto& r : requirements) {
    rows.push_back({r.title, r.department, r.urgency, r.status,
                    std::to_string(r.filled) + "/" + std::to_string(r.vacancies),
                    std::to_string(r.coverage_percent) + "%", r.published_sources});
  }
  page.table({"Requerimiento", "Área", "Urgencia", "Estado", "Cubiertas / Plazas", "Avance",
              "Fuentes publicadas"},
             rows, "No hay requerimientos registrados.");
}

void source_ranking(Page& page, const std::vector<SourceRow>& sources) {
  page.heading(2, "Ranking de fuentes");
  page.paragraph("Ordenadas de mayor a menor según las postulaciones que aportó cada fuente.",
                 "note");
  std::vector<Cells> rows;
  for (const auto& s : sources) {
    // The rank is rows.size() + 1 taken before the push, which gives a 1-based place in the vector
    // as given. No sorting happens here, so the order is whatever the caller supplied.
    rows.push_back({std::to_string(rows.size() + 1), s.name, s.category,
                    std::to_string(s.applications), std::to_string(s.shortlisted),
                    std::to_string(s.approved_or_hired), std::to_string(s.hired),
                    std::to_string(s.proposals)});
  }
  page.table({"N°", "Fuente", "Categoría", "Postulaciones", "Preseleccionados IA",
              "Aprobados o contratados", "Contratados", "Propuestas enviadas"},
             rows, "No hay fuentes registradas.");
}

// The average is read from psych itself, but only when psych also holds a "scores" object. Status
// "Completada" with an average of 78 gives "Completada (78/100)". With no status the text is "No
// enviada".
std::string psych_summary(const json& psych) {
  std::string status = text_member(psych, "status");
  std::string average =
      psych.value("scores", json()).is_object() ? score(psych, "averageScore") : "";
  if (status.empty()) status = "No enviada";
  return average.empty() ? status : status + " (" + average + "/100)";
}

void score_table(Page& page, const std::vector<ReportCandidate>& ranked) {
  page.heading(2, "Cuadro de puntuaciones IA y estado psicológico");
  page.paragraph("Candidatos ordenados por índice global IA, de mayor a menor.", "note");
  std::vector<Cells> rows;
  for (const auto& c : ranked) {
    // When no AI verdict is set, the AI status fills the verdict column.
    const auto& a = c.application;
    rows.push_back({std::to_string(rows.size() + 1), c.person.full_name, c.position_name,
                    c.source_name, score(c.metrics, "technicalSpecsScore"),
                    score(c.metrics, "experienceScore"), out_of_100(c.metrics, "overallScore"),
                    a.ai_verdict.value_or(a.ai_status), psych_summary(c.psych), a.decision});
  }
  page.table({"N°", "Candidato", "Puesto", "Fuente", "Técnico", "Experiencia", "Global IA",
              "Veredicto IA", "Evaluación psicológica", "Decisión"},
             rows, "Todavía no hay candidatos registrados.");
}

void decisions(Page& page, const std::vector<DecisionRow>& decisions) {
  page.heading(2, "Resumen de decisiones");
  std::vector<Cells> rows;
  for (const auto& d : decisions) {
    rows.push_back({d.decision, std::to_string(d.count), std::to_string(d.percent) + "%"});
  }
  // An empty note: with no decisions only an empty note paragraph is written.
  page.table({"Decisión", "Postulaciones", "Porcentaje"}, rows, "");
}

// Absent optional fields become "", which facts shows as a dash. Age gets its " años" suffix only
// when it is set.
void person_part(Page& page, const ReportCandidate& c) {
  const auto& p = c.person;
  page.heading(2, "Datos personales");
  page.facts({{"Nombre completo", p.full_name},
              {"Documento de identidad", p.document_id.value_or("")},
              {"Correo electrónico", p.email.value_or("")},
              {"Teléfono", p.phone.value_or("")},
              {"Edad", p.age ? std::to_string(*p.age) + " años" : ""},
              {"Procedencia", p.origin_location.value_or("")},
              {"Universidad", p.university.value_or("")},
              {"Carrera", p.career.value_or("")},
              {"Años trabajados", number_text(p.years_worked)},
              {"Especificaciones técnicas", joined(c.specifications)},
              {"Idiomas", joined(c.languages)},
              {"Licencias", joined(c.licenses)},
              {"Resumen laboral", p.work_history_summary.value_or("")}});
}

void application_part(Page& page, const ReportCandidate& c) {
  const auto& a = c.application;
  page.heading(2, "Postulación");
  page.facts({{"Puesto postulado", c.position_name},
              {"Fuente", c.source_name},
              {"Requerimiento", c.requirement_title},
              {"Fecha de registro", date_time_text(a.created_at)},
              {"Archivo del CV", a.cv_file_name.value_or("")}});
}

// The reason row prefers ai_reason, then ai_error, then nothing. Like the aptitude score, it stays
// empty when absent, so the row shows a dash.
void ai_part(Page& page, const ReportCandidate& c) {
  const auto& a = c.application;
  page.heading(2, "Clasificación IA");
  page.facts(
      {{"Estado", a.ai_status},
       {"Puntaje de aptitud", a.ai_aptitude_score ? number_text(a.ai_aptitude_score) + "/100" : ""},
       {"Veredicto", a.ai_verdict.value_or("")},
       {"Motivo", a.ai_reason.value_or(a.ai_error.value_or(""))},
       {"Fortalezas", joined(c.strengths)},
       {"Observaciones", joined(c.observations)},
       {"Modelo", a.ai_model.value_or("")},
       {"Fecha de clasificación", date_time_text(a.ai_classified_at)}});
}

void metrics_part(Page& page, const ReportCandidate& c) {
  const json& m = c.metrics;
  page.heading(2, "Puntajes del puesto");
  page.facts({{"Técnico / especificaciones", out_of_100(m, "technicalSpecsScore")},
              {"Experiencia", out_of_100(m, "experienceScore")},
              {"Formación y carrera", out_of_100(m, "educationCareerScore")},
              {"Pruebas / evaluación", out_of_100(m, "psychScore")},
              {"Índice global IA", out_of_100(m, "overallScore")},
              {"Dictamen de ajuste", text_member(m, "fitVerdict")},
              {"Dictamen completo del puesto", text_member(m, "aiDetailedReport")}});
}

// json::value throws on a non-object. When "scores" is missing or not an object, the lookups go to
// an empty object instead, so every dimension shows a dash.
void psych_part(Page& page, const ReportCandidate& c) {
  const json& e = c.psych;
  const json& s = e.value("scores", json());
  // Declared in the function body so the scores reference stays valid for the whole function.
  const json no_scores = json::object();
  const json& scores = s.is_object() ? s : no_scores;
  auto text = [&](const char* key) { return text_member(e, key); };
  const std::string status = text("status");
  page.heading(2, "Evaluación psicológica");
  page.facts({{"Estado", status.empty() ? "No enviada" : status},
              {"Prueba enviada", text("testBatteryName")},
              {"Código de acceso", text("accessCode")},
              {"Estabilidad emocional", out_of_100(scores, "estabilidadEmocional")},
              {"Tolerancia a faena en altura 14x7", out_of_100(scores, "toleranciaFaenaAltura")},
              {"Apego a la seguridad HSEC", out_of_100(scores, "apegoSeguridadHSEC")},
              {"Trabajo en equipo", out_of_100(scores, "trabajoEquipo")},
              {"Razonamiento operativo", out_of_100(scores, "razonamientoOperativo")},
              {"Promedio", s.is_object() ? out_of_100(e, "averageScore") : ""},
              {"Nivel de aptitud", text("aptitudeLevel")},
              {"Observación IA", text("aiPsychObservation")}});
}

// Three outcomes: true, false, or anything that is not a boolean (missing or null), which reads
// "Sin dictamen".
std::string passed_text(const json& passed) {
  if (!passed.is_boolean()) return "Sin dictamen";
  return passed.get<bool>() ? "Aprobada" : "No aprobada";
}

void excel_part(Page& page, const ReportCandidate& c) {
  const json& x = c.latest_excel;
  // empty() is true for null and for an empty object, so with no uploaded test the whole section,
  // heading included, is left out.
  if (x.empty()) return;
  auto text = [&](const char* key) { return value_text(x.value(key, json())); };
  page.heading(2, "Última prueba técnica (Excel)");
  page.facts({{"Prueba", text("testName")},
              {"Archivo", text("fileName")},
              {"Fecha de carga", text("uploadedAt")},
              {"Ítems respondidos", text("answeredCount") + " / " + text("totalQuestions")},
              {"Puntaje", out_of_100(x, "autoComputedScore")},
              {"Puntaje mínimo exigido", text("passingScore")},
              {"Resultado", passed_text(x.value("passed", json()))},
              {"Veredicto", text("concreteVerdict")},
              {"Análisis IA", text("aiAnalysis")}});
}

void decision_part(Page& page, const CandidateSheet& sheet) {
  const auto& a = sheet.candidate.application;
  const std::string& chief = sheet.settings.hr_chief_name;
  // The heading names the HR chief when one is set, else it falls back to the generic RR.HH.
  // title.
  page.heading(2, chief.empty() ? std::string("Decisión de RR.HH.") : "Decisión de " + chief);
  page.facts(
      {{"Decisión", a.decision},
       {"Puntaje del evaluador", a.manager_score ? number_text(a.manager_score) + "/100" : ""},
       {"Nota de la decisión", a.manager_notes.value_or("")},
       {"Evaluado por", a.evaluated_by.value_or("")},
       {"Fecha de la decisión", date_time_text(a.evaluated_at)}});
}

}  // namespace

// Sections follow in this order. The closing note is added after the decisions so it ends the
// body, and finish comes last.
std::string executive_report_doc(const RecruitmentReport& report) {
  Page page;
  title_block(page, "Informe Ejecutivo de Reclutamiento", report.settings, report.made_at);
  key_figures(page, report.kpis);
  coverage(page, report.requirements);
  source_ranking(page, report.sources);
  score_table(page, report.ranked);
  decisions(page, report.decisions);
  page.paragraph("Documento generado por Trevanto para " + report.settings.company_name + ".",
                 "note");
  return page.finish("Informe Ejecutivo — " + report.settings.company_name);
}

// The person's name heads the sections under the title block. The Excel section may be missing
// entirely when there is no test, while every other section is always written.
std::string candidate_sheet_doc(const CandidateSheet& sheet) {
  const ReportCandidate& c = sheet.candidate;
  Page page;
  title_block(page, "Ficha del Candidato", sheet.settings, sheet.made_at);
  page.heading(2, c.person.full_name);
  person_part(page, c);
  application_part(page, c);
  ai_part(page, c);
  metrics_part(page, c);
  psych_part(page, c);
  excel_part(page, c);
  decision_part(page, sheet);
  return page.finish("Ficha — " + c.person.full_name);
}

}  // namespace trevanto::server::documents
