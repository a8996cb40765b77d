#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/db.hpp"

namespace trevanto::server::store {

// The full-text index of the CVs: each CV record's file name and extracted text, kept by
// triggers on cv_files in the same transaction as the record, whatever writes it (an
// upload, a deletion, an erasure, a restore, a wipe). Case and accents are ignored.
std::string cv_search_schema();

// Indexes every CV record there is, in batches, saying how far it got on standard error:
// an existing installation's CVs, once.
void build_cv_search(Tx& tx);

// Markers around each matched word in a snippet: private-use characters, so that a CV's own
// text never holds them and a client shows them as it likes (the server sends no markup).
inline constexpr const char* kMatchOpen = "\xEE\x80\x80";   // U+E000
inline constexpr const char* kMatchClose = "\xEE\x80\x81";  // U+E001

struct CvMatch {
  int64_t application_id = 0;
  int64_t cv_file_id = 0;
  std::string snippet;
  double rank = 0;  // higher is better
};

// The CVs that match `query`, an expression in the index's own syntax that the caller
// built (never text as typed), best first.
std::vector<CvMatch> search_cv_texts(Tx& tx, const std::string& query, int64_t limit);

}  // namespace trevanto::server::store
