#pragma once
// The chunk format of peer RPC frames on a data channel: a frame's JSON text is cut into pieces of at most
// 32768 bytes, each sent as one data-channel message behind a 10-byte header:
//   0x79 (magic), 0x01 (version), message id (u32 LE), chunk index (u16 LE, from 0), chunk count (u16 LE).
// RpcChunkAssembler puts the pieces of one channel together again.
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/runtime/error.hpp"

namespace zv::p2p_rpc {

inline constexpr std::size_t kChunkHeaderSize = 10;
inline constexpr std::size_t kMaxChunkPayload = 32768;
// 12 MiB; a frame of exactly this size is allowed (384 chunks).
inline constexpr std::size_t kMaxFrameBytes = 12582912;
// The chunk count of the largest frame; a chunk that announces more is refused.
inline constexpr std::uint16_t kMaxChunkCount = kMaxFrameBytes / kMaxChunkPayload;
inline constexpr std::uint8_t kChunkMagic = 0x79;
inline constexpr std::uint8_t kChunkVersion = 0x01;

// Takes the next value of the process-wide message id counter, shared by every channel. It starts at 1
// and wraps at 2^32.
std::uint32_t next_message_id();

// Cuts `text` into chunk buffers, each allocated once at its final size. Fails with "empty rpc frame" or
// "rpc frame exceeds 12 MB limit".
Result<std::vector<std::vector<std::uint8_t>>> chunk_text(std::string_view text, std::uint32_t message_id);

// Reassembles the chunks of one channel. Not thread-safe: the channel's dispatcher serialises calls.
//
// Besides the 16-message window, the assembler bounds the memory it holds for the channel and forgets a
// partial message that made no progress for a while, so that a peer cannot park up to 16 x 12 MiB per
// channel for the channel's whole life. The memory counted is what the heap holds: each kept chunk with its
// allocation, and each partial message's slot table, which the peer sizes by the count it announces.
class RpcChunkAssembler {
 public:
  using Clock = std::chrono::steady_clock;

  // What holding one received chunk of `size` bytes costs, and a partial message of `count` chunks.
  static std::uint64_t chunk_cost(std::size_t size);
  static std::uint64_t partial_cost(std::uint16_t count);

  struct Limits {
    std::size_t max_pending = 16;
    // Room for two frames of the largest size arriving interleaved.
    std::uint64_t max_held_bytes =
        2 * (partial_cost(kMaxChunkCount) + kMaxChunkCount * chunk_cost(kChunkHeaderSize + kMaxChunkPayload));
    // A partial message with no new chunk for this long is dropped.
    Clock::duration idle_expiry = std::chrono::seconds(60);
  };

  RpcChunkAssembler() = default;
  explicit RpcChunkAssembler(Limits limits) : limits_(limits) {}

  // Takes one received message (text or binary alike). Returns the frame's whole text when this message
  // completes one; nothing otherwise. Bad input of any kind yields nothing and never fails.
  std::optional<std::vector<std::uint8_t>> push_chunk(std::vector<std::uint8_t> message, Clock::time_point now);

  // Partial messages held now, and the memory they hold (as counted against max_held_bytes).
  std::size_t pending_messages() const { return table_.size(); }
  std::uint64_t held_bytes() const { return held_; }

 private:
  struct Partial {
    // Each filled slot keeps its whole received message; the payload starts after the header.
    std::vector<std::optional<std::vector<std::uint8_t>>> slots;
    std::uint64_t total = 0;  // payload bytes
    std::uint64_t held = 0;   // memory, bookkeeping included
    std::uint16_t count = 0;
    std::uint16_t received = 0;
    Clock::time_point last_progress;
  };

  void drop(std::uint32_t id);
  void expire_idle(Clock::time_point now);
  // Evicts the oldest other partial messages until `extra` more bytes fit; false when they cannot.
  bool make_room(std::uint64_t extra, std::optional<std::uint32_t> keep);

  Limits limits_;
  std::deque<std::uint32_t> order_;
  std::unordered_map<std::uint32_t, Partial> table_;
  std::uint64_t held_ = 0;
};

}  // namespace zv::p2p_rpc
