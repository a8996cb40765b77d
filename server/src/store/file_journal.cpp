/*
 * Keeps a table of file actions that a change journals in its own transaction and that are done on
 * the CV files afterwards. The journal and stage functions insert rows. settle_file_actions reads
 * them in id order and performs each through kPerform; it deletes the row once the action is done,
 * or stores why it waits. drop_file_actions and journal_set_aside_all reduce pending rows to
 * removes of staged files, and sweep_staged_files deletes staged files that no row names.
 */
#include "store/file_journal.hpp"

#include <iostream>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

namespace trevanto::server::store {

namespace {

// One file_actions row as read back; problem holds the text stored at the last failed attempt, so
// a repeated failure is not reported again.
struct Action {
  int64_t id = 0;
  std::string kind;
  std::string path;  // what the action takes: a stored or staged file, a folder, rrhh
  std::optional<std::string> target;
  std::optional<std::string> problem;  // why it waits, as last reported
};

using Perform = void (*)(const CvStore&, const Action&);

// Maps each stored kind to the CvStore call that does it; a kind missing here leaves its row
// pending.
const std::map<std::string, Perform> kPerform = {
    {"move", [](const CvStore& f, const Action& a) { f.move(a.path, *a.target); }},
    {"remove", [](const CvStore& f, const Action& a) { f.remove(a.path); }},
    {"move_folder",
     [](const CvStore& f, const Action& a) {
       // Journaled folder paths keep the rrhh/ prefix so overlaps() can compare them with file
       // paths; CvStore takes bare folder names, so five characters are cut, e.g. rrhh/Ventas
       // becomes Ventas.
       f.move_folder(a.path.substr(std::string_view("rrhh/").size()),
                     a.target->substr(std::string_view("rrhh/").size()));
     }},
    // Written only by older servers; their journals may still hold one.
    {"remove_all", [](const CvStore& f, const Action&) { f.remove_all(); }},
    {"set_aside_all", [](const CvStore& f, const Action& a) { f.set_aside_all(*a.target); }},
};

void insert(Tx& tx, const char* kind, const std::string& path,
            const std::optional<std::string>& target) {
  tx.exec("INSERT INTO file_actions (kind, path, target) VALUES (?, ?, ?)", {kind, path, target});
}

std::vector<Action> pending(Tx& tx) {
  std::vector<Action> out;
  tx.each("SELECT id, kind, path, target, problem FROM file_actions ORDER BY id", {},
          [&](const Row& r) {
            out.push_back({r.integer(0), r.text(1), r.text(2), r.opt_text(3), r.opt_text(4)});
          });
  return out;
}

// Whether one path is the other or lies inside it.
bool overlaps(const std::string& a, const std::string& b) {
  // Needs a slash right after the shared prefix: rrhh/a holds rrhh/a/cv.pdf, but rrhh/ab is not
  // inside rrhh/a.
  auto inside = [](const std::string& inner, const std::string& outer) {
    return inner.size() > outer.size() && inner.starts_with(outer) && inner[outer.size()] == '/';
  };
  return a == b || inside(a, b) || inside(b, a);
}

std::vector<std::string> touched(const Action& a) {
  std::vector<std::string> paths = {a.path};
  if (a.target) paths.push_back(*a.target);
  return paths;
}

bool touches_any(const Action& a, const std::vector<std::string>& held) {
  for (const auto& p : touched(a)) {
    for (const auto& h : held) {
      if (overlaps(p, h)) return true;
    }
  }
  return false;
}

// Answers nothing on success, else the text to store as the problem; an exception from CvStore
// becomes that text instead of ending the settle.
std::optional<std::string> attempt(const CvStore& files, const Action& a) {
  auto perform = kPerform.find(a.kind);
  if (perform == kPerform.end()) return "acción desconocida";
  try {
    perform->second(files, a);
  } catch (const std::exception& e) {
    return e.what();
  }
  return std::nullopt;
}

}  // namespace

void stage_file(Tx& tx, const CvStore& files, const std::string& path, std::string_view bytes) {
  const std::string staged = files.stage(bytes);
  // The callback holds files by reference, so the CvStore must outlive the transaction; staged is
  // copied in.
  tx.on_rollback([&files, staged] { files.remove(staged); });
  insert(tx, "move", staged, path);
}

void journal_move(Tx& tx, const std::string& from, const std::string& to) {
  insert(tx, "move", from, to);
}

void journal_remove(Tx& tx, const std::string& path) {
  insert(tx, "remove", path, std::nullopt);
}

void journal_move_folder(Tx& tx, const std::string& from, const std::string& to) {
  insert(tx, "move_folder", "rrhh/" + from, "rrhh/" + to);
}

void journal_set_aside_all(Tx& tx, const std::string& stamp) {
  drop_file_actions(tx);
  // Inserted after drop_file_actions, so its id is higher than the remaining removes of staged
  // files, and settle does those first.
  insert(tx, "set_aside_all", "rrhh", "apartados/" + stamp + "/rrhh");
}

void drop_file_actions(Tx& tx) {
  // 'incoming/' has nine characters, so only rows whose path is a staged file survive; the update
  // turns each of them into a plain remove.
  tx.exec("DELETE FROM file_actions WHERE substr(path, 1, 9) <> 'incoming/'");
  tx.exec("UPDATE file_actions SET kind = 'remove', target = NULL, problem = NULL");
}

bool has_file_actions(Tx& tx) {
  return tx.scalar("SELECT EXISTS (SELECT 1 FROM file_actions)").value_or(0) != 0;
}

int64_t settle_file_actions(Tx& tx, const CvStore& files) {
  // The list is read in a short transaction of its own; with one commit per action, a stop midway
  // leaves rows only for actions not yet done.
  tx.begin();
  const std::vector<Action> actions = pending(tx);
  tx.commit();
  // Paths of the actions that wait: a later action on them waits too, so the order of
  // what happens to one file never changes.
  std::vector<std::string> held;
  int64_t waiting = 0;
  for (const Action& a : actions) {
    const bool blocked = touches_any(a, held);
    const std::optional<std::string> problem =
        blocked ? std::optional<std::string>("espera a una acción anterior") : attempt(files, a);
    if (problem) {
      ++waiting;
      for (auto& p : touched(a)) held.push_back(std::move(p));
      // Same problem as last time: nothing is logged or written, so a settle that changes nothing
      // writes nothing.
      if (problem == a.problem) continue;
      std::cerr << "archivos de CV: " << a.kind << " " << a.path
                << (a.target ? " -> " + *a.target : "") << " queda pendiente: " << *problem << "\n";
    }
    tx.begin();
    if (problem) {
      tx.exec("UPDATE file_actions SET problem = ? WHERE id = ?", {*problem, a.id});
    } else {
      tx.exec("DELETE FROM file_actions WHERE id = ?", {a.id});
    }
    tx.commit();
  }
  return waiting;
}

int64_t sweep_staged_files(Tx& tx, const CvStore& files) {
  std::unordered_set<std::string> named;
  tx.each("SELECT path FROM file_actions WHERE substr(path, 1, 9) = 'incoming/'", {},
          [&](const Row& r) { named.insert(r.text(0)); });
  return files.sweep_staged(named);
}

}  // namespace trevanto::server::store
