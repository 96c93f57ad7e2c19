#pragma once
// STUN and TURN server URLs (RFC 7064, RFC 7065): "stun:host[:port]", "turns:host[:port][?transport=tcp]".
#include <cstdint>
#include <string>
#include <string_view>

#include "core/ice/error.hpp"

namespace zv::ice {

enum class SchemeType : std::uint8_t { Stun = 0, Stuns = 1, Turn = 2, Turns = 3, Unknown = 4 };
enum class ProtoType : std::uint8_t { Udp = 0, Tcp = 1, Unknown = 2 };

// "stun", "stuns", "turn", "turns", "unknown".
std::string_view to_text(SchemeType scheme);
// "udp", "tcp", "unknown".
std::string_view to_text(ProtoType proto);

// Exactly "stun", "stuns", "turn" or "turns"; anything else is Unknown.
SchemeType scheme_type_from(std::string_view word);
// Exactly "udp" or "tcp"; anything else (other case, empty) is Unknown.
ProtoType proto_type_from(std::string_view word);

struct Url {
  SchemeType scheme = SchemeType::Unknown;
  std::string host;  // without the brackets of an IPv6 literal
  std::uint16_t port = 0;
  std::string username;  // TURN credentials, filled in by the caller; empty after parsing
  std::string password;
  ProtoType proto = ProtoType::Unknown;

  // Parses a server URL. In this order: "//" anywhere (ErrInvalidUrl); no ":" (ErrSchemeType); the generic URL
  // syntax (ParseUrl); no host (ErrHost); the query: none allowed for STUN (ErrStunQuery), for TURN at most one
  // pair named "transport" (ErrInvalidQuery) whose value is "udp" or "tcp" (ErrProtoType); then an unknown scheme
  // (ErrSchemeType). The port defaults to 3478 (stun, turn) or 5349 (stuns, turns); the transport to UDP for
  // stun and turn, TCP for stuns and turns.
  static Result<Url> parse_url(std::string_view raw);

  // "scheme:host:port", with "?transport=proto" for TURN; a host containing "::" is written in brackets.
  std::string text() const;

  friend bool operator==(const Url&, const Url&) = default;
};

}  // namespace zv::ice
