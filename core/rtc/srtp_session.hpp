#pragma once
// One direction of SRTP and SRTCP (RFC 3711, RFC 7714), keyed from the DTLS handshake (RFC 5764): AES-GCM over
// OpenSSL (srtp_aead.hpp), AES-CM with HMAC-SHA1 over libsrtp2.
// A session is not safe across threads; each direction of a connection has its own.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <vector>

#include "core/runtime/error.hpp"

namespace zv::rtc {

enum class SrtpProfile { AeadAes128Gcm, Aes128CmHmacSha1_80 };

// Master key and salt of each direction, as the DTLS exporter gave them.
struct SrtpKeys {
  SrtpProfile profile = SrtpProfile::AeadAes128Gcm;
  std::vector<std::uint8_t> local;   // what we protect with
  std::vector<std::uint8_t> remote;  // what we verify with
};

// The key and salt lengths of a profile.
std::size_t srtp_key_length(SrtpProfile profile);
std::size_t srtp_salt_length(SrtpProfile profile);

// Room a protected packet needs behind the plain one (authentication tag, SRTCP index).
inline constexpr std::size_t kSrtpMaxTrailer = 16 + 128 + 4;

class SrtpSession {
 public:
  enum class Direction { Outbound, Inbound };
  // Why an arriving packet was dropped.
  enum class Drop { Authentication, Replay, Malformed };

  // Inbound sessions accept packets up to replay_window packets behind the newest one (64..32767).
  static Result<std::unique_ptr<SrtpSession>> create(SrtpProfile profile, std::span<const std::uint8_t> key_and_salt,
                                                     Direction direction, std::size_t replay_window = 1024);
  ~SrtpSession();
  SrtpSession(const SrtpSession&) = delete;
  SrtpSession& operator=(const SrtpSession&) = delete;

  // buffer holds the plain packet in its first length bytes and has kSrtpMaxTrailer more behind; the protected
  // packet replaces it, and its length is the result.
  Result<std::size_t> protect_rtp(std::span<std::uint8_t> buffer, std::size_t length);
  Result<std::size_t> protect_rtcp(std::span<std::uint8_t> buffer, std::size_t length);
  // In place: the plain packet's length, or why it was dropped.
  std::expected<std::size_t, Drop> unprotect_rtp(std::span<std::uint8_t> packet);
  std::expected<std::size_t, Drop> unprotect_rtcp(std::span<std::uint8_t> packet);

  struct Context;

 private:
  explicit SrtpSession(Context* context) : context_(context) {}
  Context* context_;
};

}  // namespace zv::rtc
