/*
 * Checks scan_cv_folder and to_json_text on temporary trees. Single-file cases show where a file
 * lands (an entry, a skip with its reason, or nowhere) by depth, extension, size and leading
 * characters. Other tests cover how an "rrhh" folder in any letter case becomes the walked root,
 * that symbolic links and unreadable files or folders are handled, and that names which are not
 * UTF-8 get the reason "nombre". The JSON tests pin the member order and read back awkward names
 * unchanged. Digests are compared as the lower-case hex text the scan produces.
 */
#include "cv_folder/scan.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cv_folder/test_tree.hpp"
#include "lib/command_error.hpp"

namespace trevanto::cv_folder {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;
using testing::write_sparse_file;

// Expected digest of a file holding the three bytes "abc".
constexpr char kAbcDigest[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
// One million 'a': larger than one read, so the digest spans several reads.
constexpr char kMillionADigest[] =
    "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";
// Expected digest of the sparse file of kLargestCv bytes that write_sparse_file makes.
constexpr char kLargestCvZerosDigest[] =
    "167b76d3a8d20df15c421d48877c330597f6309d6b55c7b5327df5d89a51423f";
// 15 * 1024 * 1024 = 15,728,640, the same as kMaxCvSize in scan.cpp. The size check rejects only
// size > limit, so a file of exactly this size is an entry and one byte more is skipped as
// "tamaño".
constexpr off_t kLargestCv = 15'728'640;

// Catches only CommandError; returns "(no error)" so a failed comparison shows plainly that
// nothing was thrown.
std::string scan_error(const std::string& root) {
  try {
    scan_cv_folder(root);
  } catch (const CommandError& error) {
    return error.what();
  }
  return "(no error)";
}

// Where one file alone in a tree ends up.
struct FileCase {
  const char* label;
  const char* relative;
  // A size of 0 makes an empty file.
  off_t sparse_size;        // < 0: the file holds "abc"
  const char* skip_reason;  // null with `extension` null: recorded nowhere
  const char* extension;    // non-null: recorded as an entry
};

void PrintTo(const FileCase& c, std::ostream* out) {
  *out << c.relative;
}

class SingleFileTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(SingleFileTest, LandsWhereExpected) {
  const FileCase& c = GetParam();
  TempDir root;
  const fs::path file = root.path() / c.relative;
  if (c.sparse_size < 0) {
    write_file(file, "abc");
  } else {
    write_sparse_file(file, c.sparse_size);
  }

  const ScanResult result = scan_cv_folder(root.str());

  EXPECT_EQ(result.root_used, root.str());
  // The root has no "rrhh" folder, so every path is the test root plus "/" plus the relative path.
  const std::string path = root.str() + "/" + c.relative;
  if (c.extension != nullptr) {
    ASSERT_EQ(result.entries.size(), 1u);
    EXPECT_TRUE(result.skipped.empty());
    const ScanEntry& entry = result.entries[0];
    EXPECT_EQ(entry.path, path);
    // File, source and position names are read back from the last three path components.
    EXPECT_EQ(entry.file_name, file.filename().string());
    EXPECT_EQ(entry.source_folder, file.parent_path().filename().string());
    EXPECT_EQ(entry.position_folder, file.parent_path().parent_path().filename().string());
    EXPECT_EQ(entry.extension, c.extension);
    if (c.sparse_size < 0) {
      EXPECT_EQ(entry.size, 3u);
      EXPECT_EQ(entry.sha256, kAbcDigest);
    } else {
      EXPECT_EQ(entry.size, static_cast<std::uint64_t>(c.sparse_size));
      EXPECT_EQ(entry.sha256, kLargestCvZerosDigest);
    }
  } else if (c.skip_reason != nullptr) {
    EXPECT_TRUE(result.entries.empty());
    ASSERT_EQ(result.skipped.size(), 1u);
    EXPECT_EQ(result.skipped[0].path, path);
    EXPECT_EQ(result.skipped[0].reason, c.skip_reason);
  } else {
    EXPECT_TRUE(result.entries.empty());
    EXPECT_TRUE(result.skipped.empty());
  }
}

// Depth counts from 1 at the walk root, so only files in root/position/source (depth 3) can be
// CVs. Depth is checked before the extension, so notas.xlsx at the root is "estructura". A leading
// "~$" or "." drops a file silently even at the root, but dot folders are still walked. The
// extension is what follows the last dot: cv.final.rtf gives rtf, cv.pdf.zip gives zip. An empty
// .doc is "formato", because the size is looked at last.
INSTANTIATE_TEST_SUITE_P(
    Rules, SingleFileTest,
    ::testing::Values(
        FileCase{"AtRoot", "cv.pdf", -1, "estructura", nullptr},
        FileCase{"InPositionFolder", "Operador/cv.pdf", -1, "estructura", nullptr},
        FileCase{"OneLevelTooDeep", "Operador/Web/2024/cv.pdf", -1, "estructura", nullptr},
        FileCase{"DepthBeforeFormat", "notas.xlsx", -1, "estructura", nullptr},
        FileCase{"Pdf", "Operador/Web/cv.pdf", -1, nullptr, "pdf"},
        FileCase{"UpperCase", "Operador/Web/CV.PDF", -1, nullptr, "pdf"},
        FileCase{"Docx", "Operador/Web/cv.Docx", -1, nullptr, "docx"},
        FileCase{"Txt", "Operador/Web/cv.txt", -1, nullptr, "txt"},
        FileCase{"Rtf", "Operador/Web/cv.final.rtf", -1, nullptr, "rtf"},
        FileCase{"InsideDotFolders", ".Operador/.Web/cv.pdf", -1, nullptr, "pdf"},
        FileCase{"OfficeLock", "Operador/Web/~$cv.docx", -1, nullptr, nullptr},
        FileCase{"OfficeLockAtRoot", "~$cv.docx", -1, nullptr, nullptr},
        FileCase{"DotFile", "Operador/Web/.DS_Store", -1, nullptr, nullptr},
        // A leading dot hides the file before its extension is looked at.
        FileCase{"OnlyExtension", "Operador/Web/.pdf", -1, nullptr, nullptr},
        FileCase{"Doc", "Operador/Web/cv.doc", -1, "formato", nullptr},
        FileCase{"Xlsx", "Operador/Web/cv.xlsx", -1, "formato", nullptr},
        FileCase{"NoExtension", "Operador/Web/cv", -1, "formato", nullptr},
        FileCase{"EmptyExtension", "Operador/Web/cv.", -1, "formato", nullptr},
        FileCase{"PdfInName", "Operador/Web/cv.pdf.zip", -1, "formato", nullptr},
        FileCase{"FormatBeforeSize", "Operador/Web/vacio.doc", 0, "formato", nullptr},
        FileCase{"Empty", "Operador/Web/cv.pdf", 0, "tamaño", nullptr},
        FileCase{"Largest", "Operador/Web/cv.pdf", kLargestCv, nullptr, "pdf"},
        FileCase{"TooLarge", "Operador/Web/cv.pdf", kLargestCv + 1, "tamaño", nullptr}),
    [](const auto& info) { return std::string(info.param.label); });

struct HrCase {
  const char* label;
  // The name the HR folder is written under; `root_suffix` is appended to the root passed in.
  const char* folder_name;
  const char* root_suffix;
};

void PrintTo(const HrCase& c, std::ostream* out) {
  *out << c.folder_name;
}

class HrFolderTest : public ::testing::TestWithParam<HrCase> {};

TEST_P(HrFolderTest, OnlyItsTreeIsWalked) {
  const HrCase& c = GetParam();
  TempDir root;
  // Only this file is inside the HR folder. The other two lie outside the walked tree, so they are
  // neither entries nor skipped.
  write_file(root.path() / c.folder_name / "Operador/Web/cv.pdf", "abc");
  write_file(root.path() / "Otro/Web/cv.pdf", "abc");
  write_file(root.path() / "suelto.pdf", "abc");

  const ScanResult result = scan_cv_folder(root.str() + c.root_suffix);

  // root_used takes the folder's name as it is on disk, joined with a single "/" even when the
  // root passed in ends in "/".
  const std::string used = root.str() + "/" + c.folder_name;
  EXPECT_EQ(result.root_used, used);
  ASSERT_EQ(result.entries.size(), 1u);
  EXPECT_EQ(result.entries[0].path, used + "/Operador/Web/cv.pdf");
  EXPECT_EQ(result.entries[0].position_folder, "Operador");
  EXPECT_TRUE(result.skipped.empty());
}

INSTANTIATE_TEST_SUITE_P(AnyCase, HrFolderTest,
                         ::testing::Values(HrCase{"Lower", "rrhh", ""}, HrCase{"Upper", "RRHH", ""},
                                           HrCase{"Mixed", "Rrhh", ""},
                                           HrCase{"RootEndsInSlash", "rrhh", "/"}),
                         [](const auto& info) { return std::string(info.param.label); });

// A regular file "rrhh" and a link "RRHH" to a folder both fail the real-folder test, so the root
// itself is walked. The file then sits at depth 1 and is skipped as "estructura".
TEST(ScanCvFolder, HrThatIsNotARealFolderIsNotChosen) {
  TempDir root;
  TempDir elsewhere;
  write_file(root.path() / "rrhh", "abc");
  fs::create_symlink(elsewhere.path(), root.path() / "RRHH");
  write_file(root.path() / "Operador/Web/cv.pdf", "abc");

  const ScanResult result = scan_cv_folder(root.str());

  EXPECT_EQ(result.root_used, root.str());
  ASSERT_EQ(result.entries.size(), 1u);
  ASSERT_EQ(result.skipped.size(), 1u);
  EXPECT_EQ(result.skipped[0].path, root.str() + "/rrhh");
  EXPECT_EQ(result.skipped[0].reason, "estructura");
}

// The file link and both folder links are not reported as plain files or folders, so they are
// neither visited nor listed as skipped. Only real.pdf remains.
TEST(ScanCvFolder, SymbolicLinksAreNotFollowed) {
  TempDir root;
  TempDir outside;
  write_file(outside.path() / "cv.pdf", "abc");
  write_file(outside.path() / "Web/cv.pdf", "abc");
  write_file(root.path() / "Operador/Web/real.pdf", "abc");
  fs::create_symlink(outside.path() / "cv.pdf", root.path() / "Operador/Web/enlace.pdf");
  fs::create_symlink(outside.path(), root.path() / "Operador/Enlace");
  fs::create_symlink(root.path() / "Operador/Web", root.path() / "Operador/Copia");

  const ScanResult result = scan_cv_folder(root.str());

  ASSERT_EQ(result.entries.size(), 1u);
  EXPECT_EQ(result.entries[0].file_name, "real.pdf");
  EXPECT_TRUE(result.skipped.empty());
}

// 24 CVs in all. Each million-byte file is larger than the 256 KiB read buffer, so its digest
// spans several reads. Digests are stored by item index, so entries keep walk order however the
// workers finish. The test takes directory_iterator's listing order as the walk's order.
TEST(ScanCvFolder, SameContentGivesSameDigestAndResultsKeepWalkOrder) {
  TempDir root;
  for (const char* source : {"Web", "Feria", "Referido"}) {
    for (int i = 0; i < 8; ++i) {
      const fs::path file = root.path() / "Operador" / source / ("cv" + std::to_string(i) + ".pdf");
      // Big and small files mixed, so that workers finish out of order.
      write_file(file, i % 2 == 0 ? std::string(1'000'000, 'a') : std::string("abc"));
    }
  }

  const ScanResult result = scan_cv_folder(root.str());

  std::vector<std::string> listed;
  for (const auto& source : fs::directory_iterator(root.path() / "Operador")) {
    for (const auto& file : fs::directory_iterator(source.path())) {
      listed.push_back(file.path().string());
    }
  }
  ASSERT_EQ(result.entries.size(), listed.size());
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const ScanEntry& entry = result.entries[i];
    EXPECT_EQ(entry.path, listed[i]);
    const bool big = fs::file_size(listed[i]) == 1'000'000;
    EXPECT_EQ(entry.sha256, big ? kMillionADigest : kAbcDigest) << entry.path;
    EXPECT_EQ(entry.size, big ? 1'000'000u : 3u);
  }
}

// a.doc and c.xlsx are "formato" by extension. bloqueado.pdf passes the walk but cannot be opened
// for its digest, so it too becomes "formato", in its own place in walk order.
TEST(ScanCvFolder, UnreadableFileIsSkippedInWalkOrder) {
  TempDir root;
  const fs::path source = root.path() / "Operador/Web";
  write_file(source / "a.doc", "abc");
  write_file(source / "bloqueado.pdf", "abc");
  write_file(source / "c.xlsx", "abc");
  write_file(source / "d.pdf", "abc");
  fs::permissions(source / "bloqueado.pdf", fs::perms::none);
  // When the user can still open the file despite no permissions, the case cannot be set up and is
  // skipped.
  if (const int fd = ::open((source / "bloqueado.pdf").c_str(), O_RDONLY); fd >= 0) {
    ::close(fd);
    GTEST_SKIP() << "permissions do not stop this user from reading";
  }

  const ScanResult result = scan_cv_folder(root.str());

  std::vector<std::string> expected_skipped;
  for (const auto& file : fs::directory_iterator(source)) {
    if (file.path().filename() != "d.pdf") expected_skipped.push_back(file.path().string());
  }
  ASSERT_EQ(result.skipped.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(result.skipped[i].path, expected_skipped[i]);
    EXPECT_EQ(result.skipped[i].reason, "formato");
  }
  ASSERT_EQ(result.entries.size(), 1u);
  EXPECT_EQ(result.entries[0].file_name, "d.pdf");
}

// The closed folder cannot be opened, so it is passed over with nothing recorded, neither an entry
// nor a skip.
TEST(ScanCvFolder, UnreadableFolderIsPassedOver) {
  TempDir root;
  write_file(root.path() / "Operador/Cerrada/cv.pdf", "abc");
  write_file(root.path() / "Operador/Web/cv.pdf", "abc");
  fs::permissions(root.path() / "Operador/Cerrada", fs::perms::none);
  if (const int fd = ::open((root.path() / "Operador/Cerrada").c_str(), O_RDONLY); fd >= 0) {
    ::close(fd);
    // Permissions are restored in both branches so the tree is readable again before TempDir goes
    // out of scope.
    fs::permissions(root.path() / "Operador/Cerrada", fs::perms::owner_all);
    GTEST_SKIP() << "permissions do not stop this user from reading";
  }

  const ScanResult result = scan_cv_folder(root.str());
  fs::permissions(root.path() / "Operador/Cerrada", fs::perms::owner_all);

  ASSERT_EQ(result.entries.size(), 1u);
  EXPECT_EQ(result.entries[0].source_folder, "Web");
  EXPECT_TRUE(result.skipped.empty());
}

// The page gets paths as text, so a CV whose path does not decode could never be read
// back by it: such CVs get a reason of their own, and their paths show U+FFFD.
TEST(ScanCvFolder, CvsWhoseNamesAreNotUtf8AreSkippedByName) {
  TempDir root;
  // The byte 0xFF alone does not decode, so this CV is skipped as "nombre".
  write_file(root.path() / "Operador/Web/cv\xFF.pdf", "abc");
  // The literal is split so that the hex escape stops at 0xE1 instead of taking in the following
  // "d".
  write_file(root.path() / "Oper\xE1" "dor/Web/cv.pdf", "abc");
  // At depth 1 this file fails on structure before its name is checked, yet its reported path
  // still shows U+FFFD.
  write_file(root.path() / "suelto\xC3.pdf", "abc");
  // 0xC3 0xA9 is valid UTF-8, so this file alone becomes an entry.
  write_file(root.path() / "Operador/Web/Jos\xC3\xA9.pdf", "abc");

  ScanResult result = scan_cv_folder(root.str());

  ASSERT_EQ(result.entries.size(), 1u);
  EXPECT_EQ(result.entries[0].file_name, "Jos\u00E9.pdf");
  // Sorted by path, so the order does not depend on the listing. After sorting, "Operador" comes
  // before "Oper" followed by U+FFFD, because 'a' (0x61) is lower than 0xEF, the first byte of
  // U+FFFD; "suelto" comes last.
  std::sort(result.skipped.begin(), result.skipped.end(),
            [](const SkippedFile& a, const SkippedFile& b) { return a.path < b.path; });
  ASSERT_EQ(result.skipped.size(), 3u);
  EXPECT_EQ(result.skipped[0].path, root.str() + "/Operador/Web/cv\uFFFD.pdf");
  EXPECT_EQ(result.skipped[0].reason, "nombre");
  EXPECT_EQ(result.skipped[1].path, root.str() + "/Oper\uFFFDdor/Web/cv.pdf");
  EXPECT_EQ(result.skipped[1].reason, "nombre");
  EXPECT_EQ(result.skipped[2].path, root.str() + "/suelto\uFFFD.pdf");
  EXPECT_EQ(result.skipped[2].reason, "estructura");
}

// A missing path, a regular file and the empty string each give the message with no system error
// text appended.
TEST(ScanCvFolder, RootThatIsNotAFolderFails) {
  TempDir dir;
  write_file(dir.path() / "archivo.pdf", "abc");
  for (const std::string& root :
       {dir.str() + "/no-existe", dir.str() + "/archivo.pdf", std::string()}) {
    EXPECT_EQ(scan_error(root), "La carpeta " + root + " no existe o no es accesible");
  }
}

// The whole text is compared, so both member order and the unquoted number for "size" are pinned.
TEST(ScanCvFolder, JsonMembersKeepTheirOrder) {
  ScanResult result;
  result.root_used = "/datos/rrhh";
  result.entries.push_back({.position_folder = "Operador",
                            .source_folder = "Web",
                            .path = "/datos/rrhh/Operador/Web/CV.PDF",
                            .file_name = "CV.PDF",
                            .size = 3,
                            .sha256 = kAbcDigest,
                            .extension = "pdf"});
  result.skipped.push_back({.path = "/datos/rrhh/cv.pdf", .reason = "estructura"});

  EXPECT_EQ(
      to_json_text(result),
      R"({"rootUsed":"/datos/rrhh","entries":[{"positionFolder":"Operador",)"
      R"("sourceFolder":"Web","path":"/datos/rrhh/Operador/Web/CV.PDF","fileName":"CV.PDF",)"
      R"("size":3,"sha256":"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",)"
      R"("extension":"pdf"}],"skipped":[{"path":"/datos/rrhh/cv.pdf","reason":"estructura"}]})");
}

// Linux names may hold any byte but '/' and NUL: what the page reads back must be the
// name itself.
TEST(ScanCvFolder, NamesWithQuotesBackslashesAndControlCharactersReadBackUnchanged) {
  TempDir root;
  // put_string escapes '"', '\' and bytes below 0x20; 0x7F and "ñ" pass through as raw bytes.
  // Parsing the answer must give back exactly these bytes.
  const std::string name = std::string("a\"b\\c\td\ne\x01f\x1f\x7fñ.pdf");
  write_file(root.path() / "Operador \"Jefe\"" / "Web\\Feria" / name, "abc");

  const auto answer = nlohmann::json::parse(to_json_text(scan_cv_folder(root.str())));

  ASSERT_EQ(answer["entries"].size(), 1u) << answer.dump();
  const auto& entry = answer["entries"][0];
  EXPECT_EQ(entry["fileName"], name);
  EXPECT_EQ(entry["positionFolder"], "Operador \"Jefe\"");
  EXPECT_EQ(entry["sourceFolder"], "Web\\Feria");
  EXPECT_EQ(entry["path"], root.str() + "/Operador \"Jefe\"/Web\\Feria/" + name);
  EXPECT_EQ(entry["sha256"], kAbcDigest);
  EXPECT_EQ(answer["rootUsed"], root.str());
}

}  // namespace
}  // namespace trevanto::cv_folder

namespace trevanto::cv_folder {
namespace {

// root_used keeps the caller's trailing "/", but the paths join with a single separator.
TEST(ScanCvFolder, RootWithTrailingSeparatorKeepsSinglePaths) {
  TempDir root;
  write_file(root.path() / "Operador/Web/cv.pdf", "abc");

  const ScanResult result = scan_cv_folder(root.str() + "/");

  EXPECT_EQ(result.root_used, root.str() + "/");
  ASSERT_EQ(result.entries.size(), 1u);
  EXPECT_EQ(result.entries[0].path, root.str() + "/Operador/Web/cv.pdf");
}

}  // namespace
}  // namespace trevanto::cv_folder
