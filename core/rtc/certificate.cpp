#include "core/rtc/certificate.hpp"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <array>
#include <cstdio>

#include "core/runtime/random.hpp"
#include "core/runtime/trace.hpp"

namespace zv::rtc {

void Certificate::X509Free::operator()(x509_st* p) const { X509_free(p); }
void Certificate::KeyFree::operator()(evp_pkey_st* p) const { EVP_PKEY_free(p); }

Result<sdp::Fingerprint> certificate_fingerprint(X509* cert, std::string_view algorithm) {
  const EVP_MD* md = nullptr;
  if (algorithm == "sha-1") md = EVP_sha1();
  else if (algorithm == "sha-224") md = EVP_sha224();
  else if (algorithm == "sha-256") md = EVP_sha256();
  else if (algorithm == "sha-384") md = EVP_sha384();
  else if (algorithm == "sha-512") md = EVP_sha512();
  if (!md) return fail("unsupported fingerprint algorithm \"" + runtime::trace::received(algorithm) + "\"");
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int len = 0;
  if (X509_digest(cert, md, digest.data(), &len) != 1) return fail("certificate digest failed");
  std::string value;
  for (unsigned int i = 0; i < len; ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", digest[i]);
    if (i) value += ':';
    value += hex;
  }
  return sdp::Fingerprint{std::string(algorithm), value};
}

Result<Certificate> Certificate::generate() {
  Certificate c;
  c.key_ = std::shared_ptr<EVP_PKEY>(EVP_EC_gen("P-256"), KeyFree{});
  if (!c.key_) return fail("ECDSA P-256 key generation failed");
  c.x509_ = std::shared_ptr<X509>(X509_new(), X509Free{});
  X509* x = c.x509_.get();
  if (!x) return fail("certificate allocation failed");
  std::array<unsigned char, 8> serial{};
  random::fill(serial);
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial.data(), serial.size(), nullptr);
  bool ok = bn && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(x)) != nullptr;
  BN_free(bn);
  ok = ok && X509_set_version(x, 2) == 1;
  ok = ok && X509_gmtime_adj(X509_getm_notBefore(x), -24 * 3600) != nullptr;
  ok = ok && X509_gmtime_adj(X509_getm_notAfter(x), 30L * 24 * 3600) != nullptr;
  X509_NAME* name = X509_get_subject_name(x);
  ok = ok && X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                        reinterpret_cast<const unsigned char*>("zvremote"), -1, -1, 0) == 1;
  ok = ok && X509_set_issuer_name(x, name) == 1;
  ok = ok && X509_set_pubkey(x, c.key_.get()) == 1;
  ok = ok && X509_sign(x, c.key_.get(), EVP_sha256()) > 0;
  if (!ok) return fail("self-signed certificate creation failed");
  auto fp = certificate_fingerprint(x, "sha-256");
  if (!fp) return std::unexpected(fp.error());
  c.fingerprint_ = std::move(*fp);
  return c;
}

}  // namespace zv::rtc
