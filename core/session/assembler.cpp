#include "core/session/assembler.hpp"

#include <algorithm>

#include "core/messages/media_headers.hpp"
#include "core/session/session_clock.hpp"

namespace zv::assembler {
namespace {

bool newer(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b) > 0; }

// Room set aside for a frame's chunks (the host's chunk size each) when its first arrives, at most: the chunk
// count comes from the network.
constexpr std::size_t kMaxReserve = 1 << 20;

}  // namespace

ZeroDelayAssembler::ZeroDelayAssembler(std::uint64_t now_ms) : last_keyframe_request_ms_(now_ms) {}

ZeroDelayAssembler::ZeroDelayAssembler() : ZeroDelayAssembler(rtc_session::now_millis()) {}

AssemblerOutput ZeroDelayAssembler::push_rtp_payload(std::span<const std::uint8_t> payload) {
  return push_rtp_payload_at(payload, rtc_session::now_millis());
}

AssemblerOutput ZeroDelayAssembler::push_rtp_payload_at(std::span<const std::uint8_t> payload, std::uint64_t now_ms) {
  const auto chunk = messages::VideoChunk::decode(payload);
  if (!chunk) return Nothing{};
  const messages::VideoChunkHeader& h = chunk->header;
  const std::uint32_t id = h.frame_id;
  if (h.chunk_count == 0 || h.chunk_index >= h.chunk_count) return Nothing{};
  if (last_delivered_id_ && !newer(id, *last_delivered_id_)) return Nothing{};
  if (parked_.contains(id)) return Nothing{};
  if (waiting_for_keyframe_ && !h.keyframe) return Nothing{};

  auto it = partials_.find(id);
  bool evicted = false;
  if (it == partials_.end()) {
    // Make room by dropping the oldest frames in serial order, which stays right across the id wrap.
    while (partials_.size() >= kMaxPartials) {
      auto oldest = partials_.begin();
      for (auto p = partials_.begin(); p != partials_.end(); ++p) {
        if (newer(oldest->first, p->first)) oldest = p;
      }
      erase_partial(oldest);
      evicted = true;
    }
    PartialFrame fresh;
    fresh.slots.resize(h.chunk_count);
    fresh.arrived.reserve(std::min(std::size_t{h.chunk_count} * messages::kVideoChunkBytes, kMaxReserve));
    fresh.first_arrival_ms = now_ms;
    fresh.header = AssembledFrame{{}, h.pts_us, id, h.width, h.height, h.keyframe, h.full_chroma, h.frame_kind};
    it = partials_.emplace(id, std::move(fresh)).first;
  }

  PartialFrame& entry = it->second;
  if (h.chunk_index < entry.slots.size() && !entry.slots[h.chunk_index].filled) {
    if (buffered_bytes_ + chunk->chunk.size() > kMaxBufferedBytes) {
      reset(now_ms);
      return KeyframeNeeded{};
    }
    entry.slots[h.chunk_index] = {static_cast<std::uint32_t>(entry.arrived.size()),
                                  static_cast<std::uint32_t>(chunk->chunk.size()), true};
    entry.in_order = entry.in_order && h.chunk_index == entry.filled;
    entry.arrived.insert(entry.arrived.end(), chunk->chunk.begin(), chunk->chunk.end());
    ++entry.filled;
    entry.bytes += chunk->chunk.size();
    buffered_bytes_ += chunk->chunk.size();
  }

  if (entry.filled < entry.slots.size()) {
    if (!h.keyframe && evicted) {
      reset(now_ms);
      return KeyframeNeeded{};
    }
    return Nothing{};
  }

  AssembledFrame frame = join(std::move(entry), id);
  partials_.erase(it);

  if (frame.keyframe) {
    waiting_for_keyframe_ = false;
    prune_through(id, true);
    return deliver(std::move(frame), now_ms);
  }
  if (!last_delivered_id_) {
    reset(now_ms);
    return KeyframeNeeded{};
  }
  if (id == *last_delivered_id_ + 1) {
    Frames out = deliver(std::move(frame), now_ms);
    prune_through(*last_delivered_id_, false);
    return out;
  }
  buffered_bytes_ += frame.data.size();
  parked_.emplace(id, std::move(frame));
  if (!parked_since_ms_) parked_since_ms_ = now_ms;
  if (parked_.size() > kMaxParked || evicted) {
    reset(now_ms);
    return KeyframeNeeded{};
  }
  return Nothing{};
}

bool ZeroDelayAssembler::poll_stale_timeout(std::uint64_t now_ms, std::uint64_t stall_timeout_ms,
                                            std::uint64_t partial_age_limit_ms, std::uint64_t keyframe_repeat_ms) {
  using rtc_session::saturating_elapsed;
  if (parked_since_ms_ && saturating_elapsed(now_ms, *parked_since_ms_) >= stall_timeout_ms) {
    reset(now_ms);
    return true;
  }
  bool removed = false;
  for (auto it = partials_.begin(); it != partials_.end();) {
    if (saturating_elapsed(now_ms, it->second.first_arrival_ms) >= partial_age_limit_ms) {
      buffered_bytes_ -= it->second.bytes;
      it = partials_.erase(it);
      removed = true;
    } else {
      ++it;
    }
  }
  if (removed) {
    for (const auto& [id, frame] : parked_) buffered_bytes_ -= frame.data.size();
    parked_.clear();
    parked_since_ms_.reset();
    if (!waiting_for_keyframe_) {
      waiting_for_keyframe_ = true;
      last_keyframe_request_ms_ = now_ms;
    }
    return true;
  }
  if (waiting_for_keyframe_ && saturating_elapsed(now_ms, last_keyframe_request_ms_) >= keyframe_repeat_ms) {
    last_keyframe_request_ms_ = now_ms;
    return true;
  }
  return false;
}

void ZeroDelayAssembler::reset(std::uint64_t now_ms) {
  partials_.clear();
  parked_.clear();
  buffered_bytes_ = 0;
  parked_since_ms_.reset();
  waiting_for_keyframe_ = true;
  last_keyframe_request_ms_ = now_ms;
}

void ZeroDelayAssembler::erase_partial(std::map<std::uint32_t, PartialFrame>::iterator it) {
  buffered_bytes_ -= it->second.bytes;
  partials_.erase(it);
}

void ZeroDelayAssembler::prune_through(std::uint32_t id, bool parked_too) {
  for (auto it = partials_.begin(); it != partials_.end();) {
    if (newer(it->first, id)) {
      ++it;
    } else {
      buffered_bytes_ -= it->second.bytes;
      it = partials_.erase(it);
    }
  }
  if (!parked_too) return;
  for (auto it = parked_.begin(); it != parked_.end();) {
    if (newer(it->first, id)) {
      ++it;
    } else {
      buffered_bytes_ -= it->second.data.size();
      it = parked_.erase(it);
    }
  }
}

Frames ZeroDelayAssembler::deliver(AssembledFrame first, std::uint64_t now_ms) {
  Frames out;
  out.frames.push_back(std::move(first));
  for (auto next = parked_.find(out.frames.back().frame_id + 1); next != parked_.end();
       next = parked_.find(out.frames.back().frame_id + 1)) {
    buffered_bytes_ -= next->second.data.size();
    out.frames.push_back(std::move(next->second));
    parked_.erase(next);
  }
  last_delivered_id_ = out.frames.back().frame_id;
  if (parked_.empty()) {
    parked_since_ms_.reset();
  } else {
    parked_since_ms_ = now_ms;
  }
  return out;
}

AssembledFrame ZeroDelayAssembler::join(PartialFrame&& partial, std::uint32_t id) {
  AssembledFrame frame = std::move(partial.header);
  frame.frame_id = id;
  // In order, the buffer is the frame: handed on when what it set aside beyond the frame is at most a chunk.
  const std::size_t slack = partial.arrived.capacity() - partial.arrived.size();
  if (partial.in_order && slack <= messages::kVideoChunkBytes) {
    frame.data = std::move(partial.arrived);
  } else {
    frame.data.reserve(partial.bytes);
    for (const auto& slot : partial.slots) {
      const auto from = partial.arrived.begin() + static_cast<std::ptrdiff_t>(slot.offset);
      frame.data.insert(frame.data.end(), from, from + static_cast<std::ptrdiff_t>(slot.length));
    }
  }
  buffered_bytes_ -= partial.bytes;
  return frame;
}

}  // namespace zv::assembler
