#pragma once
// What every REST handler uses: JSON answers and refusals ({"error": text}, with "retry_after_secs" where
// waiting helps), the members of a JSON body, the Bearer token of a request and query parameters.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/fwd.hpp>

#include "core/runtime/error.hpp"
#include "core/runtime/uuid.hpp"
#include "tools/devserver/server/http_types.hpp"

namespace boost::urls {
class url_view;
}

namespace zv::devserver {

// An answer whose body is already JSON text.
HttpResponse json_text_response(unsigned status, std::string body);
HttpResponse json_response(unsigned status, const boost::json::value& body);
HttpResponse error_response(unsigned status, std::string_view text,
                            std::optional<std::int64_t> retry_after = std::nullopt);
// A 500 whose cause goes to the log, not to the client.
HttpResponse internal_error(const Error& e);
HttpResponse ok_response();
HttpResponse redirect(std::string location);
HttpResponse html_page(unsigned status, std::string body);

// The body as a JSON object; none for anything else.
std::optional<boost::json::object> parse_object(std::string_view body);
// A string member; none when absent, null or of another kind.
std::optional<std::string> string_member(const boost::json::object& o, std::string_view key);
// A string member holding a UUID (white space around it allowed).
std::optional<Uuid> uuid_member(const boost::json::object& o, std::string_view key);

// The token of an "Authorization: Bearer <token>" value.
std::optional<std::string_view> bearer_token(std::string_view authorization);
std::optional<std::string> query_param(const boost::urls::url_view& url, std::string_view key);

bool plausible_email(std::string_view email);
std::string html_escape(std::string_view s);

}  // namespace zv::devserver
