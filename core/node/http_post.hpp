#pragma once
// A small blocking HTTP client for the node's own calls to the account server: POST with a JSON body, one total
// time-out that covers connecting, sending and reading the answer, and optionally a fixed name resolution that
// maps one host name to one address. TLS is verified against the system's trust store (or a given file) and the
// host name.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/runtime/error.hpp"

namespace zv::node {

struct HttpResponse {
  long status = 0;
  std::string body;
};

// One host name answered with one address, on one port, instead of asking the resolver.
struct FixedResolution {
  std::string host;
  std::uint16_t port = 0;
  std::string address;
};

struct HttpClientSettings {
  std::chrono::milliseconds total_timeout{10'000};
  // PEM file of trust anchors used instead of the system store; empty for the system store.
  std::string ca_file;
  std::optional<FixedResolution> resolve;
};

// Bodies larger than this are refused as a transport error rather than held in memory.
inline constexpr std::size_t kMaxResponseBody = 1 << 20;

class HttpClient {
 public:
  // Fails when the HTTP library cannot be set up.
  static Result<std::shared_ptr<const HttpClient>> create(HttpClientSettings settings);

  // Posts body with Content-Type "application/json" and nothing else. Any HTTP answer, whatever its status, is a
  // response; a failure before an answer (an address the client cannot use, resolution, connection, TLS, the
  // time-out, an oversized body) is an error holding the library's description. Blocks the calling thread;
  // several calls may run at once.
  Result<HttpResponse> post_json(const std::string& url, const std::string& body) const;

  const HttpClientSettings& settings() const { return settings_; }

 private:
  explicit HttpClient(HttpClientSettings settings) : settings_(std::move(settings)) {}
  HttpClientSettings settings_;
};

}  // namespace zv::node
