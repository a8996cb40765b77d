// The desktop host with the bridge test page in place of the interface. The folder the
// test page works in is its only argument; the page reads it from its address.
#include <glib.h>

#include <cstdio>
#include <string>

#include "lib/assets.hpp"
#include "platform/app.hpp"

namespace trevanto {
AssetTable smoke_assets();
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "uso: trevanto-smoke CARPETA\n");
    return 2;
  }
  auto config = trevanto::default_app_config(trevanto::smoke_assets());
  gchar* dir = g_uri_escape_string(argv[1], nullptr, FALSE);
  config.start_path = std::string("/index.html?dir=") + dir;
  g_free(dir);
  return trevanto::platform::run_app(config);
}
