#include "core/rpc/e2ee/crypto.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

#include "core/runtime/random.hpp"

namespace zv::e2ee::crypto {
namespace {

std::string openssl_error(std::string_view what) {
  std::string text(what);
  if (unsigned long code = ERR_get_error(); code != 0) {
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    text += ": ";
    text += buf;
  }
  ERR_clear_error();
  return text;
}

struct PkeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyDeleter>;

struct PkeyCtxDeleter {
  void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
struct MdCtxDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// Fetched once: implicit fetching on every operation costs more than sealing a small envelope.
const EVP_CIPHER* aes_256_gcm() {
  static EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
  return cipher;
}

bool fits_int(std::size_t n) { return n <= static_cast<std::size_t>(std::numeric_limits<int>::max()); }

}  // namespace

Bytes32 sha256(std::span<const std::uint8_t> data) {
  Bytes32 out{};
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), out.data(), &len, EVP_sha256(), nullptr);
  return out;
}

std::string sha256_hex(std::span<const std::uint8_t> data) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(64);
  for (std::uint8_t b : sha256(data)) {
    hex.push_back(kDigits[b >> 4]);
    hex.push_back(kDigits[b & 0x0f]);
  }
  return hex;
}

struct Ed25519Key::Private {
  PkeyPtr key;
};

Ed25519Key::Ed25519Key(std::unique_ptr<Private> key, const Bytes32& public_key)
    : key_(std::move(key)), public_key_(public_key) {}

Ed25519Key::~Ed25519Key() = default;

Result<std::shared_ptr<const Ed25519Key>> Ed25519Key::from_seed(std::span<const std::uint8_t, 32> seed) {
  PkeyPtr key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
  if (!key) return fail(openssl_error("Ed25519 private key"));
  Bytes32 pub{};
  std::size_t pub_len = pub.size();
  if (EVP_PKEY_get_raw_public_key(key.get(), pub.data(), &pub_len) != 1 || pub_len != pub.size()) {
    return fail(openssl_error("Ed25519 public key"));
  }
  auto priv = std::make_unique<Private>(Private{std::move(key)});
  return std::shared_ptr<const Ed25519Key>(new Ed25519Key(std::move(priv), pub));
}

Signature Ed25519Key::sign(std::span<const std::uint8_t> message) const {
  Signature sig{};
  std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
  std::size_t sig_len = sig.size();
  // With a valid key the only failure left is memory exhaustion, which is fatal everywhere in the engine.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_->key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), sig.data(), &sig_len, message.data(), message.size()) != 1 ||
      sig_len != sig.size()) {
    std::abort();
  }
  return sig;
}

bool ed25519_verify(const Bytes32& public_key, std::span<const std::uint8_t> message,
                    const Signature& signature) {
  PkeyPtr key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size()));
  std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
  bool ok = key && ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
            EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
  ERR_clear_error();
  return ok;
}

X25519Key::~X25519Key() { OPENSSL_cleanse(private_key_.data(), private_key_.size()); }

X25519Key::X25519Key(X25519Key&& other) noexcept
    : private_key_(other.private_key_), public_key_(other.public_key_) {
  OPENSSL_cleanse(other.private_key_.data(), other.private_key_.size());
}

X25519Key& X25519Key::operator=(X25519Key&& other) noexcept {
  if (this != &other) {
    private_key_ = other.private_key_;
    public_key_ = other.public_key_;
    OPENSSL_cleanse(other.private_key_.data(), other.private_key_.size());
  }
  return *this;
}

std::expected<X25519Key, X25519Key::Failure> X25519Key::generate() {
  Bytes32 raw{};
  if (!random::try_fill(raw)) return std::unexpected(Failure::Key);
  auto key = from_private(raw);
  OPENSSL_cleanse(raw.data(), raw.size());
  return key;
}

std::expected<X25519Key, X25519Key::Failure> X25519Key::from_private(std::span<const std::uint8_t, 32> private_key) {
  PkeyPtr key(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, private_key.data(), private_key.size()));
  if (!key) {
    ERR_clear_error();
    return std::unexpected(Failure::Key);
  }
  X25519Key out;
  std::size_t pub_len = out.public_key_.size();
  if (EVP_PKEY_get_raw_public_key(key.get(), out.public_key_.data(), &pub_len) != 1 ||
      pub_len != out.public_key_.size()) {
    ERR_clear_error();
    return std::unexpected(Failure::PublicKey);
  }
  std::copy(private_key.begin(), private_key.end(), out.private_key_.begin());
  return out;
}

std::optional<Bytes32> X25519Key::agree(const Bytes32& peer_public) const {
  PkeyPtr own(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, private_key_.data(), private_key_.size()));
  PkeyPtr peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peer_public.data(), peer_public.size()));
  if (!own || !peer) {
    ERR_clear_error();
    return std::nullopt;
  }
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter> ctx(EVP_PKEY_CTX_new(own.get(), nullptr));
  Bytes32 secret{};
  std::size_t len = secret.size();
  bool ok = ctx && EVP_PKEY_derive_init(ctx.get()) == 1 && EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) == 1 &&
            EVP_PKEY_derive(ctx.get(), secret.data(), &len) == 1 && len == secret.size();
  ERR_clear_error();
  // An all-zero secret means a low-order peer key: nothing secret was agreed (RFC 7748, section 6.1).
  if (!ok || std::all_of(secret.begin(), secret.end(), [](std::uint8_t b) { return b == 0; })) {
    return std::nullopt;
  }
  return secret;
}

std::optional<std::vector<std::uint8_t>> hkdf_sha256(std::span<const std::uint8_t> salt,
                                                     std::span<const std::uint8_t> ikm,
                                                     std::span<const std::uint8_t> info, std::size_t length) {
  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  EVP_KDF_CTX* ctx = kdf ? EVP_KDF_CTX_new(kdf) : nullptr;
  EVP_KDF_free(kdf);
  if (!ctx) {
    ERR_clear_error();
    return std::nullopt;
  }
  char digest[] = "SHA256";
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<std::uint8_t*>(salt.data()), salt.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t*>(ikm.data()), ikm.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<std::uint8_t*>(info.data()), info.size()),
      OSSL_PARAM_construct_end(),
  };
  std::vector<std::uint8_t> out(length);
  bool ok = EVP_KDF_derive(ctx, out.data(), out.size(), params) == 1;
  EVP_KDF_CTX_free(ctx);
  ERR_clear_error();
  if (!ok) return std::nullopt;
  return out;
}

// The key's two contexts, keyed once: a message then only sets its nonce. A context serves one message at a
// time, so each has its lock; a channel's messages rarely meet there.
struct AesGcmKey::Contexts {
  struct Guarded {
    std::mutex mutex;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~Guarded() { EVP_CIPHER_CTX_free(ctx); }  // wipes the key schedule
  };
  Guarded sealing;
  Guarded opening;
};

AesGcmKey::AesGcmKey() = default;
AesGcmKey::~AesGcmKey() = default;
AesGcmKey::AesGcmKey(AesGcmKey&&) noexcept = default;
AesGcmKey& AesGcmKey::operator=(AesGcmKey&&) noexcept = default;

Result<AesGcmKey> AesGcmKey::create(std::span<const std::uint8_t, 32> key) {
  AesGcmKey out;
  out.contexts_ = std::make_unique<Contexts>();
  auto& c = *out.contexts_;
  const bool ok = c.sealing.ctx && c.opening.ctx && aes_256_gcm() &&
                  EVP_EncryptInit_ex2(c.sealing.ctx, aes_256_gcm(), key.data(), nullptr, nullptr) == 1 &&
                  EVP_DecryptInit_ex2(c.opening.ctx, aes_256_gcm(), key.data(), nullptr, nullptr) == 1;
  if (!ok) return fail(openssl_error("AES-256-GCM key"));
  return out;
}

Result<std::string> AesGcmKey::seal(const Nonce& nonce, std::span<const std::uint8_t> aad,
                                    std::span<const std::uint8_t> plaintext) const {
  if (!fits_int(plaintext.size()) || !fits_int(aad.size())) return fail("AES-256-GCM input too large");
  auto& sealing = contexts_->sealing;
  std::lock_guard lock(sealing.mutex);
  EVP_CIPHER_CTX* ctx = sealing.ctx;
  bool ok = EVP_EncryptInit_ex2(ctx, nullptr, nullptr, nonce.data(), nullptr) == 1;
  std::string out;
  // Every byte is written (or the whole is refused), so none is filled in first.
  out.resize_and_overwrite(plaintext.size() + kGcmTagSize, [&](char* buffer, std::size_t) {
    auto* dst = reinterpret_cast<std::uint8_t*>(buffer);
    int len = 0;
    int final_len = 0;
    ok = ok &&
         (aad.empty() || EVP_EncryptUpdate(ctx, nullptr, &len, aad.data(), static_cast<int>(aad.size())) == 1) &&
         EVP_EncryptUpdate(ctx, dst, &len, plaintext.data(), static_cast<int>(plaintext.size())) == 1 &&
         EVP_EncryptFinal_ex(ctx, dst + len, &final_len) == 1 &&
         EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kGcmTagSize), dst + plaintext.size()) == 1;
    return ok ? plaintext.size() + kGcmTagSize : 0;
  });
  if (!ok) return fail(openssl_error("AES-256-GCM seal"));
  return out;
}

std::optional<std::string> AesGcmKey::open(const Nonce& nonce, std::span<const std::uint8_t> aad,
                                           std::span<const std::uint8_t> sealed) const {
  if (sealed.size() < kGcmTagSize || !fits_int(sealed.size()) || !fits_int(aad.size())) return std::nullopt;
  const std::size_t ct_len = sealed.size() - kGcmTagSize;
  // The tag is handed over from a copy: OpenSSL takes it through a pointer to writable bytes.
  std::array<std::uint8_t, kGcmTagSize> tag;
  std::memcpy(tag.data(), sealed.data() + ct_len, kGcmTagSize);
  auto& opening = contexts_->opening;
  std::lock_guard lock(opening.mutex);
  EVP_CIPHER_CTX* ctx = opening.ctx;
  int len = 0;
  int final_len = 0;
  bool ok = EVP_DecryptInit_ex2(ctx, nullptr, nullptr, nonce.data(), nullptr) == 1 &&
            (aad.empty() || EVP_DecryptUpdate(ctx, nullptr, &len, aad.data(), static_cast<int>(aad.size())) == 1);
  std::string plain;
  // Every byte is written (or the whole is wiped and refused), so none is filled in first.
  plain.resize_and_overwrite(ct_len, [&](char* buffer, std::size_t) {
    auto* dst = reinterpret_cast<std::uint8_t*>(buffer);
    ok = ok && EVP_DecryptUpdate(ctx, dst, &len, sealed.data(), static_cast<int>(ct_len)) == 1 &&
         EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kGcmTagSize), tag.data()) == 1 &&
         EVP_DecryptFinal_ex(ctx, dst + len, &final_len) == 1;
    if (!ok) OPENSSL_cleanse(buffer, ct_len);
    return ok ? ct_len : 0;
  });
  ERR_clear_error();
  if (!ok) return std::nullopt;
  return plain;
}

}  // namespace zv::e2ee::crypto
