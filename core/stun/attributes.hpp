#pragma once
// Typed attributes. Each is a small value with `Status add_to(Message&) const` (a setter for
// Message::build) and `static Result<T> get_from(const Message&)`, which reads the first attribute of its type.
// The templates serve any protocol on STUN: ICE and TURN name their attributes with them.
#include <array>
#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/net/socket_addr.hpp"
#include "core/stun/message.hpp"

namespace zv::stun {

// Checks a text attribute's value: at most `max_bytes` bytes (else ErrAttributeSizeOverflow) and valid UTF-8
// (else ErrAttributeValueInvalid).
Status check_text(AttrType type, std::span<const std::uint8_t> value, std::size_t max_bytes);

// A UTF-8 text attribute of at most kMaxBytes bytes; reading and writing refuse longer or ill-formed texts.
template <AttrType kType, std::size_t kMaxBytes>
struct TextAttribute {
  std::string text;

  Status add_to(Message& message) const {
    const std::span<const std::uint8_t> value(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    if (auto ok = check_text(kType, value, kMaxBytes); !ok) return ok;
    return message.add(kType, value);
  }

  static Result<TextAttribute> get_from(const Message& message) {
    auto value = message.get(kType);
    if (!value) return std::unexpected(value.error());
    if (auto ok = check_text(kType, *value, kMaxBytes); !ok) return std::unexpected(ok.error());
    return TextAttribute{std::string(value->begin(), value->end())};
  }

  friend bool operator==(const TextAttribute&, const TextAttribute&) = default;
};

// Limits of RFC 8489: 513 bytes for USERNAME, 128 characters (763 bytes) for REALM, NONCE and SOFTWARE.
using Username = TextAttribute<AttrType::Username, 513>;
using Realm = TextAttribute<AttrType::Realm, 763>;
using Nonce = TextAttribute<AttrType::Nonce, 763>;
using Software = TextAttribute<AttrType::Software, 763>;

// An unsigned integer attribute, big-endian, exactly sizeof(UInt) bytes; other sizes are refused on reading
// with ErrAttributeSizeInvalid.
template <AttrType kType, std::unsigned_integral UInt>
struct UintAttribute {
  UInt value = 0;

  Status add_to(Message& message) const {
    std::array<std::uint8_t, sizeof(UInt)> bytes{};
    for (std::size_t i = 0; i < sizeof(UInt); ++i) {
      bytes[i] = static_cast<std::uint8_t>(value >> (8 * (sizeof(UInt) - 1 - i)));
    }
    return message.add(kType, bytes);
  }

  static Result<UintAttribute> get_from(const Message& message) {
    auto bytes = message.get(kType);
    if (!bytes) return std::unexpected(bytes.error());
    if (bytes->size() != sizeof(UInt)) return fail(ErrorKind::ErrAttributeSizeInvalid, attr_type_text(kType));
    UInt v = 0;
    for (std::uint8_t b : *bytes) v = static_cast<UInt>((v << 8) | b);
    return UintAttribute{v};
  }

  friend bool operator==(const UintAttribute&, const UintAttribute&) = default;
};

// ICE (RFC 8445): the candidate priority and the role attributes carrying the tie-breaker.
using Priority = UintAttribute<AttrType::Priority, std::uint32_t>;
using IceControlled = UintAttribute<AttrType::IceControlled, std::uint64_t>;
using IceControlling = UintAttribute<AttrType::IceControlling, std::uint64_t>;

// An attribute without a value, that counts by its presence.
template <AttrType kType>
struct FlagAttribute {
  Status add_to(Message& message) const { return message.add(kType, {}); }

  // True when the message holds the attribute, whatever its length.
  static bool is_set(const Message& message) { return message.contains(kType); }
};

using UseCandidate = FlagAttribute<AttrType::UseCandidate>;

// An IP address with a port, as carried by the address attributes.
using TransportAddress = net::SocketAddr;

// The XOR-MAPPED-ADDRESS value layout (RFC 8489 section 14.2), shared by every XOR address attribute: a zero
// byte, the family (1 IPv4, 2 IPv6), the port XOR the cookie's top 16 bits, the address XOR the cookie (and
// for IPv6 the transaction id).
std::vector<std::uint8_t> encode_xor_address(const TransportAddress& address, const TransactionId& id);
// Refuses a value shorter than its family needs (ErrAttributeSizeInvalid) or an unknown family
// (ErrAttributeValueInvalid); `type` names the attribute in the error.
Result<TransportAddress> decode_xor_address(AttrType type, std::span<const std::uint8_t> value,
                                            const TransactionId& id);

template <AttrType kType>
struct XorAddressAttribute {
  TransportAddress address;

  Status add_to(Message& message) const {
    return message.add(kType, encode_xor_address(address, message.transaction_id()));
  }

  static Result<XorAddressAttribute> get_from(const Message& message) {
    auto value = message.get(kType);
    if (!value) return std::unexpected(value.error());
    auto address = decode_xor_address(kType, *value, message.transaction_id());
    if (!address) return std::unexpected(address.error());
    return XorAddressAttribute{*address};
  }

  friend bool operator==(const XorAddressAttribute&, const XorAddressAttribute&) = default;
};

using XorMappedAddress = XorAddressAttribute<AttrType::XorMappedAddress>;

// ERROR-CODE: a code from 300 to 699 and a reason phrase of at most 763 bytes.
struct ErrorCode {
  std::uint16_t code = 0;
  std::string reason;

  // Refuses a code outside 300..699 or an over-long reason with ErrAttributeValueInvalid /
  // ErrAttributeSizeOverflow.
  Status add_to(Message& message) const;
  // Refuses a value shorter than 4 bytes, a class outside 3..6 or a number above 99. A reason phrase that is
  // not valid UTF-8 is read with replacement characters: it is only ever shown. Trailing NULs are dropped.
  static Result<ErrorCode> get_from(const Message& message);

  // The decimal code, ": " and the reason, for example "438: Stale Nonce". The reason is the sender's text: it is
  // escaped and cut there (runtime::trace::received), so that the text can go into a log line.
  std::string text() const;

  friend bool operator==(const ErrorCode&, const ErrorCode&) = default;
};

// Codes of RFC 8489 and RFC 8445.
inline constexpr std::uint16_t kCodeTryAlternate = 300;
inline constexpr std::uint16_t kCodeBadRequest = 400;
inline constexpr std::uint16_t kCodeUnauthenticated = 401;
inline constexpr std::uint16_t kCodeUnknownAttribute = 420;
inline constexpr std::uint16_t kCodeStaleNonce = 438;
inline constexpr std::uint16_t kCodeRoleConflict = 487;
inline constexpr std::uint16_t kCodeServerError = 500;

}  // namespace zv::stun
