#include "core/net/udp_batch.hpp"

#include <gtest/gtest.h>

#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

namespace zv::net {
namespace {

using boost::asio::ip::udp;

struct LoopbackPair {
  boost::asio::io_context io;
  udp::socket a{io, udp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0)};
  udp::socket b{io, udp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0)};
  LoopbackPair() { b.set_option(udp::socket::receive_buffer_size(4 * 1024 * 1024)); }
  SocketAddr addr_of(const udp::socket& s) const { return {s.local_endpoint().address(), s.local_endpoint().port()}; }
};

std::vector<std::uint8_t> bytes(std::size_t n, std::uint8_t fill) { return std::vector<std::uint8_t>(n, fill); }

TEST(UdpBatch, SendsABurstInOrderAndHandsItOutWithItsSource) {
  LoopbackPair p;
  // More than one system call's worth, of mixed sizes, the largest a UDP payload can be among them.
  std::vector<std::vector<std::uint8_t>> sent;
  for (std::size_t i = 0; i < 150; ++i) sent.push_back(bytes(i == 7 ? 65507 : 1 + i * 7, std::uint8_t(i)));
  std::vector<std::span<const std::uint8_t>> views(sent.begin(), sent.end());
  const SendProgress progress = send_many(p.a.native_handle(), views, p.addr_of(p.b));
  ASSERT_EQ(progress.done, sent.size());
  ASSERT_FALSE(progress.refusal);

  ReceiveBatch batch;
  std::vector<std::uint8_t> out(65536);
  std::size_t got = 0;
  while (got < sent.size()) {
    ASSERT_TRUE(batch.empty());
    ASSERT_FALSE(batch.fill(p.b.native_handle())) << "datagram " << got;
    while (!batch.empty()) {
      const Received r = batch.take(out);
      ASSERT_EQ(r.size, sent[got].size());
      EXPECT_TRUE(std::equal(sent[got].begin(), sent[got].end(), out.begin())) << "datagram " << got;
      EXPECT_EQ(r.from, p.addr_of(p.a));
      ++got;
    }
  }
  EXPECT_EQ(batch.fill(p.b.native_handle()), boost::asio::error::would_block);
}

TEST(UdpBatch, CutsToTheCallersBufferAndSkipsWhatTheKernelRefuses) {
  LoopbackPair p;
  const auto too_big = bytes(70000, 1);  // beyond any UDP payload: refused, the rest still go
  const auto first = bytes(100, 2), last = bytes(3, 3);
  const std::span<const std::uint8_t> burst[] = {first, too_big, last};
  const SendProgress progress = send_many(p.a.native_handle(), burst, p.addr_of(p.b));
  EXPECT_EQ(progress.refusal, boost::system::errc::message_size);
  EXPECT_EQ(progress.done, 3u);

  ReceiveBatch batch;
  ASSERT_FALSE(batch.fill(p.b.native_handle()));
  std::vector<std::uint8_t> small(10);
  EXPECT_EQ(batch.take(small).size, 10u);  // cut, as a plain receive into 10 bytes would be
  ASSERT_FALSE(batch.empty());
  EXPECT_EQ(batch.take(small).size, 3u);
  EXPECT_EQ(small[0], 3);
  EXPECT_TRUE(batch.empty());
}

TEST(UdpBatch, SendsPartsLaidEndToEndAsOneDatagram) {
  LoopbackPair p;
  const auto head = bytes(4, 1), payload = bytes(5, 2), tail = bytes(3, 0), empty = bytes(0, 0);
  const std::span<const std::uint8_t> parts[] = {head, empty, payload, tail};
  auto sent = send_gathered(p.a.native_handle(), parts, p.addr_of(p.b));
  ASSERT_TRUE(sent);
  EXPECT_EQ(*sent, 12u);
  // More parts than the call takes: refused whole, nothing sent.
  const std::span<const std::uint8_t> too_many[] = {head, head, head, head, head};
  auto refused = send_gathered(p.a.native_handle(), too_many, p.addr_of(p.b));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), boost::system::errc::invalid_argument);

  ReceiveBatch batch;
  ASSERT_FALSE(batch.fill(p.b.native_handle()));
  std::vector<std::uint8_t> out(64);
  const Received r = batch.take(out);
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(r.size)),
            (std::vector<std::uint8_t>{1, 1, 1, 1, 2, 2, 2, 2, 2, 0, 0, 0}));
  EXPECT_TRUE(batch.empty());
  EXPECT_EQ(batch.fill(p.b.native_handle()), boost::asio::error::would_block);
}

TEST(UdpBatch, AClosedSocketFailsInsteadOfWaiting) {
  LoopbackPair p;
  const int fd = p.b.native_handle();
  const auto one = bytes(1, 1);
  const std::span<const std::uint8_t> burst[] = {one};
  p.a.close();
  const SendProgress progress = send_many(p.a.native_handle(), burst, p.addr_of(p.b));
  EXPECT_EQ(progress.refusal, boost::system::errc::bad_file_descriptor);
  EXPECT_FALSE(progress.would_block);
  EXPECT_EQ(send_gathered(p.a.native_handle(), burst, p.addr_of(p.b)).error(),
            boost::system::errc::bad_file_descriptor);
  p.b.close();
  ReceiveBatch batch;
  EXPECT_EQ(batch.fill(fd), boost::system::errc::bad_file_descriptor);
}

}  // namespace
}  // namespace zv::net
