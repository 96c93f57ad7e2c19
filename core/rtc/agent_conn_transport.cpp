#include "core/rtc/agent_conn_transport.hpp"

#include <atomic>
#include <mutex>
#include <vector>

#include "core/rtc/datagram_batch.hpp"
#include "core/runtime/notify.hpp"
#include "core/runtime/task.hpp"

namespace zv::rtc {
namespace {

// Datagrams waiting for the agent's socket; DTLS retransmits what is dropped beyond it.
constexpr std::size_t kSendQueue = 4096;
constexpr std::size_t kMaxDatagram = 65536;

using Bytes = std::vector<std::uint8_t>;

// What was written and the writer has not taken yet: any thread adds, the writer takes it whole, so a burst
// costs one wake-up and one hand-over to the socket.
struct Outbox {
  std::mutex mutex;
  DatagramBatch filling;
  bool writing = false;  // a burst is with the socket
  runtime::Notify ready;
  runtime::Notify drained;  // the writer found nothing more to send

  bool idle() {
    std::lock_guard lock(mutex);
    return filling.empty() && !writing;
  }
};

boost::asio::awaitable<void> write_loop(std::shared_ptr<ice::AgentConn> conn, std::shared_ptr<Outbox> outbox) {
  DatagramBatch sending;
  std::vector<std::span<const std::uint8_t>> views;
  for (;;) {
    co_await outbox->ready.wait();
    {
      std::lock_guard lock(outbox->mutex);
      std::swap(outbox->filling, sending);
      outbox->writing = true;
    }
    views.clear();
    for (std::size_t i = 0; i < sending.size(); ++i) views.push_back(sending.at(i));
    // Best effort: a failed write (no usable pair yet) is a lost burst.
    if (!views.empty()) (void)co_await conn->send_batch(views);
    sending.clear();
    bool idle;
    {
      std::lock_guard lock(outbox->mutex);
      outbox->writing = false;
      idle = outbox->filling.empty();
    }
    if (idle) outbox->drained.notify_one();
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
    writer_ = runtime::spawn(ex, write_loop(conn_, outbox_), "rtc ice writer");
  }

  ~AgentConnTransport() override {
    writer_.abort();
    std::lock_guard lock(mutex_);
    if (detached_) detached_->store(true);
    reader_.abort();
  }

  void send(std::span<const std::uint8_t> datagram) override {
    bool first = false;
    {
      std::lock_guard lock(outbox_->mutex);
      if (outbox_->filling.size() >= kSendQueue) return;
      outbox_->filling.append(datagram);
      first = outbox_->filling.size() == 1;
    }
    if (first) outbox_->ready.notify_one();
  }

  boost::asio::awaitable<void> flush() override {
    auto outbox = outbox_;
    // A wake-up left over from an earlier burst only makes us look again.
    while (!outbox->idle()) co_await outbox->drained.wait();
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
  const std::shared_ptr<Outbox> outbox_ = std::make_shared<Outbox>();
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
