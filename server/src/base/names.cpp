/*
 * Folds UTF-8 text to an ASCII slug. Each code point is decoded and combining marks are dropped.
 * Latin letters found in the two lookup tables map to a base letter, capitals are lowered, and
 * every other character becomes '-'. folder_slug collapses runs of '-' and trims them. folder_name
 * cuts that slug to 80 characters, and normalised_name turns its hyphens into spaces.
 */
#include "base/names.hpp"

#include <cstdint>

namespace trevanto::server {

namespace {

// Base letters of the characters whose canonical decomposition is an ASCII letter
// followed by combining marks; "." where there is none.
constexpr std::string_view kLatin1AndExtended =  // U+00C0..U+024F
    "AAAAAA.CEEEEIIII.NOOOOO..UUUUY..aaaaaa.ceeeeiiii.nooooo..uuuuy.y"
    "AaAaAaCcCcCcCcDd..EeEeEeEeEeGgGgGgGgHh..IiIiIiIiI...JjKk.LlLlLl."
    "...NnNnNn...OoOoOo..RrRrRrSsSsSsSsTtTt..UuUuUuUuUuUuWwYyYZzZzZz."
    "................................Oo.............Uu..............."
    ".............AaIiOoUuUuUuUuUu.AaAa....GgKkOoOo..j...Gg..NnAa...."
    "AaAaEeEeIiIiOoOoRrRrUuUuSsTt..Hh......AaEeOoOoOoOoYy............"
    "................";
constexpr std::string_view kLatinAdditional =  // U+1E00..U+1EFF
    "AaBbBbBbCcDdDdDdDdDdEeEeEeEeEeFfGgHhHhHhHhHhIiIiKkKkKkLlLlLlLlMm"
    "MmMmNnNnNnNnOoOoOoOoPpPpRrRrRrRrSsSsSsSsSsTtTtTtTtUuUuUuUuUuVvVv"
    "WwWwWwWwWwXxXxYyZzZzZzhtwy......AaAaAaAaAaAaAaAaAaAaAaAaEeEeEeEe"
    "EeEeEeEeIiIiOoOoOoOoOoOoOoOoOoOoOoOoUuUuUuUuUuUuUuYyYyYyYy......";

// Decodes one UTF-8 sequence at `i`; invalid bytes decode as U+FFFD, one at a time.
char32_t next_code_point(std::string_view s, size_t& i) {
  auto b = static_cast<unsigned char>(s[i++]);
  if (b < 0x80) return b;
  // The lead byte gives the number of continuation bytes; a stray continuation byte gives -1 and
  // decodes as U+FFFD.
  int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
  if (extra < 0 || i + static_cast<size_t>(extra) > s.size()) return 0xFFFD;
  // 0x3F >> extra keeps the lead's payload bits: 5 for two-byte, 4 for three-byte, 3 for four-byte
  // sequences.
  char32_t cp = b & (0x3F >> extra);
  for (int k = 0; k < extra; ++k) {
    auto c = static_cast<unsigned char>(s[i + k]);
    // `i` still points just past the lead here, so the bad byte is read again as the start of the
    // next sequence.
    if ((c & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (c & 0x3F);
  }
  i += static_cast<size_t>(extra);
  return cp;
}

bool is_combining_mark(char32_t cp) {
  return (cp >= 0x0300 && cp <= 0x036F) || (cp >= 0x1AB0 && cp <= 0x1AFF) ||
         (cp >= 0x1DC0 && cp <= 0x1DFF) || (cp >= 0x20D0 && cp <= 0x20FF) ||
         (cp >= 0xFE20 && cp <= 0xFE2F);
}

// ASCII lower-case letter or digit for `cp`, 0 for a mark to drop, '-' for anything else.
char fold(char32_t cp) {
  if (is_combining_mark(cp)) return 0;
  char base = '.';
  if (cp < 0x80) {
    base = static_cast<char>(cp);
  } else if (cp >= 0xC0 && cp < 0xC0 + kLatin1AndExtended.size()) {
    base = kLatin1AndExtended[cp - 0xC0];
  } else if (cp >= 0x1E00 && cp < 0x1E00 + kLatinAdditional.size()) {
    base = kLatinAdditional[cp - 0x1E00];
  }
  if (base >= 'A' && base <= 'Z') base = static_cast<char>(base + 32);
  if ((base >= 'a' && base <= 'z') || (base >= '0' && base <= '9')) return base;
  return '-';
}

std::string trim_hyphens(std::string s) {
  size_t start = s.find_first_not_of('-');
  if (start == std::string::npos) return {};
  size_t end = s.find_last_not_of('-');
  return s.substr(start, end - start + 1);
}

}  // namespace

std::string folder_slug(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    char c = fold(next_code_point(text, i));
    // A dropped mark adds nothing, and a '-' after another '-' is skipped, so "Dr.  X" gives
    // "dr-x".
    if (c == 0 || (c == '-' && !out.empty() && out.back() == '-')) continue;
    out += c;
  }
  return trim_hyphens(std::move(out));
}

std::string folder_name(std::string_view text) {
  std::string slug = folder_slug(text);
  // Cutting can leave a trailing '-', hence the second trim.
  if (slug.size() > 80) slug.resize(80);
  return trim_hyphens(std::move(slug));
}

std::string normalised_name(std::string_view text) {
  std::string slug = folder_slug(text);
  for (char& c : slug) {
    // "  Ana,  B." gives the slug "ana-b", so the result is "ana b".
    if (c == '-') c = ' ';
  }
  return slug;
}

}  // namespace trevanto::server
