/*
 * Turns one page call into one host action and one answer. Bridge::call finds the command by exact
 * name in a fixed table. Unless the command takes a raw body, it parses the body as a JSON object
 * of named arguments, then runs the handler with a Context that borrows the call, the services and
 * the arguments. Argument helpers throw CommandError naming the argument and the command, and the
 * call's try turns any exception into an error answer. Scans run on the blocking runner, and
 * dialogs and certificate checks answer later through callbacks, so those paths must copy what
 * they need and catch for themselves.
 */
#include "lib/bridge.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <exception>
#include <optional>

#include "cv_folder/digest_cache.hpp"
#include "cv_folder/folder_structure.hpp"
#include "cv_folder/scan.hpp"
#include "lib/command_error.hpp"
#include "lib/file_commands.hpp"
#include "lib/server_address.hpp"
#include "lib/text.hpp"

namespace trevanto {

namespace {

using json = nlohmann::json;
using Done = std::function<void(BridgeAnswer)>;

// Valid only during the synchronous part of one call: every field is a reference, so work that
// finishes later must copy what it needs.
struct Context {
  const BridgeCall& call;
  BridgeServices& services;
  const json& args;
};

// Example: a missing "path" for read_file_bytes gives "Argumento «path» ausente o no válido en el
// comando read_file_bytes: se esperaba un texto".
std::string arg_error(std::string_view name, std::string_view command, std::string_view expected) {
  return "Argumento «" + std::string(name) + "» ausente o no válido en el comando " +
         std::string(command) + ": se esperaba " + std::string(expected);
}

// A missing key and a wrong type fail the same way; null counts as a wrong type here, unlike in
// optional_arg.
const json& required(const Context& ctx, const char* name, json::value_t type,
                     std::string_view expected) {
  const auto found = ctx.args.find(name);
  if (found == ctx.args.end() || found->type() != type) {
    throw CommandError(arg_error(name, ctx.call.command, expected));
  }
  return *found;
}

std::string text_arg(const Context& ctx, const char* name) {
  return required(ctx, name, json::value_t::string, "un texto").get<std::string>();
}

// Absent or null gives the fallback; any type other than `type` is an error. Example: {"multiple":
// null} yields false, while {"multiple": "yes"} throws.
template <typename T>
T optional_arg(const Context& ctx, const char* name, json::value_t type, std::string_view expected,
               T fallback) {
  const auto found = ctx.args.find(name);
  if (found == ctx.args.end() || found->is_null()) return fallback;
  if (found->type() != type) throw CommandError(arg_error(name, ctx.call.command, expected));
  return found->get<T>();
}

// Each item must be an array of exactly two strings, so ["A"], ["A",1] and ["A","B","C"] all fail;
// an empty list gives no pairs.
std::vector<std::pair<std::string, std::string>> folder_pairs(const Context& ctx) {
  const json& list = required(ctx, "folders", json::value_t::array, "una lista de pares de textos");
  std::vector<std::pair<std::string, std::string>> pairs;
  pairs.reserve(list.size());
  for (const auto& pair : list) {
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
      throw CommandError(arg_error("folders", ctx.call.command, "una lista de pares de textos"));
    }
    pairs.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
  }
  return pairs;
}

std::vector<DialogFilter> dialog_filters(const Context& ctx) {
  const auto found = ctx.args.find("filters");
  std::vector<DialogFilter> filters;
  if (found == ctx.args.end() || found->is_null()) return filters;
  const auto bad = [&] {
    return CommandError(
        arg_error("filters", ctx.call.command, "una lista de filtros con nombre y extensiones"));
  };
  if (!found->is_array()) throw bad();
  for (const auto& item : *found) {
    // contains is checked before item["name"] because nlohmann's const operator[] requires the key
    // to exist.
    if (!item.is_object() || !item.contains("name") || !item["name"].is_string() ||
        !item.contains("extensions") || !item["extensions"].is_array()) {
      throw bad();
    }
    DialogFilter filter{item["name"].get<std::string>(), {}};
    for (const auto& ext : item["extensions"]) {
      if (!ext.is_string()) throw bad();
      filter.extensions.push_back(ext.get<std::string>());
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

void answer_null(const Done& done) {
  done(BridgeAnswer::of_json(nullptr));
}

// The root is read before the runner is used, so a bad argument fails without scheduling any work.
void scan_cv_folder(Context& ctx, Done done) {
  const std::string root = text_arg(ctx, "root");
  // The lambda copies the root and the cache path because it may run after this call's Context is
  // gone. It catches its own exceptions because Bridge::call's try no longer surrounds it.
  ctx.services.blocking.run(
      [root, cache = ctx.services.digest_cache] {
        try {
          // Made before the scan looks at any file: its stamp must not be later than what
          // it vouches for.
          std::optional<cv_folder::DigestCache> digests;
          // An empty cache path means scanning without digests: the scan gets nullptr.
          if (!cache.empty()) digests.emplace(cache);
          return BridgeAnswer::of_json_text(cv_folder::to_json_text(
              cv_folder::scan_cv_folder(root, digests ? &*digests : nullptr)));
        } catch (const std::exception& error) {
          return BridgeAnswer::of_error(error.what());
        }
      },
      std::move(done));
}

// Runs on the calling thread, unlike the scan, and answers the number the folder step returns.
void create_folder_structure(Context& ctx, Done done) {
  const std::string root = text_arg(ctx, "root");
  const auto pairs = folder_pairs(ctx);
  done(BridgeAnswer::of_json(cv_folder::create_folder_structure(root, pairs)));
}

void read_file_bytes_command(Context& ctx, Done done) {
  done(BridgeAnswer::of_bytes(read_file_bytes(text_arg(ctx, "path"))));
}

void save_file_command(Context& ctx, Done done) {
  // The path header is read before the body, so a call lacking both reports the header.
  const std::string path = header_text(ctx.call, "x-path");
  save_file(path, body_bytes(ctx.call));
  answer_null(done);
}

void open_temp_file_command(Context& ctx, Done done) {
  // The name passes temp_file_name before the body is read, so a disallowed name fails even when
  // the body is also invalid.
  const std::string name = temp_file_name(header_text(ctx.call, "x-file-name"));
  const std::string bytes = body_bytes(ctx.call);
  const std::string written =
      open_temp_file(name, bytes, ctx.services.opener, ctx.services.temp_folder);
  done(BridgeAnswer::of_json(written));
}

void open_path_command(Context& ctx, Done done) {
  open_path(text_arg(ctx, "path"), ctx.services.opener);
  answer_null(done);
}

void store_load(Context& ctx, Done done) {
  ctx.services.store.load(text_arg(ctx, "name"));
  answer_null(done);
}

void store_get(Context& ctx, Done done) {
  const auto value = ctx.services.store.get(text_arg(ctx, "name"), text_arg(ctx, "key"));
  // present is sent apart from value so that a stored null ({"present":true,"value":null}) is told
  // apart from a missing key.
  json answer = {{"present", value.has_value()}};
  if (value) answer["value"] = *value;
  done(BridgeAnswer::of_json(answer));
}

void store_set(Context& ctx, Done done) {
  const std::string name = text_arg(ctx, "name");
  const std::string key = text_arg(ctx, "key");
  const auto value = ctx.args.find("value");
  // A missing value is stored as null rather than rejected.
  ctx.services.store.set(name, key, value == ctx.args.end() ? json(nullptr) : *value);
  answer_null(done);
}

void store_delete(Context& ctx, Done done) {
  ctx.services.store.remove(text_arg(ctx, "name"), text_arg(ctx, "key"));
  answer_null(done);
}

void store_save(Context& ctx, Done done) {
  ctx.services.store.save(text_arg(ctx, "name"));
  answer_null(done);
}

void dialog_open(Context& ctx, Done done) {
  OpenDialogOptions options;
  options.title = optional_arg<std::string>(ctx, "title", json::value_t::string, "un texto", "");
  options.directory =
      optional_arg<bool>(ctx, "directory", json::value_t::boolean, "verdadero o falso", false);
  options.multiple =
      optional_arg<bool>(ctx, "multiple", json::value_t::boolean, "verdadero o falso", false);
  options.default_path =
      optional_arg<std::string>(ctx, "defaultPath", json::value_t::string, "un texto", "");
  options.filters = dialog_filters(ctx);
  // Copied out because the dialog may answer after options and ctx are gone.
  const bool multiple = options.multiple;
  ctx.services.dialogs.open(options, [done, multiple](std::vector<std::string> paths) {
    // Cancel (no paths) answers null. Otherwise the answer is an array when multiple was asked
    // for, and only the first path when it was not.
    if (paths.empty()) return done(BridgeAnswer::of_json(nullptr));
    json answer = multiple ? json(paths) : json(paths.front());
    done(BridgeAnswer::of_json(answer));
  });
}

void dialog_save(Context& ctx, Done done) {
  SaveDialogOptions options;
  options.title = optional_arg<std::string>(ctx, "title", json::value_t::string, "un texto", "");
  options.default_path =
      optional_arg<std::string>(ctx, "defaultPath", json::value_t::string, "un texto", "");
  options.filters = dialog_filters(ctx);
  ctx.services.dialogs.save(options, [done](std::optional<std::string> path) {
    // A cancelled save answers null.
    done(BridgeAnswer::of_json(path ? json(*path) : json(nullptr)));
  });
}

// Asked by the page when the server cannot be reached, so that a certificate this computer
// does not trust is told apart from a server that is down. It checks the deployment's own
// server only: the page cannot point it anywhere else.
void server_certificate(Context& ctx, Done done) {
  const std::string& address = ctx.services.server_address;
  // Only an https origin is checked; otherwise, or when no checker is configured, the answer is
  // {"tls": false} at once.
  const bool tls = server_origin(address).starts_with("https://");
  if (!tls || !ctx.services.certificates) return done(BridgeAnswer::of_json({{"tls", false}}));
  ctx.services.certificates->check(address, [done](CertificateVerdict verdict) {
    done(BridgeAnswer::of_json({{"tls", true},
                                {"reached", verdict.reached},
                                {"trusted", verdict.trusted},
                                {"problem", verdict.problem}}));
  });
}

struct Command {
  std::string_view name;
  void (*run)(Context&, Done);
  // Commands with takes_body skip named_args and read their inputs through header_text and
  // body_bytes.
  bool takes_body = false;  // inputs come as a body plus headers, not as named arguments
};

// Searched linearly by exact, case-sensitive name; save_file and open_temp_file are the only
// entries that take a body.
constexpr std::array kCommands = {
    Command{"scan_cv_folder", scan_cv_folder},
    Command{"create_folder_structure", create_folder_structure},
    Command{"read_file_bytes", read_file_bytes_command},
    Command{"save_file", save_file_command, true},
    Command{"open_temp_file", open_temp_file_command, true},
    Command{"open_path", open_path_command},
    Command{"store.load", store_load},
    Command{"store.get", store_get},
    Command{"store.set", store_set},
    Command{"store.delete", store_delete},
    Command{"store.save", store_save},
    Command{"dialog.open", dialog_open},
    Command{"dialog.save", dialog_save},
    Command{"server_certificate", server_certificate},
};

json named_args(const BridgeCall& call) {
  // A raw or empty body gives no arguments. Invalid JSON parses to a discarded value, which is not
  // an object, so it fails with the same message as an array or a number.
  if (!call.json_body || call.body.empty()) return json::object();
  auto parsed = json::parse(call.body, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object()) {
    throw CommandError("Argumentos no válidos para el comando " + call.command +
                       ": se esperaba un objeto JSON");
  }
  return parsed;
}

// Decodes only complete %XX triples of hex digits; anything else stays literal. Example: "a%20b"
// gives "a b", while "%zz%4" and a trailing "%2" are kept as they are.
std::string percent_decode(std::string_view text) {
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      // Can produce any byte, including bytes above 0x7F, which is why header_text converts to
      // valid UTF-8 afterwards.
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// ASCII case-insensitive comparison. Characters go through unsigned char because std::tolower on a
// negative char is undefined.
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::string header_text(const BridgeCall& call, std::string_view name) {
  // The first header with a matching name wins.
  const auto found =
      std::find_if(call.headers.begin(), call.headers.end(),
                   [&](const auto& header) { return same_name(header.first, name); });
  if (found == call.headers.end()) {
    throw CommandError("Falta el encabezado " + std::string(name));
  }
  const std::string& value = found->second;
  // Checked on the raw value before decoding, so non-ASCII text such as "Peña" must arrive
  // percent-encoded.
  const bool visible = std::all_of(value.begin(), value.end(),
                                   [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
  if (!visible) {
    throw CommandError("El encabezado " + std::string(name) +
                       " tiene caracteres que no se pueden convertir a texto");
  }
  // Example: "Pe%C3%B1a%2Fs.pdf" becomes "Peña/s.pdf", and a lone %FF becomes a replacement
  // character.
  return to_valid_utf8(percent_decode(value));
}

std::string body_bytes(const BridgeCall& call) {
  // A raw body passes through untouched, NUL and high bytes included.
  if (!call.json_body) return call.body;
  const auto parsed = json::parse(call.body, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_array()) throw CommandError("Cuerpo inválido");
  std::string bytes;
  bytes.reserve(parsed.size());
  for (const auto& item : parsed) {
    // The range is checked as long long before narrowing to int, so 256, -1, 1.5 and strings are
    // rejected. Example: [80,75] gives "PK".
    if (!item.is_number_integer() || item.get<long long>() < 0 || item.get<long long>() > 255) {
      throw CommandError("Cuerpo inválido");
    }
    bytes += static_cast<char>(item.get<int>());
  }
  return bytes;
}

void Bridge::call(const BridgeCall& call, std::function<void(BridgeAnswer)> done) {
  const auto command = std::find_if(kCommands.begin(), kCommands.end(),
                                    [&](const Command& c) { return c.name == call.command; });
  if (command == kCommands.end()) {
    // Answered before the try, with the page-supplied name made valid UTF-8.
    return done(BridgeAnswer::of_error("Comando desconocido: " + to_valid_utf8(call.command)));
  }
  try {
    // Body commands get an empty argument object; their body is left for body_bytes.
    const json args = command->takes_body ? json::object() : named_args(call);
    Context ctx{call, services_, args};
    command->run(ctx, done);
  } catch (const std::exception& error) {
    done(BridgeAnswer::of_error(error.what()));
  }
}

}  // namespace trevanto
