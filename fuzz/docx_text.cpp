// The text of an uploaded DOCX CV. An input that is not a zip is taken as the document's
// XML and wrapped in one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ai/cv_text.hpp"
#include "stored_zip.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (!bytes.starts_with("PK")) {
    bytes = trevanto::fuzz::stored_zip({{"word/document.xml", bytes}});
  }
  trevanto::server::ai::find_facts(trevanto::server::ai::cv_text("docx", bytes));
  return 0;
}
