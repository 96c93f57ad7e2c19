#pragma once
// Carries datagrams from any thread to one serial executor in bursts: the first datagram of a burst
// posts one delivery task and the rest join it, and the datagrams lie back to back in buffers that
// are reused, so a busy path costs neither a post nor an allocation per datagram.
#include <boost/asio/any_io_executor.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>

#include "core/rtc/datagram_batch.hpp"

namespace zv::rtc {

class DatagramQueue : public std::enable_shared_from_this<DatagramQueue> {
 public:
  using Sink = std::function<void(std::span<const std::uint8_t>)>;

  // sink receives each datagram on ex (a serial executor), in the order pushed.
  static std::shared_ptr<DatagramQueue> create(boost::asio::any_io_executor ex, Sink sink);
  DatagramQueue(const DatagramQueue&) = delete;
  DatagramQueue& operator=(const DatagramQueue&) = delete;

  // Any thread: copies the datagram; a delivery task follows.
  void push(std::span<const std::uint8_t> datagram);
  // On the executor only: copies the datagram without posting; the caller calls flush() before it
  // returns to the executor.
  void push_deferred(std::span<const std::uint8_t> datagram);
  // On the executor: delivers what is queued. A call from inside the sink returns at once (the outer
  // delivery goes on); a burst that keeps growing meanwhile is left to a posted task, so that others
  // on the executor get their turn.
  void flush();
  // Drops what is queued and everything pushed later. Called on the executor, no sink call follows.
  void close();

 private:
  DatagramQueue(boost::asio::any_io_executor ex, Sink sink);
  // Called with mutex_ held.
  void post_delivery();

  const boost::asio::any_io_executor ex_;
  const Sink sink_;
  std::atomic<bool> closed_{false};
  std::mutex mutex_;
  DatagramBatch filling_;
  bool posted_ = false;
  // Executor only.
  DatagramBatch draining_;
  bool flushing_ = false;
};

}  // namespace zv::rtc
