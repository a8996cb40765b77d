#pragma once

#include <string>
#include <string_view>

namespace trevanto {

// Returns `bytes` as UTF-8 text, each invalid sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

// The operating system's description of an errno value.
std::string system_error_text(int errno_value);

}  // namespace trevanto
