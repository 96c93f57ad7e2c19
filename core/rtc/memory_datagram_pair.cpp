#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <mutex>
#include <vector>

#include "core/rtc/datagram_transport.hpp"

namespace zv::rtc {
namespace {

class MemoryEndpoint : public DatagramTransport, public std::enable_shared_from_this<MemoryEndpoint> {
 public:
  explicit MemoryEndpoint(boost::asio::any_io_executor ex) : strand_(boost::asio::make_strand(ex)) {}

  void connect(const std::shared_ptr<MemoryEndpoint>& peer) { peer_ = peer; }

  void send(std::span<const std::uint8_t> datagram) override {
    auto peer = peer_.lock();
    if (!peer) return;
    boost::asio::post(peer->strand_, [peer, bytes = std::vector<std::uint8_t>(datagram.begin(), datagram.end())] {
      peer->deliver(bytes);
    });
  }

  void set_receiver(Receiver receiver) override {
    std::lock_guard lock(mutex_);
    receiver_ = std::make_shared<Receiver>(std::move(receiver));
  }

 private:
  void deliver(std::span<const std::uint8_t> bytes) {
    std::shared_ptr<Receiver> receiver;
    {
      std::lock_guard lock(mutex_);
      receiver = receiver_;
    }
    if (receiver && *receiver) (*receiver)(bytes);
  }

  boost::asio::strand<boost::asio::any_io_executor> strand_;
  std::weak_ptr<MemoryEndpoint> peer_;
  std::mutex mutex_;
  std::shared_ptr<Receiver> receiver_;
};

}  // namespace

std::pair<std::shared_ptr<DatagramTransport>, std::shared_ptr<DatagramTransport>> make_memory_datagram_pair(
    boost::asio::any_io_executor ex) {
  auto a = std::make_shared<MemoryEndpoint>(ex);
  auto b = std::make_shared<MemoryEndpoint>(ex);
  a->connect(b);
  b->connect(a);
  return {a, b};
}

}  // namespace zv::rtc
