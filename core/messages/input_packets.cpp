#include "core/messages/input_packets.hpp"

#include <algorithm>
#include <limits>

#include "core/messages/wire_bytes.hpp"

namespace zv::messages {
namespace {

using namespace wire;

// Reserved space of a fresh buffer: the longest fixed variant of each family.
constexpr std::size_t kReliableReserve = 32;
constexpr std::size_t kFastReserve = 24;

namespace reliable_tag {
constexpr std::uint8_t kMouseButton = 0x10;
constexpr std::uint8_t kKey = 0x11;
constexpr std::uint8_t kText = 0x12;
constexpr std::uint8_t kRequestKeyframe = 0x13;
constexpr std::uint8_t kStreamConfig = 0x14;
constexpr std::uint8_t kPrivacyScreen = 0x15;
constexpr std::uint8_t kSpareText = 0x16;
constexpr std::uint8_t kKeepalive = 0x17;
constexpr std::uint8_t kBackgrounded = 0x18;
}  // namespace reliable_tag

namespace fast_tag {
constexpr std::uint8_t kMouseNorm = 1;
constexpr std::uint8_t kMouseRel = 2;
constexpr std::uint8_t kScroll = 3;
constexpr std::uint8_t kGamepad = 4;
constexpr std::uint8_t kPing = 5;
constexpr std::uint8_t kNetworkFeedback = 6;
}  // namespace fast_tag

constexpr std::uint8_t kMouseDownBit = 0x01;
constexpr std::uint8_t kMouseHasPositionBit = 0x02;
// Button values a reader keeps; anything above becomes the left button.
constexpr std::uint8_t kMaxButton = 4;

template <class T>
T capped(std::uint64_t value) {
  return static_cast<T>(std::min<std::uint64_t>(value, std::numeric_limits<T>::max()));
}

// Intervals shorter than this give too noisy a rate to report.
constexpr std::uint64_t kMinRateIntervalMs = 100;

}  // namespace

std::vector<std::uint8_t> ReliableInputPacket::encode() const {
  using namespace reliable_tag;
  return std::visit(
      Overloaded{
          [](const MouseButton& p) {
            auto out = tagged(kMouseButton, kReliableReserve);
            put_u8(out, p.button);
            put_u8(out, static_cast<std::uint8_t>((p.down ? kMouseDownBit : 0) |
                                                  (p.has_position ? kMouseHasPositionBit : 0)));
            put_u16(out, p.x);
            put_u16(out, p.y);
            put_u8(out, p.click_count);
            return out;
          },
          [](const Key& p) {
            auto out = tagged(kKey, kReliableReserve);
            put_u16(out, p.usage);
            put_flag(out, p.down);
            put_u8(out, p.modifiers);
            return out;
          },
          [](const Text& p) { return tagged_text(kText, p.text, kReliableReserve); },
          [](const RequestKeyframe&) { return tagged(kRequestKeyframe, kReliableReserve); },
          [](const StreamConfig& p) {
            auto out = tagged(kStreamConfig, kReliableReserve);
            put_u8(out, p.preset);
            put_u16(out, p.fps);
            put_u32(out, p.kbps);
            put_flag(out, p.full_chroma);
            return out;
          },
          [](const PrivacyScreen& p) {
            auto out = tagged(kPrivacyScreen, kReliableReserve);
            put_flag(out, p.enabled);
            return out;
          },
          [](const SpareText& p) { return tagged_text(kSpareText, p.text, kReliableReserve); },
          [](const Keepalive&) { return tagged(kKeepalive, kReliableReserve); },
          [](const Backgrounded& p) {
            auto out = tagged(kBackgrounded, kReliableReserve);
            put_flag(out, p.backgrounded);
            return out;
          },
      },
      value);
}

WireResult<ReliableInputPacket> ReliableInputPacket::decode(std::span<const std::uint8_t> m) {
  using namespace reliable_tag;
  using P = ReliableInputPacket;
  if (auto ok = need(m, 1); !ok) return std::unexpected(ok.error());
  switch (m[0]) {
    case kMouseButton:
      return fixed<P>(m, 8, [&] {
        const std::uint8_t button = get_u8(m, 1);
        const std::uint8_t flags = get_u8(m, 2);
        return MouseButton{button <= kMaxButton ? button : std::uint8_t{0}, (flags & kMouseDownBit) != 0,
                           (flags & kMouseHasPositionBit) != 0, get_u16(m, 3), get_u16(m, 5), get_u8(m, 7)};
      });
    case kKey:
      return fixed<P>(m, 5, [&] { return Key{get_u16(m, 1), get_flag(m, 3), get_u8(m, 4)}; });
    case kText:
      return text_variant<P, Text>(m);
    case kRequestKeyframe:
      return P{RequestKeyframe{}};
    case kStreamConfig:
      return fixed<P>(m, 9, [&] {
        return StreamConfig{get_u8(m, 1), get_u16(m, 2), get_u32(m, 4), get_flag(m, 8)};
      });
    case kPrivacyScreen:
      return fixed<P>(m, 2, [&] { return PrivacyScreen{get_flag(m, 1)}; });
    case kSpareText:
      return text_variant<P, SpareText>(m);
    case kKeepalive:
      return P{Keepalive{}};
    case kBackgrounded:
      return fixed<P>(m, 2, [&] { return Backgrounded{get_flag(m, 1)}; });
    default:
      return unknown_tag(m);
  }
}

std::vector<std::uint8_t> FastInputPacket::encode() const {
  using namespace fast_tag;
  return std::visit(
      Overloaded{
          [](const MouseNorm& p) {
            auto out = tagged(kMouseNorm, kFastReserve);
            put_u32(out, p.seq);
            put_u16(out, p.x);
            put_u16(out, p.y);
            return out;
          },
          [](const MouseRel& p) {
            auto out = tagged(kMouseRel, kFastReserve);
            put_u32(out, p.seq);
            put_i16(out, p.dx);
            put_i16(out, p.dy);
            return out;
          },
          [](const Scroll& p) {
            auto out = tagged(kScroll, kFastReserve);
            put_u32(out, p.seq);
            put_i16(out, p.dx);
            put_i16(out, p.dy);
            put_flag(out, p.precise);
            return out;
          },
          [](const Gamepad& p) {
            auto out = tagged(kGamepad, kFastReserve);
            put_u32(out, p.seq);
            put_u32(out, p.buttons_mask);
            put_i16(out, p.lx);
            put_i16(out, p.ly);
            put_i16(out, p.rx);
            put_i16(out, p.ry);
            put_u16(out, p.lt);
            put_u16(out, p.rt);
            return out;
          },
          [](const Ping& p) {
            auto out = tagged(kPing, kFastReserve);
            put_u64(out, p.client_time_us);
            return out;
          },
          [](const NetworkFeedback& p) {
            auto out = tagged(kNetworkFeedback, kFastReserve);
            put_u32(out, p.rtt_us);
            put_u16(out, p.loss_events);
            put_u32(out, p.recv_kbps);
            return out;
          },
      },
      value);
}

WireResult<FastInputPacket> FastInputPacket::decode(std::span<const std::uint8_t> m) {
  using namespace fast_tag;
  using P = FastInputPacket;
  if (auto ok = need(m, 1); !ok) return std::unexpected(ok.error());
  switch (m[0]) {
    case kMouseNorm:
      return fixed<P>(m, 9, [&] { return MouseNorm{get_u32(m, 1), get_u16(m, 5), get_u16(m, 7)}; });
    case kMouseRel:
      return fixed<P>(m, 9, [&] { return MouseRel{get_u32(m, 1), get_i16(m, 5), get_i16(m, 7)}; });
    case kScroll:
      return fixed<P>(m, 10,
                      [&] { return Scroll{get_u32(m, 1), get_i16(m, 5), get_i16(m, 7), get_flag(m, 9)}; });
    case kGamepad:
      return fixed<P>(m, 21, [&] {
        return Gamepad{get_u32(m, 1),  get_u32(m, 5),  get_i16(m, 9),  get_i16(m, 11),
                       get_i16(m, 13), get_i16(m, 15), get_u16(m, 17), get_u16(m, 19)};
      });
    case kPing:
      return fixed<P>(m, 9, [&] { return Ping{get_u64(m, 1)}; });
    case kNetworkFeedback:
      return fixed<P>(m, 11, [&] { return NetworkFeedback{get_u32(m, 1), get_u16(m, 5), get_u32(m, 7)}; });
    default:
      return unknown_tag(m);
  }
}

FastInputPacket::NetworkFeedback network_feedback(std::uint64_t rtt_us, std::uint64_t loss_events,
                                                  std::optional<std::uint64_t> video_bytes,
                                                  std::uint64_t elapsed_ms) {
  std::uint64_t kbps = 0;
  if (video_bytes && elapsed_ms >= kMinRateIntervalMs) {
    // bytes * 8 / ms without overflowing for any byte count.
    const std::uint64_t per_ms = *video_bytes / elapsed_ms;
    const std::uint64_t rest = *video_bytes % elapsed_ms;
    kbps = per_ms > std::numeric_limits<std::uint64_t>::max() / 8 ? std::numeric_limits<std::uint64_t>::max()
                                                                  : per_ms * 8 + rest * 8 / elapsed_ms;
  }
  return {capped<std::uint32_t>(rtt_us), capped<std::uint16_t>(loss_events), capped<std::uint32_t>(kbps)};
}

}  // namespace zv::messages
