#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace trevanto::cv_folder {

// Makes root / position folder [/ source folder] for each pair (an empty source
// text makes only the position folder). Answers how many folders it made, the
// root not counted. Throws CommandError on the first failure, and before making anything
// when a name is empty (a source name may be), "." or "..", or holds "/", "\\" or NUL.
std::uint32_t create_folder_structure(
    const std::string& root, const std::vector<std::pair<std::string, std::string>>& folders);

}  // namespace trevanto::cv_folder
