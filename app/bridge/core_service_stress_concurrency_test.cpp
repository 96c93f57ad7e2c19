// Four core threads raise every slot while services live, work and are destroyed: destroying the node first
// means no slot runs afterwards, so nothing touches freed state (run under ASan and TSan).
#include <gtest/gtest.h>

#include "app/fake_core/service_fixture.hpp"

namespace zv::app::bridge::testing {
namespace {

using support::testing::eventually;

TEST(CoreServiceStress, EverySlotFromFourThreadsWhileTheServiceIsDestroyed) {
  for (int round = 0; round < 5; ++round) {
    ServiceParts parts;
    auto delegate = std::make_shared<RecordingHostDelegate>();
    auto service = std::make_unique<ZVCoreService>(parts.environment());
    service->setHostDelegate(delegate);
    service->setActiveWsTask(std::make_shared<platform::FakeWebSocketTask>());
    const ZvNodeHandle node = service->handle();
    ASSERT_EQ(node, fakecore::lastNode()) << "the fake core must be the one linked";
    fakecore::startStorm(node, 4);
    // Let the main thread work through what the storm posts for a while, then destroy mid-storm.
    const auto target = fakecore::stormCalls(node) + 23 * 200;
    ASSERT_TRUE(eventually([&] { return fakecore::stormCalls(node) >= target; }));
    service.reset();
    support::testing::settle();
    // Nothing reaches the delegate any more: the node's threads are gone.
    const auto seen = delegate->log.entries().size();
    support::testing::settle();
    EXPECT_EQ(delegate->log.entries().size(), seen);
    EXPECT_GT(seen, 0u);
  }
}

}  // namespace
}  // namespace zv::app::bridge::testing
