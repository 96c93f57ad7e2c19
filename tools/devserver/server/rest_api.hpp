#pragma once
// The account server's REST calls under "/api/v1/", the browser sign-in page, "/healthz", the release
// files under "/downloads/" and, when enabled, the test endpoints under "/test/". Bodies are JSON; every
// refusal is an object {"error": text} with "retry_after_secs" where waiting helps. The sign-in calls live
// in rest_sign_in.cpp, the rest in rest_api.cpp.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/fwd.hpp>

#include "core/runtime/error.hpp"
#include "tools/devserver/server/email_codes.hpp"
#include "tools/devserver/server/fault_hooks.hpp"
#include "tools/devserver/server/http_types.hpp"
#include "tools/devserver/server/password_hasher.hpp"
#include "tools/devserver/server/presence_view.hpp"
#include "tools/devserver/server/store.hpp"
#include "tools/devserver/server/throttle.hpp"
#include "tools/devserver/server/web_sign_in.hpp"

namespace boost::urls {
class url_view;
}

namespace zv::devserver {

// How hard the sign-in calls are to abuse. A client is a peer IP address. Failed logins lock out the
// pair of client and address, so that a stranger's guesses never lock the owner out; a client is also
// limited in its failures over all addresses and in its sign-in calls of any outcome.
struct SignInLimits {
  Throttle::Limits failed_logins{5, 600, 60};     // per client and address
  Throttle::Limits client_failures{20, 600, 600};  // per client: failed logins and wrong codes
  Throttle::Limits client_calls{60, 60, 60};       // per client: logins, registrations, codes, web flows
};

struct RestConfig {
  bool email_verification = true;  // registration needs a code from send-code
  bool test_endpoints = false;     // serve "/test/..." (codes, fault hooks, revocation)
  std::string release_dir;         // served under "/downloads/"; empty = none
  std::int64_t token_ttl_secs = 30 * 24 * 3600;
  SignInLimits limits;
};

class RestApi {
 public:
  // `now_unix` is the wall clock in seconds; tests pass a manual one.
  RestApi(Store& store, PresenceView& presence, FaultHooks& faults, PasswordHasher& hasher, RestConfig config,
          std::function<std::int64_t()> now_unix);

  // Answers one request; logs nothing of it (bodies and headers carry passwords and tokens). `base_url`
  // is the scheme and authority that the client used ("http://host:port"), for the addresses the answers
  // carry. Runs on the server's thread; only password hashing leaves it.
  boost::asio::awaitable<HttpResponse> handle(HttpRequest request, std::string base_url);

  // The owner of the Bearer token in an Authorization header value; none for a missing, unknown or
  // expired token.
  Result<std::optional<TokenOwner>> authenticate(std::string_view authorization);

  // Forgets expired sign-in flows, codes and throttle entries; the server calls it on a timer.
  void sweep();

 private:
  struct SignIn {
    std::string body;  // the sign-in answer record
    std::optional<Uuid> device_id;
  };
  // The calls that answer at once: all but the sign-in calls.
  HttpResponse route(const HttpRequest& request, const boost::urls::url_view& url);

  // ---- rest_sign_in.cpp. The coroutines take their arguments by value, as they outlive the caller's.
  boost::asio::awaitable<HttpResponse> sign_in_call(HttpRequest request, std::string call, std::string base_url);
  // A refusal when `client` has used up its sign-in calls or failures; counts the call.
  std::optional<HttpResponse> limit_client(const std::string& client);
  void record_failure(const std::string& client);
  Result<std::optional<Uuid>> resolve_device(const Uuid& user_id, const std::optional<Uuid>& requested);
  Result<SignIn> sign_in(const Account& account, const std::optional<Uuid>& requested_device);
  static HttpResponse auth_answer(const Result<SignIn>& auth);
  HttpResponse send_code(const boost::json::object& body, const std::string& client);
  boost::asio::awaitable<HttpResponse> register_account(boost::json::object body, std::string client);
  boost::asio::awaitable<HttpResponse> login(boost::json::object body, std::string client);
  HttpResponse logout(const HttpRequest& request);
  HttpResponse web_init(const boost::json::object& body, std::string_view base_url, const std::string& client);
  HttpResponse web_poll(const boost::json::object& body);
  HttpResponse web_exchange(const boost::json::object& body);
  HttpResponse authorize_page(const boost::urls::url_view& url, const std::string& client);

  // ---- rest_api.cpp
  HttpResponse rename_device(const TokenOwner& owner, const Uuid& device_id, const boost::json::object& body);
  HttpResponse delete_device(const TokenOwner& owner, const Uuid& device_id);
  HttpResponse analytics(const TokenOwner& owner, const HttpRequest& request, std::string_view kind);
  HttpResponse voice_settings(const TokenOwner& owner, const HttpRequest& request);
  HttpResponse release_file(std::string_view name);
  HttpResponse test_endpoint(const HttpRequest& request, const boost::urls::url_view& url, std::string_view name);

  Store& store_;
  PresenceView& presence_;
  FaultHooks& faults_;
  PasswordHasher& hasher_;
  RestConfig config_;
  std::function<std::int64_t()> now_;
  Throttle failed_logins_;
  Throttle client_failures_;
  Throttle client_calls_;
  EmailCodes codes_;
  WebSignIn web_;
};

}  // namespace zv::devserver
