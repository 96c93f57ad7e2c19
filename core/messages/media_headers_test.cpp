#include "core/messages/media_headers.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace zv::messages {
namespace {

using ByteVec = std::vector<std::uint8_t>;

const VideoChunkHeader kFrame{0x01020304, 0, 0, 0x1122334455667788, 1920, 1080, 1, true, true};

TEST(VideoChunkHeaderTest, LayoutAndRoundTrip) {
  VideoChunkHeader header = kFrame;
  header.chunk_index = 2;
  header.chunk_count = 3;
  ByteVec payload;
  header.write_into(payload);
  EXPECT_EQ(payload, (ByteVec{0x04, 0x03, 0x02, 0x01, 0x02, 0x00, 0x03, 0x00, 0x88, 0x77, 0x66,
                              0x55, 0x44, 0x33, 0x22, 0x11, 0x80, 0x07, 0x38, 0x04, 0x01, 0x03}));
  payload.insert(payload.end(), {0xAA, 0xBB});
  const auto chunk = VideoChunk::decode(payload);
  ASSERT_TRUE(chunk.has_value()) << chunk.error().to_string();
  EXPECT_EQ(chunk->header, header);
  EXPECT_EQ(ByteVec(chunk->chunk.begin(), chunk->chunk.end()), (ByteVec{0xAA, 0xBB}));
  EXPECT_EQ(chunk->chunk.data(), payload.data() + VideoChunkHeader::kSize);  // a view, not a copy
}

TEST(VideoChunkHeaderTest, DecodeRulesAndErrors) {
  struct Case {
    std::size_t size;
    std::uint8_t frame_kind_byte;
    std::uint8_t flags_byte;
    std::uint8_t frame_kind;
    bool keyframe;
    bool full_chroma;
  };
  for (const Case& c : std::vector<Case>{{22, 0, 0x00, 1, false, false},
                                         {22, 9, 0x01, 1, true, false},
                                         {22, 2, 0x02, 2, false, true},
                                         {30, 3, 0xFC, 3, false, false},
                                         {22, 1, 0xFF, 1, true, true}}) {
    ByteVec payload(c.size, 0);
    payload[20] = c.frame_kind_byte;
    payload[21] = c.flags_byte;
    const auto chunk = VideoChunk::decode(payload);
    ASSERT_TRUE(chunk.has_value());
    EXPECT_EQ(chunk->header.frame_kind, c.frame_kind) << int{c.frame_kind_byte};
    EXPECT_EQ(chunk->header.keyframe, c.keyframe);
    EXPECT_EQ(chunk->header.full_chroma, c.full_chroma);
    EXPECT_EQ(chunk->chunk.size(), c.size - 22);
  }
  for (const std::size_t size : {0u, 1u, 21u}) {
    const auto chunk = VideoChunk::decode(ByteVec(size, 0));
    ASSERT_FALSE(chunk.has_value());
    EXPECT_EQ(chunk.error().to_string(),
              "packet too short: expected at least 22 bytes, got " + std::to_string(size));
  }
}

TEST(VideoChunkHeaderTest, SplitsFramesInto1140ByteChunks) {
  const std::vector<std::pair<std::size_t, std::vector<std::size_t>>> cases = {
      {0, {}},
      {1, {1}},
      {1140, {1140}},
      {1141, {1140, 1}},
      {3420, {1140, 1140, 1140}},
      {3421, {1140, 1140, 1140, 1}},
  };
  for (const auto& [length, sizes] : cases) {
    SCOPED_TRACE(length);
    ByteVec frame(length);
    std::iota(frame.begin(), frame.end(), std::uint8_t{0});
    VideoChunkHeader header = kFrame;
    header.chunk_index = 77;  // ignored: every chunk gets its own
    const auto payloads = split_video_frame(header, frame);
    ASSERT_TRUE(payloads.has_value());
    ASSERT_EQ(payloads->size(), sizes.size());
    ByteVec joined;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      const auto chunk = VideoChunk::decode((*payloads)[i]);
      ASSERT_TRUE(chunk.has_value());
      VideoChunkHeader expected = kFrame;
      expected.chunk_index = static_cast<std::uint16_t>(i);
      expected.chunk_count = static_cast<std::uint16_t>(sizes.size());
      EXPECT_EQ(chunk->header, expected);
      EXPECT_EQ(chunk->chunk.size(), sizes[i]);
      joined.insert(joined.end(), chunk->chunk.begin(), chunk->chunk.end());
    }
    EXPECT_EQ(joined, frame);
  }
}

TEST(VideoChunkHeaderTest, RefusesAFrameBeyond65535Chunks) {
  const std::size_t limit = 65535 * kVideoChunkBytes;
  ByteVec frame(limit + 1);
  const auto refused = split_video_frame(kFrame, frame);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "video frame of 74709901 bytes needs more than 65535 chunks");
  frame.resize(limit);
  const auto largest = split_video_frame(kFrame, frame);
  ASSERT_TRUE(largest.has_value());
  EXPECT_EQ(largest->size(), 65535u);
}

TEST(AudioPacketHeaderTest, LayoutRoundTripAndErrors) {
  const AudioPacketHeader header{0xFFFFFFFF, 0x0102030405060708, AudioPacketHeader::rate_field(48000), 2};
  ByteVec payload;
  header.write_into(payload);
  EXPECT_EQ(payload, (ByteVec{0xFF, 0xFF, 0xFF, 0xFF, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0xE0,
                              0x01, 0x02}));
  payload.insert(payload.end(), {0x01, 0x00, 0xFF, 0x7F});
  const auto packet = AudioPacket::decode(payload);
  ASSERT_TRUE(packet.has_value());
  EXPECT_EQ(packet->header, header);
  EXPECT_EQ(packet->samples.size(), 4u);
  EXPECT_EQ(packet->samples.data(), payload.data() + AudioPacketHeader::kSize);

  const auto bare = AudioPacket::decode(ByteVec(15, 0));
  ASSERT_TRUE(bare.has_value());
  EXPECT_TRUE(bare->samples.empty());
  for (const std::size_t size : {0u, 14u}) {
    const auto refused = AudioPacket::decode(ByteVec(size, 0));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().to_string(),
              "packet too short: expected at least 15 bytes, got " + std::to_string(size));
  }
}

TEST(AudioPacketHeaderTest, SampleRateTravelsInHundredsOfHertz) {
  const std::vector<std::tuple<std::uint32_t, std::uint16_t, std::uint32_t>> cases = {
      {48000, 480, 48000}, {44100, 441, 44100}, {22050, 220, 22000}, {99, 0, 0},
      {6553500, 65535, 6553500}, {4294967295u, 65535, 6553500},
  };
  for (const auto& [hz, field, arrives] : cases) {
    AudioPacketHeader header;
    header.sample_rate_100hz = AudioPacketHeader::rate_field(hz);
    EXPECT_EQ(header.sample_rate_100hz, field) << hz;
    EXPECT_EQ(header.sample_rate_hz(), arrives) << hz;
  }
}

}  // namespace
}  // namespace zv::messages
