/*
 * Tests that the server tightens permissions over its data folder at start: a folder left open to
 * other users, holding an older CV at 0644, must end with every directory at 0700 and every file
 * at 0600 after one upload. mode_of keeps only the permission bits and returns 0 when stat fails,
 * so a missing file fails the comparison instead of stopping the test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "test_server.hpp"

namespace trevanto::server::testing {
namespace {

namespace fs = std::filesystem;

unsigned mode_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

// Other users of the machine read neither the database nor a CV, and list no folder, also
// in a data folder an older server left open.
TEST(ServerDataFolder, IsTheServersAlone) {
  // mkdtemp rewrites the X's in place, so the pattern must be a writable array, not a literal.
  char pattern[] = "/tmp/trevanto-folder-XXXXXX";
  const fs::path dir = mkdtemp(pattern);
  fs::permissions(dir, fs::perms(0755));
  fs::create_directories(dir / "rrhh" / "perforista" / "computrabajo");
  fs::permissions(dir / "rrhh", fs::perms(0755));
  const fs::path old_cv = dir / "rrhh" / "perforista" / "computrabajo" / "viejo.pdf";
  std::ofstream(old_cv) << "%PDF-1.4";
  fs::permissions(old_cv, fs::perms(0644));

  TestServer server({}, dir);
  const std::string token = server.sign_up();
  const nlohmann::json s = server.call("GET", "/api/state", std::nullopt, token).body;
  auto r = server.upload(token, "Ana Quispe.pdf", "%PDF-1.4\n%%EOF\n",
                         {{"positionId", s["positions"][0]["id"]},
                          {"sourceId", s["jobBoards"][0]["id"]},
                          {"origin", "app"}});
  ASSERT_EQ(r.status, 200) << r.raw;

  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_EQ(mode_of(dir / "trevanto.db"), 0600u);
  EXPECT_EQ(mode_of(dir / "trevanto.db-wal"), 0600u);
  EXPECT_EQ(mode_of(dir / "incoming"), 0700u);
  // The old CV existed before the server started, so files already there are changed too, not just
  // new ones.
  EXPECT_EQ(mode_of(old_cv), 0600u);
  size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir / "rrhh")) {
    SCOPED_TRACE(entry.path().string());
    EXPECT_EQ(mode_of(entry.path()), entry.is_directory() ? 0700u : 0600u);
    files += entry.is_regular_file();
  }
  // At least two files: the old CV and the uploaded one.
  EXPECT_GE(files, 2u);
}

}  // namespace
}  // namespace trevanto::server::testing
