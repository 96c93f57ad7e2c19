#include "core/node/http_post.hpp"

#include <curl/curl.h>

#include <mutex>

namespace zv::node {
namespace {

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct BodySink {
  std::string body;
  bool overflow = false;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  const std::size_t bytes = size * count;
  if (sink->body.size() + bytes > kMaxResponseBody) {
    sink->overflow = true;
    return 0;  // makes the transfer fail with a write error
  }
  sink->body.append(data, bytes);
  return bytes;
}

Status global_init() {
  static std::once_flag once;
  static CURLcode result = CURLE_OK;
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (result != CURLE_OK) return fail(std::string("HTTP client setup failed: ") + curl_easy_strerror(result));
  return {};
}

// The library's short text for code, then its detailed message when it gave one.
std::string describe(CURLcode code, const char* detail) {
  std::string text = curl_easy_strerror(code);
  if (detail[0] != '\0') text += std::string(": ") + detail;
  return text;
}

}  // namespace

Result<std::shared_ptr<const HttpClient>> HttpClient::create(HttpClientSettings settings) {
  if (auto ready = global_init(); !ready) return std::unexpected(ready.error());
  return std::shared_ptr<const HttpClient>(new HttpClient(std::move(settings)));
}

Result<HttpResponse> HttpClient::post_json(const std::string& url, const std::string& body) const {
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return fail("HTTP client setup failed");
  CURL* h = easy.get();
  char detail[CURL_ERROR_SIZE] = {0};
  BodySink sink;

  std::unique_ptr<curl_slist, ListDeleter> headers(curl_slist_append(nullptr, "Content-Type: application/json"));
  std::unique_ptr<curl_slist, ListDeleter> resolve;
  if (settings_.resolve) {
    const auto& r = *settings_.resolve;
    const std::string entry = r.host + ":" + std::to_string(r.port) + ":" + r.address;
    resolve.reset(curl_slist_append(nullptr, entry.c_str()));
  }
  if (!headers || (settings_.resolve && !resolve)) return fail("HTTP client setup failed");

  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(settings_.total_timeout.count()));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  if (!settings_.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, settings_.ca_file.c_str());
  if (resolve) curl_easy_setopt(h, CURLOPT_RESOLVE, resolve.get());

  const CURLcode done = curl_easy_perform(h);
  if (sink.overflow) return fail("response body larger than " + std::to_string(kMaxResponseBody) + " bytes");
  if (done != CURLE_OK) return fail(describe(done, detail));
  HttpResponse response;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  response.body = std::move(sink.body);
  return response;
}

}  // namespace zv::node
