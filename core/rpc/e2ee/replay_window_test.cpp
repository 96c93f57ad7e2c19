// The replay window: calls overlapping in a burst arrive far out of order and are all accepted while they stay
// within the window; one place further back, a sequence is refused, and every sequence is accepted once.
#include "core/rpc/e2ee/replay_window.hpp"

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace zv::e2ee {
namespace {

constexpr std::uint64_t W = kReplayWindow;

TEST(ReplayWindow, IsAtLeastAThousandWide) { EXPECT_GE(W, 1024u); }

TEST(ReplayWindow, ReorderingUpToTheWindowIsAcceptedAndOnePastItIsNot) {
  struct Step {
    std::uint64_t seq;
    bool accepted;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"in order", {{1, true}, {2, true}, {3, true}}},
      {"zero is never a sequence", {{0, false}, {1, true}, {0, false}}},
      {"the oldest the window holds", {{W, true}, {1, true}}},
      {"one past the window", {{W + 1, true}, {1, false}, {2, true}}},
      {"a twin, new or old", {{5, true}, {5, false}, {W + 4, true}, {W + 4, false}, {5, false}, {6, true}}},
      {"a jump past the whole window forgets everything older", {{3, true}, {3 * W, true}, {2 * W, false},
                                                                 {2 * W + 1, true}, {3 * W, false}}},
      {"a jump within the window keeps what it still covers", {{10, true}, {W + 9, true}, {10, false},
                                                               {11, true}, {W + 10, true}, {10, false}}},
      {"the window's bits are reused only for new sequences", {{1, true}, {W + 1, true}, {2 * W + 1, true},
                                                               {W + 1, false}, {W + 2, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ReplayWindow window;
    for (const Step step : c.steps) {
      EXPECT_EQ(window.may_accept(step.seq), step.accepted) << step.seq;
      EXPECT_EQ(window.record(step.seq), step.accepted) << step.seq;
    }
  }
}

TEST(ReplayWindow, ABurstShuffledWithinTheWindowIsAcceptedOnceEach) {
  // 10,000 sequences, each arriving up to W - 1 places after a later one.
  std::vector<std::uint64_t> seqs(10000);
  std::iota(seqs.begin(), seqs.end(), 1);
  std::mt19937 random(57);
  for (std::size_t block = 0; block < seqs.size(); block += W) {
    std::shuffle(seqs.begin() + block, seqs.begin() + std::min(seqs.size(), block + W), random);
  }
  ReplayWindow window;
  int refused = 0;
  for (const auto seq : seqs) refused += window.record(seq) ? 0 : 1;
  EXPECT_EQ(refused, 0);
  for (std::uint64_t seq = 10000 - W + 1; seq <= 10000; ++seq) EXPECT_FALSE(window.record(seq)) << seq;
}

}  // namespace
}  // namespace zv::e2ee
