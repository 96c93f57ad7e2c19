#include "core/ice/agent/turn_tcp_conn.hpp"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "core/runtime/test_loop.hpp"

namespace zv::ice::turn_tcp_conn {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using Bytes = std::vector<std::uint8_t>;

Bytes channel_data(std::uint16_t length, std::uint8_t first_payload = 0x17, std::uint8_t second_payload = 0) {
  Bytes b = {0x40, 0x01, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
  for (std::uint16_t i = 0; i < length; ++i) b.push_back(i == 0 ? first_payload : i == 1 ? second_payload : 0xEE);
  return b;
}

Bytes stun(std::uint16_t length, std::uint8_t cookie0 = 0x21) {
  Bytes b = {0x00, 0x01, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length), cookie0, 0x12,
             0xA4, 0x42};
  b.resize(20 + length, 0x5A);
  return b;
}

TEST(FrameSize, KindsLimitsAndPadding) {
  const struct {
    Bytes header;
    std::size_t total;
    std::size_t on_stream;
    const char* error;
  } cases[] = {
      {{0x40, 0x00, 0x00, 0x00}, 4, 4, nullptr},
      {{0x40, 0x00, 0x00, 0x05}, 9, 12, nullptr},
      {{0x7F, 0xFF, 0xFF, 0xFB}, 65535, 65536, nullptr},
      {{0x40, 0x00, 0xFF, 0xFC}, 0, 0, "ChannelData frame too large over TCP/TLS: 65536"},
      {{0x00, 0x01, 0xFF, 0xEB}, 65535, 65535, nullptr},
      {{0x3F, 0x01, 0x00, 0x00}, 20, 20, nullptr},
      {{0x00, 0x01, 0xFF, 0xEC}, 0, 0, "STUN frame too large over TCP/TLS: 65536"},
      {{0x80, 0x00, 0x00, 0x00}, 0, 0, "unexpected TURN TCP/TLS frame prefix byte: 0x80"},
      {{0xFF, 0x00, 0x00, 0x00}, 0, 0, "unexpected TURN TCP/TLS frame prefix byte: 0xff"},
  };
  for (const auto& c : cases) {
    const auto size = frame_size(std::span<const std::uint8_t, 4>(c.header.data(), 4));
    if (c.error) {
      ASSERT_FALSE(size) << c.error;
      EXPECT_EQ(size.error().text, c.error);
      EXPECT_EQ(size.error().kind, net::IoErrorKind::InvalidData);
    } else {
      ASSERT_TRUE(size) << size.error().text;
      EXPECT_EQ(size->total, c.total);
      EXPECT_EQ(size->on_stream, c.on_stream);
    }
  }
}

TEST(DroppableRtp, OnlyRtpMediaInChannelData) {
  const struct {
    Bytes frame;
    bool droppable;
  } cases[] = {
      {channel_data(8, 0x80, 0x60), true},    // RTP, payload type 96
      {channel_data(8, 0xBF, 0x6F), true},
      {channel_data(8, 0x80, 0xC8), false},   // RTCP sender report (200)
      {channel_data(8, 0x80, 0xD2), false},   // 210
      {channel_data(8, 0x80, 0xD3), true},    // 211 is no RTCP type
      {channel_data(8, 0x17, 0x60), false},   // not RTP version 2
      {channel_data(8, 0xC0, 0x60), false},
      {channel_data(1, 0x80, 0x60), false},   // 5 bytes: too short
      {stun(8), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_droppable_rtp_channel_data(c.frame), c.droppable) << int(c.frame[4]) << " " << int(c.frame[5]);
  }
}

TEST(WildcardDns, TheAddressInTheLastLabel) {
  const struct {
    const char* host;
    const char* address;  // null: none
  } cases[] = {
      {"relay-198-51-100-7.sslip.io", "198.51.100.7"},
      {"  Relay-203-0-113-5.NIP.IO ", "203.0.113.5"},
      {"a.b.10-0-0-1.nip.io", "10.0.0.1"},
      {"x-y-1-2-3-4.sslip.io", "1.2.3.4"},
      {"+1-+2-3-4.nip.io", "1.2.3.4"},
      {"203.0.113.5.sslip.io", nullptr},  // the dotted form spells no address in one label
      {"a-300-1-1-1.nip.io", nullptr},
      {"1-2-3.nip.io", nullptr},
      {"1-2-3-4.example.com", nullptr},
      {".nip.io", nullptr},
      {"1-2-3-x.nip.io", nullptr},
  };
  for (const auto& c : cases) {
    const auto ip = extract_wildcard_dns_ipv4(c.host);
    if (c.address) {
      ASSERT_TRUE(ip) << c.host;
      EXPECT_EQ(ip->to_string(), c.address) << c.host;
    } else {
      EXPECT_FALSE(ip) << c.host << " gave " << ip->to_string();
    }
  }
}

// A TurnStreamConn on one end of a loopback TCP connection; the test holds the other end as the server.
class StreamConnTest : public ::testing::Test {
 protected:
  void SetUp() override { connect(); }
  void TearDown() override { disconnect(); }

  void connect() {
    tcp::acceptor acceptor(loop_.context(), tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    tcp::socket ours(loop_.context());
    ours.connect(acceptor.local_endpoint());
    // Small buffers, so that a server that stops reading stalls the writer soon.
    ours.set_option(tcp::socket::send_buffer_size(4096));
    server_ = acceptor.accept();
    server_.set_option(tcp::socket::receive_buffer_size(4096));
    const auto local = ours.local_endpoint();
    const auto remote = ours.remote_endpoint();
    remote_ = net::SocketAddr{remote.address(), remote.port()};
    conn_ = TurnStreamConn::create(std::move(ours), {local.address(), local.port()}, remote_, loop_.executor(),
                                   loop_.clock());
  }
  void disconnect() {
    if (conn_) run([](std::shared_ptr<TurnStreamConn> c) -> asio::awaitable<void> { (void)co_await c->close(); }(conn_));
    conn_.reset();
    loop_.run_ready();
  }

  // Runs `task` until it ends; the loop is polled with short real waits for the sockets.
  template <class T>
  T run(asio::awaitable<T> task) {
    std::optional<T> out;
    loop_.spawn([](asio::awaitable<T> t, std::optional<T>& o) -> asio::awaitable<void> { o.emplace(co_await std::move(t)); }(
        std::move(task), out));
    for (int i = 0; i < 5000 && !out; ++i) loop_.context().run_one_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(out) << "the operation did not end";
    return out ? std::move(*out) : T{};
  }
  void run(asio::awaitable<void> task) {
    bool done = false;
    loop_.spawn([](asio::awaitable<void> t, bool& d) -> asio::awaitable<void> {
      co_await std::move(t);
      d = true;
    }(std::move(task), done));
    for (int i = 0; i < 5000 && !done; ++i) loop_.context().run_one_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(done) << "the operation did not end";
  }

  net::IoResult<Bytes> read_frame(std::size_t buffer_size = 65535) {
    auto read = [](std::shared_ptr<TurnStreamConn> c, std::size_t size) -> asio::awaitable<net::IoResult<Bytes>> {
      Bytes buffer(size);
      auto got = co_await c->recv_from(buffer);
      if (!got) co_return std::unexpected(got.error());
      EXPECT_EQ(got->from, c->remote_addr());
      buffer.resize(got->size);
      co_return buffer;
    };
    return run(read(conn_, buffer_size));
  }

  net::IoResult<std::size_t> send(Bytes bytes) {
    auto sending = [](std::shared_ptr<TurnStreamConn> c, Bytes b, net::SocketAddr to) -> asio::awaitable<net::IoResult<std::size_t>> {
      co_return co_await c->send_to(b, to);
    };
    return run(sending(conn_, std::move(bytes), remote_));
  }

  // Exactly `n` bytes from the server's end, letting the conn's writer run meanwhile.
  Bytes server_read(std::size_t n) {
    Bytes out(n);
    std::size_t got = 0;
    server_.non_blocking(true);
    for (int i = 0; i < 20000 && got < n; ++i) {
      boost::system::error_code ec;
      got += server_.read_some(asio::buffer(out.data() + got, n - got), ec);
      if (got < n) loop_.context().run_one_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(got, n);
    return out;
  }

  void server_write(const Bytes& bytes) { asio::write(server_, asio::buffer(bytes)); }

  runtime::TestLoop loop_;
  tcp::socket server_{loop_.context()};
  net::SocketAddr remote_;
  std::shared_ptr<TurnStreamConn> conn_;
};

TEST_F(StreamConnTest, ReadsWholeFramesAndDropsThePadding) {
  Bytes wire = channel_data(5);
  const Bytes padded_part(wire);
  wire.insert(wire.end(), {0, 0, 0});
  const Bytes message = stun(8);
  wire.insert(wire.end(), message.begin(), message.end());
  const Bytes empty = channel_data(0);
  wire.insert(wire.end(), empty.begin(), empty.end());
  server_write(wire);
  EXPECT_EQ(read_frame(), padded_part);
  EXPECT_EQ(read_frame(), message);
  EXPECT_EQ(read_frame(), empty);
}

TEST_F(StreamConnTest, AFramingErrorIsReportedOnceAndClosesTheStream) {
  const struct {
    const char* what;
    Bytes wire;
    std::size_t buffer;
    const char* error;
  } cases[] = {
      {"bad cookie", stun(4, 0x99), 65535, "invalid STUN magic cookie on TURN TCP/TLS stream"},
      {"prefix", {0x80, 0, 0, 0}, 65535, "unexpected TURN TCP/TLS frame prefix byte: 0x80"},
  };
  for (const auto& c : cases) {
    disconnect();
    connect();
    server_write(c.wire);
    auto first = read_frame(c.buffer);
    ASSERT_FALSE(first) << c.what;
    EXPECT_EQ(first.error().text, c.error) << c.what;
    auto later = read_frame();
    ASSERT_FALSE(later) << c.what;
    EXPECT_EQ(later.error().text, "TURN stream closed") << c.what;
    auto sent = send(stun(0));
    ASSERT_FALSE(sent) << c.what;
    EXPECT_EQ(sent.error().text, "TURN stream closed") << c.what;
  }
}

TEST_F(StreamConnTest, AFrameLargerThanTheBufferIsRefusedByItsKind) {
  server_write(stun(100));
  auto refused = read_frame(64);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "STUN frame too large over TCP/TLS: 120");
  server_write(channel_data(100));
  refused = read_frame(64);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "ChannelData frame too large over TCP/TLS: 104");
}

TEST_F(StreamConnTest, TheEndOfTheStreamEndsReading) {
  const Bytes part = {0x40, 0x01, 0x00, 0x08, 0x01};  // a server that closes mid-frame
  server_write(part);
  server_.close();
  auto ended = read_frame();
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().kind, net::IoErrorKind::ConnectionAborted);
  EXPECT_EQ(read_frame().error().text, "TURN stream closed");
}

TEST_F(StreamConnTest, SendsChannelDataPaddedAndStunUnchanged) {
  const Bytes five = channel_data(1);  // 5 bytes
  EXPECT_EQ(send(five), 5u);
  Bytes expected = five;
  expected.insert(expected.end(), {0, 0, 0});
  EXPECT_EQ(server_read(8), expected);
  const Bytes odd = stun(1);  // 21 bytes, not a multiple of 4: the caller's framing is not examined
  EXPECT_EQ(send(odd), 21u);
  EXPECT_EQ(server_read(21), odd);
  EXPECT_EQ(send({}), 0u);
}

TEST_F(StreamConnTest, AfterCloseEverySendAndReadFails) {
  auto pending = [](std::shared_ptr<TurnStreamConn> c, bool& ended) -> asio::awaitable<void> {
    Bytes buffer(100);
    auto got = co_await c->recv_from(buffer);
    EXPECT_FALSE(got);
    EXPECT_EQ(got ? "" : got.error().text, "TURN stream closed");
    ended = true;
  };
  bool ended = false;
  loop_.spawn(pending(conn_, ended));
  loop_.run_ready();
  run([](std::shared_ptr<TurnStreamConn> c) -> asio::awaitable<void> { (void)co_await c->close(); }(conn_));
  for (int i = 0; i < 5000 && !ended; ++i) loop_.context().run_one_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(ended);
  auto sent = send({});
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().text, "TURN stream closed");
  EXPECT_EQ(sent.error().kind, net::IoErrorKind::ConnectionAborted);
  // The writer shut its side down: the server reads the end of the stream.
  server_.non_blocking(false);
  Bytes rest(16);
  boost::system::error_code ec;
  server_.read_some(asio::buffer(rest), ec);
  EXPECT_EQ(ec, asio::error::eof);
}

TEST_F(StreamConnTest, MediaIsDroppedUnderCongestionWhileSignallingStillArrives) {
  // A server that reads nothing lets the kernel's buffers fill; then the media queue fills and sheds.
  constexpr std::size_t kFrames = 4000;
  auto flood = [](std::shared_ptr<TurnStreamConn> c, net::SocketAddr to) -> asio::awaitable<std::size_t> {
    std::size_t refused = 0;
    for (std::size_t i = 0; i < kFrames; ++i) {
      Bytes rtp = channel_data(1196, 0x80, 0x60);
      rtp[6] = static_cast<std::uint8_t>(i >> 8);
      rtp[7] = static_cast<std::uint8_t>(i);
      auto sent = co_await c->send_to(rtp, to);
      if (!sent || *sent != 1200) ++refused;
    }
    const Bytes rtcp = channel_data(8, 0x80, 0xC8);
    if (co_await c->send_to(rtcp, to) != 12u) ++refused;
    co_return refused;
  };
  EXPECT_EQ(run(flood(conn_, remote_)), 0u) << "a send reported failure";
  const std::uint64_t dropped = conn_->dropped_media();
  EXPECT_GT(dropped, 0u);
  // What was not dropped arrives whole and in order, the newest frame among it; the RTCP frame overtakes the
  // media still queued.
  std::size_t media = 0;
  bool rtcp = false;
  int last = -1;
  while (media + dropped < kFrames || !rtcp) {
    const Bytes header = server_read(4);
    const std::size_t length = (std::size_t{header[2]} << 8) | header[3];
    const Bytes body = server_read((length + 3) & ~std::size_t{3});
    if (HasFailure()) return;
    if (body[1] == 0xC8) {
      rtcp = true;
      continue;
    }
    const int seq = (body[2] << 8) | body[3];
    EXPECT_GT(seq, last);
    last = seq;
    ++media;
  }
  EXPECT_EQ(media + dropped, kFrames);
  EXPECT_EQ(last, int(kFrames - 1)) << "the newest media was dropped, not the oldest";
}

TEST_F(StreamConnTest, SignallingWaitsForRoomAtMostTwoSeconds) {
  // Large non-media frames until one has to wait: the writer is stuck on a full socket and 64 wait behind it.
  auto fill = [](std::shared_ptr<TurnStreamConn> c, net::SocketAddr to) -> asio::awaitable<net::IoResult<std::size_t>> {
    const Bytes big = channel_data(60000);
    for (;;) {
      auto sent = co_await c->send_to(big, to);
      if (!sent) co_return sent;
    }
  };
  std::optional<net::IoResult<std::size_t>> outcome;
  loop_.spawn([](asio::awaitable<net::IoResult<std::size_t>> t, auto& o) -> asio::awaitable<void> {
    o.emplace(co_await std::move(t));
  }(fill(conn_, remote_), outcome));
  for (int i = 0; i < 200; ++i) loop_.context().run_one_for(std::chrono::milliseconds(2));
  ASSERT_FALSE(outcome) << "every send was taken: the writer is not stuck";
  loop_.advance(std::chrono::milliseconds(1999));
  EXPECT_FALSE(outcome);
  loop_.advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(outcome);
  ASSERT_FALSE(*outcome);
  EXPECT_EQ(outcome->error().text, "TURN stream control write queue timeout");
  EXPECT_EQ(outcome->error().kind, net::IoErrorKind::TimedOut);
}

}  // namespace
}  // namespace zv::ice::turn_tcp_conn
