#pragma once
// The media half of a peer connection on its one DTLS-SRTP transport: a sender per added track and a receiver per
// section the peer sends on, SRTP both ways, RTCP reports (RFC 3550), NACKs and their answers (RFC 4585), and
// picture loss indications. Outbound RTP is protected and sent on the writer's own thread; what arrives is handled
// on the connection's strand, where its report and NACK tasks run too. Every arriving packet that fails its checks
// (SRTP authentication, replay, malformed RTP or RTCP, an unknown source) is dropped and counted; none ends the
// connection.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/rtc/datagram_transport.hpp"
#include "core/rtc/media_engine.hpp"
#include "core/rtc/negotiation.hpp"
#include "core/rtc/rtp_streams.hpp"
#include "core/rtc/srtp_session.hpp"
#include "core/rtc/track.hpp"
#include "core/rtc/transport_cc.hpp"
#include "core/runtime/channel.hpp"
#include "core/runtime/clock.hpp"

namespace zv::rtc {

class RtpTransport : public std::enable_shared_from_this<RtpTransport> {
 public:
  RtpTransport(InterceptorRegistry interceptors, std::shared_ptr<runtime::Clock> clock, std::string cname);

  // Any thread, before the negotiation completes: the sender of the next track, as index `sender` of the
  // negotiation's tracks.
  std::shared_ptr<RtpSender> add_sender(const std::shared_ptr<LocalTrack>& track, std::uint32_t ssrc);

  // Strand: what the negotiation settled. Binds senders to their codecs and makes a receiver for each section the
  // peer sends on; returns their tracks, to be announced.
  std::vector<std::shared_ptr<RemoteTrack>> configure(const std::vector<NegotiatedMedia>& media);
  // Strand: DTLS is up with these keys.
  Status start(const SrtpKeys& keys);
  // Any thread: where datagrams go from now on (none: nowhere).
  void set_path(std::shared_ptr<DatagramTransport> path);
  // Strand: an SRTP or SRTCP datagram.
  void receive(std::span<const std::uint8_t> datagram);
  // Strand: ends every reader and every send.
  void close();

  bool wants_reports() const { return interceptors_.reports(); }
  // The interval of the NACK generator, when one runs on a received stream.
  std::optional<std::chrono::milliseconds> nack_interval() const;
  // Tasks on the strand, holding the transport weakly.
  static boost::asio::awaitable<void> run_reports(std::weak_ptr<RtpTransport> weak);
  static boost::asio::awaitable<void> run_nacks(std::weak_ptr<RtpTransport> weak, std::chrono::milliseconds interval);
  // The interval of the transport-wide feedback, when a received stream carries the extension.
  std::optional<std::chrono::milliseconds> transport_cc_interval() const;
  static boost::asio::awaitable<void> run_transport_cc(std::weak_ptr<RtpTransport> weak,
                                                       std::chrono::milliseconds interval);

  // Any thread.
  Status send_rtp(std::size_t sender, std::span<const std::uint8_t> packet);
  Status send_pli(std::uint32_t media_ssrc);
  RtpCounters counters() const;

 private:
  struct OutStream {
    OutStream(std::shared_ptr<LocalTrack> t, std::uint32_t s, runtime::BoundedSender<RtpSender::RtcpBatch> r,
              runtime::BoundedSender<TransportFeedback> f)
        : track(std::move(t)),
          ssrc(s),
          clock_rate(track->codec().clock_rate),
          rtcp(std::move(r)),
          feedback(std::move(f)) {}

    std::shared_ptr<LocalTrack> track;
    std::uint32_t ssrc = 0;
    std::optional<std::uint8_t> payload_type;  // none until negotiated
    std::uint32_t clock_rate = 0;
    std::unique_ptr<PacketHistory> history;    // with the NACK responder, on a stream with NACK feedback
    runtime::BoundedSender<RtpSender::RtcpBatch> rtcp;
    runtime::BoundedSender<TransportFeedback> feedback;
    std::optional<std::uint8_t> transport_cc_id;  // stamped on every packet, when negotiated
    std::uint32_t packets = 0;
    std::uint32_t octets = 0;
    std::uint32_t last_rtp_timestamp = 0;
    runtime::Clock::TimePoint last_sent{};
  };
  struct InStream {
    InStream(std::shared_ptr<RemoteTrack> t, runtime::BoundedSender<rtp::Packet> p, const NegotiatedMedia& m)
        : track(std::move(t)),
          packets(std::move(p)),
          announced_ssrcs(m.remote_ssrcs),
          codecs(m.receive_codecs),
          transport_cc_id(m.transport_cc_id) {}

    std::shared_ptr<RemoteTrack> track;
    runtime::BoundedSender<rtp::Packet> packets;
    std::vector<std::uint32_t> announced_ssrcs;
    std::vector<CodecParameters> codecs;
    std::optional<std::uint8_t> transport_cc_id;
    std::optional<std::uint32_t> ssrc;  // latched from the first packet
    ReceiveStats stats;
    std::unique_ptr<NackLog> nack;  // with the NACK generator, on a stream with NACK feedback
    std::uint32_t last_sr = 0;      // middle of the NTP time of the last sender report, 0 before one
    runtime::Clock::TimePoint last_sr_arrival{};
  };
  struct Route {
    std::uint32_t ssrc;
    runtime::BoundedSender<RtpSender::RtcpBatch> rtcp;
  };

  void on_rtp(std::span<const std::uint8_t> packet);
  void on_rtcp(std::span<const std::uint8_t> packet);
  InStream* stream_for(std::uint32_t ssrc, std::uint8_t payload_type);
  void resend(const rtcp::Nack& nack);
  // Matches transport-wide feedback to what was sent and hands each stream what became of its packets.
  void deliver_feedback(const rtcp::TransportCc& feedback);
  // Strand: the periodic compound report; the NACKs due now.
  void send_reports();
  void send_nacks();
  void send_transport_cc();
  // Strand: `tick` every interval while the transport lives.
  static boost::asio::awaitable<void> run_every(std::weak_ptr<RtpTransport> weak, std::chrono::milliseconds interval,
                                                void (RtpTransport::*tick)());
  // Any thread: protects and sends one compound packet.
  Status send_rtcp(const std::vector<rtcp::Packet>& packets);
  std::uint32_t rtcp_ssrc() const;
  std::uint64_t ntp_now() const;

  const InterceptorRegistry interceptors_;
  const std::shared_ptr<runtime::Clock> clock_;
  const std::string cname_;
  const std::uint32_t receiver_ssrc_;  // the sender SSRC of our RTCP when we send no stream

  // Writers on any thread, and the strand: the outbound session, the path and the senders.
  mutable std::mutex out_mutex_;
  bool closed_ = false;
  std::unique_ptr<SrtpSession> srtp_out_;
  std::shared_ptr<DatagramTransport> path_;
  std::vector<OutStream> out_;
  TransportCcHistory sent_;  // one transport-wide count for every stream

  // Strand only.
  std::unique_ptr<SrtpSession> srtp_in_;
  std::vector<InStream> in_;
  std::vector<Route> routes_;
  std::vector<std::uint8_t> in_buffer_;
  TransportCcRecorder transport_cc_;

  struct {
    std::atomic<std::uint64_t> rtp_sent{0}, rtp_received{0}, rtcp_received{0}, retransmitted{0}, nacks_sent{0},
        plis_sent{0}, reports_sent{0}, transport_cc_sent{0}, transport_cc_received{0}, dropped_authentication{0},
        dropped_replay{0}, dropped_malformed{0}, dropped_unknown_source{0}, dropped_backlog{0};
  } counted_;
};

}  // namespace zv::rtc
