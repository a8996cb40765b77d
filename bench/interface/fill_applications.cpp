// usage: fill-applications FOLDER COUNT
// Writes a server data folder holding the demonstration company and COUNT generated
// applications (one person in five applies twice), for the interface benchmark to start
// the real server on.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "base/clock.hpp"
#include "base/names.hpp"
#include "demo/demo_data.hpp"
#include "store/store.hpp"

namespace {

using namespace trevanto::server;

const char* const kFirst[] = {"Rosa", "Luis", "José", "Ana", "Pedro", "Lucía", "Jorge", "María"};
const char* const kLast[] = {"Quispe", "Mamani", "Huamán", "Apaza", "Condori", "Ramos", "Flores"};
const char* const kPlaces[] = {"Huancayo", "Cusco", "Arequipa", "Juliaca", "Cerro de Pasco"};
const char* const kCareers[] = {"Ingeniería de Minas", "Ingeniería Geológica",
                                "Mecánica de Equipo Pesado", "Ingeniería Metalúrgica"};
const char* const kSpecs[] = {R"(["IPERC","Licencia A-IIIb"])", R"(["Trabajo en altura"])",
                              R"(["Scooptram de bajo perfil","Licencia A-IIb"])", "[]"};
const char* const kDecisions[] = {"Pendiente de revisión", "Aprobado", "Rechazado"};

void fill(const std::filesystem::path& dir, int count) {
  store::Database db(dir / "trevanto.db");
  auto tx = db.write();
  store::migrate(tx);
  load_demo_data(tx);
  std::filesystem::create_directories(dir / "rrhh/bench/bench");
  const auto positions = store::list_positions(tx);
  const auto sources = store::list_sources(tx);
  std::mt19937 rng(7);
  const std::string now = now_iso();
  int64_t person_id = 0;
  for (int i = 0; i < count; ++i) {
    if (i % 5 != 1 || person_id == 0) {
      records::Person p;
      p.full_name = std::string(kFirst[rng() % 8]) + " " + kLast[rng() % 7] + " " +
                    kLast[rng() % 7] + " " + std::to_string(i);
      p.email = "postulante" + std::to_string(i) + "@correo.pe";
      p.document_id = std::to_string(40000000 + i);
      p.phone = "987 654 321";
      p.age = 20 + static_cast<int>(rng() % 40);
      p.origin_location = kPlaces[rng() % 5];
      p.career = kCareers[rng() % 4];
      p.university = "Universidad Nacional del Centro del Perú";
      p.years_worked = static_cast<double>(rng() % 20);
      p.specifications = kSpecs[rng() % 4];
      p.work_history_summary = "Operador de equipo pesado en mina subterránea.";
      p.created_at = now;
      person_id = store::insert_person(tx, p, normalised_name(p.full_name));
    }
    records::Application a;
    a.person_id = person_id;
    a.position_id = positions[rng() % positions.size()].id;
    a.source_id = sources[rng() % sources.size()].id;
    a.created_at = now;
    a.decision = kDecisions[rng() % 3];
    if (a.decision != kDecisions[0]) {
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
    store::insert_cv_file(tx, f);
    // An empty file stands for the CV: the snapshot tells present files from missing ones.
    std::ofstream(dir / f.stored_path);
  }
  tx.commit();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fill-applications FOLDER COUNT\n");
    return 2;
  }
  fill(argv[1], std::atoi(argv[2]));
  return 0;
}
