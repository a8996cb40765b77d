/*
 * Writes JSON pieces into JsonOut's string: key puts the comma between members, number and id
 * format values, and text escapes a string while checking its UTF-8.
 */
#include "base/json_out.hpp"

#include <charconv>

#include "base/utf8.hpp"

namespace trevanto::server {

JsonOut& JsonOut::key(std::string_view k) {
  out_ += first_ ? "\"" : ",\"";
  out_ += k;
  out_ += "\":";
  first_ = false;
  return *this;
}

void JsonOut::number(double v) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, ec == std::errc() ? end : buf);
}

void JsonOut::id(int64_t v) {
  out_ += '"';
  integer(v);
  out_ += '"';
}

void JsonOut::text(std::string_view v) {
  static const char* hex = "0123456789abcdef";
  out_ += '"';
  for (size_t i = 0; i < v.size();) {
    auto c = static_cast<unsigned char>(v[i]);
    if (c < 0x80) {
      if (c == '"' || c == '\\') {
        out_ += '\\';
        out_ += static_cast<char>(c);
      } else if (c < 0x20) {
        out_ += "\\u00";
        out_ += hex[c >> 4];
        out_ += hex[c & 15];
      } else {
        out_ += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    // A valid multi-byte sequence is copied whole; otherwise one replacement character is written
    // and scanning resumes at the next byte.
    const size_t n = utf8_sequence_length(v, i);
    if (n > 0) {
      out_.append(v.substr(i, n));
      i += n;
    } else {
      out_ += "\xEF\xBF\xBD";
      ++i;
    }
  }
  out_ += '"';
}

}  // namespace trevanto::server
