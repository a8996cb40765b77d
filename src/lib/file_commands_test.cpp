#include "lib/file_commands.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

#include "lib/command_error.hpp"

namespace trevanto {
namespace {

namespace fs = std::filesystem;

class RecordingOpener : public Opener {
 public:
  void open(const std::string& path) override {
    if (!failure.empty()) throw std::runtime_error(failure);
    opened.push_back(path);
  }
  std::vector<std::string> opened;
  std::string failure;
};

class FileCommands : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/trevanto-files-XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string error_of(const std::function<void()>& call) {
    try {
      call();
    } catch (const CommandError& error) {
      return error.what();
    }
    return "(sin error)";
  }

  fs::path dir_;
  RecordingOpener opener_;
};

struct NameCase {
  std::string received;
  std::string written;  // empty when the name is refused
};

void PrintTo(const NameCase& c, std::ostream* os) {
  *os << testing::PrintToString(c.received);
}

class TempFileName : public testing::TestWithParam<NameCase> {};

TEST_P(TempFileName, CleansThenChecksTheType) {
  const auto& c = GetParam();
  if (c.written.empty()) {
    try {
      temp_file_name(c.received);
      FAIL() << "accepted " << c.received;
    } catch (const CommandError& error) {
      EXPECT_STREQ(error.what(), "Tipo de archivo no permitido para abrir");
    }
  } else {
    EXPECT_EQ(temp_file_name(c.received), c.written);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, TempFileName,
                         testing::Values(NameCase{"Informe: 2024/05.PDF", "Informe_ 2024_05.PDF"},
                                         NameCase{"..\\cv.pdf", ".._cv.pdf"},
                                         NameCase{"a<b>c\"d|e?f*g.txt", "a_b_c_d_e_f_g.txt"},
                                         NameCase{"tab\there\x7F.csv", "tab_here_.csv"},
                                         NameCase{"c1\xC2\x85"
                                                  "ctl.rtf",
                                                  "c1_ctl.rtf"},
                                         NameCase{" espacios .docx", " espacios .docx"},
                                         NameCase{"CV.DOCX", "CV.DOCX"},
                                         NameCase{"datos.csv", "datos.csv"},
                                         NameCase{"Reporte.Xlsx", "Reporte.Xlsx"}, NameCase{"", ""},
                                         NameCase{"   ", ""}, NameCase{"cv.exe", ""},
                                         NameCase{".pdf", ""}, NameCase{"cv.", ""},
                                         NameCase{"cv.pdf ", ""}, NameCase{"sin extension", ""}));

TEST_F(FileCommands, ReadsWholeFilesAndEmptyOnes) {
  const std::string bytes(
      "a\0b\xFF"
      "c",
      5);
  std::ofstream(dir_ / "data.bin", std::ios::binary) << bytes;
  std::ofstream(dir_ / "empty.pdf");
  EXPECT_EQ(read_file_bytes((dir_ / "data.bin").string()), bytes);
  EXPECT_EQ(read_file_bytes((dir_ / "empty.pdf").string()), "");
  const std::string missing = (dir_ / "falta.pdf").string();
  EXPECT_EQ(error_of([&] { read_file_bytes(missing); }),
            "No se pudo leer " + missing + ": No such file or directory");
}

TEST_F(FileCommands, SaveReplacesContentAndReportsMissingFolders) {
  const std::string target = (dir_ / "out.csv").string();
  std::ofstream(target) << "un contenido más largo";
  save_file(target, "corto");
  EXPECT_EQ(read_file_bytes(target), "corto");
  const std::string nowhere = (dir_ / "no" / "existe.csv").string();
  EXPECT_EQ(error_of([&] { save_file(nowhere, "x"); }),
            "No se pudo guardar " + nowhere + ": No such file or directory");
}

TEST_F(FileCommands, OpenTempFileWritesInsideItsFolderAndOpens) {
  const fs::path folder = dir_ / "tmp" / "trevanto";
  const std::string written = open_temp_file(temp_file_name("..\\cv.pdf"), "%PDF", opener_, folder);
  EXPECT_EQ(written, (folder / ".._cv.pdf").string());
  EXPECT_EQ(read_file_bytes(written), "%PDF");
  ASSERT_EQ(opener_.opened, std::vector<std::string>{written});

  // a second copy of the same name replaces the first
  open_temp_file("cv.pdf", "v1", opener_, folder);
  open_temp_file("cv.pdf", "v2", opener_, folder);
  EXPECT_EQ(read_file_bytes((folder / "cv.pdf").string()), "v2");

  opener_.failure = "sin aplicación";
  EXPECT_EQ(error_of([&] { open_temp_file("cv.pdf", "x", opener_, folder); }),
            "No se pudo abrir el archivo: sin aplicación");
}

TEST_F(FileCommands, OpenTempFileReportsAFolderThatCannotBeMade) {
  std::ofstream(dir_ / "archivo");
  EXPECT_EQ(error_of([&] { open_temp_file("cv.pdf", "x", opener_, dir_ / "archivo" / "sub"); }),
            "Not a directory");
  EXPECT_TRUE(opener_.opened.empty());
}

TEST_F(FileCommands, OpenPathChecksTypeUnlessItIsAFolder) {
  fs::create_directory(dir_ / "carpeta.exe");
  std::ofstream(dir_ / "programa.exe");
  std::ofstream(dir_ / "cv.pdf");
  const std::string folder = (dir_ / "carpeta.exe").string();
  const std::string program = (dir_ / "programa.exe").string();
  const std::string cv = (dir_ / "cv.pdf").string();

  open_path(folder, opener_);
  open_path(cv, opener_);
  EXPECT_EQ(opener_.opened, (std::vector<std::string>{folder, cv}));

  EXPECT_EQ(error_of([&] { open_path(program, opener_); }),
            "Tipo de archivo no permitido para abrir");
  EXPECT_EQ(error_of([&] { open_path((dir_ / "falta.exe").string(), opener_); }),
            "Tipo de archivo no permitido para abrir");
  EXPECT_EQ(opener_.opened.size(), 2u);

  opener_.failure = "No such file or directory";
  const std::string missing = (dir_ / "falta.pdf").string();
  EXPECT_EQ(error_of([&] { open_path(missing, opener_); }),
            "No se pudo abrir " + missing + ": No such file or directory");
}

}  // namespace
}  // namespace trevanto
