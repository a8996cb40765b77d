#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trevanto::server {

// Writes JSON text straight into a string. The snapshot and the backup are mostly records
// by the thousand; writing them as text costs a fraction of building a JSON tree and
// dumping it. Texts are escaped, and invalid UTF-8 in them becomes U+FFFD.
class JsonOut {
 public:
  explicit JsonOut(std::string& out) : out_(out) {}

  JsonOut& key(std::string_view k);
  void open(char c) {
    out_ += c;
    first_ = true;
  }
  void close(char c) {
    out_ += c;
    first_ = false;
  }
  // Before each item of a list.
  void comma_for_item() {
    if (!first_) out_ += ',';
    first_ = false;
  }
  void null() { out_ += "null"; }
  void boolean(bool v) { out_ += v ? "true" : "false"; }
  void integer(int64_t v) { out_ += std::to_string(v); }
  void number(double v);
  void text(std::string_view v);
  void text(const std::string& v) { text(std::string_view(v)); }
  void text(const char* v) { text(std::string_view(v)); }
  void text(const std::optional<std::string>& v) { v ? text(std::string_view(*v)) : null(); }
  // Row ids travel as texts.
  void id(int64_t v);
  void id(const std::optional<int64_t>& v) { v ? id(*v) : null(); }
  void number(const std::optional<double>& v) { v ? number(*v) : null(); }
  void integer(const std::optional<int64_t>& v) { v ? integer(*v) : null(); }
  // JSON texts this server stored (with json_text): a list, or [] when it is not one.
  void raw_list(const std::string& v) { out_ += !v.empty() && v.front() == '[' ? v : "[]"; }
  // JSON text written by this server, as it is.
  void raw(std::string_view v) { out_ += v; }

 private:
  std::string& out_;
  bool first_ = true;
};

}  // namespace trevanto::server
