#include "core/messages/host_event_packet.hpp"

#include "core/messages/wire_bytes.hpp"

namespace zv::messages {
namespace {

using namespace wire;

constexpr std::size_t kHostEventReserve = 32;

constexpr std::uint8_t kPong = 0x20;
constexpr std::uint8_t kCursorLock = 0x21;
constexpr std::uint8_t kStats = 0x22;
constexpr std::uint8_t kSpareText = 0x23;

constexpr std::uint8_t kIsRelayBit = 1 << 0;
constexpr std::uint8_t kSpareFlagBit = 1 << 1;
constexpr std::uint8_t kPrivacyBit = 1 << 2;
constexpr std::uint8_t kHasScreenLockBit = 1 << 3;
constexpr std::uint8_t kScreenLockedBit = 1 << 4;

std::uint8_t stats_flags(const HostEventPacket::Stats& s) {
  return static_cast<std::uint8_t>((s.is_relay ? kIsRelayBit : 0) | (s.spare_flag ? kSpareFlagBit : 0) |
                                   (s.privacy_enabled ? kPrivacyBit : 0) |
                                   (s.has_screen_lock ? kHasScreenLockBit : 0) |
                                   (s.screen_locked ? kScreenLockedBit : 0));
}

}  // namespace

std::vector<std::uint8_t> HostEventPacket::encode() const {
  return std::visit(
      Overloaded{
          [](const Pong& p) {
            auto out = tagged(kPong, kHostEventReserve);
            put_u64(out, p.echo_time_us);
            put_u32(out, p.host_value);
            return out;
          },
          [](const CursorLock& p) {
            auto out = tagged(kCursorLock, kHostEventReserve);
            put_flag(out, p.locked);
            return out;
          },
          [](const Stats& p) {
            auto out = tagged(kStats, kHostEventReserve);
            put_u16(out, p.width);
            put_u16(out, p.height);
            put_u16(out, p.fps);
            put_u32(out, p.kbps);
            put_u8(out, stats_flags(p));
            return out;
          },
          [](const SpareText& p) { return tagged_text(kSpareText, p.text, kHostEventReserve); },
      },
      value);
}

WireResult<HostEventPacket> HostEventPacket::decode(std::span<const std::uint8_t> m) {
  using P = HostEventPacket;
  if (auto ok = need(m, 1); !ok) return std::unexpected(ok.error());
  switch (m[0]) {
    case kPong:
      return fixed<P>(m, 13, [&] { return Pong{get_u64(m, 1), get_u32(m, 9)}; });
    case kCursorLock:
      return fixed<P>(m, 2, [&] { return CursorLock{get_flag(m, 1)}; });
    case kStats:
      return fixed<P>(m, 12, [&] {
        const std::uint8_t f = get_u8(m, 11);
        return Stats{get_u16(m, 1),
                     get_u16(m, 3),
                     get_u16(m, 5),
                     get_u32(m, 7),
                     (f & kIsRelayBit) != 0,
                     (f & kSpareFlagBit) != 0,
                     (f & kPrivacyBit) != 0,
                     (f & kHasScreenLockBit) != 0,
                     (f & kScreenLockedBit) != 0};
      });
    case kSpareText:
      return text_variant<P, SpareText>(m);
    default:
      return unknown_tag(m);
  }
}

std::uint64_t pong_round_trip_us(std::optional<std::uint64_t> now_us, const HostEventPacket::Pong& pong) {
  if (!now_us || *now_us < pong.echo_time_us) return 0;
  return *now_us - pong.echo_time_us;
}

bool joins_round_trip_average(std::uint64_t rtt_us) { return rtt_us >= 1 && rtt_us <= 60'000'000; }

}  // namespace zv::messages
