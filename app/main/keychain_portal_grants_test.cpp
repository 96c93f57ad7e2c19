#include "app/main/keychain_portal_grants.hpp"

#include <thread>

#include <gtest/gtest.h>

#include "app/platform/keychain/fake_keychain.hpp"
#include "app/support/main_thread_object.hpp"
#include "app/support/testing.hpp"

namespace zv::app::shell {
namespace {

using platform::PortalGrant;
using support::testing::eventually;

const auto kCast = std::pair{QStringLiteral("com.torvik.zvremote.desktop-portal"), QStringLiteral("screencast-restore-token")};
const auto kInput =
    std::pair{QStringLiteral("com.torvik.zvremote.desktop-portal"), QStringLiteral("remote-desktop-restore-token")};

TEST(KeychainPortalGrants, TheKeptGrantsComeBackAtTheNextRunAndEveryNewTokenIsWrittenFromAnyThread) {
  platform::FakeKeychain keychain;
  keychain.items[kCast] = "token-of-an-earlier-run";
  auto grants = support::shareQObject(new KeychainPortalGrants(keychain));
  ASSERT_TRUE(eventually([&] { return grants->restoreToken(PortalGrant::screenCast) == "token-of-an-earlier-run"; }));
  EXPECT_EQ(grants->restoreToken(PortalGrant::remoteDesktop), "");

  // A session's thread keeps the next token; the keychain has it once the main thread ran.
  std::thread([&] { grants->keep(PortalGrant::remoteDesktop, "input-token"); }).join();
  EXPECT_EQ(grants->restoreToken(PortalGrant::remoteDesktop), "input-token");
  ASSERT_TRUE(eventually([&] { return keychain.items.count(kInput) && keychain.items[kInput] == "input-token"; }));

  // A refused grant is forgotten there too.
  grants->keep(PortalGrant::screenCast, {});
  ASSERT_TRUE(eventually([&] { return !keychain.items.count(kCast); }));
  EXPECT_EQ(grants->restoreToken(PortalGrant::screenCast), "");
}

}  // namespace
}  // namespace zv::app::shell
