#include "tools/devserver/server/rest_support.hpp"

#include <spdlog/spdlog.h>

#include <boost/json.hpp>
#include <boost/url.hpp>

#include "core/runtime/text.hpp"

namespace zv::devserver {

namespace bj = boost::json;

HttpResponse json_text_response(unsigned status, std::string body) {
  HttpResponse r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

HttpResponse json_response(unsigned status, const bj::value& body) {
  return json_text_response(status, bj::serialize(body));
}

HttpResponse error_response(unsigned status, std::string_view text, std::optional<std::int64_t> retry_after) {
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

HttpResponse html_page(unsigned status, std::string body) {
  HttpResponse r;
  r.status = status;
  r.content_type = "text/html; charset=utf-8";
  r.body = std::move(body);
  return r;
}

std::optional<bj::object> parse_object(std::string_view body) {
  boost::system::error_code ec;
  bj::value v = bj::parse(body, ec);
  if (ec || !v.is_object()) return std::nullopt;
  return std::move(v.as_object());
}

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

}  // namespace zv::devserver
