#include "core/stun/integrity.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <cstdlib>

#include "core/stun/crc32.hpp"

namespace zv::stun {
namespace {

constexpr std::size_t kHmacSize = 20;
constexpr std::size_t kFingerprintSize = 4;
constexpr std::uint32_t kFingerprintXor = 0x5354554E;

// The message's bytes before `attribute_start`, with the header's length field counting up to `end`.
std::vector<std::uint8_t> covered_bytes(const Message& message, std::size_t attribute_start, std::size_t end) {
  const auto raw = message.raw();
  std::vector<std::uint8_t> bytes(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(attribute_start));
  const std::size_t length = end - kHeaderSize;
  bytes[2] = static_cast<std::uint8_t>(length >> 8);
  bytes[3] = static_cast<std::uint8_t>(length);
  return bytes;
}

std::array<std::uint8_t, kHmacSize> hmac_sha1(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data) {
  static const std::uint8_t kEmpty = 0;
  std::array<std::uint8_t, kHmacSize> out{};
  unsigned int out_len = 0;
  if (HMAC(EVP_sha1(), key.empty() ? &kEmpty : key.data(), static_cast<int>(key.size()), data.data(), data.size(),
           out.data(), &out_len) == nullptr ||
      out_len != kHmacSize) {
    // Without HMAC-SHA1 no check can be trusted: this is a broken OpenSSL installation, not bad input.
    std::abort();
  }
  return out;
}

std::array<std::uint8_t, kFingerprintSize> fingerprint_of(std::span<const std::uint8_t> data) {
  const std::uint32_t v = crc32(data) ^ kFingerprintXor;
  return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v)};
}

}  // namespace

MessageIntegrity MessageIntegrity::short_term(std::string_view password) {
  MessageIntegrity mi;
  mi.key_.assign(password.begin(), password.end());
  return mi;
}

MessageIntegrity MessageIntegrity::from_key(std::span<const std::uint8_t> key) {
  MessageIntegrity mi;
  mi.key_.assign(key.begin(), key.end());
  return mi;
}

MessageIntegrity MessageIntegrity::long_term(std::string_view username, std::string_view realm,
                                             std::string_view password) {
  std::string input;
  input.reserve(username.size() + realm.size() + password.size() + 2);
  input.append(username).append(":").append(realm).append(":").append(password);
  MessageIntegrity mi;
  mi.key_.resize(EVP_MAX_MD_SIZE);
  unsigned int len = 0;
  if (EVP_Digest(input.data(), input.size(), mi.key_.data(), &len, EVP_md5(), nullptr) != 1) std::abort();
  mi.key_.resize(len);
  OPENSSL_cleanse(input.data(), input.size());
  return mi;
}

Status MessageIntegrity::add_to(Message& message) const {
  if (message.contains(AttrType::Fingerprint)) return fail(ErrorKind::ErrFingerprintBeforeIntegrity);
  const std::size_t start = message.raw().size();
  const auto mac = hmac_sha1(key_, covered_bytes(message, start, start + kAttributeHeaderSize + kHmacSize));
  return message.add(AttrType::MessageIntegrity, mac);
}

Status MessageIntegrity::check(const Message& message) const {
  auto attribute = message.find(AttrType::MessageIntegrity);
  if (!attribute) return std::unexpected(attribute.error());
  if (attribute->length != kHmacSize) return fail(ErrorKind::ErrAttributeSizeInvalid, "MESSAGE-INTEGRITY");
  const std::size_t start = attribute->offset - kAttributeHeaderSize;
  const auto mac = hmac_sha1(key_, covered_bytes(message, start, attribute->offset + kHmacSize));
  if (CRYPTO_memcmp(mac.data(), message.value(*attribute).data(), kHmacSize) != 0) {
    return fail(ErrorKind::ErrIntegrityMismatch);
  }
  return {};
}

Status Fingerprint::add_to(Message& message) const {
  const std::size_t start = message.raw().size();
  return message.add(AttrType::Fingerprint,
                     fingerprint_of(covered_bytes(message, start, start + kAttributeHeaderSize + kFingerprintSize)));
}

Status Fingerprint::check(const Message& message) {
  auto attribute = message.find(AttrType::Fingerprint);
  if (!attribute) return std::unexpected(attribute.error());
  if (attribute->length != kFingerprintSize) return fail(ErrorKind::ErrAttributeSizeInvalid, "FINGERPRINT");
  const std::size_t start = attribute->offset - kAttributeHeaderSize;
  const auto expected = fingerprint_of(covered_bytes(message, start, attribute->offset + kFingerprintSize));
  const auto got = message.value(*attribute);
  if (!std::equal(expected.begin(), expected.end(), got.begin())) return fail(ErrorKind::ErrFingerprintMismatch);
  return {};
}

}  // namespace zv::stun
