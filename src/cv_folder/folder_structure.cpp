#include "cv_folder/folder_structure.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <string_view>

#include "lib/command_error.hpp"
#include "lib/text.hpp"

namespace trevanto::cv_folder {

namespace {

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool is_folder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string join(const std::string& base, const std::string& name) {
  if (base.empty() || base.ends_with('/')) return base + name;
  return base + "/" + name;
}

// `path` without its last component, or empty when it has no parent to make.
std::string parent_of(const std::string& path) {
  std::size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return {};
  const std::size_t slash = path.rfind('/', end);
  if (slash == std::string::npos) return {};
  end = path.find_last_not_of('/', slash);
  return end == std::string::npos ? "/" : path.substr(0, end + 1);
}

// Makes `path` and its missing parents. Answers 0 or the errno of the failure.
// Another process making the same folder meanwhile is not a failure.
int make_folders(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) == 0) return 0;
  int error = errno;
  if (error == ENOENT) {
    const std::string parent = parent_of(path);
    if (!parent.empty() && parent != path) {
      if (const int parent_error = make_folders(parent)) return parent_error;
      if (::mkdir(path.c_str(), 0777) == 0) return 0;
      error = errno;
    }
  }
  return is_folder(path) ? 0 : error;
}

// The names come from the server: one that is empty, "." or "..", or holds a separator,
// would put a folder somewhere else than one level under its parent.
bool is_plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

void check_names(const std::vector<std::pair<std::string, std::string>>& folders) {
  for (const auto& [position, source] : folders) {
    for (const std::string* name : {&position, &source}) {
      if (name == &source && source.empty()) continue;
      if (!is_plain_name(*name)) {
        std::string shown = to_valid_utf8(*name);
        for (std::size_t at = shown.find('\0'); at != std::string::npos; at = shown.find('\0', at)) {
          shown.replace(at, 1, "\\0");
        }
        throw CommandError("Nombre de carpeta no válido: «" + shown + "»");
      }
    }
  }
}

}  // namespace

std::uint32_t create_folder_structure(
    const std::string& root, const std::vector<std::pair<std::string, std::string>>& folders) {
  check_names(folders);
  if (!exists(root)) {
    if (const int error = make_folders(root)) {
      throw CommandError("La carpeta " + root +
                         " no existe o no es accesible: " + system_error_text(error));
    }
  }

  std::uint32_t made = 0;
  const auto ensure = [&made](const std::string& path) {
    if (exists(path)) return;
    if (const int error = make_folders(path)) throw CommandError(system_error_text(error));
    ++made;
  };
  for (const auto& [position, source] : folders) {
    const std::string position_path = join(root, position);
    ensure(position_path);
    if (!source.empty()) ensure(join(position_path, source));
  }
  return made;
}

}  // namespace trevanto::cv_folder
