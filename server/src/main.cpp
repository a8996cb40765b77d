#include <sys/stat.h>

#include <charconv>
#include <csignal>
#include <iostream>
#include <string_view>

#include "base/config.hpp"
#include "http/server.hpp"

namespace {

using trevanto::server::ServerConfig;

const char* const kUsage =
    "uso: trevanto-server --listen HOST:PUERTO --data CARPETA [--interface CARPETA] "
    "[--seed-sample-candidates]\n";

trevanto::server::RecruitmentServer* running = nullptr;

void on_signal(int) {
  if (running) running->stop();
}

bool parse_listen(std::string_view text, ServerConfig& config) {
  auto colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  int port = 0;
  auto digits = text.substr(colon + 1);
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (ec != std::errc() || end != digits.data() + digits.size() || port < 0 || port > 65535) {
    return false;
  }
  config.host = std::string(text.substr(0, colon));
  config.port = port;
  return true;
}

bool parse_arguments(int argc, char** argv, ServerConfig& config) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    bool has_value = i + 1 < argc;
    if (arg == "--listen" && has_value) {
      if (!parse_listen(argv[++i], config)) return false;
    } else if (arg == "--data" && has_value) {
      config.data_dir = argv[++i];
    } else if (arg == "--interface" && has_value) {
      config.interface_dir = argv[++i];
    } else if (arg == "--seed-sample-candidates") {
      config.seed_sample_candidates = true;
    } else {
      return false;
    }
  }
  return !config.data_dir.empty();
}

}  // namespace

int main(int argc, char** argv) {
  ServerConfig config;
  if (!parse_arguments(argc, argv, config)) {
    std::cerr << kUsage;
    return 2;
  }
  trevanto::server::read_environment(config);
  // Whatever the server writes (database, CVs, their folders) is for its own user only.
  ::umask(077);
  try {
    trevanto::server::RecruitmentServer server(config);
    int port = server.bind();
    running = &server;
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    std::cout << "Trevanto: servidor en http://" << config.host << ":" << port << "/\n"
              << std::flush;
    server.run();
  } catch (const std::exception& e) {
    std::cerr << "error al iniciar el servidor de Trevanto: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
