/*
 * Talks to an AI provider's HTTP JSON API through libcurl: it lists the models offered for free
 * and asks a model for a chat completion. Every request goes through exchange, which sends the
 * bearer key and gathers the body and two rate-limit headers. json_or_fail then turns a 429, any
 * other non-2xx status or a non-JSON body into a ProviderError of a matching kind. The key is
 * removed from every text the provider sends back, once from the raw body and again after JSON
 * parsing. The model list is cached for five minutes behind a mutex.
 */
#include "ai/provider.hpp"

#include <curl/curl.h>

#include <charconv>
#include <memory>

#include "ai/classification.hpp"
#include "base/clock.hpp"
#include "base/text.hpp"

namespace trevanto::server::ai {

namespace {

using nlohmann::json;
using Clock = std::chrono::system_clock;

constexpr auto kModelsKeptFor = std::chrono::minutes(5);
// Timeouts are seconds for a whole transfer; the error cap counts bytes of the provider's message.
constexpr long kModelsTimeout = 20;
constexpr long kChatTimeout = 120;
constexpr size_t kMaxShownError = 200;

// Free means a string made only of '0' and '.', such as "0" or "0.0000", or a number equal to
// zero. An empty string, a missing price (null) or any other value is not free.
bool is_zero_price(const json& price) {
  if (price.is_string()) {
    const auto& s = price.get_ref<const std::string&>();
    return !s.empty() && s.find_first_not_of("0.") == std::string::npos;
  }
  return price.is_number() && price.get<double>() == 0.0;
}

// The whole string must be a number: "30" parses, "30s" does not.
std::optional<double> number_in(const std::string& text) {
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// X-RateLimit-Reset comes as epoch milliseconds (or seconds); Retry-After as seconds to wait.
Clock::time_point retry_time(const std::optional<std::string>& reset,
                             const std::optional<std::string>& retry_after) {
  const auto now = server::now();
  std::optional<Clock::time_point> at;
  if (auto v = reset ? number_in(*reset) : std::nullopt) {
    // Values above 1e11 are taken as milliseconds; smaller ones are taken as seconds and scaled. A
    // Retry-After of "2.5" waits 2500 ms.
    auto ms = static_cast<int64_t>(*v > 1e11 ? *v : *v * 1000);
    at = Clock::time_point(std::chrono::milliseconds(ms));
  } else if (auto s = retry_after ? number_in(*retry_after) : std::nullopt) {
    at = now + std::chrono::milliseconds(static_cast<int64_t>(*s * 1000));
  }
  // When neither header parses, or the time is already past, the retry is set one minute from now.
  if (!at || *at <= now) return now + std::chrono::minutes(1);
  return *at;
}

// libcurl's write callback: the returned count must equal the bytes given, or libcurl aborts the
// transfer.
size_t append_body(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

struct HeaderSink {
  std::optional<std::string> reset, retry_after;
};

// Called once per header line. Names are compared lower-cased, and values are trimmed of blanks
// and the trailing CR LF; a repeated header keeps its last value.
size_t read_header(char* data, size_t size, size_t count, void* out) {
  std::string line(data, size * count);
  auto colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = lower_ascii(line.substr(0, colon));
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    value.erase(value.find_last_not_of(" \t\r\n") + 1);
    auto* sink = static_cast<HeaderSink*>(out);
    if (name == "x-ratelimit-reset") sink->reset = value;
    if (name == "retry-after") sink->retry_after = value;
  }
  return size * count;
}

// Returns the provider's own words from error.message, or from error when that is a string; any
// other body gives an empty string, including one that is not JSON.
std::string provider_message(const std::string& body) {
  auto j = json::parse(body, nullptr, false);
  std::string text;
  if (j.is_object() && j.contains("error")) {
    const json& e = j["error"];
    text = e.is_object() && e.contains("message") && e["message"].is_string()
               ? e["message"].get<std::string>()
           : e.is_string() ? e.get<std::string>()
                           : std::string();
  }
  return text;
}

}  // namespace

// Keeps entries with a string id whose prompt and completion prices are both zero. The id stands
// in for the name until a name string is given. The context length is kept only when it is an
// integer.
std::vector<AiModel> free_models(const json& answer) {
  std::vector<AiModel> list;
  if (!answer.is_object() || !answer.contains("data") || !answer["data"].is_array()) return list;
  for (const json& m : answer["data"]) {
    if (!m.is_object() || !m.contains("id") || !m["id"].is_string()) continue;
    const json pricing = m.value("pricing", json::object());
    if (!pricing.is_object() || !is_zero_price(pricing.value("prompt", json())) ||
        !is_zero_price(pricing.value("completion", json()))) {
      continue;
    }
    AiModel model{m["id"].get<std::string>(), m["id"].get<std::string>(), std::nullopt};
    if (m.contains("name") && m["name"].is_string()) model.name = m["name"].get<std::string>();
    if (m.contains("context_length") && m["context_length"].is_number_integer()) {
      model.context_length = m["context_length"].get<int64_t>();
    }
    list.push_back(std::move(model));
  }
  return list;
}

std::string answer_content(const json& answer) {
  if (answer.is_object() && answer.contains("choices") && answer["choices"].is_array() &&
      !answer["choices"].empty()) {
    // Only the first choice is read; a missing or non-string content is treated as a malformed
    // answer.
    const json& choice = answer["choices"][0];
    if (choice.is_object() && choice.contains("message") && choice["message"].is_object()) {
      const json& content = choice["message"].value("content", json());
      if (content.is_string()) return content.get<std::string>();
    }
  }
  throw ProviderError(ProviderError::Kind::malformed,
                      "la respuesta del proveedor no trae el texto del modelo");
}

// Trailing slashes are trimmed so that base_ and a path such as "/models" join with exactly one
// slash. libcurl's global state is initialised before any handle is made.
Provider::Provider(const ServerConfig& config)
    : base_(config.ai_base_url), key_(config.ai_api_key) {
  while (!base_.empty() && base_.back() == '/') base_.pop_back();
  curl_global_init(CURL_GLOBAL_DEFAULT);
}

// Uses a fresh easy handle on each call, released with its header list on every path, including
// the throws. NOSIGNAL keeps libcurl's timeouts from using signals, which matters when requests
// run on several threads. A transfer failure throws unreachable; HTTP error statuses come back in
// the reply for json_or_fail to judge.
Provider::HttpReply Provider::exchange(const std::string& path, const std::string* post_body,
                                       long timeout_s) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) throw ProviderError(ProviderError::Kind::unreachable, "no se pudo iniciar libcurl");
  const std::string url = base_ + path;
  // Without a key the header is still sent, with an empty token.
  const std::string auth = "Authorization: Bearer " + key_.value_or("");
  curl_slist* headers = curl_slist_append(nullptr, auth.c_str());
  headers = curl_slist_append(headers, "Content-Type: application/json");
  headers = curl_slist_append(headers, "Accept: application/json");
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(headers,
                                                                          curl_slist_free_all);
  HttpReply reply;
  HeaderSink sink;
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 10L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, timeout_s);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, read_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &sink);
  if (post_body) {
    // libcurl reads the body from the caller's string during curl_easy_perform without copying it,
    // so `post_body` must outlive that call, which it does here.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, post_body->c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post_body->size()));
  }
  CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) {
    throw ProviderError(
        ProviderError::Kind::unreachable,
        std::string("no se pudo conectar con el proveedor de IA (") + curl_easy_strerror(rc) + ")");
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.status);
  // Every text taken from the provider (a model's words, a model list, an error) starts as
  // this body.
  reply.body = without_key(std::move(reply.body));
  reply.reset = sink.reset;
  reply.retry_after = sink.retry_after;
  return reply;
}

// A provider may echo what it was sent; the key must not travel on in its words.
std::string Provider::without_key(std::string text) const {
  // An empty key would match at every position and could never be replaced away, so both no key
  // and an empty key leave the text as it is. Every occurrence of the key becomes "***".
  if (!key_ || key_->empty()) return text;
  for (size_t at; (at = text.find(*key_)) != std::string::npos;)
    text.replace(at, key_->size(), "***");
  return text;
}

json Provider::json_or_fail(const HttpReply& reply) {
  // A 429 is checked first so that its retry time travels with the error.
  if (reply.status == 429) {
    throw ProviderError(ProviderError::Kind::rate_limited,
                        "el proveedor de IA alcanzó su límite de consultas",
                        retry_time(reply.reset, reply.retry_after));
  }
  if (reply.status < 200 || reply.status >= 300) {
    // The provider's message is scrubbed of the key, then cut to kMaxShownError bytes with an
    // ellipsis.
    std::string said = without_key(provider_message(reply.body));
    if (said.size() > kMaxShownError) said = said.substr(0, kMaxShownError) + "…";
    throw ProviderError(ProviderError::Kind::status, "el proveedor de IA respondió con error " +
                                                         std::to_string(reply.status) +
                                                         (said.empty() ? "" : ": " + said));
  }
  json j = json::parse(reply.body, nullptr, false);
  if (j.is_discarded()) {
    throw ProviderError(ProviderError::Kind::malformed, "la respuesta del proveedor no es JSON");
  }
  return j;
}

std::vector<AiModel> Provider::models() {
  // Without a key no request is made and the list is empty. The lock is held across the request,
  // so concurrent callers wait for one fetch instead of each sending their own. An empty list is
  // never served from the cache and is fetched again on the next call.
  if (!key_) return {};
  std::lock_guard lock(cache_mutex_);
  const auto now = server::now();
  // A list from a moment the clock has since gone back before is stale too.
  if (!cached_.empty() && now >= cached_at_ && now - cached_at_ < kModelsKeptFor) return cached_;
  json answer = json_or_fail(exchange("/models", nullptr, kModelsTimeout));
  // Scrubbed before free_models copies names and ids out of the answer.
  scrub(answer);
  cached_ = free_models(answer);
  cached_at_ = now;
  return cached_;
}

// The strings of `j`, whatever their depth, without the key.
void Provider::scrub(json& j) const {
  // Iterating an object visits its values, so object keys are left as sent.
  if (j.is_string()) {
    j = without_key(j.get<std::string>());
  } else if (j.is_structured()) {
    for (auto& item : j) scrub(item);
  }
}

std::string Provider::chat(const std::string& model, const json& messages) {
  const std::string body =
      json{{"model", model}, {"messages", messages}, {"response_format", {{"type", "json_object"}}}}
          .dump(-1, ' ', false, json::error_handler_t::replace);
  std::string text =
      without_key(answer_content(json_or_fail(exchange("/chat/completions", &body, kChatTimeout))));
  // The model's text is JSON, where the key may hide behind escapes ("\u0073k-…") until
  // it is read.
  if (!key_ || key_->empty()) return text;
  // The text is rewritten only when the parsed answer, dumped again, reveals the key. In that case
  // the scrubbed JSON is returned re-serialised, without any code fence; otherwise the model's
  // text is returned unchanged.
  json read = json::parse(unfenced(text), nullptr, false);
  if (read.is_discarded() ||
      read.dump(-1, ' ', false, json::error_handler_t::replace).find(*key_) == std::string::npos) {
    return text;
  }
  scrub(read);
  return read.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace trevanto::server::ai
