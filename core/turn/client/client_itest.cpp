// The client against coturn on loopback.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "core/net/fake_conn_test_support.hpp"
#include "core/runtime/task.hpp"
#include "core/turn/client/client.hpp"
#include "core/turn/client/coturn_test_support.hpp"
#include "core/turn/proto/attributes.hpp"

namespace zv::turn::client {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
using net::testing::addr;
using testing::Coturn;

using Bytes = std::vector<std::uint8_t>;

// Passes everything through and keeps a copy of what was sent.
class RecordingConn final : public net::DatagramConn {
 public:
  explicit RecordingConn(std::shared_ptr<net::DatagramConn> inner) : inner_(std::move(inner)) {}
  std::vector<net::testing::Datagram> sent;

  asio::awaitable<net::IoResult<void>> connect(net::SocketAddr a) override { return inner_->connect(a); }
  asio::awaitable<net::IoResult<std::size_t>> recv(std::span<std::uint8_t> b) override { return inner_->recv(b); }
  asio::awaitable<net::IoResult<net::Received>> recv_from(std::span<std::uint8_t> b) override {
    return inner_->recv_from(b);
  }
  asio::awaitable<net::IoResult<std::size_t>> send(std::span<const std::uint8_t> b) override { return inner_->send(b); }
  asio::awaitable<net::IoResult<std::size_t>> send_to(std::span<const std::uint8_t> b, net::SocketAddr to) override {
    sent.push_back(net::testing::Datagram{Bytes(b.begin(), b.end()), to});
    return inner_->send_to(b, to);
  }
  net::IoResult<net::SocketAddr> local_addr() const override { return inner_->local_addr(); }
  std::optional<net::SocketAddr> remote_addr() const override { return inner_->remote_addr(); }
  asio::awaitable<net::IoResult<void>> close() override { return inner_->close(); }

  std::size_t channel_frames() const {
    return std::ranges::count_if(sent, [](const auto& d) { return !d.bytes.empty() && (d.bytes[0] & 0xC0) == 0x40; });
  }
  // The STUN messages sent of one method and class.
  std::vector<stun::Message> messages(stun::Method method, stun::MessageClass cls) const {
    std::vector<stun::Message> out;
    for (const auto& d : sent) {
      if (!stun::is_message(d.bytes)) continue;
      auto m = stun::Message::decode(d.bytes);
      if (m && m->type() == stun::MessageType{method, cls}) out.push_back(*m);
    }
    return out;
  }

 private:
  std::shared_ptr<net::DatagramConn> inner_;
};

class CoturnTest : public ::testing::Test {
 protected:
  template <class T>
  T run(asio::awaitable<T> task) {
    auto future = asio::co_spawn(io_, std::move(task), asio::use_future);
    for (int i = 0; i < 3000 && future.wait_for(0s) != std::future_status::ready; ++i) {
      io_.restart();
      io_.run_for(10ms);
    }
    EXPECT_EQ(future.wait_for(0s), std::future_status::ready) << "the operation did not end";
    return future.get();
  }

  void wait(std::chrono::milliseconds duration) {
    run([](asio::any_io_executor ex, std::chrono::milliseconds d) -> asio::awaitable<void> {
      asio::steady_timer timer(ex, d);
      co_await timer.async_wait(asio::use_awaitable);
    }(io_.get_executor(), duration));
  }

  // A UDP peer on loopback that sends back whatever it receives.
  net::SocketAddr start_echo_peer() {
    auto peer = net::bind_udp(io_.get_executor(), addr("127.0.0.1", 0));
    EXPECT_TRUE(peer);
    echo_ = *peer;
    runtime::spawn(io_.get_executor(), [](std::shared_ptr<net::DatagramConn> conn) -> asio::awaitable<void> {
      Bytes buffer(65535);
      for (;;) {
        auto got = co_await conn->recv_from(buffer);
        if (!got) co_return;
        (void)co_await conn->send_to(std::span(buffer).first(got->size), got->from);
      }
    }(echo_));
    return *echo_->local_addr();
  }

  // A client allocated on server; the recording transport in recorder.
  std::pair<std::shared_ptr<Client>, std::shared_ptr<RelayConn>> allocate(
      const Coturn& server, runtime::Clock::Duration permission_refresh = 120s) {
    auto udp = net::bind_udp(io_.get_executor(), addr("127.0.0.1", 0));
    EXPECT_TRUE(udp);
    recorder_ = std::make_shared<RecordingConn>(*udp);
    ClientConfig config;
    config.turn_server_addr = server.addr();
    config.username = testing::kTurnUser;
    config.password = testing::kTurnPassword;
    config.conn = recorder_;
    config.executor = io_.get_executor();
    config.permission_refresh = permission_refresh;
    auto client = run(Client::create(config));
    EXPECT_TRUE(client) << client.error().text();
    EXPECT_TRUE((*client)->listen());
    auto relay = run((*client)->allocate());
    EXPECT_TRUE(relay) << relay.error().text();
    client_ = *client;
    relay_ = relay ? *relay : nullptr;
    return {client_, relay_};
  }

  // Sends text to peer through the relay and returns what comes back.
  std::optional<std::string> echo(RelayConn& relay, net::SocketAddr peer, std::string text) {
    return run([](RelayConn& relay, net::SocketAddr peer,
                  std::string text) -> asio::awaitable<std::optional<std::string>> {
      auto sent = co_await relay.send_to(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), peer);
      if (!sent) co_return "send failed: " + sent.error().text;
      Bytes buffer(2048);
      auto got = co_await relay.recv_from(buffer);
      if (!got) co_return std::nullopt;
      EXPECT_EQ(got->from, peer);
      co_return std::string(buffer.begin(), buffer.begin() + static_cast<long>(got->size));
    }(relay, peer, std::move(text)));
  }

  void close(Client& client, RelayConn& relay) {
    run([](Client& client, RelayConn& relay) -> asio::awaitable<void> {
      (void)co_await relay.close();
      co_await client.close();
    }(client, relay));
    relay_.reset();
    client_.reset();
  }

  // A test that stopped early still releases its allocation and ends the client's tasks.
  void TearDown() override {
    if (client_ && relay_) close(*client_, *relay_);
    if (client_) run(client_->close());
  }

  asio::io_context io_;
  std::shared_ptr<net::DatagramConn> echo_;
  std::shared_ptr<RecordingConn> recorder_;
  std::shared_ptr<Client> client_;
  std::shared_ptr<RelayConn> relay_;
};

TEST_F(CoturnTest, RelaysToAnEchoPeerBySendIndicationThenChannelData) {
  Coturn server;
  ASSERT_TRUE(server.ready());
  const auto peer = start_echo_peer();
  auto [client, relay] = allocate(server);
  ASSERT_TRUE(relay);
  EXPECT_EQ(relay->local_addr()->ip, boost::asio::ip::make_address("127.0.0.1"));
  EXPECT_NE(relay->local_addr()->port, 0);
  EXPECT_EQ(relay->alloc_timer().interval(), refresh_interval(relay->lifetime()));

  EXPECT_EQ(echo(*relay, peer, "first"), "first");
  EXPECT_EQ(recorder_->messages(proto::kMethodSend, stun::MessageClass::Indication).size(), 1u);
  EXPECT_EQ(recorder_->messages(proto::kMethodCreatePermission, stun::MessageClass::Request).size(), 1u);
  // The channel is bound by now (its answer came before the echo); the next datagrams go as ChannelData.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(echo(*relay, peer, "datagram " + std::to_string(i)), "datagram " + std::to_string(i));
  EXPECT_GE(recorder_->channel_frames(), 19u);
  EXPECT_EQ(recorder_->messages(proto::kMethodChannelBind, stun::MessageClass::Request).size(), 1u);

  close(*client, *relay);
  auto refreshes = recorder_->messages(proto::kMethodRefresh, stun::MessageClass::Request);
  ASSERT_EQ(refreshes.size(), 1u);
  EXPECT_EQ(proto::Lifetime::get_from(refreshes[0])->duration, 0s);
}

TEST_F(CoturnTest, DeniedPeerIsForbiddenAndRemembered) {
  Coturn server({"--denied-peer-ip=127.0.0.2"});
  ASSERT_TRUE(server.ready());
  auto [client, relay] = allocate(server);
  ASSERT_TRUE(relay);
  const Bytes data = {1, 2, 3};
  auto first = run(relay->send_to(data, addr("127.0.0.2", 40000)));
  ASSERT_FALSE(first);
  EXPECT_NE(first.error().text.find("(error 403"), std::string::npos) << first.error().text;
  auto second = run(relay->send_to(data, addr("127.0.0.2", 40001)));
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().text, "TURN permission forbidden (cached 403) for 127.0.0.2");
  EXPECT_EQ(recorder_->messages(proto::kMethodCreatePermission, stun::MessageClass::Request).size(), 1u);
  close(*client, *relay);
}

TEST_F(CoturnTest, StaleNonceIsRenewedAndTheSendGoesThrough) {
  Coturn server({"--stale-nonce=1"});
  ASSERT_TRUE(server.ready());
  const auto peer = start_echo_peer();
  auto [client, relay] = allocate(server);
  ASSERT_TRUE(relay);
  wait(2500ms);
  EXPECT_EQ(echo(*relay, peer, "after the nonce went stale"), "after the nonce went stale");
  const auto requests = recorder_->messages(proto::kMethodCreatePermission, stun::MessageClass::Request);
  ASSERT_GE(requests.size(), 2u);
  EXPECT_NE(stun::Nonce::get_from(requests.front())->text, stun::Nonce::get_from(requests.back())->text);
  close(*client, *relay);
}

TEST_F(CoturnTest, PermissionRefreshOutlivesAShortPermissionLifetime) {
  Coturn server({"--permission-lifetime", "2"});
  ASSERT_TRUE(server.ready());
  const auto peer = start_echo_peer();
  auto [client, relay] = allocate(server, 500ms);
  ASSERT_TRUE(relay);
  EXPECT_EQ(echo(*relay, peer, "before"), "before");
  wait(4s);
  const auto requests = recorder_->messages(proto::kMethodCreatePermission, stun::MessageClass::Request);
  EXPECT_GE(requests.size(), 3u);
  // Without the refreshes the server would drop the echo coming back from the peer.
  EXPECT_EQ(echo(*relay, peer, "after"), "after");
  close(*client, *relay);
}

}  // namespace
}  // namespace zv::turn::client
