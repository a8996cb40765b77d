#pragma once

#include <gtk/gtk.h>

#include "lib/bridge.hpp"
#include "lib/host_services.hpp"

namespace trevanto::platform {

// GTK file choosers, modal on the main window.
class GtkDialogs : public Dialogs {
 public:
  explicit GtkDialogs(GtkWindow* parent) : parent_(parent) {}
  void open(const OpenDialogOptions& options,
            std::function<void(std::vector<std::string>)> done) override;
  void save(const SaveDialogOptions& options,
            std::function<void(std::optional<std::string>)> done) override;

 private:
  GtkWindow* parent_;
};

// The desktop's default handler for a file or folder.
class GioOpener : public Opener {
 public:
  void open(const std::string& path) override;
};

// A TLS handshake through GIO, whose TLS backend and trust store are the web view's own, so
// its verdict is the one the page's requests met.
class GioCertificateCheck : public CertificateCheck {
 public:
  void check(const std::string& address, std::function<void(CertificateVerdict)> done) override;
};

// One thread per blocking call; the answer is handed back on the main loop.
class ThreadRunner : public BlockingRunner {
 public:
  void run(std::function<BridgeAnswer()> work, std::function<void(BridgeAnswer)> done) override;
};

}  // namespace trevanto::platform
