/*
 * Checks folder_name against a table of names and the folder text each must give. The cases show
 * the rule: letters are lowercased and stripped of accents, whether precomposed or given as a base
 * letter plus a combining mark. Runs of other characters become one hyphen, and hyphens at either
 * end are dropped. A name with nothing usable gives an empty folder. The result is cut to 80
 * characters.
 */
#include <gtest/gtest.h>

#include "base/names.hpp"

namespace trevanto::server {
namespace {

// One row of the table: the raw name and the exact folder text expected for it.
struct FolderCase {
  std::string input;
  std::string folder;
};

class FolderNameTest : public ::testing::TestWithParam<FolderCase> {};

// Each FolderCase runs as its own instance, so a failure names the row that broke.
TEST_P(FolderNameTest, FollowsTheFolderNameRule) {
  EXPECT_EQ(folder_name(GetParam().input), GetParam().folder);
}

// Last case traced: 79 'a' plus " b" maps to 79 'a', a hyphen and 'b' (81 characters); the cut to
// 80 ends on the hyphen, which is then dropped, leaving 79 'a'.
INSTANTIATE_TEST_SUITE_P(
    Names, FolderNameTest,
    ::testing::Values(FolderCase{"Operador de Scoop", "operador-de-scoop"},
                      FolderCase{"Jefe de Guardia — Mina", "jefe-de-guardia-mina"},
                      FolderCase{"Logística", "logistica"}, FolderCase{"***", ""},
                      FolderCase{"  Ñandú  Piñón ", "nandu-pinon"},
                      // Already decomposed: e + combining acute accent.
                      FolderCase{"Te\xCC\x81"
                                 "cnico",
                                 "tecnico"},
                      FolderCase{"Seguridad y Salud (HSEC)", "seguridad-y-salud-hsec"},
                      FolderCase{"Ölçer İşçi", "olcer-isci"},
                      FolderCase{"\xFF\xFE"
                                 "abc",
                                 "abc"},
                      FolderCase{std::string(100, 'a'), std::string(80, 'a')},
                      // A cut that ends on a hyphen loses it.
                      FolderCase{std::string(79, 'a') + " b", std::string(79, 'a')}));

}  // namespace
}  // namespace trevanto::server
