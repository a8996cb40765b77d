// XLS through FreeXL, which reads from a path.

#include <fcntl.h>
#include <freexl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "documents/sheet_formats.hpp"

namespace trevanto::server::documents::formats {

namespace {

// Writes the uploaded bytes to a unique file made by mkstemp in the system temp directory, because
// the reader only opens paths. The destructor unlinks the file whenever mkstemp succeeded, even
// when writing stopped short. Copying is deleted so two objects never unlink the same path.
class TempFile {
 public:
  explicit TempFile(std::string_view bytes) {
    std::string pattern = (std::filesystem::temp_directory_path() / "trevanto-xls-XXXXXX").string();
    int fd = mkstemp(pattern.data());
    // If mkstemp fails, path_ stays empty and ok_ stays false, so the destructor has nothing to
    // unlink.
    if (fd < 0) return;
    path_ = pattern;
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      // A write that returns zero or less ends the loop; done then falls short of the size and ok_
      // becomes false.
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::close(fd);
    // ok_ holds only when every byte was written; an empty upload gives 0 == 0 and so counts as
    // written.
    ok_ = done == bytes.size();
  }
  ~TempFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  bool ok() const { return ok_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool ok_ = false;
};

// Integers go through to_string and doubles through number_text. Text, shared text, dates,
// datetimes and times come back as the library's own string. A null text pointer, or any other
// cell type, gives an empty string.
std::string xls_cell(const FreeXL_CellValue& v) {
  switch (v.type) {
    case FREEXL_CELL_INT:
      return std::to_string(v.value.int_value);
    case FREEXL_CELL_DOUBLE:
      return number_text(v.value.double_value);
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_DATETIME:
    case FREEXL_CELL_TIME:
      return v.value.text_value ? v.value.text_value : "";
    default:
      return {};
  }
}

std::vector<Sheet> parse_xls(const std::string& path, std::string_view file_name, size_t& budget) {
  const void* handle = nullptr;
  if (freexl_open(path.c_str(), &handle) != FREEXL_OK) {
    // freexl_open can leave a handle behind even when it fails. It is closed here before damaged()
    // runs, because the unique_ptr below takes ownership only after a successful open.
    if (handle) freexl_close(handle);
    damaged(file_name);
  }
  // From here freexl_close runs on every way out, including the SheetError thrown just below.
  std::unique_ptr<const void, int (*)(const void*)> owner(handle, freexl_close);
  unsigned int info = 0;
  if (freexl_get_info(handle, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK &&
      info == FREEXL_BIFF_OBFUSCATED) {
    throw SheetError("No se pudo leer " + quoted(file_name) +
                     ": el archivo está protegido con contraseña.");
  }
  unsigned int count = 0;
  if (freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK) damaged(file_name);
  std::vector<Sheet> sheets;
  // count comes from the file itself, so kMaxSheets also bounds the loop.
  for (unsigned short s = 0; s < count && s < kMaxSheets; ++s) {
    const char* name = nullptr;
    unsigned int rows = 0;
    unsigned short cols = 0;
    // The order matters: worksheet_dimensions reports on the sheet made active by the call before
    // it.
    if (freexl_get_worksheet_name(handle, s, &name) != FREEXL_OK ||
        freexl_select_active_worksheet(handle, s) != FREEXL_OK ||
        freexl_worksheet_dimensions(handle, &rows, &cols) != FREEXL_OK) {
      continue;
    }
    Grid grid(budget);
    for (unsigned int r = 0; r < rows && r < kMaxSheetRows; ++r) {
      for (unsigned short c = 0; c < cols && c < kMaxSheetColumns; ++c) {
        FreeXL_CellValue v;
        // A cell the library cannot return is left unset rather than failing the sheet.
        if (freexl_get_cell_value(handle, r, c, &v) == FREEXL_OK) grid.set(r, c, xls_cell(v));
      }
    }
    sheets.push_back(grid.take(name ? name : ""));
  }
  return sheets;
}

// FreeXL reads past its buffers on some malformed files (seen with AddressSanitizer on
// mutated workbooks), so it runs in a child process: a crash, a hang or a runaway there
// costs that one upload, never the server. The child sends the sheets back through a pipe.

void put_size(std::string& out, size_t v) {
  // Only the low 32 bits travel, in host byte order. The parent and the child are the same program
  // on one machine, so Decoder::size reads them back the same way.
  auto x = static_cast<uint32_t>(v);
  out.append(reinterpret_cast<const char*>(&x), sizeof x);
}

// Length-prefixed, so names and cells may hold any byte, zeros included.
void put_text(std::string& out, std::string_view text) {
  put_size(out, text.size());
  out += text;
}

// 'S', the sheets; or 'E', the reason the file cannot be read.
std::string encode_sheets(const std::vector<Sheet>& sheets) {
  // Layout: 'S', the sheet count, then for each sheet its name and row count, and for each row its
  // cell count followed by each cell as text. decode_sheets reads fields in exactly this order.
  std::string out = "S";
  put_size(out, sheets.size());
  for (const auto& sheet : sheets) {
    put_text(out, sheet.name);
    put_size(out, sheet.rows.size());
    for (const auto& row : sheet.rows) {
      put_size(out, row.size());
      for (const auto& cell : row) put_text(out, cell);
    }
  }
  return out;
}

// Reads put_size/put_text output back. On the first short read it sets ok_ false and jumps to the
// end, so every later call also fails, returning 0 or an empty string. Callers check ok() once, at
// the end.
class Decoder {
 public:
  explicit Decoder(std::string_view in) : in_(in) {}
  bool ok() const { return ok_; }
  size_t size() {
    uint32_t x = 0;
    // decode_sheets builds a Decoder only for input whose first byte is a tag, so at_ starts
    // within the input and this difference cannot wrap.
    if (in_.size() - at_ < sizeof x) return fail();
    std::memcpy(&x, in_.data() + at_, sizeof x);
    at_ += sizeof x;
    return x;
  }
  std::string text() {
    size_t n = size();
    // The comma expression records the failure and still returns an empty string.
    if (!ok_ || in_.size() - at_ < n) return fail(), std::string();
    std::string out(in_.substr(at_, n));
    at_ += n;
    return out;
  }

 private:
  size_t fail() {
    ok_ = false;
    at_ = in_.size();
    return 0;
  }
  std::string_view in_;
  // Offset 1 skips the 'S' or 'E' tag byte.
  size_t at_ = 1;
  bool ok_ = true;
};

// An 'E' answer carries the child's SheetError message, and it is thrown again here in the parent.
// An answer with neither tag, including an empty one, gives nullopt. Every count is capped by the
// parser's own limits before a vector is sized, so a corrupt count cannot request an unbounded
// allocation.
std::optional<std::vector<Sheet>> decode_sheets(std::string_view in, std::string_view file_name) {
  if (in.starts_with('E')) throw SheetError(Decoder(in).text());
  if (!in.starts_with('S')) return std::nullopt;
  Decoder d(in);
  std::vector<Sheet> sheets(std::min<size_t>(d.size(), kMaxSheets));
  for (auto& sheet : sheets) {
    sheet.name = d.text();
    sheet.rows.resize(std::min(d.size(), kMaxSheetRows));
    for (auto& row : sheet.rows) {
      row.resize(std::min(d.size(), kMaxSheetColumns));
      for (auto& cell : row) cell = d.text();
    }
  }
  // Truncation shows up only here. The loops above ran harmlessly on the zeros and empty strings a
  // failed Decoder returns.
  if (!d.ok()) damaged(file_name);
  return sheets;
}

// Retries on EINTR and resumes after partial writes. Any other error, or a write of zero bytes,
// returns false.
bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// What `work` answers when run in a child process, or nothing when the child crashed, ran
// past the time limit or said too much.
std::optional<std::string> in_child(const std::function<std::string()>& work) {
  // Wall-clock limit enforced by the parent. The child's separate CPU limit is set below.
  constexpr auto kLimit = std::chrono::seconds(20);
  // Once more than this has been read, reading stops and the child is killed.
  constexpr size_t kMaxAnswer = kMaxTextBytes + 8 * 1024 * 1024;
  int fds[2];
  // O_CLOEXEC keeps both ends of the pipe from surviving an exec.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("no se pudo crear una tubería");
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    throw std::runtime_error("no se pudo crear un proceso para leer el archivo");
  }
  // The child closes the read end and caps its CPU time at 10 seconds, after which the kernel
  // signals it. Any exception leaves the answer empty. _exit skips destructors of the copied
  // parent state, so TempFile's unlink never runs in the child.
  if (pid == 0) {
    ::close(fds[0]);
    rlimit cpu{10, 10};
    ::setrlimit(RLIMIT_CPU, &cpu);
    std::string answer;
    try {
      answer = work();
    } catch (...) {
    }
    // Exit status 0 only when the whole answer was written. An empty answer exits 0 and reaches
    // decode_sheets untagged, which ends in damaged().
    _exit(write_all(fds[1], answer) ? 0 : 1);
  }
  ::close(fds[1]);
  const auto deadline = std::chrono::steady_clock::now() + kLimit;
  std::string answer;
  bool complete = false;
  char buf[65536];
  while (answer.size() <= kMaxAnswer) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Each poll waits only for what remains of the deadline, so retries after EINTR never extend
    // it.
    if (left.count() <= 0) break;
    pollfd p{fds[0], POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // A read of 0 means the child closed its end, so the answer is complete; a read error leaves
    // complete false.
    if (n <= 0) {
      complete = n == 0;
      break;
    }
    answer.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  // A timeout, an oversized answer or a read error kills the child. The child is reaped below in
  // every case, so no zombie remains.
  if (!complete) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A complete answer is still dropped unless the child exited normally with status 0. A crash or
  // the CPU-limit signal does not give that.
  if (!complete || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return answer;
}

}  // namespace

// The child works on its own copy of budget, so its charges are lost. After decoding, the parent
// charges the same cells again against the real budget.
std::vector<Sheet> read_xls(std::string_view bytes, std::string_view file_name, size_t& budget) {
  TempFile file(bytes);
  if (!file.ok()) throw std::runtime_error("no se pudo escribir un archivo temporal");
  // This lambda runs only in the child. A SheetError becomes an 'E' answer; any other exception is
  // swallowed by in_child and ends as an empty answer.
  auto answer = in_child([&]() -> std::string {
    try {
      return encode_sheets(parse_xls(file.path(), file_name, budget));
    } catch (const SheetError& e) {
      std::string out = "E";
      put_text(out, e.what());
      return out;
    }
  });
  if (!answer) damaged(file_name);
  auto sheets = decode_sheets(*answer, file_name);
  if (!sheets) damaged(file_name);
  for (const auto& sheet : *sheets) {
    for (const auto& row : sheet.rows) {
      // Each cell costs its length plus the string object, and min keeps budget from wrapping. For
      // example, with budget 100, a 90-byte cell and a 32-byte std::string, the charge is min(100,
      // 122) = 100, and budget becomes 0.
      for (const auto& cell : row) budget -= std::min(budget, cell.size() + sizeof(std::string));
    }
  }
  return std::move(*sheets);
}

}  // namespace trevanto::server::documents::formats
