/*
 * Checks that the CV files on disk stay in step with the database records through failed commits,
 * a restore, a server stopped right after its commit, and kills during parallel uploads. Helpers
 * snapshot the rrhh/ (placed) and incoming/ (staged) trees as path-to-bytes maps and read the
 * file_actions table, the moves and removals still waiting to be carried out. expect_in_step ties
 * these to the candidates in /api/state. Faults come from a trigger that aborts audit inserts,
 * from a server program that dies after committing, and from killing a child server mid-upload.
 * Several tests run their cases in sequence on one data folder, so each case starts from what the
 * earlier ones left.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "child_server.hpp"
#include "store/db.hpp"
#include "test_server.hpp"

namespace trevanto::server::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Fields = std::vector<std::pair<std::string, std::string>>;
using Tree = std::map<std::string, std::string>;  // path in the data folder -> bytes

// The CV files on disk, placed (rrhh/) and staged (incoming/).
Tree disk(const fs::path& data_dir) {
  Tree out;
  for (const char* folder : {"rrhh", "incoming"}) {
    // A folder that does not exist yet adds nothing and raises nothing.
    if (!fs::exists(data_dir / folder)) continue;
    for (const auto& e : fs::recursive_directory_iterator(data_dir / folder)) {
      if (e.is_regular_file()) {
        // Keys are relative to the data folder, e.g. "rrhh/operador-de-scoop/computrabajo/x.txt",
        // so they compare directly with cvPath values.
        out[fs::relative(e.path(), data_dir).string()] = file_bytes(e.path());
      }
    }
  }
  return out;
}

Tree staged(const fs::path& data_dir) {
  Tree all = disk(data_dir), out;
  for (auto& [path, bytes] : all) {
    if (path.starts_with("incoming/")) out[path] = bytes;
  }
  return out;
}

Tree placed(const fs::path& data_dir) {
  Tree all = disk(data_dir), out;
  for (auto& [path, bytes] : all) {
    if (path.starts_with("rrhh/")) out[path] = bytes;
  }
  return out;
}

// Opens the server's database file directly and commits the script in its own write transaction.
// The tests use it to add and drop the fault trigger and to plant journal rows.
void run_sql(const fs::path& data_dir, const std::string& sql) {
  store::Database db(data_dir / "trevanto.db");
  auto tx = db.write();
  tx.exec_script(sql);
  tx.commit();
}

// The file actions waiting, as "kind path [target]".
std::vector<std::string> journal(const fs::path& data_dir) {
  // Ordering by id lists the actions in the order they were written. The target is left off when
  // it is null, as it is for a removal.
  store::Database db(data_dir / "trevanto.db");
  auto tx = db.read();
  std::vector<std::string> rows;
  tx.each("SELECT kind, path, target FROM file_actions ORDER BY id", {}, [&](const store::Row& r) {
    rows.push_back(r.text(0) + " " + r.text(1) + (r.is_null(2) ? "" : " " + r.text(2)));
  });
  return rows;
}

// Gives the id of the first item in state[list] whose member equals value. When nothing matches it
// records a non-fatal failure and returns an empty string, so the request built from it fails
// visibly instead of aborting the test here.
std::string id_where(const json& state, const char* list, const char* member,
                     const std::string& value) {
  for (const auto& item : state[list]) {
    if (item[member] == value) return item["id"];
  }
  ADD_FAILURE() << "no " << list << " with " << member << " = " << value;
  return "";
}

// Returns JSON null when no candidate holds that path.
json candidate_with_cv(const json& state, const std::string& path) {
  for (const auto& c : state["candidates"]) {
    if (c["cvPath"] == path) return c;
  }
  return nullptr;
}

// The disk agrees with the records: every file under rrhh/ is a candidate's CV, every
// candidate's CV is on disk, nothing is staged and no file action waits.
void expect_in_step(const json& state, const fs::path& data_dir) {
  // Candidates with no string cvPath have no file and are left out.
  std::set<std::string> recorded, on_disk;
  for (const auto& c : state["candidates"]) {
    if (c["cvPath"].is_string()) recorded.insert(c["cvPath"].get<std::string>());
  }
  for (const auto& [path, bytes] : placed(data_dir)) on_disk.insert(path);
  // Set equality catches both a file with no record and a record whose file is gone.
  EXPECT_EQ(on_disk, recorded);
  EXPECT_TRUE(staged(data_dir).empty());
  EXPECT_TRUE(journal(data_dir).empty());
}

// ---- A commit that fails leaves every file where it was. ----

struct Cv {
  // id and path are filled from the upload reply. content is kept so a case can upload the same
  // bytes again.
  std::string id, path, content;
};

// Pairs the shared server with a token, so the case lambdas can make signed-in calls without
// reaching into the fixture.
struct Session {
  const TestServer& server;
  std::string token;

  json state() const { return server.call("GET", "/api/state", std::nullopt, token).body; }
  Reply call(const std::string& method, const std::string& path, const json& body) const {
    return server.call(method, path, body, token);
  }
  Reply upload(const std::string& name, const std::string& content,
               const std::string& position_name = "Operador de Scoop") const {
    // Ids are looked up in fresh state on every upload, because earlier cases may have renamed
    // folders or wiped the data.
    const json s = state();
    return server.upload(token, name, content,
                         {{"positionId", id_where(s, "positions", "name", position_name)},
                          {"sourceId", id_where(s, "jobBoards", "folderName", "computrabajo")}});
  }
};

struct FailedCall {
  std::string name;
  // Sends the call about `cv`, a CV the case uploaded before the fault was set.
  std::function<Reply(const Session&, const Cv&)> send;
  bool file_missing = false;  // the case removes the CV's file from disk first
};

// gtest prints a parameter through this overload. The case is shown by its name, since the
// std::function member has no printable form.
void PrintTo(const FailedCall& c, std::ostream* os) {
  *os << c.name;
}

// The audit entry is the last write of every change, so failing it fails the commit after
// everything else in the transaction has run.
constexpr const char* kFailAudit =
    "CREATE TRIGGER fail_audit BEFORE INSERT ON audit_log "
    "BEGIN SELECT RAISE(ABORT, 'fallo de prueba'); END;";

// One server for the whole table: each case makes its own CV first.
class ServerFailedCommit : public ::testing::TestWithParam<FailedCall> {
 protected:
  static void SetUpTestSuite() {
    // Created once per suite and deleted in TearDownTestSuite. Every case uses the same server, so
    // files and folders from earlier cases are still there for later ones.
    server_ = new TestServer();
    token_ = server_->sign_up();  // the first account, an administrator: the wipe needs one
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  static inline TestServer* server_ = nullptr;
  static inline std::string token_;
};

TEST_P(ServerFailedCommit, LeavesEveryFileWhereItWas) {
  const FailedCall& c = GetParam();
  const Session session{*server_, token_};
  const fs::path& dir = server_->data_dir();
  // The content includes the case name, so each case uploads bytes no other case has sent.
  Cv cv{"", "", "Rosa Quispe Mamani\nCV para " + c.name + "\n"};
  auto up = session.upload(c.name + ".txt", cv.content);
  ASSERT_EQ(up.status, 200) << up.raw;
  cv.id = up.body["result"]["cvFileId"];
  cv.path = up.body["result"]["path"];
  // The record keeps naming the path while its file is gone, and the snapshot below is taken
  // without it.
  if (c.file_missing) fs::remove(dir / cv.path);
  const Tree before = disk(dir);

  // The trigger exists only around the faulty call. The retry below and the later cases run
  // without it.
  run_sql(dir, kFailAudit);
  Reply failed = c.send(session, cv);
  run_sql(dir, "DROP TRIGGER fail_audit;");
  EXPECT_EQ(failed.status, 500) << failed.raw;
  // Byte-for-byte equality of both trees means nothing staged for the call survived and no placed
  // file was moved or removed.
  EXPECT_EQ(disk(dir), before);
  EXPECT_TRUE(journal(dir).empty());

  // Without the fault the same call goes through and does change the files.
  Reply done = c.send(session, cv);
  EXPECT_EQ(done.status, 200) << done.raw;
  // The same call must now change the files, which shows that the 500 above came from the fault
  // and not from a call that does nothing.
  EXPECT_NE(disk(dir), before);
  expect_in_step(session.state(), dir);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ServerFailedCommit,
    ::testing::Values(
        FailedCall{"cv_delete",
                   [](const Session& s, const Cv& cv) {
                     return s.call("DELETE", "/api/cv-files/" + cv.id, nullptr);
                   }},
        FailedCall{"cv_move",
                   [](const Session& s, const Cv& cv) {
                     const json st = s.state();
                     return s.call(
                         "PATCH", "/api/cv-files/" + cv.id,
                         {{"positionId", id_where(st, "positions", "name", "Perforista Jumbo")},
                          {"sourceId", id_where(st, "jobBoards", "folderName", "linkedin")}});
                   }},
        FailedCall{"position_folder_rename",
                   [](const Session& s, const Cv&) {
                     const json st = s.state();
                     return s.call(
                         "PATCH",
                         "/api/positions/" + id_where(st, "positions", "name", "Operador de Scoop"),
                         {{"folderName", "scoop-interior-mina"}});
                   }},
        FailedCall{"wipe",
                   [](const Session& s, const Cv&) {
                     // reloadDemo is set so that the positions and job boards the following cases
                     // look up by name exist after the wipe.
                     return s.call("POST", "/api/datacenter/wipe",
                                   {{"confirm", "BORRAR"}, {"reloadDemo", true}});
                   }},
        FailedCall{"upload",
                   [](const Session& s, const Cv& cv) {
                     // A different name and extra content make this a second, distinct CV.
                     return s.upload("otro " + cv.id + ".txt", cv.content + "otra versión\n");
                   }},
        FailedCall{"upload_restoring_a_missing_file",
                   [](const Session& s, const Cv& cv) { return s.upload("copia.txt", cv.content); },
                   true}),
    [](const auto& info) { return info.param.name; });

TEST_F(ServerFailedCommit, AFolderRenameOntoAFolderOnDiskIsRefusedAndMovesNothing) {
  const Session session{*server_, token_};
  const fs::path& dir = server_->data_dir();
  auto up = session.upload("rosa.txt", "Rosa Quispe\nCV\n", "Perforista Jumbo");
  ASSERT_EQ(up.status, 200) << up.raw;
  const std::string position = id_where(session.state(), "positions", "name", "Perforista Jumbo");
  // A folder made by hand exactly where the rename would land, holding a file the server has no
  // record of.
  fs::create_directories(dir / "rrhh/jumbo-norte/linkedin");
  std::ofstream(dir / "rrhh/jumbo-norte/linkedin/ajeno.txt") << "de otro sistema";
  const Tree before = disk(dir);

  auto r = session.call("PATCH", "/api/positions/" + position, {{"folderName", "jumbo-norte"}});
  EXPECT_EQ(r.status, 409) << r.raw;
  EXPECT_EQ(r.body["detail"]["code"], "folder_exists");
  EXPECT_EQ(r.body["detail"]["message"],
            "La carpeta «jumbo-norte» ya existe en el servidor. Elige otra carpeta.");
  EXPECT_EQ(disk(dir), before);
  // The position still answers to its old folder name.
  EXPECT_EQ(id_where(session.state(), "positions", "folderName", "perforista-jumbo"), position);
  EXPECT_TRUE(journal(dir).empty());
  // Removes the hand-made folder so it does not remain in the shared data folder for later cases.
  fs::remove_all(dir / "rrhh/jumbo-norte");
}

// A restore replaces the records whose file actions still wait: the files stay where they
// are, for the restored records to find, and staged files are discarded.
TEST(ServerRestoreAndWaitingActions, DropsTheActionsOfTheReplacedRecords) {
  TestServer server;
  const Session session{server, server.sign_up()};
  auto up = session.upload("rosa.txt", "Rosa Quispe\n");
  ASSERT_EQ(up.status, 200) << up.raw;
  const std::string path = up.body["result"]["path"];
  // The backup is taken before the journal rows are planted, so the restored records know nothing
  // of them.
  auto backup = session.call("GET", "/api/datacenter/backup", nullptr);
  ASSERT_EQ(backup.status, 200);
  // A staged file that no record names.
  const std::string staged_name = "incoming/0123456789abcdef0123456789abcdef";
  std::ofstream(server.data_dir() / staged_name) << "Luis Apaza\n";
  // As a server leaves actions it could not do, for a later try.
  run_sql(server.data_dir(),
          "INSERT INTO file_actions (kind, path) VALUES ('remove', '" + path + "');" +
              "INSERT INTO file_actions (kind, path, target) VALUES ('move', '" + staged_name +
              "', 'rrhh/operador-de-scoop/computrabajo/luis.txt');");

  auto r = session.call("POST", "/api/datacenter/restore",
                        {{"confirm", "RESTAURAR"}, {"backup", backup.body}});
  ASSERT_EQ(r.status, 200) << r.raw;
  // A removal was planted for this very file, yet it survives: the restore drops the waiting
  // actions together with the records they belonged to.
  EXPECT_EQ(file_bytes(server.data_dir() / path), "Rosa Quispe\n");
  // This also checks that the staged file and both planted rows are gone.
  expect_in_step(session.state(), server.data_dir());
}

// ---- A stop between the commit and the file actions is finished at the next start. ----

const std::string kServer = TREVANTO_SERVER_PROGRAM;
// Both programs come from build definitions. The second is expected to be killed by SIGKILL right
// after committing, without answering.
const std::string kStopAfterCommit = TREVANTO_STOP_AFTER_COMMIT_PROGRAM;

struct CutOff {
  std::string name;
  std::function<Reply(const ChildServer&)> send;
  // The placed files once the action is done, from those before the call.
  std::function<Tree(Tree)> done;
};

// The folder of the operador-de-scoop position under the computrabajo board, where upload_to_scoop
// places its files.
const std::string kDir = "rrhh/operador-de-scoop/computrabajo/";

// Gives every key that starts with from the prefix to instead, e.g.
// "rrhh/perforista-jumbo/linkedin/mover.txt" becomes "rrhh/jumbo-norte/linkedin/mover.txt". Other
// keys are kept as they are.
Tree renamed(Tree t, const std::string& from, const std::string& to) {
  Tree out;
  for (auto& [path, bytes] : t) {
    out[path.starts_with(from) ? to + path.substr(from.size()) : path] = std::move(bytes);
  }
  return out;
}

// Empty when no candidate holds that path.
std::string cv_id(const ChildServer& s, const std::string& path) {
  json c = candidate_with_cv(s.call("GET", "/api/state").body, path);
  return c.is_null() ? "" : c["cvFileId"].get<std::string>();
}

Reply upload_to_scoop(const ChildServer& s, const std::string& name, const std::string& content) {
  const json st = s.call("GET", "/api/state").body;
  return s.upload(name, content,
                  {{"positionId", id_where(st, "positions", "folderName", "operador-de-scoop")},
                   {"sourceId", id_where(st, "jobBoards", "folderName", "computrabajo")}});
}

// The cases run in order on one data folder, each on what the one before left.
const std::vector<CutOff> kCutOffs = {
    {"upload_restoring_a_missing_file",
     [](const ChildServer& s) { return upload_to_scoop(s, "falta (copia).txt", "Falta Ramos\n"); },
     [](Tree t) {
       // The upload is sent as "falta (copia).txt", yet the expected result is the content at
       // falta.txt, the path that was removed from disk in the setup.
       t[kDir + "falta.txt"] = "Falta Ramos\n";
       return t;
     }},
    {"upload",
     [](const ChildServer& s) { return upload_to_scoop(s, "nuevo.txt", "Nuevo Postulante\n"); },
     [](Tree t) {
       t[kDir + "nuevo.txt"] = "Nuevo Postulante\n";
       return t;
     }},
    {"cv_move",
     [](const ChildServer& s) {
       const json st = s.call("GET", "/api/state").body;
       return s.call("PATCH", "/api/cv-files/" + cv_id(s, kDir + "mover.txt"),
                     json{{"positionId", id_where(st, "positions", "name", "Perforista Jumbo")},
                          {"sourceId", id_where(st, "jobBoards", "folderName", "linkedin")}});
     },
     [](Tree t) {
       // mover.txt was uploaded in the setup. Here it moves under Perforista Jumbo and linkedin,
       // the folder the next case renames.
       return renamed(t, kDir + "mover.txt", "rrhh/perforista-jumbo/linkedin/mover.txt");
     }},
    {"position_folder_rename",
     [](const ChildServer& s) {
       const json st = s.call("GET", "/api/state").body;
       return s.call("PATCH",
                     "/api/positions/" + id_where(st, "positions", "name", "Perforista Jumbo"),
                     json{{"folderName", "jumbo-norte"}});
     },
     [](Tree t) { return renamed(t, "rrhh/perforista-jumbo/", "rrhh/jumbo-norte/"); }},
    {"cv_delete",
     [](const ChildServer& s) {
       return s.call("DELETE", "/api/cv-files/" + cv_id(s, kDir + "borrar.txt"));
     },
     [](Tree t) {
       // Only borrar.txt goes. The files moved by earlier cases stay.
       t.erase(kDir + "borrar.txt");
       return t;
     }},
    {"wipe",
     [](const ChildServer& s) {
       // Sent without reloadDemo, and the expected result is no placed files at all.
       return s.call("POST", "/api/datacenter/wipe", json{{"confirm", "BORRAR"}});
     },
     [](Tree) { return Tree{}; }},
};

class ServerStopAfterCommit : public ::testing::Test {
 protected:
  ServerStopAfterCommit() {
    char pattern[] = "/tmp/trevanto-journal-test-XXXXXX";
    // mkdtemp fills in the XXXXXX of the buffer in place. Each test gets a fresh folder, which the
    // destructor removes.
    dir_ = mkdtemp(pattern);
  }
  ~ServerStopAfterCommit() override { fs::remove_all(dir_); }

  // The real server on the folder, signed in.
  std::unique_ptr<ChildServer> start() {
    auto s = std::make_unique<ChildServer>(kServer, dir_);
    s->sign_in();
    return s;
  }

  // Runs the call on a server that dies right after its commit; answers the pending
  // actions it left.
  std::vector<std::string> cut_off(const std::function<Reply(const ChildServer&)>& send) {
    // A throwaway server on the same folder. It must die before its reply reaches the client.
    ChildServer dying(kStopAfterCommit, dir_);
    dying.sign_in();
    Reply r = send(dying);
    // The test reads status 0 as no answer received.
    EXPECT_EQ(r.status, 0) << "answered " << r.raw;
    const int status = dying.wait();
    // Only death by SIGKILL counts. A clean exit or another signal fails.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    return journal(dir_);
  }

  fs::path dir_;
};

TEST_F(ServerStopAfterCommit, EveryFileActionIsFinishedByTheNextStart) {
  {
    auto s = start();
    for (const char* name : {"falta.txt", "mover.txt", "borrar.txt"}) {
      // The stem is everything before the first dot. falta gets content of its own, matching what
      // its cut-off case uploads later.
      const std::string stem = std::string(name).substr(0, std::string(name).find('.'));
      ASSERT_EQ(upload_to_scoop(*s, name, stem == "falta" ? "Falta Ramos\n" : stem + "\n").status,
                200);
    }
  }
  // Removed while no server runs, so the record of falta.txt points at a missing file for the
  // first cut-off case.
  fs::remove(dir_ / (kDir + "falta.txt"));

  for (const CutOff& c : kCutOffs) {
    SCOPED_TRACE(c.name);
    const Tree before = placed(dir_);
    const auto pending = cut_off(c.send);
    // Every call must leave work in the journal; otherwise nothing would be left for the next
    // start to finish.
    EXPECT_FALSE(pending.empty());
    EXPECT_EQ(placed(dir_), before) << "a file changed before the commit's actions ran";

    // Starting the server must carry out the waiting actions. s goes out of scope at the end of
    // each pass, so the dying server of the next pass is the only one on the folder.
    auto s = start();
    // done maps the placed files before the call to the ones expected afterwards.
    EXPECT_EQ(placed(dir_), c.done(before));
    expect_in_step(s->call("GET", "/api/state").body, dir_);
  }
}

TEST_F(ServerStopAfterCommit, AnActionThatCannotBeDoneWaitsAndOverwritesNothing) {
  {
    auto s = start();
    ASSERT_EQ(upload_to_scoop(*s, "mover.txt", "Mover Quispe\n").status, 200);
  }
  const std::string target = "rrhh/perforista-jumbo/linkedin/mover.txt";
  const auto pending = cut_off([&](const ChildServer& s) {
    const json st = s.call("GET", "/api/state").body;
    return s.call("PATCH", "/api/cv-files/" + cv_id(s, kDir + "mover.txt"),
                  json{{"positionId", id_where(st, "positions", "name", "Perforista Jumbo")},
                       {"sourceId", id_where(st, "jobBoards", "folderName", "linkedin")}});
  });
  // Exactly one waiting action: the move from the scoop folder to the target.
  EXPECT_EQ(pending, (std::vector<std::string>{"move " + kDir + "mover.txt " + target}));
  // Another program takes the target name while the server is down.
  fs::create_directories((dir_ / target).parent_path());
  std::ofstream(dir_ / target) << "de otro programa";

  // The server is dropped at once. Its start alone must try the journal and find the target taken.
  start();
  // The target keeps the other program's bytes, the source file stays, and the move stays waiting.
  EXPECT_EQ(file_bytes(dir_ / target), "de otro programa");
  EXPECT_EQ(file_bytes(dir_ / (kDir + "mover.txt")), "Mover Quispe\n");
  EXPECT_EQ(journal(dir_), pending);

  // Once the name is free again, the next start finishes the move.
  fs::remove(dir_ / target);
  // This start meets a free target and completes the move.
  auto s = start();
  EXPECT_EQ(file_bytes(dir_ / target), "Mover Quispe\n");
  expect_in_step(s->call("GET", "/api/state").body, dir_);
}

// ---- A kill during parallel uploads leaves no file without its record. ----

bool something_staged(const fs::path& data_dir) {
  // In the error_code form, a missing incoming/ folder gives the end iterator instead of throwing,
  // so it counts as nothing staged.
  std::error_code ec;
  return fs::directory_iterator(data_dir / "incoming", ec) != fs::directory_iterator();
}

TEST(ServerKilledDuringUploads, LeavesNoFileWithoutItsRecordAndNamesStayFree) {
  constexpr int kThreads = 4, kPerThread = 2;
  // When each round's kill comes: once so many uploads have answered, or as soon as an
  // upload starts writing its file.
  struct Cut {
    int answers;
    bool on_staging;
  };
  // Six rounds: kill with no answer waited for, at the first staged file, after one answer, at
  // staging again, after three answers, and at staging once more.
  const Cut kCuts[] = {{0, false}, {0, true}, {1, false}, {0, true}, {3, false}, {0, true}};
  // About 3 MiB per file, so each upload spends a while writing and a kill can land during a
  // write.
  const std::string filler = [] {
    std::string s;
    while (s.size() < 3 * 1024 * 1024) s += "Operador de scoop en mina subterránea, 6 años.\n";
    return s;
  }();
  char pattern[] = "/tmp/trevanto-kill-test-XXXXXX";
  const fs::path dir = mkdtemp(pattern);
  auto server = std::make_unique<ChildServer>(kServer, dir);
  server->sign_in();
  const json st = server->call("GET", "/api/state").body;
  const Fields place = {
      {"positionId", id_where(st, "positions", "folderName", "operador-de-scoop")},
      {"sourceId", id_where(st, "jobBoards", "folderName", "computrabajo")}};

  int round = 0;
  for (const Cut& cut : kCuts) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Each name holds the round, thread and index, e.g. "cv 2-1-0.txt", so no two uploads in the
    // whole test share a name.
    auto name_of = [&](int t, int k) {
      return "cv " + std::to_string(round) + "-" + std::to_string(t) + "-" + std::to_string(k) +
             ".txt";
    };
    std::map<std::string, std::string> sent;  // file name -> bytes
    for (int t = 0; t < kThreads; ++t) {
      // Each body begins with its own name, so files differ despite the shared filler.
      for (int k = 0; k < kPerThread; ++k) sent[name_of(t, k)] = name_of(t, k) + "\n" + filler;
    }
    std::mutex mutex;
    std::condition_variable progress;
    std::set<std::string> answered;
    int finished = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int k = 0; k < kPerThread; ++k) {
          Fields fields = place;
          // Odd threads send sync_local and even threads send app, so every round mixes both
          // origins.
          fields.push_back({"origin", t % 2 ? "sync_local" : "app"});
          Reply r = server->upload(name_of(t, k), sent.at(name_of(t, k)), fields);
          std::lock_guard lock(mutex);
          if (r.status == 200) answered.insert(name_of(t, k));
          // Status 0 stops the thread after its first upload that got no answer. The thread still
          // counts itself finished below.
          if (r.status == 0) break;
          progress.notify_all();
        }
        std::lock_guard lock(mutex);
        ++finished;
        progress.notify_all();
      });
    }
    {
      std::unique_lock lock(mutex);
      // Polls the folder with the lock released between checks. It gives up once every thread has
      // finished, so a round where nothing ever stages cannot hang.
      if (cut.on_staging) {
        while (finished < kThreads && !something_staged(dir)) {
          lock.unlock();
          std::this_thread::yield();
          lock.lock();
        }
      } else {
        // With cut.answers at 0 this is satisfied at once, so the kill may come before any upload
        // has reached the server.
        progress.wait(lock, [&] {
          return static_cast<int>(answered.size()) >= cut.answers || finished == kThreads;
        });
      }
    }
    server->kill_now();
    // Joined only after the kill, so uploads still in flight end without an answer.
    for (auto& t : threads) t.join();
    // Counted before the restart, for the printed summary only.
    const size_t left_staged = staged(dir).size();

    server = std::make_unique<ChildServer>(kServer, dir);
    server->sign_in();
    expect_in_step(server->call("GET", "/api/state").body, dir);
    // Every placed file from this round must hold all the bytes that were sent for it.
    for (const auto& [path, bytes] : placed(dir)) {
      const std::string name = path.substr(path.rfind('/') + 1);
      if (sent.contains(name)) {
        EXPECT_EQ(bytes, sent[name]) << path << " cut short";
      }
    }
    // A file whose upload got no answer may be sent again and keeps its name.
    int resent = 0;
    // Uploads that got no 200 are sent again. Either the server has them on record and answers 409
    // duplicate pointing at the same path, or it stores them under exactly the name sent.
    for (const auto& [name, bytes] : sent) {
      if (answered.contains(name)) continue;
      ++resent;
      Reply r = server->upload(name, bytes, place);
      const std::string path = kDir + name;
      if (r.status == 409) {
        EXPECT_EQ(r.body["detail"]["code"], "duplicate") << r.raw;
        EXPECT_EQ(r.body["detail"]["existing"]["path"], path);
      } else {
        EXPECT_EQ(r.status, 200) << r.raw;
        EXPECT_EQ(r.body["result"]["path"], path);
      }
    }
    std::cout << "round " << round << ": killed after " << answered.size() << " answers, "
              << left_staged << " staged files left, " << resent << " sent again\n";
    ++round;
  }
  // After the last round's resends, the records and the disk must still agree.
  expect_in_step(server->call("GET", "/api/state").body, dir);
  server.reset();
  fs::remove_all(dir);
}

}  // namespace
}  // namespace trevanto::server::testing
