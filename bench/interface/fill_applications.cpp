// usage: fill-applications FOLDER COUNT [CV_TEXT_BYTES]
// Writes a server data folder holding the demonstration company and COUNT generated
// applications (one person in five applies twice), for the interface benchmark to start
// the real server on. With CV_TEXT_BYTES, every CV carries that much extracted text, so
// the AI queue has something to send to its provider.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "../common/generated_applications.hpp"

namespace {

using namespace trevanto::server;

const char* const kFirst[] = {"Rosa", "Luis", "José", "Ana", "Pedro", "Lucía", "Jorge", "María"};
const char* const kLast[] = {"Quispe", "Mamani", "Huamán", "Apaza", "Condori", "Ramos", "Flores"};
const char* const kPlaces[] = {"Huancayo", "Cusco", "Arequipa", "Juliaca", "Cerro de Pasco"};
const char* const kCareers[] = {"Ingeniería de Minas", "Ingeniería Geológica",
                                "Mecánica de Equipo Pesado", "Ingeniería Metalúrgica"};
const char* const kSpecs[] = {R"(["IPERC","Licencia A-IIIb"])", R"(["Trabajo en altura"])",
                              R"(["Scooptram de bajo perfil","Licencia A-IIb"])", "[]"};

// Names, careers and specifications vary, so that a search narrows the list as in real use.
records::Person varied_person(int i, std::mt19937& rng) {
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
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: fill-applications FOLDER COUNT [CV_TEXT_BYTES]\n");
    return 2;
  }
  const size_t text_bytes = argc == 4 ? std::strtoul(argv[3], nullptr, 10) : 0;
  trevanto::bench::fill_applications(argv[1], std::atoi(argv[2]), varied_person, text_bytes);
  return 0;
}
