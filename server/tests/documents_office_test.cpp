// The server's documents opened by a real office suite: LibreOffice turns each download
// into a PDF, and the PDF's text must say what the document says. Slow (a LibreOffice start
// per kind of file), so it runs as a test of its own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "test_server.hpp"

namespace trevanto::server::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const char* const kCompany = "Minera Ñandú & Cía S.A.A.";
const char* const kCandidate = "José Ñuñez <Prueba>";

std::string collapse_spaces(const std::string& text) {
  std::string out;
  for (char c : text) {
    bool space = c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f';
    if (space && (out.empty() || out.back() == ' ')) continue;
    out += space ? ' ' : c;
  }
  return out;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int run(const std::string& command) {
  int status = std::system((command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class OfficeRun {
 public:
  OfficeRun() {
    char pattern[] = "/tmp/trevanto-office-XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  ~OfficeRun() { fs::remove_all(dir_); }

  void save(const std::string& name, const std::string& content) {
    std::ofstream(dir_ / name, std::ios::binary) << content;
  }

  // One LibreOffice run over files read with one import filter. Its own profile keeps
  // parallel runs apart; the time limit keeps a hung office from hanging the suite.
  int convert(const std::string& filter, const std::vector<std::string>& names) {
    std::string command =
        "timeout 180 libreoffice --headless --norestore "
        "-env:UserInstallation=file://" +
        (dir_ / "profile").string() + " '--infilter=" + filter + "' --convert-to pdf --outdir " +
        (dir_ / "pdf").string();
    for (const auto& n : names) command += " " + (dir_ / n).string();
    return run(command);
  }

  // The PDF's text with white space runs made one space; empty when there is no PDF.
  std::string pdf_text(const std::string& name) {
    fs::path pdf = dir_ / "pdf" / (fs::path(name).stem().string() + ".pdf");
    if (!fs::exists(pdf)) return {};
    fs::path txt = dir_ / (name + ".txt");
    if (run("pdftotext -enc UTF-8 " + pdf.string() + " " + txt.string()) != 0) return {};
    return collapse_spaces(read_file(txt));
  }

 private:
  fs::path dir_;
};

TEST(ServerDocumentsInOffice, EveryDownloadOpensInAnOfficeSuite) {
  ASSERT_EQ(run("command -v libreoffice"), 0) << "falta libreoffice (scripts/deps.sh)";
  ASSERT_EQ(run("command -v pdftotext"), 0) << "falta pdftotext (scripts/deps.sh)";
  ServerConfig config;
  config.seed_sample_candidates = true;
  TestServer server(config);
  const std::string token = server.sign_up();
  ASSERT_EQ(server.call("PATCH", "/api/settings", json{{"companyName", kCompany}}, token).status,
            200);
  const json s = server.call("GET", "/api/state", std::nullopt, token).body;
  auto added = server.call("POST", "/api/candidates",
                           json{{"fullName", kCandidate},
                                {"career", "Ingeniería de Minas"},
                                {"positionId", s["positions"][0]["id"]},
                                {"sourceId", s["jobBoards"][0]["id"]}},
                           token);
  ASSERT_EQ(added.status, 200) << added.raw;
  const std::string id = added.body["candidate"]["id"];

  OfficeRun office;
  const std::pair<std::string, std::string> downloads[] = {
      {"Informe_Ejecutivo.doc", "admin-doc"},
      {"Ficha.doc", "candidate/" + id + "/doc"},
      {"Candidatos.csv", "candidates-csv"},
      {"KPIs_Fuentes.csv", "kpis-csv"},
  };
  for (const auto& [name, path] : downloads) {
    auto r = server.call("GET", "/api/reports/" + path, std::nullopt, token);
    ASSERT_EQ(r.status, 200) << path;
    office.save(name, r.raw);
  }
  // Writer proper, as Word opens the file: LibreOffice 7.4's Writer/Web PDF export, which
  // it would pick for HTML by itself, drops the first paragraph of the page.
  ASSERT_EQ(office.convert("HTML (StarWriter)", {"Informe_Ejecutivo.doc", "Ficha.doc"}), 0);
  // Calc with the file's own rules: ";" between cells, quotes, UTF-8, from the first line.
  ASSERT_EQ(office.convert("Text - txt - csv (StarCalc):59,34,76,1",
                           {"Candidatos.csv", "KPIs_Fuentes.csv"}),
            0);

  const std::string report = office.pdf_text("Informe_Ejecutivo.doc");
  EXPECT_NE(report.find(kCompany), std::string::npos) << report.substr(0, 400);
  EXPECT_NE(report.find("Informe Ejecutivo de Reclutamiento"), std::string::npos);

  const std::string sheet = office.pdf_text("Ficha.doc");
  EXPECT_NE(sheet.find(kCompany), std::string::npos) << sheet.substr(0, 400);
  EXPECT_NE(sheet.find("Ficha del Candidato"), std::string::npos);
  EXPECT_NE(sheet.find(kCandidate), std::string::npos);

  // Cells split at ";" show no separator; accents read as UTF-8 come out whole.
  const std::string kpis = office.pdf_text("KPIs_Fuentes.csv");
  EXPECT_NE(kpis.find(kCompany), std::string::npos) << kpis.substr(0, 400);
  EXPECT_EQ(kpis.find(';'), std::string::npos);
  const std::string candidates = office.pdf_text("Candidatos.csv");
  EXPECT_NE(candidates.find(kCandidate), std::string::npos) << candidates.substr(0, 400);
  EXPECT_NE(candidates.find("Nombre completo"), std::string::npos);
  EXPECT_EQ(candidates.find("ID;"), std::string::npos);
}

}  // namespace
}  // namespace trevanto::server::testing
