/*
 * Exercises the candidate endpoints of a running server over HTTP: manual registration, the
 * decision transition table, hiring against a requirement's places, undoing a decision, merging
 * possible duplicate persons and AI reclassification. The ServerCandidates fixture builds complete
 * request bodies with neutral defaults, and each test overrides only the fields it cares about
 * through json::update. Tests act with `call` and then read the outcome back from `state()`,
 * `candidate()` or the audit log, so every expectation sees what the server stored. Parameterized
 * suites list the refused registrations, every pair of decisions and the refused undo cases. A
 * second fixture starts a server seeded with sample candidates and checks how those are spread.
 */
#include <gtest/gtest.h>

#include "test_server.hpp"

namespace trevanto::server::testing {
namespace {

using nlohmann::json;

class ServerCandidates : public ServerTest {
 protected:
  using ServerTest::ServerTest;

  // Looks the job need up in a fresh state snapshot on every call, so a value read right after a
  // decision already reflects that decision.
  json requirement(const std::string& id) { return find(state()["jobNeeds"], "id", id); }

  // Registers by hand for the scoop operator position and answers the application's id.
  std::string register_candidate(const std::string& name, json extra = json::object()) {
    // The defaults name a person, a career, the scoop position and a source, with requirementId
    // null, so the application has no requirement unless `extra` supplies one.
    json body = {{"fullName", name},
                 {"career", "Técnico en Mecánica de Equipo Pesado"},
                 {"positionId", scoop_},
                 {"sourceId", source("Computrabajo")},
                 {"requirementId", nullptr}};
    // update replaces top-level keys with those of `extra`; for example {{"requirementId", req}}
    // overwrites the null default, and a nested value is replaced whole rather than merged.
    body.update(extra);
    // The qualified name is needed because this overload hides the base's register_candidate,
    // which takes the complete body.
    return ServerTest::register_candidate(body);
  }
  Reply decide(const std::string& id, const std::string& decision, json extra = json::object()) {
    // Every field the decision endpoint reads is sent: no score, empty notes, nothing taught, no
    // correction. The criterion weight is the only field whose default is a real value.
    json body = {{"decision", decision},     {"managerScore", nullptr},
                 {"managerNotes", ""},       {"requirementId", nullptr},
                 {"teachAi", false},         {"criterionTitle", nullptr},
                 {"criterionRule", nullptr}, {"criterionWeight", "Importante"},
                 {"isCorrection", false},    {"wrongAiAssumption", nullptr}};
    body.update(extra);
    return call("POST", "/api/candidates/" + id + "/decision", body);
  }
  // A new requirement of the scoop operator position.
  std::string open_requirement(int places) {
    // quantity is the number of places; later tests compare filledCount against it.
    auto r = call("POST", "/api/requirements",
                  json{{"positionId", scoop_}, {"quantity", places}, {"urgency", "Media"}});
    // EXPECT rather than ASSERT, because googletest's ASSERT macros can only be used in functions
    // returning void.
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.body["requirement"]["id"];
  }

  // Members are initialised after base classes, so the server that ServerTest sets up already
  // exists when the position is looked up.
  std::string scoop_ = position("Operador de Scoop");
};

TEST_F(ServerCandidates, ManualRegistrationStoresThePersonAndAPendingApplication) {
  std::string req = open_requirement(2);
  // The padded name and the padded and empty specifications check trimming. Expectations below
  // require the name trimmed, " Licencia A-IIIb" trimmed and "" dropped, so three entries become
  // two.
  std::string id = register_candidate("  Carmen Rosa Mamani Flores ",
                                      {{"requirementId", req},
                                       {"age", 29},
                                       {"yearsWorked", 4.5},
                                       {"originLocation", "Juliaca, Puno"},
                                       {"specifications", {" Licencia A-IIIb", "", "IPERC"}},
                                       {"email", "carmen.mamani@gmail.com"},
                                       {"documentId", "44556677"},
                                       {"interviewNotes", "Disponible para 14x7."}});
  json c = candidate(id);
  EXPECT_EQ(c["fullName"], "Carmen Rosa Mamani Flores");
  EXPECT_EQ(c["requirementId"], req);
  EXPECT_EQ(c["age"], 29);
  EXPECT_EQ(c["yearsWorked"], 4.5);
  EXPECT_EQ(c["specifications"], json({"Licencia A-IIIb", "IPERC"}));
  EXPECT_EQ(c["decision"], "Pendiente de revisión");
  EXPECT_EQ(c["aiStatus"], "Sin IA");
  // The registration's interviewNotes are expected back as managerNotes.
  EXPECT_EQ(c["managerNotes"], "Disponible para 14x7.");
  EXPECT_EQ(c["cvFileId"], nullptr);
  // The expected action is the one this registration records, read back as the single item that
  // limit=1 returns.
  EXPECT_EQ(call("GET", "/api/audit?limit=1").body["items"][0]["action"], "candidate.create");
}

// name becomes the test's suffix, body overrides fields of a valid registration, and message is
// the expected first entry of the 422 detail list.
struct Refusal {
  std::string name;
  json body;
  std::string message;
};

// Every registration is refused, and each case checks that none was made.
class ServerCandidateRefusals : public OneServerPerSuite<ServerCandidates>,
                                public ::testing::WithParamInterface<Refusal> {};

TEST_P(ServerCandidateRefusals, ManualRegistrationIs422) {
  json body = {{"fullName", "Luis Ramos"},
               {"career", "Geología"},
               {"positionId", scoop_},
               {"sourceId", source("Bumeran")}};
  // Only the parameter's keys change; the rest of the body stays a valid registration, so each
  // case isolates one reason for refusal.
  body.update(GetParam().body);
  // "@cancelled" is a marker, replaced with the id of a job need whose status is Cancelado,
  // because ids are only known once the server runs. value() yields "" when the key is absent, so
  // the other cases pass by unchanged.
  if (body.value("requirementId", "") == "@cancelled") {
    body["requirementId"] = id_of("jobNeeds", "status", "Cancelado");
  }
  auto r = call("POST", "/api/candidates", body);
  EXPECT_EQ(r.status, 422) << r.raw;
  // ASSERT stops the case here, so detail[0] is never indexed on a reply that has no list.
  ASSERT_TRUE(r.body["detail"].is_array()) << r.raw;
  // Each case expects a message that only the rule it breaks produces: age 13 is one below the
  // lower bound of 14, 61 years is one above 60, and "veinte" is text where an integer is
  // required.
  EXPECT_EQ(r.body["detail"][0]["msg"], GetParam().message);
  // An empty candidate list shows the refused request stored nothing.
  EXPECT_TRUE(state()["candidates"].empty());
}

// The lambda names each instance after Refusal::name; googletest requires these names to be unique
// and made of letters, digits and underscores, which the names given satisfy.
INSTANTIATE_TEST_SUITE_P(
    OneServer, ServerCandidateRefusals,
    ::testing::Values(
        Refusal{"blank_name",
                {{"fullName", "  "}},
                "Ingresa al menos el nombre completo y la carrera."},
        Refusal{"no_career",
                {{"career", nullptr}},
                "Ingresa al menos el nombre completo y la carrera."},
        Refusal{"unknown_source", {{"sourceId", "999"}}, "Elige la fuente de donde viene el CV."},
        Refusal{"cancelled_requirement",
                {{"requirementId", "@cancelled"}},
                "El requerimiento elegido no es un requerimiento abierto de este puesto."},
        Refusal{"age_13", {{"age", 13}}, "La edad debe estar entre 14 y 100."},
        Refusal{
            "years_61", {{"yearsWorked", 61}}, "Los años de experiencia deben estar entre 0 y 60."},
        Refusal{"bad_email", {{"email", "carmen@"}}, "El correo electrónico no es válido."},
        Refusal{"age_as_text", {{"age", "veinte"}}, "El campo «age» debe ser un número entero."}),
    [](const auto& info) { return info.param.name; });

// From a decision, every decision: the transition table, nothing else.
struct Transition {
  // Decision the application is brought to before the checked step.
  std::string from;
  std::string to;
  // Whether the server must accept the step from `from` to `to`.
  bool allowed;
};

class ServerDecisionTable : public ServerCandidates,
                            public ::testing::WithParamInterface<Transition> {};

// Each instance starts from a fresh pending application on a requirement with five places, so a
// hire never fails for lack of a place or a requirement.
TEST_P(ServerDecisionTable, OnlyOfferedDecisionsAreAccepted) {
  const auto& t = GetParam();
  std::string req = open_requirement(5);
  std::string id = register_candidate("Rosa Quispe", {{"requirementId", req}});
  // Steps that take a pending application to `from`. Contratado goes through Aprobado because
  // pending to Contratado is not an offered step.
  const std::map<std::string, std::vector<std::string>> path = {
      {"Pendiente de revisión", {}},
      {"Aprobado", {"Aprobado"}},
      {"Rechazado", {"Rechazado"}},
      {"Contratado", {"Aprobado", "Contratado"}},
  };
  // ASSERT aborts the case if the starting decision cannot be reached, so the checked step always
  // starts from `from`.
  for (const auto& step : path.at(t.from)) ASSERT_EQ(decide(id, step).status, 200);
  auto r = decide(id, t.to);
  EXPECT_EQ(r.status, t.allowed ? 200 : 422) << r.raw;
  // A refused step must leave the decision at `from`.
  EXPECT_EQ(candidate(id)["decision"], t.allowed ? t.to : t.from);
  if (!t.allowed) {
    EXPECT_TRUE(r.body["detail"].is_array()) << r.raw;
  }
}

// Four decisions paired with each other give 16 transitions, plus one to "Despedido" from each,
// for 20 in all. Only the seven pairs in `offered` are expected to pass, so every same-to-same
// step, such as Aprobado to Aprobado, is expected to be refused.
std::vector<Transition> all_transitions() {
  const std::string decisions[] = {"Pendiente de revisión", "Aprobado", "Rechazado", "Contratado"};
  const std::set<std::pair<std::string, std::string>> offered = {
      {"Pendiente de revisión", "Aprobado"},
      {"Pendiente de revisión", "Rechazado"},
      {"Aprobado", "Contratado"},
      {"Aprobado", "Rechazado"},
      {"Rechazado", "Aprobado"},
      {"Contratado", "Aprobado"},
      {"Contratado", "Rechazado"}};
  std::vector<Transition> list;
  for (const auto& from : decisions) {
    for (const auto& to : decisions) list.push_back({from, to, offered.contains({from, to})});
    // A decision outside the four known ones must be refused from any starting decision.
    list.push_back({from, "Despedido", false});
  }
  return list;
}

INSTANTIATE_TEST_SUITE_P(Table, ServerDecisionTable, ::testing::ValuesIn(all_transitions()),
                         [](const auto& info) {
                           // The first five characters of each decision differ ("Pendi", "Aprob",
                           // "Recha", "Contr", "Despe"), so names such as "Pendi_to_Aprob" are
                           // unique.
                           std::string name =
                               info.param.from.substr(0, 5) + "_to_" + info.param.to.substr(0, 5);
                           for (char& c : name) {
                             // The cast to unsigned char is needed because std::isalnum is
                             // undefined for negative char values, such as the bytes of non-ASCII
                             // characters. Any character that is not a letter or digit becomes
                             // '_'.
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// The requirement has one place, and both applications are registered without one, so a hire must
// name it explicitly.
TEST_F(ServerCandidates, HireTakesAFreePlaceAndUndoingGivesItBack) {
  std::string req = open_requirement(1);
  std::string first = register_candidate("Pedro Huamán");
  std::string second = register_candidate("Juana Condori");
  ASSERT_EQ(decide(first, "Aprobado").status, 200);
  ASSERT_EQ(decide(second, "Aprobado").status, 200);

  // With no requirement on the application or in the request, the hire is refused.
  auto no_req = decide(first, "Contratado");
  EXPECT_EQ(no_req.status, 422);
  EXPECT_EQ(no_req.body["detail"][0]["msg"],
            "Para contratar, elige el requerimiento cuya plaza se cubre.");
  // A requirement of another position is refused, as is a cancelled one.
  std::string other_position = id_of("jobNeeds", "title", "Perforista Jumbo");
  EXPECT_EQ(decide(first, "Contratado", {{"requirementId", other_position}}).status, 422);
  EXPECT_EQ(
      decide(first, "Contratado", {{"requirementId", id_of("jobNeeds", "status", "Cancelado")}})
          .status,
      422);

  // Takes the only place: filledCount becomes 1 of 1 and the status becomes Cubierto. The score
  // and the evaluator are stored with the hire.
  auto hired = decide(first, "Contratado", {{"requirementId", req}, {"managerScore", 88}});
  ASSERT_EQ(hired.status, 200) << hired.raw;
  json c = find(hired.body["state"]["candidates"], "id", first);
  EXPECT_EQ(c["requirementId"], req);
  EXPECT_EQ(c["managerScore"], 88);
  EXPECT_EQ(c["evaluatedBy"], "Ana Torres");
  EXPECT_TRUE(c["evaluatedAt"].is_string());
  json r = find(hired.body["state"]["jobNeeds"], "id", req);
  EXPECT_EQ(r["filledCount"], 1);
  EXPECT_EQ(r["status"], "Cubierto");

  // The second hire finds no free place; the refusal leaves that application at Aprobado.
  auto full = decide(second, "Contratado", {{"requirementId", req}});
  EXPECT_EQ(full.status, 422) << full.raw;
  EXPECT_EQ(candidate(second)["decision"], "Aprobado");

  // Rejecting the hired applicant frees the place: filledCount goes from 1 to 0 and the status
  // returns to Abierto, which lets the second hire succeed.
  ASSERT_EQ(decide(first, "Rechazado").status, 200);
  EXPECT_EQ(requirement(req)["filledCount"], 0);
  EXPECT_EQ(requirement(req)["status"], "Abierto");
  EXPECT_EQ(decide(second, "Contratado", {{"requirementId", req}}).status, 200);
  EXPECT_EQ(requirement(req)["status"], "Cubierto");
}

// Own has one place and other has two, so once own is full only other can take a hire.
TEST_F(ServerCandidates, HireMovesToAnotherOpenRequirementOnceItsOwnIsClosed) {
  std::string own = open_requirement(1);
  std::string other = open_requirement(2);
  std::string taker = register_candidate("Raúl Mamani", {{"requirementId", own}});
  std::string waiting = register_candidate("Irma Choque", {{"requirementId", own}});
  ASSERT_EQ(decide(taker, "Aprobado").status, 200);
  ASSERT_EQ(decide(waiting, "Aprobado").status, 200);
  // No requirementId is needed here because the application already has an open requirement of its
  // own.
  ASSERT_EQ(decide(taker, "Contratado").status, 200);
  ASSERT_EQ(requirement(own)["status"], "Cubierto");

  // Own is now full, so a hire without a choice is refused with a message naming own's title.
  auto unchosen = decide(waiting, "Contratado");
  EXPECT_EQ(unchosen.status, 422);
  const std::string title = requirement(own)["title"];
  EXPECT_EQ(unchosen.body["detail"][0]["msg"],
            "El requerimiento «" + title +
                "» ya no tiene plazas abiertas: elige otro requerimiento abierto del puesto.");
  // Choosing the full requirement explicitly, or one of another position, is refused too, and the
  // decision stays Aprobado.
  EXPECT_EQ(decide(waiting, "Contratado", {{"requirementId", own}}).status, 422);
  EXPECT_EQ(decide(waiting, "Contratado",
                   {{"requirementId", id_of("jobNeeds", "title", "Perforista Jumbo")}})
                .status,
            422);
  EXPECT_EQ(candidate(waiting)["decision"], "Aprobado");

  // Choosing an open requirement of the same position moves the application onto it; own keeps the
  // place the first hire took.
  auto hired = decide(waiting, "Contratado", {{"requirementId", other}});
  ASSERT_EQ(hired.status, 200) << hired.raw;
  EXPECT_EQ(find(hired.body["state"]["candidates"], "id", waiting)["requirementId"], other);
  EXPECT_EQ(find(hired.body["state"]["jobNeeds"], "id", other)["filledCount"], 1);
  EXPECT_EQ(find(hired.body["state"]["jobNeeds"], "id", own)["filledCount"], 1);

  // Undoing the hire gives the place back to the requirement it was taken from.
  ASSERT_EQ(decide(waiting, "Rechazado").status, 200);
  // The freed place is taken from other, where the hire was counted, not from own.
  EXPECT_EQ(requirement(other)["filledCount"], 0);
  EXPECT_EQ(requirement(own)["filledCount"], 1);
}

// While the application's own requirement is open, a different chosen requirement is ignored: the
// hire fills own and other stays at zero.
TEST_F(ServerCandidates, HireKeepsItsOwnOpenRequirementWhateverIsChosen) {
  std::string own = open_requirement(1);
  std::string other = open_requirement(1);
  std::string id = register_candidate("Nilda Ramos", {{"requirementId", own}});
  ASSERT_EQ(decide(id, "Aprobado").status, 200);
  ASSERT_EQ(decide(id, "Contratado", {{"requirementId", other}}).status, 200);
  EXPECT_EQ(candidate(id)["requirementId"], own);
  EXPECT_EQ(requirement(own)["status"], "Cubierto");
  EXPECT_EQ(requirement(other)["filledCount"], 0);
}

// On a clock held still, so the undo window is crossed by moving it, not by sleeping.
class ServerDecisionUndo : protected StoppedClock, public ServerCandidates {
 public:
  // What may happen between a decision and its undo.
  void pass(std::chrono::seconds span) { clock_.advance(span); }
  // Public wrapper, because decide is protected and the parameter lambdas act on the fixture from
  // outside the class.
  int decide_again(const std::string& id, const std::string& decision) {
    return decide(id, decision).status;
  }
  // Sends the decision with a token from a second account's sign-in, so the server records the
  // decision as made by another user; only `decision` is sent.
  int decide_as_another_user(const std::string& id, const std::string& decision) {
    return server_
        .call("POST", "/api/candidates/" + id + "/decision", json{{"decision", decision}},
              sign_in("luis@minera.pe"))
        .status;
  }

 protected:
  // `extra` is taken by value, so adding the undo flag never alters the caller's json.
  Reply undo(const std::string& id, const std::string& back_to, json extra = json::object()) {
    extra["undo"] = true;
    return decide(id, back_to, extra);
  }
};

TEST_F(ServerDecisionUndo, TakesBackTheCallersLastDecisionAndAuditsItAsUndone) {
  std::string id = register_candidate("Rosa Quispe");
  ASSERT_EQ(decide(id, "Aprobado", {{"managerScore", 70}}).status, 200);
  // Kept so its id can later be matched against the undo entry's undoneEntryId.
  const json decided = audit("candidate.decision")[0];
  // Nine seconds still lies inside the undo window; the too_late case moves sixteen and is
  // refused, so the window ends between those two.
  pass(std::chrono::seconds(9));

  // Without `undo` the way back to review stays closed.
  EXPECT_EQ(decide(id, "Pendiente de revisión").status, 422);
  // The undo also clears the score, evaluator and evaluation time.
  auto r = undo(id, "Pendiente de revisión", {{"managerScore", nullptr}});
  ASSERT_EQ(r.status, 200) << r.raw;
  json c = candidate(r.body["state"], id);
  EXPECT_EQ(c["decision"], "Pendiente de revisión");
  EXPECT_EQ(c["managerScore"], nullptr);
  EXPECT_EQ(c["evaluatedBy"], nullptr);
  EXPECT_EQ(c["evaluatedAt"], nullptr);
  // Read from the same audit lookup as the decision, but the newest entry carries its own action
  // name and records both ends of the change and the entry it undid.
  const json entry = audit("candidate.decision")[0];
  EXPECT_EQ(entry["action"], "candidate.decision_undo");
  EXPECT_EQ(entry["summary"],
            "Deshizo la decisión «Aprobado» para Rosa Quispe (Operador de Scoop): vuelve a "
            "«Pendiente de revisión»");
  EXPECT_EQ(entry["details"]["from"], "Aprobado");
  EXPECT_EQ(entry["details"]["to"], "Pendiente de revisión");
  EXPECT_EQ(entry["details"]["undoneEntryId"], decided["id"]);

  // An undo is not undone in turn, and the application is decided afresh.
  EXPECT_EQ(undo(id, "Aprobado").status, 409);
  EXPECT_EQ(decide(id, "Rechazado").status, 200);
}

// after_decision runs between the Aprobado decision and the undo attempt; back_to is the decision
// the undo asks for.
struct UndoRefusal {
  std::string name;
  std::function<void(ServerDecisionUndo&, const std::string& id)> after_decision;
  std::string back_to;
};

class ServerDecisionUndoRefusals : public ServerDecisionUndo,
                                   public ::testing::WithParamInterface<UndoRefusal> {};

// Each case approves from review first, so Pendiente de revisión is the only decision that
// approval replaced.
TEST_P(ServerDecisionUndoRefusals, LeavesTheDecisionAsItWas) {
  std::string id = register_candidate("Hugo Condori");
  ASSERT_EQ(decide(id, "Aprobado").status, 200);
  GetParam().after_decision(*this, id);
  // Read after after_decision, so the expected unchanged decision is whatever is in force then,
  // for example Rechazado after decided_again_since.
  const std::string now_in_force = candidate(id)["decision"];
  auto r = undo(id, GetParam().back_to);
  EXPECT_EQ(r.status, 409) << r.raw;
  // Here detail is a single string, unlike the list returned with 422.
  EXPECT_EQ(r.body["detail"], "Esta decisión ya no se puede deshacer.");
  EXPECT_EQ(candidate(id)["decision"], now_in_force);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServerDecisionUndoRefusals,
    ::testing::Values(UndoRefusal{"too_late",
                                  [](ServerDecisionUndo& t, const std::string&) {
                                    t.pass(std::chrono::seconds(16));
                                  },
                                  "Pendiente de revisión"},
                      UndoRefusal{"not_what_it_replaced",
                                  [](ServerDecisionUndo&, const std::string&) {}, "Rechazado"},
                      UndoRefusal{"decided_again_since",
                                  [](ServerDecisionUndo& t, const std::string& id) {
                                    // ASSERT inside a void lambda returns from the lambda only,
                                    // while its failure still fails the test.
                                    ASSERT_EQ(t.decide_again(id, "Rechazado"), 200);
                                  },
                                  "Pendiente de revisión"},
                      UndoRefusal{"another_users_decision",
                                  [](ServerDecisionUndo& t, const std::string& id) {
                                    ASSERT_EQ(t.decide_as_another_user(id, "Rechazado"), 200);
                                  },
                                  "Aprobado"}),
    [](const auto& info) { return info.param.name; });

// After hire then rejection the place is free; undoing the rejection restores Contratado and takes
// the place again, from 0 to 1 filled, making the requirement Cubierto.
TEST_F(ServerDecisionUndo, UndoingARejectionOfAHireTakesThePlaceAgain) {
  std::string own = open_requirement(1);
  std::string id = register_candidate("Nilda Ramos", {{"requirementId", own}});
  ASSERT_EQ(decide(id, "Aprobado").status, 200);
  ASSERT_EQ(decide(id, "Contratado").status, 200);
  ASSERT_EQ(decide(id, "Rechazado").status, 200);
  EXPECT_EQ(requirement(own)["status"], "Abierto");
  auto r = undo(id, "Contratado");
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(candidate(id)["decision"], "Contratado");
  EXPECT_EQ(requirement(own)["filledCount"], 1);
  EXPECT_EQ(requirement(own)["status"], "Cubierto");
}

TEST_F(ServerCandidates, DecisionChecksScoreAndTeachesACriterion) {
  std::string id = register_candidate("Elena Ccori");
  // A score of 101 is out of range, and teaching with a blank title is refused; both are sent
  // before the accepted decision.
  EXPECT_EQ(decide(id, "Aprobado", {{"managerScore", 101}}).status, 422);
  EXPECT_EQ(decide(id, "Aprobado", {{"teachAi", true}, {"criterionTitle", "  "}}).status, 422);
  auto r = decide(id, "Aprobado",
                  {{"teachAi", true},
                   {"criterionTitle", "Experiencia con scoop de 6 yd³"},
                   {"criterionRule", "Prioriza a quien operó scoops de 6 yd³."},
                   {"criterionWeight", "Prioritario"},
                   {"isCorrection", true},
                   {"wrongAiAssumption", "Supuso que tajo abierto vale igual."}});
  ASSERT_EQ(r.status, 200) << r.raw;
  json entry = call("GET", "/api/audit?limit=1").body["items"][0];
  EXPECT_EQ(entry["action"], "candidate.decision");
  EXPECT_EQ(entry["details"]["criterionTitle"], "Experiencia con scoop de 6 yd³");
  // The newly taught criterion is expected to be reflected in the datacenter's criteria count.
  EXPECT_EQ(call("GET", "/api/datacenter/status").body["criteriaCount"], 5);
}

TEST_F(ServerCandidates, PossibleSamePersonsAreShownAndMergedKeepingDecisions) {
  // One application has only a document id and the other only an email, so nothing links them and
  // they get separate persons.
  std::string a = register_candidate("Pedro Ramos Vera", {{"documentId", "41112222"}});
  std::string b = register_candidate("Pedro R. Vera", {{"email", "pedro@minera.pe"}});
  ASSERT_EQ(decide(b, "Rechazado", {{"managerNotes", "Sin licencia."}}).status, 200);
  const std::string person_a = candidate(a)["personId"], person_b = candidate(b)["personId"];
  ASSERT_NE(person_a, person_b);
  EXPECT_TRUE(candidate(a)["possibleSamePersonIds"].empty());

  // Giving person b the same document id makes the two possible duplicates; the phone is expected
  // back trimmed.
  auto edit = call("PATCH", "/api/persons/" + person_b,
                   json{{"documentId", "41112222"}, {"phone", " 987 111 222 "}, {"age", nullptr}});
  ASSERT_EQ(edit.status, 200) << edit.raw;
  EXPECT_EQ(find(edit.body["state"]["candidates"], "id", b)["phone"], "987 111 222");
  // possibleSamePersonIds holds application ids, here b's application, not person ids.
  EXPECT_EQ(candidate(a)["possibleSamePersonIds"], json({b}));
  EXPECT_EQ(call("PATCH", "/api/persons/" + person_b, json{{"fullName", " "}}).status, 422);

  // Merging a person with itself is refused.
  EXPECT_EQ(
      call("POST", "/api/persons/" + person_a + "/merge", json{{"otherPersonId", person_a}}).status,
      422);
  // Merging b into a moves b's application to person a, which takes a's name while keeping b's
  // email, decision and notes.
  auto merged =
      call("POST", "/api/persons/" + person_a + "/merge", json{{"otherPersonId", person_b}});
  ASSERT_EQ(merged.status, 200) << merged.raw;
  json ca = find(merged.body["state"]["candidates"], "id", a);
  json cb = find(merged.body["state"]["candidates"], "id", b);
  EXPECT_EQ(cb["personId"], person_a);
  EXPECT_EQ(cb["fullName"], "Pedro Ramos Vera");
  EXPECT_EQ(cb["email"], "pedro@minera.pe");
  EXPECT_EQ(cb["decision"], "Rechazado");
  EXPECT_EQ(cb["managerNotes"], "Sin licencia.");
  EXPECT_TRUE(ca["possibleSamePersonIds"].empty());
  // After the merge the pair is no longer a possible duplicate; b's application appears among a's
  // other applications instead.
  ASSERT_EQ(ca["otherApplications"].size(), 1u);
  EXPECT_EQ(
      ca["otherApplications"][0],
      (json{{"candidateId", b}, {"positionName", "Operador de Scoop"}, {"decision", "Rechazado"}}));
  // Person b no longer exists after the merge, so editing it is a 404.
  EXPECT_EQ(call("PATCH", "/api/persons/" + person_b, json{{"phone", "1"}}).status, 404);
}

TEST_F(ServerCandidates, PossibleSamePersonsNameAnApplicationOfTheOtherPerson) {
  // One person with two applications puts the person and application sequences out of step.
  register_candidate("Rosa Quispe Luna", {{"email", "rosa@minera.pe"}});
  // The same name and email twice yield one person with two applications, so from here on person
  // and application counters differ.
  register_candidate("Rosa Quispe Luna", {{"email", "rosa@minera.pe"}});
  const std::string first =
      register_candidate("Pedro Ramos Vera", {{"email", "pedro.ramos@minera.pe"}});
  // Same name but different emails give two persons flagged as possible duplicates of each other.
  const std::string second = register_candidate("Pedro Ramos Vera", {{"email", "pramos@correo.pe"}});
  const json s = state();
  const json a = candidate(s, first), b = candidate(s, second);
  ASSERT_NE(a["personId"], b["personId"]);
  EXPECT_EQ(a["possibleSamePersonIds"], json({second}));
  EXPECT_EQ(b["possibleSamePersonIds"], json({first}));
  // Looked up as the interface does, an application id first, each entry names the other one.
  for (const auto& [from, to] : {std::pair{a, b}, std::pair{b, a}}) {
    const json id = from["possibleSamePersonIds"][0];
    json match = find(s["candidates"], "id", id);
    if (match.is_null()) match = find(s["candidates"], "personId", id);
    EXPECT_EQ(match["email"], to["email"]);
  }
}

class ServerCandidatesWithAi : public ServerCandidates {
 protected:
  // Static, so it can run in the base-class initializer before the fixture exists.
  static ServerConfig with_key() {
    ServerConfig c;
    c.ai_api_key = "clave-de-prueba";
    return c;
  }
  ServerCandidatesWithAi() : ServerCandidates(with_key()) {}
};

// Reclassifying one application requeues one; reclassifying the position requeues both of its
// applications.
TEST_F(ServerCandidatesWithAi, ReclassifyQueuesOrLeavesWithoutAi) {
  std::string a = register_candidate("Ana Apaza");
  register_candidate("Beto Apaza");
  auto one = call("POST", "/api/candidates/" + a + "/reclassify");
  ASSERT_EQ(one.status, 200) << one.raw;
  EXPECT_EQ(one.body["requeued"], 1);
  auto all = call("POST", "/api/positions/" + scoop_ + "/reclassify");
  EXPECT_EQ(all.body["requeued"], 2);

  // With the AI switched off, the position reclassify is refused with 409 and the candidates are
  // left exactly as they were.
  ASSERT_EQ(call("PATCH", "/api/settings", json{{"aiEnabled", false}}).status, 200);
  const json before = state()["candidates"];
  auto off = call("POST", "/api/positions/" + scoop_ + "/reclassify");
  EXPECT_EQ(off.status, 409) << off.raw;
  EXPECT_EQ(state()["candidates"], before);
  // Unknown application or position ids give 404.
  EXPECT_EQ(call("POST", "/api/candidates/999/reclassify").status, 404);
  EXPECT_EQ(call("POST", "/api/positions/999/reclassify").status, 404);
}

// Without an AI key the position reclassify answers 503 and leaves both candidates and the AI
// queue as before.
TEST_F(ServerCandidates, PositionReclassifyWithoutAKeyIs503AndChangesNothing) {
  register_candidate("Ana Apaza");
  const json before = state();
  auto r = call("POST", "/api/positions/" + scoop_ + "/reclassify");
  EXPECT_EQ(r.status, 503) << r.raw;
  EXPECT_EQ(r.body["detail"],
            "La IA no está configurada en el servidor (falta OPENROUTER_API_KEY).");
  EXPECT_EQ(state()["candidates"], before["candidates"]);
  EXPECT_EQ(state()["aiQueue"], before["aiQueue"]);
}

TEST_F(ServerCandidatesWithAi, ReclassifyWithTheAiSwitchedOffIsRefusedAndChangesNothing) {
  std::string a = register_candidate("Ana Apaza");
  // The ASSERT makes sure the AI has already classified the application, so an unchanged aiStatus
  // afterwards means something.
  const json before = settled(a);
  ASSERT_NE(before["aiStatus"], "Sin IA");
  ASSERT_EQ(call("PATCH", "/api/settings", json{{"aiEnabled", false}}).status, 200);
  // Counting reclassify audit entries beforehand shows the refused call adds none.
  const size_t audited = audit("ai.reclassify").size();

  auto off = call("POST", "/api/candidates/" + a + "/reclassify");
  EXPECT_EQ(off.status, 409) << off.raw;
  EXPECT_EQ(off.body["detail"], "La IA está desactivada: actívala para reclasificar la postulación.");
  EXPECT_EQ(candidate(a)["aiStatus"], before["aiStatus"]);
  EXPECT_EQ(audit("ai.reclassify").size(), audited);
}

// Without a key even a single application is refused with 503, while an unknown id still gives
// 404.
TEST_F(ServerCandidates, ReclassifyWithoutAKeyIsRefused) {
  std::string a = register_candidate("Ana Apaza");
  auto none = call("POST", "/api/candidates/" + a + "/reclassify");
  EXPECT_EQ(none.status, 503) << none.raw;
  EXPECT_EQ(none.body["detail"],
            "La IA no está configurada en el servidor (falta OPENROUTER_API_KEY).");
  EXPECT_EQ(call("POST", "/api/candidates/999/reclassify").status, 404);
}

}  // namespace
}  // namespace trevanto::server::testing

namespace trevanto::server::testing {
namespace {

// Turns on seeding of sample candidates when the server starts.
ServerConfig with_sample_candidates() {
  ServerConfig c;
  c.seed_sample_candidates = true;
  return c;
}

class ServerSampleCandidates : public ServerTest {
 protected:
  ServerSampleCandidates() : ServerTest(with_sample_candidates()) {}
};

// The seed's size is only bounded, 30 to 60 applications, so the test checks spread and
// consistency rather than exact contents.
TEST_F(ServerSampleCandidates, SeedSpreadsApplicationsWithTheirFiles) {
  const json s = state();
  const json& list = s["candidates"];
  ASSERT_GE(list.size(), 30u);
  ASSERT_LE(list.size(), 60u);
  std::set<std::string> decisions, sources, extensions;
  std::map<std::string, int> hires;
  for (const auto& c : list) {
    decisions.insert(c["decision"].get<std::string>());
    sources.insert(c["sourceBoardId"].get<std::string>());
    const std::string path = c["cvPath"];
    // The extension is taken from the last '.', so only the final suffix counts; the seed must use
    // exactly ".pdf" and ".txt".
    extensions.insert(path.substr(path.rfind('.')));
    // Each stored CV path is relative to the server's data folder and must name an existing file.
    EXPECT_TRUE(std::filesystem::is_regular_file(server_.data_dir() / path)) << path;
    EXPECT_FALSE(c["originLocation"].is_null());
    EXPECT_FALSE(c["career"].is_null());
    // Counts seeded hires per requirement for the check below.
    if (c["decision"] == "Contratado") ++hires[c["requirementId"].get<std::string>()];
  }
  EXPECT_EQ(decisions, (std::set<std::string>{"Pendiente de revisión", "Aprobado", "Rechazado",
                                              "Contratado"}));
  EXPECT_GE(sources.size(), 4u);
  EXPECT_EQ(extensions, (std::set<std::string>{".pdf", ".txt"}));
  for (const auto& r : s["jobNeeds"]) {
    // A requirement's filledCount must cover at least its seeded hires and never exceed its
    // vacancies.
    EXPECT_GE(r["filledCount"].get<int>(), hires[r["id"].get<std::string>()]) << r["title"];
    EXPECT_LE(r["filledCount"], r["vacancies"]);
  }
}

}  // namespace
}  // namespace trevanto::server::testing
