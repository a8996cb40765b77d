#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/context.hpp"

namespace trevanto::server {

// What a user typed, as an expression of the CV index that means only what was typed: every
// word must match; a word ending in * matches as a prefix; "quoted words" match as a
// phrase. Everything else is a plain word: the index's own operators (NEAR, AND, OR, NOT,
// -, :, parentheses, a lone *) are never read as such, and unbalanced quotes make the quotes
// plain characters. Nothing when there is no word to look for.
std::optional<std::string> cv_search_expression(std::string_view typed);

// The CVs whose text or file name holds what was typed, best first, at most `limit`:
// {"results": [{"candidateId", "snippet", "rank"}]}. Each snippet marks the matched words
// between U+E000 and U+E001.
std::string search_cvs(Services& services, std::string_view typed, int64_t limit);

}  // namespace trevanto::server
