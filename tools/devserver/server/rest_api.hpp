#pragma once
// The account server's REST calls under "/api/v1/", the browser sign-in page, "/healthz", the release
// files under "/downloads/" and, when enabled, the test endpoints under "/test/". Bodies are JSON; every
// refusal is an object {"error": text} with "retry_after_secs" where waiting helps.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/fwd.hpp>

#include "core/runtime/error.hpp"
#include "tools/devserver/server/fault_hooks.hpp"
#include "tools/devserver/server/http_types.hpp"
#include "tools/devserver/server/login_throttle.hpp"
#include "tools/devserver/server/presence_view.hpp"
#include "tools/devserver/server/registration_codes.hpp"
#include "tools/devserver/server/store.hpp"
#include "tools/devserver/server/web_sign_in.hpp"

namespace boost::urls {
class url_view;
}

namespace zv::devserver {

struct RestConfig {
  bool email_verification = true;  // registration needs a code from send-code
  bool test_endpoints = false;     // serve "/test/..." (codes, fault hooks, revocation)
  std::string release_dir;         // served under "/downloads/"; empty = none
  std::int64_t token_ttl_secs = 30 * 24 * 3600;
};

class RestApi {
 public:
  // `now_unix` is the wall clock in seconds; tests pass a manual one.
  RestApi(Store& store, PresenceView& presence, FaultHooks& faults, RestConfig config,
          std::function<std::int64_t()> now_unix);

  // Answers one request; logs nothing (bodies and headers carry passwords and tokens). `base_url` is the scheme and authority that the client used ("http://host:port"),
  // for the addresses the answers carry.
  HttpResponse handle(const HttpRequest& request, std::string_view base_url);

  // The owner of the Bearer token in an Authorization header value; none for a missing, unknown or
  // expired token.
  Result<std::optional<TokenOwner>> authenticate(std::string_view authorization);

 private:
  struct SignIn {
    std::string body;  // the sign-in answer record
    std::optional<Uuid> device_id;
  };
  Result<std::optional<Uuid>> resolve_device(const Uuid& user_id, const std::optional<Uuid>& requested);
  Result<SignIn> sign_in(const Account& account, const std::optional<Uuid>& requested_device);
  static HttpResponse auth_answer(const Result<SignIn>& auth);
  HttpResponse send_code(const boost::json::object& body);
  HttpResponse register_account(const boost::json::object& body);
  HttpResponse login(const boost::json::object& body);
  HttpResponse logout(const HttpRequest& request);
  HttpResponse web_init(const boost::json::object& body, std::string_view base_url);
  HttpResponse web_poll(const boost::json::object& body);
  HttpResponse web_exchange(const boost::json::object& body);
  HttpResponse authorize_page(const boost::urls::url_view& url);
  HttpResponse rename_device(const TokenOwner& owner, const Uuid& device_id, const boost::json::object& body);
  HttpResponse delete_device(const TokenOwner& owner, const Uuid& device_id);
  HttpResponse analytics(const TokenOwner& owner, const HttpRequest& request, std::string_view kind);
  HttpResponse voice_settings(const TokenOwner& owner, const HttpRequest& request);
  HttpResponse release_file(std::string_view name);
  HttpResponse test_endpoint(const HttpRequest& request, const boost::urls::url_view& url, std::string_view name);

  Store& store_;
  PresenceView& presence_;
  FaultHooks& faults_;
  RestConfig config_;
  std::function<std::int64_t()> now_;
  LoginThrottle throttle_;
  RegistrationCodes codes_;
  WebSignIn web_;
};

}  // namespace zv::devserver
