/*
 * Checks create_folder_structure on a fresh temporary tree for each case. Each case writes its
 * files, calls the function on a root inside the test's folder, then compares either the returned
 * count or the CommandError text, and finally which paths exist. A second suite puts a bad name in
 * the second pair and checks that nothing at all was written. A last test checks that a repeated
 * call makes nothing.
 */
#include "cv_folder/folder_structure.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "cv_folder/test_tree.hpp"
#include "lib/command_error.hpp"
#include "lib/text.hpp"

namespace trevanto::cv_folder {
namespace {

namespace fs = std::filesystem;
using Folders = std::vector<std::pair<std::string, std::string>>;
using testing::TempDir;
using testing::write_file;

// Paths are relative to the test's folder. `files` are made before the call; the
// default one makes the root exist.
struct StructureCase {
  const char* label;
  // Relative to the test's folder, like every path in the case; the test joins it to the folder
  // with "/" so that the expected error text quotes exactly the string the function received.
  const char* root = "raiz";
  std::vector<std::string> files = {"raiz/.keep"};
  Folders folders;
  // Checked only when `error` is 0.
  std::uint32_t made = 0;
  int error = 0;  // 0: the call succeeds
  // When true the expected text is "La carpeta <root> no existe o no es accesible: " followed by
  // the system text for `error`; otherwise it is the bare system text.
  bool error_names_root = false;
  std::vector<std::string> present = {};  // folders there afterwards
  // Paths that must not exist at all, whether as file or folder.
  std::vector<std::string> absent = {};
};

// Lets gtest name a failing parameter by its label alone.
void PrintTo(const StructureCase& c, std::ostream* out) {
  *out << c.label;
}

class CreateFolderStructureTest : public ::testing::TestWithParam<StructureCase> {};

TEST_P(CreateFolderStructureTest, MakesWhatIsMissing) {
  const StructureCase& c = GetParam();
  TempDir dir;
  // Every file gets the content "x"; only its presence matters.
  for (const std::string& file : c.files) write_file(dir.path() / file, "x");
  const std::string root = dir.str() + "/" + c.root;

  if (c.error == 0) {
    EXPECT_EQ(create_folder_structure(root, c.folders), c.made);
  } else {
    const std::string expected =
        c.error_names_root
            ? "La carpeta " + root + " no existe o no es accesible: " + system_error_text(c.error)
            : system_error_text(c.error);
    // If the call does not throw, ADD_FAILURE records it and the path checks below still run.
    try {
      create_folder_structure(root, c.folders);
      ADD_FAILURE() << "no error";
    } catch (const CommandError& error) {
      EXPECT_EQ(error.what(), expected);
    }
  }
  // Runs for failing cases too, so it shows what was made before the error stopped the call.
  for (const std::string& folder : c.present) {
    EXPECT_TRUE(fs::is_directory(dir.path() / folder)) << folder;
  }
  for (const std::string& path : c.absent) {
    EXPECT_FALSE(fs::exists(dir.path() / path)) << path;
  }
}

// Worked counts: {A,X},{A,Y},{B,X} makes A, A/X, A/Y, B and B/X, which is 5; a repeated pair adds
// nothing, so 2. A missing root "nueva/raiz" is made but not counted, leaving A and A/X, which is
// 2. A file already at raiz/A/X counts as present, so 0. With a file at raiz/A, pairs are handled
// in order: B/Y exists before ENOTDIR stops the call, and C is never made. A root below a file
// fails with the root named in the message.
INSTANTIATE_TEST_SUITE_P(
    Cases, CreateFolderStructureTest,
    ::testing::Values(StructureCase{.label = "EachMissingFolderCounts",
                                    .folders = {{"A", "X"}, {"A", "Y"}, {"B", "X"}},
                                    .made = 5,
                                    .present = {"raiz/A/X", "raiz/A/Y", "raiz/B/X"}},
                      StructureCase{.label = "EmptySourceMakesPositionOnly",
                                    .folders = {{"A", ""}},
                                    .made = 1,
                                    .present = {"raiz/A"}},
                      StructureCase{.label = "SamePairCountsOnce",
                                    .folders = {{"A", "X"}, {"A", "X"}},
                                    .made = 2,
                                    .present = {"raiz/A/X"}},
                      StructureCase{.label = "MissingRootIsMadeNotCounted",
                                    .root = "nueva/raiz",
                                    .folders = {{"A", "X"}},
                                    .made = 2,
                                    .present = {"nueva/raiz/A/X"}},
                      StructureCase{.label = "FileCountsAsPresent",
                                    .files = {"raiz/A/X"},
                                    .folders = {{"A", "X"}},
                                    .made = 0,
                                    .present = {"raiz/A"}},
                      StructureCase{.label = "FileInPlaceOfPositionStopsTheCall",
                                    .files = {"raiz/A"},
                                    .folders = {{"B", "Y"}, {"A", "X"}, {"C", "Z"}},
                                    .error = ENOTDIR,
                                    .present = {"raiz/B/Y"},
                                    .absent = {"raiz/C"}},
                      StructureCase{.label = "RootUnderAFile",
                                    .root = "archivo/raiz",
                                    .files = {"archivo"},
                                    .folders = {{"A", "X"}},
                                    .error = ENOTDIR,
                                    .error_names_root = true}),
    [](const auto& info) { return std::string(info.param.label); });

// Folder names come from the server: none may lead elsewhere than one level down.
struct RefusedName {
  // The names for the second pair, and the exact text the error message must quote.
  std::string position, source, refused;
};

// PrintToString shows the names escaped, so a NUL in a name stays visible.
void PrintTo(const RefusedName& c, std::ostream* out) {
  *out << ::testing::PrintToString(c.position) << ", " << ::testing::PrintToString(c.source);
}

class FolderNameRefused : public ::testing::TestWithParam<RefusedName> {};

TEST_P(FolderNameRefused, BeforeAnythingIsMade) {
  TempDir dir;
  const RefusedName& c = GetParam();
  try {
    // The valid first pair makes the test fail if names were checked only as each pair is reached.
    create_folder_structure(dir.str() + "/raiz", {{"Bueno", "Web"}, {c.position, c.source}});
    ADD_FAILURE() << "no error";
  } catch (const CommandError& error) {
    // The refused name is quoted between « and ».
    EXPECT_EQ(error.what(), "Nombre de carpeta no válido: «" + c.refused + "»");
  }
  // An empty test folder means not even the root "raiz" was made.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// A source may be empty but a position may not. "../../fuera" is refused whole because it holds
// "/". The last name is built with length 6 so that its embedded NUL is kept, and the message must
// show that NUL as the two characters backslash and zero.
INSTANTIATE_TEST_SUITE_P(Names, FolderNameRefused,
                         ::testing::Values(RefusedName{"..", "Web", ".."},
                                           RefusedName{"Operador", "..", ".."},
                                           RefusedName{".", "Web", "."},
                                           RefusedName{"", "Web", ""},
                                           RefusedName{"Operador/Turno", "Web", "Operador/Turno"},
                                           RefusedName{"Operador", "../../fuera", "../../fuera"},
                                           RefusedName{"Operador", "a\\b", "a\\b"},
                                           RefusedName{std::string("Op\0/..", 6), "Web",
                                                       "Op\\0/.."}));

// The test folder itself is the root, so it already exists.
TEST(CreateFolderStructure, SecondCallMakesNothing) {
  TempDir dir;
  const Folders folders = {{"A", "X"}, {"A", "Y"}, {"B", "X"}};
  EXPECT_EQ(create_folder_structure(dir.str(), folders), 5u);
  // Every folder exists after the first call, so none is counted.
  EXPECT_EQ(create_folder_structure(dir.str(), folders), 0u);
}

}  // namespace
}  // namespace trevanto::cv_folder
