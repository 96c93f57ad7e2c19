#include "core/ice/error.hpp"

namespace zv::ice {
namespace {

std::string_view parse_int_text(ParseIntKind kind) {
  switch (kind) {
    case ParseIntKind::Empty: return "cannot parse integer from empty string";
    case ParseIntKind::InvalidDigit: return "invalid digit found in string";
    case ParseIntKind::PosOverflow: return "number too large to fit in target type";
    case ParseIntKind::NegOverflow: return "number too small to fit in target type";
    case ParseIntKind::Zero: return "number would be zero for non-zero type";
  }
  return "invalid number";
}

std::string_view parse_int_name(ParseIntKind kind) {
  switch (kind) {
    case ParseIntKind::Empty: return "Empty";
    case ParseIntKind::InvalidDigit: return "InvalidDigit";
    case ParseIntKind::PosOverflow: return "PosOverflow";
    case ParseIntKind::NegOverflow: return "NegOverflow";
    case ParseIntKind::Zero: return "Zero";
  }
  return "Unknown";
}

std::string_view plain_text(ErrorKind kind) {
  switch (kind) {
#define ZV_ICE_TEXT(name, text) \
  case ErrorKind::name:         \
    return text;
    ZV_ICE_PLAIN_ERRORS(ZV_ICE_TEXT)
#undef ZV_ICE_TEXT
    default: return {};
  }
}

}  // namespace

std::string IoError::text() const { return "io error: " + message; }

std::string_view error_kind_name(ErrorKind kind) {
  switch (kind) {
#define ZV_ICE_NAME(name, text) \
  case ErrorKind::name:         \
    return #name;
    ZV_ICE_PLAIN_ERRORS(ZV_ICE_NAME)
#undef ZV_ICE_NAME
    case ErrorKind::ParseInt: return "ParseInt";
    case ErrorKind::ParseIp: return "ParseIp";
    case ErrorKind::Io: return "Io";
    case ErrorKind::Util: return "Util";
    case ErrorKind::Stun: return "Stun";
    case ErrorKind::ParseUrl: return "ParseUrl";
    case ErrorKind::Mdns: return "Mdns";
    case ErrorKind::Turn: return "Turn";
    case ErrorKind::Other: return "Other";
  }
  return "Unknown";
}

Error Error::parse_int(ParseIntKind kind) { return Error(ErrorKind::ParseInt, kind); }
Error Error::parse_ip(std::string text) { return Error(ErrorKind::ParseIp, std::move(text)); }
Error Error::io(IoError error) { return Error(ErrorKind::Io, std::move(error)); }
Error Error::io(std::error_code code) { return io(IoError{code, code.message()}); }
Error Error::util(std::string text) { return Error(ErrorKind::Util, std::move(text)); }
Error Error::stun(stun::Error error) { return Error(ErrorKind::Stun, std::move(error)); }
Error Error::parse_url(std::string text) { return Error(ErrorKind::ParseUrl, std::move(text)); }
Error Error::mdns(std::string text) { return Error(ErrorKind::Mdns, std::move(text)); }
Error Error::turn(std::string text) { return Error(ErrorKind::Turn, std::move(text)); }
Error Error::other(std::string text) { return Error(ErrorKind::Other, std::move(text)); }

std::optional<std::string> Error::source() const {
  if (kind_ == ErrorKind::Other) return std::nullopt;
  if (const auto* k = std::get_if<ParseIntKind>(&payload_)) return std::string(parse_int_text(*k));
  if (const auto* io = std::get_if<IoError>(&payload_)) return io->message;
  if (const auto* s = std::get_if<stun::Error>(&payload_)) return s->text();
  if (const auto* t = std::get_if<std::string>(&payload_)) return *t;
  return std::nullopt;
}

std::string Error::text() const {
  switch (kind_) {
    case ErrorKind::ParseInt: return "parse int: " + *source();
    case ErrorKind::ParseIp: return "parse addr: " + *source();
    case ErrorKind::Io: return std::get<IoError>(payload_).text();
    case ErrorKind::Other: return std::get<std::string>(payload_);
    case ErrorKind::Util:
    case ErrorKind::Stun:
    case ErrorKind::ParseUrl:
    case ErrorKind::Mdns:
    case ErrorKind::Turn: return *source();
    default: return std::string(plain_text(kind_));
  }
}

std::string Error::debug() const {
  std::string out(error_kind_name(kind_));
  if (std::holds_alternative<std::monostate>(payload_)) return out;
  out += '(';
  if (const auto* k = std::get_if<ParseIntKind>(&payload_)) {
    out += parse_int_name(*k);
  } else if (const auto* io = std::get_if<IoError>(&payload_)) {
    out += "IoError(" + io->message + ")";
  } else if (const auto* s = std::get_if<stun::Error>(&payload_)) {
    out += s->text();
  } else {
    out += '"' + std::get<std::string>(payload_) + '"';
  }
  out += ')';
  return out;
}

}  // namespace zv::ice
