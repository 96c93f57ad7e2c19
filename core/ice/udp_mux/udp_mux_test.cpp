#include "core/ice/udp_mux/udp_mux.hpp"

#include <gtest/gtest.h>

#include "core/runtime/test_loop.hpp"
#include "core/runtime/trace.hpp"
#include "core/stun/attributes.hpp"
#include "core/stun/message.hpp"

namespace zv::ice {
namespace {

namespace asio = boost::asio;
using asio::ip::make_address;
using Bytes = std::vector<std::uint8_t>;

Bytes binding_request(const std::string& username) {
  auto m = stun::Message::build(stun::MessageType{stun::Method::Binding, stun::MessageClass::Request},
                                stun::new_transaction_id(), stun::Username{username});
  return {m->raw().begin(), m->raw().end()};
}

class UdpMuxTest : public ::testing::Test {
 protected:
  void open(const char* ip) {
    auto socket = net::bind_udp(loop_.executor(), {make_address(ip), 0});
    ASSERT_TRUE(socket);
    socket_ = *socket;
    mux_ = UDPMuxDefault::create(socket_, loop_.executor());
  }
  void SetUp() override { open("127.0.0.1"); }
  void TearDown() override {
    if (mux_) mux_->close();
    loop_.run_ready();
  }

  std::shared_ptr<UDPMuxConn> conn(const std::string& ufrag) {
    auto c = mux_->get_conn(ufrag);
    EXPECT_TRUE(c);
    return std::dynamic_pointer_cast<UDPMuxConn>(*c);
  }

  // A peer socket on loopback.
  std::shared_ptr<net::DatagramConn> peer() {
    auto p = net::bind_udp(loop_.executor(), {make_address("127.0.0.1"), 0});
    EXPECT_TRUE(p);
    return *p;
  }

  void send_from(const std::shared_ptr<net::DatagramConn>& from, const Bytes& bytes) {
    const net::SocketAddr to{make_address("127.0.0.1"), socket_->local_addr()->port};
    run([](std::shared_ptr<net::DatagramConn> f, Bytes b, net::SocketAddr t) -> asio::awaitable<void> {
      (void)co_await f->send_to(b, t);
    }(from, bytes, to));
    settle();
  }

  void run(asio::awaitable<void> task) {
    loop_.spawn(std::move(task));
    settle();
  }
  // Lets the read loop take what the kernel holds.
  void settle() {
    for (int i = 0; i < 20; ++i) loop_.context().run_one_for(std::chrono::milliseconds(1));
  }

  // The datagrams that wait on `c`: `expected` of them, then nothing more once the connection closes.
  std::vector<net::Received> drain(const std::shared_ptr<UDPMuxConn>& c, std::size_t expected) {
    std::vector<net::Received> got;
    bool done = false;
    loop_.spawn([](std::shared_ptr<UDPMuxConn> c, std::vector<net::Received>& got, bool& done) -> asio::awaitable<void> {
      Bytes buffer(kMuxReceiveMtu);
      for (;;) {
        auto r = co_await c->recv_from(buffer);
        if (!r) break;
        got.push_back(*r);
      }
      done = true;
    }(c, got, done));
    for (int i = 0; i < 20000 && got.size() < expected; ++i) loop_.context().run_one_for(std::chrono::milliseconds(1));
    settle();
    c->close_now();
    for (int i = 0; i < 1000 && !done; ++i) loop_.context().run_one_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(done);
    return got;
  }

  runtime::TestLoop loop_;
  std::shared_ptr<net::DatagramConn> socket_;
  std::shared_ptr<UDPMuxDefault> mux_;
};

TEST_F(UdpMuxTest, StunFindsItsConnectionByTheLocalFragment) {
  auto abcd = conn("abcd");
  auto other = conn("zzzz");
  auto p = peer();
  send_from(p, binding_request("abcd:efgh"));
  send_from(p, binding_request("abcd"));
  send_from(p, binding_request("nobody:efgh"));
  EXPECT_EQ(drain(abcd, 2).size(), 2u);
  EXPECT_TRUE(drain(other, 0).empty());
}

TEST_F(UdpMuxTest, AfterSendingToAnAddressItsDatagramsComeByAddress) {
  runtime::trace::Capture trace;
  auto c = conn("abcd");
  auto p = peer();
  send_from(p, {0x01, 0x02, 0x03});  // unknown address, not STUN
  const net::SocketAddr peer_addr = *p->local_addr();
  run([](std::shared_ptr<UDPMuxConn> c, net::SocketAddr to) -> asio::awaitable<void> {
    const Bytes hello = {0xAA};
    EXPECT_EQ(co_await c->send_to(hello, to), 1u);
  }(c, peer_addr));
  EXPECT_TRUE(c->contains_address(peer_addr));
  send_from(p, {0x04, 0x05});
  const auto got = drain(c, 1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].size, 2u);
  EXPECT_EQ(got[0].from, peer_addr);
  EXPECT_EQ(trace.find("Dropping packet from " + net::addr_text(peer_addr)).size(), 1u);
}

TEST_F(UdpMuxTest, AnAddressBelongsToTheLastConnectionThatSentToIt) {
  auto first = conn("aaaa");
  auto second = conn("bbbb");
  const net::SocketAddr to = *peer()->local_addr();
  for (const auto& c : {first, second}) {
    run([](std::shared_ptr<UDPMuxConn> c, net::SocketAddr to) -> asio::awaitable<void> {
      const Bytes one = {1};
      (void)co_await c->send_to(one, to);
    }(c, to));
  }
  EXPECT_FALSE(first->contains_address(to));
  EXPECT_TRUE(second->contains_address(to));
  mux_->remove_conn_by_ufrag("bbbb");
  const Bytes one = {1};
  EXPECT_EQ(mux_->route(one, to), nullptr);
}

TEST_F(UdpMuxTest, IPv4TargetsOfAnIPv6SocketAreWrittenMapped) {
  mux_->close();
  open("::");
  auto c = conn("abcd");
  auto p = peer();
  const net::SocketAddr v4 = *p->local_addr();
  run([](std::shared_ptr<UDPMuxConn> c, net::SocketAddr to) -> asio::awaitable<void> {
    const Bytes two = {7, 7};
    EXPECT_EQ(co_await c->send_to(two, to), 2u);
  }(c, v4));
  const net::SocketAddr mapped{make_address("::ffff:127.0.0.1"), v4.port};
  EXPECT_TRUE(c->contains_address(mapped));
  // The datagram reached the IPv4 peer, and its answer finds the connection by the mapped address.
  run([](std::shared_ptr<net::DatagramConn> p, std::uint16_t port) -> asio::awaitable<void> {
    Bytes buffer(16);
    auto got = co_await p->recv_from(buffer);
    EXPECT_TRUE(got && got->size == 2);
    const Bytes nine = {9};
    (void)co_await p->send_to(nine, {make_address("127.0.0.1"), port});
  }(p, socket_->local_addr()->port));
  settle();
  const auto got = drain(c, 1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].from, mapped);
}

TEST_F(UdpMuxTest, AnUnreadConnectionKeepsABoundedQueueAndCountsWhatItDrops) {
  auto c = conn("abcd");
  auto p = peer();
  constexpr std::size_t kSent = kMuxConnQueueDatagrams + 50;
  for (std::size_t i = 0; i < kSent; ++i) {
    loop_.spawn([](std::shared_ptr<net::DatagramConn> p, std::uint16_t port) -> asio::awaitable<void> {
      (void)co_await p->send_to(binding_request("abcd:x"), {make_address("127.0.0.1"), port});
    }(p, socket_->local_addr()->port));
    if (i % 64 == 0) settle();
  }
  for (int i = 0; i < 500 && c->dropped() + kMuxConnQueueDatagrams < kSent; ++i) settle();
  EXPECT_EQ(c->dropped(), kSent - kMuxConnQueueDatagrams);
  EXPECT_EQ(drain(c, kMuxConnQueueDatagrams).size(), kMuxConnQueueDatagrams);
}

TEST_F(UdpMuxTest, ClosingEndsReadersAndFurtherConnections) {
  auto c = conn("abcd");
  std::optional<net::IoResult<net::Received>> read;
  loop_.spawn([](std::shared_ptr<UDPMuxConn> c, auto& read) -> asio::awaitable<void> {
    Bytes buffer(16);
    read.emplace(co_await c->recv_from(buffer));
  }(c, read));
  settle();
  EXPECT_FALSE(read);
  mux_->close();
  settle();
  ASSERT_TRUE(read);
  EXPECT_FALSE(*read);
  EXPECT_TRUE(c->is_closed());
  auto refused = mux_->get_conn("efgh");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "use of closed network connection");
}

TEST_F(UdpMuxTest, AConnectionWhoseMuxIsGoneCannotSend) {
  auto c = conn("abcd");
  mux_.reset();
  run([](std::shared_ptr<UDPMuxConn> c) -> asio::awaitable<void> {
    const Bytes three = {1, 2, 3};
    auto sent = co_await c->send_to(three, {make_address("192.0.2.1"), 5000});
    EXPECT_FALSE(sent);
    EXPECT_EQ(sent ? "" : sent.error().text, "wanted to send 3 bytes to 192.0.2.1:5000, but UDP mux is gone");
  }(c));
}

}  // namespace
}  // namespace zv::ice
