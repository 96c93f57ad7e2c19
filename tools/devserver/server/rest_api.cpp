#include "tools/devserver/server/rest_api.hpp"

#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <boost/json.hpp>
#include <boost/url.hpp>

#include "core/messages/json_record.hpp"
#include "core/runtime/text.hpp"
#include "core/runtime/trace.hpp"
#include "tools/devserver/server/rest_support.hpp"
#include "tools/devserver/server/secrets.hpp"

namespace zv::devserver {
namespace {

namespace asio = boost::asio;
namespace bj = boost::json;

constexpr std::string_view kApi = "/api/v1/";

// A release file name: one path component of plain characters, never hidden.
bool safe_file_name(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
  });
}

// The content of the regular file `name` right in `dir`; none for anything else, a symbolic link included,
// so that a link placed in the release folder cannot hand out a file from elsewhere.
std::optional<std::string> read_plain_file(const std::string& dir, std::string_view name) {
  const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return std::nullopt;
  const int fd = ::openat(dir_fd, std::string(name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  ::close(dir_fd);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> content;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    content.emplace();
    char chunk[64 * 1024];
    for (;;) {
      const ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n > 0) {
        content->append(chunk, static_cast<std::size_t>(n));
      } else {
        if (n < 0) content.reset();
        break;
      }
    }
  }
  ::close(fd);
  return content;
}

}  // namespace

RestApi::RestApi(Store& store, PresenceView& presence, FaultHooks& faults, PasswordHasher& hasher,
                 RestConfig config, std::function<std::int64_t()> now_unix)
    : store_(store),
      presence_(presence),
      faults_(faults),
      hasher_(hasher),
      config_(std::move(config)),
      now_(std::move(now_unix)),
      failed_logins_(config_.limits.failed_logins),
      client_failures_(config_.limits.client_failures),
      client_calls_(config_.limits.client_calls) {}

Result<std::optional<TokenOwner>> RestApi::authenticate(std::string_view authorization) {
  const auto token = bearer_token(authorization);
  if (!token) return std::optional<TokenOwner>();
  return store_.token_owner(token_digest(*token), now_());
}

void RestApi::sweep() {
  const std::int64_t now = now_();
  failed_logins_.sweep(now);
  client_failures_.sweep(now);
  client_calls_.sweep(now);
  codes_.sweep(now);
  web_.sweep(now);
}

asio::awaitable<HttpResponse> RestApi::handle(HttpRequest request, std::string base_url) {
  auto parsed = boost::urls::parse_origin_form(request.target);
  if (!parsed) co_return error_response(400, "malformed request target");
  const std::string path = parsed->path();
  // The sign-in calls: unauthenticated POSTs of flat JSON objects, some of them hashing a password.
  if (path.starts_with(std::string(kApi) + "auth/") && path != std::string(kApi) + "auth/logout") {
    co_return co_await sign_in_call(std::move(request), path.substr(kApi.size()), std::move(base_url));
  }
  co_return route(request, *parsed);
}

HttpResponse RestApi::route(const HttpRequest& request, const boost::urls::url_view& url) {
  const std::string path = url.path();
  const std::string& method = request.method;

  if (path == "/healthz") return ok_response();
  if (path.starts_with("/downloads/") && method == "GET") return release_file(std::string_view(path).substr(11));
  if (path == "/auth/apple/authorize" && method == "GET") return authorize_page(url, request.client);
  if (path.starts_with("/test/")) {
    if (!config_.test_endpoints) return error_response(404, "not found");
    return test_endpoint(request, url, std::string_view(path).substr(6));
  }
  if (!path.starts_with(kApi)) return error_response(404, "not found");
  const std::string_view call = std::string_view(path).substr(kApi.size());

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

HttpResponse RestApi::rename_device(const TokenOwner& owner, const Uuid& device_id, const bj::object& body) {
  const auto name = string_member(body, "device_name");
  if (!name) return error_response(400, "device_name is required");
  const std::string trimmed(text::trim(*name));
  if (trimmed.empty()) return error_response(400, "device_name must not be empty");
  if (trimmed.find('\0') != std::string::npos) return error_response(400, "device_name must not contain NUL");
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
  // Events are recorded for the caller's own device only: the token's device, or for a token bound to
  // none, a device of its account that the X-Device-ID header names.
  std::optional<Uuid> device = owner.device_id;
  const std::string_view header = text::trim(request.device_id);
  if (!header.empty()) {
    const auto named = Uuid::parse(header);
    if (!named) return error_response(400, "X-Device-ID must be a device UUID");
    if (owner.device_id && *named != *owner.device_id) return error_response(403, "not the device of this token");
    if (!owner.device_id) {
      auto stored = store_.device(*named);
      if (!stored) return internal_error(stored.error());
      if (!*stored || (*stored)->user_id != owner.user_id) return error_response(403, "not a device of this account");
    }
    device = *named;
  }
  if (auto st = store_.add_analytics_event(owner.user_id, device.value_or(Uuid{}), kind, request.body, now_()); !st) {
    return internal_error(st.error());
  }
  return ok_response();
}

namespace {
constexpr std::size_t kMaxVoiceKeyBytes = 256;
constexpr std::size_t kMaxVoiceEndpointBytes = 2048;
constexpr std::size_t kMaxVoiceModelBytes = 128;
}  // namespace

HttpResponse RestApi::voice_settings(const TokenOwner& owner, const HttpRequest& request) {
  if (request.method == "PUT") {
    const auto body = parse_object(request.body);
    if (!body) return error_response(400, "body must be a JSON object");
    const auto* clear = body->if_contains("clear_key");
    if (!clear || !clear->is_bool()) return error_response(400, "clear_key must be a boolean");
    const std::string key = string_member(*body, "api_key").value_or("");
    VoiceSettings v;
    // The key itself is not kept: nothing reads it back from the server, so storing it would only expose it.
    v.has_key = !clear->as_bool() && !key.empty();
    v.endpoint = string_member(*body, "endpoint");
    v.model = string_member(*body, "model");
    // What an account keeps for its devices is bounded.
    if (key.size() > kMaxVoiceKeyBytes) return error_response(400, "api_key is too long");
    if (v.endpoint.value_or("").size() > kMaxVoiceEndpointBytes) return error_response(400, "endpoint is too long");
    if (v.model.value_or("").size() > kMaxVoiceModelBytes) return error_response(400, "model is too long");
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
  auto content = read_plain_file(config_.release_dir, name);
  if (!content) return error_response(404, "not found");
  HttpResponse r;
  r.content_type = name.ends_with(".json") ? "application/json" : "application/octet-stream";
  r.body = std::move(*content);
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
    spdlog::warn("fault hooks set: {}", runtime::trace::received(request.body, 256));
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

}  // namespace zv::devserver
