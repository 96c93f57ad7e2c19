#pragma once
// The text frames waiting to go out on one signaling socket, with a bound on the bytes they hold: a
// peer that stops reading must not make the server keep everything that is sent to it. The frame being
// written stays at the front, and counted, until it is out. Every change is added to a gauge that the
// server keeps for all sockets.
#include <atomic>
#include <cstddef>
#include <deque>
#include <string>

namespace zv::devserver {

class Outbox {
 public:
  Outbox(std::size_t max_bytes, std::atomic<std::size_t>& gauge) : max_bytes_(max_bytes), gauge_(gauge) {}
  Outbox(const Outbox&) = delete;
  Outbox& operator=(const Outbox&) = delete;
  ~Outbox() { gauge_ -= bytes_; }

  // Queues `frame`; false, queuing nothing, when the frames already waiting and it would pass the bound
  // (one frame alone always fits, so that the largest message can go out).
  bool push(std::string frame);
  bool empty() const { return frames_.empty(); }
  // The next frame to write; it stays valid while more frames are pushed.
  const std::string& front() const { return frames_.front(); }
  // The front frame is out.
  void pop();
  std::size_t bytes() const { return bytes_; }

 private:
  std::size_t max_bytes_;
  std::atomic<std::size_t>& gauge_;
  std::deque<std::string> frames_;
  std::size_t bytes_ = 0;
};

}  // namespace zv::devserver
