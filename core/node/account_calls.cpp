#include "core/node/account_calls.hpp"

#include <array>

#include <boost/asio/ip/address_v4.hpp>

#include "core/messages/json_record.hpp"
#include "core/node/url_parts.hpp"
#include "core/runtime/text.hpp"

namespace zv::node {
namespace {

// Services that resolve "<IPv4 address>.<domain>" to that address.
constexpr std::array<std::string_view, 2> kWildcardDnsSuffixes = {".nip.io", ".sslip.io"};

// A non-2xx body that names its error.
struct ErrorBody {
  std::optional<std::string> error;
};

constexpr auto json_descriptor(messages::json::Tag<ErrorBody>) {
  using namespace messages::json;
  return record<ErrorBody>("ErrorBody", field("error", &ErrorBody::error));
}

std::string with_context(std::string_view address, const Error& cause) {
  return "连接 " + std::string(address) + " 失败: " + cause.message;
}

}  // namespace

std::string auth_request_address(std::string_view server, std::string_view path) {
  std::string_view base = text::trim(server);
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return std::string(base) + std::string(path);
}

std::optional<std::string> extract_wildcard_dns_ipv4(std::string_view host) {
  const std::string name = text::ascii_lower(text::trim(host));
  for (std::string_view suffix : kWildcardDnsSuffixes) {
    if (!name.ends_with(suffix)) continue;
    std::string address = name.substr(0, name.size() - suffix.size());
    for (char& c : address) {
      if (c == '-') c = '.';
    }
    // Four decimal numbers 0 to 255 without leading zeros, separated by dots.
    boost::system::error_code not_ipv4;
    boost::asio::ip::make_address_v4(address, not_ipv4);
    if (not_ipv4) return std::nullopt;
    return address;
  }
  return std::nullopt;
}

std::optional<FixedResolution> wildcard_dns_retry(std::string_view request_address) {
  auto url = split_url(request_address);
  if (!url || url->scheme != "https" || !url->host_is_name) return std::nullopt;
  auto address = extract_wildcard_dns_ipv4(url->host);
  if (!address) return std::nullopt;
  return FixedResolution{url->host, url->port.value_or(443), std::move(*address)};
}

std::string shown_server_text(std::string_view text) {
  const std::string cleaned = text::strip_controls(text::utf8_lossy(text));
  return std::string(text::take_chars(cleaned, kShownServerTextChars));
}

Result<messages::AuthResponse> read_auth_response(const HttpResponse& response, std::string_view failure_message) {
  if (response.status >= 200 && response.status <= 299) {
    auto auth = messages::read_auth_response(response.body);
    if (!auth) return fail("error decoding response body: " + auth.error().message);
    return auth;
  }
  if (auto named = messages::json::decode<ErrorBody>(response.body); named && named->error) {
    return fail(shown_server_text(*named->error));
  }
  return fail(std::string(failure_message) + " (HTTP " + std::to_string(response.status) +
              "): " + shown_server_text(response.body));
}

Result<messages::AuthResponse> post_auth_request(const HttpClient& shared, std::string_view server,
                                                 std::string_view path, const std::string& body,
                                                 std::string_view failure_message) {
  const std::string address = auth_request_address(server, path);
  auto first = shared.post_json(address, body);
  if (first) return read_auth_response(*first, failure_message);
  const Error first_error{with_context(address, first.error())};

  auto target = wildcard_dns_retry(address);
  if (!target) return std::unexpected(first_error);
  HttpClientSettings settings = shared.settings();
  settings.total_timeout = kRetryTimeout;
  settings.resolve = std::move(*target);
  auto retry_client = HttpClient::create(std::move(settings));
  if (!retry_client) return std::unexpected(first_error);
  auto second = (*retry_client)->post_json(address, body);
  if (!second) return std::unexpected(first_error);
  return read_auth_response(*second, failure_message);
}

std::string auth_result_json(const Result<messages::AuthResponse>& result) {
  std::string out;
  messages::json::Writer w(out);
  w.begin_object();
  if (result) {
    w.key("data");
    messages::write_auth_response_generic(w, *result);
    w.key("ok");
    w.boolean(true);
  } else {
    w.key("error");
    w.string(result.error().message);
    w.key("ok");
    w.boolean(false);
  }
  w.end_object();
  return out;
}

}  // namespace zv::node
