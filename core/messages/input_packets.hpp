#pragma once
// The client's input packets: ReliableInputPacket travels on the ordered, reliable "zv-ctrl" channel and
// FastInputPacket on the unordered, unretransmitted "zv-fast" channel. One packet is one channel message: a
// tag byte, then the fields at fixed offsets, integers little-endian. Decoders read only a message's first
// bytes and ignore what follows; they fail with a WireError only (short message, unknown tag, a text that
// is not UTF-8), never on a field's value.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/messages/wire_error.hpp"

namespace zv::messages {

// Client to host on "zv-ctrl"; tags 0x10 to 0x18.
struct ReliableInputPacket {
  // 0x10, 8 bytes. `button`: 0 left, 1 right, 2 middle (0 to 4 are carried; a reader turns 5 or more into
  // 0). `x` and `y` are normalised 0..65535 over the picture and meaningful only with `has_position`.
  struct MouseButton {
    std::uint8_t button = 0;
    bool down = false;
    bool has_position = false;
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint8_t click_count = 0;
    friend bool operator==(const MouseButton&, const MouseButton&) = default;
  };
  // 0x11, 5 bytes. `usage` is a USB HID keyboard usage; `modifiers` the modifier byte of a HID report
  // (bit 0 control, 1 shift, 2 option, 3 command; bits 4 to 7 the right-hand keys).
  struct Key {
    std::uint16_t usage = 0;
    bool down = false;
    std::uint8_t modifiers = 0;
    friend bool operator==(const Key&, const Key&) = default;
  };
  // 0x12, 5 + n bytes: typed text, valid UTF-8.
  struct Text {
    std::string text;
    friend bool operator==(const Text&, const Text&) = default;
  };
  // 0x13, 1 byte.
  struct RequestKeyframe {
    friend bool operator==(const RequestKeyframe&, const RequestKeyframe&) = default;
  };
  // 0x14, 9 bytes. `preset` is the stream quality preset code; `full_chroma` is set exactly for preset 0.
  struct StreamConfig {
    std::uint8_t preset = 0;
    std::uint16_t fps = 0;
    std::uint32_t kbps = 0;
    bool full_chroma = false;
    friend bool operator==(const StreamConfig&, const StreamConfig&) = default;
  };
  // 0x15, 2 bytes: switch the host's privacy shield on or off.
  struct PrivacyScreen {
    bool enabled = false;
    friend bool operator==(const PrivacyScreen&, const PrivacyScreen&) = default;
  };
  // 0x16, 5 + n bytes: laid out as Text; nothing sends it and receivers discard it.
  struct SpareText {
    std::string text;
    friend bool operator==(const SpareText&, const SpareText&) = default;
  };
  // 0x17, 1 byte.
  struct Keepalive {
    friend bool operator==(const Keepalive&, const Keepalive&) = default;
  };
  // 0x18, 2 bytes: the client application went to the background (true) or came back (false).
  struct Backgrounded {
    bool backgrounded = false;
    friend bool operator==(const Backgrounded&, const Backgrounded&) = default;
  };

  std::variant<MouseButton, Key, Text, RequestKeyframe, StreamConfig, PrivacyScreen, SpareText, Keepalive,
               Backgrounded>
      value;

  // The packet's bytes. A text must be valid UTF-8; one beyond 4 GiB is cut to fit its u32 count.
  std::vector<std::uint8_t> encode() const;
  static WireResult<ReliableInputPacket> decode(std::span<const std::uint8_t> message);

  friend bool operator==(const ReliableInputPacket&, const ReliableInputPacket&) = default;
};

// Client to host on "zv-fast"; tags 1 to 6. `seq` is the client's input counter, which the host ignores.
struct FastInputPacket {
  // 1, 9 bytes: absolute pointer position, normalised 0..65535.
  struct MouseNorm {
    std::uint32_t seq = 0;
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    friend bool operator==(const MouseNorm&, const MouseNorm&) = default;
  };
  // 2, 9 bytes: relative motion in sixteenths of a point.
  struct MouseRel {
    std::uint32_t seq = 0;
    std::int16_t dx = 0;
    std::int16_t dy = 0;
    friend bool operator==(const MouseRel&, const MouseRel&) = default;
  };
  // 3, 10 bytes: scroll amounts in whole units and the precise-scrolling mark.
  struct Scroll {
    std::uint32_t seq = 0;
    std::int16_t dx = 0;
    std::int16_t dy = 0;
    bool precise = false;
    friend bool operator==(const Scroll&, const Scroll&) = default;
  };
  // 4, 21 bytes.
  struct Gamepad {
    std::uint32_t seq = 0;
    std::uint32_t buttons_mask = 0;
    std::int16_t lx = 0;
    std::int16_t ly = 0;
    std::int16_t rx = 0;
    std::int16_t ry = 0;
    std::uint16_t lt = 0;
    std::uint16_t rt = 0;
    friend bool operator==(const Gamepad&, const Gamepad&) = default;
  };
  // 5, 9 bytes: the client's wall-clock time in microseconds since the epoch (0 when unknown).
  struct Ping {
    std::uint64_t client_time_us = 0;
    friend bool operator==(const Ping&, const Ping&) = default;
  };
  // 6, 11 bytes: latest round trip, keyframe requests since the last feedback, received video rate.
  struct NetworkFeedback {
    std::uint32_t rtt_us = 0;
    std::uint16_t loss_events = 0;
    std::uint32_t recv_kbps = 0;
    friend bool operator==(const NetworkFeedback&, const NetworkFeedback&) = default;
  };

  std::variant<MouseNorm, MouseRel, Scroll, Gamepad, Ping, NetworkFeedback> value;

  std::vector<std::uint8_t> encode() const;
  static WireResult<FastInputPacket> decode(std::span<const std::uint8_t> message);

  friend bool operator==(const FastInputPacket&, const FastInputPacket&) = default;
};

// The feedback a client sends from its measurements: the latest round trip, the keyframe requests for stale
// or incomplete frames since the previous feedback, and the video bytes received over `elapsed_ms`
// (none when the sender does not measure them). Rates are bytes * 8 / ms, 0 under 100 ms; every field is
// capped at its maximum.
FastInputPacket::NetworkFeedback network_feedback(std::uint64_t rtt_us, std::uint64_t loss_events,
                                                  std::optional<std::uint64_t> video_bytes,
                                                  std::uint64_t elapsed_ms);

}  // namespace zv::messages
