#include "core/rtc/agent_conn_transport.hpp"

#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

#include "core/runtime/channel.hpp"
#include "core/runtime/task.hpp"

namespace zv::rtc {
namespace {

// Datagrams waiting for the agent's socket; DTLS retransmits what is dropped beyond it.
constexpr std::size_t kSendQueue = 4096;
constexpr std::size_t kMaxDatagram = 65536;

using Bytes = std::vector<std::uint8_t>;

boost::asio::awaitable<void> write_loop(std::shared_ptr<ice::AgentConn> conn, runtime::Receiver<Bytes> queue) {
  for (;;) {
    auto datagram = co_await queue.recv();
    if (!datagram) co_return;
    // Best effort: a failed write (no usable pair yet) is a lost datagram.
    (void)co_await conn->send(*datagram);
  }
}

boost::asio::awaitable<void> read_loop(std::shared_ptr<ice::AgentConn> conn, DatagramTransport::Receiver receiver,
                                       std::shared_ptr<std::atomic<bool>> detached) {
  Bytes buffer(kMaxDatagram);
  for (;;) {
    auto n = co_await conn->recv(buffer);
    if (detached->load()) co_return;
    if (!n) co_return;  // the agent closed
    receiver({buffer.data(), *n});
  }
}

class AgentConnTransport : public DatagramTransport {
 public:
  AgentConnTransport(std::shared_ptr<ice::AgentConn> conn, boost::asio::any_io_executor ex)
      : conn_(std::move(conn)) {
    auto [sender, receiver] = runtime::bounded_channel<Bytes>(kSendQueue);
    sender_.emplace(std::move(sender));
    writer_ = runtime::spawn(ex, write_loop(conn_, std::move(receiver)), "rtc ice writer");
  }

  ~AgentConnTransport() override {
    writer_.abort();
    std::lock_guard lock(mutex_);
    if (detached_) detached_->store(true);
    reader_.abort();
  }

  void send(std::span<const std::uint8_t> datagram) override {
    (void)sender_->try_send(Bytes(datagram.begin(), datagram.end()));
  }

  void set_receiver(Receiver receiver, boost::asio::any_io_executor ex) override {
    std::lock_guard lock(mutex_);
    // Set on the old receiver's executor, so the old read loop sees it before it could deliver again.
    if (detached_) detached_->store(true);
    reader_.abort();
    detached_.reset();
    if (!receiver) return;
    detached_ = std::make_shared<std::atomic<bool>>(false);
    reader_ = runtime::spawn(ex, read_loop(conn_, std::move(receiver), detached_), "rtc ice reader");
  }

 private:
  const std::shared_ptr<ice::AgentConn> conn_;
  std::optional<runtime::BoundedSender<Bytes>> sender_;
  runtime::TaskHandle writer_;
  std::mutex mutex_;
  std::shared_ptr<std::atomic<bool>> detached_;
  runtime::TaskHandle reader_;
};

}  // namespace

std::shared_ptr<DatagramTransport> make_agent_conn_transport(std::shared_ptr<ice::AgentConn> conn,
                                                             boost::asio::any_io_executor ex) {
  return std::make_shared<AgentConnTransport>(std::move(conn), std::move(ex));
}

}  // namespace zv::rtc
