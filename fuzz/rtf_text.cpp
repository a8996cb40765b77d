// The text of an uploaded RTF CV.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ai/cv_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  trevanto::server::ai::find_facts(trevanto::server::ai::cv_text("rtf", bytes));
  return 0;
}
