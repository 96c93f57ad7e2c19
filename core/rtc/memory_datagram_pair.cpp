#include <mutex>

#include "core/rtc/datagram_queue.hpp"
#include "core/rtc/datagram_transport.hpp"

namespace zv::rtc {
namespace {

class MemoryEndpoint : public DatagramTransport {
 public:
  void connect(const std::shared_ptr<MemoryEndpoint>& peer) { peer_ = peer; }

  void send(std::span<const std::uint8_t> datagram) override {
    auto peer = peer_.lock();
    if (!peer) return;
    if (auto inbound = peer->inbound()) inbound->push(datagram);
  }

  boost::asio::awaitable<void> flush() override { co_return; }

  void set_receiver(Receiver receiver, boost::asio::any_io_executor ex) override {
    std::shared_ptr<DatagramQueue> old;
    {
      std::lock_guard lock(mutex_);
      old = std::move(inbound_);
      if (receiver) inbound_ = DatagramQueue::create(std::move(ex), std::move(receiver));
    }
    if (old) old->close();
  }

 private:
  std::shared_ptr<DatagramQueue> inbound() {
    std::lock_guard lock(mutex_);
    return inbound_;
  }

  std::weak_ptr<MemoryEndpoint> peer_;
  std::mutex mutex_;
  std::shared_ptr<DatagramQueue> inbound_;
};

class DroppingPath : public DatagramTransport {
 public:
  DroppingPath(std::shared_ptr<DatagramTransport> inner, std::function<bool(std::span<const std::uint8_t>)> drop)
      : inner_(std::move(inner)), drop_(std::move(drop)) {}
  void send(std::span<const std::uint8_t> datagram) override {
    if (!drop_(datagram)) inner_->send(datagram);
  }
  void set_receiver(Receiver receiver, boost::asio::any_io_executor ex) override {
    inner_->set_receiver(std::move(receiver), std::move(ex));
  }
  boost::asio::awaitable<void> flush() override { return inner_->flush(); }

 private:
  const std::shared_ptr<DatagramTransport> inner_;
  const std::function<bool(std::span<const std::uint8_t>)> drop_;
};

}  // namespace

std::shared_ptr<DatagramTransport> drop_outgoing(std::shared_ptr<DatagramTransport> path,
                                                 std::function<bool(std::span<const std::uint8_t>)> drop) {
  return std::make_shared<DroppingPath>(std::move(path), std::move(drop));
}

std::pair<std::shared_ptr<DatagramTransport>, std::shared_ptr<DatagramTransport>> make_memory_datagram_pair() {
  auto a = std::make_shared<MemoryEndpoint>();
  auto b = std::make_shared<MemoryEndpoint>();
  a->connect(b);
  b->connect(a);
  return {a, b};
}

}  // namespace zv::rtc
