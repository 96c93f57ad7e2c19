#pragma once
// MESSAGE-INTEGRITY (HMAC-SHA1) and FINGERPRINT (CRC-32 XOR 0x5354554E), RFC 8489 sections 14.5 and 14.7.
// Both are computed over the message as encoded up to the attribute, with the header's length counting the
// attribute itself; attributes after them are outside the computation.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/stun/message.hpp"

namespace zv::stun {

class MessageIntegrity {
 public:
  // Short-term credentials: the key is the password's bytes unchanged (an empty password is an empty key).
  static MessageIntegrity short_term(std::string_view password);
  // Short-term credentials from raw key bytes.
  static MessageIntegrity from_key(std::span<const std::uint8_t> key);
  // Long-term credentials: the key is MD5(username ":" realm ":" password). The texts are used as given:
  // callers pass them already in their prepared (SASLprep/OpaqueString) form.
  static MessageIntegrity long_term(std::string_view username, std::string_view realm, std::string_view password);

  const std::vector<std::uint8_t>& key() const { return key_; }

  // Appends MESSAGE-INTEGRITY; fails with ErrFingerprintBeforeIntegrity when the message already has a
  // FINGERPRINT.
  Status add_to(Message& message) const;

  // Verifies the first MESSAGE-INTEGRITY of a message: ErrAttributeNotFound when there is none,
  // ErrAttributeSizeInvalid when it is not 20 bytes, ErrIntegrityMismatch when the HMAC differs.
  Status check(const Message& message) const;

  friend bool operator==(const MessageIntegrity&, const MessageIntegrity&) = default;

 private:
  std::vector<std::uint8_t> key_;
};

struct Fingerprint {
  // Appends FINGERPRINT, which must be the message's last attribute.
  Status add_to(Message& message) const;

  // Verifies the FINGERPRINT of a message: ErrAttributeNotFound when there is none, ErrAttributeSizeInvalid
  // when it is not 4 bytes, ErrFingerprintMismatch when the checksum differs.
  static Status check(const Message& message);
};

}  // namespace zv::stun
