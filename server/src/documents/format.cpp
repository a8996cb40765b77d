/*
 * Turns numbers, JSON values, times and lists into the texts the documents print. Times are shown
 * in the server's local zone through localtime_r.
 */
#include "documents/format.hpp"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace trevanto::server::documents {

namespace {

std::tm local_time(TimePoint t) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm out{};
  localtime_r(&seconds, &out);
  return out;
}

}  // namespace

// Rounds to hundredths before formatting. 72.499 becomes 72.5: it prints as 72.50 and the trailing
// zero is cut. 72.001 rounds to 72 and prints without decimals. A non-finite value gives an empty
// text.
std::string number_text(double value) {
  if (!std::isfinite(value)) return "";
  char buf[32];
  double rounded = std::round(value * 100) / 100;
  if (rounded == std::floor(rounded)) {
    std::snprintf(buf, sizeof buf, "%.0f", rounded);
  } else {
    std::snprintf(buf, sizeof buf, "%.2f", rounded);
    std::string text = buf;
    while (text.back() == '0') text.pop_back();
    return text;
  }
  return buf;
}

std::string number_text(const std::optional<double>& value) {
  return value ? number_text(*value) : "";
}

std::string value_text(const nlohmann::json& value) {
  // Arrays, objects and null all fall through to an empty text.
  if (value.is_number()) return number_text(value.get<double>());
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>() ? "Sí" : "No";
  return "";
}

std::string date_text(TimePoint t) {
  std::tm tm = local_time(t);
  char buf[16];
  std::strftime(buf, sizeof buf, "%d/%m/%Y", &tm);
  return buf;
}

// When parse_iso cannot read the text, it is returned unchanged, so a stored value never vanishes
// from a report.
std::string date_time_text(const std::string& iso) {
  auto t = parse_iso(iso);
  if (!t) return iso;
  std::tm tm = local_time(*t);
  char buf[24];
  std::strftime(buf, sizeof buf, "%d/%m/%Y %H:%M", &tm);
  return buf;
}

std::string date_time_text(const std::optional<std::string>& iso) {
  return iso ? date_time_text(*iso) : "";
}

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += ", ";
    out += item;
  }
  return out;
}

}  // namespace trevanto::server::documents
