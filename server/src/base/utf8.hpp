#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace trevanto::server {

// Length of the well-formed UTF-8 sequence starting at `s[i]`, or 0 when there is none
// there: overlong forms, surrogates and code points past U+10FFFF are not well formed.
size_t utf8_sequence_length(std::string_view s, size_t i);

bool is_valid_utf8(std::string_view s);

// Every byte that does not start a well-formed sequence becomes U+FFFD.
std::string repaired_utf8(std::string_view s);

// Text kept as it is when it is valid UTF-8, else read as Latin-1 (what older systems and
// older files use).
std::string utf8_or_latin1(std::string_view s);

void append_utf8(std::string& out, char32_t code_point);

}  // namespace trevanto::server
