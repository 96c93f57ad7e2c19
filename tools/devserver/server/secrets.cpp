#include "tools/devserver/server/secrets.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <array>
#include <charconv>
#include <cstdlib>
#include <vector>

#include "core/runtime/base64.hpp"
#include "core/runtime/random.hpp"

namespace zv::devserver {
namespace {

constexpr int kIterations = 120000;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;

std::vector<std::uint8_t> pbkdf2(std::string_view password, std::span<const std::uint8_t> salt, int iterations) {
  std::vector<std::uint8_t> out(kHashBytes);
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                        static_cast<int>(salt.size()), iterations, EVP_sha256(), static_cast<int>(out.size()),
                        out.data()) != 1) {
    // Without a working hash no account can be created or checked safely.
    std::abort();
  }
  return out;
}

std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xF]);
  }
  return out;
}

std::string_view next_part(std::string_view& rest) {
  const auto cut = rest.find('$');
  const std::string_view part = rest.substr(0, cut);
  rest = cut == std::string_view::npos ? std::string_view{} : rest.substr(cut + 1);
  return part;
}

}  // namespace

std::string hash_password(std::string_view password) {
  const auto salt = random::bytes(kSaltBytes);
  const auto hash = pbkdf2(password, salt, kIterations);
  return "pbkdf2-sha256$" + std::to_string(kIterations) + "$" + base64::encode(salt) + "$" + base64::encode(hash);
}

bool verify_password(std::string_view password, std::string_view stored) {
  std::string_view rest = stored;
  if (next_part(rest) != "pbkdf2-sha256") return false;
  const std::string_view iter_text = next_part(rest);
  int iterations = 0;
  const auto [end, ec] = std::from_chars(iter_text.data(), iter_text.data() + iter_text.size(), iterations);
  if (ec != std::errc{} || end != iter_text.data() + iter_text.size() || iterations < 1 || iterations > 10'000'000) {
    return false;
  }
  const auto salt = base64::decode(next_part(rest));
  const auto expected = base64::decode(next_part(rest));
  if (!salt || !expected || expected->size() != kHashBytes || !rest.empty()) return false;
  const auto actual = pbkdf2(password, *salt, iterations);
  return CRYPTO_memcmp(actual.data(), expected->data(), kHashBytes) == 0;
}

std::string decoy_password_hash() {
  static const std::string decoy = "pbkdf2-sha256$" + std::to_string(kIterations) + "$" +
                                   base64::encode(std::vector<std::uint8_t>(kSaltBytes)) + "$" +
                                   base64::encode(std::vector<std::uint8_t>(kHashBytes));
  return decoy;
}

std::string new_access_token() { return hex(random::bytes(32)); }

std::string new_opaque_code() { return hex(random::bytes(16)); }

std::string token_digest(std::string_view token) {
  std::array<std::uint8_t, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(token.data()), token.size(), digest.data());
  return hex(digest);
}

TurnLogin make_turn_login(std::string_view secret, std::string_view user, std::int64_t now_unix,
                          std::uint32_t ttl_seconds) {
  TurnLogin login;
  login.username = std::to_string(now_unix + ttl_seconds) + ":" + std::string(user);
  std::array<std::uint8_t, EVP_MAX_MD_SIZE> mac{};
  unsigned int mac_len = 0;
  HMAC(EVP_sha1(), secret.data(), static_cast<int>(secret.size()),
       reinterpret_cast<const unsigned char*>(login.username.data()), login.username.size(), mac.data(), &mac_len);
  login.credential = base64::encode(std::span<const std::uint8_t>(mac.data(), mac_len));
  return login;
}

}  // namespace zv::devserver
