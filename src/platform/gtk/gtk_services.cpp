/*
 * Builds the host services on GTK and GIO: file dialogs, opening paths with the desktop's default
 * handler, a TLS certificate probe, and a runner for blocking work. Each asynchronous service puts
 * its completion callback in a heap record and passes it as GLib user data. The GLib callback that
 * finishes the job takes the record back into a unique_ptr and frees it. So callers get their
 * answers from GLib callbacks: ThreadRunner's results go through the main loop, and not on its
 * worker thread.
 */
#include "platform/gtk/gtk_services.hpp"

#include <memory>
#include <stdexcept>
#include <thread>

namespace trevanto::platform {

namespace {

void add_filters(GtkFileChooser* chooser, const std::vector<DialogFilter>& filters) {
  for (const auto& filter : filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const auto& ext : filter.extensions) {
      // GTK patterns are case-sensitive; "*.[pP][dD][fF]" matches every spelling.
      std::string pattern = "*.";
      // Letters become two-case brackets; other characters are copied, so "tar.gz" becomes
      // "*.[tT][aA][rR].[gG][zZ]".
      for (const unsigned char c : ext) {
        if (g_ascii_isalpha(c)) {
          pattern += '[';
          pattern += static_cast<char>(g_ascii_tolower(c));
          pattern += static_cast<char>(g_ascii_toupper(c));
          pattern += ']';
        } else {
          pattern += static_cast<char>(c);
        }
      }
      // An extension of "*" matches every name; the built pattern would be "*.*", which needs a
      // dot.
      gtk_file_filter_add_pattern(gtk_filter, ext == "*" ? "*" : pattern.c_str());
    }
    gtk_file_chooser_add_filter(chooser, gtk_filter);
  }
}

std::vector<std::string> chosen_paths(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  // The caller owns the list and its strings, so each string is freed after being copied.
  // Cancelling or choosing nothing gives an empty vector.
  GSList* files = gtk_file_chooser_get_filenames(chooser);
  for (GSList* item = files; item; item = item->next) {
    paths.emplace_back(static_cast<char*>(item->data));
    g_free(item->data);
  }
  g_slist_free(files);
  return paths;
}

template <typename Done>
void run_async(GtkFileChooserNative* dialog, Done done,
               void (*deliver)(GtkFileChooser*, gint, Done&)) {
  // deliver is a plain function pointer, so only captureless lambdas fit; the completion state
  // travels in done.
  struct Pending {
    Done done;
    void (*deliver)(GtkFileChooser*, gint, Done&);
  };
  auto* pending = new Pending{std::move(done), deliver};
  g_signal_connect(dialog, "response",
                   G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                     // The record is freed after delivery, and the dialog's own reference from
                     // gtk_file_chooser_native_new is dropped here too.
                     std::unique_ptr<Pending> p(static_cast<Pending*>(data));
                     p->deliver(GTK_FILE_CHOOSER(d), response, p->done);
                     g_object_unref(d);
                   }),
                   pending);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// Shared by the handshake handler and on_connected: the first writes the rejection flags and the
// second reads them.
struct PendingCheck {
  std::function<void(CertificateVerdict)> done;
  GTlsCertificateFlags flags = static_cast<GTlsCertificateFlags>(0);
};

// The first reason that applies, most telling first.
std::string certificate_problem(GTlsCertificateFlags flags) {
  // The table is scanned in order, so UNKNOWN_CA together with EXPIRED reports the unknown
  // authority. Zero or unlisted flags give the generic text.
  static constexpr std::pair<GTlsCertificateFlags, const char*> kReasons[] = {
      {G_TLS_CERTIFICATE_UNKNOWN_CA, "lo firmó una autoridad que este equipo no reconoce"},
      {G_TLS_CERTIFICATE_BAD_IDENTITY, "fue emitido para otro nombre de servidor"},
      {G_TLS_CERTIFICATE_EXPIRED, "venció"},
      {G_TLS_CERTIFICATE_NOT_ACTIVATED, "todavía no es válido"},
      {G_TLS_CERTIFICATE_REVOKED, "fue revocado"},
      {G_TLS_CERTIFICATE_INSECURE, "usa un algoritmo inseguro"},
  };
  for (const auto& [flag, reason] : kReasons) {
    if (flags & flag) return reason;
  }
  return "no es válido";
}

void on_client_event(GSocketClient*, GSocketClientEvent event, GSocketConnectable*,
                     GIOStream* connection, gpointer data) {
  // The handler is attached only when a TLS handshake begins, on the connection GIO is about to
  // check.
  if (event != G_SOCKET_CLIENT_TLS_HANDSHAKING || !G_IS_TLS_CONNECTION(connection)) return;
  // Refuses what the system does not trust, as the web view does, noting why.
  g_signal_connect(connection, "accept-certificate",
                   G_CALLBACK(+[](GTlsConnection*, GTlsCertificate*, GTlsCertificateFlags errors,
                                  gpointer pending) -> gboolean {
                     static_cast<PendingCheck*>(pending)->flags = errors;
                     // FALSE refuses the certificate; the recorded flags later explain why the
                     // connection failed.
                     return FALSE;
                   }),
                   data);
}

void on_connected(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingCheck> pending(static_cast<PendingCheck*>(data));
  GError* error = nullptr;
  GSocketConnection* connection =
      g_socket_client_connect_to_uri_finish(G_SOCKET_CLIENT(source), result, &error);
  CertificateVerdict verdict;
  // Outcomes: a connection means reached and trusted. Recorded flags give reached with the first
  // listed problem. Any other TLS error gives reached with GIO's message. Other failures, such as
  // DNS errors or timeouts, leave the verdict at its defaults.
  if (connection) {
    verdict.reached = true;
    verdict.trusted = true;
    g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
    g_object_unref(connection);
  } else if (pending->flags != 0) {
    verdict.reached = true;
    verdict.problem = certificate_problem(pending->flags);
  } else if (error && error->domain == G_TLS_ERROR) {
    verdict.reached = true;
    verdict.problem = error->message;
  }
  if (error) g_error_free(error);
  // The event handler is detached before the record is freed, and the client reference taken in
  // check is released.
  g_signal_handlers_disconnect_by_func(source, reinterpret_cast<gpointer>(on_client_event),
                                       pending.get());
  g_object_unref(source);
  pending->done(std::move(verdict));
}

}  // namespace

void GioCertificateCheck::check(const std::string& address,
                                std::function<void(CertificateVerdict)> done) {
  auto* pending = new PendingCheck{std::move(done)};
  GSocketClient* client = g_socket_client_new();
  // With TLS on and an 8-second timeout, every check ends in on_connected, which frees the record
  // and the client.
  g_socket_client_set_tls(client, TRUE);
  g_socket_client_set_timeout(client, 8);
  g_signal_connect(client, "event", G_CALLBACK(on_client_event), pending);
  // 443 is the port used when the address names none.
  g_socket_client_connect_to_uri_async(client, address.c_str(), 443, nullptr, on_connected,
                                       pending);
}

void GtkDialogs::open(const OpenDialogOptions& options,
                      std::function<void(std::vector<std::string>)> done) {
  const auto action =
      options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  const char* title = options.title.empty() ? (options.directory ? "Elegir carpeta" : "Abrir")
                                            : options.title.c_str();
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(title, parent_, action, "_Aceptar", "_Cancelar");
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, options.multiple);
  // Filters apply only to file choosers, not to folder choosers.
  if (!options.directory) add_filters(chooser, options.filters);
  if (!options.default_path.empty()) {
    gtk_file_chooser_set_current_folder(chooser, options.default_path.c_str());
  } else if (options.directory) {
    // Left alone, GTK opens a folder chooser on its recent files, where no folder is listed.
    gtk_file_chooser_set_current_folder(chooser, g_get_home_dir());
  }
  using Done = std::function<void(std::vector<std::string>)>;
  run_async<Done>(dialog, std::move(done), [](GtkFileChooser* c, gint response, Done& d) {
    d(response == GTK_RESPONSE_ACCEPT ? chosen_paths(c) : std::vector<std::string>{});
  });
}

void GtkDialogs::save(const SaveDialogOptions& options,
                      std::function<void(std::optional<std::string>)> done) {
  const char* title = options.title.empty() ? "Guardar" : options.title.c_str();
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title, parent_, GTK_FILE_CHOOSER_ACTION_SAVE, "_Guardar", "_Cancelar");
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  // GTK asks the user before an existing file is replaced.
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  add_filters(chooser, options.filters);
  if (!options.default_path.empty()) {
    gchar* folder = g_path_get_dirname(options.default_path.c_str());
    gchar* name = g_path_get_basename(options.default_path.c_str());
    // A bare name such as "informe.pdf" sets only the suggested name. An absolute path also moves
    // the dialog to its folder.
    if (g_path_is_absolute(options.default_path.c_str())) {
      gtk_file_chooser_set_current_folder(chooser, folder);
    }
    gtk_file_chooser_set_current_name(chooser, name);
    g_free(folder);
    g_free(name);
  }
  using Done = std::function<void(std::optional<std::string>)>;
  run_async<Done>(dialog, std::move(done), [](GtkFileChooser* c, gint response, Done& d) {
    // A cancelled dialog, or an accepted one with no local filename, gives std::nullopt.
    if (response != GTK_RESPONSE_ACCEPT) return d(std::nullopt);
    gchar* path = gtk_file_chooser_get_filename(c);
    std::optional<std::string> chosen;
    if (path) chosen = path;
    g_free(path);
    d(chosen);
  });
}

void GioOpener::open(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  GError* error = nullptr;
  // The query fails for a path that does not exist, and its error is then thrown without launching
  // anything.
  GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_TYPE, G_FILE_QUERY_INFO_NONE,
                                      nullptr, &error);
  if (info) g_object_unref(info);
  gchar* uri = g_file_get_uri(file);
  g_object_unref(file);
  // Launching runs only if the query succeeded; either error is thrown as a runtime_error with
  // GIO's message.
  if (!error) g_app_info_launch_default_for_uri(uri, nullptr, &error);
  g_free(uri);
  if (error) {
    const std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error(message);
  }
}

void ThreadRunner::run(std::function<BridgeAnswer()> work, std::function<void(BridgeAnswer)> done) {
  struct Delivery {
    std::function<void(BridgeAnswer)> done;
    BridgeAnswer answer;
  };
  // Each call gets its own detached thread, so work runs off the main loop and any number of calls
  // can overlap.
  std::thread([work = std::move(work), done = std::move(done)]() mutable {
    auto* delivery = new Delivery{std::move(done), work()};
    // The answer and callback are boxed and queued as an idle source, so done runs in the main
    // loop, and the box is freed there.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        +[](gpointer data) -> gboolean {
          std::unique_ptr<Delivery> d(static_cast<Delivery*>(data));
          d->done(std::move(d->answer));
          return G_SOURCE_REMOVE;
        },
        delivery, nullptr);
  }).detach();
}

}  // namespace trevanto::platform
