#include "core/rpc/e2ee/replay_window.hpp"

static_assert(zv::e2ee::kReplayWindow % 64 == 0);

namespace zv::e2ee {

bool ReplayWindow::seen(std::uint64_t seq) const {
  const std::uint64_t at = seq % kReplayWindow;
  return (bits_[at / 64] >> (at % 64)) & 1;
}

void ReplayWindow::mark(std::uint64_t seq, bool on) {
  const std::uint64_t at = seq % kReplayWindow;
  const std::uint64_t bit = std::uint64_t{1} << (at % 64);
  bits_[at / 64] = on ? bits_[at / 64] | bit : bits_[at / 64] & ~bit;
}

bool ReplayWindow::may_accept(std::uint64_t seq) const {
  if (seq == 0) return false;
  if (seq > highest_) return true;
  return highest_ - seq < kReplayWindow && !seen(seq);
}

bool ReplayWindow::record(std::uint64_t seq) {
  if (seq > highest_) {
    // The sequences the window moves over have not been seen; their bits still tell of older ones.
    if (seq - highest_ >= kReplayWindow) {
      bits_.fill(0);
    } else {
      for (std::uint64_t s = highest_ + 1; s < seq; ++s) mark(s, false);
    }
    mark(seq, true);
    highest_ = seq;
    return true;
  }
  if (!may_accept(seq)) return false;
  mark(seq, true);
  return true;
}

}  // namespace zv::e2ee
