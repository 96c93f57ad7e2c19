#include "core/rpc/p2p_rpc/rpc_chunks.hpp"

#include <algorithm>
#include <atomic>
#include <optional>

namespace zv::p2p_rpc {
namespace {

std::atomic<std::uint32_t> g_message_id{1};

std::uint16_t read_u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint32_t read_u32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::span<const std::uint8_t> payload_of(const std::vector<std::uint8_t>& message) {
  return std::span<const std::uint8_t>(message).subspan(kChunkHeaderSize);
}

// A heap block's header and its rounding, and a table entry's node, bucket and place in the order queue.
constexpr std::uint64_t kAllocationOverhead = 32;
constexpr std::uint64_t kTableEntryOverhead = 64;

}  // namespace

std::uint32_t next_message_id() { return g_message_id.fetch_add(1, std::memory_order_relaxed); }

Result<std::vector<std::vector<std::uint8_t>>> chunk_text(std::string_view text, std::uint32_t message_id) {
  if (text.empty()) return fail("empty rpc frame");
  if (text.size() > kMaxFrameBytes) return fail("rpc frame exceeds 12 MB limit");
  const std::size_t count = (text.size() + kMaxChunkPayload - 1) / kMaxChunkPayload;
  std::vector<std::vector<std::uint8_t>> chunks;
  chunks.reserve(count);
  for (std::size_t index = 0, offset = 0; offset < text.size(); ++index, offset += kMaxChunkPayload) {
    const std::size_t piece = std::min(text.size() - offset, kMaxChunkPayload);
    std::vector<std::uint8_t> chunk(kChunkHeaderSize + piece);
    chunk[0] = kChunkMagic;
    chunk[1] = kChunkVersion;
    for (int i = 0; i < 4; ++i) chunk[2 + i] = static_cast<std::uint8_t>(message_id >> (8 * i));
    chunk[6] = static_cast<std::uint8_t>(index);
    chunk[7] = static_cast<std::uint8_t>(index >> 8);
    chunk[8] = static_cast<std::uint8_t>(count);
    chunk[9] = static_cast<std::uint8_t>(count >> 8);
    std::copy_n(text.data() + offset, piece, chunk.data() + kChunkHeaderSize);
    chunks.push_back(std::move(chunk));
  }
  return chunks;
}

std::uint64_t RpcChunkAssembler::chunk_cost(std::size_t size) { return size + kAllocationOverhead; }

std::uint64_t RpcChunkAssembler::partial_cost(std::uint16_t count) {
  using Slot = decltype(Partial::slots)::value_type;
  return sizeof(Partial) + kTableEntryOverhead + kAllocationOverhead + std::uint64_t{count} * sizeof(Slot);
}

void RpcChunkAssembler::drop(std::uint32_t id) {
  if (auto it = table_.find(id); it != table_.end()) {
    held_ -= it->second.held;
    table_.erase(it);
  }
}

void RpcChunkAssembler::expire_idle(Clock::time_point now) {
  // The ids stay in the order queue and leave it through the ordinary eviction, like any dropped message.
  for (auto it = table_.begin(); it != table_.end();) {
    if (now - it->second.last_progress >= limits_.idle_expiry) {
      held_ -= it->second.held;
      it = table_.erase(it);
    } else {
      ++it;
    }
  }
}

bool RpcChunkAssembler::make_room(std::uint64_t extra, std::optional<std::uint32_t> keep) {
  for (auto it = order_.begin(); held_ + extra > limits_.max_held_bytes && it != order_.end(); ++it) {
    if (*it != keep) drop(*it);
  }
  return held_ + extra <= limits_.max_held_bytes;
}

std::optional<std::vector<std::uint8_t>> RpcChunkAssembler::push_chunk(std::vector<std::uint8_t> message,
                                                                       Clock::time_point now) {
  if (message.size() <= kChunkHeaderSize) return std::nullopt;
  if (message[0] != kChunkMagic || message[1] != kChunkVersion) return std::nullopt;
  const std::uint32_t id = read_u32(message.data() + 2);
  const std::uint16_t index = read_u16(message.data() + 6);
  const std::uint16_t count = read_u16(message.data() + 8);
  if (index >= count || count > kMaxChunkCount) return std::nullopt;
  if (count == 1) {
    auto payload = payload_of(message);
    return std::vector<std::uint8_t>(payload.begin(), payload.end());
  }

  expire_idle(now);
  auto it = table_.find(id);
  if (it == table_.end()) {
    while (order_.size() >= limits_.max_pending) {
      drop(order_.front());
      order_.pop_front();
    }
    if (!make_room(partial_cost(count), std::nullopt)) return std::nullopt;
    order_.push_back(id);
    Partial fresh;
    fresh.slots.resize(count);
    fresh.count = count;
    fresh.held = partial_cost(count);
    fresh.last_progress = now;
    held_ += fresh.held;
    it = table_.emplace(id, std::move(fresh)).first;
  }

  Partial& partial = it->second;
  if (partial.count != count) {
    drop(id);
    return std::nullopt;
  }
  auto& slot = partial.slots[index];
  if (slot) return std::nullopt;  // a duplicate: the first copy stays
  const std::uint64_t piece = message.size() - kChunkHeaderSize;
  const std::uint64_t cost = chunk_cost(message.capacity());
  if (partial.total + piece > kMaxFrameBytes || !make_room(cost, id)) {
    drop(id);
    return std::nullopt;
  }
  partial.total += piece;
  partial.held += cost;
  held_ += cost;
  partial.last_progress = now;
  slot = std::move(message);
  if (++partial.received < partial.count) return std::nullopt;

  std::vector<std::uint8_t> text;
  text.reserve(partial.total);
  for (const auto& filled : partial.slots) {
    auto payload = payload_of(*filled);
    text.insert(text.end(), payload.begin(), payload.end());
  }
  drop(id);
  std::erase(order_, id);
  return text;
}

}  // namespace zv::p2p_rpc
