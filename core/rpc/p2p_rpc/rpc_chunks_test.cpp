#include "core/rpc/p2p_rpc/rpc_chunks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/runtime/heap_test_support.hpp"

namespace zv::p2p_rpc {
namespace {

using Clock = RpcChunkAssembler::Clock;
using Chunks = std::vector<std::vector<std::uint8_t>>;

std::string text_of(std::size_t size) {
  std::string text(size, 'x');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i % 26);
  return text;
}

Chunks chunks_of(std::string_view text, std::uint32_t id) {
  auto chunks = chunk_text(text, id);
  EXPECT_TRUE(chunks.has_value());
  return chunks.value_or(Chunks{});
}

std::vector<std::uint8_t> raw(std::initializer_list<int> bytes) {
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

TEST(RpcChunks, SizeTable) {
  struct Case {
    std::size_t size;
    std::size_t chunks;
    std::size_t last_payload;
  };
  for (Case c : {Case{1, 1, 1}, Case{32768, 1, 32768}, Case{32769, 2, 1}, Case{1048577, 33, 1},
                 Case{12582912, 384, 32768}}) {
    SCOPED_TRACE(c.size);
    const std::string text = text_of(c.size);
    auto chunks = chunks_of(text, 0x04030201);
    ASSERT_EQ(chunks.size(), c.chunks);
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      const auto& chunk = chunks[i];
      const std::size_t expected = i + 1 == chunks.size() ? c.last_payload : kMaxChunkPayload;
      ASSERT_EQ(chunk.size(), kChunkHeaderSize + expected);
      EXPECT_EQ(std::vector<std::uint8_t>(chunk.begin(), chunk.begin() + 10),
                (std::vector<std::uint8_t>{0x79, 0x01, 0x01, 0x02, 0x03, 0x04, static_cast<std::uint8_t>(i),
                                           static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(c.chunks),
                                           static_cast<std::uint8_t>(c.chunks >> 8)}));
      EXPECT_TRUE(std::equal(chunk.begin() + 10, chunk.end(), text.begin() + i * kMaxChunkPayload));
    }
  }
  EXPECT_EQ(chunk_text("", 1).error().message, "empty rpc frame");
  EXPECT_EQ(chunk_text(text_of(12582913), 1).error().message, "rpc frame exceeds 12 MB limit");
}

TEST(RpcChunks, MessageIdsAreConsecutive) {
  const std::uint32_t first = next_message_id();
  EXPECT_EQ(next_message_id(), first + 1);
}

TEST(RpcChunkAssembler, ReassemblesInAnyOrderOnceOnTheLastMissingChunk) {
  const std::string text = text_of(3 * kMaxChunkPayload + 5);
  for (bool reverse : {false, true}) {
    SCOPED_TRACE(reverse);
    RpcChunkAssembler assembler;
    auto chunks = chunks_of(text, 7);
    if (reverse) std::reverse(chunks.begin(), chunks.end());
    const Clock::time_point now{};
    EXPECT_FALSE(assembler.push_chunk(chunks[0], now));
    EXPECT_FALSE(assembler.push_chunk(chunks[0], now));  // duplicate, counted once
    EXPECT_FALSE(assembler.push_chunk(chunks[1], now));
    EXPECT_FALSE(assembler.push_chunk(chunks[2], now));
    auto whole = assembler.push_chunk(chunks[3], now);
    ASSERT_TRUE(whole);
    EXPECT_EQ(std::string(whole->begin(), whole->end()), text);
    EXPECT_FALSE(assembler.push_chunk(chunks[3], now));  // returned exactly once
    EXPECT_EQ(assembler.pending_messages(), 1u);           // the late duplicate starts a new partial
  }
}

TEST(RpcChunkAssembler, IgnoresMalformedMessages) {
  RpcChunkAssembler assembler;
  const Clock::time_point now{};
  struct Case {
    const char* name;
    std::vector<std::uint8_t> message;
  };
  const Case cases[] = {
      {"empty", {}},
      {"header only", raw({0x79, 0x01, 1, 0, 0, 0, 0, 0, 1, 0})},
      {"bad magic", raw({0x78, 0x01, 1, 0, 0, 0, 0, 0, 1, 0, '{'})},
      {"bad version", raw({0x79, 0x02, 1, 0, 0, 0, 0, 0, 1, 0, '{'})},
      {"index equals count", raw({0x79, 0x01, 1, 0, 0, 0, 2, 0, 2, 0, '{'})},
      {"count zero", raw({0x79, 0x01, 1, 0, 0, 0, 0, 0, 0, 0, '{'})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(assembler.push_chunk(c.message, now));
  }
  EXPECT_EQ(assembler.pending_messages(), 0u);
  auto one = assembler.push_chunk(raw({0x79, 0x01, 1, 0, 0, 0, 0, 0, 1, 0, '{'}), now);
  ASSERT_TRUE(one);
  EXPECT_EQ(*one, raw({'{'}));
}

TEST(RpcChunkAssembler, SingleChunkBypassesAPendingMessageOfTheSameId) {
  RpcChunkAssembler assembler;
  const Clock::time_point now{};
  auto pending = chunks_of(text_of(kMaxChunkPayload + 1), 9);
  EXPECT_FALSE(assembler.push_chunk(pending[0], now));
  auto single = chunks_of("{}", 9);
  EXPECT_TRUE(assembler.push_chunk(single[0], now));
  EXPECT_EQ(assembler.pending_messages(), 1u);
  EXPECT_TRUE(assembler.push_chunk(pending[1], now));
}

TEST(RpcChunkAssembler, CountMismatchDropsThePartialMessageForGood) {
  RpcChunkAssembler assembler;
  const Clock::time_point now{};
  auto two = chunks_of(text_of(kMaxChunkPayload + 1), 5);
  auto three = chunks_of(text_of(2 * kMaxChunkPayload + 1), 5);
  EXPECT_FALSE(assembler.push_chunk(two[0], now));
  EXPECT_FALSE(assembler.push_chunk(three[1], now));  // contradicts the first chunk: both gone
  EXPECT_EQ(assembler.pending_messages(), 0u);
  EXPECT_FALSE(assembler.push_chunk(two[1], now));  // starts a new partial that lacks chunk 0
  EXPECT_EQ(assembler.pending_messages(), 1u);
}

TEST(RpcChunkAssembler, SeventeenthMessageEvictsTheOldest) {
  RpcChunkAssembler assembler;
  const Clock::time_point now{};
  const std::string text = text_of(kMaxChunkPayload + 1);
  std::vector<Chunks> messages;
  for (std::uint32_t id = 100; id < 117; ++id) {
    messages.push_back(chunks_of(text, id));
    EXPECT_FALSE(assembler.push_chunk(messages.back()[0], now));
  }
  EXPECT_EQ(assembler.pending_messages(), 16u);
  EXPECT_FALSE(assembler.push_chunk(messages[0][1], now));  // id 100 was evicted: a new partial, no frame
  EXPECT_TRUE(assembler.push_chunk(messages[16][1], now));
}

TEST(RpcChunkAssembler, BoundsHeldBytesAndExpiresIdleMessages) {
  const std::uint64_t full_chunk = RpcChunkAssembler::chunk_cost(kChunkHeaderSize + kMaxChunkPayload);
  RpcChunkAssembler::Limits limits;
  // Two partial messages of three chunks and three full chunks between them.
  limits.max_held_bytes = 2 * RpcChunkAssembler::partial_cost(3) + 3 * full_chunk;
  limits.idle_expiry = std::chrono::seconds(60);
  RpcChunkAssembler assembler(limits);
  const std::string text = text_of(3 * kMaxChunkPayload);
  auto a = chunks_of(text, 1);
  auto b = chunks_of(text, 2);
  Clock::time_point now{};
  EXPECT_FALSE(assembler.push_chunk(a[0], now));
  EXPECT_FALSE(assembler.push_chunk(a[1], now));
  EXPECT_FALSE(assembler.push_chunk(b[0], now));
  EXPECT_EQ(assembler.held_bytes(), limits.max_held_bytes);
  EXPECT_FALSE(assembler.push_chunk(b[1], now));  // over the bound: the oldest message (1) makes room
  EXPECT_EQ(assembler.pending_messages(), 1u);
  EXPECT_EQ(assembler.held_bytes(), RpcChunkAssembler::partial_cost(3) + 2 * full_chunk);

  now += std::chrono::seconds(59);
  EXPECT_TRUE(assembler.push_chunk(b[2], now));  // still within its idle time
  EXPECT_EQ(assembler.held_bytes(), 0u);

  auto c = chunks_of(text, 3);
  EXPECT_FALSE(assembler.push_chunk(c[0], now));
  now += std::chrono::seconds(60);
  EXPECT_FALSE(assembler.push_chunk(c[1], now));  // 3 expired first, so this starts over
  EXPECT_EQ(assembler.held_bytes(), RpcChunkAssembler::partial_cost(3) + full_chunk);
  EXPECT_FALSE(assembler.push_chunk(c[2], now));
}

std::vector<std::uint8_t> tiny_chunk(std::uint32_t id, std::uint16_t index, std::uint16_t count) {
  return raw({0x79, 0x01, static_cast<int>(id & 0xFF), static_cast<int>(id >> 8), 0, 0, index & 0xFF, index >> 8,
              count & 0xFF, count >> 8, 'x'});
}

TEST(RpcChunkAssembler, HeapStaysWithinTheBudgetWhateverThePeerAnnounces) {
  struct Case {
    const char* name;
    std::uint16_t count;   // announced by every chunk
    std::uint16_t chunks;  // sent per message, each with one payload byte, none completing it
  };
  const Case cases[] = {
      {"counts no frame needs", 65535, 4},
      {"largest legal count, one-byte chunks", kMaxChunkCount, kMaxChunkCount - 1},
      {"one-byte chunks of small messages", 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RpcChunkAssembler::Limits limits;
    limits.max_held_bytes = 64 * 1024;
    const std::int64_t before = runtime::testing::heap_in_use();
    {
      RpcChunkAssembler assembler(limits);
      const Clock::time_point now{};
      for (std::uint32_t id = 1; id <= 16; ++id) {
        for (std::uint16_t index = 0; index < c.chunks; ++index) {
          EXPECT_FALSE(assembler.push_chunk(tiny_chunk(id, index, c.count), now));
        }
      }
      EXPECT_LE(assembler.held_bytes(), limits.max_held_bytes);
      const std::int64_t grown = runtime::testing::heap_in_use() - before;
      EXPECT_LE(grown, static_cast<std::int64_t>(limits.max_held_bytes)) << "counted " << assembler.held_bytes();
    }
  }
}

}  // namespace
}  // namespace zv::p2p_rpc
