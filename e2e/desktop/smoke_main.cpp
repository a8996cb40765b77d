// The desktop host with the bridge test page in place of the interface. The folder the
// test page works in is its first argument, and the one check to run, when not all, its
// second; the page reads both from its address.
#include <glib.h>

#include <cstdio>
#include <string>

#include "lib/assets.hpp"
#include "platform/app.hpp"

namespace trevanto {
AssetTable smoke_assets();
}

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "uso: trevanto-smoke CARPETA [PRUEBA]\n");
    return 2;
  }
  auto config = trevanto::default_app_config(trevanto::smoke_assets());
  gchar* dir = g_uri_escape_string(argv[1], nullptr, FALSE);
  config.start_path = std::string("/index.html?dir=") + dir;
  g_free(dir);
  if (argc == 3) {
    gchar* only = g_uri_escape_string(argv[2], nullptr, FALSE);
    config.start_path += std::string("&only=") + only;
    g_free(only);
  }
  return trevanto::platform::run_app(config);
}
