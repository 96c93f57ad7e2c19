#pragma once
// The DTLS identity of one peer connection: a fresh self-signed ECDSA P-256 certificate and its
// fingerprint, which the description carries and the peer checks during the handshake.
#include <memory>

#include "core/rtc/sdp.hpp"
#include "core/runtime/error.hpp"

struct x509_st;
struct evp_pkey_st;

namespace zv::rtc {

class Certificate {
 public:
  static Result<Certificate> generate();

  // SHA-256 fingerprint, the one we announce.
  const sdp::Fingerprint& fingerprint() const { return fingerprint_; }
  x509_st* x509() const { return x509_.get(); }
  evp_pkey_st* key() const { return key_.get(); }

 private:
  struct X509Free {
    void operator()(x509_st* p) const;
  };
  struct KeyFree {
    void operator()(evp_pkey_st* p) const;
  };
  std::shared_ptr<x509_st> x509_;
  std::shared_ptr<evp_pkey_st> key_;
  sdp::Fingerprint fingerprint_;
};

// The fingerprint of a certificate under the named hash ("sha-256", "sha-1", "sha-384", ...).
Result<sdp::Fingerprint> certificate_fingerprint(x509_st* cert, std::string_view algorithm);

}  // namespace zv::rtc
