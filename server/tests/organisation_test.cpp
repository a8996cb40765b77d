/*
 * Integration tests of the position tree and of the requirement endpoints, driven through the test
 * server's HTTP calls. A successful change answers with the full new state, which the tests search
 * by id. Each change also writes an audit entry, read back as the newest item of the audit list.
 * The parameterised suites share one server per suite, which works only because every case in them
 * is refused and nothing is stored.
 */
#include <gtest/gtest.h>

#include "test_server.hpp"

namespace trevanto::server::testing {
namespace {

using nlohmann::json;

class ServerOrganisation : public ServerTest {
 protected:
  using ServerTest::ServerTest;

  // The default null parent makes a root position. A failed create is recorded with EXPECT, so the
  // test goes on rather than stopping at this line.
  std::string create(const std::string& name, const json& parent = nullptr) {
    auto r = call("POST", "/api/positions",
                  json{{"name", name}, {"area", "Operaciones Mina"}, {"parentId", parent}});
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.body["position"]["id"];
  }
  // Relies on the audit list putting the newest entry first, so a limit of 1 gives the last action
  // taken.
  std::string last_audit_action() {
    return call("GET", "/api/audit?limit=1").body["items"][0]["action"];
  }
};

// The name is trimmed before it is stored. The empty folder name is treated as absent, so the
// folder is derived from the trimmed name: it is lowercased and its spaces become hyphens, so
// "Operador de Cargador Frontal" becomes "operador-de-cargador-frontal".
TEST_F(ServerOrganisation, CreateGivesFolderByTheRuleAndAnswersState) {
  auto r = call("POST", "/api/positions",
                json{{"name", "  Operador de Cargador Frontal "},
                     {"area", "Operaciones Mina"},
                     {"folderName", ""},
                     {"minYearsExperience", 2},
                     {"parentId", nullptr}});
  ASSERT_EQ(r.status, 200) << r.raw;
  json p = find(r.body["state"]["positions"], "id", r.body["position"]["id"]);
  EXPECT_EQ(p["name"], "Operador de Cargador Frontal");
  EXPECT_EQ(p["folderName"], "operador-de-cargador-frontal");
  EXPECT_EQ(p["parentId"], nullptr);
  EXPECT_EQ(p["openRequirementsCount"], 0);
  EXPECT_EQ(last_audit_action(), "position.create");
}

// name becomes the suffix of the generated test name; status and message are the expected refusal.
struct PositionCase {
  std::string name;
  json body;
  int status;
  std::string message;
};

// Every case is refused: nothing changes between them.
class ServerPositionRules : public OneServerPerSuite<ServerOrganisation>,
                            public ::testing::WithParamInterface<PositionCase> {};

// detail comes in three shapes. It can be an array of validation errors, of which the first msg is
// compared; an object carrying a message; or a bare string.
TEST_P(ServerPositionRules, RefusesWithItsMessage) {
  auto r = call("POST", "/api/positions", GetParam().body);
  EXPECT_EQ(r.status, GetParam().status) << r.raw;
  const json& d = r.body["detail"];
  EXPECT_EQ(d.is_array() ? d[0]["msg"] : d.is_object() ? d["message"] : d, GetParam().message);
}

// Blank names are trimmed to nothing. A name made only of symbols yields an empty folder. A value
// of 61 is one above the accepted 60. The parent id does not exist. The last name derives a folder
// already held by a position in the demo data, which is a conflict (409) rather than a validation
// error.
INSTANTIATE_TEST_SUITE_P(
    OneServer, ServerPositionRules,
    ::testing::Values(
        PositionCase{
            "no_name", {{"name", " "}, {"area", "Mina"}}, 422, "Escribe el nombre del puesto."},
        PositionCase{"no_area", {{"name", "Vigía"}}, 422, "Indica el área del puesto."},
        PositionCase{"symbols_only",
                     {{"name", "***"}, {"area", "Mina"}},
                     422,
                     "La carpeta no es válida: usa letras o números."},
        PositionCase{"years_over",
                     {{"name", "Vigía"}, {"area", "Mina"}, {"minYearsExperience", 61}},
                     422,
                     "Los años mínimos deben estar entre 0 y 60."},
        PositionCase{"unknown_parent",
                     {{"name", "Vigía"}, {"area", "Mina"}, {"parentId", "999"}},
                     422,
                     "El puesto superior no existe."},
        PositionCase{
            "folder_of_demo_position",
            {{"name", "Operador de scoop"}, {"area", "Mina"}},
            409,
            "Ya existe otro puesto con la carpeta «operador-de-scoop». Elige otra carpeta."}),
    [](const auto& info) { return info.param.name; });

// Builds the chain top, middle, bottom. Making top its own parent, or a child of its own
// descendant, would close a cycle, so both are refused. Moving bottom directly under top skips a
// level without a cycle and is accepted, and a null parent turns it back into a root.
TEST_F(ServerOrganisation, MoveRefusesCyclesAndAcceptsOtherBranches) {
  std::string top = create("Jefe de Turno Prueba");
  std::string middle = create("Capataz Prueba", top);
  std::string bottom = create("Operario Prueba", middle);
  for (const auto& target : {top, bottom}) {
    auto r = call("PATCH", "/api/positions/" + top, json{{"parentId", target}});
    EXPECT_EQ(r.status, 422) << r.raw;
  }
  auto moved = call("PATCH", "/api/positions/" + bottom, json{{"parentId", top}});
  ASSERT_EQ(moved.status, 200) << moved.raw;
  EXPECT_EQ(find(moved.body["state"]["positions"], "id", bottom)["parentId"], top);
  EXPECT_EQ(last_audit_action(), "position.move");
  auto root = call("PATCH", "/api/positions/" + bottom, json{{"parentId", nullptr}});
  EXPECT_EQ(find(root.body["state"]["positions"], "id", bottom)["parentId"], nullptr);
}

// A position with a child is refused with 409 before any requirement exists.
TEST_F(ServerOrganisation, DeleteIsRefusedWhileInUse) {
  std::string top = create("Jefe Temporal");
  std::string child = create("Ayudante Temporal", top);
  EXPECT_EQ(call("DELETE", "/api/positions/" + top).status, 409);

  // A requirement on the child blocks that child's deletion with its own message. Only a position
  // with neither children nor requirements is deleted, and it then disappears from the state.
  auto req = call("POST", "/api/requirements", json{{"positionId", child}, {"quantity", 1}});
  ASSERT_EQ(req.status, 200) << req.raw;
  auto refused = call("DELETE", "/api/positions/" + child);
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(refused.body["detail"]["message"],
            "No se puede eliminar: el puesto tiene requerimientos.");

  std::string lone = create("Puesto sin uso");
  auto deleted = call("DELETE", "/api/positions/" + lone);
  ASSERT_EQ(deleted.status, 200);
  EXPECT_TRUE(find(deleted.body["state"]["positions"], "id", lone).is_null());
  EXPECT_EQ(last_audit_action(), "position.delete");
}

// The requested folder is normalised with the same rule as on create, and "Perforista Jumbo"
// collides with a folder already in use. "Muestrero de Mina" becomes "muestrero-de-mina".
TEST_F(ServerOrganisation, RenamedFolderMustStayUnique) {
  std::string id = create("Muestrero");
  auto clash = call("PATCH", "/api/positions/" + id, json{{"folderName", "Perforista Jumbo"}});
  EXPECT_EQ(clash.status, 409);
  auto ok = call("PATCH", "/api/positions/" + id, json{{"folderName", "Muestrero de Mina"}});
  ASSERT_EQ(ok.status, 200);
  EXPECT_EQ(find(ok.body["state"]["positions"], "id", id)["folderName"], "muestrero-de-mina");
  EXPECT_EQ(last_audit_action(), "position.update");
}

// Title and department in the answer come from the chosen position, not from the request body. The
// board at index 1 of the state serves as the publishing source.
TEST_F(ServerOrganisation, RequirementLifeCycle) {
  const std::string electrician = position("Electricista Industrial");
  std::string source = state()["jobBoards"][1]["id"];
  auto created = call("POST", "/api/requirements",
                      json{{"positionId", electrician},
                           {"quantity", 3},
                           {"urgency", "Urgente"},
                           {"targetDaysToFill", 15},
                           {"context", " Parada de planta "},
                           {"publishedSourceIds", {source}}});
  ASSERT_EQ(created.status, 200) << created.raw;
  std::string id = created.body["requirement"]["id"];
  json r = find(created.body["state"]["jobNeeds"], "id", id);
  EXPECT_EQ(r["title"], "Electricista Industrial");
  EXPECT_EQ(r["department"], "Mantenimiento");
  EXPECT_EQ(r["status"], "Abierto");
  EXPECT_EQ(r["vacancies"], 3);
  EXPECT_EQ(r["filledCount"], 0);
  EXPECT_EQ(r["publishedSourceIds"], json::array({source}));
  EXPECT_EQ(find(created.body["state"]["positions"], "id", electrician)["openRequirementsCount"],
            1);

  // Each step is sent in order against the same requirement. status_after is the status left
  // afterwards, whether or not the step was accepted. An empty action skips the audit check,
  // because a refused step writes none.
  struct {
    json body;
    int status;
    std::string status_after;
    std::string action;
  } steps[] = {
      {{{"status", "Abierto"}}, 409, "Abierto", ""},
      {{{"status", "Cancelado"}}, 200, "Cancelado", "requirement.cancel"},
      {{{"status", "Cancelado"}}, 409, "Cancelado", ""},
      {{{"status", "Cubierto"}}, 422, "Cancelado", ""},
      {{{"status", "Abierto"}}, 200, "Abierto", "requirement.reopen"},
      {{{"quantity", 0}}, 422, "Abierto", ""},
      {{{"quantity", 501}}, 422, "Abierto", ""},
      {{{"quantity", 500}}, 200, "Abierto", "requirement.update"},
  };
  // Worked path: reopening an open requirement is 409, and cancelling is accepted but cancelling
  // twice is 409. A cancelled requirement cannot become Cubierto (422) but can be reopened.
  // Quantities 0 and 501 fall outside 1 to 500, and 500 itself is accepted.
  for (const auto& step : steps) {
    auto answer = call("PATCH", "/api/requirements/" + id, step.body);
    EXPECT_EQ(answer.status, step.status) << step.body << " " << answer.raw;
    EXPECT_EQ(find(state()["jobNeeds"], "id", id)["status"], step.status_after) << step.body;
    if (!step.action.empty()) {
      EXPECT_EQ(last_audit_action(), step.action);
    }
  }
}

// Cases that name a position need a real one, which exists only once the suite's server is
// running.
struct RequirementCase {
  std::string name;
  json body;  // positionId "P" is replaced by a real position
  std::string message;
};

// Every case is refused: nothing changes between them.
class ServerRequirementRules : public OneServerPerSuite<ServerOrganisation>,
                               public ::testing::WithParamInterface<RequirementCase> {};

// value returns "" when positionId is missing, so cases without a position keep none. Every
// refusal here is 422 with an array detail whose first msg is checked.
TEST_P(ServerRequirementRules, RefusesWith422) {
  json body = GetParam().body;
  if (body.value("positionId", "") == "P") body["positionId"] = position("Geólogo de Mina");
  auto r = call("POST", "/api/requirements", body);
  EXPECT_EQ(r.status, 422) << r.raw;
  EXPECT_EQ(r.body["detail"][0]["msg"], GetParam().message);
}

// A missing position and an unknown position share one message. The quantity bounds are 1 and 500.
// The urgency must be one of three words, and a single unknown source id is enough for a refusal.
INSTANTIATE_TEST_SUITE_P(
    OneServer, ServerRequirementRules,
    ::testing::Values(
        RequirementCase{"no_position", {{"quantity", 1}}, "Elige un puesto del organigrama."},
        RequirementCase{"unknown_position",
                        {{"positionId", "777"}, {"quantity", 1}},
                        "Elige un puesto del organigrama."},
        RequirementCase{"zero_places",
                        {{"positionId", "P"}, {"quantity", 0}},
                        "Las plazas deben estar entre 1 y 500."},
        RequirementCase{"too_many_places",
                        {{"positionId", "P"}, {"quantity", 501}},
                        "Las plazas deben estar entre 1 y 500."},
        RequirementCase{"bad_urgency",
                        {{"positionId", "P"}, {"quantity", 1}, {"urgency", "Alta"}},
                        "La urgencia debe ser «Urgente», «Media» o «Planificada»."},
        RequirementCase{"unknown_source",
                        {{"positionId", "P"}, {"quantity", 1}, {"publishedSourceIds", {"999"}}},
                        "Una de las fuentes elegidas no existe."}),
    [](const auto& info) { return info.param.name; });

// Sending one proposal through board 2 for the first requirement must raise both that board's
// count and the total KPI by exactly one. An unknown source is 404.
TEST_F(ServerOrganisation, ProposalsAreCountedPerSource) {
  json s = state();
  std::string source = s["jobBoards"][2]["id"];
  std::string requirement = s["jobNeeds"][0]["id"];
  int64_t before = find(s["jobBoards"], "id", source)["proposalsSent"];
  int64_t total_before = s["kpis"]["totalProposalsSent"];
  auto r =
      call("POST", "/api/sources/" + source + "/proposals", json{{"requirementId", requirement}});
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(find(r.body["state"]["jobBoards"], "id", source)["proposalsSent"], before + 1);
  EXPECT_EQ(r.body["state"]["kpis"]["totalProposalsSent"], total_before + 1);
  EXPECT_EQ(call("POST", "/api/sources/999/proposals", json{{"requirementId", requirement}}).status,
            404);
}

}  // namespace
}  // namespace trevanto::server::testing
