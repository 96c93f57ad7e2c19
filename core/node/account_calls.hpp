#pragma once
// The node's own calls to the account server's sign-in API ("/api/v1/auth/login", "/api/v1/auth/register"):
// how the request address is formed, how an answer becomes an AuthResponse or an error text, the one second
// attempt for host names of public wildcard-DNS services, and the JSON result text of the C interface.
#include <optional>
#include <string>
#include <string_view>

#include "core/messages/device_records.hpp"
#include "core/node/http_post.hpp"
#include "core/runtime/error.hpp"

namespace zv::node {

inline constexpr std::string_view kLoginPath = "/api/v1/auth/login";
inline constexpr std::string_view kRegisterPath = "/api/v1/auth/register";
inline constexpr std::string_view kLoginFailed = "登录失败";
inline constexpr std::string_view kRegisterFailed = "注册失败";
// The second attempt's own total time-out.
inline constexpr std::chrono::milliseconds kRetryTimeout{8'000};
// A server's text shown to the user keeps at most this many characters.
inline constexpr std::size_t kShownServerTextChars = 300;

// server without surrounding white space and trailing "/", immediately followed by path; no scheme is added.
std::string auth_request_address(std::string_view server, std::string_view path);

// The IPv4 address that a host name of a public wildcard-DNS service embeds ("203-0-113-7.nip.io" and
// "203.0.113.7.sslip.io" give "203.0.113.7"); none for any other name, also one with a label before the address.
std::optional<std::string> extract_wildcard_dns_ipv4(std::string_view host);

// Where the second attempt goes for a request address whose first attempt failed before an answer: only for an
// absolute "https" URL (any letter case) whose host embeds an address; the URL's port or 443.
std::optional<FixedResolution> wildcard_dns_retry(std::string_view request_address);

// A text from the server as the user may see it: invalid UTF-8 replaced, control characters removed, cut to
// kShownServerTextChars characters.
std::string shown_server_text(std::string_view text);

// A 2xx answer read as AuthResponse; any other status gives the server's "error" string when the body is an
// object holding one, else "{failure_message} (HTTP {status}): {body}".
Result<messages::AuthResponse> read_auth_response(const HttpResponse& response, std::string_view failure_message);

// Posts body to server + path over shared; when that fails before an answer, tries once more as
// wildcard_dns_retry allows, over a client of its own with shared's settings and kRetryTimeout. Blocks.
Result<messages::AuthResponse> post_auth_request(const HttpClient& shared, std::string_view server,
                                                 std::string_view path, const std::string& body,
                                                 std::string_view failure_message);

// The C result: {"data":{AuthResponse, keys sorted},"ok":true} or {"error":text,"ok":false}.
std::string auth_result_json(const Result<messages::AuthResponse>& result);

}  // namespace zv::node
