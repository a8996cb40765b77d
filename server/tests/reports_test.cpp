/*
 * Tests the report downloads: two semicolon-separated CSV spreadsheets, an executive report and a
 * per-candidate sheet written as HTML that opens in Word. The tests also check the download
 * headers and the audit entry each download leaves. The CSV files are parsed strictly into rows
 * and then into named tables, and the HTML is searched for labelled cells and for sections between
 * headings. Every figure is compared with what /api/state reports at the same moment. Most tests
 * run on a server seeded with sample candidates, and a second suite moves the server clock to
 * check day counts.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "test_server.hpp"

namespace trevanto::server::testing {
namespace {

using nlohmann::json;
using Rows = std::vector<std::vector<std::string>>;

// Reads the CSV the way a spreadsheet does, and insists on the file's own rules: a BOM,
// ";" between cells, CRLF after every record, line breaks only inside quoted cells.
Rows parse_csv(const std::string& raw) {
  // rfind at position 0 is a starts-with test. Parsing then skips the three BOM bytes whether or
  // not they were there.
  EXPECT_EQ(raw.rfind("\xEF\xBB\xBF", 0), 0u) << "sin BOM";
  Rows rows;
  std::vector<std::string> row;
  std::string cell;
  bool quoted = false;
  // A quote opens a quoted cell only at the start of a cell. Inside one, a doubled quote is a
  // literal quote and a single quote closes it. Outside quotes, ";" ends a cell and CRLF ends a
  // record. For example, "a""b";c followed by CRLF parses to the cells a"b and c.
  for (size_t i = 3; i < raw.size(); ++i) {
    char c = raw[i];
    if (quoted) {
      if (c != '"') {
        cell += c;
      } else if (i + 1 < raw.size() && raw[i + 1] == '"') {
        cell += '"';
        ++i;
      } else {
        quoted = false;
      }
    } else if (c == '"' && cell.empty()) {
      quoted = true;
    } else if (c == ';') {
      row.push_back(std::move(cell));
      cell.clear();
    } else if (c == '\r') {
      // CR must be followed by LF; the increment skips that LF, so the record is closed once.
      EXPECT_TRUE(i + 1 < raw.size() && raw[i + 1] == '\n') << "CR sin LF en " << i;
      ++i;
      row.push_back(std::move(cell));
      cell.clear();
      rows.push_back(std::move(row));
      row.clear();
    } else {
      // A bare LF outside quotes breaks the file's rule, yet it is kept in the cell so parsing can
      // go on.
      EXPECT_NE(c, '\n') << "salto de línea sin CR fuera de comillas en " << i;
      cell += c;
    }
  }
  // After the last CRLF nothing may remain. A final record without CRLF, or an unclosed quote,
  // leaves a cell or row pending and fails here.
  EXPECT_TRUE(row.empty() && cell.empty() && !quoted) << "el archivo no termina en CRLF";
  return rows;
}

// One table of a CSV file, by its header, as maps from column name to cell.
std::vector<std::map<std::string, std::string>> table(const Rows& rows, const std::string& first) {
  std::vector<std::map<std::string, std::string>> out;
  auto head = std::find_if(rows.begin(), rows.end(),
                           [&](const auto& r) { return !r.empty() && r[0] == first; });
  if (head == rows.end()) {
    ADD_FAILURE() << "no hay tabla " << first;
    return out;
  }
  // Every data row must be as wide as its header. Cells are keyed by header name, so tests read
  // them by column rather than by position.
  for (auto r = head + 1; r != rows.end() && !(r->size() == 1 && r->front().empty()); ++r) {
    EXPECT_EQ(r->size(), head->size()) << first << " fila " << out.size();
    std::map<std::string, std::string> cells;
    for (size_t i = 0; i < head->size() && i < r->size(); ++i) cells[(*head)[i]] = (*r)[i];
    out.push_back(std::move(cells));
  }
  return out;
}

// The value cell of a label row of a Word document.
std::string fact(const std::string& doc, const std::string& label) {
  // Matches the exact label cell markup, width included. A missing label returns a readable
  // placeholder, which then fails the comparison with a clear message.
  const std::string open = "<td class=\"label\" width=\"38%\">" + label + "</td><td>";
  auto at = doc.find(open);
  if (at == std::string::npos) return "(sin " + label + ")";
  at += open.size();
  return doc.substr(at, doc.find("</td>", at) - at);
}

// The part of a Word document from a heading to the next one.
std::string section(const std::string& doc, const std::string& heading) {
  auto at = doc.find("<h2>" + heading + "</h2>");
  if (at == std::string::npos) return {};
  // With no later heading, find returns npos and substr clamps to the end of the document.
  return doc.substr(at, doc.find("<h2>", at + 4) - at);
}

std::string text(const json& v) {
  // Turns an integer JSON figure into the decimal text a report cell holds; any other value must
  // be a string.
  return v.is_number_integer() ? std::to_string(v.get<int64_t>()) : v.get<std::string>();
}

// The response head exactly as sent: httplib's client decodes header values as it reads.
std::string raw_head(int port, const std::string& path, const std::string& token) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  // A failed connect returns an empty head, which the caller's status check then rejects.
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return {};
  }
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                              "Authorization: Bearer " + token + "\r\nConnection: close\r\n\r\n";
  send(fd, request.data(), request.size(), 0);
  std::string answer;
  char buf[4096];
  // Stops reading as soon as the blank line ending the head has arrived, or when the peer closes.
  for (ssize_t n;
       answer.find("\r\n\r\n") == std::string::npos && (n = recv(fd, buf, sizeof buf, 0)) > 0;) {
    answer.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return answer.substr(0, answer.find("\r\n\r\n"));
}

class ServerReports : public ServerTest {
 protected:
  // Sample candidates give the reports rows with AI scores to compare.
  static ServerConfig seeded() {
    ServerConfig c;
    c.seed_sample_candidates = true;
    return c;
  }
  ServerReports() : ServerTest(seeded()) {}

  Reply get(const std::string& path) const { return call("GET", "/api/reports/" + path); }
};

// The plain filename replaces each non-ASCII character and each markup character with "_", while
// filename* keeps them percent-encoded in UTF-8. A run of spaces becomes one "_" in both. So "José
// María" becomes Jos__Mar_a in the plain form and Jos%C3%A9_Mar%C3%ADa in the extended one.
// Apostrophes and parentheses stay in the plain form but become %27, %28 and %29.
TEST_F(ServerReports, EachDownloadNamesItsFileInBothFormsAndIsAudited) {
  const std::string jose = register_candidate({{"fullName", "José  María Ñuñez"}});
  const std::string script = register_candidate({{"fullName", "<script>alert('x')</script> Rosa"}});
  struct Case {
    std::string path, type, plain, extended, action, entity_type, entity_id;
  };
  const Case cases[] = {
      {"admin-doc", "application/msword", "Informe_Ejecutivo.doc", "Informe_Ejecutivo.doc",
       "report.admin_doc", "report", "admin-doc"},
      {"candidates-csv", "text/csv; charset=utf-8", "Candidatos.csv", "Candidatos.csv",
       "report.candidates_csv", "report", "candidates-csv"},
      {"kpis-csv", "text/csv; charset=utf-8", "KPIs_Fuentes.csv", "KPIs_Fuentes.csv",
       "report.kpis_csv", "report", "kpis-csv"},
      {"candidate/" + jose + "/doc", "application/msword", "Ficha_Jos__Mar_a__u_ez.doc",
       "Ficha_Jos%C3%A9_Mar%C3%ADa_%C3%91u%C3%B1ez.doc", "report.candidate_doc", "candidate", jose},
      {"candidate/" + script + "/doc", "application/msword",
       "Ficha__script_alert('x')__script__Rosa.doc",
       "Ficha__script_alert%28%27x%27%29__script__Rosa.doc", "report.candidate_doc", "candidate",
       script},
  };
  for (const auto& c : cases) {
    // The added CRLF lets the last header line match the same CRLF-bounded pattern as the others.
    const std::string head = raw_head(server_.port(), "/api/reports/" + c.path, token_) + "\r\n";
    EXPECT_EQ(head.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << c.path << head;
    EXPECT_NE(head.find("\r\nContent-Type: " + c.type + "\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("\r\nContent-Disposition: attachment; filename=\"" + c.plain +
                        "\"; filename*=UTF-8''" + c.extended + "\r\n"),
              std::string::npos)
        << head;
  }
  // The action filter "report." matches every report action. One entry per download is expected,
  // with the newest listed first, hence the reversed index below.
  auto audit = call("GET", "/api/audit?action=report.").body;
  ASSERT_EQ(audit["total"], std::size(cases));
  // Newest first.
  for (size_t i = 0; i < std::size(cases); ++i) {
    const json& e = audit["items"][std::size(cases) - 1 - i];
    EXPECT_EQ(e["action"], cases[i].action);
    EXPECT_EQ(e["entityType"], cases[i].entity_type);
    EXPECT_EQ(e["entityId"], cases[i].entity_id);
    EXPECT_EQ(e["userName"], "Ana Torres");
  }
}

// Without a token every report is 401. Ids that are unknown, non-numeric or negative all give the
// same 404 message. None of these refusals is audited.
TEST_F(ServerReports, RefusalsLeaveNoAuditEntry) {
  for (const char* path : {"admin-doc", "candidates-csv", "kpis-csv", "candidate/1/doc"}) {
    auto r = server_.call("GET", std::string("/api/reports/") + path);
    EXPECT_EQ(r.status, 401) << path;
  }
  for (const char* id : {"999999", "abc", "-1"}) {
    auto r = get(std::string("candidate/") + id + "/doc");
    EXPECT_EQ(r.status, 404) << id;
    EXPECT_EQ(r.body["detail"], "No se encontró la postulación.") << id;
  }
  auto audit = call("GET", "/api/audit?action=report.").body;
  EXPECT_EQ(audit["total"], 0);
}

// A value holding quotes, semicolons or a line break is quoted, with its quotes doubled. A value
// starting with =, @, - or + gets a leading apostrophe so a spreadsheet reads it as text.
// "Lima,=1+1" starts with none of these, so it is left as typed.
TEST_F(ServerReports, CandidateSpreadsheetKeepsAwkwardTextWholeAndDisarmsFormulas) {
  struct Cell {
    const char* member;
    const char* column;
    std::string typed, written;
  };
  const Cell cells[] = {
      {"fullName", "Nombre completo", "Rosa \"La Jefa\"; Quispe", "Rosa \"La Jefa\"; Quispe"},
      {"interviewNotes", "Nota de la decisión", "Primera línea; \"sí\"\nSegunda línea",
       "Primera línea; \"sí\"\nSegunda línea"},
      {"career", "Carrera", "=SUM(A1:A9)", "'=SUM(A1:A9)"},
      {"university", "Universidad", "@cmd", "'@cmd"},
      {"originLocation", "Procedencia", "Lima,=1+1", "Lima,=1+1"},
      {"documentId", "Documento", "-2+3", "'-2+3"},
      {"phone", "Teléfono", "+51 987 654 321", "'+51 987 654 321"},
  };
  json fields = json::object();
  for (const auto& c : cells) fields[c.member] = c.typed;
  const std::string id = register_candidate(fields);

  auto r = get("candidates-csv");
  ASSERT_EQ(r.status, 200);
  EXPECT_NE(r.raw.find("\"Rosa \"\"La Jefa\"\"; Quispe\""), std::string::npos);
  // Quoted, so that a spreadsheet splitting on commas keeps "=1+1" inside the cell.
  EXPECT_NE(r.raw.find(";\"Lima,=1+1\";"), std::string::npos);
  // Rows follow the order of the state's candidates, so the candidate registered here is the last
  // row.
  const auto rows = table(parse_csv(r.raw), "ID");
  const json s = state();
  ASSERT_EQ(rows.size(), s["candidates"].size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const json& c = s["candidates"][i];
    EXPECT_EQ(rows[i].at("ID"), c["id"]);
    EXPECT_EQ(rows[i].at("Decisión"), c["decision"]);
    EXPECT_EQ(rows[i].at("Fuente"), c["sourceBoardName"]);
    // Only candidates with a metric report have a global AI score to compare.
    if (c.contains("metricReport")) {
      EXPECT_EQ(rows[i].at("Global IA"), text(c["metricReport"]["overallScore"]));
    }
  }
  const auto& mine = rows.back();
  ASSERT_EQ(mine.at("ID"), id);
  for (const auto& c : cells) EXPECT_EQ(mine.at(c.column), c.written) << c.column;
  // A candidate never sent a psychological evaluation shows this fixed status.
  EXPECT_EQ(mine.at("Estado psicológico"), "No enviada");
}

TEST_F(ServerReports, KpiSpreadsheetAgreesWithTheSnapshot) {
  // The company name carries a semicolon and quotes, so it survives only if the CSV quoting is
  // right.
  ASSERT_EQ(call("PATCH", "/api/settings", json{{"companyName", "Minera Ñandú; \"Sur\""}}).status,
            200);
  auto r = get("kpis-csv");
  ASSERT_EQ(r.status, 200);
  const Rows rows = parse_csv(r.raw);
  const json s = state();

  const auto sources = table(rows, "Fuente");
  ASSERT_EQ(sources.size(), s["jobBoards"].size());
  // Sources are listed by applications, from most to fewest. Each board is therefore looked up by
  // name rather than by position.
  for (size_t i = 0; i + 1 < sources.size(); ++i) {
    EXPECT_GE(std::stoi(sources[i].at("Postulaciones")),
              std::stoi(sources[i + 1].at("Postulaciones")));
  }
  for (const auto& board : s["jobBoards"]) {
    auto row = std::find_if(sources.begin(), sources.end(),
                            [&](const auto& x) { return x.at("Fuente") == board["name"]; });
    ASSERT_NE(row, sources.end()) << board["name"];
    EXPECT_EQ(row->at("Postulaciones"), text(board["candidatesReceived"]));
    EXPECT_EQ(row->at("Preseleccionados IA"), text(board["shortlistedCount"]));
    EXPECT_EQ(row->at("Contratados"), text(board["hiredCount"]));
    EXPECT_EQ(row->at("Propuestas enviadas"), text(board["proposalsSent"]));
  }

  // Requirement rows follow the state's order, so they are compared index by index.
  const auto requirements = table(rows, "Requerimiento");
  ASSERT_EQ(requirements.size(), s["jobNeeds"].size());
  for (size_t i = 0; i < requirements.size(); ++i) {
    EXPECT_EQ(requirements[i].at("Requerimiento"), s["jobNeeds"][i]["title"]);
    EXPECT_EQ(requirements[i].at("Cubiertas"), text(s["jobNeeds"][i]["filledCount"]));
    EXPECT_EQ(requirements[i].at("Plazas"), text(s["jobNeeds"][i]["vacancies"]));
  }

  // The Indicador table is a list of name/value pairs, turned here into a map.
  std::map<std::string, std::string> figures;
  for (const auto& f : table(rows, "Indicador")) figures[f.at("Indicador")] = f.at("Valor");
  const json& k = s["kpis"];
  EXPECT_EQ(figures["Empresa"], "Minera Ñandú; \"Sur\"");
  EXPECT_EQ(figures["Jefatura de RR.HH."], s["hrChiefName"]);
  EXPECT_EQ(figures["Candidatos en base"], text(k["totalCandidates"]));
  EXPECT_EQ(figures["Plazas requeridas"], text(k["totalVacancies"]));
  EXPECT_EQ(figures["Plazas cubiertas"], text(k["filledVacancies"]));
  EXPECT_EQ(figures["Cobertura de vacantes (%)"], text(k["coveragePercent"]));
  EXPECT_EQ(figures["Fuente líder"], k["topBoardName"]);
  EXPECT_EQ(figures["Evaluaciones psicológicas completas"], text(k["psychCompletedCount"]));
}

TEST_F(ServerReports, ExecutiveReportSumsUpTheSnapshotAndEscapesEveryName) {
  // The company name and the HR chief name carry characters that HTML escaping must turn into
  // entities.
  ASSERT_EQ(call("PATCH", "/api/settings",
                 json{{"companyName", "Ñandú & Cía <Minera>"}, {"hrChiefName", "Lucía \"Lu\""}})
                .status,
            200);
  register_candidate({{"fullName", "<script>alert('x')</script> Rosa"}});
  auto r = get("admin-doc");
  ASSERT_EQ(r.status, 200);
  const std::string& doc = r.raw;
  // The document opens as HTML carrying the Office and Word namespaces. A raw "<script" or
  // "<Minera>" anywhere would mean some text went out unescaped.
  EXPECT_EQ(doc.rfind("<html xmlns:o=\"urn:schemas-microsoft-com:office:office\"", 0), 0u);
  EXPECT_NE(doc.find("xmlns:w=\"urn:schemas-microsoft-com:office:word\""), std::string::npos);
  EXPECT_EQ(doc.find("<script"), std::string::npos);
  EXPECT_EQ(doc.find("<Minera>"), std::string::npos);
  EXPECT_NE(doc.find("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; Rosa"), std::string::npos);
  EXPECT_NE(doc.find("<p class=\"company\">Ñandú &amp; Cía &lt;Minera&gt;</p>"), std::string::npos);
  EXPECT_NE(doc.find("Jefatura de Recursos Humanos: Lucía &quot;Lu&quot;"), std::string::npos);

  const json s = state();
  const json& k = s["kpis"];
  EXPECT_EQ(fact(doc, "Candidatos en base"), text(k["totalCandidates"]));
  EXPECT_EQ(fact(doc, "Cobertura de vacantes"), text(k["coveragePercent"]) + "%");
  // Each fact cell combines KPI figures with a fixed layout, such as a "%" suffix or "filled /
  // required".
  EXPECT_EQ(fact(doc, "Plazas cubiertas / requeridas"),
            text(k["filledVacancies"]) + " / " + text(k["totalVacancies"]));
  EXPECT_EQ(fact(doc, "Plazas por cubrir"), text(k["remainingVacancies"]));
  EXPECT_EQ(fact(doc, "Evaluaciones psicológicas completas"),
            text(k["psychCompletedCount"]) + " / " + text(k["totalCandidates"]));

  // Every requirement and every source once; the best score leads its table.
  const std::string coverage = section(doc, "Cobertura de vacantes por requerimiento");
  for (const auto& need : s["jobNeeds"]) {
    EXPECT_NE(coverage.find("<td>" + need["title"].get<std::string>() + "</td>"),
              std::string::npos);
  }
  // Keeps the first board with strictly more applications, so a tie goes to the earlier one. That
  // board must hold rank 1 in the source ranking.
  const json* leader = nullptr;
  for (const auto& b : s["jobBoards"]) {
    if (!leader || b["candidatesReceived"] > (*leader)["candidatesReceived"]) leader = &b;
  }
  ASSERT_NE(leader, nullptr);
  EXPECT_NE(section(doc, "Ranking de fuentes")
                .find("<td>1</td><td>" + (*leader)["name"].get<std::string>() + "</td>"),
            std::string::npos);
  // The best score is cut to an integer and must appear after row 1 but before row 2 of the score
  // table.
  double best = -1;
  for (const auto& c : s["candidates"]) {
    if (c.contains("metricReport"))
      best = std::max(best, c["metricReport"]["overallScore"].get<double>());
  }
  const std::string scores = section(doc, "Cuadro de puntuaciones IA y estado psicológico");
  auto first_row = scores.find("<td>1</td>");
  ASSERT_NE(first_row, std::string::npos);
  EXPECT_NE(scores.find(std::to_string(static_cast<int>(best)) + "/100", first_row),
            std::string::npos);
  EXPECT_LT(scores.find(std::to_string(static_cast<int>(best)) + "/100", first_row),
            scores.find("<td>2</td>"));

  const std::string decisions = section(doc, "Resumen de decisiones");
  // Each decision value appears once with the number of candidates in the state that hold it.
  for (const char* d : {"Pendiente de revisión", "Aprobado", "Rechazado", "Contratado"}) {
    auto n = std::count_if(s["candidates"].begin(), s["candidates"].end(),
                           [&](const json& c) { return c["decision"] == d; });
    EXPECT_NE(decisions.find("<td>" + std::string(d) + "</td><td>" + std::to_string(n) + "</td>"),
              std::string::npos)
        << d;
  }
}

TEST_F(ServerReports, CandidateSheetTellsTheWholeStory) {
  // The psychological evaluation and the solved test arrive here through a restore, as
  // they would from an earlier installation.
  auto backup = call("GET", "/api/datacenter/backup");
  ASSERT_EQ(backup.status, 200);
  json data = backup.body;
  // Changes the first application of the backup, then restores it. The decision, the note, a
  // completed evaluation and two test results then come back as stored data.
  json& a = data["data"]["applications"][0];
  const std::string id = a["id"];
  a["decision"] = "Aprobado";
  a["managerNotes"] = "Buen manejo de riesgos; apto para 14x7.";
  a["psychEvaluation"] = {{"status", "Completada"},
                          {"accessCode", "PSI-4821"},
                          {"testBatteryName", "Batería Faena Altura"},
                          {"scores",
                           {{"estabilidadEmocional", 85},
                            {"toleranciaFaenaAltura", 78},
                            {"apegoSeguridadHSEC", 90},
                            {"trabajoEquipo", 80},
                            {"razonamientoOperativo", 77}}},
                          {"averageScore", 82},
                          {"aptitudeLevel", "Apto"},
                          {"aiPsychObservation", "Perfil estable bajo presión."}};
  a["excelTestResults"] = json::array({{{"testName", "Prueba de Mantenimiento"},
                                        {"fileName", "resuelto.xlsx"},
                                        {"uploadedAt", "2025-01-05 10:00"},
                                        {"answeredCount", 12},
                                        {"totalQuestions", 15},
                                        {"autoComputedScore", 74.5},
                                        {"passingScore", 60},
                                        {"passed", true},
                                        {"concreteVerdict", "Resultados Concretos"},
                                        {"aiAnalysis", "Respuestas precisas."},
                                        {"parsedRows", json::array()}},
                                       {{"testName", "Prueba anterior"}, {"passed", false}}});
  auto restored =
      call("POST", "/api/datacenter/restore", json{{"confirm", "RESTAURAR"}, {"backup", data}});
  ASSERT_EQ(restored.status, 200) << restored.raw;

  auto r = get("candidate/" + id + "/doc");
  ASSERT_EQ(r.status, 200) << r.raw;
  const std::string& doc = r.raw;
  json c;
  const json s = state();
  for (const auto& x : s["candidates"]) {
    if (x["id"] == id) c = x;
  }
  ASSERT_FALSE(c.is_null());
  // "Aprobada" comes from passed being true, "12 / 15" from answered over total questions, and the
  // score keeps its decimal 74.5. Only two of the five evaluation scores are checked by label.
  const std::pair<const char*, std::string> facts[] = {
      {"Nombre completo", c["fullName"]},
      {"Documento de identidad", c["documentId"]},
      {"Correo electrónico", c["email"]},
      {"Puesto postulado", c["targetRoleTitle"]},
      {"Fuente", c["sourceBoardName"]},
      {"Estado", c["aiStatus"]},
      {"Veredicto", c["aiVerdict"]},
      {"Motivo", c["aiReason"]},
      {"Índice global IA", text(c["metricReport"]["overallScore"]) + "/100"},
      {"Técnico / especificaciones", text(c["metricReport"]["technicalSpecsScore"]) + "/100"},
      {"Estabilidad emocional", "85/100"},
      {"Apego a la seguridad HSEC", "90/100"},
      {"Promedio", "82/100"},
      {"Nivel de aptitud", "Apto"},
      {"Observación IA", "Perfil estable bajo presión."},
      {"Prueba", "Prueba de Mantenimiento"},
      {"Ítems respondidos", "12 / 15"},
      {"Puntaje", "74.5/100"},
      {"Resultado", "Aprobada"},
      {"Decisión", "Aprobado"},
      {"Nota de la decisión", "Buen manejo de riesgos; apto para 14x7."},
  };
  for (const auto& [label, value] : facts) EXPECT_EQ(fact(doc, label), value) << label;
  // The decision heading names the HR chief from the state.
  EXPECT_NE(doc.find("<h2>Decisión de " + s["hrChiefName"].get<std::string>() + "</h2>"),
            std::string::npos);
  EXPECT_NE(doc.find(c["aiStrengths"][0].get<std::string>()), std::string::npos);
  // The second test result, the one not passed, must not appear in the sheet.
  EXPECT_EQ(doc.find("Prueba anterior"), std::string::npos);
}

}  // namespace
}  // namespace trevanto::server::testing

namespace trevanto::server::testing {
namespace {

// The fixture's server reads a clock the test can move forward.
class ServerReportsOverTime : public ClockedServerTest {};

// Days open are counted in whole days with the remainder dropped. One millisecond short of 24
// hours is still 0, exactly 24 hours is 1, and ten more days make 11.
TEST_F(ServerReportsOverTime, DaysOpenAreWholeDaysOnTheServersClock) {
  using namespace std::chrono_literals;
  auto created = call("POST", "/api/requirements",
                      json{{"positionId", position("Geólogo de Mina")}, {"quantity", 2}});
  ASSERT_EQ(created.status, 200) << created.raw;
  const std::string id = created.body["requirement"]["id"];
  // Finds the requirement's row by its index in the state. This works only because both list
  // requirements in the same order.
  auto days_open = [&] {
    const auto rows = table(parse_csv(call("GET", "/api/reports/kpis-csv").raw), "Requerimiento");
    const json needs = state()["jobNeeds"];
    for (size_t i = 0; i < needs.size() && i < rows.size(); ++i) {
      if (needs[i]["id"] == id) return rows[i].at("Días abierto");
    }
    return std::string("(sin fila)");
  };
  const struct {
    // Each duration is added to the time reached by the step before, so the steps add up.
    std::chrono::system_clock::duration after;  // since the step before
    std::string days;
  } steps[] = {{0s, "0"}, {23h + 59min + 59s + 999ms, "0"}, {1ms, "1"}, {10 * 24h, "11"}};
  // Eleven days outlast a session (seven days at most): the user signs in again each time.
  for (const auto& step : steps) {
    clock_.advance(step.after);
    token_ = sign_in("ana@minera.pe");
    EXPECT_EQ(days_open(), step.days);
  }
  // Only an open requirement counts its days.
  ASSERT_EQ(call("PATCH", "/api/requirements/" + id, json{{"status", "Cancelado"}}).status, 200);
  // A cancelled requirement leaves the days-open cell empty.
  EXPECT_EQ(days_open(), "");
}

}  // namespace
}  // namespace trevanto::server::testing
