// The start of an instance: the first one runs; a later one hands every address over and ends, or fails when
// the running instance does not take one; more addresses than the running instance holds connections at once
// all go over, in order; a relay that goes away between two hand-overs ends the start.
#include "app/platform/url_scheme/instance_start.hpp"

#include <memory>

#include <QLocalSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/platform/url_scheme/fake_url_relay.hpp"
#include "app/platform/url_scheme/local_socket_url_relay.hpp"
#include "app/support/testing.hpp"

namespace zv::app::platform {
namespace {

using support::testing::await;
using support::testing::eventually;
using support::testing::settle;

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

TEST(InstanceStart, HandsOverMoreAddressesThanTheRunningInstanceHoldsConnectionsOneAfterAnother) {
  QTemporaryDir scratch;
  const QString dir = scratch.path() + "/zvremote";
  LocalSocketUrlRelay running(dir);
  ASSERT_EQ(running.listen(), UrlRelay::Claim::listening);
  std::vector<QUrl> received;
  QObject::connect(&running, &UrlRelay::urlReceived, [&](const QUrl& url) { received.push_back(url); });
  QList<QUrl> addresses;
  for (int i = 0; i <= LocalSocketUrlRelay::kMaxConnections; ++i) {
    addresses.push_back(QUrl(QString("zvremote://auth/apple?code=%1").arg(i)));
  }
  // Held open by other senders, all places but one: only a start that waits for each hand-over gets through.
  std::vector<std::unique_ptr<QLocalSocket>> held;
  for (int i = 1; i < LocalSocketUrlRelay::kMaxConnections; ++i) {
    held.push_back(std::make_unique<QLocalSocket>());
    held.back()->connectToServer(dir + "/url-handler.sock");
    ASSERT_TRUE(held.back()->waitForConnected(2000));
  }
  settle();

  LocalSocketUrlRelay later(dir);
  EXPECT_EQ(await(startInstance(later, addresses)), InstanceStart::handedOver);
  ASSERT_TRUE(eventually([&] { return received.size() == std::size_t(addresses.size()); }));
  EXPECT_EQ(received, std::vector<QUrl>(addresses.begin(), addresses.end()));

  // Gone while the first address is on its way: the next is not handed over through it.
  auto leaving = std::make_unique<LocalSocketUrlRelay>(dir);
  auto start = startInstance(*leaving, addresses);
  leaving.reset();
  const auto ended = await(std::move(start));
  ASSERT_FALSE(ended.has_value());
  EXPECT_EQ(ended.error(), "the relay went away before address 2");
}

}  // namespace
}  // namespace zv::app::platform
