// Feeds one message to every packet and header reader. Whatever a reader accepts must survive a write and
// a second read unchanged; the sanitizers catch any read past the message.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "core/messages/host_event_packet.hpp"
#include "core/messages/input_packets.hpp"
#include "core/messages/media_headers.hpp"

namespace {

using zv::messages::AudioPacket;
using zv::messages::FastInputPacket;
using zv::messages::HostEventPacket;
using zv::messages::ReliableInputPacket;
using zv::messages::VideoChunk;

template <class Packet>
void check_packet(std::span<const std::uint8_t> message) {
  const auto first = Packet::decode(message);
  if (!first) {
    if (first.error().to_string().empty()) std::abort();
    return;
  }
  const auto second = Packet::decode(first->encode());
  if (!second || *second != *first) std::abort();
}

// `tail` gives the bytes after the header (chunk or samples) of a decoded payload.
template <class Payload, class Tail>
void check_header(std::span<const std::uint8_t> payload, Tail tail) {
  const auto first = Payload::decode(payload);
  if (!first) return;
  if (tail(*first).size() != payload.size() - decltype(first->header)::kSize) std::abort();
  std::vector<std::uint8_t> written;
  first->header.write_into(written);
  const auto second = Payload::decode(written);
  if (!second || second->header != first->header || !tail(*second).empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> message(data, size);
  check_packet<ReliableInputPacket>(message);
  check_packet<FastInputPacket>(message);
  check_packet<HostEventPacket>(message);
  check_header<VideoChunk>(message, [](const VideoChunk& v) { return v.chunk; });
  check_header<AudioPacket>(message, [](const AudioPacket& a) { return a.samples; });
  return 0;
}
