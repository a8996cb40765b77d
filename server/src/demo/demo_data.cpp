/*
 * Seeds a database with a fictional mining company from fixed tables, inserting positions,
 * sources, requirements, proposals and criteria in that order through the caller's transaction.
 * Later tables refer to earlier rows by name or by index, and load_demo_records turns those into
 * database ids through local maps as it goes. For that reason the order of the tables, and of the
 * rows within kPositions and kRequirements, matters. load_demo_data writes settings first, while
 * load_demo_records leaves them alone.
 */
#include "demo/demo_data.hpp"

#include <chrono>
#include <map>
#include <string>

#include "base/clock.hpp"
#include "base/names.hpp"
#include "domain/settings.hpp"
#include "store/store.hpp"

namespace trevanto::server {

namespace {

// One row of the organisation chart. parent holds the name of the row it reports to and is null
// only in the first row; the other fields are copied into the position as they stand.
struct DemoPosition {
  const char* name;
  const char* parent;
  const char* area;
  const char* description;
  const char* skills;
  const char* specifications;
  const char* education;
  int years;
};

// Every parent must come earlier than the rows that name it, because load_demo_records resolves
// parents with map::at while inserting, and at throws std::out_of_range for a name not yet stored.
// Names must also be unique: a repeated name would overwrite the earlier id in the map, and every
// later reference would point to the newer row.
const DemoPosition kPositions[] = {
    {"Gerente General", nullptr, "Gerencia General",
     "Dirige la unidad minera y responde ante el directorio por la producción, la seguridad y los "
     "resultados económicos.",
     "Liderazgo estratégico, negociación con comunidades y Estado, gestión del riesgo.",
     "Conocimiento del marco legal minero peruano (DS 024-2016-EM), gestión de presupuestos de "
     "capital.",
     "Ingeniero de Minas o Metalurgista con maestría en Administración.", 15},
    {"Gerente de Operaciones", "Gerente General", "Operaciones Mina",
     "Conduce mina, planta, mantenimiento y geología para cumplir el plan anual de producción.",
     "Liderazgo de equipos grandes, planificación, toma de decisiones bajo presión.",
     "Planeamiento de minado subterráneo, indicadores de costo por tonelada.",
     "Ingeniero de Minas colegiado y habilitado.", 12},
    {"Superintendente de Mina", "Gerente de Operaciones", "Operaciones Mina",
     "Responsable del ciclo de minado subterráneo: perforación, voladura, limpieza y "
     "sostenimiento.",
     "Liderazgo en campo, cumplimiento de estándares de seguridad, control de avances.",
     "Métodos de corte y relleno y subniveles; manejo de Deswik o MineSight.",
     "Ingeniero de Minas colegiado.", 10},
    {"Jefe de Guardia — Mina", "Superintendente de Mina", "Operaciones Mina",
     "Supervisa la guardia en interior mina, asigna labores y verifica condiciones seguras.",
     "Liderazgo de cuadrillas, comunicación efectiva, reporte de incidentes.",
     "Certificación IPERC, conocimiento de ventilación y sostenimiento; régimen 14x7.",
     "Ingeniero de Minas o Técnico Minero con experiencia en supervisión.", 5},
    {"Operador de Scoop", "Jefe de Guardia — Mina", "Operaciones Mina",
     "Opera scooptram de bajo perfil para limpieza y acarreo de mineral en labores "
     "subterráneas.",
     "Trabajo en equipo, cumplimiento de estándares de seguridad, atención al detalle.",
     "Licencia A-IIIb, manejo de scooptram de 4.1 a 6 yd³, inspección de pre-uso.",
     "Secundaria completa; capacitación técnica en equipo pesado.", 2},
    {"Perforista Jumbo", "Jefe de Guardia — Mina", "Operaciones Mina",
     "Perfora frentes y taladros de producción con jumbo electrohidráulico según la malla "
     "aprobada.",
     "Precisión, disciplina operativa, trabajo en altura geográfica.",
     "Manejo de jumbo de uno y dos brazos (Sandvik o Epiroc), lectura de mallas de perforación.",
     "Técnico en Operación de Equipo Pesado o Minería.", 3},
    {"Operador de Camión de Bajo Perfil", "Jefe de Guardia — Mina", "Operaciones Mina",
     "Transporta mineral y desmonte desde los echaderos hasta superficie por la rampa "
     "principal.",
     "Manejo defensivo, responsabilidad, comunicación radial.",
     "Licencia A-IIIc, manejo de dumper de 20 a 30 t en interior mina.",
     "Secundaria completa; curso de manejo defensivo.", 2},
    {"Ayudante de Perforación", "Jefe de Guardia — Mina", "Operaciones Mina",
     "Apoya al perforista en la instalación del equipo, el abastecimiento de agua y aire y el "
     "orden de la labor.",
     "Disposición para aprender, trabajo físico, cumplimiento de órdenes.",
     "Conocimiento básico de herramientas de perforación y de bloqueo de energías.",
     "Secundaria completa.", 0},
    {"Superintendente de Planta", "Gerente de Operaciones", "Planta de Procesos",
     "Dirige la planta concentradora para alcanzar la recuperación y la ley de concentrado "
     "comprometidas.",
     "Gestión de procesos, análisis de datos, liderazgo.",
     "Flotación de polimetálicos (Cu-Pb-Zn), balance metalúrgico, control de reactivos.",
     "Ingeniero Metalurgista colegiado.", 10},
    {"Jefe de Planta Concentradora", "Superintendente de Planta", "Planta de Procesos",
     "Supervisa las áreas de chancado, molienda y flotación por turno.",
     "Supervisión de personal, resolución de problemas, orden y limpieza.",
     "Control de molienda y clasificación, manejo de sistemas DCS.",
     "Ingeniero Metalurgista o Químico.", 6},
    {"Operador de Chancado", "Jefe de Planta Concentradora", "Planta de Procesos",
     "Opera chancadoras primaria y secundaria y fajas transportadoras.",
     "Atención a la operación, reporte oportuno, trabajo en equipo.",
     "Operación de chancadora de quijada y cónica; bloqueo y etiquetado.",
     "Técnico en Procesos Metalúrgicos.", 2},
    {"Operador de Flotación", "Jefe de Planta Concentradora", "Planta de Procesos",
     "Controla celdas de flotación, dosificación de reactivos y densidades de pulpa.",
     "Observación, registro ordenado, trabajo por turnos.",
     "Manejo de celdas de flotación y dosificadores; lectura de leyes en línea.",
     "Técnico en Procesos Metalúrgicos o Químicos.", 2},
    {"Analista de Laboratorio Químico", "Jefe de Planta Concentradora", "Planta de Procesos",
     "Prepara y analiza muestras de mineral y concentrado para el control metalúrgico.",
     "Rigurosidad, orden, cumplimiento de procedimientos.",
     "Absorción atómica, ensayo al fuego, buenas prácticas de laboratorio (ISO 17025).",
     "Técnico o Bachiller en Química.", 2},
    {"Superintendente de Mantenimiento", "Gerente de Operaciones", "Mantenimiento",
     "Asegura la disponibilidad de la flota de mina y de los equipos de planta.",
     "Planificación, gestión de contratistas, liderazgo.",
     "Mantenimiento centrado en confiabilidad, gestión en SAP PM.",
     "Ingeniero Mecánico o Mecánico Electricista colegiado.", 10},
    {"Técnico Mecánico de Equipo Pesado", "Superintendente de Mantenimiento", "Mantenimiento",
     "Realiza mantenimiento preventivo y correctivo de scoops, jumbos y camiones de bajo "
     "perfil.",
     "Diagnóstico de fallas, trabajo bajo presión, seguridad.",
     "Sistemas hidráulicos y motores diésel (Caterpillar, Sandvik, Epiroc); lectura de "
     "planos.",
     "Técnico en Mecánica de Equipo Pesado (Senati, Tecsup o similar).", 3},
    {"Electricista Industrial", "Superintendente de Mantenimiento", "Mantenimiento",
     "Mantiene tableros, motores y redes eléctricas de mina y planta.",
     "Cumplimiento de procedimientos, trabajo en equipo, orden.",
     "Media tensión, variadores de velocidad, trabajo con energías peligrosas.",
     "Técnico en Electricidad Industrial.", 3},
    {"Planificador de Mantenimiento", "Superintendente de Mantenimiento", "Mantenimiento",
     "Programa las órdenes de trabajo y controla el cumplimiento del plan de mantenimiento.",
     "Organización, análisis, comunicación con las áreas usuarias.",
     "SAP PM, indicadores MTBF y MTTR, manejo avanzado de Excel.",
     "Ingeniero Mecánico o Industrial.", 4},
    {"Jefe de Geología", "Gerente de Operaciones", "Geología",
     "Dirige la geología de mina, el control de leyes y la estimación de recursos.",
     "Liderazgo técnico, comunicación de resultados, visión de largo plazo.",
     "Modelamiento geológico en Leapfrog, estimación de recursos (JORC o NI 43-101).",
     "Ingeniero Geólogo colegiado.", 8},
    {"Geólogo de Mina", "Jefe de Geología", "Geología",
     "Mapea labores, controla leyes en frentes y tajeos y actualiza el modelo geológico.",
     "Observación, trabajo en interior mina, reporte preciso.",
     "Mapeo geológico subterráneo, muestreo por canales, Leapfrog o Datamine.",
     "Ingeniero Geólogo.", 2},
    {"Gerente de Seguridad y Salud Ocupacional", "Gerente General", "Seguridad y Salud (HSEC)",
     "Conduce el sistema de gestión de seguridad, salud ocupacional y medio ambiente.",
     "Liderazgo visible, influencia, gestión del cambio.",
     "ISO 45001 e ISO 14001, reglamento de seguridad minera DS 024-2016-EM.",
     "Ingeniero de Minas, Industrial o de Seguridad con especialización en HSEC.", 10},
    {"Supervisor de Seguridad", "Gerente de Seguridad y Salud Ocupacional",
     "Seguridad y Salud (HSEC)",
     "Inspecciona labores, audita estándares y acompaña a las guardias en interior mina.",
     "Firmeza, comunicación, capacidad de enseñar.",
     "Certificación IPERC, investigación de incidentes, trabajos de alto riesgo.",
     "Ingeniero de Minas o de Seguridad.", 3},
    {"Especialista de Medio Ambiente", "Gerente de Seguridad y Salud Ocupacional", "Medio Ambiente",
     "Vigila el cumplimiento de los compromisos ambientales y el monitoreo de agua, aire y "
     "suelo.",
     "Rigurosidad, relación con comunidades, redacción de informes.",
     "Monitoreo ambiental participativo, instrumentos de gestión ambiental (EIA, ITS).",
     "Ingeniero Ambiental.", 3},
    {"Jefe de Recursos Humanos", "Gerente General", "Recursos Humanos",
     "Dirige la selección, la administración de personal y las relaciones laborales.",
     "Empatía, negociación, confidencialidad.",
     "Legislación laboral peruana, régimen minero, planillas.",
     "Licenciado en Psicología o Administración.", 8},
    {"Analista de Reclutamiento y Selección", "Jefe de Recursos Humanos", "Recursos Humanos",
     "Publica convocatorias, filtra CV, entrevista y coordina evaluaciones psicológicas.",
     "Comunicación, organización, criterio para evaluar.",
     "Entrevista por competencias, pruebas psicométricas, fuentes de reclutamiento.",
     "Licenciado en Psicología.", 2},
    {"Jefe de Administración y Finanzas", "Gerente General", "Administración y Finanzas",
     "Conduce contabilidad, tesorería, presupuesto y control de costos de la unidad.",
     "Análisis, integridad, comunicación con la gerencia.",
     "NIIF, SAP FI/CO, control presupuestal.", "Contador Público colegiado o Economista.", 8},
    {"Jefe de Logística", "Jefe de Administración y Finanzas", "Logística",
     "Asegura el abastecimiento de repuestos, explosivos e insumos a tiempo y al menor costo.",
     "Negociación, planificación, orden.",
     "Gestión de almacenes, SAP MM, normas de transporte de materiales peligrosos.",
     "Ingeniero Industrial o Administrador.", 5},
    {"Asistente de Almacén", "Jefe de Logística", "Logística",
     "Recibe, almacena y despacha materiales y repuestos; mantiene el inventario al día.",
     "Orden, responsabilidad, trabajo en equipo.", "Kardex, SAP MM básico, manejo de montacargas.",
     "Técnico en Administración o Logística.", 1},
};

// A recruiting channel, given as name and category. Both go into insert_source together with a
// folder name made from the name.
struct DemoSource {
  const char* name;
  const char* category;
};

// Names here are the keys by which kRequirements and kProposals refer to sources, so those strings
// must match them exactly, accents included.
const DemoSource kSources[] = {
    {"Computrabajo", "Bolsa de empleo"},
    {"Bumeran", "Bolsa de empleo"},
    {"LinkedIn", "Red profesional"},
    {"Referidos internos", "Referidos"},
    {"Bolsa laboral comunitaria", "Comunidades del área de influencia"},
    {"Web corporativa", "Canal propio"},
};

// A requirement for one position, named by its kPositions name. days_ago says how many days before
// the load it opened, and sources lists the kSources names it was published on.
struct DemoRequirement {
  const char* position;
  int vacancies;
  // Copied as is, so a row may already be full: the Cubierto row has filled equal to vacancies.
  int filled;
  const char* urgency;
  // The status text matters beyond display, since take_free_place in the sample candidates fills
  // only requirements whose status is Abierto.
  const char* status;
  int days_ago;
  int target_days;
  const char* context;
  std::initializer_list<const char*> sources;
};

// Row order fixes the indexes kProposals uses: index 0 is the scoop operator row and index 5 the
// mine geologist row. Inserting or moving rows here shifts which requirement each proposal lands
// on.
const DemoRequirement kRequirements[] = {
    {"Operador de Scoop",
     4,
     1,
     "Urgente",
     "Abierto",
     12,
     20,
     "Ampliación de la rampa 4 del nivel 3800; régimen 14x7.",
     {"Computrabajo", "Bolsa laboral comunitaria"}},
    {"Perforista Jumbo",
     3,
     0,
     "Media",
     "Abierto",
     20,
     30,
     "Reemplazo por rotación de personal en la guardia B.",
     {"Computrabajo", "Referidos internos"}},
    {"Supervisor de Seguridad",
     1,
     0,
     "Planificada",
     "Abierto",
     5,
     45,
     "Nuevo frente de explotación en la zona Esperanza.",
     {"LinkedIn"}},
    {"Técnico Mecánico de Equipo Pesado",
     2,
     2,
     "Urgente",
     "Cubierto",
     40,
     25,
     "Llegada de dos scoops nuevos a la flota.",
     {"Bumeran", "Referidos internos"}},
    {"Especialista de Medio Ambiente",
     1,
     0,
     "Media",
     "Cancelado",
     60,
     30,
     "Se cubrió con personal de la empresa contratista.",
     {"LinkedIn", "Web corporativa"}},
    {"Geólogo de Mina",
     2,
     0,
     "Planificada",
     "Abierto",
     8,
     60,
     "Programa de perforación diamantina del segundo semestre.",
     {"LinkedIn", "Web corporativa"}},
};

// count proposals from one source toward one requirement, where the requirement is given by its
// position in kRequirements.
struct DemoProposal {
  int requirement;  // index in kRequirements
  const char* source;
  int count;
};

// Each index must be below the six rows of kRequirements, because requirement_ids.at throws
// otherwise, and each source name must be one of kSources. Requirements 2 and 4 get no proposals.
const DemoProposal kProposals[] = {
    {0, "Computrabajo", 2}, {0, "Bolsa laboral comunitaria", 1},
    {1, "Computrabajo", 1}, {1, "Referidos internos", 1},
    {3, "Bumeran", 1},      {5, "LinkedIn", 1},
};

// Selection criteria, each tied to an area that also appears in kPositions. The trailing false and
// the two std::nullopt fields pass to records::Criterion unchanged.
const records::Criterion kCriteria[] = {
    {"Operaciones Mina", "Experiencia en minería subterránea",
     "Prioriza a quien acredite experiencia en minería subterránea; la experiencia solo en tajo "
     "abierto vale la mitad.",
     "Prioritario", false, std::nullopt, std::nullopt},
    {"Seguridad y Salud (HSEC)", "Certificación IPERC vigente",
     "Exige la certificación IPERC vigente para puestos de supervisión en interior mina.",
     "Importante", false, std::nullopt, std::nullopt},
    {"Mantenimiento", "Equipos de bajo perfil",
     "Valora la experiencia con scoops, jumbos o dumpers de bajo perfil de Caterpillar, Sandvik o "
     "Epiroc.",
     "Importante", false, std::nullopt, std::nullopt},
    {"Planta de Procesos", "Régimen 14x7 en altura",
     "Valora haber trabajado en régimen 14x7 por encima de los 4 000 m s. n. m.", "Deseable", false,
     std::nullopt, std::nullopt},
};

// Formats with iso_utc the moment `days` whole days before now(), so seeded dates stay relative to
// the day of the load.
std::string days_ago(int days) {
  return iso_utc(now() - std::chrono::days(days));
}

}  // namespace

// Sets only the company and chief names on a default Settings, then loads the records through the
// same transaction.
void load_demo_data(store::Tx& tx) {
  Settings settings;
  settings.company_name = "Minera Andina S.A.A.";
  settings.hr_chief_name = "Lucía Quispe Mamani";
  write_settings(tx, settings);
  load_demo_records(tx);
}

void load_demo_records(store::Tx& tx) {
  // Each map ties a name from the tables to the id its insert returned, so later rows can refer to
  // earlier ones by name.
  std::map<std::string, int64_t> positions, sources;
  for (const auto& d : kPositions) {
    // The fourth and fifth values stand in the slots that parent_id and sort_order are assigned
    // below, once the parent has been looked up.
    records::Position p{0,
                        d.name,
                        d.area,
                        std::nullopt,
                        0,
                        folder_name(d.name),
                        d.description,
                        d.skills,
                        d.specifications,
                        d.education,
                        d.years};
    // A parent missing from the map makes at throw, so a reordered table stops the load rather
    // than inserting a row with no parent.
    if (d.parent) p.parent_id = positions.at(d.parent);
    // Assigned after parent_id because next_sort_order is given that parent id.
    p.sort_order = store::next_sort_order(tx, p.parent_id);
    // The returned id is stored under the name so that child rows and requirements can find it.
    positions[d.name] = store::insert_position(tx, p);
  }
  for (const auto& d : kSources) {
    // Each source is inserted with the flag true and with a folder name that folder_name derives
    // from its display name.
    sources[d.name] = store::insert_source(tx, {0, d.name, true, folder_name(d.name), d.category});
  }
  std::vector<int64_t> requirement_ids;
  for (const auto& d : kRequirements) {
    // Reads the stored position back for its id, name and area, so the requirement's title and
    // department are copied from the stored row.
    auto position = store::find_position(tx, positions.at(d.position));
    records::Requirement r;
    r.position_id = position->id;
    r.title = position->name;
    r.department = position->area;
    r.status = d.status;
    r.urgency = d.urgency;
    r.vacancies = d.vacancies;
    r.filled_count = d.filled;
    r.opened_at = days_ago(d.days_ago);
    r.target_days_to_fill = d.target_days;
    r.context = d.context;
    // Names resolve through the sources map, and at throws on a name not in kSources.
    for (const char* s : d.sources) r.published_source_ids.push_back(sources.at(s));
    // Ids are kept in table order, so the indexes in kProposals pick the matching requirement.
    requirement_ids.push_back(store::insert_requirement(tx, r));
  }
  for (const auto& d : kProposals) {
    for (int i = 0; i < d.count; ++i) {
      // Proposals from one row are dated a day apart, counting back from ten days: a count of 2
      // gives 10 and 9 days ago.
      store::insert_proposal(tx, {sources.at(d.source), requirement_ids.at(d.requirement)},
                             days_ago(10 - i), std::nullopt);
    }
  }
  // Every criterion gets the same creation date, 30 days before the load.
  for (const auto& c : kCriteria) store::insert_criterion(tx, c, days_ago(30));
}

}  // namespace trevanto::server
