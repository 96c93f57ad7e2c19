#pragma once
// The release key: Ed25519 (RFC 8032) over the bytes of the file list. The public half is built into the program
// as 64 hexadecimal digits; the private half lives only with whoever packages a release, as a PKCS#8 PEM file.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/update/bundle/bundle_error.hpp"

namespace zv::app::update::bundle {

using PublicKey = std::array<std::uint8_t, 32>;

// 64 hexadecimal digits (either case); none for anything else.
std::optional<PublicKey> publicKeyFromHex(std::string_view hex);
std::string lowerHex(std::span<const std::uint8_t> bytes);

// A new private key, PEM text.
BundleResult<std::string> generatePrivateKeyPem();
BundleResult<PublicKey> publicKeyOf(std::string_view privateKeyPem);
// The 64-byte signature of message.
BundleResult<std::string> signMessage(std::string_view privateKeyPem, std::string_view message);
bool verifySignature(const PublicKey& key, std::string_view message, std::string_view signature);

// SHA-256 over data fed in pieces.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(std::span<const std::uint8_t> data);
  // 64 lower-case hexadecimal digits; the object is spent afterwards.
  std::string finishHex();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

}  // namespace zv::app::update::bundle
