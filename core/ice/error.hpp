#pragma once
// The failures of the ICE agent: one enumeration, whose plain kinds have fixed texts and whose wrapping
// kinds carry the failure of a lower layer and show that layer's text.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "core/runtime/expected.hpp"
#include "core/stun/error.hpp"

namespace zv::ice {

// X(name, text): the plain kinds in tag order, 0 to 55.
#define ZV_ICE_PLAIN_ERRORS(X)                                                                                   \
  X(ErrUnknownType, "Unknown type")                                                                              \
  X(ErrSchemeType, "unknown scheme type")                                                                        \
  X(ErrStunQuery, "queries not supported in stun address")                                                       \
  X(ErrInvalidQuery, "invalid query")                                                                            \
  X(ErrHost, "invalid hostname")                                                                                 \
  X(ErrPort, "invalid port number")                                                                              \
  X(ErrLocalUfragInsufficientBits, "local username fragment is less than 24 bits long")                          \
  X(ErrLocalPwdInsufficientBits, "local password is less than 128 bits long")                                    \
  X(ErrProtoType, "invalid transport protocol type")                                                             \
  X(ErrClosed, "the agent is closed")                                                                            \
  X(ErrNoCandidatePairs, "no candidate pairs available")                                                         \
  X(ErrCanceledByCaller, "connecting canceled by caller")                                                        \
  X(ErrMultipleStart, "attempted to start agent twice")                                                          \
  X(ErrRemoteUfragEmpty, "remote ufrag is empty")                                                                \
  X(ErrRemotePwdEmpty, "remote pwd is empty")                                                                    \
  X(ErrNoOnCandidateHandler, "no on_candidate provided")                                                         \
  X(ErrMultipleGatherAttempted, "attempting to gather candidates during gathering state")                        \
  X(ErrUsernameEmpty, "username is empty")                                                                       \
  X(ErrPasswordEmpty, "password is empty")                                                                       \
  X(ErrAddressParseFailed, "failed to parse address")                                                            \
  X(ErrLiteUsingNonHostCandidates, "lite agents must only use host candidates")                                  \
  X(ErrUselessUrlsProvided, "agent does not need URL with selected candidate types")                             \
  X(ErrUnsupportedNat1to1IpCandidateType, "unsupported 1:1 NAT IP candidate type")                               \
  X(ErrInvalidNat1to1IpMapping, "invalid 1:1 NAT IP mapping")                                                    \
  X(ErrExternalMappedIpNotFound, "external mapped IP not found")                                                 \
  X(ErrMulticastDnsWithNat1to1IpMapping,                                                                         \
    "mDNS gathering cannot be used with 1:1 NAT IP mapping for host candidate")                                  \
  X(ErrIneffectiveNat1to1IpMappingHost, "1:1 NAT IP mapping for host candidate ineffective")                     \
  X(ErrIneffectiveNat1to1IpMappingSrflx, "1:1 NAT IP mapping for srflx candidate ineffective")                   \
  X(ErrInvalidMulticastDnshostName,                                                                              \
    "invalid mDNS HostName, must end with .local and can only contain a single '.'")                             \
  X(ErrRestartWhenGathering, "ICE Agent can not be restarted when gathering")                                    \
  X(ErrRunCanceled, "run was canceled by done")                                                                  \
  X(ErrTcpMuxNotInitialized, "TCPMux is not initialized")                                                        \
  X(ErrTcpRemoteAddrAlreadyExists, "conn with same remote addr already exists")                                  \
  X(ErrSendPacket, "failed to send packet")                                                                      \
  X(ErrAttributeTooShortIceCandidate, "attribute not long enough to be ICE candidate")                           \
  X(ErrParseComponent, "could not parse component")                                                              \
  X(ErrParsePriority, "could not parse priority")                                                                \
  X(ErrParsePort, "could not parse port")                                                                        \
  X(ErrParseRelatedAddr, "could not parse related addresses")                                                    \
  X(ErrParseType, "could not parse type")                                                                        \
  X(ErrUnknownCandidateType, "unknown candidate type")                                                           \
  X(ErrGetXorMappedAddrResponse, "failed to get XOR-MAPPED-ADDRESS response")                                    \
  X(ErrConnectionAddrAlreadyExist, "connection with same remote address already exists")                         \
  X(ErrReadingStreamingPacket, "error reading streaming packet")                                                 \
  X(ErrWriting, "error writing to")                                                                              \
  X(ErrClosingConnection, "error closing connection")                                                            \
  X(ErrDetermineNetworkType, "unable to determine networkType")                                                  \
  X(ErrMissingProtocolScheme, "missing protocol scheme")                                                         \
  X(ErrTooManyColonsAddr, "too many colons in address")                                                          \
  X(ErrRead, "unexpected error trying to read")                                                                  \
  X(ErrUnknownRole, "unknown role")                                                                              \
  X(ErrMismatchUsername, "username mismatch")                                                                    \
  X(ErrIceWriteStunMessage, "the ICE conn can't write STUN messages")                                            \
  X(ErrInvalidUrl, "invalid url")                                                                                \
  X(ErrUrlParse, "relative URL without a base")                                                                  \
  X(ErrCandidateIpNotFound, "Candidate IP could not be found")

enum class ErrorKind : std::uint8_t {
#define ZV_ICE_ENUMERATOR(name, text) name,
  ZV_ICE_PLAIN_ERRORS(ZV_ICE_ENUMERATOR)
#undef ZV_ICE_ENUMERATOR
  // The wrapping kinds, 56 to 64.
  ParseInt,
  ParseIp,
  Io,
  Util,
  Stun,
  ParseUrl,
  Mdns,
  Turn,
  Other,
};

// Why an unsigned decimal number did not parse.
enum class ParseIntKind : std::uint8_t { Empty, InvalidDigit, PosOverflow, NegOverflow, Zero };

// One operating-system I/O failure. Two are equal when their kinds (error codes) are; messages are not compared.
struct IoError {
  std::error_code code;
  std::string message;

  // "io error: " and the message.
  std::string text() const;

  friend bool operator==(const IoError& a, const IoError& b) { return a.code == b.code; }
};

class Error {
 public:
  // A plain kind (0 to 55). Use the factories below for the wrapping kinds.
  Error(ErrorKind kind) : kind_(kind) {}  // NOLINT: plain kinds convert implicitly

  static Error parse_int(ParseIntKind kind);
  // `text` is the address parser's own message.
  static Error parse_ip(std::string text);
  static Error io(IoError error);
  static Error io(std::error_code code);
  // A failure of the datagram-connection layer, with its own text.
  static Error util(std::string text);
  static Error stun(stun::Error error);
  // A failure of the URL parser, with its own text.
  static Error parse_url(std::string text);
  static Error mdns(std::string text);
  static Error turn(std::string text);
  static Error other(std::string text);

  ErrorKind kind() const { return kind_; }
  // The one-byte tag: the kind's position in the enumeration.
  std::uint8_t tag() const { return static_cast<std::uint8_t>(kind_); }

  // The display text: a plain kind's fixed text; "parse int: " or "parse addr: " and the wrapped text; the
  // I/O error's "io error: ..." text; the wrapped text unchanged for the other wrapping kinds; Other's text.
  std::string text() const;
  // The debug form: the kind's name, followed for wrapping kinds by the payload's debug form in parentheses.
  std::string debug() const;
  // The display text of the wrapped failure; none for plain kinds and for Other.
  std::optional<std::string> source() const;

  const stun::Error* stun_error() const { return std::get_if<stun::Error>(&payload_); }
  const IoError* io_error() const { return std::get_if<IoError>(&payload_); }

  friend bool operator==(const Error&, const Error&) = default;

 private:
  Error(ErrorKind kind, std::variant<std::monostate, ParseIntKind, std::string, IoError, stun::Error> payload)
      : kind_(kind), payload_(std::move(payload)) {}

  ErrorKind kind_;
  std::variant<std::monostate, ParseIntKind, std::string, IoError, stun::Error> payload_;
};

// The enumerator's name, for example "ErrInvalidMulticastDnshostName".
std::string_view error_kind_name(ErrorKind kind);

template <class T>
using Result = Expected<T, Error>;
using Status = Result<void>;

inline std::unexpected<Error> fail(Error error) { return std::unexpected<Error>(std::move(error)); }

}  // namespace zv::ice
