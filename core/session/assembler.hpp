#pragma once
// The client's zero-delay frame assembler: turns the chunks of the host's video track back into whole encoded
// frames and hands each one out the moment its last chunk lands, in frame-id order. A complete frame whose
// predecessor is missing is parked until the gap fills; when it does not fill in time, or the stream is damaged
// beyond repair, the assembler resets and tells the caller to ask for a keyframe. Used by one task; not locked.
//
// Ids compare in 32-bit serial arithmetic (a is newer than b when int32(a - b) > 0), so the order holds across
// the wrap. Times are wall-clock milliseconds supplied by the caller; differences saturate at 0.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace zv::assembler {

struct AssembledFrame {
  std::vector<std::uint8_t> data;  // the chunk bodies in index order (room for at most one more chunk)
  std::uint64_t pts_us = 0;
  std::uint32_t frame_id = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  bool keyframe = false;
  bool full_chroma = false;
  std::uint8_t format = 1;

  friend bool operator==(const AssembledFrame&, const AssembledFrame&) = default;
};

struct Nothing {
  friend bool operator==(const Nothing&, const Nothing&) = default;
};
// Complete frames in delivery order (never empty).
struct Frames {
  std::vector<AssembledFrame> frames;
  friend bool operator==(const Frames&, const Frames&) = default;
};
// The assembler has reset itself; the caller should request a keyframe.
struct KeyframeNeeded {
  friend bool operator==(const KeyframeNeeded&, const KeyframeNeeded&) = default;
};
using AssemblerOutput = std::variant<Nothing, Frames, KeyframeNeeded>;

class ZeroDelayAssembler {
 public:
  static constexpr std::size_t kMaxPartials = 12;
  static constexpr std::size_t kMaxParked = 8;
  // Frame bytes held at most in partial and parked frames together; a stream that needs more is reset.
  static constexpr std::size_t kMaxBufferedBytes = 64 * 1024 * 1024;

  // Starts waiting for a keyframe; now_ms counts as the time of the last keyframe request.
  explicit ZeroDelayAssembler(std::uint64_t now_ms);
  // The same at the current wall-clock time.
  ZeroDelayAssembler();

  // One video payload: a chunk header and a piece of one frame.
  AssemblerOutput push_rtp_payload(std::span<const std::uint8_t> payload);
  AssemblerOutput push_rtp_payload_at(std::span<const std::uint8_t> payload, std::uint64_t now_ms);

  // Called periodically: true when the caller should request a keyframe (parked frames stalled, a partial frame
  // grew too old, or a keyframe is still awaited after the repeat interval).
  bool poll_stale_timeout(std::uint64_t now_ms, std::uint64_t stall_timeout_ms, std::uint64_t partial_age_limit_ms,
                          std::uint64_t keyframe_repeat_ms);

  bool waiting_for_keyframe() const { return waiting_for_keyframe_; }
  std::size_t partial_count() const { return partials_.size(); }
  std::size_t parked_count() const { return parked_.size(); }
  std::size_t buffered_bytes() const { return buffered_bytes_; }

 private:
  // Chunk bodies go into one buffer in the order they arrive, each slot saying where its chunk lies, so that a
  // chunk costs no allocation of its own and a frame whose chunks came in order is handed out without a copy.
  struct Slot {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    bool filled = false;
  };
  struct PartialFrame {
    std::vector<Slot> slots;
    std::vector<std::uint8_t> arrived;  // the chunk bodies in arrival order
    bool in_order = true;               // every chunk so far came in index order
    std::uint16_t filled = 0;
    std::size_t bytes = 0;
    std::uint64_t first_arrival_ms = 0;
    AssembledFrame header;  // everything but the data
  };

  void reset(std::uint64_t now_ms);
  void erase_partial(std::map<std::uint32_t, PartialFrame>::iterator it);
  // Removes partial and parked frames whose id is not newer than id.
  void prune_through(std::uint32_t id, bool parked_too);
  // Appends the parked successors of the last listed frame and records the last delivered id.
  Frames deliver(AssembledFrame first, std::uint64_t now_ms);
  AssembledFrame join(PartialFrame&& partial, std::uint32_t id);

  std::map<std::uint32_t, PartialFrame> partials_;
  std::map<std::uint32_t, AssembledFrame> parked_;
  std::size_t buffered_bytes_ = 0;
  std::optional<std::uint32_t> last_delivered_id_;
  std::optional<std::uint64_t> parked_since_ms_;
  bool waiting_for_keyframe_ = true;
  std::uint64_t last_keyframe_request_ms_;
};

}  // namespace zv::assembler
