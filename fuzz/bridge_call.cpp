// A call of the page on the command bridge: the command name, named arguments or a raw body
// with headers. Commands that would reach paths the page names (scan, read, save) are fed
// through the same argument readers without touching the disk; folder creation runs with its
// root moved two levels down a scratch folder, where the store's files and the opened copies
// go too, and must make nothing but position and source folders under that root.
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/bridge.hpp"
#include "lib/command_error.hpp"

namespace {

namespace fs = std::filesystem;
using trevanto::BridgeAnswer;
using trevanto::BridgeCall;

class NoOpener : public trevanto::Opener {
 public:
  void open(const std::string&) override {}
};

class CancelledDialogs : public trevanto::Dialogs {
 public:
  void open(const trevanto::OpenDialogOptions&,
            std::function<void(std::vector<std::string>)> done) override {
    done({});
  }
  void save(const trevanto::SaveDialogOptions&,
            std::function<void(std::optional<std::string>)> done) override {
    done(std::nullopt);
  }
};

class InlineRunner : public trevanto::BlockingRunner {
 public:
  void run(std::function<BridgeAnswer()> work, std::function<void(BridgeAnswer)> done) override {
    done(work());
  }
};

struct Scratch {
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "trevanto-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    folder = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
  void empty() {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) {
      fs::remove_all(entry.path(), ignored);
    }
  }
  fs::path folder;
};

constexpr std::array<std::string_view, 14> kCommands = {
    "create_folder_structure", "open_temp_file", "open_path", "store.load", "store.get",
    "store.set", "store.delete", "store.save", "dialog.open", "dialog.save",
    // Read through the argument readers only (see below).
    "scan_cv_folder", "read_file_bytes", "save_file",
    // Not a command.
    "borrar_todo"};

// Input: one byte picking the command, one byte whose low bit says the body is raw, then
// header lines "name: value" up to an empty line, then the body.
BridgeCall call_of(std::string_view input) {
  BridgeCall call;
  if (input.size() < 2) return call;
  call.command = std::string(kCommands[static_cast<unsigned char>(input[0]) % kCommands.size()]);
  call.json_body = (input[1] & 1) == 0;
  input.remove_prefix(2);
  while (!input.empty()) {
    const size_t end = input.find('\n');
    const std::string_view line = input.substr(0, end);
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    if (line.empty()) break;
    const size_t colon = line.find(':');
    call.headers.emplace_back(std::string(line.substr(0, colon)),
                              colon == std::string_view::npos
                                  ? std::string()
                                  : std::string(line.substr(colon + 1)));
  }
  call.body = std::string(input);
  return call;
}

bool holds_only(const fs::path& folder, const fs::path& child) {
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored)) {
    if (entry.path() != child) return false;
  }
  return true;
}

// Folder names come from the server: whatever they are, what the call made lies under its
// root (scratch/a/b/raiz), at most two levels down.
bool made_only_under_root(const fs::path& scratch) {
  const fs::path a = scratch / "a", b = a / "b", root = b / "raiz";
  if (!holds_only(scratch, a) || !holds_only(a, b) || !holds_only(b, root)) return false;
  std::error_code ignored;
  for (auto it = fs::recursive_directory_iterator(root, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    if (it.depth() > 1) return false;
  }
  return true;
}

// Copies to open, and the store's files, stay in their own folders, one level down.
bool wrote_only_in_place(const fs::path& scratch) {
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(scratch, ignored)) {
    const auto name = entry.path().filename();
    if (name != "abiertos" && name != "almacen") return false;
    for (const auto& inner : fs::directory_iterator(entry.path(), ignored)) {
      if (!inner.is_regular_file(ignored)) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Scratch scratch;
  BridgeCall call = call_of(std::string_view(reinterpret_cast<const char*>(data), size));

  if (call.command == "scan_cv_folder" || call.command == "read_file_bytes" ||
      call.command == "save_file") {
    // The same readers as the commands, without the file system behind them.
    try {
      trevanto::header_text(call, "x-path");
    } catch (const trevanto::CommandError&) {
    }
    try {
      trevanto::body_bytes(call);
    } catch (const trevanto::CommandError&) {
    }
    call.command = "dialog.save";
  } else if (call.command == "create_folder_structure" && call.json_body) {
    auto args = nlohmann::json::parse(call.body, nullptr, false);
    if (args.is_object() && args.contains("root")) {
      args["root"] = (scratch.folder / "a" / "b" / "raiz").string();
      call.body = args.dump();
    }
  }

  NoOpener opener;
  CancelledDialogs dialogs;
  InlineRunner runner;
  trevanto::HostStore store(scratch.folder / "almacen");
  trevanto::Bridge bridge(
      trevanto::BridgeServices{store, dialogs, opener, runner, scratch.folder / "abiertos"});
  int answers = 0;
  bridge.call(call, [&](const BridgeAnswer&) { ++answers; });
  if (answers != 1) std::abort();  // every call answers exactly once
  const bool contained = call.command == "create_folder_structure"
                             ? made_only_under_root(scratch.folder)
                             : wrote_only_in_place(scratch.folder);
  if (!contained) std::abort();
  scratch.empty();
  return 0;
}
