// The low-level SHA-256 calls are deprecated in OpenSSL 3 in favour of the EVP interface, whose per-call
// set-up is the very cost this file avoids; they stay available and are the library's own compression code.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "app/client_lock/pbkdf2_sha256.hpp"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <cstring>

namespace zv::app::client_lock {
namespace {

constexpr int kBlock = 64;
constexpr int kDigest = SHA256_DIGEST_LENGTH;

// One HMAC finish from the pads' states: outer(inner || message).
void hmacFromStates(const SHA256_CTX& inner, const SHA256_CTX& outer, const unsigned char* message,
                    std::size_t length, unsigned char out[kDigest]) {
  SHA256_CTX c = inner;
  SHA256_Update(&c, message, length);
  SHA256_Final(out, &c);
  c = outer;
  SHA256_Update(&c, out, kDigest);
  SHA256_Final(out, &c);
  OPENSSL_cleanse(&c, sizeof c);
}

}  // namespace

QByteArray pbkdf2Sha256(const QByteArray& secret, const QByteArray& salt, int iterations) {
  unsigned char key[kBlock] = {};
  if (secret.size() > kBlock) {
    SHA256(reinterpret_cast<const unsigned char*>(secret.constData()), static_cast<std::size_t>(secret.size()), key);
  } else if (!secret.isEmpty()) {
    std::memcpy(key, secret.constData(), static_cast<std::size_t>(secret.size()));
  }
  unsigned char pad[kBlock];
  SHA256_CTX inner;
  SHA256_CTX outer;
  for (int i = 0; i < kBlock; ++i) pad[i] = key[i] ^ 0x36;
  SHA256_Init(&inner);
  SHA256_Update(&inner, pad, kBlock);
  for (int i = 0; i < kBlock; ++i) pad[i] = key[i] ^ 0x5c;
  SHA256_Init(&outer);
  SHA256_Update(&outer, pad, kBlock);

  // U1 = HMAC(salt || INT(1)); each next U is the HMAC of the last; the key is their exclusive or.
  QByteArray first = salt;
  first.append("\0\0\0\1", 4);
  unsigned char u[kDigest];
  hmacFromStates(inner, outer, reinterpret_cast<const unsigned char*>(first.constData()),
                 static_cast<std::size_t>(first.size()), u);
  QByteArray out(reinterpret_cast<const char*>(u), kDigest);
  auto* t = reinterpret_cast<unsigned char*>(out.data());
  for (int i = 1; i < iterations; ++i) {
    hmacFromStates(inner, outer, u, kDigest, u);
    for (int j = 0; j < kDigest; ++j) t[j] ^= u[j];
  }
  OPENSSL_cleanse(key, sizeof key);
  OPENSSL_cleanse(pad, sizeof pad);
  OPENSSL_cleanse(u, sizeof u);
  OPENSSL_cleanse(&inner, sizeof inner);
  OPENSSL_cleanse(&outer, sizeof outer);
  return out;
}

}  // namespace zv::app::client_lock
