/*
 * Runs the app on the default configuration built from the embedded interface assets.
 */
#include "lib/assets.hpp"
#include "platform/app.hpp"

int main() {
  return trevanto::platform::run_app(trevanto::default_app_config(trevanto::interface_assets()));
}
