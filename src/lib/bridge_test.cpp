/*
 * Tests the bridge end to end with fakes: an opener that records paths, dialogs that answer a
 * scripted choice at once, and a runner that does blocking work inline and counts runs. The
 * fixture sends calls through Bridge::call, checks that each gets exactly one answer, and works in
 * a fresh /tmp folder. The tests pin the exact Spanish error texts, the header and body rules, and
 * the order in which commands check their inputs.
 */
#include "lib/bridge.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "lib/command_error.hpp"
#include "lib/file_commands.hpp"

namespace trevanto {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Records instead of opening, so tests can assert that nothing was launched.
class RecordingOpener : public Opener {
 public:
  void open(const std::string& path) override { opened.push_back(path); }
  std::vector<std::string> opened;
};

// Calls done before returning, so dialog commands answer synchronously here. save answers the
// first choice, or nullopt when choice is empty.
class ScriptedDialogs : public Dialogs {
 public:
  void open(const OpenDialogOptions& options,
            std::function<void(std::vector<std::string>)> done) override {
    last_open = options;
    done(choice);
  }
  void save(const SaveDialogOptions& options,
            std::function<void(std::optional<std::string>)> done) override {
    last_save = options;
    done(choice.empty() ? std::nullopt : std::optional(choice.front()));
  }
  std::vector<std::string> choice;
  OpenDialogOptions last_open;
  SaveDialogOptions last_save;
};

// Runs work on the caller's thread, so scans complete inside call(); runs counts how many scans
// were scheduled.
class InlineRunner : public BlockingRunner {
 public:
  void run(std::function<BridgeAnswer()> work, std::function<void(BridgeAnswer)> done) override {
    ++runs;
    done(work());
  }
  int runs = 0;
};

class BridgeTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/trevanto-bridge-XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The callback may fire before call() returns. The counter catches a missing or doubled answer,
  // and a missing one becomes a placeholder error so the test can go on.
  BridgeAnswer call(BridgeCall request) {
    std::optional<BridgeAnswer> answer;
    int calls = 0;
    bridge_.call(request, [&](BridgeAnswer a) {
      ++calls;
      answer = std::move(a);
    });
    EXPECT_EQ(calls, 1) << request.command;
    return answer.value_or(BridgeAnswer::of_error("(sin respuesta)"));
  }
  BridgeAnswer call_json(const std::string& command, const json& args) {
    return call({command, true, args.dump(), {}});
  }
  BridgeAnswer call_raw(const std::string& command, std::string body,
                        std::vector<std::pair<std::string, std::string>> headers) {
    return call({command, false, std::move(body), std::move(headers)});
  }

  fs::path dir_;
  // The fixture's store and temp folder name a path that does not exist; the store test builds its
  // own Bridge over dir_ instead.
  HostStore store_{fs::path("/nonexistent")};
  RecordingOpener opener_;
  ScriptedDialogs dialogs_;
  InlineRunner runner_;
  Bridge bridge_{BridgeServices{store_, dialogs_, opener_, runner_, fs::path("/nonexistent")}};
};

// A JSON list of lists; nlohmann would read {{"A", "X"}} as an object.
json pairs(std::initializer_list<std::vector<json>> items) {
  json list = json::array();
  for (const auto& item : items) list.push_back(json(item));
  return list;
}

void expect_error(const BridgeAnswer& answer, const std::string& text) {
  EXPECT_EQ(answer.kind, BridgeAnswer::Kind::error);
  EXPECT_EQ(answer.data, text);
}

TEST_F(BridgeTest, UnknownCommandFails) {
  expect_error(call_json("borrar_todo", json::object()), "Comando desconocido: borrar_todo");
}

TEST_F(BridgeTest, ArgumentErrorsNameTheArgumentAndTheCommand) {
  // {"folders": []} without a root fails on root because create_folder_structure reads root first.
  // The plain string "A/B" is rejected as folders because it is not a list.
  const std::vector<std::tuple<std::string, json, std::string>> cases = {
      {"read_file_bytes", json::object(), "path"},
      {"read_file_bytes", {{"path", 5}}, "path"},
      {"open_path", {{"ruta", "/tmp"}}, "path"},
      {"scan_cv_folder", {{"root", nullptr}}, "root"},
      {"create_folder_structure", {{"folders", json::array()}}, "root"},
      {"create_folder_structure", {{"root", "/x"}, {"folders", pairs({{"A"}})}}, "folders"},
      {"create_folder_structure", {{"root", "/x"}, {"folders", pairs({{"A", 1}})}}, "folders"},
      {"create_folder_structure",
       {{"root", "/x"}, {"folders", pairs({{"A", "B", "C"}})}},
       "folders"},
      {"create_folder_structure", {{"root", "/x"}, {"folders", "A/B"}}, "folders"},
  };
  for (const auto& [command, args, argument] : cases) {
    const BridgeAnswer answer = call_json(command, args);
    EXPECT_EQ(answer.kind, BridgeAnswer::Kind::error) << command << args;
    EXPECT_NE(answer.data.find("«" + argument + "»"), std::string::npos) << answer.data;
    EXPECT_NE(answer.data.find(command), std::string::npos) << answer.data;
  }
  EXPECT_EQ(runner_.runs, 0) << "a bad call must fail before the command runs";
}

TEST_F(BridgeTest, HeaderRule) {
  struct Case {
    std::string header_name;
    std::string value;
    std::string expected;  // or the error text
    bool fails;
  };
  // fffd is the expected replacement for a byte that is not valid UTF-8.
  const std::string fffd = "\xEF\xBF\xBD";
  // Incomplete or non-hex escapes (%zz, %4, a trailing %2) stay literal. Raw "Peña" and a newline
  // fail the visible-ASCII check, while a tab passes. The last case supplies only x-file-name, so
  // x-path is missing.
  const std::vector<Case> cases = {
      {"x-path", "/tmp/a%20b.pdf", "/tmp/a b.pdf", false},
      {"X-PATH", "/tmp/x.pdf", "/tmp/x.pdf", false},
      {"x-path", "/tmp/Pe%C3%B1a%2Fs.pdf", "/tmp/Peña/s.pdf", false},
      {"x-path", "100%-listo%2", "100%-listo%2", false},
      {"x-path", "%zz%4", "%zz%4", false},
      {"x-path", "bad%FFbyte", "bad" + fffd + "byte", false},
      {"x-path", "tab\tok", "tab\tok", false},
      {"x-path", "Peña", "El encabezado x-path tiene caracteres que no se pueden convertir a texto",
       true},
      {"x-path", "line\nbreak",
       "El encabezado x-path tiene caracteres que no se pueden convertir a texto", true},
      {"x-file-name", "/tmp/x", "Falta el encabezado x-path", true},
  };
  for (const auto& c : cases) {
    // The header name varies per case while x-path is always the one asked for, so the X-PATH case
    // checks case-insensitive lookup.
    BridgeCall request{"save_file", false, "", {{c.header_name, c.value}}};
    try {
      const std::string text = header_text(request, "x-path");
      EXPECT_FALSE(c.fails) << c.value;
      EXPECT_EQ(text, c.expected);
    } catch (const CommandError& error) {
      EXPECT_TRUE(c.fails) << c.value;
      EXPECT_EQ(error.what(), c.expected);
    }
  }
}

TEST_F(BridgeTest, BodyRule) {
  // The raw body holds NUL and 0xFF to show both pass unchanged; the length argument 6 keeps the
  // embedded NUL.
  const std::vector<std::tuple<bool, std::string, std::string>> accepted = {
      {false, std::string("\0\xFF raw", 6), std::string("\0\xFF raw", 6)},
      {false, "", ""},
      {true, "[80,75]", "PK"},
      {true, "[]", ""},
  };
  for (const auto& [is_json, body, bytes] : accepted) {
    EXPECT_EQ(body_bytes({"save_file", is_json, body, {}}), bytes);
  }
  // Rejected JSON bodies: an object, out-of-range or non-integer numbers, a string, truncated
  // JSON, and an empty body, which body_bytes does not treat as empty.
  for (const std::string body : {"{}", "[256]", "[-1]", "[1.5]", "[\"a\"]", "\"PK\"", "[1,", ""}) {
    try {
      body_bytes({"save_file", true, body, {}});
      ADD_FAILURE() << "accepted " << body;
    } catch (const CommandError& error) {
      EXPECT_STREQ(error.what(), "Cuerpo inválido");
    }
  }
}

TEST_F(BridgeTest, SaveFileThroughTheBridge) {
  const std::string target = (dir_ / "Peña informe.csv").string();
  // The header carries the percent-encoded form of target, and decoding it must land on the same
  // file.
  const std::string encoded = (dir_ / "Pe%C3%B1a%20informe.csv").string();
  EXPECT_EQ(call({"save_file", true, "[80,75]", {{"X-Path", encoded}}}).data, "null");
  EXPECT_EQ(read_file_bytes(target), "PK");
  BridgeAnswer answer = call_raw("save_file", std::string("a\0b", 3), {{"x-path", encoded}});
  EXPECT_EQ(answer.kind, BridgeAnswer::Kind::json);
  EXPECT_EQ(answer.data, "null");
  EXPECT_EQ(read_file_bytes(target), std::string("a\0b", 3));

  expect_error(call_raw("save_file", "x", {}), "Falta el encabezado x-path");
  expect_error(call({"save_file", true, "{}", {{"x-path", encoded}}}), "Cuerpo inválido");
  const std::string nowhere = (dir_ / "no existe" / "a.csv").string();
  // The parent folder is missing, so the save fails and the error names the decoded path and the
  // system's reason.
  expect_error(call_raw("save_file", "x", {{"x-path", (dir_ / "no%20existe/a.csv").string()}}),
               "No se pudo guardar " + nowhere + ": No such file or directory");
}

TEST_F(BridgeTest, OpenTempFileChecksTheNameBeforeTheBody) {
  // cv.exe fails on its name although the body {} is also invalid, which shows the name is checked
  // first; cv.pdf then reaches the body check.
  expect_error(call({"open_temp_file", true, "{}", {{"x-file-name", "cv.exe"}}}),
               "Tipo de archivo no permitido para abrir");
  expect_error(call({"open_temp_file", true, "{}", {{"x-file-name", "cv.pdf"}}}),
               "Cuerpo inválido");
  expect_error(call_raw("open_temp_file", "x", {}), "Falta el encabezado x-file-name");
  // None of the failing calls may launch anything.
  EXPECT_TRUE(opener_.opened.empty());
}

TEST_F(BridgeTest, ReadFileBytesAnswersRawBytes) {
  // NUL and bytes above 0x7F show that the answer carries raw bytes rather than text.
  const std::string bytes("%PDF\0\x01\xFE", 7);
  std::ofstream(dir_ / "cv.pdf", std::ios::binary) << bytes;
  const BridgeAnswer answer = call_json("read_file_bytes", {{"path", (dir_ / "cv.pdf").string()}});
  EXPECT_EQ(answer.kind, BridgeAnswer::Kind::bytes);
  EXPECT_EQ(answer.data, bytes);
}

TEST_F(BridgeTest, ScanRunsOnTheBlockingRunner) {
  fs::create_directories(dir_ / "Operador" / "Bumeran");
  std::ofstream(dir_ / "Operador" / "Bumeran" / "cv.txt") << "abc";
  const BridgeAnswer answer = call_json("scan_cv_folder", {{"root", dir_.string()}});
  ASSERT_EQ(answer.kind, BridgeAnswer::Kind::json) << answer.data;
  EXPECT_EQ(runner_.runs, 1);
  const json result = json::parse(answer.data);
  ASSERT_EQ(result["entries"].size(), 1u);
  EXPECT_EQ(result["entries"][0]["sha256"],
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  // A missing root fails inside the runner's work and still comes back as an error answer.
  expect_error(call_json("scan_cv_folder", {{"root", "/no/existe"}}),
               "La carpeta /no/existe no existe o no es accesible");
}

TEST_F(BridgeTest, CreateFolderStructureAnswersTheCount) {
  const json args = {{"root", (dir_ / "cvs").string()},
                     {"folders", pairs({{"A", "X"}, {"A", "Y"}, {"B", "X"}})}};
  EXPECT_EQ(call_json("create_folder_structure", args).data, "5");
  // Repeating the same call answers 0.
  EXPECT_EQ(call_json("create_folder_structure", args).data, "0");
}

TEST_F(BridgeTest, StoreAndDialogServices) {
  HostStore store(dir_);
  // A second Bridge over dir_ lets store.save write a real file; run ignores the answer kind and
  // parses the data as JSON.
  Bridge bridge(BridgeServices{store, dialogs_, opener_, runner_, dir_});
  const auto run = [&](const std::string& command, const json& args) {
    std::string data;
    bridge.call({command, true, args.dump(), {}}, [&](BridgeAnswer a) { data = a.data; });
    return json::parse(data);
  };
  EXPECT_EQ(run("store.get", {{"name", "config.json"}, {"key", "cvFolder"}}),
            json({{"present", false}}));
  run("store.set", {{"name", "config.json"}, {"key", "cvFolder"}, {"value", nullptr}});
  // Storing null still counts as present.
  EXPECT_EQ(run("store.get", {{"name", "config.json"}, {"key", "cvFolder"}}),
            json({{"present", true}, {"value", nullptr}}));
  run("store.save", {{"name", "config.json"}});
  EXPECT_TRUE(fs::exists(dir_ / "config.json"));

  dialogs_.choice = {"/a.pdf", "/b.pdf"};
  EXPECT_EQ(run("dialog.open",
                {{"multiple", true}, {"filters", {{{"name", "CV"}, {"extensions", {"pdf"}}}}}}),
            json({"/a.pdf", "/b.pdf"}));
  EXPECT_EQ(dialogs_.last_open.filters.at(0).extensions, std::vector<std::string>{"pdf"});
  // With multiple unset, only the first of the two choices is returned.
  EXPECT_EQ(run("dialog.open", {{"directory", true}}), json("/a.pdf"));
  EXPECT_TRUE(dialogs_.last_open.directory);
  EXPECT_EQ(run("dialog.save", {{"defaultPath", "informe.doc"}}), json("/a.pdf"));
  EXPECT_EQ(dialogs_.last_save.default_path, "informe.doc");
  dialogs_.choice.clear();
  // An empty choice stands for cancel, and both dialogs then answer null.
  EXPECT_EQ(run("dialog.open", json::object()), json(nullptr));
  EXPECT_EQ(run("dialog.save", json::object()), json(nullptr));
}

}  // namespace
}  // namespace trevanto
