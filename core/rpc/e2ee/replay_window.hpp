#pragma once
// The sequences a channel still accepts: the highest one received and the kReplayWindow - 1 below it, each at
// most once (the sliding-bitmap form of anti-replay). The window is wide because calls overlap: a burst of
// calls is answered, and its envelopes arrive, far out of order.
#include <array>
#include <cstddef>
#include <cstdint>

namespace zv::e2ee {

inline constexpr std::uint64_t kReplayWindow = 1024;

class ReplayWindow {
 public:
  // True when `seq` may still be accepted (not 0, not too old, not seen). Changes nothing.
  bool may_accept(std::uint64_t seq) const;
  // Records `seq`; false when it is too old or was recorded meanwhile.
  bool record(std::uint64_t seq);

 private:
  static constexpr std::size_t kWords = kReplayWindow / 64;
  // Bit seq % kReplayWindow stands for the one sequence of the window that has that remainder.
  bool seen(std::uint64_t seq) const;
  void mark(std::uint64_t seq, bool on);

  std::uint64_t highest_ = 0;
  std::array<std::uint64_t, kWords> bits_{};
};

}  // namespace zv::e2ee
