#pragma once

#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_server.hpp"

extern char** environ;

namespace trevanto::server::testing {

// A server program run as a child process on a data folder, so a test can kill it where a
// real machine would die. It talks to no AI provider: the key and address the environment
// may hold are replaced.
class ChildServer {
 public:
  ChildServer(const std::string& program, const std::filesystem::path& data_dir) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> env = {"TREVANTO_AI_BASE_URL=http://127.0.0.1:9"};
    for (char** e = environ; *e; ++e) {
      std::string_view v(*e);
      if (!v.starts_with("TREVANTO_") && !v.starts_with("OPENROUTER_")) env.emplace_back(v);
    }
    std::vector<std::string> args = {program, "--listen", "127.0.0.1:0", "--data",
                                     data_dir.string()};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, pointers(args).data(),
                         pointers(env).data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    out_ = out[0];
    if (rc != 0) throw std::runtime_error("no se pudo iniciar " + program);
    port_ = read_port();
  }
  ~ChildServer() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      wait();
    }
    close(out_);
  }

  int port() const { return port_; }

  void kill_now() {
    kill(pid_, SIGKILL);
    wait();
  }
  // Waits for the process to end; answers its wait status.
  int wait() {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status;
  }

  Reply call(const std::string& method, const std::string& path,
             const std::optional<nlohmann::json>& body = std::nullopt) const {
    return send_to(port_, method, path, body ? body->dump() : std::string(), token);
  }

  Reply upload(const std::string& file_name, const std::string& content,
               const std::vector<std::pair<std::string, std::string>>& fields) const {
    return form_to(port_, token, "/api/cv-files", file_name, content, fields);
  }

  // Registers the account on a new data folder, or signs it in on one that has it.
  void sign_in(const std::string& email = "ana@minera.pe") {
    const nlohmann::json who = {{"fullName", "Ana Torres"},
                                {"email", email},
                                {"password", "clave-segura-1"},
                                {"jobTitle", "Analista"}};
    Reply r = call("POST", "/api/auth/register", who);
    if (r.status != 200) r = call("POST", "/api/auth/login", who);
    token = r.body.value("accessToken", "");
    if (token.empty()) throw std::runtime_error("sin sesión: " + r.raw);
  }

  std::string token;

 private:
  static std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (auto& t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
  }

  // The program prints "…http://127.0.0.1:PORT/" once it listens.
  int read_port() {
    std::string line;
    char c = 0;
    while (line.find('\n') == std::string::npos) {
      ssize_t n = read(out_, &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw std::runtime_error("el servidor terminó sin escuchar: " + line);
      line += c;
    }
    auto colon = line.rfind(':');
    return std::stoi(line.substr(colon + 1));
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int port_ = 0;
};

}  // namespace trevanto::server::testing
