#pragma once
// Media tracks of a peer connection, as the media session uses them.
//
// Sending: make a LocalTrack with the codec its packets are declared as, add it with
// PeerConnection::add_track before the first description, and keep the RtpSender that comes back. Once the
// connection is up, write whole RTP packets to the track: the caller sets marker, sequence number, timestamp and
// payload; the connection sets SSRC and payload type to what was negotiated, protects the packet with SRTP and sends
// it. Read what the peer says about the stream with RtpSender::read_rtcp (receiver reports, NACKs, picture loss
// indications, ...), one batch per RTCP packet that arrived, and what transport-wide feedback says became of its
// packets with RtpSender::read_feedback.
//
// Receiving: PeerConnection::on_track hands over a RemoteTrack for each media section the peer sends on, once the
// exchange of descriptions is complete; read its packets with read_rtp, ask for a keyframe with request_keyframe.
//
// Reads are coroutines, one reader at a time per object; they fail once the connection has closed, after what had
// arrived before. Everything else is safe from any thread.
#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "core/rtc/media_engine.hpp"
#include "core/rtc/rtcp.hpp"
#include "core/rtc/rtp.hpp"
#include "core/rtc/transport_cc.hpp"
#include "core/runtime/channel.hpp"
#include "core/runtime/error.hpp"

namespace zv::rtc {

class RtpTransport;

// What the media half of a connection counted, since it was made.
struct RtpCounters {
  std::uint64_t rtp_sent = 0;
  std::uint64_t rtp_received = 0;
  std::uint64_t rtcp_received = 0;
  std::uint64_t retransmitted = 0;   // packets resent for a NACK
  std::uint64_t nacks_sent = 0;      // NACK packets
  std::uint64_t plis_sent = 0;
  std::uint64_t reports_sent = 0;    // compound packets with a sender or receiver report
  std::uint64_t transport_cc_sent = 0;  // transport-wide feedback packets
  std::uint64_t transport_cc_received = 0;  // transport-wide feedback packets matched to what was sent
  std::uint64_t dropped_authentication = 0;
  std::uint64_t dropped_replay = 0;
  std::uint64_t dropped_malformed = 0;
  std::uint64_t dropped_unknown_source = 0;
  std::uint64_t dropped_backlog = 0;  // a reader fell behind
};

// A track whose RTP packets the caller builds.
class LocalTrack {
 public:
  // codec is what the packets are declared as ("video/HEVC" at 90000 Hz, "audio/opus" at 48000 Hz, 2 channels);
  // its kind is the track's. id and stream_id are what the description announces (msid).
  static std::shared_ptr<LocalTrack> create(CodecCapability codec, std::string id, std::string stream_id);

  MediaKind kind() const { return kind_; }
  const CodecCapability& codec() const { return codec_; }
  const std::string& id() const { return id_; }
  const std::string& stream_id() const { return stream_id_; }

  // Sends one RTP packet (version 2, at most kMaxRtpPacket bytes); its SSRC and payload type are replaced. Never
  // waits: the packet is protected and handed to the path at once. Fails when the track is not added to a
  // connection, the connection is not connected (or closed), its codec was not negotiated, or the packet is
  // malformed.
  Status write_rtp(std::span<const std::uint8_t> packet);

  // Called by the peer connection that the track is added to.
  void bind(std::weak_ptr<RtpTransport> transport, std::size_t sender);
  bool bound() const;

 private:
  LocalTrack(CodecCapability codec, std::string id, std::string stream_id);

  const CodecCapability codec_;
  const MediaKind kind_;
  const std::string id_;
  const std::string stream_id_;
  mutable std::mutex mutex_;
  std::weak_ptr<RtpTransport> transport_;
  std::size_t sender_ = 0;
  bool bound_ = false;
};

// Largest RTP packet a track takes: what a UDP datagram carries with the SRTP trailer.
inline constexpr std::size_t kMaxRtpPacket = 65000;

// The sending side of a track added to a connection.
class RtpSender {
 public:
  using RtcpBatch = std::vector<rtcp::Packet>;

  RtpSender(std::shared_ptr<LocalTrack> track, std::uint32_t ssrc, runtime::Receiver<RtcpBatch> rtcp,
            runtime::Receiver<TransportFeedback> feedback);

  const std::shared_ptr<LocalTrack>& track() const { return track_; }
  // The SSRC the connection sends the track's packets with.
  std::uint32_t ssrc() const { return ssrc_; }

  // The next batch: the packets of one arriving RTCP packet that concern this sender's stream (reports on it,
  // NACKs, picture loss indications, full intra requests, bitrate estimates). Fails once the connection has
  // closed. A reader that falls behind by more than kRtcpBacklog batches loses the newest ones.
  boost::asio::awaitable<Result<RtcpBatch>> read_rtcp();
  // The next transport-wide feedback on this sender's packets (received with their arrival times, or lost), one
  // batch per feedback packet that covered any, in sequence order. Fails once the connection has closed. A reader
  // that falls behind by more than kFeedbackBacklog batches loses the newest ones.
  boost::asio::awaitable<Result<TransportFeedback>> read_feedback();

 private:
  const std::shared_ptr<LocalTrack> track_;
  const std::uint32_t ssrc_;
  runtime::Receiver<RtcpBatch> rtcp_;
  runtime::Receiver<TransportFeedback> feedback_;
};

inline constexpr std::size_t kRtcpBacklog = 256;
inline constexpr std::size_t kFeedbackBacklog = 64;
// Packets a remote track holds for a reader that falls behind; beyond it arriving packets are dropped.
inline constexpr std::size_t kRtpBacklog = 4096;

// A track the peer sends.
class RemoteTrack {
 public:
  RemoteTrack(MediaKind kind, std::string id, std::string stream_id, std::vector<CodecParameters> codecs,
              runtime::Receiver<rtp::Packet> packets, std::weak_ptr<RtpTransport> transport);

  MediaKind kind() const { return kind_; }
  // As the peer's description announced them (msid); empty when it did not.
  const std::string& id() const { return id_; }
  const std::string& stream_id() const { return stream_id_; }
  // The codecs the peer may send with (payload type and capability).
  const std::vector<CodecParameters>& codecs() const { return codecs_; }
  // The source the packets come from; 0 until the first packet (or the description) names it.
  std::uint32_t ssrc() const { return ssrc_.load(); }

  // The next packet, in the order it arrived (no jitter buffer). Fails once the connection has closed.
  boost::asio::awaitable<Result<rtp::Packet>> read_rtp();
  // Sends a picture loss indication for the track's source; fails before the first packet or once closed.
  Status request_keyframe();

  void set_ssrc(std::uint32_t ssrc) { ssrc_.store(ssrc); }

 private:
  const MediaKind kind_;
  const std::string id_;
  const std::string stream_id_;
  const std::vector<CodecParameters> codecs_;
  runtime::Receiver<rtp::Packet> packets_;
  const std::weak_ptr<RtpTransport> transport_;
  std::atomic<std::uint32_t> ssrc_{0};
};

}  // namespace zv::rtc
