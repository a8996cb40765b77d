#pragma once
// The demonstration company with generated applications, written straight into a server
// data folder: one person in five applies twice, as in real use. Each benchmark says what its
// people look like; the applications, their classification and their CV files are common.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "base/clock.hpp"
#include "base/names.hpp"
#include "demo/demo_data.hpp"
#include "store/store.hpp"

namespace trevanto::bench {

using MakePerson = std::function<server::records::Person(int i, std::mt19937& rng)>;

// A CV's text of about `bytes`, worded as mining CVs are: common words most of the time,
// trade words (equipment, licences) now and then, and a long tail of rarer words, so that
// a search matches what it would in a real company's CVs, not every CV or none.
inline std::string cv_text(std::mt19937& rng, size_t bytes) {
  static const char* const common[] = {
      "experiencia", "operador",   "mina",       "equipo",      "trabajo",    "seguridad",
      "años",        "empresa",    "subterránea", "mantenimiento", "turno",    "responsable",
      "gestión",     "proyecto",   "minera",     "producción",  "control",    "capacitación",
      "de",          "en",         "con",        "la",          "el",         "y",
      "los",         "las",        "para",       "por",         "del",        "como"};
  static const char* const trade[] = {
      "Scooptram", "jumbo",  "A-IIIb",  "A-IIa",    "LHD",      "dumper",  "perforadora",
      "Simba",     "IPERC",  "PETAR",   "voladura", "sostenimiento", "shotcrete", "rastrillo",
      "winche",    "cargador", "Caterpillar", "Sandvik", "Epiroc", "Komatsu"};
  static const char* const syllables[] = {"ca", "ra", "mi", "to", "lu", "pe", "sa", "qui",
                                          "ma", "ni", "hua", "yo", "ro", "che", "ta", "co"};
  std::string out;
  out.reserve(bytes + 32);
  while (out.size() < bytes) {
    const unsigned pick = rng() % 100;
    // A trade word once in a hundred: each is in about one CV in five.
    if (pick < 74) {
      out += common[rng() % std::size(common)];
    } else if (pick < 75) {
      out += trade[rng() % std::size(trade)];
    } else {
      // A rarer word: one of 4,096 made of three syllables, the lower ones more often.
      const unsigned word = (rng() % 4096) & (rng() % 4096);
      for (int k = 0; k < 3; ++k) out += syllables[(word >> (4 * k)) & 15];
    }
    out += rng() % 12 ? ' ' : '\n';
  }
  return out;
}

// `text_bytes` > 0 gives every CV record about that much extracted text (see cv_text).
inline void fill_applications(const std::filesystem::path& dir, int count,
                              const MakePerson& make_person, size_t text_bytes = 0) {
  namespace store = server::store;
  namespace records = server::records;
  const char* const decisions[] = {"Pendiente de revisión", "Aprobado", "Rechazado"};
  store::Database db(dir / "trevanto.db");
  auto tx = db.write();
  store::migrate(tx);
  server::load_demo_data(tx);
  std::filesystem::create_directories(dir / "rrhh/bench/bench");
  const auto positions = store::list_positions(tx);
  const auto sources = store::list_sources(tx);
  std::mt19937 rng(7);
  const std::string now = server::now_iso();
  int64_t person_id = 0;
  for (int i = 0; i < count; ++i) {
    if (i % 5 != 1 || person_id == 0) {
      records::Person p = make_person(i, rng);
      p.created_at = now;
      person_id = store::insert_person(tx, p, server::normalised_name(p.full_name));
    }
    records::Application a;
    a.person_id = person_id;
    a.position_id = positions[rng() % positions.size()].id;
    a.source_id = sources[rng() % sources.size()].id;
    a.created_at = now;
    a.decision = decisions[rng() % 3];
    if (a.decision != decisions[0]) {
      a.evaluated_by = "Lucía Quispe";
      a.evaluated_at = now;
    }
    a.ai_status = i % 3 ? "Clasificado" : "Sin IA";
    if (i % 3) {
      a.ai_verdict = rng() % 2 ? "Pre-aprobado" : "Pre-denegado";
      a.ai_aptitude_score = static_cast<double>(rng() % 100);
      a.ai_reason = "El perfil cumple parcialmente los requisitos del puesto.";
      a.ai_strengths = R"(["Experiencia en minería subterránea"])";
    }
    a.id = store::insert_application(tx, a);
    records::CvFile f;
    f.application_id = a.id;
    f.position_id = a.position_id;
    f.original_name = "CV " + std::to_string(i) + ".pdf";
    f.stored_path = "rrhh/bench/bench/CV " + std::to_string(i) + ".pdf";
    f.sha256 = std::to_string(i);
    f.size = 1000;
    f.origin = "sync_local";
    f.uploaded_by = "Lucía Quispe";
    f.uploaded_at = now;
    if (text_bytes > 0) f.text_content = cv_text(rng, text_bytes);
    store::insert_cv_file(tx, f);
    // An empty file stands for the CV: the snapshot tells present files from missing ones.
    std::ofstream(dir / f.stored_path);
  }
  tx.commit();
}

}  // namespace trevanto::bench
