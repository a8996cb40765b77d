#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "lib/host_services.hpp"

namespace trevanto {

// True when a file of this name may be handed to the system's default handler: its
// extension (after the last ".", never a leading-dot-only name) is one of the
// document types, compared without regard to letter case.
bool is_openable_name(std::string_view name);

// Replaces control characters (U+0000–U+001F, U+007F–U+009F) and <>:"/\|?* by "_".
std::string clean_file_name(std::string_view name);

// Each throws CommandError with the text the page shows.
std::string read_file_bytes(const std::string& path);
void save_file(const std::string& path, std::string_view bytes);
std::string open_temp_file(std::string name, std::string_view bytes, Opener& opener,
                           const std::filesystem::path& temp_folder);
void open_path(const std::string& path, Opener& opener);

// Name check of open_temp_file, separate because it must fail before the body is read.
std::string temp_file_name(std::string_view received);

// "trevanto" inside the user's temporary folder.
std::filesystem::path temp_open_folder();

}  // namespace trevanto
