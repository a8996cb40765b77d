/*
 * Turns a CV's bytes into UTF-8 text and picks out the facts a CV states about its person.
 * decode_plain_text and rtf_to_text produce the text. find_facts then runs four independent
 * scanners over it: a name from the first lines, an e-mail around each '@', a phone number from
 * mobile patterns or a telephone label, and an eight-digit number after a DNI label. Each scanner
 * gives nothing when it finds nothing. name_from_file_name is the other source of a name, built
 * from the words of a file name. The helpers treat only ASCII as letters and digits; name_like
 * also counts bytes above 0x7F as letters so accented names pass.
 */
#include "ai/cv_text.hpp"

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>
#include <vector>

#include "base/names.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"

namespace trevanto::server::ai {

namespace {

// Destinations whose text is not part of the document.
const std::set<std::string> kHiddenGroups = {
    "fonttbl",      "colortbl",  "stylesheet",        "info",    "pict",      "header",
    "footer",       "headerl",   "headerr",           "footerl", "footerr",   "object",
    "themedata",    "listtable", "listoverridetable", "rsidtbl", "generator", "xmlnstbl",
    "latentstyles", "datastore", "filetbl",           "revtbl"};

// ASCII letters only: the bytes of an accented UTF-8 letter are not alpha here, so callers that
// must accept them test for bytes of 0x80 and up themselves.
bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Characters allowed before the '@'; after it the domain accepts only letters, digits, dots and
// hyphens.
bool email_char(char c) {
  return is_alpha(c) || is_digit(c) || c == '.' || c == '_' || c == '%' || c == '+' || c == '-';
}

std::optional<std::string> find_email(std::string_view text) {
  for (size_t at = text.find('@'); at != std::string_view::npos; at = text.find('@', at + 1)) {
    size_t a = at, b = at + 1;
    while (a > 0 && email_char(text[a - 1])) --a;
    while (b < text.size() &&
           (is_alpha(text[b]) || is_digit(text[b]) || text[b] == '.' || text[b] == '-')) {
      ++b;
    }
    while (b > at + 1 && text[b - 1] == '.') --b;
    while (a < at && text[a] == '.') ++a;
    std::string_view local = text.substr(a, at - a), domain = text.substr(at + 1, b - at - 1);
    auto dot = domain.rfind('.');
    // A domain with no dot, or one starting with a dot as in "a@.com", is no address, and the
    // search moves on to the next '@'.
    if (local.empty() || dot == std::string_view::npos || dot == 0) continue;
    auto tld = domain.substr(dot + 1);
    if (tld.size() < 2 || !std::all_of(tld.begin(), tld.end(), is_alpha)) continue;
    return lower_ascii(std::string(text.substr(a, b - a)));
  }
  return std::nullopt;
}

// Digits of a run of digits, blanks, hyphens, dots and brackets starting at `i`.
std::string digit_run(std::string_view text, size_t i, size_t& end) {
  // `end` is left one past the run, so callers can resume or slice from it. Blanks and separators
  // are passed over but only digits are kept, so "987 654-321" gives "987654321".
  std::string digits;
  end = i;
  while (end < text.size() && (is_digit(text[end]) || std::string_view(" -.()").find(text[end]) !=
                                                          std::string_view::npos)) {
    if (is_digit(text[end])) digits += text[end];
    ++end;
  }
  return digits;
}

// A Peruvian mobile number (nine digits from 9, with or without +51), else a number of
// 7 to 12 digits after a telephone label.
std::optional<std::string> find_phone(std::string_view text) {
  // First pass: every run starting at a '+' or a digit that is not glued to a preceding letter or
  // digit, so a run is never restarted in the middle of a longer token.
  for (size_t i = 0; i < text.size(); ++i) {
    bool plus = text[i] == '+';
    if (!plus && !is_digit(text[i])) continue;
    if (i > 0 && (is_digit(text[i - 1]) || is_alpha(text[i - 1]))) continue;
    size_t end = 0;
    std::string digits = digit_run(text, plus ? i + 1 : i, end);
    // A run ending against a letter or '@' is part of a longer token such as an e-mail address, so
    // the whole run is skipped.
    if (end < text.size() && (is_alpha(text[end]) || text[end] == '@')) {
      i = end;
      continue;
    }
    // "+51 987-654-321" gives the digits "51987654321", returned as "+51 987 654 321"; a bare
    // "987654321" is returned as "987 654 321".
    if (digits.size() == 11 && digits.rfind("51", 0) == 0 && digits[2] == '9') {
      return "+51 " + digits.substr(2, 3) + " " + digits.substr(5, 3) + " " + digits.substr(8);
    }
    if (digits.size() == 9 && digits[0] == '9') {
      return digits.substr(0, 3) + " " + digits.substr(3, 3) + " " + digits.substr(6);
    }
    // Resumes after the run: the loop's ++i lands on the character that ended it.
    i = end > i ? end - 1 : i;
  }
  // Second pass, reached only when no mobile number was found. It looks for a label in the
  // lower-cased text, then allows up to 30 bytes of anything but a digit, '+' or line break, then
  // takes a run of 7 to 12 digits. The run is returned as written, separators included: "Teléfono:
  // 01 234 5678" yields "01 234 5678".
  const std::string lower = lower_ascii(std::string(text));
  for (const char* label : {"telefono", "teléfono", "celular", "tel.", "tel:", "móvil", "movil"}) {
    auto at = lower.find(label);
    if (at == std::string::npos) continue;
    size_t i = at + std::string_view(label).size();
    while (i < text.size() && !is_digit(text[i]) && text[i] != '+' && text[i] != '\n' &&
           i - at < 30) {
      ++i;
    }
    size_t end = 0;
    std::string digits = digit_run(text, text[i] == '+' ? i + 1 : i, end);
    if (digits.size() >= 7 && digits.size() <= 12) return trim(text.substr(i, end - i));
  }
  return std::nullopt;
}

// Eight digits after "DNI" or "documento", as Peru's national identity card has.
std::optional<std::string> find_document_id(std::string_view text) {
  // Each label is tried at every occurrence, and one preceded by a letter is inside another word
  // and skipped. Up to 12 non-digit bytes on the same line may separate label and number, and the
  // run must be exactly eight digits. "DNI N° 12345678" gives "12345678"; a nine-digit run is
  // passed over in favour of the label's next occurrence.
  const std::string lower = lower_ascii(std::string(text));
  for (const char* label : {"dni", "documento de identidad", "doc. identidad"}) {
    for (size_t at = lower.find(label); at != std::string::npos; at = lower.find(label, at + 1)) {
      size_t i = at + std::string_view(label).size();
      if (at > 0 && is_alpha(lower[at - 1])) continue;
      size_t skipped = 0;
      while (i < text.size() && !is_digit(text[i]) && text[i] != '\n' && skipped++ < 12) ++i;
      size_t start = i;
      while (i < text.size() && is_digit(text[i])) ++i;
      if (i - start == 8) return std::string(text.substr(start, 8));
    }
  }
  return std::nullopt;
}

// Headings that can pass name_like's shape test but name a section, not a person; they are
// compared after normalised_name.
const std::set<std::string> kNotNames = {"curriculum vitae",
                                         "curriculum",
                                         "cv",
                                         "hoja de vida",
                                         "datos personales",
                                         "perfil",
                                         "perfil profesional",
                                         "resumen",
                                         "experiencia",
                                         "experiencia laboral",
                                         "formacion",
                                         "formacion academica",
                                         "educacion",
                                         "contacto",
                                         "referencias",
                                         "objetivo",
                                         "idiomas"};

// Counts the characters of UTF-8 text by counting every byte that is not a continuation byte
// (10xxxxxx): "José" is 5 bytes and 4 characters.
size_t utf8_length(std::string_view s) {
  size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// Lower case, then a capital at each word's start (Latin letters, including accented ones).
std::string title_case(const std::string& s) {
  std::string out;
  bool start = true;
  for (size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    // A 0xC3 lead byte starts U+00C0 to U+00FF, where capitals and small letters differ by 0x20 in
    // the second byte, as in ASCII. The excluded 0x97 and 0xB7 are the multiplication and division
    // signs. "PÉREZ" becomes "Pérez": É (C3 89) is not at a word start, so its second byte becomes
    // A9, é.
    if (c == 0xC3 && i + 1 < s.size()) {
      auto next = static_cast<unsigned char>(s[i + 1]);
      bool upper = next >= 0x80 && next <= 0x9E && next != 0x97;
      bool lower = next >= 0xA0 && next <= 0xBE && next != 0xB7;
      if (start && lower) next = static_cast<unsigned char>(next - 0x20);
      if (!start && upper) next = static_cast<unsigned char>(next + 0x20);
      out += static_cast<char>(c);
      out += static_cast<char>(next);
      ++i;
      start = false;
      continue;
    }
    char ch = static_cast<char>(c);
    if (is_alpha(ch)) {
      ch = static_cast<char>(start ? std::toupper(c) : std::tolower(c));
      start = false;
    } else {
      // Only a space or hyphen starts a new word, so "o'brien" becomes "O'brien" and "ana-maría"
      // becomes "Ana-María".
      start = ch == ' ' || ch == '-';
    }
    out += ch;
  }
  return out;
}

// Checks ASCII only: a line with no ASCII small letter counts, so "JOSÉ PÉREZ" passes.
bool is_upper_or_not_letter(const std::string& s) {
  for (char c : s) {
    if (c >= 'a' && c <= 'z') return false;
  }
  return true;
}

// Two to six words of letters, with no digits or signs a heading or address would carry.
bool name_like(const std::string& line) {
  // The floor of 5 bytes and the ceiling of 60 characters bound a plausible name. Words are
  // space-separated runs of letters, bytes of 0x80 and up, apostrophes, hyphens and dots. Any
  // other character, such as a digit, comma or colon, rejects the line.
  if (line.size() < 5 || utf8_length(line) > 60) return false;
  int words = 0;
  bool in_word = false;
  for (char c : line) {
    auto u = static_cast<unsigned char>(c);
    if (c == ' ') {
      in_word = false;
    } else if (is_alpha(c) || u >= 0x80 || c == '\'' || c == '-' || c == '.') {
      if (!in_word) ++words;
      in_word = true;
    } else {
      return false;
    }
  }
  if (words < 2 || words > 6) return false;
  return !kNotNames.contains(normalised_name(line));
}

// Tabs count as blanks, runs of blanks shrink to one and the ends are trimmed, so a line is
// measured and compared the same however it was spaced.
std::string collapse_blanks(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\t') c = ' ';
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  return trim(out);
}

// Reads only the first 4000 bytes and the first 15 non-blank lines. A "label: value" line is
// skipped unless its label is one of the name labels, in which case the value is tested. A name
// written in capitals comes back title-cased; any other name comes back as written.
std::optional<std::string> find_name(std::string_view text) {
  std::istringstream in{std::string(text.substr(0, 4000))};
  int lines = 0;
  for (std::string line; std::getline(in, line) && lines < 15;) {
    line = collapse_blanks(line);
    if (line.empty()) continue;
    ++lines;
    if (auto colon = line.find(':'); colon != std::string::npos) {
      std::string label = normalised_name(line.substr(0, colon));
      if (label != "nombre" && label != "nombres y apellidos" && label != "nombre completo") {
        continue;
      }
      line = trim(line.substr(colon + 1));
    }
    if (name_like(line)) return is_upper_or_not_letter(line) ? title_case(line) : line;
  }
  return std::nullopt;
}

}  // namespace

std::string decode_plain_text(std::string_view bytes) {
  // The byte-order mark is removed so it does not become part of the first line, where find_name
  // looks for the name.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  return utf8_or_latin1(bytes);
}

std::string rtf_to_text(std::string_view rtf) {
  std::string out;
  // Per group: hidden, and how many characters follow each \uN as its fallback.
  struct Group {
    bool hidden = false;
    int uc = 1;
  };
  std::vector<Group> groups{Group{}};
  int skip = 0;
  auto emit = [&](const std::string& s) {
    if (groups.back().hidden) return;
    if (skip > 0) {
      --skip;
      return;
    }
    out += s;
  };
  for (size_t i = 0; i < rtf.size(); ++i) {
    char c = rtf[i];
    if (c == '{') {
      // Past 256 open groups, the text gathered so far is returned, which bounds the stack.
      if (groups.size() > 256) return out;
      groups.push_back(groups.back());
      // A group opening with \* is an optional destination whose content is never shown.
      if (rtf.substr(i + 1, 2) == "\\*") groups.back().hidden = true;
    } else if (c == '}') {
      // The base state is never popped, so stray closing braces cannot empty the stack.
      if (groups.size() > 1) groups.pop_back();
    } else if (c == '\r' || c == '\n') {
    } else if (c != '\\') {
      // Raw line breaks in RTF source carry no meaning, since breaks come from \par and \line;
      // every other plain character is copied.
      emit(std::string(1, c));
    } else if (i + 1 < rtf.size() && !is_alpha(rtf[i + 1])) {
      char n = rtf[++i];
      if (n == '\'' && i + 2 < rtf.size() &&
          std::isxdigit(static_cast<unsigned char>(rtf[i + 1])) &&
          std::isxdigit(static_cast<unsigned char>(rtf[i + 2]))) {
        std::string hex(rtf.substr(i + 1, 2));
        i += 2;
        std::string ch;
        // The hex byte is taken as code point U+00hh and written as UTF-8, so \'e9 gives é.
        append_utf8(ch, static_cast<char32_t>(std::stoi(hex, nullptr, 16)));
        emit(ch);
      } else if (n == '\\' || n == '{' || n == '}') {
        emit(std::string(1, n));
      } else if (n == '~') {
        emit(" ");
      } else if (n == '\n' || n == '\r') {
        emit("\n");
      }
    } else {
      // A control word is letters, then an optional '-' and up to 10 digits as its parameter, 0
      // when absent. One space after it is its delimiter and is consumed. Otherwise i steps back
      // so the next loop pass reads the character that ended the word.
      size_t start = ++i;
      while (i < rtf.size() && is_alpha(rtf[i])) ++i;
      std::string word(rtf.substr(start, i - start));
      size_t num_start = i;
      if (i < rtf.size() && rtf[i] == '-') ++i;
      while (i < rtf.size() && is_digit(rtf[i]) && i - num_start < 10) ++i;
      std::string num(rtf.substr(num_start, i - num_start));
      long value = num.empty() || num == "-" ? 0 : std::stol(num);
      if (i >= rtf.size() || rtf[i] != ' ') --i;
      if (kHiddenGroups.contains(word)) {
        groups.back().hidden = true;
      } else if (word == "par" || word == "line" || word == "row") {
        emit("\n");
      } else if (word == "tab" || word == "cell") {
        emit("\t");
      } else if (word == "uc") {
        groups.back().uc = static_cast<int>(std::max(0L, std::min(value, 10L)));
      } else if (word == "u") {
        std::string ch;
        long cp = value < 0 ? value + 65536 : value;
        if (cp > 0 && cp < 0x110000) append_utf8(ch, static_cast<char32_t>(cp));
        emit(ch);
        // The next `uc` pieces of output are the reader's fallback for this character and are
        // dropped.
        skip = groups.back().uc;
      }
    }
  }
  return out;
}

// Each fact is searched for in the whole text independently, and any of them may be absent.
CvFacts find_facts(std::string_view text) {
  return {find_name(text), find_email(text), find_phone(text), find_document_id(text)};
}

// Drops the extension after the last dot, turns separators, digits and brackets into spaces, and
// drops words that name the document itself. "ANA-TORRES(2).docx" gives "Ana Torres"; a stem of
// nothing but digits, such as "2024.pdf", gives kUnknownName.
std::string name_from_file_name(std::string_view file_name) {
  auto dot = file_name.rfind('.');
  std::string stem(dot == std::string_view::npos ? file_name : file_name.substr(0, dot));
  std::string words;
  for (char& c : stem) {
    if (c == '_' || c == '-' || c == '.' || is_digit(c) || c == '(' || c == ')') c = ' ';
  }
  std::istringstream parts(stem);
  for (std::string w; parts >> w;) {
    std::string key = normalised_name(w);
    if (key == "cv" || key == "curriculum" || key == "vitae" || key == "resume") continue;
    words += (words.empty() ? "" : " ") + w;
  }
  if (words.empty()) return kUnknownName;
  return title_case(words);
}

}  // namespace trevanto::server::ai
