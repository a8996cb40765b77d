// The server as trevanto-server runs it, except that it kills itself right after the first
// commit that leaves file actions, before doing any of them: the state a crash or a power
// cut at that moment leaves on disk, for a test to start the real server on. The hook that
// makes this possible is a constructor argument trevanto-server's own main never passes,
// so no flag, variable or request can reach it there.
#include <csignal>
#include <iostream>
#include <string_view>

#include "http/server.hpp"

int main(int argc, char** argv) {
  trevanto::server::ServerConfig config;
  config.host = "127.0.0.1";
  config.port = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string_view(argv[i]) == "--data") config.data_dir = argv[i + 1];
  }
  if (config.data_dir.empty()) {
    std::cerr << "uso: " << argv[0] << " --data CARPETA\n";
    return 2;
  }
  trevanto::server::read_environment(config);
  trevanto::server::RecruitmentServer server(config, [] { std::raise(SIGKILL); });
  const int port = server.bind();
  std::cout << "Trevanto: servidor en http://127.0.0.1:" << port << "/\n" << std::flush;
  server.run();
  return 0;
}
