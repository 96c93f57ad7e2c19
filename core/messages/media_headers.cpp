#include "core/messages/media_headers.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "core/messages/wire_bytes.hpp"

namespace zv::messages {
namespace {

using namespace wire;

constexpr std::uint8_t kKeyframeBit = 1 << 0;
constexpr std::uint8_t kFullChromaBit = 1 << 1;

std::uint8_t read_frame_kind(std::uint8_t kind) { return kind == 2 || kind == 3 ? kind : 1; }

}  // namespace

void VideoChunkHeader::write_into(std::vector<std::uint8_t>& out) const {
  put_u32(out, frame_id);
  put_u16(out, chunk_index);
  put_u16(out, chunk_count);
  put_u64(out, pts_us);
  put_u16(out, width);
  put_u16(out, height);
  put_u8(out, frame_kind);
  put_u8(out, static_cast<std::uint8_t>((keyframe ? kKeyframeBit : 0) | (full_chroma ? kFullChromaBit : 0)));
}

WireResult<VideoChunk> VideoChunk::decode(std::span<const std::uint8_t> p) {
  if (auto ok = need(p, VideoChunkHeader::kSize); !ok) return std::unexpected(ok.error());
  const std::uint8_t flags = get_u8(p, 21);
  VideoChunkHeader h{get_u32(p, 0),
                     get_u16(p, 4),
                     get_u16(p, 6),
                     get_u64(p, 8),
                     get_u16(p, 16),
                     get_u16(p, 18),
                     read_frame_kind(get_u8(p, 20)),
                     (flags & kKeyframeBit) != 0,
                     (flags & kFullChromaBit) != 0};
  return VideoChunk{h, p.subspan(VideoChunkHeader::kSize)};
}

Result<std::vector<std::vector<std::uint8_t>>> split_video_frame(const VideoChunkHeader& frame,
                                                                 std::span<const std::uint8_t> bytes) {
  const std::size_t count = (bytes.size() + kVideoChunkBytes - 1) / kVideoChunkBytes;
  if (count > std::numeric_limits<std::uint16_t>::max())
    return fail(fmt::format("video frame of {} bytes needs more than 65535 chunks", bytes.size()));

  std::vector<std::vector<std::uint8_t>> payloads;
  payloads.reserve(count);
  VideoChunkHeader header = frame;
  header.chunk_count = static_cast<std::uint16_t>(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto piece = bytes.subspan(i * kVideoChunkBytes, std::min(kVideoChunkBytes, bytes.size() - i * kVideoChunkBytes));
    header.chunk_index = static_cast<std::uint16_t>(i);
    auto& payload = payloads.emplace_back();
    payload.reserve(VideoChunkHeader::kSize + piece.size());
    header.write_into(payload);
    payload.insert(payload.end(), piece.begin(), piece.end());
  }
  return payloads;
}

std::uint16_t AudioPacketHeader::rate_field(std::uint32_t hz) {
  return static_cast<std::uint16_t>(std::min<std::uint32_t>(hz / 100, std::numeric_limits<std::uint16_t>::max()));
}

void AudioPacketHeader::write_into(std::vector<std::uint8_t>& out) const {
  put_u32(out, seq);
  put_u64(out, pts_us);
  put_u16(out, sample_rate_100hz);
  put_u8(out, channels);
}

WireResult<AudioPacket> AudioPacket::decode(std::span<const std::uint8_t> p) {
  if (auto ok = need(p, AudioPacketHeader::kSize); !ok) return std::unexpected(ok.error());
  AudioPacketHeader h{get_u32(p, 0), get_u64(p, 4), get_u16(p, 12), get_u8(p, 14)};
  return AudioPacket{h, p.subspan(AudioPacketHeader::kSize)};
}

}  // namespace zv::messages
