// The start of an instance: the first one runs; a later one hands every address over and ends, or fails when
// the running instance does not take one.
#include "app/platform/url_scheme/instance_start.hpp"

#include <gtest/gtest.h>

#include "app/platform/url_scheme/fake_url_relay.hpp"
#include "app/support/testing.hpp"

namespace zv::app::platform {
namespace {

using support::testing::await;

TEST(InstanceStart, TheFirstRunsALaterOneHandsOverAndEnds) {
  const QList<QUrl> addresses{QUrl("zvremote://auth/apple?code=1"), QUrl("zvremote://auth/apple?code=2")};
  FakeUrlRelay first;
  EXPECT_EQ(await(startInstance(first, addresses)), InstanceStart::run);
  EXPECT_TRUE(first.handedOver.empty()) << "the first instance takes its own addresses itself";

  FakeUrlRelay later;
  later.claim = UrlRelay::Claim::otherInstanceRuns;
  EXPECT_EQ(await(startInstance(later, addresses)), InstanceStart::handedOver);
  EXPECT_EQ(later.handedOver, std::vector<QUrl>(addresses.begin(), addresses.end()));

  later.takes = false;
  const auto refused = await(startInstance(later, addresses));
  ASSERT_FALSE(refused.has_value());
  EXPECT_FALSE(refused.error().contains("code=")) << "the address is not shown";

  FakeUrlRelay broken;
  broken.claim = std::unexpected(QStringLiteral("unsafe directory"));
  EXPECT_EQ(await(startInstance(broken, addresses)).error(), "unsafe directory");
}

}  // namespace
}  // namespace zv::app::platform
