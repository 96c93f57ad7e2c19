#include "core/stun/error.hpp"

namespace zv::stun {

std::string_view error_kind_text(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::ErrUnexpectedHeaderEof: return "unexpected EOF: not enough bytes to read header";
    case ErrorKind::ErrNotStunMessage: return "not a STUN message: the first two bits are not zero";
    case ErrorKind::ErrBadMagicCookie: return "invalid magic cookie";
    case ErrorKind::ErrBadMessageLength: return "message length does not match the data";
    case ErrorKind::ErrUnexpectedAttributeEof: return "unexpected EOF: not enough bytes to read attribute";
    case ErrorKind::ErrMessageTooLarge: return "message too large";
    case ErrorKind::ErrAttributeNotFound: return "attribute not found";
    case ErrorKind::ErrAttributeSizeInvalid: return "attribute size is invalid";
    case ErrorKind::ErrAttributeSizeOverflow: return "attribute size overflow";
    case ErrorKind::ErrAttributeValueInvalid: return "attribute value is invalid";
    case ErrorKind::ErrIntegrityMismatch: return "integrity check failed";
    case ErrorKind::ErrFingerprintMismatch: return "fingerprint check failed";
    case ErrorKind::ErrFingerprintBeforeIntegrity: return "FINGERPRINT before MESSAGE-INTEGRITY attribute";
  }
  return "unknown STUN error";
}

std::string Error::text() const {
  std::string out(error_kind_text(kind));
  if (!detail.empty()) {
    out += ": ";
    out += detail;
  }
  return out;
}

}  // namespace zv::stun
