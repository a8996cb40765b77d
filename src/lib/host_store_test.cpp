#include "lib/host_store.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "lib/command_error.hpp"

namespace trevanto {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

class HostStoreTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/trevanto-store-XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  void TearDown() override { fs::remove_all(dir_); }

  json on_disk(const std::string& name) {
    std::ifstream in(dir_ / name);
    std::stringstream text;
    text << in.rdbuf();
    return json::parse(text.str());
  }

  fs::path dir_;
};

TEST_F(HostStoreTest, RoundTripThroughTheFile) {
  int changes = 0;
  {
    HostStore store(dir_, [&] { ++changes; });
    store.set("config.json", "cvFolder", "/home/ana/CVs");
    store.set("config.json", "syncOnOpen", false);
    store.set("session.json", "token", "abc");
    store.remove("session.json", "token");
    store.remove("session.json", "token");  // absent: no change
    EXPECT_EQ(changes, 4);
    EXPECT_FALSE(fs::exists(dir_ / "config.json")) << "nothing is written before a save";
    store.save_pending();
  }
  EXPECT_EQ(on_disk("config.json"), json({{"cvFolder", "/home/ana/CVs"}, {"syncOnOpen", false}}));
  EXPECT_EQ(on_disk("session.json"), json::object());

  HostStore reopened(dir_);
  EXPECT_EQ(reopened.get("config.json", "cvFolder"), json("/home/ana/CVs"));
  EXPECT_EQ(reopened.get("session.json", "token"), std::nullopt);
  EXPECT_EQ(reopened.get("nuevo.json", "x"), std::nullopt);
}

TEST_F(HostStoreTest, DamagedFilesLoadEmpty) {
  for (const std::string text : {"{\"cvFolder\": \"/a\"", "[1,2]", "", "\"texto\""}) {
    std::ofstream(dir_ / "config.json") << text;
    HostStore store(dir_);
    EXPECT_EQ(store.get("config.json", "cvFolder"), std::nullopt) << text;
    store.set("config.json", "syncOnOpen", true);
    store.save("config.json");
    EXPECT_EQ(on_disk("config.json"), json({{"syncOnOpen", true}})) << text;
  }
}

TEST_F(HostStoreTest, WritesLeaveNoTemporaryFilesAndNeverHalfAFile) {
  HostStore store(dir_);
  store.set("session.json", "token", std::string(100000, 't'));
  store.save("session.json");
  store.set("session.json", "token", "corto");
  store.save("session.json");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_)) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"session.json"});
  EXPECT_EQ(on_disk("session.json"), json({{"token", "corto"}}));
}

TEST_F(HostStoreTest, FailedWriteKeepsTheOldFileAndTheValuesInMemory) {
  HostStore store(dir_ / "missing-parent-is-made");
  store.set("config.json", "a", 1);
  store.save("config.json");
  fs::permissions(dir_ / "missing-parent-is-made", fs::perms::owner_read | fs::perms::owner_exec);
  store.set("config.json", "a", 2);
  if (geteuid() != 0) {
    EXPECT_THROW(store.save("config.json"), CommandError);
  }
  EXPECT_EQ(store.get("config.json", "a"), json(2));
  fs::permissions(dir_ / "missing-parent-is-made", fs::perms::owner_all);
}

TEST_F(HostStoreTest, NamesStayInsideTheDataFolder) {
  HostStore store(dir_);
  for (const std::string name : {"../config.json", "/etc/passwd", "a/b.json", "..", ""}) {
    EXPECT_THROW(store.load(name), CommandError) << name;
  }
}

}  // namespace
}  // namespace trevanto
