#pragma once
// The failures of the TURN layer: one closed enumeration, with a payload for the values that carry a lower
// layer's failure or a text of their own.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/net/io_error.hpp"
#include "core/runtime/expected.hpp"
#include "core/stun/error.hpp"

namespace zv::turn {

enum class ErrorKind : std::uint8_t {
  ErrAllRetransmissionsFailed,
  ErrChannelBindNotFound,
  ErrOneAllocateOnly,
  ErrNonStunmessage,
  ErrUnexpectedStunrequestMessage,
  ErrInvalidChannelNumber,
  ErrBadChannelDataLength,
  ErrUnexpectedEof,
  ErrTryAgain,
  ErrAlreadyClosed,
  ErrTransactionClosed,
  ErrWaitForResultOnNonResultTransaction,
  ErrShortBuffer,
  ErrUnexpectedResponse,
  // Values with a payload.
  ParseIp,  // an address that does not parse; `text` is the parse error
  Io,       // `io` holds the I/O error
  Util,     // a failure of the transport connection; `io` holds it
  Stun,     // `stun` holds the STUN codec's error
  Other,    // `text` is the whole message
};

class Error {
 public:
  Error(ErrorKind kind) : kind_(kind) {}  // NOLINT: a plain value converts implicitly
  static Error parse_ip(std::string text) { return Error(ErrorKind::ParseIp, std::move(text)); }
  static Error io(net::IoError error) { return Error(ErrorKind::Io, std::move(error)); }
  static Error util(net::IoError error) { return Error(ErrorKind::Util, std::move(error)); }
  static Error stun(stun::Error error);
  static Error other(std::string text) { return Error(ErrorKind::Other, std::move(text)); }

  ErrorKind kind() const { return kind_; }
  bool is(ErrorKind kind) const { return kind_ == kind; }

  // The message: the fixed text of a plain value, or the text built from the payload.
  std::string text() const;
  // The value's name, followed for a payload value by the payload in parentheses.
  std::string debug() const;
  // The lower layer's failure that caused this one (ParseIp, Io, Util, Stun), as text; none for the others.
  std::optional<std::string> source() const;

  const std::optional<net::IoError>& io_error() const { return io_; }
  const std::optional<stun::Error>& stun_error() const { return stun_; }

  friend bool operator==(const Error&, const Error&) = default;

 private:
  Error(ErrorKind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Error(ErrorKind kind, net::IoError io) : kind_(kind), io_(std::move(io)) {}

  ErrorKind kind_;
  std::string text_;
  std::optional<net::IoError> io_;
  std::optional<stun::Error> stun_;
};

// The name of a kind, for example "ErrTryAgain".
std::string_view error_kind_name(ErrorKind kind);

template <class T>
using Result = Expected<T, Error>;
using Status = Result<void>;

inline std::unexpected<Error> fail(Error error) { return std::unexpected<Error>(std::move(error)); }

// A TURN error leaving through a datagram connection: an I/O error of kind other with the error's text.
inline net::IoError to_io_error(const Error& error) { return net::IoError{net::IoErrorKind::Other, error.text()}; }

}  // namespace zv::turn
