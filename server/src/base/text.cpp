/*
 * Byte-level helpers for UTF-8 text: trimming, cutting at a character boundary, ASCII and Latin-1
 * case folding, and extracting file extensions. None of them keeps state. shortened relies on
 * cut_utf8 and appends an ellipsis only when bytes were dropped.
 */
#include "base/text.hpp"

namespace trevanto::server {

std::string trim(std::string_view s) {
  const char* ws = " \t\r\n\f\v";
  size_t a = s.find_first_not_of(ws);
  if (a == std::string_view::npos) return {};
  return std::string(s.substr(a, s.find_last_not_of(ws) - a + 1));
}

std::string cut_utf8(std::string_view s, size_t max) {
  if (s.size() <= max) return std::string(s);
  // The loop below backs off over continuation bytes so no character is split. For "añb" (61 C3 B1
  // 62) with max 2, s[2] is B1, so end drops to 1 and only "a" remains.
  size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return std::string(s.substr(0, end));
}

std::string shortened(std::string_view s, size_t max) {
  return s.size() <= max ? std::string(s) : cut_utf8(s, max) + "…";
}

std::string lower_ascii(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  return s;
}

std::string fold_case(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    auto c = static_cast<unsigned char>(in[i]);
    if (c < 0x80) {
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    } else if (c == 0xC3 && i + 1 < in.size()) {
      auto next = static_cast<unsigned char>(in[i + 1]);
      // U+00C0..U+00DE upper case, but U+00D7 (multiplication sign).
      if (next >= 0x80 && next <= 0x9E && next != 0x97) next += 0x20;
      out += static_cast<char>(c);
      out += static_cast<char>(next);
      // Skips the second byte, which has already been written.
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string extension_of(std::string_view file_name) {
  // A trailing dot also gives an empty extension.
  auto dot = file_name.rfind('.');
  return dot == std::string_view::npos ? std::string()
                                       : lower_ascii(std::string(file_name.substr(dot + 1)));
}

}  // namespace trevanto::server
