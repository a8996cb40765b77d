#pragma once

#include "lib/app_config.hpp"

namespace trevanto::platform {

// Opens the main window with the embedded interface and runs until it is closed;
// answers the process's exit code. When the program cannot start it writes
// "error al iniciar Trevanto: {description}" to standard error and answers 101.
int run_app(const AppConfig& config);

}  // namespace trevanto::platform
