/*
 * Runs the program's single GTK window, whose WebKit view loads the embedded interface through a
 * custom URI scheme. That scheme also carries the page's bridge calls. run creates the data folder
 * and builds a Host that owns the store, the server and the services. make_context then registers
 * the scheme handler, and make_window creates the view, the dialogs and the Bridge, in that order,
 * because each needs the one before. on_scheme_request sends POSTs under the bridge prefix to
 * answer_bridge and everything else to the InterfaceServer; both paths end in finish. Store
 * changes are gathered into one delayed save, and one last save runs after the main loop ends.
 */
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "lib/bridge.hpp"
#include "lib/bridge_script.hpp"
#include "lib/file_commands.hpp"
#include "lib/host_store.hpp"
#include "lib/interface_server.hpp"
#include "platform/app.hpp"
#include "platform/gtk/gtk_services.hpp"
#include "platform/gtk/icon.hpp"

namespace trevanto::platform {

namespace {

// Failures that stop the window from opening; run_app prints their text after its own prefix.
class StartupError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Everything the window's lifetime needs, owned in one place.
struct Host {
  // The store callback, the save timer and the scheme handler all keep this Host's address, so it
  // must stay where it was built until the loop ends. The referenced AppConfig must outlive it.
  // store and server are initialised from config in declaration order, so config must stay
  // declared before them.
  explicit Host(const AppConfig& config)
      : config(config),
        store(config.data_folder, [this] { schedule_store_save(); }),
        server(config.assets, bridge_script(config.server_address),
               server_origin(config.server_address)) {}

  // Merges bursts of changes into one save: changes at 0, 50 and 150 ms arm a single 200 ms timer
  // and give one save.
  void schedule_store_save() {
    if (save_scheduled) return;
    save_scheduled = true;
    g_timeout_add(
        200,
        +[](gpointer data) -> gboolean {
          auto* host = static_cast<Host*>(data);
          // The flag is cleared before saving, so a change made during the save arms a new timer
          // instead of being lost.
          host->save_scheduled = false;
          host->save_store();
          return G_SOURCE_REMOVE;
        },
        this);
  }

  // Any exception from the store is swallowed, both here and in the final save after the main
  // loop.
  void save_store() {
    try {
      store.save_pending();
    } catch (const std::exception&) {
      // The values stay in memory for the run; the next change tries again.
    }
  }

  const AppConfig& config;
  HostStore store;
  InterfaceServer server;
  GioOpener opener;
  GioCertificateCheck certificates;
  ThreadRunner runner;
  // Both need the window or the dialogs, so make_window creates them; until then they are null.
  std::unique_ptr<GtkDialogs> dialogs;
  std::unique_ptr<Bridge> bridge;
  // The window's container holds the view; this pointer is only used to hand it to automation
  // sessions.
  GtkWidget* view = nullptr;
  bool save_scheduled = false;
};

// Returns an empty string both for a missing header and for null headers, so those cases look the
// same as an empty value.
std::string header_value(SoupMessageHeaders* headers, const char* name) {
  const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
  return value ? value : "";
}

void finish(WebKitURISchemeRequest* request, int status, const std::string& content_type,
            std::string body, const std::vector<std::pair<std::string, std::string>>& headers) {
  // The body moves to the heap and the GBytes free function deletes it. The stream reads the
  // string's bytes without a copy, and they live as long as the GBytes.
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), +[](gpointer p) { delete static_cast<std::string*>(p); },
      owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  // These headers replace the response's own, so the type goes in them as well.
  SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Content-Type is set here with replace, and the caller's headers are appended after it.
  soup_message_headers_replace(soup_headers, "Content-Type", content_type.c_str());
  for (const auto& [name, value] : headers) {
    soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, soup_headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // Only this function's own references are dropped; the response has already been handed to the
  // request.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

std::string read_body(WebKitURISchemeRequest* request) {
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  std::string body;
  if (!stream) return body;
  // Reads in 64 KiB chunks on the stack. A zero result (end) and a negative one (error) both end
  // the loop, keeping what was read so far.
  char buffer[1 << 16];
  for (;;) {
    const gssize n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr);
    if (n <= 0) break;
    body.append(buffer, static_cast<std::size_t>(n));
  }
  g_object_unref(stream);
  return body;
}

void answer_bridge(Host& host, WebKitURISchemeRequest* request, const std::string& command) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  // Only the page of this origin may reach the local computer.
  const std::string origin = header_value(headers, "Origin");
  // A request with no Origin header passes; only a present, different origin gets the 403.
  if (!origin.empty() && origin != kPageOrigin) {
    finish(request, 403, "text/plain; charset=utf-8", "Origen no permitido", {});
    return;
  }
  BridgeCall call;
  // The command is percent-decoded; when unescaping returns null, the raw text is used.
  gchar* decoded = g_uri_unescape_string(command.c_str(), nullptr);
  call.command = decoded ? decoded : command;
  g_free(decoded);
  // A prefix test, so "application/json; charset=utf-8" also counts as JSON.
  call.json_body = header_value(headers, "Content-Type").starts_with("application/json");
  call.body = read_body(request);
  if (headers) {
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char* name;
    const char* value;
    while (soup_message_headers_iter_next(&iter, &name, &value)) {
      call.headers.emplace_back(name, value);
    }
  }
  // The bridge may answer later, so the extra reference keeps the request alive until the callback
  // has finished it and dropped that reference.
  g_object_ref(request);
  host.bridge->call(call, [request](BridgeAnswer answer) {
    // json and bytes answers go out as 200, with their own content types; error answers go out as
    // 400 plain text.
    switch (answer.kind) {
      case BridgeAnswer::Kind::json:
        finish(request, 200, "application/json", std::move(answer.data), {});
        break;
      case BridgeAnswer::Kind::bytes:
        finish(request, 200, "application/octet-stream", std::move(answer.data), {});
        break;
      case BridgeAnswer::Kind::error:
        finish(request, 400, "text/plain; charset=utf-8", std::move(answer.data), {});
        break;
    }
    g_object_unref(request);
  });
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& host = *static_cast<Host*>(data);
  const std::string path = webkit_uri_scheme_request_get_path(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  // Only POST reaches the bridge; a GET under the same prefix falls through to the file server.
  if (method && std::string(method) == "POST" && path.starts_with(kBridgePathPrefix)) {
    answer_bridge(host, request, path.substr(kBridgePathPrefix.size()));
    return;
  }
  try {
    ServedFile file = host.server.serve(path);
    finish(request, file.status, file.content_type, std::move(file.body), file.headers);
  } catch (const std::exception& error) {
    finish(request, 500, "text/plain; charset=utf-8", error.what(), {});
  }
}

// Navigation stays inside the page's own origin, so no other page ever reaches the bridge.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  // Other decision types, such as responses, return FALSE and get WebKit's default handling.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // The trailing slash stops an origin that only begins with the same characters from passing the
  // prefix test.
  const std::string prefix = std::string(kPageOrigin) + "/";
  // New-window requests are always ignored; a link that leaves the origin is ignored too, so the
  // view stays on its page.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri &&
      std::string(uri).starts_with(prefix)) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

// The page is laid out for one fixed scale: Ctrl with the wheel must not zoom it.
gboolean on_scroll(GtkWidget*, GdkEventScroll* event, gpointer) {
  // TRUE consumes the event only while Ctrl is held; plain scrolling still reaches the page.
  return (event->state & GDK_CONTROL_MASK) ? TRUE : FALSE;
}

void on_zoom_changed(WebKitWebView* view, GParamSpec*, gpointer) {
  // Catches zoom changes made by other means, such as shortcuts. Setting 1.0 notifies again, but
  // then the check stops the cycle.
  if (webkit_web_view_get_zoom_level(view) != 1.0) webkit_web_view_set_zoom_level(view, 1.0);
}

// A WebDriver session drives the one window the program has: its view is the browsing
// context handed out, never a new one.
WebKitWebView* on_automation_view_requested(WebKitAutomationSession*, gpointer data) {
  return WEBKIT_WEB_VIEW(static_cast<Host*>(data)->view);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  const auto& identity = static_cast<Host*>(data)->config.identity;
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(identity.product_name).c_str());
  unsigned major = 0, minor = 0, micro = 0;
  // Parts missing from the version stay 0: "2.3" gives 2.3.0, and text with no leading number
  // gives 0.0.0.
  std::sscanf(std::string(identity.version).c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, static_cast<guint64>(major),
                                      static_cast<guint64>(minor), static_cast<guint64>(micro));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view_requested), data);
}

WebKitWebContext* make_context(Host& host) {
  const std::string data = (host.config.data_folder / "webview").string();
  const std::string cache = (host.config.data_folder / "webview-cache").string();
  // Cookies, storage and caches go under the data folder, so they persist between runs.
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  // The local reference is dropped once the context has been built on the manager.
  g_object_unref(manager);
  const std::string scheme(kPageScheme);
  // The context calls back with &host, so the Host must outlive the context; run releases the
  // context before the Host goes out of scope.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_scheme_request, &host,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Registering the scheme as secure and CORS-enabled lets the page treat its own origin as a
  // secure context.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  // Off unless the test suites ask: WebKit then refuses every automation session.
  if (host.config.automation_allowed) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &host);
  }
  return context;
}

GtkWidget* make_window(Host& host, WebKitWebContext* context) {
  const WindowSettings& settings = host.config.window;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  const std::string title(settings.title);
  gtk_window_set_title(GTK_WINDOW(window), title.c_str());
  gtk_widget_set_name(window, std::string(settings.label).c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), settings.width, settings.height);
  // Only the minimum size is hinted; the window can still grow freely.
  GdkGeometry hints{};
  hints.min_width = settings.min_width;
  hints.min_height = settings.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  if (GdkPixbuf* icon = load_app_icon()) {
    gtk_window_set_icon(GTK_WINDOW(window), icon);
    g_object_unref(icon);
  }

  // The automation flag is given at construction together with the context; a null result aborts
  // startup.
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "is-controlled-by-automation",
                                            host.config.automation_allowed, nullptr));
  if (!view) throw StartupError("no se pudo crear la vista web");
  host.view = view;
  WebKitSettings* web_settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
  // Developer tools are off, and scripts may not open windows on their own.
  webkit_settings_set_enable_developer_extras(web_settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(web_settings, FALSE);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "scroll-event", G_CALLBACK(on_scroll), nullptr);
  g_signal_connect(view, "notify::zoom-level", G_CALLBACK(on_zoom_changed), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);

  // The dialogs are modal on this window, and the Bridge holds a reference to them, so they must
  // be created first.
  host.dialogs = std::make_unique<GtkDialogs>(GTK_WINDOW(window));
  host.bridge = std::make_unique<Bridge>(
      BridgeServices{host.store, *host.dialogs, host.opener, host.runner, temp_open_folder(),
                     host.config.data_folder / "cv-digests.bin", host.config.server_address,
                     &host.certificates});

  // Closing the window ends gtk_main, and run then does its final save.
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  // The first page is the scheme origin plus the configured path.
  const std::string start = std::string(kPageOrigin) + host.config.start_path;
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), start.c_str());
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
  gtk_widget_grab_focus(view);
  return window;
}

int run(const AppConfig& config) {
  // Fails when no display can be opened; run_app turns the error into exit code 101.
  if (!gtk_init_check(nullptr, nullptr)) {
    throw StartupError("no se pudo abrir la pantalla (¿hay un escritorio gráfico disponible?)");
  }
  std::error_code ec;
  // Creating a folder that already exists leaves ec clear; only a real failure stops startup.
  std::filesystem::create_directories(config.data_folder, ec);
  if (ec) {
    throw StartupError("no se pudo crear la carpeta de datos " + config.data_folder.string() +
                       ": " + ec.message());
  }
  // These names are set before any window is built, so the window picks them up.
  g_set_prgname(std::string(config.identity.identifier).c_str());
  g_set_application_name(std::string(config.identity.product_name).c_str());

  Host host(config);
  WebKitWebContext* context = make_context(host);
  make_window(host, context);
  // Ending the desktop session must not lose a store change still waiting for its auto-save.
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    // Each of these signals ends the loop the way closing the window does, so the save after
    // gtk_main still runs.
    g_unix_signal_add(
        signal,
        +[](gpointer) -> gboolean {
          gtk_main_quit();
          return G_SOURCE_REMOVE;
        },
        nullptr);
  }
  gtk_main();
  // A change still waiting on its 200 ms timer when the loop ended is written here; that timer
  // never fires.
  host.save_store();
  g_object_unref(context);
  return 0;
}

}  // namespace

int run_app(const AppConfig& config) {
  // A bad server address is printed as given and exits with 2, before GTK is touched.
  if (!config.server_address_error.empty()) {
    std::fprintf(stderr, "%s\n", config.server_address_error.c_str());
    return 2;
  }
  // Any std::exception during startup or the run is printed with the prefix and gives exit code
  // 101.
  try {
    return run(config);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "error al iniciar Trevanto: %s\n", error.what());
    return 101;
  }
}

}  // namespace trevanto::platform
