#include "core/rtc/datagram_queue.hpp"

#include <boost/asio/post.hpp>

#include <utility>

namespace zv::rtc {

DatagramQueue::DatagramQueue(boost::asio::any_io_executor ex, Sink sink) : ex_(std::move(ex)), sink_(std::move(sink)) {}

std::shared_ptr<DatagramQueue> DatagramQueue::create(boost::asio::any_io_executor ex, Sink sink) {
  return std::shared_ptr<DatagramQueue>(new DatagramQueue(std::move(ex), std::move(sink)));
}

void DatagramQueue::push(std::span<const std::uint8_t> datagram) {
  if (closed_.load()) return;
  std::lock_guard lock(mutex_);
  filling_.append(datagram);
  if (!posted_) post_delivery();
}

void DatagramQueue::push_deferred(std::span<const std::uint8_t> datagram) {
  if (closed_.load()) return;
  std::lock_guard lock(mutex_);
  filling_.append(datagram);
}

void DatagramQueue::post_delivery() {
  posted_ = true;
  boost::asio::post(ex_, [self = shared_from_this()] { self->flush(); });
}

void DatagramQueue::flush() {
  if (flushing_ || closed_.load()) return;
  flushing_ = true;
  {
    std::lock_guard lock(mutex_);
    std::swap(filling_, draining_);
    posted_ = false;
  }
  for (std::size_t i = 0; i < draining_.size() && !closed_.load(); ++i) sink_(draining_.at(i));
  draining_.clear();
  flushing_ = false;
  std::lock_guard lock(mutex_);
  if (!closed_.load() && !filling_.empty() && !posted_) post_delivery();
}

void DatagramQueue::close() {
  closed_.store(true);
  std::lock_guard lock(mutex_);
  filling_.clear();
}

}  // namespace zv::rtc
