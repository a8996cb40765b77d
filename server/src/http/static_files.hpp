#pragma once

#include <httplib.h>

#include <filesystem>

namespace trevanto::server::http {

// Answers a GET for the built interface: the file under `root` that `path` names,
// else index.html so the interface's own routes work. Never reads outside `root`.
void serve_interface(const std::filesystem::path& root, const std::string& path,
                     httplib::Response& res);

}  // namespace trevanto::server::http
