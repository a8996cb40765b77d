/*
 * Turns a JSON request body into typed members with bounds. Parsing first scans the raw text for
 * nesting depth, either whole or in 64 KiB pieces from a stream, and only then builds the tree,
 * which must be an object. Each member reader treats absent or null as empty, refuses a wrong type
 * through wrong_type, and checks text against a per-field length from max_length. Failures name
 * the field, or "body" for the body as a whole.
 */
#include "http/body.hpp"

#include <algorithm>
#include <cmath>
#include <istream>
#include <string_view>

#include "domain/errors.hpp"

namespace trevanto::server::http {

namespace {

// Declared noreturn, so readers such as integer can end on it without a return.
[[noreturn]] void wrong_type(const char* name, const char* expected) {
  fail_validation(name, std::string("El campo «") + name + "» debe ser " + expected + ".");
}

constexpr int kMaxDepth = 64;

// Every text a request brings is stored, copied into the audit log and sent back in every
// snapshot, so each has a bound: names, codes and choices are short, the free texts of
// profiles, notes and messages long.
constexpr size_t kShortText = 300;
constexpr size_t kLongText = 20'000;
constexpr size_t kMaxListItems = 300;
constexpr std::string_view kLongTexts[] = {
    "context",         "criterionRule",       "description",        "educationProfile",
    "extraSkills",     "feedbackNote",        "interviewNotes",     "managerNotes",
    "message",         "questions",           "requiredSkills",     "technicalSpecifications",
    "workHistorySummary", "wrongAiAssumption",
};

// A field is matched by exact name: password allows 1,000 characters, the listed free-text fields
// 20,000, and every other field 300.
size_t max_length(const char* name) {
  const std::string_view n = name;
  if (n == "password") return 1'000;
  return std::find(std::begin(kLongTexts), std::end(kLongTexts), n) != std::end(kLongTexts)
             ? kLongText
             : kShortText;
}

// Counts code points by skipping UTF-8 continuation bytes (10xxxxxx), so "ñ" is two bytes but one
// character.
size_t characters(const std::string& s) {
  return static_cast<size_t>(
      std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// Deep nesting would cost memory out of proportion to the text; no call needs it. Fed in
// pieces, so a body on disk is checked without being held whole.
class NestingCheck {
 public:
  // False once the depth passes kMaxDepth.
  bool feed(std::string_view text) {
    for (char c : text) {
      // The string state survives between feed calls, so a string split across pieces is still
      // followed. Brackets inside strings, and quotes escaped within them, are not counted.
      if (in_string_) {
        if (escaped_)
          escaped_ = false;
        else if (c == '\\')
          escaped_ = true;
        else if (c == '"')
          in_string_ = false;
      } else if (c == '"') {
        in_string_ = true;
      } else if (c == '[' || c == '{') {
        // The 65th open bracket fails, before the parser would build that depth.
        if (++depth_ > kMaxDepth) return false;
      } else if (c == ']' || c == '}') {
        --depth_;
      }
    }
    return true;
  }

 private:
  int depth_ = 0;
  bool in_string_ = false;
  bool escaped_ = false;
};

[[noreturn]] void refuse_body(const char* message) {
  // The failure names "body" as its field, with an empty code and empty details.
  throw DomainError(Failure::validation, message, {}, nlohmann::json::object(), {"body"});
}

void refuse_deep_nesting() {
  refuse_body("El cuerpo de la solicitud está demasiado anidado.");
}

}  // namespace

void check_text_length(const char* name, const std::string& value) {
  const size_t limit = max_length(name);
  // The byte size is a cheap first filter, since characters never outnumber bytes. For example,
  // 300 "ñ" are 600 bytes, which is over 300, but 300 characters, so the value passes.
  if (value.size() > limit && characters(value) > limit) {
    fail_validation(name, std::string("El campo «") + name + "» admite como máximo " +
                              std::to_string(limit) + " caracteres.");
  }
}

Body Body::parse(const std::string& text) {
  if (!NestingCheck().feed(text)) refuse_deep_nesting();
  // With exceptions off, malformed text becomes a discarded value, which from_json turns into its
  // own refusal.
  return from_json(nlohmann::json::parse(text, nullptr, false));
}

Body Body::parse(std::istream& in) {
  NestingCheck check;
  std::string piece(1 << 16, '\0');
  // The last short read sets failbit, but gcount is still above zero, so its bytes are fed too.
  while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0) {
    if (!check.feed(std::string_view(piece.data(), static_cast<size_t>(in.gcount())))) {
      refuse_deep_nesting();
    }
  }
  // Clearing eof and fail, then rewinding, lets the stream be read a second time for the parse.
  // This needs a seekable stream.
  in.clear();
  in.seekg(0);
  return from_json(nlohmann::json::parse(in, nullptr, false));
}

Body Body::from_json(nlohmann::json json) {
  if (json.is_discarded()) refuse_body("El cuerpo de la solicitud no es JSON válido.");
  if (!json.is_object()) refuse_body("El cuerpo de la solicitud debe ser un objeto JSON.");
  return Body(std::move(json));
}

std::optional<std::string> Body::text(const char* name) const {
  if (!has(name) || is_null(name)) return std::nullopt;
  const auto& v = json_.at(name);
  if (!v.is_string()) wrong_type(name, "un texto");
  check_text_length(name, v.get_ref<const std::string&>());
  return v.get<std::string>();
}

std::optional<int64_t> Body::integer(const char* name) const {
  if (!has(name) || is_null(name)) return std::nullopt;
  const auto& v = json_.at(name);
  if (v.is_number_integer()) return v.get<int64_t>();
  if (v.is_number_float()) {
    double d = v.get<double>();
    // A float is accepted only when it is whole and below 9e15 in magnitude, inside the range
    // where doubles hold integers exactly: 3.0 gives 3, while 2.5 fails.
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9e15) {
      return static_cast<int64_t>(d);
    }
  }
  wrong_type(name, "un número entero");
}

std::optional<double> Body::number(const char* name) const {
  if (!has(name) || is_null(name)) return std::nullopt;
  const auto& v = json_.at(name);
  if (!v.is_number() || !std::isfinite(v.get<double>())) wrong_type(name, "un número");
  return v.get<double>();
}

const nlohmann::json& Body::raw(const char* name) const {
  // The static null lets an absent member be returned by reference.
  static const nlohmann::json null;
  return has(name) ? json_.at(name) : null;
}

std::optional<bool> Body::boolean(const char* name) const {
  if (!has(name) || is_null(name)) return std::nullopt;
  const auto& v = json_.at(name);
  if (!v.is_boolean()) wrong_type(name, "verdadero o falso");
  return v.get<bool>();
}

std::optional<std::vector<std::string>> Body::text_list(const char* name) const {
  if (!has(name) || is_null(name)) return std::nullopt;
  const auto& v = json_.at(name);
  if (!v.is_array()) wrong_type(name, "una lista de textos");
  // The item count is checked before any item is read. Integer items become decimal text, and each
  // text item is length-checked under the list's field name.
  if (v.size() > kMaxListItems) {
    fail_validation(name, std::string("El campo «") + name + "» admite como máximo " +
                              std::to_string(kMaxListItems) + " elementos.");
  }
  std::vector<std::string> out;
  for (const auto& item : v) {
    if (item.is_string()) {
      check_text_length(name, item.get_ref<const std::string&>());
      out.push_back(item.get<std::string>());
    } else if (item.is_number_integer()) {
      out.push_back(std::to_string(item.get<int64_t>()));
    } else {
      wrong_type(name, "una lista de textos");
    }
  }
  return out;
}

std::optional<std::string> Body::id(const char* name) const {
  if (!has(name) || is_null(name)) return std::nullopt;
  const auto& v = json_.at(name);
  // A numeric id becomes decimal text. A text id longer than 64 bytes is refused.
  if (v.is_number_integer()) return std::to_string(v.get<int64_t>());
  if (!v.is_string() || v.get_ref<const std::string&>().size() > 64) {
    wrong_type(name, "un identificador");
  }
  return v.get<std::string>();
}

std::string Body::required_text(const char* name, const char* message) const {
  // Only absent or null fails here: an empty string passes as "".
  auto v = text(name);
  if (!v) fail_validation(name, message);
  return *v;
}

}  // namespace trevanto::server::http
