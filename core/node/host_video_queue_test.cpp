// The host's video queue: which frames it keeps, and the bit-rate and keyframe reaction to an overflowing queue,
// raised before the push returns.
#include "core/node/host_video_queue.hpp"

#include <gtest/gtest.h>

#include "core/node/session_test_support.hpp"

namespace zv::node {
namespace {

using namespace std::chrono_literals;
using testing::SessionFixture;
using testing::SlotCall;
using Taken = HostVideoQueue::Taken;

VideoFrame frame(bool keyframe = false, std::size_t size = 4) {
  VideoFrame f;
  f.data.assign(size, 0x26);
  f.keyframe = keyframe;
  f.frame_kind = 1;
  return f;
}

constexpr HostVideoQueue::Gate kDirect{true, false, false, false};
constexpr HostVideoQueue::Gate kRelayed{true, false, false, true};

class HostVideoQueueTest : public ::testing::Test {
 protected:
  testing::Recorder recorder_;
  std::shared_ptr<runtime::ManualClock> clock_ = std::make_shared<runtime::ManualClock>();
  HostVideoQueue queue_{bridge_callback(recorder_.table()), clock_};
};

TEST_F(HostVideoQueueTest, KeepsFramesOnlyWhileTheSessionTakesThem) {
  struct Case {
    const char* name;
    VideoFrame frame;
    HostVideoQueue::Gate gate;
    Taken want;
  } cases[] = {
      {"empty", frame(false, 0), kDirect, Taken::empty},
      {"media not ready", frame(), {false, false, false, false}, Taken::not_taking},
      {"closed", frame(), {true, true, false, false}, Taken::not_taking},
      {"viewer in the background", frame(), {true, false, true, false}, Taken::not_taking},
      {"ready", frame(), kDirect, Taken::queued},
  };
  for (auto& c : cases) EXPECT_EQ(queue_.push(std::move(c.frame), c.gate), c.want) << c.name;
  // Every frame was numbered, kept or not.
  EXPECT_EQ(queue_.pop()->frame_id, 4u);
  EXPECT_FALSE(queue_.pop());
  EXPECT_TRUE(recorder_.calls().empty());
}

TEST_F(HostVideoQueueTest, OverflowLowersTheTargetThenAsksForAKeyframeAtMostEveryGap) {
  queue_.set_bitrate(8000, 1000);
  for (std::size_t i = 0; i < HostVideoQueue::kMaxQueuedDirect; ++i)
    EXPECT_EQ(queue_.push(frame(), kDirect), Taken::queued);
  EXPECT_EQ(queue_.push(frame(), kDirect), Taken::dropped_full);
  // Raised before push returned, rate first.
  EXPECT_EQ(recorder_.calls(), (std::vector<SlotCall>{{15, "6000|0"}, {14, ""}}));
  EXPECT_EQ(queue_.push(frame(), kDirect), Taken::dropped_full);
  clock_->advance(1499ms);
  EXPECT_EQ(queue_.push(frame(), kDirect), Taken::dropped_full);
  EXPECT_EQ(recorder_.calls().size(), 2u) << "within 1500 ms of the last reaction";
  clock_->advance(1ms);
  EXPECT_EQ(queue_.push(frame(), kDirect), Taken::dropped_full);
  EXPECT_EQ(recorder_.calls(), (std::vector<SlotCall>{{15, "6000|0"}, {14, ""}, {15, "4500|0"}, {14, ""}}));
  EXPECT_EQ(queue_.target_kbps(), 4500u);

  // A keyframe clears the queue and is kept; the ids keep counting the dropped frames.
  EXPECT_EQ(queue_.push(frame(true), kDirect), Taken::queued);
  EXPECT_EQ(queue_.size(), 1u);
  const auto key = queue_.pop();
  EXPECT_TRUE(key->frame.keyframe);
  EXPECT_EQ(key->frame_id, HostVideoQueue::kMaxQueuedDirect + 4);
}

TEST_F(HostVideoQueueTest, RelayedRouteHasTheSmallerQueueAndTheFloorHoldsTheRate) {
  queue_.set_bitrate(1000, 900);
  for (std::size_t i = 0; i < HostVideoQueue::kMaxQueuedRelayed; ++i) {
    EXPECT_EQ(queue_.push(frame(), kRelayed), Taken::queued);
  }
  EXPECT_EQ(queue_.push(frame(), kRelayed), Taken::dropped_full);
  clock_->advance(HostVideoQueue::kReactionGap);
  EXPECT_EQ(queue_.push(frame(), kRelayed), Taken::dropped_full);
  // 750 is below the floor: 900 once, then the rate cannot fall further and only the keyframe is asked for.
  EXPECT_EQ(recorder_.calls(), (std::vector<SlotCall>{{15, "900|1"}, {14, ""}, {14, ""}}));
}

class HostMediaPushTest : public SessionFixture {};

TEST_F(HostMediaPushTest, PushingIntoAFullQueueRaisesBothSlotsBeforeTheCallReturns) {
  auto session = std::make_shared<testing::FakeHostSession>(Uuid::new_v4(), Uuid::new_v4());
  session->video_queue = std::make_shared<HostVideoQueue>(state().events, clock_);
  session->video_queue->set_bitrate(4000, 500);
  state().host_session.replace(session);
  const std::uint8_t au[] = {0, 0, 0, 1, 0x02, 0x01};
  for (std::size_t i = 0; i <= HostVideoQueue::kMaxQueuedDirect; ++i) {
    zv_host_push_video_frame(handle_, au, sizeof au, 1280, 720, i, 0, 0, 1);
  }
  EXPECT_EQ(reports(), (std::vector<SlotCall>{{15, "3000|0"}, {14, ""}}));
}

}  // namespace
}  // namespace zv::node
