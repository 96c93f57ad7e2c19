// The queue of a peer's frames: one drain a peer, and what waits bounded. (The order on a real channel is tested
// with two nodes.)
#include <memory>

#include <gtest/gtest.h>

#include "core/node/peer_frame_order.hpp"

namespace zv::node {
namespace {

using Pushed = PeerFrameOrder::Pushed;

const Uuid kOrderPeer = Uuid::parse("aaaaaaaa-0000-4000-8000-00000000000a").value();
const Uuid kOrderOther = Uuid::parse("bbbbbbbb-0000-4000-8000-00000000000b").value();

// A send that is never run here: the order is what is tested.
PeerFrameOrder::Send unrunSend() {
  return []() -> boost::asio::awaitable<void> { co_return; };
}

// Takes everything that waits for peer, which ends its drain; how many there were.
std::size_t drainedSends(PeerFrameOrder& order, const Uuid& peer) {
  std::size_t n = 0;
  while (order.next(peer)) ++n;
  return n;
}

TEST(PeerFrameOrder, OneDrainAPeerTakesWhatWaitsAndEndsWhenNothingDoes) {
  PeerFrameOrder order;
  EXPECT_EQ(order.push(kOrderPeer, 10, unrunSend()), Pushed::start_drain);
  EXPECT_EQ(order.push(kOrderPeer, 10, unrunSend()), Pushed::queued);
  EXPECT_EQ(order.push(kOrderOther, 10, unrunSend()), Pushed::start_drain) << "each peer has a drain of its own";
  EXPECT_EQ(drainedSends(order, kOrderPeer), 2u);
  EXPECT_EQ(order.push(kOrderPeer, 10, unrunSend()), Pushed::start_drain) << "the ended drain starts again";
  EXPECT_EQ(drainedSends(order, kOrderPeer), 1u);
  EXPECT_EQ(drainedSends(order, kOrderOther), 1u);
  // A drain that ends early drops what waits: the next push starts a new one.
  EXPECT_EQ(order.push(kOrderPeer, 10, unrunSend()), Pushed::start_drain);
  EXPECT_EQ(order.push(kOrderPeer, 10, unrunSend()), Pushed::queued);
  order.forget(kOrderPeer);
  EXPECT_EQ(order.push(kOrderPeer, 10, unrunSend()), Pushed::start_drain);
  EXPECT_EQ(drainedSends(order, kOrderPeer), 1u);
}

// At the node's end what still waits is dropped, with what it holds (the node's state, in the node).
TEST(PeerFrameOrder, ForgettingAllDropsWhatTheWaitingSendsHold) {
  PeerFrameOrder order;
  auto held = std::make_shared<int>(0);
  const std::weak_ptr<int> watch = held;
  for (const Uuid& peer : {kOrderPeer, kOrderOther}) {
    order.push(peer, 10, [held]() -> boost::asio::awaitable<void> { co_return; });
  }
  held.reset();
  ASSERT_FALSE(watch.expired());
  order.forget_all();
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(order.push(kOrderPeer, 10, unrunSend()), Pushed::start_drain) << "a later push starts a drain";
}

TEST(PeerFrameOrder, WhatWaitsIsBoundedAndAFrameThatFindsNothingWaitingIsTaken) {
  struct Case {
    const char* what;
    std::uint64_t first;
    std::uint64_t each;
    std::size_t accepted;  // after the first
  };
  const Case cases[] = {
      {"by count", 1, 1, PeerFrameOrder::kMaxWaiting - 1},
      {"by bytes", 1, PeerFrameOrder::kMaxWaitingBytes / 4, 3},
      {"a first frame past the byte bound", PeerFrameOrder::kMaxWaitingBytes * 2, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PeerFrameOrder order;
      EXPECT_EQ(order.push(kOrderPeer, c.first, unrunSend()), Pushed::start_drain);
    std::size_t accepted = 0;
    while (order.push(kOrderPeer, c.each, unrunSend()) == Pushed::queued) ++accepted;
    EXPECT_EQ(accepted, c.accepted);
    EXPECT_EQ(order.push(kOrderOther, c.first, unrunSend()), Pushed::start_drain) << "another peer is not held up";
    // Taking one makes room for one.
    ASSERT_TRUE(order.next(kOrderPeer));
    EXPECT_EQ(order.push(kOrderPeer, c.first == 1 ? c.each : 1, unrunSend()), Pushed::queued);
    EXPECT_EQ(drainedSends(order, kOrderPeer), accepted + 1);
  }
}

}  // namespace
}  // namespace zv::node
