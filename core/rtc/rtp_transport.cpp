#include "core/rtc/rtp_transport.hpp"

#include <algorithm>
#include <cstring>

#include "core/rtc/byte_order.hpp"
#include "core/runtime/random.hpp"

namespace zv::rtc {
namespace {

constexpr std::size_t kReplayWindow = 4096;
constexpr auto kReportInterval = std::chrono::milliseconds(1000);
constexpr std::uint64_t kNtpUnixOffset = 2208988800ULL;  // seconds from 1900 to 1970
constexpr std::size_t kMaxReportBlocks = 31;

std::uint32_t random_ssrc() {
  std::uint32_t ssrc = 0;
  while (ssrc == 0) ssrc = std::uint32_t(random::u64());
  return ssrc;
}

using bytes::read32;
using bytes::write32;

// Ticks of a clock of rate hz in the duration, truncated to 32 bits as RTP timestamps are.
std::uint32_t ticks(runtime::Clock::Duration d, std::uint32_t hz) {
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(d).count();
  return std::uint32_t((static_cast<unsigned __int128>(us < 0 ? 0 : us) * hz) / 1'000'000);
}

bool has_nack(const std::vector<CodecParameters>& codecs) {
  return std::any_of(codecs.begin(), codecs.end(),
                     [](const CodecParameters& c) { return c.capability.has_feedback("nack"); });
}

// The buffer a writer protects its packet in: one per thread, so that writers share no scratch space.
std::vector<std::uint8_t>& scratch() {
  thread_local std::vector<std::uint8_t> buffer;
  return buffer;
}

}  // namespace

RtpTransport::RtpTransport(InterceptorRegistry interceptors, std::shared_ptr<runtime::Clock> clock, std::string cname)
    : interceptors_(std::move(interceptors)),
      clock_(std::move(clock)),
      cname_(std::move(cname)),
      receiver_ssrc_(random_ssrc()) {}

std::shared_ptr<RtpSender> RtpTransport::add_sender(const std::shared_ptr<LocalTrack>& track, std::uint32_t ssrc) {
  auto [rtcp_in, rtcp_out] = runtime::bounded_channel<RtpSender::RtcpBatch>(kRtcpBacklog);
  auto [feedback_in, feedback_out] = runtime::bounded_channel<TransportFeedback>(kFeedbackBacklog);
  std::lock_guard lock(out_mutex_);
  out_.emplace_back(track, ssrc, std::move(rtcp_in), std::move(feedback_in));
  return std::make_shared<RtpSender>(track, ssrc, std::move(rtcp_out), std::move(feedback_out));
}

std::vector<std::shared_ptr<RemoteTrack>> RtpTransport::configure(const std::vector<NegotiatedMedia>& media) {
  std::vector<std::shared_ptr<RemoteTrack>> tracks;
  {
    std::lock_guard lock(out_mutex_);
    if (closed_) return tracks;
    for (const auto& m : media) {
      if (!m.local_track || !m.send_codec || *m.local_track >= out_.size()) continue;
      OutStream& s = out_[*m.local_track];
      s.payload_type = m.send_codec->payload_type;
      s.clock_rate = m.send_codec->capability.clock_rate;
      s.transport_cc_id = m.transport_cc_id;
      if (interceptors_.nack_responder() && m.send_codec->capability.has_feedback("nack")) {
        s.history = std::make_unique<PacketHistory>();
      }
    }
    for (const auto& s : out_) routes_.push_back({s.ssrc, s.rtcp});
  }
  for (const auto& m : media) {
    if (!m.receive || m.receive_codecs.empty()) continue;
    auto [sender, receiver] = runtime::bounded_channel<rtp::Packet>(kRtpBacklog);
    auto track = std::make_shared<RemoteTrack>(m.kind, m.remote_track_id, m.remote_stream_id, m.receive_codecs,
                                               std::move(receiver), weak_from_this());
    InStream in(track, std::move(sender), m);
    if (m.remote_ssrcs.size() == 1) {
      in.ssrc = m.remote_ssrcs.front();
      in.track->set_ssrc(*in.ssrc);
    }
    if (interceptors_.nack_generator_interval() && m.kind == MediaKind::Video && has_nack(m.receive_codecs)) {
      in.nack = std::make_unique<NackLog>();
    }
    tracks.push_back(in.track);
    in_.push_back(std::move(in));
  }
  return tracks;
}

Status RtpTransport::start(const SrtpKeys& keys) {
  auto out = SrtpSession::create(keys.profile, keys.local, SrtpSession::Direction::Outbound);
  if (!out) return std::unexpected(out.error());
  auto in = SrtpSession::create(keys.profile, keys.remote, SrtpSession::Direction::Inbound, kReplayWindow);
  if (!in) return std::unexpected(in.error());
  srtp_in_ = std::move(*in);
  std::lock_guard lock(out_mutex_);
  if (closed_) return fail("peer connection closed");
  srtp_out_ = std::move(*out);
  return {};
}

void RtpTransport::set_path(std::shared_ptr<DatagramTransport> path) {
  std::lock_guard lock(out_mutex_);
  if (!closed_) path_ = std::move(path);
}

void RtpTransport::close() {
  std::vector<OutStream> out;
  {
    std::lock_guard lock(out_mutex_);
    closed_ = true;
    srtp_out_.reset();
    path_.reset();
    out.swap(out_);
  }
  // Readers see the end once their senders are gone.
  routes_.clear();
  in_.clear();
  srtp_in_.reset();
}

std::optional<std::chrono::milliseconds> RtpTransport::nack_interval() const {
  bool any = std::any_of(in_.begin(), in_.end(), [](const InStream& s) { return s.nack != nullptr; });
  if (!any) return std::nullopt;
  return interceptors_.nack_generator_interval();
}

// ---- outbound ----

Status RtpTransport::send_rtp(std::size_t sender, std::span<const std::uint8_t> packet) {
  if (packet.size() > kMaxRtpPacket) return fail("RTP packet of " + std::to_string(packet.size()) + " bytes too large");
  auto layout = rtp::layout(packet);
  if (!layout) return std::unexpected(layout.error());
  auto& buffer = scratch();
  std::shared_ptr<DatagramTransport> path;
  std::size_t length = 0;
  {
    std::lock_guard lock(out_mutex_);
    if (closed_) return fail("peer connection closed");
    if (!srtp_out_ || !path_) return fail("peer connection not connected");
    if (sender >= out_.size()) return fail("track not added");
    OutStream& s = out_[sender];
    if (!s.payload_type) return fail("no codec negotiated for the track");
    // Written with room for the transport-wide number, which the count gives below.
    std::optional<StampedPacket> stamped;
    if (s.transport_cc_id) stamped = write_for_transport_sequence(packet, *s.transport_cc_id, buffer, kSrtpMaxTrailer);
    if (!stamped) {
      buffer.resize(packet.size() + kSrtpMaxTrailer);
      std::memcpy(buffer.data(), packet.data(), packet.size());
    }
    const std::size_t plain = stamped ? stamped->size : packet.size();
    const auto now = clock_->monotonic();
    buffer[1] = std::uint8_t((buffer[1] & 0x80) | *s.payload_type);
    write32(buffer.data() + 8, s.ssrc);
    if (stamped) {
      const auto send_us = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
      const std::uint16_t number = sent_.stamp(sender, send_us, std::uint32_t(plain));
      buffer[stamped->sequence_at] = std::uint8_t(number >> 8);
      buffer[stamped->sequence_at + 1] = std::uint8_t(number);
    }
    auto protected_length = srtp_out_->protect_rtp(buffer, plain);
    if (!protected_length) return std::unexpected(protected_length.error());
    length = *protected_length;
    std::uint16_t seq = std::uint16_t(packet[2] << 8 | packet[3]);
    if (s.history) s.history->store(seq, {buffer.data(), length});
    ++s.packets;
    s.octets += std::uint32_t(layout->payload_size);
    s.last_rtp_timestamp = read32(packet, 4);
    s.last_sent = now;
    path = path_;
  }
  path->send({buffer.data(), length});
  counted_.rtp_sent.fetch_add(1, std::memory_order_relaxed);
  return {};
}

Status RtpTransport::send_rtcp(const std::vector<rtcp::Packet>& packets) {
  auto& buffer = scratch();
  rtcp::serialize_into(packets, buffer);
  std::size_t plain = buffer.size();
  buffer.resize(plain + kSrtpMaxTrailer);
  std::shared_ptr<DatagramTransport> path;
  std::size_t length = 0;
  {
    std::lock_guard lock(out_mutex_);
    if (closed_) return fail("peer connection closed");
    if (!srtp_out_ || !path_) return fail("peer connection not connected");
    auto protected_length = srtp_out_->protect_rtcp(buffer, plain);
    if (!protected_length) return std::unexpected(protected_length.error());
    length = *protected_length;
    path = path_;
  }
  path->send({buffer.data(), length});
  return {};
}

std::uint32_t RtpTransport::rtcp_ssrc() const {
  std::lock_guard lock(out_mutex_);
  return out_.empty() ? receiver_ssrc_ : out_.front().ssrc;
}

std::uint64_t RtpTransport::ntp_now() const {
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(clock_->wall_now().time_since_epoch()).count();
  if (us < 0) us = 0;
  std::uint64_t seconds = std::uint64_t(us) / 1'000'000 + kNtpUnixOffset;
  std::uint64_t fraction = (std::uint64_t(us) % 1'000'000 << 32) / 1'000'000;
  return seconds << 32 | fraction;
}

Status RtpTransport::send_pli(std::uint32_t media_ssrc) {
  if (media_ssrc == 0) return fail("no packet of the track has arrived yet");
  std::uint32_t ours = rtcp_ssrc();
  auto st = send_rtcp({rtcp::ReceiverReport{ours, {}}, rtcp::PictureLossIndication{ours, media_ssrc}});
  if (st) counted_.plis_sent.fetch_add(1, std::memory_order_relaxed);
  return st;
}

void RtpTransport::send_reports() {
  const std::uint64_t ntp = ntp_now();
  const auto now = clock_->monotonic();
  std::vector<rtcp::ReportBlock> blocks;
  for (auto& in : in_) {
    if (!in.ssrc || !in.stats.started() || blocks.size() >= kMaxReportBlocks) continue;
    std::uint32_t delay = 0;
    if (in.last_sr) {
      auto since = std::chrono::duration_cast<std::chrono::microseconds>(now - in.last_sr_arrival).count();
      delay = std::uint32_t((std::uint64_t(std::max<std::int64_t>(since, 0)) << 16) / 1'000'000);
    }
    blocks.push_back(in.stats.report(*in.ssrc, in.last_sr, delay));
  }
  std::vector<rtcp::Packet> packets;
  rtcp::SourceDescription sdes;
  {
    std::lock_guard lock(out_mutex_);
    for (const auto& s : out_) {
      if (s.packets == 0) continue;
      rtcp::SenderReport sr;
      sr.ssrc = s.ssrc;
      sr.ntp_time = ntp;
      sr.rtp_time = s.last_rtp_timestamp + ticks(now - s.last_sent, s.clock_rate);
      sr.packet_count = s.packets;
      sr.octet_count = s.octets;
      if (packets.empty()) sr.reports = std::move(blocks);
      sdes.cnames.emplace_back(s.ssrc, cname_);
      packets.push_back(std::move(sr));
    }
  }
  if (packets.empty()) {
    if (blocks.empty()) return;
    std::uint32_t ours = rtcp_ssrc();
    packets.push_back(rtcp::ReceiverReport{ours, std::move(blocks)});
    sdes.cnames.emplace_back(ours, cname_);
  }
  packets.push_back(std::move(sdes));
  if (send_rtcp(packets)) counted_.reports_sent.fetch_add(1, std::memory_order_relaxed);
}

void RtpTransport::send_nacks() {
  std::uint32_t ours = rtcp_ssrc();
  for (auto& in : in_) {
    if (!in.nack || !in.ssrc) continue;
    auto lost = in.nack->take_missing();
    if (lost.empty()) continue;
    if (send_rtcp({rtcp::ReceiverReport{ours, {}}, rtcp::Nack{ours, *in.ssrc, std::move(lost)}})) {
      counted_.nacks_sent.fetch_add(1, std::memory_order_relaxed);
    }
  }
}

std::optional<std::chrono::milliseconds> RtpTransport::transport_cc_interval() const {
  bool any = std::any_of(in_.begin(), in_.end(), [](const InStream& s) { return s.transport_cc_id.has_value(); });
  if (!any) return std::nullopt;
  return interceptors_.transport_cc_interval();
}

void RtpTransport::send_transport_cc() {
  const std::uint32_t ours = rtcp_ssrc();
  std::uint32_t media = 0;
  for (const auto& in : in_) {
    if (in.transport_cc_id && in.ssrc) media = *in.ssrc;
  }
  // Each feedback packet alone (a reduced-size packet, RFC 5506): it is sent often and may be large.
  for (auto& feedback : transport_cc_.take_feedback(ours, media)) {
    if (send_rtcp({std::move(feedback)})) counted_.transport_cc_sent.fetch_add(1, std::memory_order_relaxed);
  }
}

boost::asio::awaitable<void> RtpTransport::run_transport_cc(std::weak_ptr<RtpTransport> weak,
                                                            std::chrono::milliseconds interval) {
  return run_every(std::move(weak), interval, &RtpTransport::send_transport_cc);
}

boost::asio::awaitable<void> RtpTransport::run_reports(std::weak_ptr<RtpTransport> weak) {
  for (;;) {
    std::shared_ptr<runtime::Clock> clock;
    if (auto self = weak.lock()) clock = self->clock_;
    if (!clock) co_return;
    // Spread over half to one and a half intervals, so that peers do not report in step (RFC 3550 6.3.5).
    auto interval = kReportInterval / 2 + std::chrono::milliseconds(random::below(kReportInterval.count()));
    co_await clock->sleep_for(interval);
    auto self = weak.lock();
    if (!self) co_return;
    self->send_reports();
  }
}

boost::asio::awaitable<void> RtpTransport::run_nacks(std::weak_ptr<RtpTransport> weak,
                                                     std::chrono::milliseconds interval) {
  return run_every(std::move(weak), interval, &RtpTransport::send_nacks);
}

boost::asio::awaitable<void> RtpTransport::run_every(std::weak_ptr<RtpTransport> weak,
                                                     std::chrono::milliseconds interval, void (RtpTransport::*tick)()) {
  for (;;) {
    std::shared_ptr<runtime::Clock> clock;
    if (auto self = weak.lock()) clock = self->clock_;
    if (!clock) co_return;
    co_await clock->sleep_for(interval);
    auto self = weak.lock();
    if (!self) co_return;
    ((*self).*tick)();
  }
}

// ---- inbound ----

void RtpTransport::receive(std::span<const std::uint8_t> datagram) {
  if (!srtp_in_) return;  // before DTLS-SRTP is up, or after close
  in_buffer_.assign(datagram.begin(), datagram.end());
  bool rtcp = rtp::is_rtcp(datagram);
  auto plain = rtcp ? srtp_in_->unprotect_rtcp(in_buffer_) : srtp_in_->unprotect_rtp(in_buffer_);
  if (!plain) {
    switch (plain.error()) {
      case SrtpSession::Drop::Authentication: counted_.dropped_authentication.fetch_add(1); break;
      case SrtpSession::Drop::Replay: counted_.dropped_replay.fetch_add(1); break;
      case SrtpSession::Drop::Malformed: counted_.dropped_malformed.fetch_add(1); break;
    }
    return;
  }
  std::span<const std::uint8_t> packet(in_buffer_.data(), *plain);
  if (rtcp) {
    on_rtcp(packet);
  } else {
    on_rtp(packet);
  }
}

RtpTransport::InStream* RtpTransport::stream_for(std::uint32_t ssrc, std::uint8_t payload_type) {
  for (auto& in : in_) {
    if (in.ssrc == ssrc) return &in;
  }
  // The first packet of a source binds it to the section whose codecs it uses and that announced it, or
  // announced none.
  for (auto& in : in_) {
    if (in.ssrc) continue;
    bool announced = in.announced_ssrcs.empty() ||
                     std::find(in.announced_ssrcs.begin(), in.announced_ssrcs.end(), ssrc) != in.announced_ssrcs.end();
    bool codec = std::any_of(in.codecs.begin(), in.codecs.end(),
                             [&](const CodecParameters& c) { return c.payload_type == payload_type; });
    if (announced && codec) {
      in.ssrc = ssrc;
      in.track->set_ssrc(ssrc);
      return &in;
    }
  }
  return nullptr;
}

void RtpTransport::on_rtp(std::span<const std::uint8_t> bytes) {
  auto packet = rtp::parse(bytes);
  if (!packet) {
    counted_.dropped_malformed.fetch_add(1);
    return;
  }
  const rtp::Header& h = packet->header;
  InStream* in = stream_for(h.ssrc, h.payload_type);
  if (!in) {
    counted_.dropped_unknown_source.fetch_add(1);
    return;
  }
  counted_.rtp_received.fetch_add(1, std::memory_order_relaxed);
  std::uint32_t rate = in->codecs.front().capability.clock_rate;
  for (const auto& c : in->codecs) {
    if (c.payload_type == h.payload_type) rate = c.capability.clock_rate;
  }
  const auto arrival = clock_->monotonic().time_since_epoch();
  in->stats.received(h.sequence_number, h.timestamp, ticks(arrival, rate), packet->payload.size());
  if (in->nack) in->nack->received(h.sequence_number);
  if (in->transport_cc_id && h.extension && h.extension->profile == kOneByteExtensionProfile) {
    if (auto sequence = transport_sequence_of(h.extension->data, *in->transport_cc_id)) {
      transport_cc_.record(*sequence, std::chrono::duration_cast<std::chrono::microseconds>(arrival).count());
    }
  }
  if (in->packets.try_send(std::move(*packet)) != runtime::SendResult::sent) counted_.dropped_backlog.fetch_add(1);
}

void RtpTransport::on_rtcp(std::span<const std::uint8_t> bytes) {
  auto packets = rtcp::parse(bytes);
  if (!packets) {
    counted_.dropped_malformed.fetch_add(1);
    return;
  }
  counted_.rtcp_received.fetch_add(1, std::memory_order_relaxed);
  for (const auto& packet : *packets) {
    if (const auto* sr = std::get_if<rtcp::SenderReport>(&packet)) {
      for (auto& in : in_) {
        if (in.ssrc != sr->ssrc) continue;
        in.last_sr = std::uint32_t(sr->ntp_time >> 16);
        in.last_sr_arrival = clock_->monotonic();
      }
    } else if (const auto* nack = std::get_if<rtcp::Nack>(&packet)) {
      resend(*nack);
    } else if (const auto* feedback = std::get_if<rtcp::TransportCc>(&packet)) {
      deliver_feedback(*feedback);
    }
  }
  for (auto& route : routes_) {
    RtpSender::RtcpBatch batch;
    for (const auto& packet : *packets) {
      auto to = rtcp::destination_ssrcs(packet);
      if (std::find(to.begin(), to.end(), route.ssrc) != to.end()) batch.push_back(packet);
    }
    if (batch.empty()) continue;
    if (route.rtcp.try_send(std::move(batch)) == runtime::SendResult::full) counted_.dropped_backlog.fetch_add(1);
  }
}

void RtpTransport::resend(const rtcp::Nack& nack) {
  std::vector<std::vector<std::uint8_t>> again;
  std::shared_ptr<DatagramTransport> path;
  {
    std::lock_guard lock(out_mutex_);
    if (!path_) return;
    for (const auto& s : out_) {
      if (s.ssrc != nack.media_ssrc || !s.history) continue;
      for (std::uint16_t seq : nack.lost) {
        auto kept = s.history->find(seq);
        if (!kept.empty()) again.emplace_back(kept.begin(), kept.end());
      }
    }
    path = path_;
  }
  for (const auto& packet : again) path->send(packet);
  counted_.retransmitted.fetch_add(again.size(), std::memory_order_relaxed);
}

void RtpTransport::deliver_feedback(const rtcp::TransportCc& feedback) {
  std::vector<std::pair<runtime::BoundedSender<TransportFeedback>, TransportFeedback>> to;
  {
    std::lock_guard lock(out_mutex_);
    const TransportFeedback matched = sent_.match(feedback);
    if (matched.empty()) return;
    for (std::size_t sender = 0; sender < out_.size(); ++sender) {
      TransportFeedback ours;
      for (const auto& packet : matched) {
        if (packet.sender == sender) ours.push_back(packet);
      }
      if (!ours.empty()) to.emplace_back(out_[sender].feedback, std::move(ours));
    }
  }
  counted_.transport_cc_received.fetch_add(1, std::memory_order_relaxed);
  for (auto& [channel, batch] : to) {
    if (channel.try_send(std::move(batch)) == runtime::SendResult::full) counted_.dropped_backlog.fetch_add(1);
  }
}

RtpCounters RtpTransport::counters() const {
  RtpCounters c;
  c.rtp_sent = counted_.rtp_sent.load();
  c.rtp_received = counted_.rtp_received.load();
  c.rtcp_received = counted_.rtcp_received.load();
  c.retransmitted = counted_.retransmitted.load();
  c.nacks_sent = counted_.nacks_sent.load();
  c.plis_sent = counted_.plis_sent.load();
  c.reports_sent = counted_.reports_sent.load();
  c.transport_cc_sent = counted_.transport_cc_sent.load();
  c.transport_cc_received = counted_.transport_cc_received.load();
  c.dropped_authentication = counted_.dropped_authentication.load();
  c.dropped_replay = counted_.dropped_replay.load();
  c.dropped_malformed = counted_.dropped_malformed.load();
  c.dropped_unknown_source = counted_.dropped_unknown_source.load();
  c.dropped_backlog = counted_.dropped_backlog.load();
  return c;
}

}  // namespace zv::rtc
