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

// Each throws CommandError with the text the page shows. read_file_bytes reads regular
// files only; save_file and open_temp_file write a new file beside the target and rename
// it into place, so a failed write leaves the old file whole.
std::string read_file_bytes(const std::string& path);
void save_file(const std::string& path, std::string_view bytes);
std::string open_temp_file(std::string name, std::string_view bytes, Opener& opener,
                           const std::filesystem::path& temp_folder);
void open_path(const std::string& path, Opener& opener);

// Name check of open_temp_file, separate because it must fail before the body is read.
std::string temp_file_name(std::string_view received);

// Where open_temp_file writes its copies: "trevanto" in the session's runtime folder
// ($XDG_RUNTIME_DIR), else "trevanto-{uid}" in the system's temporary folder. open_temp_file
// makes it 0700 and refuses it unless it is a folder of this user closed to everyone else.
std::filesystem::path temp_open_folder();

}  // namespace trevanto
