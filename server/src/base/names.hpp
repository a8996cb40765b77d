#pragma once

#include <string>
#include <string_view>

namespace trevanto::server {

// Accents dropped, lower case, every run of other characters than a-z and 0-9 turned
// into one "-", trimmed of "-". Folders match positions and sources by it.
std::string folder_slug(std::string_view text);

// The slug cut to 80 characters and trimmed again: a position's folder.
std::string folder_name(std::string_view text);

// Lower case, accents dropped, blanks collapsed: compares people's names.
std::string normalised_name(std::string_view text);

}  // namespace trevanto::server
