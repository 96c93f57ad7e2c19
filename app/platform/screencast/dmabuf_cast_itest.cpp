// A screen cast whose producer offers only DMA-BUF buffers, against PipeWire and WirePlumber of the test's own: the
// capture reads their picture, damage and cursor through a mapping, and refuses a layout only a GPU can read.
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "app/platform/screencast/dmabuf_plane.hpp"
#include "app/platform/screencast/pipewire_video_stream.hpp"
#include "app/platform/testing/cast_producer_test_support.hpp"
#include "app/platform/testing/frame_log_test_support.hpp"
#include "app/platform/testing/pipewire_session_test_support.hpp"
#include "app/platform/testing/private_bus_test_support.hpp"
#include "app/platform/testing/xvfb_test_support.hpp"

namespace zv::app::platform {
namespace {

using testing::FrameLog;
using testing::lumaOf;
using testing::TestCastProducer;
using testing::waitFor;

constexpr std::uint32_t kFirstColour = 0x00ff00, kSecondColour = 0xff0000;  // green, then red
constexpr int kCastWidth = 320, kCastHeight = 240;
// A tiled layout of one GPU maker's (a vendor code in the top byte, a layout below it).
constexpr std::uint64_t kTiled = (std::uint64_t{1} << 56) | 1;

int lumaAtPixel(const I420Picture& p, int x, int y) { return p.y()[y * p.strideY() + x]; }
// How long the session manager may take to link a new stream on a loaded machine.
constexpr int kLinkedMs = 60000;

// The graph's links, for a failure's message.
std::string links() { return testing::outputOf("pw-cli ls Link 2>&1"); }

class DmaBufCast : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char folder[] = "/tmp/zv-dmabuf-XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    folder_ = new std::string(folder);
    const std::string runtime = *folder_ + "/run";
    std::filesystem::create_directories(runtime);
    chmod(runtime.c_str(), 0700);
    bus_ = new testing::PrivateBus("session");
    setenv("PIPEWIRE_RUNTIME_DIR", runtime.c_str(), 1);
    pipewire_ = new testing::PipeWireSession({"XDG_RUNTIME_DIR=" + runtime, "HOME=" + *folder_,
                                              "DBUS_SESSION_BUS_ADDRESS=" + bus_->address(),
                                              "PIPEWIRE_RUNTIME_DIR=" + runtime, "DISPLAY=", "WAYLAND_DISPLAY="},
                                             runtime, *folder_);
  }
  static void TearDownTestSuite() {
    delete pipewire_;
    delete bus_;
    unsetenv("PIPEWIRE_RUNTIME_DIR");
    std::filesystem::remove_all(*folder_);
    delete folder_;
  }
  void SetUp() override { ASSERT_TRUE(pipewire_->started()) << "PipeWire did not start; its log is in " << *folder_; }

  static std::string* folder_;
  static testing::PrivateBus* bus_;
  static testing::PipeWireSession* pipewire_;
};
std::string* DmaBufCast::folder_ = nullptr;
testing::PrivateBus* DmaBufCast::bus_ = nullptr;
testing::PipeWireSession* DmaBufCast::pipewire_ = nullptr;

TEST_F(DmaBufCast, ThePictureItsDamageAndTheCursorAreReadThroughAMapping) {
  struct Case {
    const char* what;
    std::vector<std::uint64_t> offered;  // the producer's modifiers, its preferred first
    std::uint64_t used;
  };
  const Case cases[] = {
      {"linear", {kModifierLinear}, kModifierLinear},
      {"implicit", {kModifierImplicit}, kModifierImplicit},
      {"a tiled one preferred, the implicit one shared", {kTiled, kModifierImplicit}, kModifierImplicit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestCastProducer producer(kCastWidth, kCastHeight, c.offered);
    producer.show({kFirstColour, kFirstColour, {}, CaptureRect{10, 20, 0, 0}});
    const auto node = producer.node();
    ASSERT_NE(node, 0u);
    auto cursor = std::make_shared<CastCursor>();
    FrameLog frames;
    auto stream = PipeWireVideoStream::open({.node = node, .config = {kCastWidth, kCastHeight, 30}, .cursor = cursor},
                                            frames.handlers());
    ASSERT_TRUE(stream) << stream.error();
    const auto first = frames.completeAfter(0, kLinkedMs);
    ASSERT_TRUE(first) << frames.describe() << " " << frames.stopped().value_or("") << "\n" << links();
    EXPECT_EQ(producer.modifier(), c.used);
    EXPECT_NEAR(lumaAtPixel(*first->picture, kCastWidth / 2, kCastHeight / 4), lumaOf(kFirstColour), 2);
    EXPECT_NEAR(lumaAtPixel(*first->picture, kCastWidth / 2, kCastHeight * 3 / 4), lumaOf(kFirstColour), 2);
    EXPECT_TRUE(waitFor([&] { return cursor->known && cursor->x == 10 && cursor->y == 20; }));

    // From here each buffer says only the upper half changed, the picture still green; the cursor at 30,40 marks
    // these buffers. Once one of them made a picture, no earlier buffer's damage is left to convert.
    const std::vector<CaptureRect> upperHalf{{0, 0, kCastWidth, kCastHeight / 2}};
    producer.show({kFirstColour, kFirstColour, upperHalf, CaptureRect{30, 40, 0, 0}});
    ASSERT_TRUE(waitFor([&] { return cursor->known && cursor->x == 30 && cursor->y == 40; }));
    ASSERT_TRUE(frames.completeAfter(frames.all().size())) << frames.describe();
    // Every pixel turns red (the second colour), still said of the upper half only: the lower half keeps its green.
    const auto before = frames.all().size();
    producer.show({kSecondColour, kSecondColour, upperHalf, std::nullopt});
    ASSERT_TRUE(waitFor([&] {
      const auto all = frames.all();
      return std::any_of(all.begin() + static_cast<std::ptrdiff_t>(before), all.end(), [](const CapturedFrame& f) {
        return f.status == FrameStatus::Complete && std::abs(lumaAtPixel(*f.picture, kCastWidth / 2, 0) - lumaOf(kSecondColour)) <= 2;
      });
    })) << frames.describe();
    const auto all = frames.all();
    for (std::size_t i = before; i < all.size(); ++i) {
      if (all[i].status != FrameStatus::Complete) continue;
      EXPECT_NEAR(lumaAtPixel(*all[i].picture, kCastWidth / 2, kCastHeight - 1), lumaOf(kFirstColour), 2) << "frame " << i;
    }
    EXPECT_TRUE(waitFor([&] { return !cursor->known; }));
    EXPECT_FALSE(frames.stopped());
  }
}

TEST_F(DmaBufCast, ALayoutOnlyAGpuCanReadEndsTheStreamWithWhy) {
  TestCastProducer producer(kCastWidth, kCastHeight, {kTiled});
  producer.show({kFirstColour, kFirstColour, {}, std::nullopt});
  const auto node = producer.node();
  ASSERT_NE(node, 0u);
  FrameLog frames;
  auto stream = PipeWireVideoStream::open({.node = node, .config = {kCastWidth, kCastHeight, 30}, .cursor = {}}, frames.handlers());
  ASSERT_TRUE(stream) << stream.error();
  ASSERT_TRUE(waitFor([&] { return frames.stopped().has_value(); }, kLinkedMs)) << frames.describe() << "\n" << links();
  EXPECT_NE(frames.stopped()->find("GPU"), std::string::npos) << *frames.stopped();
  const auto all = frames.all();
  EXPECT_TRUE(std::none_of(all.begin(), all.end(), [](const CapturedFrame& f) { return f.status == FrameStatus::Complete; }));
}

}  // namespace
}  // namespace zv::app::platform
