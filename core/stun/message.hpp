#pragma once
// STUN messages (RFC 8489): the 20-byte header, transaction ids and the ordered attribute list.
// A Message always holds its own encoding (`raw`), so integrity and fingerprint can be computed over
// exactly the bytes that go on the wire, and a decoded message can be checked against the bytes received.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/stun/error.hpp"

namespace zv::stun {

inline constexpr std::uint32_t kMagicCookie = 0x2112A442;
inline constexpr std::size_t kHeaderSize = 20;
inline constexpr std::size_t kAttributeHeaderSize = 4;

using TransactionId = std::array<std::uint8_t, 12>;

// A fresh transaction id from the secure random source.
TransactionId new_transaction_id();

// The 12-bit method. Methods of other protocols on STUN (TURN) are plain values of this type.
enum class Method : std::uint16_t {
  Binding = 0x001,
};

enum class MessageClass : std::uint8_t {
  Request = 0,
  Indication = 1,
  SuccessResponse = 2,
  ErrorResponse = 3,
};

// "Binding" for the known methods, else the value in hexadecimal ("0x003").
std::string method_text(Method method);
// "request", "indication", "success response", "error response".
std::string_view class_text(MessageClass cls);

struct MessageType {
  Method method = Method::Binding;
  MessageClass cls = MessageClass::Request;

  // The 14-bit header field, with the class bits interleaved into the method bits.
  std::uint16_t value() const;
  // The inverse of value(); the two leading bits are ignored.
  static MessageType from_value(std::uint16_t value);

  // For example "Binding success response".
  std::string text() const;

  friend bool operator==(const MessageType&, const MessageType&) = default;
};

// An attribute type code. Attributes of other protocols on STUN (ICE, TURN) are plain values of this type.
enum class AttrType : std::uint16_t {
  MappedAddress = 0x0001,
  Username = 0x0006,
  MessageIntegrity = 0x0008,
  ErrorCode = 0x0009,
  UnknownAttributes = 0x000A,
  Realm = 0x0014,
  Nonce = 0x0015,
  XorMappedAddress = 0x0020,
  Priority = 0x0024,
  UseCandidate = 0x0025,
  Software = 0x8022,
  AlternateServer = 0x8023,
  Fingerprint = 0x8028,
  IceControlled = 0x8029,
  IceControlling = 0x802A,
};

// The attribute's name for the types above ("XOR-MAPPED-ADDRESS"), else the value in hexadecimal.
std::string attr_type_text(AttrType type);

// One attribute of a message: where its value sits in the message's encoding.
struct Attribute {
  AttrType type;
  std::uint16_t length;  // of the value, without padding
  std::size_t offset;    // of the value in Message::raw()
};

// True when `bytes` may be a STUN message: at least a header long, with the magic cookie at bytes 4..7.
bool is_message(std::span<const std::uint8_t> bytes);

class Message {
 public:
  // A message of `type` with no attributes yet.
  static Message create(MessageType type, const TransactionId& id);

  // create() followed by `setter.add_to(message)` for each setter in order; the first failure is returned.
  // A setter is any value with `Status add_to(Message&) const`.
  template <class... Setters>
  static Result<Message> build(MessageType type, const TransactionId& id, const Setters&... setters) {
    Message message = create(type, id);
    Status status;
    (void)((status = setters.add_to(message)).has_value() && ...);
    if (!status) return std::unexpected(status.error());
    return message;
  }

  // Decodes one whole message: `bytes` must be exactly the header plus the length it announces, the length a
  // multiple of 4, and every attribute (with its padding) must fit. Padding bytes are not examined.
  static Result<Message> decode(std::span<const std::uint8_t> bytes);

  MessageType type() const { return type_; }
  const TransactionId& transaction_id() const { return transaction_id_; }

  // The encoded message: header and every attribute so far.
  std::span<const std::uint8_t> raw() const { return raw_; }

  // Every attribute in message order, as encoded.
  const std::vector<Attribute>& attributes() const { return attributes_; }

  // The attributes a receiver acts on (RFC 8489 sections 14.5 and 14.7), in message order: all of them up to
  // the first MESSAGE-INTEGRITY, that attribute, and a FINGERPRINT after it; nothing after a FINGERPRINT.
  // What follows the integrity is outside its HMAC, so anyone on the path may have appended it. The lookups
  // below see only these.
  std::vector<Attribute> effective_attributes() const;

  // The bytes of one attribute's value (a view into raw(), valid until the message changes).
  std::span<const std::uint8_t> value(const Attribute& attribute) const;

  // Appends an attribute with zero padding and updates the header's length. Fails with
  // ErrAttributeSizeOverflow when the value exceeds 65535 bytes and with ErrMessageTooLarge when the message
  // would exceed the 16-bit length.
  Status add(AttrType type, std::span<const std::uint8_t> value);

  // Whether an effective attribute has `type`.
  bool contains(AttrType type) const;

  // The first effective attribute of `type` (later ones are ignored, as RFC 8489 asks); ErrAttributeNotFound
  // when none.
  Result<Attribute> find(AttrType type) const;

  // The value of the first effective attribute of `type`; ErrAttributeNotFound when none.
  Result<std::span<const std::uint8_t>> get(AttrType type) const;

  // A one-line summary for logs: type, length, attribute count and transaction id.
  std::string text() const;

 private:
  // Calls `visit` with each effective attribute in order until it returns true; true when one did.
  template <class Visit>
  bool find_effective(Visit visit) const;

  MessageType type_;
  TransactionId transaction_id_{};
  std::vector<std::uint8_t> raw_;
  std::vector<Attribute> attributes_;
};

}  // namespace zv::stun
