#include "core/node/channel_requests.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/rpc/p2p_rpc/rpc_frame.hpp"
#include "core/runtime/heap_test_support.hpp"

namespace zv::node {
namespace {

using Seen = ChannelRequests::Seen;

const Uuid kPeer = *Uuid::parse("11111111-2222-4333-8444-555555555555");
const Uuid kOther = *Uuid::parse("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee");

TEST(ChannelRequests, RepeatsRunOnceAndEachPeerHasItsOwnIds) {
  ChannelRequests requests;
  const runtime::Clock::TimePoint now{};
  EXPECT_EQ(requests.arrive(kPeer, "r1", now).seen, Seen::First);
  EXPECT_EQ(requests.arrive(kPeer, "r1", now).seen, Seen::Running);
  EXPECT_EQ(requests.arrive(kOther, "r1", now).seen, Seen::First);
  requests.answer(kPeer, "r1", {true, R"({"a":1})"}, now);
  const auto again = requests.arrive(kPeer, "r1", now);
  ASSERT_EQ(again.seen, Seen::Answered);
  EXPECT_EQ(again.reply->p, R"({"a":1})");
  EXPECT_EQ(requests.arrive(kOther, "r1", now).seen, Seen::Running);  // the other peer's call is still its own
}

// What a peer can make the node keep: its ids while they run and its answers after, bounded whatever the peer
// sends (the heap is measured, not the structure's own count).
TEST(ChannelRequests, APeersRequestsHoldBoundedMemory) {
  struct Case {
    const char* name;
    std::size_t id_bytes;
    std::size_t reply_bytes;  // 0: the requests stay running
    std::int64_t bound;
  };
  const Case cases[] = {
      {"running requests with huge ids", 1 << 20, 0, 1 << 20},
      {"running requests with the longest ids", p2p_rpc::kMaxRequestIdBytes, 0, 1 << 20},
      {"answered requests with large replies", 36, e2ee::AnsweredRequests::kMaxKeptPayload,
       static_cast<std::int64_t>(e2ee::AnsweredRequests::kMaxBytesPerPeer) + (1 << 20)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::int64_t before = runtime::testing::heap_in_use();
    {
      ChannelRequests requests;
      const runtime::Clock::TimePoint now{};
      for (int i = 0; i < 200; ++i) {
        std::string id = std::to_string(i);
        id.resize(c.id_bytes, 'x');
        requests.arrive(kPeer, id, now);
        if (c.reply_bytes > 0) requests.answer(kPeer, id, {true, std::string(c.reply_bytes, 'p')}, now);
      }
      EXPECT_LE(runtime::testing::heap_in_use() - before, c.bound);
    }
  }
}

}  // namespace
}  // namespace zv::node
