/*
 * Tests the file commands, mostly against a fresh folder under /tmp made before each fixture test
 * and removed after it. RecordingOpener stands in for the system handler: it records each path it
 * is asked to open, or throws its failure text when that is set, so a test can see both whether
 * opening happened and how its error is wrapped. error_of runs a call and returns the CommandError
 * text, so tests compare the exact words the page would receive. names_in and mode_of read a
 * folder's entries and a file's own mode, showing that writes leave no temporary file behind and
 * keep the expected permissions.
 */
#include "lib/file_commands.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "lib/command_error.hpp"

namespace trevanto {
namespace {

namespace fs = std::filesystem;

class RecordingOpener : public Opener {
 public:
  // An empty failure means success; otherwise it throws before recording, so a failed open leaves
  // opened unchanged.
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
    // mkdtemp rewrites the X's in place, so the pattern must be a writable array rather than a
    // literal.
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
    // Only CommandError is caught; any other exception escapes and fails the test.
    return "(sin error)";
  }

  fs::path dir_;
  RecordingOpener opener_;
};

struct NameCase {
  std::string received;
  std::string written;  // empty when the name is refused
};

// Names each table row by its received text, so a failing row is identified even when it holds
// control bytes.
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

// Worked rows: in "Informe: 2024/05.PDF" the ':' and '/' become '_' and "PDF" matches without
// regard to case; the bytes C2 85 decode to U+0085, a C1 control, so both bytes become one '_'; ""
// and "   " count as blank and become "archivo", which has no extension and is refused; "cv.pdf "
// has the extension "pdf " and ".pdf" has its only dot first, so both are refused.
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
  // The length is given because the text holds a NUL, and the literal is split so that \xFF does
  // not take the 'c' as another hex digit.
  const std::string bytes(
      "a\0b\xFF"
      "c",
      5);
  std::ofstream(dir_ / "data.bin", std::ios::binary) << bytes;
  // An empty file has size 0, so the read loop first grows the buffer to 65536, reads 0 bytes and
  // shrinks the result back to empty.
  std::ofstream(dir_ / "empty.pdf");
  EXPECT_EQ(read_file_bytes((dir_ / "data.bin").string()), bytes);
  EXPECT_EQ(read_file_bytes((dir_ / "empty.pdf").string()), "");
  const std::string missing = (dir_ / "falta.pdf").string();
  EXPECT_EQ(error_of([&] { read_file_bytes(missing); }),
            "No se pudo leer " + missing + ": No such file or directory");
}

// lstat gives a link's own mode rather than its target's, and the 07777 mask keeps the special
// bits, so 0700 means exactly 0700.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(FileCommands, ReadRefusesWhatIsNotARegularFile) {
  ASSERT_EQ(::mkfifo((dir_ / "tubo.pdf").c_str(), 0600), 0);
  fs::create_directory(dir_ / "carpeta.pdf");
  // Before the check, the FIFO waited forever for a writer: the alarm ends such a run.
  ::alarm(10);
  for (const std::string& path :
       {(dir_ / "tubo.pdf").string(), (dir_ / "carpeta.pdf").string(), std::string("/dev/null")}) {
    EXPECT_EQ(error_of([&] { read_file_bytes(path); }),
              "No se pudo leer " + path + ": no es un archivo normal");
  }
  ::alarm(0);
  // A link to a regular file is read like the file.
  std::ofstream(dir_ / "cv.pdf") << "%PDF";
  // open follows links, so only the final file has to be regular.
  fs::create_symlink(dir_ / "cv.pdf", dir_ / "enlace.pdf");
  EXPECT_EQ(read_file_bytes((dir_ / "enlace.pdf").string()), "%PDF");
}

// Holds the process's file size limit at `bytes` while alive, so a write fails as on a
// full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    // Ignoring SIGXFSZ makes a write past the limit fail with EFBIG, shown as "File too large",
    // instead of ending the test process.
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit saved_{};
  sighandler_t old_handler_;
};

TEST_F(FileCommands, FailedSaveKeepsTheFileItWouldReplace) {
  const fs::path target = dir_ / "informe.xlsx";
  std::ofstream(target) << "original";
  {
    // The old file already exists; only the longer new content written to the temporary file
    // exceeds the 4-byte limit.
    const FileSizeLimit limit(4);
    EXPECT_EQ(error_of([&] { save_file(target.string(), "un contenido nuevo y más largo"); }),
              "No se pudo guardar " + target.string() + ": File too large");
  }
  EXPECT_EQ(read_file_bytes(target.string()), "original");
  // The temporary file was unlinked after the failure, so only the original name remains.
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"informe.xlsx"});
}

TEST_F(FileCommands, SaveKeepsPermissionsAndWritesThroughLinks) {
  const fs::path target = dir_ / "privado.csv";
  std::ofstream(target) << "viejo";
  ::chmod(target.c_str(), 0640);
  fs::create_symlink(target, dir_ / "enlace.csv");
  // realpath leads to privado.csv; the new file is written beside it, given its 0640 mode, and
  // renamed over it, leaving the link itself in place.
  save_file((dir_ / "enlace.csv").string(), "nuevo");
  EXPECT_TRUE(fs::is_symlink(dir_ / "enlace.csv"));
  EXPECT_EQ(read_file_bytes(target.string()), "nuevo");
  EXPECT_EQ(mode_of(target), 0640u);
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"enlace.csv", "privado.csv"}));
}

TEST_F(FileCommands, SaveReplacesContentAndReportsMissingFolders) {
  const std::string target = (dir_ / "out.csv").string();
  std::ofstream(target) << "un contenido más largo";
  // The shorter text replaces the file through a rename, so no tail of the longer old content can
  // remain.
  save_file(target, "corto");
  EXPECT_EQ(read_file_bytes(target), "corto");
  const std::string nowhere = (dir_ / "no" / "existe.csv").string();
  // The folder open fails first, so the error is ENOENT and no temporary file is attempted.
  EXPECT_EQ(error_of([&] { save_file(nowhere, "x"); }),
            "No se pudo guardar " + nowhere + ": No such file or directory");
}

TEST_F(FileCommands, OpenTempFileWritesInsideItsFolderAndOpens) {
  const fs::path folder = dir_ / "tmp" / "trevanto";
  // The backslash becomes '_', so ".._cv.pdf" is a plain name inside the folder; the folder and
  // its parent are created on this first call.
  const std::string written = open_temp_file(temp_file_name("..\\cv.pdf"), "%PDF", opener_, folder);
  EXPECT_EQ(written, (folder / ".._cv.pdf").string());
  EXPECT_EQ(read_file_bytes(written), "%PDF");
  ASSERT_EQ(opener_.opened, std::vector<std::string>{written});

  // a second copy of the same name replaces the first
  open_temp_file("cv.pdf", "v1", opener_, folder);
  open_temp_file("cv.pdf", "v2", opener_, folder);
  EXPECT_EQ(read_file_bytes((folder / "cv.pdf").string()), "v2");

  // The copy is written before the opener throws; only the opener's text is wrapped.
  opener_.failure = "sin aplicación";
  EXPECT_EQ(error_of([&] { open_temp_file("cv.pdf", "x", opener_, folder); }),
            "No se pudo abrir el archivo: sin aplicación");
}

TEST_F(FileCommands, OpenTempFileKeepsCopiesPrivate) {
  const fs::path folder = dir_ / "tmp" / "trevanto";
  const std::string written = open_temp_file("cv.pdf", "%PDF", opener_, folder);
  // The folder comes from mkdir with 0700, and fchmod sets the copy to 0600, which the umask does
  // not change.
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(written), 0600u);

  // A link planted under the copy's name is replaced, never followed.
  const fs::path elsewhere = dir_ / "ajeno.pdf";
  std::ofstream(elsewhere) << "ajeno";
  fs::remove(written);
  fs::create_symlink(elsewhere, written);
  // The exclusive create makes a fresh temporary file, and the rename replaces the link entry
  // itself, so the link's target is never written.
  open_temp_file("cv.pdf", "%PDF-2", opener_, folder);
  EXPECT_FALSE(fs::is_symlink(written));
  EXPECT_EQ(read_file_bytes(written), "%PDF-2");
  EXPECT_EQ(read_file_bytes(elsewhere.string()), "ajeno");
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"cv.pdf"});
}

TEST_F(FileCommands, OpenTempFileRefusesAFolderOthersCanReach) {
  const fs::path open_folder = dir_ / "abierta";
  fs::create_directory(open_folder);
  ::chmod(open_folder.c_str(), 0755);
  const fs::path linked = dir_ / "enlazada";
  fs::create_directory(dir_ / "destino");
  ::chmod((dir_ / "destino").c_str(), 0700);
  fs::create_symlink(dir_ / "destino", linked);

  // A 0755 folder fails the check that no group or other permission bits are set.
  EXPECT_EQ(error_of([&] { open_temp_file("cv.pdf", "x", opener_, open_folder); }),
            "La carpeta temporal " + open_folder.string() +
                " no es privada: debe ser tuya y sin permisos para otros usuarios");
  // mkdir sees the existing link as EEXIST; the open that refuses to follow it then fails, and
  // that errno text is the whole message.
  EXPECT_EQ(error_of([&] { open_temp_file("cv.pdf", "x", opener_, linked); }),
            "Not a directory");
  // Both checks come before any write and before the opener is called.
  EXPECT_TRUE(fs::is_empty(open_folder));
  EXPECT_TRUE(fs::is_empty(dir_ / "destino"));
  EXPECT_TRUE(opener_.opened.empty());
}

TEST(TempOpenFolder, IsPerUser) {
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  // The value is copied because setenv may replace the string that getenv returned.
  const std::string kept = saved ? saved : "";
  ::setenv("XDG_RUNTIME_DIR", "/run/user/1234", 1);
  EXPECT_EQ(temp_open_folder(), fs::path("/run/user/1234/trevanto"));
  ::unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(temp_open_folder(),
            fs::temp_directory_path() / ("trevanto-" + std::to_string(::geteuid())));
  // When the variable was not set before, it stays unset after the test.
  if (saved) ::setenv("XDG_RUNTIME_DIR", kept.c_str(), 1);
}

TEST_F(FileCommands, OpenTempFileReportsAFolderThatCannotBeMade) {
  std::ofstream(dir_ / "archivo");
  // "archivo" is a regular file, so making the parent fails silently and mkdir then reports
  // ENOTDIR as the whole message.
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

  // A folder skips the type check even with an .exe name.
  open_path(folder, opener_);
  open_path(cv, opener_);
  EXPECT_EQ(opener_.opened, (std::vector<std::string>{folder, cv}));

  EXPECT_EQ(error_of([&] { open_path(program, opener_); }),
            "Tipo de archivo no permitido para abrir");
  // A missing path is not a folder, so its .exe name is refused before the opener is reached.
  EXPECT_EQ(error_of([&] { open_path((dir_ / "falta.exe").string(), opener_); }),
            "Tipo de archivo no permitido para abrir");
  // Refusals never reach the opener, so only the first two calls were recorded.
  EXPECT_EQ(opener_.opened.size(), 2u);

  opener_.failure = "No such file or directory";
  const std::string missing = (dir_ / "falta.pdf").string();
  EXPECT_EQ(error_of([&] { open_path(missing, opener_); }),
            "No se pudo abrir " + missing + ": No such file or directory");
}

}  // namespace
}  // namespace trevanto
