#include "core/stun/attributes.hpp"

#include "core/runtime/text.hpp"
#include "core/runtime/trace.hpp"

namespace zv::stun {
namespace {

constexpr std::size_t kMaxReasonBytes = 763;
constexpr std::uint8_t kFamilyIpv4 = 0x01;
constexpr std::uint8_t kFamilyIpv6 = 0x02;

std::string_view as_chars(std::span<const std::uint8_t> value) {
  return std::string_view(reinterpret_cast<const char*>(value.data()), value.size());
}

std::array<std::uint8_t, 16> xor_pad(const TransactionId& id) {
  std::array<std::uint8_t, 16> pad{};
  for (int i = 0; i < 4; ++i) pad[i] = static_cast<std::uint8_t>(kMagicCookie >> (24 - 8 * i));
  std::copy(id.begin(), id.end(), pad.begin() + 4);
  return pad;
}

}  // namespace

Status check_text(AttrType type, std::span<const std::uint8_t> value, std::size_t max_bytes) {
  if (value.size() > max_bytes) return fail(ErrorKind::ErrAttributeSizeOverflow, attr_type_text(type));
  if (!text::is_valid_utf8(as_chars(value))) return fail(ErrorKind::ErrAttributeValueInvalid, attr_type_text(type));
  return {};
}

std::vector<std::uint8_t> encode_xor_address(const TransportAddress& address, const TransactionId& id) {
  const auto pad = xor_pad(id);
  const auto port = static_cast<std::uint16_t>(address.port ^ (kMagicCookie >> 16));
  const bool v4 = address.ip.is_v4();
  std::vector<std::uint8_t> out = {0, v4 ? kFamilyIpv4 : kFamilyIpv6, static_cast<std::uint8_t>(port >> 8),
                                   static_cast<std::uint8_t>(port)};
  auto append = [&](const auto& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) out.push_back(bytes[i] ^ pad[i]);
  };
  if (v4) {
    append(address.ip.to_v4().to_bytes());
  } else {
    append(address.ip.to_v6().to_bytes());
  }
  return out;
}

Result<TransportAddress> decode_xor_address(AttrType type, std::span<const std::uint8_t> value,
                                            const TransactionId& id) {
  if (value.size() < 4) return fail(ErrorKind::ErrAttributeSizeInvalid, attr_type_text(type));
  const auto pad = xor_pad(id);
  const auto port = static_cast<std::uint16_t>(((value[2] << 8) | value[3]) ^ (kMagicCookie >> 16));
  const std::uint8_t family = value[1];
  if (family == kFamilyIpv4) {
    boost::asio::ip::address_v4::bytes_type bytes;
    if (value.size() < 4 + bytes.size()) return fail(ErrorKind::ErrAttributeSizeInvalid, attr_type_text(type));
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = value[4 + i] ^ pad[i];
    return TransportAddress{boost::asio::ip::address_v4(bytes), port};
  }
  if (family == kFamilyIpv6) {
    boost::asio::ip::address_v6::bytes_type bytes;
    if (value.size() < 4 + bytes.size()) return fail(ErrorKind::ErrAttributeSizeInvalid, attr_type_text(type));
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = value[4 + i] ^ pad[i];
    return TransportAddress{boost::asio::ip::address_v6(bytes), port};
  }
  return fail(ErrorKind::ErrAttributeValueInvalid, attr_type_text(type) + " family " + std::to_string(family));
}

Status ErrorCode::add_to(Message& message) const {
  if (code < 300 || code > 699) {
    return fail(ErrorKind::ErrAttributeValueInvalid, "ERROR-CODE " + std::to_string(code));
  }
  if (reason.size() > kMaxReasonBytes) return fail(ErrorKind::ErrAttributeSizeOverflow, "ERROR-CODE reason");
  std::vector<std::uint8_t> value = {0, 0, static_cast<std::uint8_t>(code / 100), static_cast<std::uint8_t>(code % 100)};
  value.insert(value.end(), reason.begin(), reason.end());
  return message.add(AttrType::ErrorCode, value);
}

Result<ErrorCode> ErrorCode::get_from(const Message& message) {
  auto value = message.get(AttrType::ErrorCode);
  if (!value) return std::unexpected(value.error());
  if (value->size() < 4) return fail(ErrorKind::ErrAttributeSizeInvalid, "ERROR-CODE");
  const int cls = (*value)[2] & 0x07;
  const int number = (*value)[3];
  if (cls < 3 || cls > 6 || number > 99) {
    return fail(ErrorKind::ErrAttributeValueInvalid,
                "ERROR-CODE class " + std::to_string(cls) + " number " + std::to_string(number));
  }
  auto reason = value->subspan(4);
  if (reason.size() > kMaxReasonBytes) return fail(ErrorKind::ErrAttributeSizeOverflow, "ERROR-CODE reason");
  // Some servers count the padding into the attribute's length: the NULs it leaves are no part of the text.
  while (!reason.empty() && reason.back() == 0) reason = reason.first(reason.size() - 1);
  return ErrorCode{static_cast<std::uint16_t>(cls * 100 + number), text::utf8_lossy(as_chars(reason))};
}

std::string ErrorCode::text() const { return std::to_string(code) + ": " + runtime::trace::received(reason); }

}  // namespace zv::stun
