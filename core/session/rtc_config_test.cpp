#include "core/session/rtc_config.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zv::rtc_session {
namespace {

using ::testing::ElementsAre;
using ::testing::Optional;

messages::TurnCredentials creds(std::vector<std::string> urls, std::string user = "u", std::string pass = "p") {
  return {std::move(urls), std::move(user), std::move(pass), 600};
}

// The fallback a deployment might build in; the tests never send to it.
const std::vector<std::string> kDefaults{"stun:198.51.100.1:3478", "stun:198.51.100.2:3478"};

rtc::Configuration defaults() { return {{rtc::IceServer{kDefaults, "", ""}}}; }

TEST(RtcConfig, SplitsTurnByTransportAndDropsStunThatIsAlsoTurn) {
  StunOverrideList overrides;
  const auto config = build_rtc_config(creds({" stun:8.8.4.4:3478", "turn:8.8.4.4:3478", "turn:8.8.4.4:443?transport=tcp",
                                              "turns:9.9.9.9:443", "TURN:8.8.4.4:3478"}), kDefaults, overrides);
  EXPECT_EQ(config, (rtc::Configuration{{rtc::IceServer{
                        {"turn:8.8.4.4:3478", "turn:8.8.4.4:443?transport=tcp", "turns:9.9.9.9:443"}, "u", "p"}}}));
  EXPECT_THAT(overrides.get(), Optional(ElementsAre("stun:8.8.4.4:3478")));
}

TEST(RtcConfig, KeepsOnlyPublicStunLiteralsOnce) {
  StunOverrideList overrides;
  const auto config = build_rtc_config(creds({"STUN:1.1.1.1", "stun:1.1.1.1:3478", "stun:stun.example.net:3478",
                                              "stun:192.168.1.1:3478", "stun:[2409:8a00::1]:3478",
                                              "stuns:1.0.0.1:5349", "http://1.0.0.1", "", "stun:1.0.0.1:0"},
                                             "", ""), kDefaults, overrides);
  EXPECT_EQ(config, (rtc::Configuration{{rtc::IceServer{{"stun:1.1.1.1:3478", "stun:[2409:8a00::1]:3478"}, "", ""}}}));
  EXPECT_THAT(overrides.get(), Optional(ElementsAre("stun:1.1.1.1:3478", "stun:[2409:8a00::1]:3478")));
}

TEST(RtcConfig, FallsBackToStunOnly) {
  struct Case {
    const char* what;
    messages::TurnCredentials turn;
    std::optional<std::vector<std::string>> override_after;
  };
  const Case cases[] = {
      {"empty urls", creds({}), std::nullopt},
      {"TURN without credential: its public UDP host becomes the override",
       creds({"turn:8.8.8.8:3478", "turn:relay.example.net", "turn:10.0.0.1:3478", "turns:9.9.9.9"}, "u", ""),
       std::vector<std::string>{"stun:8.8.8.8:3478"}},
      {"TURN without user name", creds({"turn:[2409:8a00::2]:3479?transport=udp"}, "", "p"),
       std::vector<std::string>{"stun:[2409:8a00::2]:3479"}},
      {"only private or named hosts", creds({"stun:10.1.1.1", "stun:example.net"}), std::nullopt},
  };
  for (const Case& c : cases) {
    StunOverrideList overrides;
    const auto config = build_rtc_config(c.turn, kDefaults, overrides);
    EXPECT_EQ(overrides.get(), c.override_after) << c.what;
    const rtc::Configuration expected =
        c.override_after ? rtc::Configuration{{rtc::IceServer{*c.override_after, "", ""}}} : defaults();
    EXPECT_EQ(config, expected) << c.what;
  }
}

TEST(RtcConfig, OverrideKeepsTheFirstFourAndSurvivesAnEmptySession) {
  StunOverrideList overrides;
  EXPECT_EQ(build_p2p_only_rtc_config(kDefaults, overrides), defaults());
  EXPECT_FALSE(overrides.get()) << "a read does not create the list";

  (void)build_rtc_config(creds({"stun:1.1.1.1", "stun:1.0.0.1", "stun:8.8.8.8", "stun:8.8.4.4", "stun:9.9.9.9"}),
                         kDefaults, overrides);
  const rtc::Configuration four{
      {rtc::IceServer{{"stun:1.1.1.1:3478", "stun:1.0.0.1:3478", "stun:8.8.8.8:3478", "stun:8.8.4.4:3478"}, "", ""}}};
  EXPECT_EQ(build_p2p_only_rtc_config(kDefaults, overrides), four);
  EXPECT_EQ(build_rtc_config(creds({}), kDefaults, overrides), four) << "an empty list leaves the override as it was";
}

TEST(RtcConfig, WithoutDefaultsOrOverridesThereIsNoServerAtAll) {
  StunOverrideList overrides;
  EXPECT_EQ(build_p2p_only_rtc_config({}, overrides), rtc::Configuration{});
  EXPECT_EQ(build_rtc_config(creds({"stun:10.1.1.1"}), {}, overrides), rtc::Configuration{});
  (void)build_rtc_config(creds({"stun:1.1.1.1"}), {}, overrides);
  EXPECT_EQ(build_p2p_only_rtc_config({}, overrides),
            (rtc::Configuration{{rtc::IceServer{{"stun:1.1.1.1:3478"}, "", ""}}}))
      << "a server's STUN list still applies";
  EXPECT_EQ(built_in_stun_urls(), std::vector<std::string>(DEFAULT_STUN_URLS.begin(), DEFAULT_STUN_URLS.end()));
}

TEST(RtcConfig, StunEntriesComeBeforeTheTurnEntry) {
  StunOverrideList overrides;
  const auto config =
      build_rtc_config(creds({"turn:8.8.8.8", "stun:1.1.1.1:3479", "stun:8.8.8.8:3478"}), kDefaults, overrides);
  EXPECT_EQ(config, (rtc::Configuration{{rtc::IceServer{{"stun:1.1.1.1:3479"}, "", ""},
                                         rtc::IceServer{{"turn:8.8.8.8"}, "u", "p"}}}));
  EXPECT_THAT(overrides.get(), Optional(ElementsAre("stun:1.1.1.1:3479", "stun:8.8.8.8:3478")));
}

}  // namespace
}  // namespace zv::rtc_session
