#include "core/ice/url.hpp"

#include <boost/url/parse.hpp>

#include <charconv>
#include <vector>

#include "core/runtime/text.hpp"

namespace zv::ice {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// application/x-www-form-urlencoded decoding: "+" is a blank, "%XY" a byte; a "%" without two hex digits
// stays as it is.
std::string form_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// The query's name/value pairs, form-decoded; empty pieces between "&" do not count. Split here rather than by
// the URL library, whose parameter view of 1.81 reads into the fragment after an empty query.
std::vector<std::pair<std::string, std::string>> query_pairs(const boost::urls::url_view& url) {
  std::vector<std::pair<std::string, std::string>> pairs;
  if (!url.has_query()) return pairs;
  std::string_view query = url.encoded_query();
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (piece.empty()) continue;
    const auto eq = piece.find('=');
    pairs.emplace_back(form_decode(piece.substr(0, eq)),
                       eq == std::string_view::npos ? std::string{} : form_decode(piece.substr(eq + 1)));
  }
  return pairs;
}

std::string_view strip_brackets(std::string_view host) {
  while (!host.empty() && host.front() == '[') host.remove_prefix(1);
  while (!host.empty() && host.back() == ']') host.remove_suffix(1);
  return host;
}

}  // namespace

std::string_view to_text(SchemeType scheme) {
  switch (scheme) {
    case SchemeType::Stun: return "stun";
    case SchemeType::Stuns: return "stuns";
    case SchemeType::Turn: return "turn";
    case SchemeType::Turns: return "turns";
    case SchemeType::Unknown: break;
  }
  return "unknown";
}

std::string_view to_text(ProtoType proto) {
  switch (proto) {
    case ProtoType::Udp: return "udp";
    case ProtoType::Tcp: return "tcp";
    case ProtoType::Unknown: break;
  }
  return "unknown";
}

SchemeType scheme_type_from(std::string_view word) {
  if (word == "stun") return SchemeType::Stun;
  if (word == "stuns") return SchemeType::Stuns;
  if (word == "turn") return SchemeType::Turn;
  if (word == "turns") return SchemeType::Turns;
  return SchemeType::Unknown;
}

ProtoType proto_type_from(std::string_view word) {
  if (word == "udp") return ProtoType::Udp;
  if (word == "tcp") return ProtoType::Tcp;
  return ProtoType::Unknown;
}

Result<Url> Url::parse_url(std::string_view raw) {
  if (raw.find("//") != std::string_view::npos) return fail(ErrorKind::ErrInvalidUrl);
  const auto colon = raw.find(':');
  if (colon == std::string_view::npos) return fail(ErrorKind::ErrSchemeType);
  // A server URL has no authority marker; adding one lets the generic parser find host and port.
  std::string hierarchical(raw.substr(0, colon));
  hierarchical += "://";
  hierarchical += raw.substr(colon + 1);
  const auto parsed = boost::urls::parse_uri(hierarchical);
  if (!parsed) return fail(Error::parse_url(parsed.error().message()));
  const auto& url = *parsed;
  // After an authority only an empty path or one starting with "/" is valid; anything else is the rest of a
  // malformed port that the parser left behind ("host:12a").
  const std::string_view path = url.encoded_path();
  if (!path.empty() && path.front() != '/') return fail(Error::parse_url("invalid port number"));

  Url out;
  out.scheme = scheme_type_from(text::ascii_lower(url.scheme()));
  const std::string host_text = url.host_address();
  const auto host = strip_brackets(text::trim(host_text));
  if (!url.has_authority() || host.empty()) return fail(ErrorKind::ErrHost);
  out.host = std::string(host);

  const bool secure = out.scheme == SchemeType::Stuns || out.scheme == SchemeType::Turns;
  out.port = secure || out.scheme == SchemeType::Unknown ? 5349 : 3478;
  if (url.has_port() && !url.port().empty()) {
    const std::string_view digits = url.port();
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc{} || end != digits.data() + digits.size() || value > 65535) {
      return fail(Error::parse_url("invalid port number"));
    }
    out.port = static_cast<std::uint16_t>(value);
  }

  const auto pairs = query_pairs(url);
  switch (out.scheme) {
    case SchemeType::Stun:
    case SchemeType::Stuns:
      if (!pairs.empty()) return fail(ErrorKind::ErrStunQuery);
      out.proto = secure ? ProtoType::Tcp : ProtoType::Udp;
      break;
    case SchemeType::Turn:
    case SchemeType::Turns:
      if (pairs.size() > 1) return fail(ErrorKind::ErrInvalidQuery);
      if (pairs.empty()) {
        out.proto = secure ? ProtoType::Tcp : ProtoType::Udp;
        break;
      }
      if (pairs.front().first != "transport") return fail(ErrorKind::ErrInvalidQuery);
      out.proto = proto_type_from(pairs.front().second);
      if (out.proto == ProtoType::Unknown) return fail(ErrorKind::ErrProtoType);
      break;
    case SchemeType::Unknown: return fail(ErrorKind::ErrSchemeType);
  }
  return out;
}

std::string Url::text() const {
  const std::string shown_host = host.find("::") != std::string::npos ? "[" + host + "]" : host;
  std::string out = std::string(to_text(scheme)) + ":" + shown_host + ":" + std::to_string(port);
  if (scheme == SchemeType::Turn || scheme == SchemeType::Turns) out += "?transport=" + std::string(to_text(proto));
  return out;
}

}  // namespace zv::ice
