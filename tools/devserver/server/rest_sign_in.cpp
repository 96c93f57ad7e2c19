// The sign-in calls of the REST API: registration with an e-mailed code, login, logout and the browser
// sign-in (its flow, its poll, its code exchange and the page that stands in for the outside provider).
#include <spdlog/spdlog.h>

#include <algorithm>
#include <boost/json.hpp>
#include <boost/url.hpp>

#include "core/runtime/text.hpp"
#include "core/runtime/trace.hpp"
#include "tools/devserver/server/rest_api.hpp"
#include "tools/devserver/server/rest_support.hpp"
#include "tools/devserver/server/secrets.hpp"

namespace zv::devserver {
namespace {

namespace asio = boost::asio;
namespace bj = boost::json;

constexpr std::string_view kCallback = "zvremote://auth/apple";
constexpr std::int64_t kBusyRetrySecs = 1;
constexpr std::int64_t kFlowsFullRetrySecs = 60;
constexpr std::size_t kMaxStateChars = 128;
// An e-mail address shows whole in the log (it is the client's text, escaped there).
constexpr std::size_t kLoggedAddressMax = 254;

HttpResponse busy() { return error_response(503, "server busy, try again shortly", kBusyRetrySecs); }

bool is_hex(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  });
}

// The key of the failed-login lock: one client guessing one address.
std::string pair_key(std::string_view client, std::string_view email_key) {
  return std::string(client) + '\n' + std::string(email_key);
}

// The page of the browser sign-in: first the address, then the code that was mailed to it.
HttpResponse sign_in_page(unsigned status, std::string_view flow, std::string_view email, std::string_view name,
                          std::string_view message, bool ask_code) {
  std::string body =
      "<!doctype html><html><head><meta charset=\"utf-8\"><title>Sign in</title></head><body>"
      "<h1>Development sign-in</h1>";
  if (!message.empty()) body += "<p>" + html_escape(message) + "</p>";
  body += "<form method=\"get\" action=\"/auth/apple/authorize\"><input type=\"hidden\" name=\"flow\" value=\"" +
          html_escape(flow) + "\">";
  if (ask_code) {
    body += "<input type=\"hidden\" name=\"email\" value=\"" + html_escape(email) +
            "\"><input type=\"hidden\" name=\"name\" value=\"" + html_escape(name) +
            "\"><p><label>Code sent to " + html_escape(email) +
            " <input name=\"code\" inputmode=\"numeric\" autocomplete=\"one-time-code\" required></label></p>"
            "<button name=\"decision\" value=\"allow\">Allow</button> ";
  } else {
    body += "<p><label>E-mail <input name=\"email\" type=\"email\" required value=\"" + html_escape(email) +
            "\"></label></p><p><label>Name <input name=\"name\" value=\"" + html_escape(name) +
            "\"></label></p><button name=\"decision\" value=\"send_code\">Send code</button> ";
  }
  body += "<button name=\"decision\" value=\"cancel\" formnovalidate>Cancel</button></form></body></html>";
  return html_page(status, std::move(body));
}

}  // namespace

std::optional<HttpResponse> RestApi::limit_client(const std::string& client) {
  const std::int64_t now = now_();
  if (const auto wait = client_failures_.retry_after(client, now)) {
    return error_response(429, "too many failed attempts from this client, try again later", *wait);
  }
  if (const auto wait = client_calls_.retry_after(client, now)) {
    return error_response(429, "too many sign-in requests, try again later", *wait);
  }
  client_calls_.record(client, now);
  return std::nullopt;
}

void RestApi::record_failure(const std::string& client) { client_failures_.record(client, now_()); }

Result<std::optional<Uuid>> RestApi::resolve_device(const Uuid& user_id, const std::optional<Uuid>& requested) {
  if (!requested || requested->is_nil()) return std::optional<Uuid>();
  auto stored = store_.device(*requested);
  if (!stored) return std::unexpected(stored.error());
  Uuid device = *requested;
  // A device identifier already bound to another account is not taken over: this sign-in gets its own.
  if (*stored && (*stored)->user_id != user_id) device = Uuid::new_v4();
  if (auto st = store_.claim_device(user_id, device); !st) return std::unexpected(st.error());
  return std::optional<Uuid>(device);
}

Result<RestApi::SignIn> RestApi::sign_in(const Account& account, const std::optional<Uuid>& requested_device) {
  auto device = resolve_device(account.user_id, requested_device);
  if (!device) return std::unexpected(device.error());
  const std::string token = new_access_token();
  const std::int64_t expires = now_() + config_.token_ttl_secs;
  if (auto st = store_.add_token(token_digest(token), account.user_id, *device, expires); !st) {
    return std::unexpected(st.error());
  }
  bj::object o;
  o["access_token"] = token;
  o["token_expires_at_unix"] = expires;
  o["user_id"] = account.user_id.to_string();
  o["email"] = account.email;
  o["display_name"] = account.display_name;
  if (*device) o["device_id"] = (*device)->to_string();
  spdlog::info("signed in account {} on device {}", account.user_id.to_string(),
               *device ? (*device)->to_string() : "(none)");
  return SignIn{bj::serialize(o), *device};
}

HttpResponse RestApi::auth_answer(const Result<SignIn>& auth) {
  if (!auth) return internal_error(auth.error());
  return json_text_response(200, auth->body);
}

asio::awaitable<HttpResponse> RestApi::sign_in_call(HttpRequest request, std::string call, std::string base_url) {
  if (request.method != "POST") co_return error_response(405, "method not allowed");
  auto body = parse_object(request.body);
  if (!body) co_return error_response(400, "body must be a JSON object");
  if (call == "auth/register") co_return co_await register_account(std::move(*body), request.client);
  if (call == "auth/login") co_return co_await login(std::move(*body), request.client);
  if (call == "auth/register/send-code") co_return send_code(*body, request.client);
  if (call == "auth/apple/web/init") co_return web_init(*body, base_url, request.client);
  if (call == "auth/apple/web/poll") co_return web_poll(*body);
  if (call == "auth/apple/exchange") co_return web_exchange(*body);
  co_return error_response(404, "not found");
}

HttpResponse RestApi::send_code(const bj::object& body, const std::string& client) {
  const auto email = string_member(body, "email");
  if (!email || !plausible_email(text::trim(*email))) return error_response(400, "invalid email address");
  if (auto refused = limit_client(client)) return std::move(*refused);
  const std::string key = email_key(*email);
  const auto issued = codes_.issue(key, now_());
  if (const auto* wait = std::get_if<EmailCodes::CoolingDown>(&issued)) {
    return error_response(429, "a code was sent recently, wait before asking again", wait->retry_after_secs);
  }
  // The development server mails nothing: the code goes to its log for the developer (and tests).
  spdlog::info("registration code for {}: {}", runtime::trace::received(key, kLoggedAddressMax),
               std::get<EmailCodes::Issued>(issued).code);
  return json_response(200, bj::object{{"sent", true},
                                       {"expires_in_secs", EmailCodes::kValidSecs},
                                       {"cooldown_secs", EmailCodes::kCooldownSecs}});
}

asio::awaitable<HttpResponse> RestApi::register_account(bj::object body, std::string client) {
  const auto email = string_member(body, "email");
  const auto password = string_member(body, "password");
  if (!email || !plausible_email(text::trim(*email))) co_return error_response(400, "invalid email address");
  if (!password || password->size() < 8 || password->size() > 128) {
    co_return error_response(400, "password must be 8 to 128 characters");
  }
  if (auto refused = limit_client(client)) co_return std::move(*refused);
  const std::string key = email_key(*email);
  auto existing = store_.find_account(key);
  if (!existing) co_return internal_error(existing.error());
  if (*existing) co_return error_response(409, "email already registered");
  // Checked before the code is used up, which a refused hash would otherwise lose.
  if (hasher_.full()) co_return busy();
  if (config_.email_verification) {
    const auto code = string_member(body, "verification_code").value_or("");
    if (!codes_.consume(key, text::trim(code), now_())) {
      record_failure(client);
      co_return error_response(400, "invalid or expired verification code");
    }
  }
  const auto hash = co_await hasher_.hash(*password);
  if (!hash) co_return busy();
  std::string name(text::trim(string_member(body, "display_name").value_or("")));
  if (name.empty()) name = key.substr(0, key.find('@'));
  auto created = store_.create_account(*email, name, *hash);
  if (!created) co_return internal_error(created.error());
  if (!*created) co_return error_response(409, "email already registered");
  spdlog::info("registered account {}", (*created)->user_id.to_string());
  co_return auth_answer(sign_in(**created, uuid_member(body, "device_id")));
}

asio::awaitable<HttpResponse> RestApi::login(bj::object body, std::string client) {
  const auto email = string_member(body, "email");
  const auto password = string_member(body, "password");
  if (!email || !password) co_return error_response(400, "email and password are required");
  if (auto refused = limit_client(client)) co_return std::move(*refused);
  const std::string key = email_key(*email);
  const std::string pair = pair_key(client, key);
  if (const auto wait = failed_logins_.retry_after(pair, now_())) {
    co_return error_response(429, "too many failed logins, try again later", *wait);
  }
  auto found = store_.find_account(key);
  if (!found) co_return internal_error(found.error());
  // An unknown address, or an account without a password, is checked against the decoy: every wrong
  // answer takes as long as any other.
  const bool has_password = *found && !(*found)->second.empty();
  // A named string: g++ 12 copies the temporary of a conditional expression into a coroutine bytewise.
  std::string stored = has_password ? (*found)->second : decoy_password_hash();
  const auto ok = co_await hasher_.verify(*password, std::move(stored));
  if (!ok) co_return busy();
  if (!has_password || !*ok) {
    failed_logins_.record(pair, now_());
    record_failure(client);
    co_return error_response(401, "invalid email or password");
  }
  failed_logins_.clear(pair);
  co_return auth_answer(sign_in((*found)->first, uuid_member(body, "device_id")));
}

HttpResponse RestApi::logout(const HttpRequest& request) {
  if (const auto token = bearer_token(request.authorization)) {
    const std::string digest = token_digest(*token);
    if (auto st = store_.remove_token(digest); !st) return internal_error(st.error());
    presence_.token_revoked(digest);
  }
  return ok_response();
}

HttpResponse RestApi::web_init(const bj::object& body, std::string_view base_url, const std::string& client) {
  if (auto refused = limit_client(client)) return std::move(*refused);
  // The app's state value comes back in the callback address: only letters, digits, "-" and "_", kept short.
  const std::string state = string_member(body, "state").value_or("");
  const bool plain_state = state.size() <= kMaxStateChars && std::all_of(state.begin(), state.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
  });
  if (!plain_state) return error_response(400, "state must be up to 128 letters, digits, '-' or '_'");
  const auto started = web_.start(uuid_member(body, "device_id"), now_(), state);
  if (!started) return error_response(429, "too many sign-in flows in progress, try again later", kFlowsFullRetrySecs);
  return json_response(200, bj::object{{"poll_token", started->poll_token},
                                       {"authorize_url", std::string(base_url) + "/auth/apple/authorize?flow=" +
                                                             started->flow_id}});
}

HttpResponse RestApi::web_poll(const bj::object& body) {
  const auto token = string_member(body, "poll_token");
  const auto view = token ? web_.poll(*token, now_()) : std::nullopt;
  if (!view) return error_response(404, "unknown poll token");
  bj::object o;
  switch (view->status) {
    case WebSignIn::Status::pending: {
      o["status"] = "pending";
      HttpResponse r = json_response(200, o);
      r.hold = true;
      return r;
    }
    case WebSignIn::Status::completed:
      o["status"] = "completed";
      o["auth"] = bj::parse(view->auth_json);
      break;
    case WebSignIn::Status::failed:
      o["status"] = "failed";
      o["error_code"] = view->error_code;
      break;
    case WebSignIn::Status::expired:
      o["status"] = "expired";
      break;
  }
  return json_response(200, o);
}

HttpResponse RestApi::web_exchange(const bj::object& body) {
  const auto code = string_member(body, "code");
  const auto grant = code ? web_.exchange(*code, now_()) : std::nullopt;
  if (!grant) return error_response(401, "invalid or expired authorization code");
  auto account = store_.account(grant->user_id);
  if (!account) return internal_error(account.error());
  if (!*account) return error_response(401, "invalid or expired authorization code");
  const auto requested = uuid_member(body, "device_id");
  return auth_answer(sign_in(**account, requested ? requested : grant->device_id));
}

// Stands in for the outside provider, honestly: it vouches for an address only once the person has
// shown that they read its mail, with the code sent to it. Without that, anyone who knew an address
// could take over the account registered under it.
HttpResponse RestApi::authorize_page(const boost::urls::url_view& url, const std::string& client) {
  const std::string flow = query_param(url, "flow").value_or("");
  const std::string decision = query_param(url, "decision").value_or("");
  const auto device = is_hex(flow) ? web_.pending_device(flow, now_()) : std::nullopt;
  if (!device) return redirect(std::string(kCallback) + "?error=expired");
  const std::string state = web_.state_of(flow);
  const std::string with_state = state.empty() ? std::string() : "&state=" + state;
  if (decision == "cancel") {
    web_.fail(flow, "user_cancelled_authorize");
    return redirect(std::string(kCallback) + "?error=user_cancelled_authorize" + with_state);
  }
  const std::string email(text::trim(query_param(url, "email").value_or("")));
  const std::string name(text::trim(query_param(url, "name").value_or("")));
  if (decision != "send_code" && decision != "allow") return sign_in_page(200, flow, email, name, "", false);
  if (!plausible_email(email)) return sign_in_page(400, flow, email, name, "Enter a valid e-mail address.", false);
  if (auto refused = limit_client(client)) {
    return sign_in_page(refused->status, flow, email, name, "Too many attempts; try again later.", false);
  }
  const std::string key = email_key(email);
  if (decision == "send_code") {
    const auto issued = codes_.issue(key, now_());
    if (const auto* wait = std::get_if<EmailCodes::CoolingDown>(&issued)) {
      return sign_in_page(429, flow, email, name,
                          "A code was sent recently: use it, or ask again in " +
                              std::to_string(wait->retry_after_secs) + " s.",
                          true);
    }
    spdlog::info("sign-in code for {}: {}", runtime::trace::received(key, kLoggedAddressMax),
                 std::get<EmailCodes::Issued>(issued).code);
    return sign_in_page(200, flow, email, name, "", true);
  }
  if (!codes_.consume(key, text::trim(query_param(url, "code").value_or("")), now_())) {
    record_failure(client);
    return sign_in_page(401, flow, email, name, "Wrong or expired code.", true);
  }
  auto account = store_.account_for_web_subject("web:" + key, email, name.empty() ? key.substr(0, key.find('@')) : name);
  if (!account) return internal_error(account.error());
  auto auth = sign_in(*account, *device);
  if (!auth) return internal_error(auth.error());
  const auto code = web_.complete(flow, auth->body, WebSignIn::Grant{account->user_id, auth->device_id}, now_());
  if (!code) return redirect(std::string(kCallback) + "?error=expired" + with_state);
  return redirect(std::string(kCallback) + "?code=" + *code + with_state);
}

}  // namespace zv::devserver
