#include "core/rtc/channel_table.hpp"

#include "core/rtc/dcep.hpp"

namespace zv::rtc {
namespace {

constexpr std::uint16_t kMaxStreams = 1024;

std::uint32_t ppid_of(const DataChannelMessage& m) {
  if (m.data.empty()) return m.binary ? dcep::kPpidBinaryEmpty : dcep::kPpidStringEmpty;
  return m.binary ? dcep::kPpidBinary : dcep::kPpidString;
}

}  // namespace

ChannelTable::ChannelTable(Emit emit, std::function<void(std::shared_ptr<DataChannel>)> on_remote_channel)
    : emit_(std::move(emit)), on_remote_channel_(std::move(on_remote_channel)) {}

void ChannelTable::add(std::shared_ptr<DataChannel> channel) {
  if (closed_) {
    close_channel(channel);
    return;
  }
  auto slot = std::make_shared<Slot>();
  slot->channel = std::move(channel);
  slots_.push_back(slot);
  if (sctp_) announce(*slot);
}

void ChannelTable::start(SctpTransport* sctp, bool dtls_client, std::size_t remote_max_message_size,
                         std::weak_ptr<detail::ChannelOwner> owner) {
  if (closed_ || sctp_) return;
  sctp_ = sctp;
  dtls_client_ = dtls_client;
  remote_max_message_size_ = remote_max_message_size;
  owner_ = std::move(owner);
  next_stream_ = dtls_client ? 0 : 1;
  auto slots = slots_;
  for (auto& slot : slots) announce(*slot);
}

void ChannelTable::submit(const std::shared_ptr<DataChannel>& channel, DataChannelMessage message) {
  auto slot = slot_of(*channel);
  std::size_t size = message.data.size();
  if (!slot) {
    channel->release_buffered(size);
    return;
  }
  std::uint32_t ppid = ppid_of(message);
  if (message.data.empty()) message.data.push_back(0);  // SCTP cannot carry an empty message
  slot->queue.push_back({ppid, std::move(message.data), false, size});
  drain();
}

void ChannelTable::request_close(const std::shared_ptr<DataChannel>& channel) {
  auto slot = slot_of(*channel);
  if (!slot || !channel->id() || !sctp_) {
    remove(*channel);
    close_channel(channel);
    return;
  }
  slot->close_pending = true;
  maybe_reset(*slot);
}

void ChannelTable::announce(Slot& slot) {
  auto channel = slot.channel;
  if (channel->ready_state() != DataChannelState::Connecting) return;
  if (next_stream_ >= kMaxStreams) {
    remove(*channel);
    close_channel(channel);
    return;
  }
  channel->set_id(next_stream_);
  next_stream_ += 2;
  channel->set_max_message_size(remote_max_message_size_);
  dcep::Open open{channel->reliability(), 256, channel->label(), channel->protocol()};
  slot.queue.push_front({dcep::kPpidControl, dcep::encode(open), true, 0});
  channel->set_state(DataChannelState::Open);
  emit_([channel] { channel->fire_open(); });
  drain();
}

Status ChannelTable::on_message(std::uint16_t stream, std::uint32_t ppid, std::vector<std::uint8_t> message) {
  if (!sctp_) return {};
  if (ppid == dcep::kPpidControl) return on_dcep(stream, message);
  auto slot = slot_of_stream(stream);
  if (!slot) return {};
  DataChannelMessage m;
  switch (ppid) {
    case dcep::kPpidString: m = {std::move(message), false}; break;
    case dcep::kPpidBinary: m = {std::move(message), true}; break;
    case dcep::kPpidStringEmpty: m = {{}, false}; break;
    case dcep::kPpidBinaryEmpty: m = {{}, true}; break;
    default: return {};  // not a data channel payload
  }
  emit_([channel = slot->channel, m = std::move(m)]() mutable { channel->fire_message(std::move(m)); });
  return {};
}

Status ChannelTable::on_dcep(std::uint16_t stream, std::span<const std::uint8_t> bytes) {
  auto message = dcep::decode(bytes);
  if (!message) return std::unexpected(message.error());
  auto slot = slot_of_stream(stream);
  if (std::holds_alternative<dcep::Ack>(*message)) {
    if (slot) slot->acked = true;
    return {};
  }
  const auto& open = std::get<dcep::Open>(*message);
  // The peer opens streams of its own parity only (even for the DTLS client).
  bool peer_parity = (stream % 2 == 0) != dtls_client_;
  if (slot || !peer_parity || stream >= kMaxStreams) {
    return fail("DCEP: OPEN on stream " + std::to_string(stream) + " not allowed");
  }
  auto channel = std::make_shared<DataChannel>(open.label, open.reliability, open.protocol, owner_);
  channel->set_id(stream);
  channel->set_max_message_size(remote_max_message_size_);
  channel->set_state(DataChannelState::Open);
  auto s = std::make_shared<Slot>();
  s->channel = channel;
  s->acked = true;
  s->queue.push_back({dcep::kPpidControl, dcep::encode(dcep::Ack{}), true, 0});
  slots_.push_back(s);
  drain();
  emit_([handler = on_remote_channel_, channel] { handler(channel); });
  emit_([channel] { channel->fire_open(); });
  return {};
}

void ChannelTable::on_incoming_reset(std::uint16_t stream) {
  auto slot = slot_of_stream(stream);
  if (!slot) return;
  if (!slot->reset_sent && sctp_) {
    slot->reset_sent = true;
    sctp_->reset_stream(stream);
  }
  remove(*slot->channel);
  close_channel(slot->channel);
}

void ChannelTable::maybe_reset(Slot& slot) {
  if (!slot.close_pending || slot.reset_sent || !slot.queue.empty() || !sctp_) return;
  slot.reset_sent = true;
  sctp_->reset_stream(*slot.channel->id());
}

void ChannelTable::drain() {
  bool progress = true;
  while (progress && sctp_) {
    progress = false;
    auto slots = slots_;
    for (auto& slot : slots) {
      if (slot->queue.empty()) continue;
      Outgoing& out = slot->queue.front();
      auto r = slot->channel->reliability();
      SctpTransport::SendParams p;
      p.stream = *slot->channel->id();
      p.ppid = out.ppid;
      if (!out.control) {
        p.unordered = !r.ordered && slot->acked;
        p.max_retransmits = r.max_retransmits;
        p.max_packet_life_time_ms = r.max_packet_life_time_ms;
      }
      auto outcome = sctp_->send(p, out.bytes);
      if (outcome == SctpTransport::SendOutcome::WouldBlock) return;
      // Sent, or refused for good: either way the message leaves the queue.
      if (out.counted && slot->channel->release_buffered(out.counted)) {
        emit_([channel = slot->channel] { channel->fire_buffered_amount_low(); });
      }
      slot->queue.pop_front();
      maybe_reset(*slot);
      progress = true;
      if (!sctp_) return;
    }
  }
}

void ChannelTable::close_all() {
  closed_ = true;
  sctp_ = nullptr;
  auto slots = std::move(slots_);
  slots_.clear();
  for (auto& slot : slots) close_channel(slot->channel);
}

std::shared_ptr<ChannelTable::Slot> ChannelTable::slot_of(const DataChannel& channel) const {
  for (const auto& s : slots_) {
    if (s->channel.get() == &channel) return s;
  }
  return nullptr;
}

std::shared_ptr<ChannelTable::Slot> ChannelTable::slot_of_stream(std::uint16_t stream) const {
  for (const auto& s : slots_) {
    if (s->channel->id() == stream) return s;
  }
  return nullptr;
}

void ChannelTable::remove(const DataChannel& channel) {
  std::erase_if(slots_, [&](const auto& s) { return s->channel.get() == &channel; });
}

void ChannelTable::close_channel(const std::shared_ptr<DataChannel>& channel) {
  if (channel->ready_state() == DataChannelState::Closed) return;
  channel->set_state(DataChannelState::Closed);
  emit_([channel] { channel->fire_close(); });
}

}  // namespace zv::rtc
