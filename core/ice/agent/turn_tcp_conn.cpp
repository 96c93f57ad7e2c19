#include "core/ice/agent/turn_tcp_conn.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>

#include "core/runtime/notify.hpp"

namespace zv::ice::turn_tcp_conn {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using asio::ip::tcp;

constexpr std::size_t kStunHeader = 20;
constexpr std::size_t kChannelDataHeader = 4;
constexpr std::size_t kMaxFrame = 65535;
// Room for the largest frame with its padding, and for several small ones per read.
constexpr std::size_t kReadBuffer = 128 * 1024;
constexpr std::uint8_t kMagicCookie[4] = {0x21, 0x12, 0xA4, 0x42};

bool is_channel_data(std::uint8_t first) { return (first & 0xC0) == 0x40; }

std::unexpected<net::IoError> stream_closed() {
  return std::unexpected(net::IoError{net::IoErrorKind::ConnectionAborted, "TURN stream closed"});
}

std::unexpected<net::IoError> invalid_data(std::string text) {
  return std::unexpected(net::IoError{net::IoErrorKind::InvalidData, std::move(text)});
}

net::IoError from_stream(const boost::system::error_code& ec) {
  const bool aborted = ec == asio::error::operation_aborted || ec == asio::error::connection_aborted ||
                       ec == asio::error::connection_reset || ec == asio::error::eof;
  return net::IoError{aborted ? net::IoErrorKind::ConnectionAborted : net::IoErrorKind::Other, ec.message()};
}

std::string too_large(bool channel_data, std::size_t total) {
  return fmt::format("{} frame too large over TCP/TLS: {}", channel_data ? "ChannelData" : "STUN", total);
}

// Keeps the kernel from holding more than this of unsent stream: what waits beyond it waits in our queues, where
// control frames go first. Without it the send buffer grows to megabytes and a control frame written after a
// media flood waits behind all of it.
void limit_unsent(tcp::socket::lowest_layer_type& socket) {
  const int bytes = static_cast<int>(kUnsentStreamBytes);
  (void)::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_NOTSENT_LOWAT, &bytes, sizeof bytes);
}

}  // namespace

// Media waiting for the writer. When it is full the oldest frame gives way: of the pictures that cannot all go,
// the newest are worth the most.
class MediaQueue {
 public:
  // Queues `frame`; true when the oldest frame was dropped for it.
  bool push(Frame frame) {
    std::lock_guard lock(mutex_);
    const bool full = frames_.size() >= kMediaQueueFrames;
    if (full) frames_.pop_front();
    frames_.push_back(std::move(frame));
    return full;
  }
  std::optional<Frame> pop() {
    std::lock_guard lock(mutex_);
    if (frames_.empty()) return std::nullopt;
    Frame frame = std::move(frames_.front());
    frames_.pop_front();
    return frame;
  }

 private:
  std::mutex mutex_;
  std::deque<Frame> frames_;
};

namespace {

// What the connection's task owns: the stream, the receiving ends of the outbound queues, the sending end of the
// inbound one.
template <class Stream>
struct StreamIo {
  std::unique_ptr<Stream> stream;
  runtime::Receiver<Frame> control;
  std::shared_ptr<MediaQueue> media;
  runtime::BoundedSender<net::IoResult<Frame>> inbound;
  std::shared_ptr<runtime::Notify> wake;
  runtime::CloseToken closed;
  std::shared_ptr<runtime::Clock> clock;
};

// Reads whole frames into the inbound queue, waiting for room there (the stream's own back-pressure); the first
// framing or stream error is queued last.
template <class Stream>
asio::awaitable<void> read_frames(Stream& stream, const runtime::BoundedSender<net::IoResult<Frame>>& inbound) {
  std::vector<std::uint8_t> buffer(kReadBuffer);
  std::size_t begin = 0;
  std::size_t end = 0;
  // At least `need` unread bytes from `begin` on, or the stream's error.
  auto fill = [&](std::size_t need) -> asio::awaitable<boost::system::error_code> {
    if (end - begin >= need) co_return boost::system::error_code{};
    if (buffer.size() - begin < need) {
      std::memmove(buffer.data(), buffer.data() + begin, end - begin);
      end -= begin;
      begin = 0;
    }
    while (end - begin < need) {
      auto [ec, n] = co_await stream.async_read_some(asio::buffer(buffer.data() + end, buffer.size() - end),
                                                     asio::as_tuple(asio::use_awaitable));
      if (ec) co_return ec;
      end += n;
    }
    co_return boost::system::error_code{};
  };
  for (;;) {
    if (auto ec = co_await fill(4)) {
      (void)inbound.try_send(std::unexpected(from_stream(ec)));
      co_return;
    }
    const auto size = frame_size(std::span<const std::uint8_t, 4>(buffer.data() + begin, 4));
    if (!size) {
      (void)inbound.try_send(std::unexpected(size.error()));
      co_return;
    }
    if (auto ec = co_await fill(size->on_stream)) {
      (void)inbound.try_send(std::unexpected(from_stream(ec)));
      co_return;
    }
    const std::uint8_t* frame = buffer.data() + begin;
    begin += size->on_stream;
    if (!is_channel_data(frame[0]) && !std::equal(frame + 4, frame + 8, kMagicCookie)) {
      (void)inbound.try_send(invalid_data("invalid STUN magic cookie on TURN TCP/TLS stream"));
      co_return;
    }
    if (!co_await inbound.send(Frame(frame, frame + size->total))) co_return;
  }
}

// Writes what the queues hold, control frames first, at most a batch at a time in one write; returns when a
// write fails. The batch is taken only once the socket has room below its unsent limit, so that a control frame
// queued meanwhile goes out ahead of the media that was waiting.
template <class Stream>
asio::awaitable<void> write_frames(Stream& stream, StreamIo<Stream>& io) {
  std::vector<std::uint8_t> batch;
  auto& socket = stream.lowest_layer();
  for (;;) {
    auto [wait_ec] = co_await socket.async_wait(tcp::socket::wait_write, asio::as_tuple(asio::use_awaitable));
    if (wait_ec) co_return;
    batch.clear();
    std::size_t frames = 0;
    while (frames < kWriteBatchFrames) {
      auto frame = io.control.try_recv();
      if (!frame) frame = io.media->pop();
      if (!frame) break;
      batch.insert(batch.end(), frame->begin(), frame->end());
      ++frames;
    }
    if (frames == 0) {
      co_await io.wake->wait();
      continue;
    }
    auto [ec, n] = co_await asio::async_write(stream, asio::buffer(batch), asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
  }
}

asio::awaitable<void> shutdown(tcp::socket& socket, runtime::Clock&) {
  boost::system::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_send, ignored);
  co_return;
}

// The closing alert; a peer that never answers it costs at most kShutdownLimit.
asio::awaitable<void> shutdown(TlsStream& stream, runtime::Clock& clock) {
  co_await (stream.async_shutdown(asio::as_tuple(asio::use_awaitable)) || clock.sleep_for(kShutdownLimit));
}

template <class Stream>
asio::awaitable<void> run_stream(StreamIo<Stream> io) {
  co_await (read_frames(*io.stream, io.inbound) || write_frames(*io.stream, io) || io.closed.wait());
  io.closed.close();
  {
    // Waiting readers and senders learn of the end now, not after the shutdown.
    auto inbound = std::move(io.inbound);
    auto control = std::move(io.control);
  }
  co_await shutdown(*io.stream, *io.clock);
}

}  // namespace

struct TurnStreamConn::Queues {
  runtime::BoundedSender<Frame> control;
  std::shared_ptr<MediaQueue> media;
  runtime::Receiver<net::IoResult<Frame>> inbound;
  std::shared_ptr<runtime::Notify> wake;
  runtime::AsyncMutex read_lock;
  std::atomic<bool> closed_by_caller{false};
};

bool is_droppable_rtp_channel_data(std::span<const std::uint8_t> frame) {
  return frame.size() >= 6 && is_channel_data(frame[0]) && frame[4] >= 0x80 && frame[4] <= 0xBF &&
         !(frame[5] >= 200 && frame[5] <= 210);
}

net::IoResult<FrameSize> frame_size(std::span<const std::uint8_t, 4> header) {
  const std::size_t length = (std::size_t{header[2]} << 8) | header[3];
  if (header[0] >= 0x80) return invalid_data(fmt::format("unexpected TURN TCP/TLS frame prefix byte: 0x{:02x}", header[0]));
  if (is_channel_data(header[0])) {
    const std::size_t total = length + kChannelDataHeader;
    if (total > kMaxFrame) return invalid_data(too_large(true, total));
    return FrameSize{total, (total + 3) & ~std::size_t{3}};
  }
  const std::size_t total = length + kStunHeader;
  if (total > kMaxFrame) return invalid_data(too_large(false, total));
  return FrameSize{total, total};
}

TurnStreamConn::TurnStreamConn(net::SocketAddr local, net::SocketAddr remote, std::shared_ptr<runtime::Clock> clock)
    : local_(local), remote_(remote), clock_(std::move(clock)) {}

template <class Stream>
void TurnStreamConn::start(std::unique_ptr<Stream> stream, const asio::any_io_executor& executor) {
  auto [control_tx, control_rx] = runtime::bounded_channel<Frame>(kControlQueueFrames);
  auto media = std::make_shared<MediaQueue>();
  limit_unsent(stream->lowest_layer());
  auto [inbound_tx, inbound_rx] = runtime::bounded_channel<net::IoResult<Frame>>(kInboundQueueFrames);
  auto wake = std::make_shared<runtime::Notify>();
  queues_ = std::make_shared<Queues>(std::move(control_tx), media, std::move(inbound_rx), wake);
  StreamIo<Stream> io{std::move(stream), std::move(control_rx), std::move(media), std::move(inbound_tx),
                      std::move(wake), closed_, clock_};
  task_ = runtime::spawn(executor, run_stream(std::move(io)), "turn stream");
}

std::shared_ptr<TurnStreamConn> TurnStreamConn::create(tcp::socket stream, net::SocketAddr local,
                                                       net::SocketAddr remote, asio::any_io_executor executor,
                                                       std::shared_ptr<runtime::Clock> clock) {
  std::shared_ptr<TurnStreamConn> conn(new TurnStreamConn(local, remote, std::move(clock)));
  conn->start(std::make_unique<tcp::socket>(std::move(stream)), executor);
  return conn;
}

std::shared_ptr<TurnStreamConn> TurnStreamConn::create(std::unique_ptr<TlsStream> stream, net::SocketAddr local,
                                                       net::SocketAddr remote, asio::any_io_executor executor,
                                                       std::shared_ptr<runtime::Clock> clock) {
  std::shared_ptr<TurnStreamConn> conn(new TurnStreamConn(local, remote, std::move(clock)));
  conn->start(std::move(stream), executor);
  return conn;
}

TurnStreamConn::~TurnStreamConn() { closed_.close(); }

asio::awaitable<net::IoResult<void>> TurnStreamConn::connect(net::SocketAddr) { co_return net::IoResult<void>{}; }

asio::awaitable<net::IoResult<std::size_t>> TurnStreamConn::recv(std::span<std::uint8_t> buffer) {
  auto received = co_await recv_from(buffer);
  if (!received) co_return std::unexpected(received.error());
  co_return received->size;
}

asio::awaitable<net::IoResult<net::Received>> TurnStreamConn::recv_from(std::span<std::uint8_t> buffer) {
  const auto queues = queues_;
  const net::SocketAddr remote = remote_;
  if (queues->closed_by_caller.load()) co_return stream_closed();
  auto guard = co_await queues->read_lock.lock();
  auto item = co_await queues->inbound.recv();
  if (!item || queues->closed_by_caller.load()) co_return stream_closed();
  if (!*item) co_return std::unexpected(item->error());
  const Frame& frame = **item;
  if (frame.size() > buffer.size()) co_return invalid_data(too_large(is_channel_data(frame[0]), frame.size()));
  std::ranges::copy(frame, buffer.begin());
  co_return net::Received{frame.size(), remote};
}

asio::awaitable<net::IoResult<std::size_t>> TurnStreamConn::send(std::span<const std::uint8_t> bytes) {
  return send_to(bytes, remote_);
}

asio::awaitable<net::IoResult<std::size_t>> TurnStreamConn::send_to(std::span<const std::uint8_t> bytes,
                                                                     net::SocketAddr) {
  Frame frame(bytes.begin(), bytes.end());
  co_return co_await enqueue(std::move(frame));
}

asio::awaitable<net::IoResult<std::size_t>> TurnStreamConn::send_gather_to(
    std::span<const std::span<const std::uint8_t>> parts, net::SocketAddr) {
  Frame frame;
  for (const auto& part : parts) frame.insert(frame.end(), part.begin(), part.end());
  co_return co_await enqueue(std::move(frame));
}

asio::awaitable<net::IoResult<std::size_t>> TurnStreamConn::enqueue(Frame frame) {
  if (closed_.is_closed()) co_return stream_closed();
  const std::size_t count = frame.size();
  if (count == 0) co_return 0;
  const auto queues = queues_;
  const bool droppable = is_droppable_rtp_channel_data(frame);
  if (is_channel_data(frame[0])) frame.resize((count + 3) & ~std::size_t{3}, 0);
  if (droppable) {
    if (queues->media->push(std::move(frame))) dropped_media_.fetch_add(1);
    queues->wake->notify_one();
    co_return count;
  }
  const auto clock = clock_;
  switch (co_await queues->control.send_timeout(std::move(frame), kControlQueueWait, *clock)) {
    case runtime::SendResult::sent: queues->wake->notify_one(); co_return count;
    case runtime::SendResult::full:
      co_return std::unexpected(net::IoError{net::IoErrorKind::TimedOut, "TURN stream control write queue timeout"});
    case runtime::SendResult::closed: break;
  }
  co_return stream_closed();
}

asio::awaitable<net::IoResult<void>> TurnStreamConn::close() {
  queues_->closed_by_caller.store(true);
  closed_.close();
  co_return net::IoResult<void>{};
}

}  // namespace zv::ice::turn_tcp_conn
