#pragma once

#include <istream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace trevanto::server::http {

// A text member or form field longer than its field allows is a validation failure that
// names the field.
void check_text_length(const char* name, const std::string& value);

// A JSON request body read member by member. A member of the wrong type is a
// validation failure naming it, as is a text past its length; an absent member (or null,
// for optional ones) is empty.
class Body {
 public:
  // Malformed text, or JSON that is not an object, is a validation failure.
  static Body parse(const std::string& text);
  // The same from a stream, read twice (a nesting check, then the parse) rather than held.
  static Body parse(std::istream& in);

  bool has(const char* name) const { return json_.contains(name); }
  bool is_null(const char* name) const { return has(name) && json_.at(name).is_null(); }
  std::optional<std::string> text(const char* name) const;
  std::optional<int64_t> integer(const char* name) const;
  std::optional<double> number(const char* name) const;
  // The member as it came, for lists of records; null when absent.
  const nlohmann::json& raw(const char* name) const;
  std::optional<bool> boolean(const char* name) const;
  std::optional<std::vector<std::string>> text_list(const char* name) const;
  // An id may arrive as a text or as a number.
  std::optional<std::string> id(const char* name) const;

  // For partial updates: absent stays absent, null becomes an empty value.
  template <class T>
  std::optional<std::optional<T>> patch(const char* name,
                                        std::optional<T> (Body::*read)(const char*) const) const {
    if (!has(name)) return std::nullopt;
    return (this->*read)(name);
  }

  // Required members: absent or null is a validation failure with `message`.
  std::string required_text(const char* name, const char* message) const;

 private:
  explicit Body(nlohmann::json json) : json_(std::move(json)) {}
  static Body from_json(nlohmann::json json);
  nlohmann::json json_;
};

}  // namespace trevanto::server::http
