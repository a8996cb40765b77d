#pragma once

#include <stdexcept>
#include <string>

namespace trevanto {

// A host command's failure. Its what() is the exact text the page receives as the
// reason of the failed call; the bridge turns it into an answer in one place.
class CommandError : public std::runtime_error {
 public:
  explicit CommandError(const std::string& text) : std::runtime_error(text) {}
};

}  // namespace trevanto
