// A UDP connection whose socket buffer fills: inside a private network namespace whose loopback drains through a
// slow token bucket, so that sent datagrams wait in the queue and the sender's small buffer runs full.
#include <sched.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/net/udp_conn.hpp"

namespace zv::net {
namespace {

namespace asio = boost::asio;
using asio::ip::udp;

constexpr std::size_t kDatagrams = 1500;
constexpr std::size_t kDatagramSize = 1000;

bool run_quietly(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// A sender (a connection with a 4 KiB send buffer) and a plain receiver with room for everything, both on a
// one-thread io_context, in a namespace of their own that ends with the sockets.
struct SlowLoopback : ::testing::Test {
  asio::io_context io;
  std::shared_ptr<DatagramConn> sender;
  std::optional<udp::socket> receiver;
  SocketAddr target;

  void SetUp() override {
    std::string failure;
    // unshare moves only the calling thread, and the commands it starts inherit its namespace.
    std::thread([&] {
      if (unshare(CLONE_NEWNET) != 0) {
        failure = "cannot create a network namespace (needs root)";
        return;
      }
      if (!run_quietly("ip link set lo up") ||
          !run_quietly("tc qdisc add dev lo root tbf rate 40mbit burst 4kb limit 16mb")) {
        failure = "cannot set up the namespace's loopback (needs the ip and tc tools)";
        return;
      }
      const udp::endpoint local(asio::ip::make_address("127.0.0.1"), 0);
      udp::socket s(io, local);
      const int fd = s.native_handle();
      sender = adopt_udp_socket(std::move(s));
      const int small = 4096;
      setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
      receiver.emplace(io, local);
      const int room = 64 * 1024 * 1024;
      setsockopt(receiver->native_handle(), SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room);
      target = {receiver->local_endpoint().address(), receiver->local_endpoint().port()};
    }).join();
    ASSERT_TRUE(failure.empty()) << failure;
  }

  std::vector<std::vector<std::uint8_t>> numbered_datagrams() const {
    std::vector<std::vector<std::uint8_t>> out;
    for (std::size_t i = 0; i < kDatagrams; ++i) {
      std::vector<std::uint8_t> d(kDatagramSize, static_cast<std::uint8_t>(i));
      d[0] = static_cast<std::uint8_t>(i >> 8);
      out.push_back(std::move(d));
    }
    return out;
  }

  // Everything the receiver holds, in arrival order.
  std::vector<std::vector<std::uint8_t>> drain_receiver() {
    std::vector<std::vector<std::uint8_t>> got;
    receiver->non_blocking(true);
    std::vector<std::uint8_t> buf(65536);
    for (;;) {
      boost::system::error_code ec;
      const std::size_t n = receiver->receive(asio::buffer(buf), 0, ec);
      if (ec) break;
      got.emplace_back(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
    }
    return got;
  }

  // Runs body beside a task that counts its turns on the same thread until body ends.
  template <class Body>
  std::size_t turns_while(Body body) {
    bool finished = false;
    std::size_t turns = 0;
    asio::co_spawn(io, [&]() -> asio::awaitable<void> {
      co_await body();
      finished = true;
    }, asio::detached);
    asio::co_spawn(io, [&]() -> asio::awaitable<void> {
      while (!finished) {
        ++turns;
        co_await asio::post(io, asio::use_awaitable);
      }
    }, asio::detached);
    io.run();
    return turns;
  }
};

TEST_F(SlowLoopback, ABatchWaitsForRoomWithoutHoldingTheThreadAndSendsEachDatagramOnce) {
  const auto sent = numbered_datagrams();
  const std::vector<std::span<const std::uint8_t>> views(sent.begin(), sent.end());
  IoResult<void> outcome = std::unexpected(IoError{});
  const std::size_t turns = turns_while([&]() -> asio::awaitable<void> {
    outcome = co_await sender->send_batch_to(views, target);
  });
  ASSERT_TRUE(outcome) << outcome.error().text;
  EXPECT_GT(turns, 1u) << "the send held the thread while it waited";

  // The last datagrams may still sit in the queue.
  std::vector<std::vector<std::uint8_t>> got;
  for (int round = 0; round < 200 && got.size() < sent.size(); ++round) {
    for (auto& d : drain_receiver()) got.push_back(std::move(d));
    if (got.size() < sent.size()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(got, sent);
}

TEST_F(SlowLoopback, SingleSendsWaitTheSameWay) {
  const auto sent = numbered_datagrams();
  IoResult<std::size_t> failed;
  const std::size_t turns = turns_while([&]() -> asio::awaitable<void> {
    for (const auto& d : sent) {
      auto n = co_await sender->send_to(d, target);
      if (!n) failed = n;
    }
  });
  ASSERT_TRUE(failed) << failed.error().text;
  EXPECT_GT(turns, 1u);
}

TEST_F(SlowLoopback, CancellingAWaitingBatchEndsItAsAborted) {
  const auto sent = numbered_datagrams();
  const std::vector<std::span<const std::uint8_t>> views(sent.begin(), sent.end());
  asio::cancellation_signal cancel;
  IoResult<void> outcome;
  bool finished = false;
  asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    outcome = co_await sender->send_batch_to(views, target);
    finished = true;
  }, asio::bind_cancellation_slot(cancel.slot(), asio::detached));
  // The batch is far larger than the queue drains in a few turns: it is waiting when the signal comes.
  asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    for (int i = 0; i < 3; ++i) co_await asio::post(io, asio::use_awaitable);
    cancel.emit(asio::cancellation_type::terminal);
  }, asio::detached);
  io.run();
  ASSERT_TRUE(finished);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().kind, IoErrorKind::ConnectionAborted);
}

}  // namespace
}  // namespace zv::net
