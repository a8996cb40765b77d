/*
 * Fills an empty applications table with fictional candidates made from fixed name, place and
 * profile tables by a fixed-seed generator. Each sample becomes a plain-text or one-page PDF CV,
 * which is sent through receive_cv and upload_cv. The resulting person and application are then
 * overwritten with the sample's details and given a decision by decide. Most are also given a
 * classification by classify. A hired sample takes a free place of an open requirement and updates
 * that requirement.
 */
#include "demo/sample_candidates.hpp"

#include <chrono>
#include <random>
#include <sstream>

#include "base/clock.hpp"
#include "base/names.hpp"
#include "domain/candidates.hpp"
#include "domain/cv_files.hpp"
#include "store/store.hpp"

namespace trevanto::server {

namespace {

using nlohmann::json;

constexpr int kSamples = 45;

const char* const kFirstNames[] = {
    "José Luis", "María Elena", "Juan Carlos",  "Rosa Isabel", "Luis Alberto", "Carmen Rosa",
    "Jorge",     "Ana Lucía",   "Miguel Ángel", "Sofía",       "Víctor Hugo",  "Gladys",
    "Edwin",     "Yeny",        "Wilber",       "Maribel",     "Percy",        "Roxana",
    "Fredy",     "Nelly",       "Raúl",         "Karina",      "Hernán",       "Lucía"};
const char* const kLastNames[] = {
    "Quispe",  "Mamani",  "Huamán",     "Condori",  "Flores", "Ramos",  "Torres", "Chávez",
    "Rojas",   "Vargas",  "Mendoza",    "Cárdenas", "Apaza",  "Ccori",  "Huanca", "Ticona",
    "Paredes", "Salazar", "Villanueva", "Espinoza", "Ñahui",  "Choque", "Pari",   "Yupanqui"};
const char* const kPlaces[] = {"Huancayo, Junín",
                               "Cerro de Pasco, Pasco",
                               "Arequipa",
                               "Cusco",
                               "Juliaca, Puno",
                               "Huaraz, Áncash",
                               "Cajamarca",
                               "Ayacucho",
                               "Huancavelica",
                               "Tacna",
                               "Moquegua",
                               "La Oroya, Junín",
                               "Abancay, Apurímac",
                               "Trujillo, La Libertad",
                               "Lima",
                               "Chumbivilcas, Cusco"};

// A study and skill profile for one area. All three specs are printed in the CV and stored as the
// person's specifications.
struct Profile {
  const char* area;
  const char* career;
  const char* university;
  const char* specs[3];
};

// Area strings match kPositions areas so that profile_for can find fitting profiles. Two areas
// have two profiles each, and some position areas have none.
const Profile kProfiles[] = {
    {"Operaciones Mina",
     "Técnico en Operación de Maquinaria Pesada",
     "SENATI",
     {"Licencia A-IIIb", "Scooptram de bajo perfil", "IPERC"}},
    {"Operaciones Mina",
     "Ingeniería de Minas",
     "Universidad Nacional del Centro del Perú",
     {"Perforación y voladura", "Deswik", "Ventilación de mina"}},
    {"Planta de Procesos",
     "Ingeniería Metalúrgica",
     "Universidad Nacional de San Agustín",
     {"Flotación de sulfuros", "Control de chancado", "Muestreo"}},
    {"Mantenimiento",
     "Mecánica de Equipo Pesado",
     "TECSUP",
     {"Sistemas hidráulicos", "Motores diésel Caterpillar", "Mantenimiento predictivo"}},
    {"Mantenimiento",
     "Electricidad Industrial",
     "SENATI",
     {"Tableros de media tensión", "PLC", "Bloqueo y etiquetado"}},
    {"Geología",
     "Ingeniería Geológica",
     "Universidad Nacional San Antonio Abad del Cusco",
     {"Mapeo geológico", "Logueo de testigos", "Leapfrog"}},
    {"Seguridad y Salud (HSEC)",
     "Ingeniería de Seguridad y Salud en el Trabajo",
     "Universidad Nacional de Ingeniería",
     {"DS 024-2016-EM", "Auditorías HSEC", "Investigación de incidentes"}},
    {"Medio Ambiente",
     "Ingeniería Ambiental",
     "Universidad Nacional Santiago Antúnez de Mayolo",
     {"Monitoreo de aguas", "Planes de cierre", "ISO 14001"}},
    {"Recursos Humanos",
     "Psicología Organizacional",
     "Universidad Nacional Mayor de San Marcos",
     {"Reclutamiento masivo", "Evaluación por competencias", "Relaciones comunitarias"}},
    {"Logística",
     "Administración de Empresas",
     "Universidad Continental",
     {"SAP MM", "Gestión de almacenes", "Compras"}},
};

const char* const kStrengths[] = {
    "Experiencia en minería subterránea", "Certificaciones de seguridad vigentes",
    "Disponibilidad para régimen 14x7", "Formación técnica afín al puesto",
    "Trayectoria estable en una sola empresa"};
const char* const kObservations[] = {"No acredita experiencia en altura",
                                     "Experiencia solo en tajo abierto", "Licencia por renovar",
                                     "Sin referencias verificables"};

// The fixed seed makes every load draw the same sequence. below(n) takes the engine output modulo
// n, so n must be positive; pick uses it to index a fixed-size array.
struct Rng {
  std::mt19937 engine{20250105};
  int below(int n) { return static_cast<int>(engine() % static_cast<unsigned>(n)); }
  template <class T, size_t N>
  const T& pick(const T (&list)[N]) {
    return list[below(static_cast<int>(N))];
  }
};

// Chooses at random among profiles whose area equals the given one. An area with no profile, such
// as Administración y Finanzas, falls back to any profile.
const Profile& profile_for(const std::string& area, Rng& rng) {
  std::vector<const Profile*> fits;
  for (const auto& p : kProfiles) {
    if (area == p.area) fits.push_back(&p);
  }
  return fits.empty() ? rng.pick(kProfiles) : *fits[rng.below(static_cast<int>(fits.size()))];
}

// UTF-8 to the single bytes of PDF's WinAnsiEncoding, which holds every Spanish letter.
std::string win_ansi(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c == 0xC2 || c == 0xC3) {
      // C2 and C3 sequences cover U+0080..U+00FF, whose WinAnsi byte equals the code point. C3 A1
      // (á) becomes 0x40 + 0xA1 = 0xE1, while after C2 the second byte already is the code point.
      if (i + 1 < s.size()) out += static_cast<char>((c == 0xC3 ? 0x40 : 0) + s[++i]);
    } else if (c < 0x80) {
      // Escaped because each line goes inside a PDF literal string.
      if (c == '(' || c == ')' || c == '\\') out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0xE0) {
      // A lead byte of E0 or above skips its next two bytes and writes a hyphen, which is how the
      // dash in "Jefe de Guardia — Mina" is printed.
      i += 2;
      out += '-';
    }
  }
  return out;
}

// A one-page PDF of text lines in Helvetica.
std::string simple_pdf(const std::vector<std::string>& lines) {
  std::ostringstream text;
  // Opens a text block with font F1 at 11 points and 14-point leading, starting at 56, 780 from
  // the lower left corner. Each T* below moves down one line.
  text << "BT /F1 11 Tf 14 TL 56 780 Td\n";
  for (const auto& line : lines) text << "(" << win_ansi(line) << ") Tj T*\n";
  text << "ET\n";
  const std::string stream = text.str();
  // Objects are numbered from 1 in array order, so the references 2 0 R to 5 0 R depend on this
  // order.
  const std::string objects[] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
      "/Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "endstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
  };
  std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < std::size(objects); ++i) {
    // The byte offset of each object, header included, is what the cross-reference table lists.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  // The count is one more than the objects, to make room for the free entry 0 that opens the
  // table.
  pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    std::string n = std::to_string(offset);
    // Offsets are zero-padded to ten digits because cross-reference entries have a fixed width.
    pdf += std::string(10 - n.size(), '0') + n + " 00000 n \n";
  }
  pdf += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

std::string ascii_lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return s;
}

// Takes the first word of the first name and both last names, lower-cases them by ASCII rules, and
// keeps only letters a-z and dots. As a result, "José Luis" with "Ñahui Pari" gives "jos.ahuipari"
// followed by n.
std::string email_for(const std::string& first, const std::string& last, int n) {
  std::string out;
  for (char c : ascii_lower(first.substr(0, first.find(' ')) + "." + last)) {
    if ((c >= 'a' && c <= 'z') || c == '.') out += c;
  }
  return out + std::to_string(n) + "@gmail.com";
}

std::string days_ago(int days, int hours = 0) {
  return iso_utc(now() - std::chrono::days(days) - std::chrono::hours(hours));
}

// make_sample leaves profile unset, and the caller fills it in before cv_lines reads it.
struct Sample {
  std::string full_name, email, phone, document_id, place, years_text;
  const Profile* profile;
  int age, years;
};

std::vector<std::string> cv_lines(const Sample& s, const std::string& position) {
  return {s.full_name,
          "DNI: " + s.document_id,
          "Correo: " + s.email + "  Celular: " + s.phone,
          "Procedencia: " + s.place,
          "",
          "Perfil: postulante a " + position + ".",
          "Formación: " + std::string(s.profile->career) + " - " + s.profile->university,
          "Experiencia: " + std::to_string(s.years) + " años en el sector minero.",
          "Especialidades: " + std::string(s.profile->specs[0]) + ", " + s.profile->specs[1] +
              ", " + s.profile->specs[2] + ".",
          "Disponibilidad para régimen 14x7 en altura."};
}

// Takes a free place of an open requirement of the position, when there is one.
std::optional<int64_t> take_free_place(store::Tx& tx, int64_t position_id) {
  // Uses the first requirement in list order that is for this position, open and not full. Filling
  // its last place also marks it Cubierto, so later calls skip it.
  for (auto r : store::list_requirements(tx)) {
    if (r.position_id != position_id || r.status != "Abierto" || r.filled_count >= r.vacancies) {
      continue;
    }
    if (++r.filled_count >= r.vacancies) r.status = "Cubierto";
    store::update_requirement(tx, r);
    return r.id;
  }
  return std::nullopt;
}

// A score of 70 is the cut between the two verdicts, so 69 gives Pre-denegado and No apto. The
// sub-scores scatter around the score, and min and max keep them within 0..100.
void classify(records::Application& a, Rng& rng, int score) {
  a.ai_status = "Clasificado";
  a.ai_aptitude_score = score;
  a.ai_verdict = score >= 70 ? "Pre-aprobado" : "Pre-denegado";
  a.ai_reason = score >= 70 ? "El perfil cumple los requisitos principales del puesto."
                            : "El perfil no acredita la experiencia mínima requerida.";
  a.ai_strengths = json({rng.pick(kStrengths), rng.pick(kStrengths)}).dump();
  a.ai_observations = json({rng.pick(kObservations)}).dump();
  a.ai_model = "demostración";
  a.ai_classified_at = days_ago(0, 2);
  a.metric_report = json{
      {"technicalSpecsScore", std::min(100, score + rng.below(10))},
      {"experienceScore", std::max(0, score - rng.below(15))},
      {"educationCareerScore", std::min(100, score + 5)},
      {"psychScore", 60 + rng.below(30)},
      {"overallScore", score},
      {"fitVerdict", score >= 70 ? "Apto" : "No apto"},
      {"aiDetailedReport",
       *a.ai_reason}}.dump();
}

void decide(store::Tx& tx, records::Application& a, Rng& rng, int n) {
  static const char* const kDecisions[] = {"Pendiente de revisión",
                                           "Pendiente de revisión",
                                           "Pendiente de revisión",
                                           "Aprobado",
                                           "Aprobado",
                                           "Rechazado",
                                           "Rechazado",
                                           "Contratado"};
  // n cycles through eight entries: remainders 0..2 stay pending, 3..4 are approved, 5..6 are
  // rejected and 7 is hired.
  std::string decision = kDecisions[n % std::size(kDecisions)];
  if (decision == "Contratado") {
    a.requirement_id = take_free_place(tx, a.position_id);
    // With no free place left, the hire is recorded as an approval instead.
    if (!a.requirement_id) decision = "Aprobado";
  }
  a.decision = decision;
  if (decision == "Pendiente de revisión") return;
  a.manager_score = 50 + rng.below(50);
  a.evaluated_by = "Lucía Quispe Mamani";
  a.evaluated_at = days_ago(rng.below(3));
}

Sample make_sample(Rng& rng, int n) {
  Sample s;
  const std::string first = rng.pick(kFirstNames);
  const std::string last = std::string(rng.pick(kLastNames)) + " " + rng.pick(kLastNames);
  s.full_name = first + " " + last;
  s.email = email_for(first, last, n);
  // below(89999999) gives 0..89999998, so eight digits follow the leading 9; the nine digits are
  // then grouped three by three.
  s.phone = "9" + std::to_string(10000000 + rng.below(89999999));
  s.phone = s.phone.substr(0, 3) + " " + s.phone.substr(3, 3) + " " + s.phone.substr(6);
  s.document_id = std::to_string(40000000 + rng.below(9999999));
  s.place = rng.pick(kPlaces);
  s.age = 22 + rng.below(30);
  // Experience never exceeds age minus 20, so at the youngest age of 22 it is capped at 2 years.
  s.years = std::min(s.age - 20, 1 + rng.below(15));
  return s;
}

}  // namespace

void seed_sample_candidates(store::Tx& tx, const ServerConfig& config,
                            const store::CvStore& files) {
  // Runs only when no applications exist, so seeding happens once. With no positions or sources
  // there is nothing to attach candidates to.
  if (!store::list_applications(tx).empty()) return;
  const auto positions = store::list_positions(tx);
  const auto sources = store::list_sources(tx);
  if (positions.empty() || sources.empty()) return;
  // Holds one pointer per requirement into positions, so a position with two requirements is
  // listed twice and chosen twice as often.
  std::vector<const records::Position*> wanted;
  for (const auto& r : store::list_requirements(tx)) {
    for (const auto& p : positions) {
      if (p.id == r.position_id) wanted.push_back(&p);
    }
  }
  Rng rng;
  std::vector<Sample> samples;
  const Actor loader{0, "Carga de demostración", std::nullopt, false, ""};
  for (int n = 0; n < kSamples; ++n) {
    // Two in three go to positions with requirements, so the trays have something.
    const records::Position& position =
        n % 3 != 2 && !wanted.empty() ? *wanted[n % wanted.size()]
                                      : positions[rng.below(static_cast<int>(positions.size()))];
    const records::Source& source = sources[rng.below(static_cast<int>(sources.size()))];
    // Every fifteenth applies again to another position, as people do.
    if (n % 15 == 14)
      samples.push_back(samples[n - 7]);
    else
      samples.push_back(make_sample(rng, n));
    // For n of 14, 29 and 44 this is a copy of sample 7, 22 or 37. The profile is chosen again
    // below for the new position.
    Sample& s = samples.back();
    s.profile = &profile_for(position.area, rng);
    auto lines = cv_lines(s, position.name);
    const bool pdf = n % 2 == 1;
    std::string name = "CV " + s.full_name + (pdf ? ".pdf" : ".txt");
    std::string content;
    for (const auto& line : lines) content += line + "\n";
    // A PDF is built for odd n and plain text for even n. Both are made from the same lines, so
    // the two formats say the same.
    ReceivedCv cv = receive_cv(name, pdf ? simple_pdf(lines) : content);
    CvPlacementInput in{std::to_string(position.id), std::to_string(source.id), std::nullopt,
                        n % 4 == 0 ? "app" : "sync_local"};
    Change change = upload_cv(tx, loader, config, files, cv, in);
    // upload_cv reports the new application's id as a string under result.candidateId, which is
    // parsed here with stoll.
    auto a = *store::find_application(
        tx, std::stoll(change.extra["result"]["candidateId"].get<std::string>()));
    auto person = *store::find_person(tx, a.person_id);
    person.full_name = s.full_name;
    person.email = s.email;
    person.phone = s.phone;
    person.document_id = s.document_id;
    person.age = s.age;
    person.origin_location = s.place;
    person.university = s.profile->university;
    person.career = s.profile->career;
    person.years_worked = s.years;
    person.specifications = json(s.profile->specs).dump();
    person.languages = json({"Español", n % 3 == 0 ? "Quechua" : "Inglés básico"}).dump();
    person.licenses = json({n % 2 ? "A-IIIb" : "A-IIb"}).dump();
    person.work_history_summary =
        std::to_string(s.years) + " años en operaciones mineras de la sierra central y sur.";
    store::update_person(tx, person, normalised_name(person.full_name));
    a.created_at = days_ago(3 + rng.below(40));
    decide(tx, a, rng, n);
    // Verdicts mostly agree with the decisions, as a working AI's would.
    const bool approved = a.decision == "Aprobado" || a.decision == "Contratado";
    const bool rejected = a.decision == "Rechazado";
    // One sample in five stays unclassified. Approved samples score 62..95, rejected ones 35..74
    // and pending ones 35..95, so with the cut at 70 a few approved samples get Pre-denegado and
    // some rejected ones Pre-aprobado.
    if (n % 5 != 4)
      classify(a, rng,
               approved   ? 62 + rng.below(34)
               : rejected ? 35 + rng.below(40)
                          : 35 + rng.below(61));
    // Saves the changes from decide and classify together in this single update.
    store::update_application(tx, a);
  }
}

}  // namespace trevanto::server
