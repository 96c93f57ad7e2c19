#pragma once
// Failures of the STUN codec: one kind each, with a fixed text and an optional detail.
#include <cstdint>
#include <expected>
#include <string>
#include <utility>

#include "core/runtime/expected.hpp"

namespace zv::stun {

enum class ErrorKind : std::uint8_t {
  ErrUnexpectedHeaderEof,
  ErrNotStunMessage,
  ErrBadMagicCookie,
  ErrBadMessageLength,
  ErrUnexpectedAttributeEof,
  ErrMessageTooLarge,
  ErrAttributeNotFound,
  ErrAttributeSizeInvalid,
  ErrAttributeSizeOverflow,
  ErrAttributeValueInvalid,
  ErrIntegrityMismatch,
  ErrFingerprintMismatch,
  ErrFingerprintBeforeIntegrity,
};

// The fixed text of a kind, for example "attribute not found".
std::string_view error_kind_text(ErrorKind kind);

struct Error {
  ErrorKind kind;
  // What went wrong where, for example the attribute's name; may be empty.
  std::string detail;

  // The kind's text, followed by ": " and the detail when there is one.
  std::string text() const;

  friend bool operator==(const Error&, const Error&) = default;
};

template <class T>
using Result = Expected<T, Error>;
using Status = Result<void>;

inline std::unexpected<Error> fail(ErrorKind kind, std::string detail = {}) {
  return std::unexpected<Error>(Error{kind, std::move(detail)});
}

}  // namespace zv::stun
