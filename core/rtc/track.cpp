#include "core/rtc/track.hpp"

#include "core/rtc/rtp_transport.hpp"

namespace zv::rtc {

std::shared_ptr<LocalTrack> LocalTrack::create(CodecCapability codec, std::string id, std::string stream_id) {
  return std::shared_ptr<LocalTrack>(new LocalTrack(std::move(codec), std::move(id), std::move(stream_id)));
}

LocalTrack::LocalTrack(CodecCapability codec, std::string id, std::string stream_id)
    : codec_(std::move(codec)),
      kind_(codec_.kind().value_or(MediaKind::Video)),
      id_(std::move(id)),
      stream_id_(std::move(stream_id)) {}

void LocalTrack::bind(std::weak_ptr<RtpTransport> transport, std::size_t sender) {
  std::lock_guard lock(mutex_);
  transport_ = std::move(transport);
  sender_ = sender;
  bound_ = true;
}

bool LocalTrack::bound() const {
  std::lock_guard lock(mutex_);
  return bound_;
}

Status LocalTrack::write_rtp(std::span<const std::uint8_t> packet) {
  std::shared_ptr<RtpTransport> transport;
  std::size_t sender = 0;
  {
    std::lock_guard lock(mutex_);
    if (!bound_) return fail("track not added to a peer connection");
    transport = transport_.lock();
    sender = sender_;
  }
  if (!transport) return fail("peer connection closed");
  return transport->send_rtp(sender, packet);
}

RtpSender::RtpSender(std::shared_ptr<LocalTrack> track, std::uint32_t ssrc, runtime::Receiver<RtcpBatch> rtcp,
                     runtime::Receiver<TransportFeedback> feedback)
    : track_(std::move(track)), ssrc_(ssrc), rtcp_(std::move(rtcp)), feedback_(std::move(feedback)) {}

boost::asio::awaitable<Result<RtpSender::RtcpBatch>> RtpSender::read_rtcp() {
  auto batch = co_await rtcp_.recv();
  if (!batch) co_return fail("peer connection closed");
  co_return std::move(*batch);
}

boost::asio::awaitable<Result<TransportFeedback>> RtpSender::read_feedback() {
  auto batch = co_await feedback_.recv();
  if (!batch) co_return fail("peer connection closed");
  co_return std::move(*batch);
}

RemoteTrack::RemoteTrack(MediaKind kind, std::string id, std::string stream_id, std::vector<CodecParameters> codecs,
                         runtime::Receiver<rtp::Packet> packets, std::weak_ptr<RtpTransport> transport)
    : kind_(kind),
      id_(std::move(id)),
      stream_id_(std::move(stream_id)),
      codecs_(std::move(codecs)),
      packets_(std::move(packets)),
      transport_(std::move(transport)) {}

boost::asio::awaitable<Result<rtp::Packet>> RemoteTrack::read_rtp() {
  auto packet = co_await packets_.recv();
  if (!packet) co_return fail("peer connection closed");
  co_return std::move(*packet);
}

Status RemoteTrack::request_keyframe() {
  auto transport = transport_.lock();
  if (!transport) return fail("peer connection closed");
  return transport->send_pli(ssrc());
}

}  // namespace zv::rtc
