#include <gtest/gtest.h>

#include "store/db.hpp"
#include "store/store.hpp"
#include "test_server.hpp"

namespace trevanto::server::testing {
namespace {

using nlohmann::json;

class ServerIds : public ServerTest {
 protected:
  std::string made_position(const char* name) {
    auto r = call("POST", "/api/positions", json{{"name", name}, {"area", "Mina"}});
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.body["position"].value("id", "");
  }
};

// A call that names a deleted record must not land on the one made after it.
TEST_F(ServerIds, ADeletedIdIsNotHandedOutAgain) {
  const std::string first = made_position("Vigía temporal");
  ASSERT_EQ(call("DELETE", "/api/positions/" + first).status, 200);
  const std::string next = made_position("Operador de grúa");
  EXPECT_GT(std::stoll(next), std::stoll(first));
  EXPECT_EQ(call("PATCH", "/api/positions/" + first, json{{"name", "Otro"}}).status, 404);
}

// A data folder from before: its rows keep their ids and references, and from then on a
// deleted id stays retired. (An id deleted before the upgrade left no trace to keep.)
TEST(ServerIdsMigration, AnOlderDatabaseKeepsItsRowsAndRetiresDeletedIds) {
  char pattern[] = "/tmp/trevanto-ids-XXXXXX";
  const std::filesystem::path dir = mkdtemp(pattern);
  {
    store::Database db(dir / "trevanto.db");
    auto tx = db.write();
    store::migrate(tx, 6);  // the schema before ids were kept
    tx.exec("INSERT INTO positions (id, name, area, folder_name) VALUES (1, 'Jefe', 'Mina', 'jefe')");
    tx.exec(
        "INSERT INTO positions (id, name, area, parent_id, folder_name) "
        "VALUES (2, 'Perforista', 'Mina', 1, 'perforista')");
    tx.exec("INSERT INTO positions (id, name, area, folder_name) VALUES (3, 'Vigía', 'Mina', 'vigia')");
    tx.exec("DELETE FROM positions WHERE id = 3");
    tx.commit();
  }
  TestServer server({}, dir);
  const std::string token = server.sign_up();
  const json positions = server.call("GET", "/api/state", std::nullopt, token).body["positions"];
  ASSERT_EQ(positions.size(), 2u);
  EXPECT_EQ(positions[1]["id"], "2");
  EXPECT_EQ(positions[1]["parentId"], "1");
  auto made = server.call("POST", "/api/positions", json{{"name", "Soldador"}, {"area", "Planta"}},
                          token);
  ASSERT_EQ(made.status, 200) << made.raw;
  const std::string soldador = made.body["position"]["id"];
  ASSERT_EQ(server.call("DELETE", "/api/positions/" + soldador, std::nullopt, token).status, 200);
  auto next = server.call("POST", "/api/positions", json{{"name", "Tornero"}, {"area", "Planta"}},
                          token);
  ASSERT_EQ(next.status, 200) << next.raw;
  EXPECT_GT(std::stoll(next.body["position"]["id"].get<std::string>()), std::stoll(soldador));
  // The parent keeps its child: deleting it is refused as before.
  EXPECT_EQ(server.call("DELETE", "/api/positions/1", std::nullopt, token).status, 409);
}

}  // namespace
}  // namespace trevanto::server::testing
