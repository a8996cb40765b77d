#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "store/cv_store.hpp"
#include "store/db.hpp"

// The disk follows the database. What a change does to the CV files is journaled in the
// change's own transaction, so it commits or rolls back with the records; after the commit
// settle_file_actions() does it, and a server stopped in between does it at its next
// start. Bytes the change brings are written before the commit under a staged name, so
// the only work left after the commit is renames and deletes.
namespace trevanto::server::store {

// Writes `bytes` now and journals their placing at the stored path `path`. If the
// transaction does not commit, the staged file is removed.
void stage_file(Tx& tx, const CvStore& files, const std::string& path, std::string_view bytes);
void journal_move(Tx& tx, const std::string& from, const std::string& to);
void journal_remove(Tx& tx, const std::string& path);
// rrhh/{from} becomes rrhh/{to}: position folders.
void journal_move_folder(Tx& tx, const std::string& from, const std::string& to);
// Every stored file goes aside, to apartados/{stamp}/rrhh/…, kept for a person to look at.
// Actions still pending are dropped first, as for drop_file_actions(): none of what they
// would place or move is to be kept.
void journal_set_aside_all(Tx& tx, const std::string& stamp);
// For records replaced wholesale: pending moves and deletes served records that are gone,
// so they are dropped and the files stay where they are; staged files are discarded.
void drop_file_actions(Tx& tx);
bool has_file_actions(Tx& tx);

// Does the pending actions in order. `tx` is a write transaction already committed, whose
// lock keeps other changes out until this is done; each action's row is deleted in a
// commit of its own as soon as the action is done, and every action is safe to do twice.
// An action that cannot be done (its target exists) keeps its row for the next settle, as
// do later actions on the same paths, and is reported on stderr. Answers how many wait.
int64_t settle_file_actions(Tx& tx, const CvStore& files);

// Deletes staged files no pending action names: left by a server stopped before its
// commit. Only at start, before any change can stage a file. `tx` is open.
int64_t sweep_staged_files(Tx& tx, const CvStore& files);

}  // namespace trevanto::server::store
