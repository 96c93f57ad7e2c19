#include "core/ice/agent/packet_buffer.hpp"

#include <gtest/gtest.h>

#include "core/runtime/test_loop.hpp"

namespace zv::ice {
namespace {

struct Reader {
  runtime::TestLoop& loop;
  PacketBuffer& buffer;

  net::IoResult<std::size_t> read(std::size_t space, std::vector<std::uint8_t>* into = nullptr) {
    std::optional<net::IoResult<std::size_t>> result;
    std::vector<std::uint8_t> out(space);
    auto task = [](PacketBuffer* b, std::vector<std::uint8_t>* o,
                   std::optional<net::IoResult<std::size_t>>* r) -> boost::asio::awaitable<void> {
      *r = co_await b->read(*o);
    };
    loop.spawn(task(&buffer, &out, &result));
    loop.run_ready();
    if (into) *into = out;
    return result ? *result : std::unexpected(net::IoError{net::IoErrorKind::Other, "still waiting"});
  }
};

TEST(PacketBuffer, LimitCountsTwoBytesPerDatagram) {
  PacketBuffer buffer(100);
  const std::vector<std::uint8_t> fifty(48, 7);  // 50 with its prefix
  EXPECT_TRUE(buffer.write(fifty));
  EXPECT_TRUE(buffer.write(fifty));  // exactly 100
  EXPECT_EQ(buffer.write(std::vector<std::uint8_t>{}).error().text, "buffer: full");
  EXPECT_EQ(PacketBuffer(1'000'000).write(std::vector<std::uint8_t>(65536)).error().text, "packet too big");
}

TEST(PacketBuffer, ShortReadLosesTheTailAndKeepsTheNext) {
  runtime::TestLoop loop;
  PacketBuffer buffer(1000);
  Reader reader{loop, buffer};
  ASSERT_TRUE(buffer.write(std::vector<std::uint8_t>(120, 1)));
  ASSERT_TRUE(buffer.write(std::vector<std::uint8_t>{9, 8}));
  EXPECT_EQ(reader.read(100).error().text, "buffer: short");
  std::vector<std::uint8_t> got;
  EXPECT_EQ(reader.read(100, &got).value(), 2u);
  EXPECT_EQ(got[0], 9);
}

TEST(PacketBuffer, CloseDeliversWhatIsStoredThenFails) {
  runtime::TestLoop loop;
  PacketBuffer buffer(1000);
  Reader reader{loop, buffer};
  ASSERT_TRUE(buffer.write(std::vector<std::uint8_t>{1}));
  buffer.close();
  EXPECT_EQ(buffer.write(std::vector<std::uint8_t>{2}).error().text, "buffer: closed");
  EXPECT_EQ(reader.read(10).value(), 1u);
  EXPECT_EQ(reader.read(10).error().text, "buffer: closed");
}

TEST(PacketBuffer, WaitingReaderWakesOnWriteAndOnClose) {
  runtime::TestLoop loop;
  PacketBuffer buffer(1000);
  std::vector<net::IoResult<std::size_t>> results;
  std::vector<std::uint8_t> a(10), b(10);
  auto task = [](PacketBuffer* buf, std::vector<std::uint8_t>* out,
                 std::vector<net::IoResult<std::size_t>>* r) -> boost::asio::awaitable<void> {
    r->push_back(co_await buf->read(*out));
  };
  loop.spawn(task(&buffer, &a, &results));
  loop.spawn(task(&buffer, &b, &results));
  loop.run_ready();
  EXPECT_TRUE(results.empty());
  ASSERT_TRUE(buffer.write(std::vector<std::uint8_t>{5, 5, 5}));
  loop.run_ready();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].value(), 3u);
  buffer.close();
  loop.run_ready();
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[1].error().text, "buffer: closed");
}

TEST(PacketBuffer, AWriterWaitingForRoomWakesOnAReadOrOnClose) {
  runtime::TestLoop loop;
  PacketBuffer buffer(100);
  Reader reader{loop, buffer};
  ASSERT_TRUE(buffer.write(std::vector<std::uint8_t>(60, 1)));
  int woken = 0;
  auto wait = [](PacketBuffer* b, int* w) -> boost::asio::awaitable<void> {
    co_await b->wait_for_room(60);
    ++*w;
  };
  loop.spawn(wait(&buffer, &woken));
  loop.run_ready();
  EXPECT_EQ(woken, 0) << "60 more bytes do not fit";
  EXPECT_EQ(reader.read(100).value(), 60u);
  loop.run_ready();
  EXPECT_EQ(woken, 1);
  EXPECT_TRUE(buffer.write(std::vector<std::uint8_t>(60, 2)));

  loop.spawn(wait(&buffer, &woken));
  loop.run_ready();
  EXPECT_EQ(woken, 1);
  buffer.close();
  loop.run_ready();
  EXPECT_EQ(woken, 2) << "a closed buffer lets the writer go, to find the buffer closed";
}

}  // namespace
}  // namespace zv::ice
