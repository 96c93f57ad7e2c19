#pragma once
// Book-keeping of one RTP stream: what a receiver reports on it (RFC 3550 A.3 and A.8), which of its recent packets
// it misses (for NACKs, RFC 4585), and what a sender keeps to resend. Each has a fixed size, whatever the peer sends.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/rtc/rtcp.hpp"

namespace zv::rtc {

class ReceiveStats {
 public:
  // arrival is the arrival time in the stream's RTP clock units.
  void received(std::uint16_t sequence, std::uint32_t rtp_timestamp, std::uint32_t arrival, std::size_t bytes);
  // A report block for the interval since the last one (which this starts anew). last_sr and delay_since_last_sr
  // come from the sender reports of the source.
  rtcp::ReportBlock report(std::uint32_t ssrc, std::uint32_t last_sr, std::uint32_t delay_since_last_sr);

  bool started() const { return started_; }
  std::uint64_t packets() const { return received_; }
  std::uint64_t bytes() const { return bytes_; }

 private:
  bool started_ = false;
  std::uint16_t max_seq_ = 0;
  std::uint32_t cycles_ = 0;  // shifted count of sequence number wraps
  std::uint32_t base_seq_ = 0;
  std::uint64_t received_ = 0;
  std::uint64_t bytes_ = 0;
  std::uint64_t expected_prior_ = 0;
  std::uint64_t received_prior_ = 0;
  std::int64_t transit_ = 0;
  double jitter_ = 0;
};

// Which of the last kWindow sequence numbers of a stream arrived. A missing one is asked for at most kMaxAsks times;
// one further back than the window is given up.
class NackLog {
 public:
  static constexpr std::size_t kWindow = 512;
  static constexpr std::uint8_t kMaxAsks = 10;

  void received(std::uint16_t sequence);
  // The missing sequence numbers still worth asking for, oldest first; each call counts as one ask.
  std::vector<std::uint16_t> take_missing();

 private:
  bool started_ = false;
  std::uint16_t first_ = 0;    // nothing before the first packet is missed
  std::uint16_t highest_ = 0;
  std::array<bool, kWindow> arrived_{};
  std::array<std::uint8_t, kWindow> asks_{};
};

// The last kSlots packets a sender sent, as they went on the wire, by sequence number.
class PacketHistory {
 public:
  static constexpr std::size_t kSlots = 1024;

  void store(std::uint16_t sequence, std::span<const std::uint8_t> packet);
  // The packet sent with this sequence number, or empty when it is no longer kept.
  std::span<const std::uint8_t> find(std::uint16_t sequence) const;

 private:
  struct Slot {
    bool used = false;
    std::uint16_t sequence = 0;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Slot> slots_ = std::vector<Slot>(kSlots);
};

}  // namespace zv::rtc
