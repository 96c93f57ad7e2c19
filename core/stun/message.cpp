#include "core/stun/message.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "core/runtime/base64.hpp"
#include "core/runtime/random.hpp"

namespace zv::stun {
namespace {

std::uint16_t read_u16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}

void write_u16(std::span<std::uint8_t> b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v >> 8);
  b[at + 1] = static_cast<std::uint8_t>(v);
}

std::size_t padded(std::size_t length) { return (length + 3) & ~std::size_t{3}; }

std::string hex16(std::uint16_t value, int digits) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%0*x", digits, value);
  return buf;
}

}  // namespace

TransactionId new_transaction_id() {
  TransactionId id;
  random::fill(id);
  return id;
}

std::string method_text(Method method) {
  switch (method) {
    case Method::Binding: return "Binding";
  }
  return hex16(static_cast<std::uint16_t>(method), 3);
}

std::string_view class_text(MessageClass cls) {
  switch (cls) {
    case MessageClass::Request: return "request";
    case MessageClass::Indication: return "indication";
    case MessageClass::SuccessResponse: return "success response";
    case MessageClass::ErrorResponse: return "error response";
  }
  return "unknown class";
}

std::uint16_t MessageType::value() const {
  const auto m = static_cast<std::uint16_t>(method);
  const auto c = static_cast<std::uint16_t>(cls);
  return static_cast<std::uint16_t>((m & 0x000F) | ((m & 0x0070) << 1) | ((m & 0x0F80) << 2) | ((c & 1) << 4) |
                                    ((c & 2) << 7));
}

MessageType MessageType::from_value(std::uint16_t v) {
  const auto m = static_cast<std::uint16_t>((v & 0x000F) | ((v >> 1) & 0x0070) | ((v >> 2) & 0x0F80));
  const auto c = static_cast<std::uint8_t>(((v >> 4) & 1) | ((v >> 7) & 2));
  return MessageType{static_cast<Method>(m), static_cast<MessageClass>(c)};
}

std::string MessageType::text() const {
  std::string out = method_text(method);
  out += ' ';
  out += class_text(cls);
  return out;
}

std::string attr_type_text(AttrType type) {
  switch (type) {
    case AttrType::MappedAddress: return "MAPPED-ADDRESS";
    case AttrType::Username: return "USERNAME";
    case AttrType::MessageIntegrity: return "MESSAGE-INTEGRITY";
    case AttrType::ErrorCode: return "ERROR-CODE";
    case AttrType::UnknownAttributes: return "UNKNOWN-ATTRIBUTES";
    case AttrType::Realm: return "REALM";
    case AttrType::Nonce: return "NONCE";
    case AttrType::XorMappedAddress: return "XOR-MAPPED-ADDRESS";
    case AttrType::Priority: return "PRIORITY";
    case AttrType::UseCandidate: return "USE-CANDIDATE";
    case AttrType::Software: return "SOFTWARE";
    case AttrType::AlternateServer: return "ALTERNATE-SERVER";
    case AttrType::Fingerprint: return "FINGERPRINT";
    case AttrType::IceControlled: return "ICE-CONTROLLED";
    case AttrType::IceControlling: return "ICE-CONTROLLING";
  }
  return hex16(static_cast<std::uint16_t>(type), 4);
}

bool is_message(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kHeaderSize) return false;
  const std::uint32_t cookie = (std::uint32_t{bytes[4]} << 24) | (std::uint32_t{bytes[5]} << 16) |
                               (std::uint32_t{bytes[6]} << 8) | std::uint32_t{bytes[7]};
  return cookie == kMagicCookie;
}

Message Message::create(MessageType type, const TransactionId& id) {
  Message m;
  m.type_ = type;
  m.transaction_id_ = id;
  m.raw_.resize(kHeaderSize);
  write_u16(m.raw_, 0, type.value());
  write_u16(m.raw_, 2, 0);
  for (int i = 0; i < 4; ++i) m.raw_[4 + i] = static_cast<std::uint8_t>(kMagicCookie >> (24 - 8 * i));
  std::copy(id.begin(), id.end(), m.raw_.begin() + 8);
  return m;
}

Result<Message> Message::decode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kHeaderSize) return fail(ErrorKind::ErrUnexpectedHeaderEof);
  if ((bytes[0] & 0xC0) != 0) return fail(ErrorKind::ErrNotStunMessage);
  if (!is_message(bytes)) return fail(ErrorKind::ErrBadMagicCookie);
  const std::size_t length = read_u16(bytes, 2);
  if (length % 4 != 0 || kHeaderSize + length != bytes.size()) {
    return fail(ErrorKind::ErrBadMessageLength,
                "header says " + std::to_string(length) + ", body has " + std::to_string(bytes.size() - kHeaderSize));
  }
  Message m;
  m.type_ = MessageType::from_value(read_u16(bytes, 0));
  std::copy(bytes.begin() + 8, bytes.begin() + kHeaderSize, m.transaction_id_.begin());
  m.raw_.assign(bytes.begin(), bytes.end());
  std::size_t at = kHeaderSize;
  while (at < m.raw_.size()) {
    const std::size_t left = m.raw_.size() - at;
    if (left < kAttributeHeaderSize) return fail(ErrorKind::ErrUnexpectedAttributeEof, "header");
    const auto type = static_cast<AttrType>(read_u16(m.raw_, at));
    const std::uint16_t value_length = read_u16(m.raw_, at + 2);
    if (padded(value_length) > left - kAttributeHeaderSize) {
      return fail(ErrorKind::ErrUnexpectedAttributeEof, attr_type_text(type));
    }
    m.attributes_.push_back(Attribute{type, value_length, at + kAttributeHeaderSize});
    at += kAttributeHeaderSize + padded(value_length);
  }
  return m;
}

std::span<const std::uint8_t> Message::value(const Attribute& attribute) const {
  return std::span<const std::uint8_t>(raw_).subspan(attribute.offset, attribute.length);
}

Status Message::add(AttrType type, std::span<const std::uint8_t> value) {
  if (value.size() > 0xFFFF) return fail(ErrorKind::ErrAttributeSizeOverflow, attr_type_text(type));
  const std::size_t grown = raw_.size() + kAttributeHeaderSize + padded(value.size());
  if (grown - kHeaderSize > 0xFFFF) return fail(ErrorKind::ErrMessageTooLarge, attr_type_text(type));
  const std::size_t at = raw_.size();
  raw_.resize(grown, 0);
  write_u16(raw_, at, static_cast<std::uint16_t>(type));
  write_u16(raw_, at + 2, static_cast<std::uint16_t>(value.size()));
  std::copy(value.begin(), value.end(), raw_.begin() + static_cast<std::ptrdiff_t>(at + kAttributeHeaderSize));
  write_u16(raw_, 2, static_cast<std::uint16_t>(grown - kHeaderSize));
  attributes_.push_back(Attribute{type, static_cast<std::uint16_t>(value.size()), at + kAttributeHeaderSize});
  return {};
}

template <class Visit>
bool Message::find_effective(Visit visit) const {
  bool after_integrity = false;
  for (const Attribute& a : attributes_) {
    if (after_integrity && a.type != AttrType::Fingerprint) continue;
    if (visit(a)) return true;
    if (a.type == AttrType::Fingerprint) return false;
    if (a.type == AttrType::MessageIntegrity) after_integrity = true;
  }
  return false;
}

std::vector<Attribute> Message::effective_attributes() const {
  std::vector<Attribute> out;
  find_effective([&](const Attribute& a) {
    out.push_back(a);
    return false;
  });
  return out;
}

bool Message::contains(AttrType type) const {
  return find_effective([type](const Attribute& a) { return a.type == type; });
}

Result<Attribute> Message::find(AttrType type) const {
  std::optional<Attribute> found;
  find_effective([&](const Attribute& a) {
    if (a.type == type) found = a;
    return found.has_value();
  });
  if (found) return *found;
  return fail(ErrorKind::ErrAttributeNotFound, attr_type_text(type));
}

Result<std::span<const std::uint8_t>> Message::get(AttrType type) const {
  auto attribute = find(type);
  if (!attribute) return std::unexpected(attribute.error());
  return value(*attribute);
}

std::string Message::text() const {
  return type_.text() + " l=" + std::to_string(raw_.size() - kHeaderSize) +
         " attrs=" + std::to_string(attributes_.size()) + " id=" + base64::encode(transaction_id_);
}

}  // namespace zv::stun
