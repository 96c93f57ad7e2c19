#pragma once
// Thin wrappers over OpenSSL 3 for the primitives of the end-to-end layer: SHA-256, Ed25519, X25519,
// HKDF-SHA256 and AES-256-GCM. Every object here is safe to share between threads once built.
// Secret bytes are wiped when their holder goes away.
#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/runtime/error.hpp"

namespace zv::e2ee::crypto {

using Bytes32 = std::array<std::uint8_t, 32>;
using Signature = std::array<std::uint8_t, 64>;
using Nonce = std::array<std::uint8_t, 12>;
inline constexpr std::size_t kGcmTagSize = 16;

Bytes32 sha256(std::span<const std::uint8_t> data);
// 64 lower-case hexadecimal digits.
std::string sha256_hex(std::span<const std::uint8_t> data);

// An Ed25519 signing key made from its 32-byte seed (RFC 8032).
class Ed25519Key {
 public:
  // Fails when OpenSSL cannot form the key pair; the error text is OpenSSL's.
  static Result<std::shared_ptr<const Ed25519Key>> from_seed(std::span<const std::uint8_t, 32> seed);

  const Bytes32& public_key() const { return public_key_; }
  // Pure Ed25519 over `message` (no pre-hashing).
  Signature sign(std::span<const std::uint8_t> message) const;

  ~Ed25519Key();
  Ed25519Key(const Ed25519Key&) = delete;
  Ed25519Key& operator=(const Ed25519Key&) = delete;

 private:
  struct Private;
  explicit Ed25519Key(std::unique_ptr<Private> key, const Bytes32& public_key);
  std::unique_ptr<Private> key_;
  Bytes32 public_key_;
};

// True when `signature` is a valid Ed25519 signature of `message` under `public_key`.
bool ed25519_verify(const Bytes32& public_key, std::span<const std::uint8_t> message, const Signature& signature);

// An X25519 private key with its public key (RFC 7748).
class X25519Key {
 public:
  enum class Failure { Key, PublicKey };

  // A fresh key from the secure random source.
  static std::expected<X25519Key, Failure> generate();
  // The key with the given private bytes (fixed keys make reproducible vectors).
  static std::expected<X25519Key, Failure> from_private(std::span<const std::uint8_t, 32> private_key);

  const Bytes32& public_key() const { return public_key_; }
  // The shared secret with `peer_public`; none when the agreement fails (a low-order peer key among others).
  std::optional<Bytes32> agree(const Bytes32& peer_public) const;

  ~X25519Key();
  X25519Key(X25519Key&&) noexcept;
  X25519Key& operator=(X25519Key&&) noexcept;

 private:
  X25519Key() = default;
  Bytes32 private_key_{};
  Bytes32 public_key_{};
};

// HKDF-Extract then HKDF-Expand with SHA-256 (RFC 5869); none when OpenSSL fails.
std::optional<std::vector<std::uint8_t>> hkdf_sha256(std::span<const std::uint8_t> salt,
                                                     std::span<const std::uint8_t> ikm,
                                                     std::span<const std::uint8_t> info, std::size_t length);

// One AES-256-GCM key with a 12-byte nonce and a 16-byte tag appended to the ciphertext. The key is set up once,
// in a sealing and an opening context of its own; calls from several threads take turns on them.
class AesGcmKey {
 public:
  // Fails when OpenSSL refuses the key.
  static Result<AesGcmKey> create(std::span<const std::uint8_t, 32> key);

  // The ciphertext followed by its tag (bytes, held in a string).
  Result<std::string> seal(const Nonce& nonce, std::span<const std::uint8_t> aad,
                           std::span<const std::uint8_t> plaintext) const;
  // The plaintext; none when `sealed` is shorter than the tag or does not authenticate.
  std::optional<std::string> open(const Nonce& nonce, std::span<const std::uint8_t> aad,
                                  std::span<const std::uint8_t> sealed) const;

  ~AesGcmKey();
  AesGcmKey(AesGcmKey&&) noexcept;
  AesGcmKey& operator=(AesGcmKey&&) noexcept;

 private:
  struct Contexts;
  AesGcmKey();
  std::unique_ptr<Contexts> contexts_;
};

// `text` as the byte span that is signed, hashed or authenticated.
inline std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace zv::e2ee::crypto
