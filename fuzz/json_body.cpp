// A JSON request body as every route reads it: parsed, then each member taken as each of
// the kinds a route may ask for.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "domain/errors.hpp"
#include "http/body.hpp"

using trevanto::server::DomainError;
using trevanto::server::http::Body;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    const Body body = Body::parse(text);
    const auto parsed = nlohmann::json::parse(text);
    std::vector<std::string> names;
    for (const auto& [name, value] : parsed.items()) names.push_back(name);
    for (const std::string& name : names) {
      const char* member = name.c_str();
      const auto each = [&](auto read) {
        try {
          read();
        } catch (const DomainError&) {
        }
      };
      each([&] { body.text(member); });
      each([&] { body.integer(member); });
      each([&] { body.number(member); });
      each([&] { body.boolean(member); });
      each([&] { body.text_list(member); });
      each([&] { body.id(member); });
      each([&] { body.required_text(member, "falta"); });
      body.raw(member).dump();
    }
  } catch (const DomainError&) {
  }
  return 0;
}
