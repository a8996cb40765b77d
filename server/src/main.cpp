/*
 * Entry point for the recruitment server. A backup or restore command is handled first and ends
 * the process. Otherwise the configuration is assembled from the settings file, the environment
 * and the flags, the server binds, and it runs until SIGINT or SIGTERM calls stop(), while SIGHUP
 * rereads the TLS pair. Exit code 2 means bad arguments or configuration, 1 means a failure while
 * copying or starting, and 0 a normal end.
 */
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string_view>

#include "base/config.hpp"
#include "http/installation.hpp"
#include "http/server.hpp"

namespace {

using trevanto::server::ServerConfig;

const char* const kUsage =
    "uso: trevanto-server [--config ARCHIVO] [--listen HOST:PUERTO] [--data CARPETA]\n"
    "                     [--tls-cert ARCHIVO --tls-key ARCHIVO] [--interface CARPETA]\n"
    "                     [--seed-sample-candidates]\n"
    "     trevanto-server backup --data CARPETA --out ARCHIVO.zip\n"
    "     trevanto-server restore --data CARPETA_NUEVA ARCHIVO.zip\n";

// Set only after bind() succeeds, so a signal that arrives earlier is ignored by both handlers.
trevanto::server::RecruitmentServer* running = nullptr;

void on_signal(int) {
  if (running) running->stop();
}

void on_hangup(int) {
  if (running) running->reload_tls();
}

// The command line wins over the environment, which wins over the configuration file.
bool parse_arguments(int argc, char** argv, ServerConfig& config) {
  // The settings file must be known before the environment is applied, hence this first pass. With
  // several --config flags the last one wins, and a trailing --config without a value is skipped
  // here.
  std::optional<std::filesystem::path> file;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string_view(argv[i]) == "--config") file = argv[i + 1];
  }
  trevanto::server::read_environment(
      config, file ? trevanto::server::read_settings_file(*file) : trevanto::server::SettingsFile{});
  // Any unknown argument fails parsing, and so does any flag other than --seed-sample-candidates
  // given without its value.
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    bool has_value = i + 1 < argc;
    if (arg == "--listen" && has_value) {
      if (!trevanto::server::parse_listen(argv[++i], config)) return false;
    } else if (arg == "--data" && has_value) {
      config.data_dir = argv[++i];
    } else if (arg == "--interface" && has_value) {
      config.interface_dir = argv[++i];
    } else if (arg == "--tls-cert" && has_value) {
      config.tls_certificate = argv[++i];
    } else if (arg == "--tls-key" && has_value) {
      config.tls_key = argv[++i];
    } else if (arg == "--config" && has_value) {
      ++i;
    } else if (arg == "--seed-sample-candidates") {
      config.seed_sample_candidates = true;
    } else {
      return false;
    }
  }
  // A data folder is required from some source; without one, main prints the usage text.
  return !config.data_dir.empty();
}

// `backup --data DIR --out FILE` or `restore --data DIR FILE`; answers the exit code, or
// nothing when the arguments name neither.
std::optional<int> copy_command(int argc, char** argv) {
  if (argc < 2) return std::nullopt;
  const std::string_view command = argv[1];
  if (command != "backup" && command != "restore") return std::nullopt;
  std::filesystem::path data, out, archive;
  for (int i = 2; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--data" && i + 1 < argc) {
      data = argv[++i];
    } else if (arg == "--out" && i + 1 < argc && command == "backup") {
      out = argv[++i];
    } else if (command == "restore" && archive.empty() && !arg.starts_with("--")) {
      archive = arg;
    } else {
      // Clearing data makes the check below fail, so any unexpected argument yields the usage text
      // and exit code 2.
      data.clear();
      break;
    }
  }
  if (data.empty() || (command == "backup" ? out.empty() : archive.empty())) {
    std::cerr << kUsage;
    return 2;
  }
  try {
    if (command == "backup") {
      trevanto::server::backup_installation(data, out, std::cout);
    } else {
      trevanto::server::restore_installation(data, archive, std::cout);
    }
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "error: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Whatever the server writes (database, CVs, their folders, a copy) is for its own user only.
  ::umask(077);
  // Runs after the umask, so a backup archive or a restored folder is also created without group
  // or other permissions.
  if (auto code = copy_command(argc, argv)) return *code;
  ServerConfig config;
  try {
    if (!parse_arguments(argc, argv, config)) {
      std::cerr << kUsage;
      return 2;
    }
  } catch (const std::exception& e) {
    std::cerr << "error en la configuración del servidor de Trevanto: " << e.what() << "\n";
    return 2;
  }
  try {
    trevanto::server::RecruitmentServer server(config);
    int port = server.bind();
    running = &server;
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    std::signal(SIGHUP, on_hangup);
    const bool tls = config.tls_certificate.has_value();
    std::cout << "Trevanto: servidor en " << (tls ? "https" : "http") << "://" << config.host
              << ":" << port << "/\n"
              << std::flush;
    server.run();
  } catch (const std::exception& e) {
    std::cerr << "error al iniciar el servidor de Trevanto: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
