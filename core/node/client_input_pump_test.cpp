#include "core/node/client_input_pump.hpp"

#include <gtest/gtest.h>

#include "core/node/node_test_support.hpp"
#include "core/runtime/test_loop.hpp"

#include <array>

namespace zv::node {
namespace {

using messages::FastInputPacket;
using messages::ReliableInputPacket;
using Fast = FastInputPacket;
using testing::FakeClientSession;

Fast rel(std::int16_t dx, std::int16_t dy, std::uint32_t seq = 0) { return {Fast::MouseRel{seq, dx, dy}}; }
Fast norm(std::uint16_t x, std::uint16_t y, std::uint32_t seq = 0) { return {Fast::MouseNorm{seq, x, y}}; }
Fast scroll(std::int16_t dy, bool precise) { return {Fast::Scroll{0, 0, dy, precise}}; }
ReliableInputPacket button() { return {ReliableInputPacket::MouseButton{0, true, false, 0, 0, 1}}; }

struct Item {
  std::variant<Fast, ReliableInputPacket> packet;
  int session = 0;  // which of two sessions
};

// Queues every item before the pump first runs, so that all of them are waiting when it looks; the sessions'
// "zv-fast" channels hold buffered bytes unsent.
std::array<std::shared_ptr<FakeClientSession>, 2> pump(const std::vector<Item>& items, std::uint64_t buffered) {
  std::array<std::shared_ptr<FakeClientSession>, 2> sessions = {
      std::make_shared<FakeClientSession>(Uuid::new_v4(), Uuid::new_v4()),
      std::make_shared<FakeClientSession>(Uuid::new_v4(), Uuid::new_v4())};
  for (const auto& session : sessions) session->fast_buffered = buffered;
  runtime::TestLoop loop;
  {
    auto [tx, rx] = runtime::unbounded_channel<ClientInputCmd>();
    for (const auto& item : items) tx.send({item.packet, sessions[item.session]});
    loop.spawn(run_client_input_pump(std::move(rx)));
  }
  loop.run_ready();
  return sessions;
}

// What each session's "zv-fast" was handed, once with room on the channel (every packet as it came) and once with
// the channel full (queued runs merged); reliable packets keep their place either way.
TEST(ClientInputPump, MergesQueuedNeighboursOfOneKindAndSessionOnlyWhenTheChannelIsFull) {
  struct Case {
    const char* name;
    std::vector<Item> items;
    std::vector<Fast> room0;
    std::vector<Fast> full0;
    std::vector<Fast> full1;
    std::size_t ctrl0;
  } cases[] = {
      {"relative moves add up, last seq",
       {{rel(10, 1, 7)}, {rel(20, 2, 8)}, {rel(30, 3, 9)}},
       {rel(10, 1, 7), rel(20, 2, 8), rel(30, 3, 9)},
       {rel(60, 6, 9)},
       {},
       0},
      {"saturating up", {{rel(30000, 0)}, {rel(10000, 0)}}, {rel(30000, 0), rel(10000, 0)}, {rel(32767, 0)}, {}, 0},
      {"saturating down",
       {{rel(-30000, 0)}, {rel(-10000, 0)}},
       {rel(-30000, 0), rel(-10000, 0)},
       {rel(-32768, 0)},
       {},
       0},
      {"absolute keeps the last", {{norm(1, 1, 1)}, {norm(2, 2, 2)}}, {norm(1, 1, 1), norm(2, 2, 2)}, {norm(2, 2, 2)},
       {}, 0},
      {"absolute then relative", {{norm(1, 1)}, {rel(5, 5)}}, {norm(1, 1), rel(5, 5)}, {norm(1, 1), rel(5, 5)}, {}, 0},
      {"scroll precise flags apart",
       {{scroll(1, true)}, {scroll(2, false)}},
       {scroll(1, true), scroll(2, false)},
       {scroll(1, true), scroll(2, false)},
       {},
       0},
      {"no movement sends nothing", {{rel(0, 0)}, {rel(5, 0)}, {rel(-5, 0)}}, {rel(5, 0), rel(-5, 0)}, {}, {}, 0},
      {"a button keeps its place",
       {{rel(1, 0)}, {rel(1, 0)}, {button()}, {rel(2, 0)}, {rel(2, 0)}},
       {rel(1, 0), rel(1, 0), rel(2, 0), rel(2, 0)},
       {rel(2, 0), rel(4, 0)},
       {},
       1},
      {"sessions never merge", {{rel(1, 0), 0}, {rel(2, 0), 1}}, {rel(1, 0)}, {rel(1, 0)}, {rel(2, 0)}, 0},
  };
  for (const auto& c : cases) {
    const auto roomy = pump(c.items, kFastChannelFullBytes - 1);
    EXPECT_EQ(roomy[0]->fast_sent(), c.room0) << c.name << " (room)";
    EXPECT_EQ(roomy[0]->ctrl_sent().size(), c.ctrl0) << c.name << " (room)";
    const auto full = pump(c.items, kFastChannelFullBytes);
    EXPECT_EQ(full[0]->fast_sent(), c.full0) << c.name << " (full)";
    EXPECT_EQ(full[1]->fast_sent(), c.full1) << c.name << " (full)";
    EXPECT_EQ(full[0]->ctrl_sent().size(), c.ctrl0) << c.name << " (full)";
  }
}

}  // namespace
}  // namespace zv::node
