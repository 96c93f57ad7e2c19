#include "tools/devserver/server/rest_api.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <boost/json.hpp>
#include <boost/url.hpp>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/messages/json_record.hpp"
#include "core/runtime/text.hpp"
#include "tools/devserver/server/secrets.hpp"

namespace zv::devserver {
namespace {

namespace bj = boost::json;

constexpr std::string_view kApi = "/api/v1/";

// An answer whose body is already JSON text.
HttpResponse json_text_response(unsigned status, std::string body) {
  HttpResponse r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

HttpResponse json_response(unsigned status, const bj::value& body) {
  return json_text_response(status, bj::serialize(body));
}

HttpResponse error_response(unsigned status, std::string_view text,
                            std::optional<std::int64_t> retry_after = std::nullopt) {
  bj::object o;
  o["error"] = text;
  if (retry_after) o["retry_after_secs"] = *retry_after;
  return json_response(status, o);
}

HttpResponse internal_error(const Error& e) {
  spdlog::error("request failed: {}", e.message);
  return error_response(500, "internal server error");
}

HttpResponse ok_response() { return json_response(200, bj::object{{"ok", true}}); }

HttpResponse redirect(std::string location) {
  HttpResponse r;
  r.status = 302;
  r.content_type = "text/plain";
  r.location = std::move(location);
  return r;
}

// The body as a JSON object; none for anything else.
std::optional<bj::object> parse_object(std::string_view body) {
  boost::system::error_code ec;
  bj::value v = bj::parse(body, ec);
  if (ec || !v.is_object()) return std::nullopt;
  return std::move(v.as_object());
}

// A string member; none when absent, null or of another kind.
std::optional<std::string> string_member(const bj::object& o, std::string_view key) {
  const auto* v = o.if_contains(key);
  if (!v || !v->is_string()) return std::nullopt;
  return std::string(v->as_string());
}

std::optional<Uuid> uuid_member(const bj::object& o, std::string_view key) {
  const auto s = string_member(o, key);
  if (!s) return std::nullopt;
  auto id = Uuid::parse(text::trim(*s));
  if (!id) return std::nullopt;
  return *id;
}

bool plausible_email(std::string_view email) {
  return email.size() > 4 && email.find('@') != std::string_view::npos && email.find('.') != std::string_view::npos;
}

std::string html_escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

bool is_hex(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  });
}

// A release file name: one path component of plain characters, never hidden.
bool safe_file_name(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
  });
}

// The token of an "Authorization: Bearer <token>" value.
std::optional<std::string_view> bearer_token(std::string_view authorization) {
  const std::string_view value = text::trim(authorization);
  constexpr std::string_view kBearer = "Bearer ";
  if (value.size() <= kBearer.size() || !text::equals_ascii_nocase(value.substr(0, kBearer.size()), kBearer)) {
    return std::nullopt;
  }
  return text::trim(value.substr(kBearer.size()));
}

std::optional<std::string> query_param(const boost::urls::url_view& url, std::string_view key) {
  const auto params = url.params();
  const auto it = params.find(key);
  if (it == params.end()) return std::nullopt;
  return std::string((*it).value);
}

}  // namespace

RestApi::RestApi(Store& store, PresenceView& presence, FaultHooks& faults, RestConfig config,
                 std::function<std::int64_t()> now_unix)
    : store_(store), presence_(presence), faults_(faults), config_(std::move(config)), now_(std::move(now_unix)) {}

Result<std::optional<TokenOwner>> RestApi::authenticate(std::string_view authorization) {
  const auto token = bearer_token(authorization);
  if (!token) return std::optional<TokenOwner>();
  return store_.token_owner(token_digest(*token), now_());
}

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

HttpResponse RestApi::send_code(const bj::object& body) {
  const auto email = string_member(body, "email");
  if (!email || !plausible_email(text::trim(*email))) return error_response(400, "invalid email address");
  const std::string key = email_key(*email);
  const auto issued = codes_.issue(key, now_());
  if (const auto* wait = std::get_if<RegistrationCodes::CoolingDown>(&issued)) {
    return error_response(429, "a code was sent recently, wait before asking again", wait->retry_after_secs);
  }
  // The development server mails nothing: the code goes to its log for the developer (and tests).
  spdlog::info("registration code for {}: {}", key, std::get<RegistrationCodes::Issued>(issued).code);
  return json_response(200, bj::object{{"sent", true},
                                       {"expires_in_secs", RegistrationCodes::kValidSecs},
                                       {"cooldown_secs", RegistrationCodes::kCooldownSecs}});
}

HttpResponse RestApi::register_account(const bj::object& body) {
  const auto email = string_member(body, "email");
  const auto password = string_member(body, "password");
  if (!email || !plausible_email(text::trim(*email))) return error_response(400, "invalid email address");
  if (!password || password->size() < 8 || password->size() > 128) {
    return error_response(400, "password must be 8 to 128 characters");
  }
  const std::string key = email_key(*email);
  auto existing = store_.find_account(key);
  if (!existing) return internal_error(existing.error());
  if (*existing) return error_response(409, "email already registered");
  if (config_.email_verification) {
    const auto code = string_member(body, "verification_code").value_or("");
    if (!codes_.consume(key, text::trim(code), now_())) {
      return error_response(400, "invalid or expired verification code");
    }
  }
  std::string name(text::trim(string_member(body, "display_name").value_or("")));
  if (name.empty()) name = key.substr(0, key.find('@'));
  auto created = store_.create_account(*email, name, hash_password(*password));
  if (!created) return internal_error(created.error());
  if (!*created) return error_response(409, "email already registered");
  spdlog::info("registered account {}", (*created)->user_id.to_string());
  return auth_answer(sign_in(**created, uuid_member(body, "device_id")));
}

HttpResponse RestApi::login(const bj::object& body) {
  const auto email = string_member(body, "email");
  const auto password = string_member(body, "password");
  if (!email || !password) return error_response(400, "email and password are required");
  const std::string key = email_key(*email);
  if (const auto wait = throttle_.retry_after(key, now_())) {
    return error_response(429, "too many failed logins, try again later", *wait);
  }
  auto found = store_.find_account(key);
  if (!found) return internal_error(found.error());
  if (!*found || !verify_password(*password, (*found)->second)) {
    throttle_.record_failure(key, now_());
    return error_response(401, "invalid email or password");
  }
  throttle_.record_success(key);
  return auth_answer(sign_in((*found)->first, uuid_member(body, "device_id")));
}

HttpResponse RestApi::logout(const HttpRequest& request) {
  if (const auto token = bearer_token(request.authorization)) {
    if (auto st = store_.remove_token(token_digest(*token)); !st) return internal_error(st.error());
  }
  return ok_response();
}

HttpResponse RestApi::web_init(const bj::object& body, std::string_view base_url) {
  const auto started = web_.start(uuid_member(body, "device_id"), now_());
  return json_response(200, bj::object{{"poll_token", started.poll_token},
                                       {"authorize_url", std::string(base_url) + "/auth/apple/authorize?flow=" +
                                                             started.flow_id}});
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

HttpResponse RestApi::authorize_page(const boost::urls::url_view& url) {
  const std::string flow = query_param(url, "flow").value_or("");
  const std::string decision = query_param(url, "decision").value_or("");
  constexpr std::string_view kCallback = "zvremote://auth/apple";
  const auto device = is_hex(flow) ? web_.pending_device(flow, now_()) : std::nullopt;
  if (!device) return redirect(std::string(kCallback) + "?error=expired");
  if (decision == "cancel") {
    web_.fail(flow, "user_cancelled_authorize");
    return redirect(std::string(kCallback) + "?error=user_cancelled_authorize");
  }
  const std::string email(text::trim(query_param(url, "email").value_or("")));
  if (decision == "allow" && plausible_email(email)) {
    std::string name(text::trim(query_param(url, "name").value_or("")));
    if (name.empty()) name = email.substr(0, email.find('@'));
    auto account = store_.account_for_web_subject("web:" + email_key(email), email, name);
    if (!account) return internal_error(account.error());
    auto auth = sign_in(*account, *device);
    if (!auth) return internal_error(auth.error());
    const auto code = web_.complete(flow, auth->body, WebSignIn::Grant{account->user_id, auth->device_id}, now_());
    if (!code) return redirect(std::string(kCallback) + "?error=expired");
    return redirect(std::string(kCallback) + "?code=" + *code);
  }
  HttpResponse page;
  page.content_type = "text/html; charset=utf-8";
  page.body =
      "<!doctype html><html><head><meta charset=\"utf-8\"><title>Sign in</title></head><body>"
      "<h1>Development sign-in</h1><form method=\"get\" action=\"/auth/apple/authorize\">"
      "<input type=\"hidden\" name=\"flow\" value=\"" + html_escape(flow) + "\">"
      "<p><label>E-mail <input name=\"email\" type=\"email\" required></label></p>"
      "<p><label>Name <input name=\"name\"></label></p>"
      "<button name=\"decision\" value=\"allow\">Allow</button> "
      "<button name=\"decision\" value=\"cancel\" formnovalidate>Cancel</button></form></body></html>";
  return page;
}

HttpResponse RestApi::rename_device(const TokenOwner& owner, const Uuid& device_id, const bj::object& body) {
  const auto name = string_member(body, "device_name");
  if (!name) return error_response(400, "device_name is required");
  const std::string trimmed(text::trim(*name));
  if (trimmed.empty()) return error_response(400, "device_name must not be empty");
  auto renamed = store_.rename_device(owner.user_id, device_id, trimmed);
  if (!renamed) return internal_error(renamed.error());
  if (!*renamed) return error_response(404, "device not found");
  auto stored = store_.device(device_id);
  if (!stored) return internal_error(stored.error());
  if (!*stored) return error_response(404, "device not found");
  messages::DeviceInfo info = (*stored)->info;
  info.online = presence_.is_online(device_id);
  presence_.device_changed(owner.user_id, info);
  return json_text_response(200, messages::json::encode(info));
}

HttpResponse RestApi::delete_device(const TokenOwner& owner, const Uuid& device_id) {
  auto deleted = store_.delete_device(owner.user_id, device_id);
  if (!deleted) return internal_error(deleted.error());
  if (!*deleted) return error_response(404, "device not found");
  spdlog::info("removed device {} from account {}", device_id.to_string(), owner.user_id.to_string());
  presence_.device_removed(owner.user_id, device_id);
  return json_response(200, bj::object{{"ok", true}, {"device_id", device_id.to_string()}});
}

HttpResponse RestApi::analytics(const TokenOwner& owner, const HttpRequest& request, std::string_view kind) {
  if (kind != "session" && kind != "activity") return error_response(404, "unknown event kind");
  if (!request.body.empty() && !parse_object(request.body)) return error_response(400, "body must be a JSON object");
  if (kind == "session" && request.body.empty()) return error_response(400, "body must be a JSON object");
  auto device = Uuid::parse(text::trim(request.device_id));
  const Uuid device_id = device ? *device : owner.device_id.value_or(Uuid{});
  if (auto st = store_.add_analytics_event(owner.user_id, device_id, kind, request.body, now_()); !st) {
    return internal_error(st.error());
  }
  return ok_response();
}

HttpResponse RestApi::voice_settings(const TokenOwner& owner, const HttpRequest& request) {
  if (request.method == "PUT") {
    const auto body = parse_object(request.body);
    if (!body) return error_response(400, "body must be a JSON object");
    const auto* clear = body->if_contains("clear_key");
    if (!clear || !clear->is_bool()) return error_response(400, "clear_key must be a boolean");
    VoiceSettings v;
    // The key itself is not kept: nothing reads it back from the server, so storing it would only expose it.
    v.has_key = !clear->as_bool() && !string_member(*body, "api_key").value_or("").empty();
    v.endpoint = string_member(*body, "endpoint");
    v.model = string_member(*body, "model");
    if (auto st = store_.save_voice_settings(owner.user_id, v, now_()); !st) return internal_error(st.error());
  } else if (request.method != "GET") {
    return error_response(405, "method not allowed");
  }
  auto v = store_.voice_settings(owner.user_id);
  if (!v) return internal_error(v.error());
  bj::object o{{"ok", true}, {"has_key", v->has_key}};
  o["endpoint"] = v->endpoint ? bj::value(*v->endpoint) : bj::value(nullptr);
  o["model"] = v->model ? bj::value(*v->model) : bj::value(nullptr);
  return json_response(200, o);
}

HttpResponse RestApi::release_file(std::string_view name) {
  if (config_.release_dir.empty() || !safe_file_name(name)) return error_response(404, "not found");
  const std::filesystem::path path = std::filesystem::path(config_.release_dir) / std::string(name);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return error_response(404, "not found");
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  if (!in) return internal_error(Error{"cannot read " + path.string()});
  HttpResponse r;
  r.content_type = name.ends_with(".json") ? "application/json" : "application/octet-stream";
  r.body = std::move(content).str();
  return r;
}

HttpResponse RestApi::test_endpoint(const HttpRequest& request, const boost::urls::url_view& url,
                                    std::string_view name) {
  if (name == "registration-code" && request.method == "GET") {
    const std::string code = codes_.peek(email_key(query_param(url, "email").value_or("")), now_());
    if (code.empty()) return error_response(404, "no live code");
    return json_response(200, bj::object{{"code", code}});
  }
  if (name == "faults" && request.method == "POST") {
    const auto body = parse_object(request.body);
    if (!body) return error_response(400, "body must be a JSON object");
    FaultHooks f;
    const auto integer = [&](std::string_view key) -> std::int64_t {
      const auto* v = body->if_contains(key);
      return v && v->is_int64() ? v->as_int64() : 0;
    };
    const auto flag = [&](std::string_view key) {
      const auto* v = body->if_contains(key);
      return v && v->is_bool() && v->as_bool();
    };
    const std::int64_t refuse = integer("refuse_upgrade_status");
    if (refuse != 0 && refuse != 401 && refuse != 403 && refuse != 500) {
      return error_response(400, "refuse_upgrade_status must be 401, 403 or 500");
    }
    f.refuse_upgrade_status = static_cast<unsigned>(refuse);
    f.handshake_delay_ms = std::clamp<std::int64_t>(integer("handshake_delay_ms"), 0, 60'000);
    f.silent = flag("silent");
    f.ignore_pings = flag("ignore_pings");
    f.drop_after_frames = std::max<std::int64_t>(integer("drop_after_frames"), 0);
    faults_ = f;
    spdlog::warn("fault hooks set: {}", request.body);
    return ok_response();
  }
  if (name == "revoke" && request.method == "POST") {
    const auto id = Uuid::parse(query_param(url, "device_id").value_or(""));
    if (!id) return error_response(400, "device_id is required");
    auto stored = store_.device(*id);
    if (!stored) return internal_error(stored.error());
    if (!*stored) return error_response(404, "device not found");
    presence_.device_removed((*stored)->user_id, *id);
    return ok_response();
  }
  return error_response(404, "not found");
}

HttpResponse RestApi::handle(const HttpRequest& request, std::string_view base_url) {
  auto parsed = boost::urls::parse_origin_form(request.target);
  if (!parsed) return error_response(400, "malformed request target");
  const boost::urls::url_view url = *parsed;
  const std::string path = url.path();
  const std::string& method = request.method;

  if (path == "/healthz") return ok_response();
  if (path.starts_with("/downloads/") && method == "GET") return release_file(path.substr(11));
  if (path == "/auth/apple/authorize" && method == "GET") return authorize_page(url);
  if (path.starts_with("/test/")) {
    if (!config_.test_endpoints) return error_response(404, "not found");
    return test_endpoint(request, url, std::string_view(path).substr(6));
  }
  if (!path.starts_with(kApi)) return error_response(404, "not found");
  const std::string_view call = std::string_view(path).substr(kApi.size());

  // The sign-in calls: unauthenticated POSTs of flat JSON objects.
  if (call.starts_with("auth/") && call != "auth/logout") {
    if (method != "POST") return error_response(405, "method not allowed");
    const auto body = parse_object(request.body);
    if (!body) return error_response(400, "body must be a JSON object");
    if (call == "auth/register/send-code") return send_code(*body);
    if (call == "auth/register") return register_account(*body);
    if (call == "auth/login") return login(*body);
    if (call == "auth/apple/web/init") return web_init(*body, base_url);
    if (call == "auth/apple/web/poll") return web_poll(*body);
    if (call == "auth/apple/exchange") return web_exchange(*body);
    return error_response(404, "not found");
  }

  auto owner = authenticate(request.authorization);
  if (!owner) return internal_error(owner.error());
  if (!*owner) return error_response(401, "missing, unknown or expired access token");

  if (call == "auth/logout") {
    if (method != "POST") return error_response(405, "method not allowed");
    return logout(request);
  }
  if (call.starts_with("devices/")) {
    const auto id = Uuid::parse(call.substr(8));
    if (!id) return error_response(404, "device not found");
    if (method == "DELETE") return delete_device(**owner, *id);
    if (method == "PATCH") {
      const auto body = parse_object(request.body);
      if (!body) return error_response(400, "body must be a JSON object");
      return rename_device(**owner, *id, *body);
    }
    return error_response(405, "method not allowed");
  }
  if (call.starts_with("analytics/")) {
    if (method != "POST") return error_response(405, "method not allowed");
    return analytics(**owner, request, call.substr(10));
  }
  if (call == "user/voice-settings") return voice_settings(**owner, request);
  return error_response(404, "not found");
}

}  // namespace zv::devserver
