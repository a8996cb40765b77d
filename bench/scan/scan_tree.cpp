// Prints the answer the scan command would give for ROOT, so that it can be timed
// and compared from the shell.
#include <cstdio>
#include <exception>
#include <string>

#include "cv_folder/scan.hpp"
#include "lib/command_error.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s ROOT\n", argv[0]);
    return 2;
  }
  try {
    // The scan's own result is gone before the text is made, as in the command.
    const nlohmann::ordered_json answer =
        trevanto::cv_folder::to_json(trevanto::cv_folder::scan_cv_folder(argv[1]));
    const std::string json = answer.dump();
    std::fwrite(json.data(), 1, json.size(), stdout);
    std::fputc('\n', stdout);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
