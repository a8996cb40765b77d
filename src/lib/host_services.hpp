#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace trevanto {

// The system's default handler for files and folders. Throws std::runtime_error with
// the handler's own description when it cannot open `path`.
class Opener {
 public:
  virtual ~Opener() = default;
  virtual void open(const std::string& path) = 0;
};

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct OpenDialogOptions {
  std::string title;
  bool directory = false;
  bool multiple = false;
  std::vector<DialogFilter> filters;
  std::string default_path;
};

struct SaveDialogOptions {
  std::string title;
  std::string default_path;
  std::vector<DialogFilter> filters;
};

// Native file dialogs. Each answers once through its callback, on the main thread;
// an empty list or nullopt means the user cancelled.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual void open(const OpenDialogOptions& options,
                    std::function<void(std::vector<std::string>)> done) = 0;
  virtual void save(const SaveDialogOptions& options,
                    std::function<void(std::optional<std::string>)> done) = 0;
};

// What this computer makes of the TLS certificate of an https server, as its web view would.
struct CertificateVerdict {
  bool reached = false;  // a TLS handshake took place; false when nothing answered
  bool trusted = false;
  std::string problem;   // why it is not trusted, in the user's words
};

class CertificateCheck {
 public:
  virtual ~CertificateCheck() = default;
  // Answers once, on the main thread.
  virtual void check(const std::string& address, std::function<void(CertificateVerdict)> done) = 0;
};

}  // namespace trevanto
