#include "store/cv_search.hpp"

#include <cstdio>
#include <optional>

namespace trevanto::server::store {

namespace {

// Records indexed per statement while an installation's index is built: a few megabytes of
// text each, with progress between them.
constexpr int64_t kBuildBatch = 2000;
// Words around the match in a snippet.
constexpr int kSnippetWords = 16;

}  // namespace

std::string cv_search_schema() {
  // An external-content index: the text lives once, in cv_files; the index refers to it by
  // the record's id. Deletions must name the old values, which the triggers have.
  return R"sql(
CREATE VIRTUAL TABLE cv_search USING fts5(
  original_name, text_content,
  content = 'cv_files', content_rowid = 'id',
  tokenize = 'unicode61 remove_diacritics 2'
);
CREATE TRIGGER cv_search_added AFTER INSERT ON cv_files BEGIN
  INSERT INTO cv_search(rowid, original_name, text_content)
    VALUES (new.id, new.original_name, new.text_content);
END;
CREATE TRIGGER cv_search_removed AFTER DELETE ON cv_files BEGIN
  INSERT INTO cv_search(cv_search, rowid, original_name, text_content)
    VALUES ('delete', old.id, old.original_name, old.text_content);
END;
CREATE TRIGGER cv_search_changed AFTER UPDATE OF original_name, text_content ON cv_files BEGIN
  INSERT INTO cv_search(cv_search, rowid, original_name, text_content)
    VALUES ('delete', old.id, old.original_name, old.text_content);
  INSERT INTO cv_search(rowid, original_name, text_content)
    VALUES (new.id, new.original_name, new.text_content);
END;
)sql";
}

void build_cv_search(Tx& tx) {
  const int64_t total = tx.scalar("SELECT COUNT(*) FROM cv_files").value_or(0);
  if (total == 0) return;
  std::fprintf(stderr, "índice de búsqueda en los CV: %lld CV por indexar\n",
               static_cast<long long>(total));
  int64_t done = 0;
  int64_t after = 0;
  while (done < total) {
    // The batch's last id and size, read once: the insert then takes exactly those rows.
    std::optional<int64_t> last;
    int64_t rows = 0;
    tx.each("SELECT MAX(id), COUNT(*) FROM (SELECT id FROM cv_files WHERE id > ? ORDER BY id LIMIT ?)",
            {after, kBuildBatch}, [&](const Row& r) {
              last = r.opt_integer(0);
              rows = r.integer(1);
            });
    if (!last) break;
    tx.exec(
        "INSERT INTO cv_search(rowid, original_name, text_content) "
        "SELECT id, original_name, text_content FROM cv_files WHERE id > ? AND id <= ?",
        {after, *last});
    done += rows;
    after = *last;
    std::fprintf(stderr, "índice de búsqueda en los CV: %lld de %lld\n",
                 static_cast<long long>(done), static_cast<long long>(total));
  }
}

std::vector<CvMatch> search_cv_texts(Tx& tx, const std::string& query, int64_t limit) {
  std::vector<CvMatch> out;
  // The best first, by rank alone: a snippet reads and splits the CV's whole text again, so
  // it is made for the ones answered only, not for every CV that matched. Matches in the
  // file name weigh twice those in the text.
  tx.each(
      "SELECT rowid, -bm25(cv_search, 2.0, 1.0) FROM cv_search "
      "WHERE cv_search MATCH ? ORDER BY bm25(cv_search, 2.0, 1.0) LIMIT ?",
      {query, limit}, [&](const Row& r) { out.push_back({0, r.integer(0), "", r.real(1)}); });
  for (CvMatch& m : out) {
    tx.each("SELECT f.application_id, snippet(cv_search, -1, ?, ?, '…', ?) "
            "FROM cv_search JOIN cv_files f ON f.id = cv_search.rowid "
            "WHERE cv_search MATCH ? AND cv_search.rowid = ?",
            {kMatchOpen, kMatchClose, kSnippetWords, query, m.cv_file_id}, [&](const Row& r) {
              m.application_id = r.integer(0);
              m.snippet = r.text(1);
            });
  }
  return out;
}

}  // namespace trevanto::server::store
