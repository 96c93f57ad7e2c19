#include "core/rtc/srtp_session.hpp"

#include <srtp2/srtp.h>

#include "core/rtc/srtp_aead.hpp"

#include <algorithm>
#include <string>

namespace zv::rtc {
namespace {

Status init_library() {
  static const srtp_err_status_t status = srtp_init();
  if (status != srtp_err_status_ok) return fail("SRTP: library initialisation failed (" + std::to_string(status) + ")");
  return {};
}

SrtpSession::Drop drop_of(srtp_err_status_t status) {
  switch (status) {
    case srtp_err_status_auth_fail: return SrtpSession::Drop::Authentication;
    case srtp_err_status_replay_fail:
    case srtp_err_status_replay_old: return SrtpSession::Drop::Replay;
    default: return SrtpSession::Drop::Malformed;
  }
}

}  // namespace

// AES-GCM, what sessions negotiate first, runs over OpenSSL with its cipher set up once (libsrtp2's own backend
// sets one up for every packet, the largest cost of a keyframe); the other profile over libsrtp2.
struct SrtpSession::Context {
  srtp_t session = nullptr;
  std::unique_ptr<AeadGcmSrtp> gcm;
};

std::size_t srtp_key_length(SrtpProfile) { return 16; }
std::size_t srtp_salt_length(SrtpProfile profile) { return profile == SrtpProfile::AeadAes128Gcm ? 12 : 14; }

Result<std::unique_ptr<SrtpSession>> SrtpSession::create(SrtpProfile profile,
                                                         std::span<const std::uint8_t> key_and_salt,
                                                         Direction direction, std::size_t replay_window) {
  if (auto st = init_library(); !st) return std::unexpected(st.error());
  if (key_and_salt.size() != srtp_key_length(profile) + srtp_salt_length(profile)) {
    return fail("SRTP: key and salt of the wrong length");
  }
  const std::size_t window = std::clamp<std::size_t>(replay_window, 64, 0x7fff);
  if (profile == SrtpProfile::AeadAes128Gcm) {
    auto gcm = AeadGcmSrtp::create(key_and_salt, window);
    if (!gcm) return std::unexpected(gcm.error());
    auto* context = new Context;
    context->gcm = std::move(*gcm);
    return std::unique_ptr<SrtpSession>(new SrtpSession(context));
  }
  srtp_policy_t policy{};
  srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtp);
  srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtcp);
  policy.ssrc.type = direction == Direction::Outbound ? ssrc_any_outbound : ssrc_any_inbound;
  std::vector<std::uint8_t> key(key_and_salt.begin(), key_and_salt.end());
  policy.key = key.data();
  policy.window_size = window;
  policy.allow_repeat_tx = 0;
  auto* context = new Context;
  srtp_err_status_t status = srtp_create(&context->session, &policy);
  std::fill(key.begin(), key.end(), 0);
  if (status != srtp_err_status_ok) {
    delete context;
    return fail("SRTP: session creation failed (" + std::to_string(status) + ")");
  }
  return std::unique_ptr<SrtpSession>(new SrtpSession(context));
}

SrtpSession::~SrtpSession() {
  if (context_->session) srtp_dealloc(context_->session);
  delete context_;
}

Result<std::size_t> SrtpSession::protect_rtp(std::span<std::uint8_t> buffer, std::size_t length) {
  if (length + kSrtpMaxTrailer > buffer.size() || length > std::size_t(INT32_MAX)) return fail("SRTP: no room");
  if (context_->gcm) return context_->gcm->protect_rtp(buffer, length);
  int n = int(length);
  auto status = srtp_protect(context_->session, buffer.data(), &n);
  if (status != srtp_err_status_ok) return fail("SRTP: protect failed (" + std::to_string(status) + ")");
  return std::size_t(n);
}

Result<std::size_t> SrtpSession::protect_rtcp(std::span<std::uint8_t> buffer, std::size_t length) {
  if (length + kSrtpMaxTrailer > buffer.size() || length > std::size_t(INT32_MAX)) return fail("SRTCP: no room");
  if (context_->gcm) return context_->gcm->protect_rtcp(buffer, length);
  int n = int(length);
  auto status = srtp_protect_rtcp(context_->session, buffer.data(), &n);
  if (status != srtp_err_status_ok) return fail("SRTCP: protect failed (" + std::to_string(status) + ")");
  return std::size_t(n);
}

std::expected<std::size_t, SrtpSession::Drop> SrtpSession::unprotect_rtp(std::span<std::uint8_t> packet) {
  if (packet.size() < 12 || packet.size() > std::size_t(INT32_MAX)) return std::unexpected(Drop::Malformed);
  if (context_->gcm) return context_->gcm->unprotect_rtp(packet);
  int n = int(packet.size());
  auto status = srtp_unprotect(context_->session, packet.data(), &n);
  if (status != srtp_err_status_ok) return std::unexpected(drop_of(status));
  return std::size_t(n);
}

std::expected<std::size_t, SrtpSession::Drop> SrtpSession::unprotect_rtcp(std::span<std::uint8_t> packet) {
  if (packet.size() < 8 || packet.size() > std::size_t(INT32_MAX)) return std::unexpected(Drop::Malformed);
  if (context_->gcm) return context_->gcm->unprotect_rtcp(packet);
  int n = int(packet.size());
  auto status = srtp_unprotect_rtcp(context_->session, packet.data(), &n);
  if (status != srtp_err_status_ok) return std::unexpected(drop_of(status));
  return std::size_t(n);
}

}  // namespace zv::rtc
