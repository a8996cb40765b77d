// Prints the answer the scan command would give for ROOT, so that it can be timed
// and compared from the shell; with --digest-cache FILE, as the window's scan does with
// its cache of digests.
#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "cv_folder/digest_cache.hpp"
#include "cv_folder/scan.hpp"
#include "lib/command_error.hpp"

int main(int argc, char** argv) {
  const bool cached = argc == 4 && std::string(argv[1]) == "--digest-cache";
  if (argc != 2 && !cached) {
    std::fprintf(stderr, "usage: %s [--digest-cache FILE] ROOT\n", argv[0]);
    return 2;
  }
  const char* root = argv[argc - 1];
  std::optional<trevanto::cv_folder::DigestCache> digests;
  if (cached) digests.emplace(argv[2]);
  try {
    // The scan's own result is gone before the text is made, as in the command.
    const std::string json = trevanto::cv_folder::to_json_text(
        trevanto::cv_folder::scan_cv_folder(root, digests ? &*digests : nullptr));
    std::fwrite(json.data(), 1, json.size(), stdout);
    std::fputc('\n', stdout);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
