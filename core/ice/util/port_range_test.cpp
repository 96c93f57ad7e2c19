#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "core/ice/util/port_range.hpp"

namespace zv::ice::util {
namespace {

using boost::asio::ip::udp;

class PortRange : public ::testing::Test {
 protected:
  // A run of `count` consecutive free loopback ports, held bound until released.
  std::vector<udp::socket> hold_run(std::size_t count) {
    for (int attempt = 0; attempt < 50; ++attempt) {
      udp::socket first(io_);
      first.open(udp::v4());
      first.bind(udp::endpoint(loopback_, 0));
      const auto base = first.local_endpoint().port();
      if (base > 65535 - count) continue;
      std::vector<udp::socket> run;
      run.push_back(std::move(first));
      boost::system::error_code ec;
      for (std::size_t i = 1; i < count && !ec; ++i) {
        udp::socket s(io_);
        s.open(udp::v4());
        s.bind(udp::endpoint(loopback_, static_cast<std::uint16_t>(base + i)), ec);
        if (!ec) run.push_back(std::move(s));
      }
      if (!ec) return run;
    }
    ADD_FAILURE() << "no run of free loopback ports";
    return {};
  }

  static std::uint16_t port_of(const udp::socket& s) { return s.local_endpoint().port(); }

  boost::asio::io_context io_;
  const boost::asio::ip::address loopback_ = boost::asio::ip::make_address("127.0.0.1");
};

TEST_F(PortRange, ZeroRangeBindsOnceToAnEphemeralPort) {
  auto socket = listen_udp_in_port_range(io_.get_executor(), 0, 0, udp::endpoint(loopback_, 0));
  ASSERT_TRUE(socket) << socket.error().text();
  EXPECT_NE(port_of(*socket), 0);
}

TEST_F(PortRange, GivenPortIsBoundAsIsAndItsFailureIsReported) {
  auto held = hold_run(1);
  ASSERT_EQ(held.size(), 1u);
  const auto taken = port_of(held[0]);
  const auto result = listen_udp_in_port_range(io_.get_executor(), 6000, 5000, udp::endpoint(loopback_, taken));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), ErrorKind::Util);
}

TEST_F(PortRange, TriesEachPortOfTheRangeOnce) {
  auto held = hold_run(3);
  ASSERT_EQ(held.size(), 3u);
  const auto low = port_of(held[0]);
  const auto high = port_of(held[2]);
  // Every port taken: ErrPort.
  EXPECT_EQ(listen_udp_in_port_range(io_.get_executor(), high, low, udp::endpoint(loopback_, 0)).error(),
            Error(ErrorKind::ErrPort));
  EXPECT_EQ(listen_udp_in_port_range(io_.get_executor(), low, low, udp::endpoint(loopback_, 0)).error(),
            Error(ErrorKind::ErrPort));
  // Free one port of three: whatever the random start, that one is found.
  const auto freed = port_of(held[1]);
  held[1].close();
  for (int i = 0; i < 5; ++i) {
    auto socket = listen_udp_in_port_range(io_.get_executor(), high, low, udp::endpoint(loopback_, 0));
    ASSERT_TRUE(socket) << socket.error().text();
    EXPECT_EQ(port_of(*socket), freed);
  }
}

TEST_F(PortRange, InvertedRangeFailsWithoutBinding) {
  EXPECT_EQ(listen_udp_in_port_range(io_.get_executor(), 5000, 6000, udp::endpoint(loopback_, 0)).error(),
            Error(ErrorKind::ErrPort));
}

}  // namespace
}  // namespace zv::ice::util
