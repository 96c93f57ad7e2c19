#pragma once
// SRTP and SRTCP with AEAD_AES_128_GCM (RFC 7714) over OpenSSL, for one direction: session keys derived from the
// master key and salt (RFC 3711 4.3, key derivation rate 0), the rollover counter estimated and the replay window
// kept per source (RFC 3711 3.3.1, 3.3.2), SRTCP always encrypted. The cipher context is set up once and reused,
// so that a packet costs only its own encryption. Not safe across threads.
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/rtc/srtp_session.hpp"
#include "core/runtime/error.hpp"

namespace zv::rtc {

// Which indexes of one source have been seen, up to `size` behind the newest.
class ReplayWindow {
 public:
  explicit ReplayWindow(std::size_t size) : bits_((size + 63) / 64, 0), size_(bits_.size() * 64) {}
  // True when index is new: not seen, and not so far behind the newest that the window no longer says.
  bool fresh(std::uint64_t index) const;
  void mark(std::uint64_t index);

 private:
  std::vector<std::uint64_t> bits_;
  std::size_t size_;
  std::optional<std::uint64_t> newest_;
};

class AeadGcmSrtp {
 public:
  // Sources a session keeps state for at most; a packet of one more is refused.
  static constexpr std::size_t kMaxSources = 256;

  static Result<std::unique_ptr<AeadGcmSrtp>> create(std::span<const std::uint8_t> key_and_salt,
                                                     std::size_t replay_window);
  ~AeadGcmSrtp();
  AeadGcmSrtp(const AeadGcmSrtp&) = delete;
  AeadGcmSrtp& operator=(const AeadGcmSrtp&) = delete;

  Result<std::size_t> protect_rtp(std::span<std::uint8_t> buffer, std::size_t length);
  Result<std::size_t> protect_rtcp(std::span<std::uint8_t> buffer, std::size_t length);
  std::expected<std::size_t, SrtpSession::Drop> unprotect_rtp(std::span<std::uint8_t> packet);
  std::expected<std::size_t, SrtpSession::Drop> unprotect_rtcp(std::span<std::uint8_t> packet);

  struct Keys;

 private:
  struct RtpSource {
    std::uint32_t roc = 0;
    std::uint16_t highest_sequence = 0;
    ReplayWindow seen;
  };
  struct RtcpSource {
    std::uint32_t next_index = 1;  // outbound
    ReplayWindow seen;             // inbound
  };

  AeadGcmSrtp(std::unique_ptr<Keys> keys, std::size_t replay_window);
  // The packet index a sequence number of this source most likely stands for, with the rollover counter it
  // implies; none before 0.
  static std::optional<std::uint64_t> estimate_index(const RtpSource& source, std::uint16_t sequence);
  // Marks the index seen and moves the source's highest index up to it.
  static void note_sent_or_received(RtpSource& source, std::uint64_t index);
  RtpSource* rtp_source(std::uint32_t ssrc);
  RtcpSource* rtcp_source(std::uint32_t ssrc);

  std::unique_ptr<Keys> keys_;
  const std::size_t replay_window_;
  std::map<std::uint32_t, RtpSource> rtp_;
  std::map<std::uint32_t, RtcpSource> rtcp_;
};

}  // namespace zv::rtc
