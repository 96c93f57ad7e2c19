#pragma once
// Host-to-client events: the answer to a ping on "zv-fast"; the cursor-lock state and the session
// statistics on "zv-ctrl". Tags 0x20 to 0x23, laid out and read like the input packets.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/messages/wire_error.hpp"

namespace zv::messages {

// The `host_value` that every pong carries; clients do not read it.
inline constexpr std::uint32_t kPongHostValue = 2200;

struct HostEventPacket {
  // 0x20, 13 bytes: `echo_time_us` repeats the ping's `client_time_us`.
  struct Pong {
    std::uint64_t echo_time_us = 0;
    std::uint32_t host_value = kPongHostValue;
    friend bool operator==(const Pong&, const Pong&) = default;
  };
  // 0x21, 2 bytes.
  struct CursorLock {
    bool locked = false;
    friend bool operator==(const CursorLock&, const CursorLock&) = default;
  };
  // 0x22, 12 bytes; the five flags are bits 0 to 4 of the last byte. `screen_locked` is meaningful only
  // with `has_screen_lock`, which this system's hosts always set.
  struct Stats {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t fps = 0;
    std::uint32_t kbps = 0;
    bool is_relay = false;
    bool spare_flag = false;
    bool privacy_enabled = false;
    bool has_screen_lock = false;
    bool screen_locked = false;
    friend bool operator==(const Stats&, const Stats&) = default;
  };
  // 0x23, 5 + n bytes: nothing sends it and receivers discard it.
  struct SpareText {
    std::string text;
    friend bool operator==(const SpareText&, const SpareText&) = default;
  };

  std::variant<Pong, CursorLock, Stats, SpareText> value;

  // The packet's bytes. A text must be valid UTF-8; one beyond 4 GiB is cut to fit its u32 count.
  std::vector<std::uint8_t> encode() const;
  // Fails with a WireError only; bytes after the variant's length and unused flag bits are ignored.
  static WireResult<HostEventPacket> decode(std::span<const std::uint8_t> message);

  friend bool operator==(const HostEventPacket&, const HostEventPacket&) = default;
};

// The round trip that a pong measures on the client: `now_us` (its wall clock in microseconds, none when
// unreadable) minus the echoed time; 0 when the clock is unreadable or the echo lies in the future.
std::uint64_t pong_round_trip_us(std::optional<std::uint64_t> now_us, const HostEventPacket::Pong& pong);

// Whether a measured round trip joins the client's running average: 1 to 60000000 microseconds.
bool joins_round_trip_average(std::uint64_t rtt_us);

}  // namespace zv::messages
