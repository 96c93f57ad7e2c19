#pragma once
// Headers of the media track payloads: every video payload is a VideoChunkHeader and at most
// kVideoChunkBytes of one encoded frame; every audio payload is an AudioPacketHeader and PCM samples.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/messages/wire_error.hpp"
#include "core/runtime/error.hpp"

namespace zv::messages {

// Frame bytes carried by every video chunk but the last.
inline constexpr std::size_t kVideoChunkBytes = 1140;

struct VideoChunkHeader {
  static constexpr std::size_t kSize = 22;

  std::uint32_t frame_id = 0;  // per-session frame counter of the host; gaps are allowed
  std::uint16_t chunk_index = 0;
  std::uint16_t chunk_count = 0;
  std::uint64_t pts_us = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint8_t frame_kind = 1;  // 1, 2 or 3; a reader turns any other value into 1
  bool keyframe = false;
  bool full_chroma = false;  // 4:4:4 chroma

  // Appends the 22 header bytes; the caller appends the chunk's bytes after them.
  void write_into(std::vector<std::uint8_t>& out) const;

  friend bool operator==(const VideoChunkHeader&, const VideoChunkHeader&) = default;
};

// One received video payload: the header and a view of the chunk bytes that follow it (into the message).
struct VideoChunk {
  VideoChunkHeader header;
  std::span<const std::uint8_t> chunk;

  static WireResult<VideoChunk> decode(std::span<const std::uint8_t> payload);
};

// The payloads of one encoded frame, in index order: chunk i carries bytes [1140 i, min(1140 (i + 1), L))
// under `frame`'s header with its own chunk_index and the common chunk_count (chunk_index and chunk_count
// of `frame` are not read). A frame of 0 bytes gives no payload; one too long for a 16-bit chunk count
// (more than 65535 chunks) is refused.
Result<std::vector<std::vector<std::uint8_t>>> split_video_frame(const VideoChunkHeader& frame,
                                                                 std::span<const std::uint8_t> bytes);

struct AudioPacketHeader {
  static constexpr std::size_t kSize = 15;

  std::uint32_t seq = 0;  // per-session packet counter of the host, wrapping
  std::uint64_t pts_us = 0;
  std::uint16_t sample_rate_100hz = 0;
  std::uint8_t channels = 0;

  // The sample rate field for `hz`: hz / 100 rounded down, capped at 65535.
  static std::uint16_t rate_field(std::uint32_t hz);
  // The sample rate in Hz that the field stands for.
  std::uint32_t sample_rate_hz() const { return std::uint32_t{sample_rate_100hz} * 100; }

  // Appends the 15 header bytes; the caller appends the interleaved s16le samples after them.
  void write_into(std::vector<std::uint8_t>& out) const;

  friend bool operator==(const AudioPacketHeader&, const AudioPacketHeader&) = default;
};

// One received audio payload: the header and a view of the sample bytes that follow it.
struct AudioPacket {
  AudioPacketHeader header;
  std::span<const std::uint8_t> samples;

  static WireResult<AudioPacket> decode(std::span<const std::uint8_t> payload);
};

}  // namespace zv::messages
