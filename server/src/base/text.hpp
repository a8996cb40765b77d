#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace trevanto::server {

// Without leading and trailing spaces, tabs, line breaks and form feeds.
std::string trim(std::string_view s);

// At most `max` bytes, cut at a character boundary of UTF-8 text.
std::string cut_utf8(std::string_view s, size_t max);

// As `cut_utf8`, with "…" after a text that was cut, for texts a person reads.
std::string shortened(std::string_view s, size_t max);

// ASCII letters lower-cased; other bytes (UTF-8 included) unchanged.
std::string lower_ascii(std::string s);

// Lower case for the Latin letters Spanish uses (ASCII and U+00C0..U+00DE); other text
// passes unchanged.
std::string fold_case(std::string_view s);

// The text after the last "." of a file name, lower-cased; empty without a dot.
std::string extension_of(std::string_view file_name);

}  // namespace trevanto::server
