// The early-signal store's bounds and hand-over, and the recent-peer memory behind fast reconnects.
#include "core/node/early_signal_store.hpp"

#include <gtest/gtest.h>

#include "core/node/recent_peer.hpp"

namespace zv::node {
namespace {

using namespace std::chrono_literals;
using TimePoint = EarlySignalStore::TimePoint;

const TimePoint kStart{std::chrono::hours(1)};

Uuid id(int n) {
  char text[37];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
  return Uuid::parse(text).value();
}

IceCandidateRecord candidate(const std::string& text) { return {text, std::string("0"), std::uint16_t{0}}; }

TEST(EarlySignalStore, TakeHandsOverWhatThePeerSentInOrderAndDropsTheRest) {
  EarlySignalStore store;
  const Uuid session = id(1), peer = id(100), other = id(200);
  EXPECT_TRUE(store.add_candidate(session, peer, candidate("c1"), kStart));
  EXPECT_TRUE(store.set_answer(session, peer, "first answer", kStart));
  EXPECT_TRUE(store.add_candidate(session, other, candidate("foreign"), kStart));
  EXPECT_TRUE(store.add_candidate(session, peer, candidate("c2"), kStart));
  EXPECT_TRUE(store.set_answer(session, peer, "second answer", kStart));
  EXPECT_TRUE(store.set_offer(id(2), peer, "offer of another session", kStart));

  auto taken = store.take(session, peer);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->candidates, (std::vector<IceCandidateRecord>{candidate("c1"), candidate("c2")}));
  EXPECT_EQ(taken->answer, "second answer");
  EXPECT_FALSE(taken->offer);
  EXPECT_EQ(store.size(), 1u) << "the other sender's entry for the session went with it";
  EXPECT_FALSE(store.take(session, peer));
  EXPECT_FALSE(store.take(id(2), other)) << "kept only for its own sender";
  EXPECT_EQ(store.size(), 0u);
}

TEST(EarlySignalStore, BoundsByEntryCountSenderAgeAndCandidates) {
  EarlySignalStore store;
  const Uuid flooder = id(900);
  // One sender fills only its own share: its oldest entry gives way to its newest.
  for (int s = 0; s < 10; ++s) {
    EXPECT_TRUE(store.add_candidate(id(s), flooder, candidate("x"), kStart + std::chrono::milliseconds(s)));
  }
  EXPECT_EQ(store.size(), EarlySignalStore::kMaxEntriesPerSender);
  EXPECT_FALSE(store.take(id(0), flooder));
  EXPECT_TRUE(store.take(id(9), flooder));

  // Many senders fill the store; a newcomer is refused and nobody's signals are dropped for it.
  EarlySignalStore full;
  for (int s = 0; s < static_cast<int>(EarlySignalStore::kMaxEntries); ++s) {
    EXPECT_TRUE(full.set_offer(id(s), id(100 + s), "offer", kStart));
  }
  EXPECT_FALSE(full.add_candidate(id(50), id(999), candidate("late"), kStart + 1s));
  EXPECT_FALSE(full.set_answer(id(50), id(999), "late", kStart + 1s));
  EXPECT_EQ(full.size(), EarlySignalStore::kMaxEntries);
  EXPECT_TRUE(full.add_candidate(id(0), id(100), candidate("own entry"), kStart + 1s)) << "an existing entry grows";
  // Expired entries make room.
  EXPECT_TRUE(full.add_candidate(id(50), id(999), candidate("later"), kStart + EarlySignalStore::kMaxAge));
  EXPECT_EQ(full.size(), 1u);

  // An entry holds a bounded number of candidates.
  EarlySignalStore one;
  for (std::size_t i = 0; i < EarlySignalStore::kMaxCandidatesPerEntry; ++i) {
    EXPECT_TRUE(one.add_candidate(id(1), id(2), candidate("c"), kStart));
  }
  EXPECT_FALSE(one.add_candidate(id(1), id(2), candidate("one too many"), kStart));
  EXPECT_TRUE(one.set_answer(id(1), id(2), "answer", kStart)) << "the SDP still has its place";
  EXPECT_EQ(one.take(id(1), id(2))->candidates.size(), EarlySignalStore::kMaxCandidatesPerEntry);
}

TEST(RecentPeer, FastReconnectOnlyForTheSamePeerWithinTwentyFiveSeconds) {
  struct Case {
    const char* name;
    int first_peer;
    std::chrono::milliseconds later;
    int second_peer;
    bool fast;
  } cases[] = {
      {"same peer after 10 s", 1, 10s, 1, true},  {"same peer after 24.999 s", 1, 24999ms, 1, true},
      {"same peer after 25 s", 1, 25s, 1, false}, {"same peer after 30 s", 1, 30s, 1, false},
      {"another peer", 1, 1s, 2, false},
  };
  for (const auto& c : cases) {
    RecentPeer recent;
    EXPECT_FALSE(recent.note(id(c.first_peer), kStart)) << c.name << ": nothing remembered yet";
    EXPECT_EQ(recent.note(id(c.second_peer), kStart + c.later), c.fast) << c.name;
    EXPECT_EQ(recent.last()->first, id(c.second_peer)) << c.name << ": the newest peer is remembered";
  }
  // A different peer in between resets the memory to that peer.
  RecentPeer recent;
  recent.note(id(1), kStart);
  recent.note(id(2), kStart + 1s);
  EXPECT_FALSE(recent.note(id(1), kStart + 2s));
}

}  // namespace
}  // namespace zv::node
