// Texts across the C interface, version texts, server addresses and device-record equality.
#include <string>

#include <gtest/gtest.h>

#include "app/bridge/app_version.hpp"
#include "app/bridge/c_text.hpp"
#include "app/bridge/remote_device_model.hpp"
#include "app/bridge/server_address.hpp"
#include "app/support/json.hpp"

namespace zv::app::bridge {
namespace {

std::string seenByCore(const char* text) { return text; }  // what a core function reads of its argument

TEST(CText, EveryTextOfACallIsValidDuringItAndStopsAtANul) {
  auto both = [](const char* a, const char* b) { return seenByCore(a) + "|" + seenByCore(b); };
  EXPECT_EQ(both(CText(QString("first")), CText(QString::fromUtf8("第二"))), "first|第二");
  EXPECT_EQ(seenByCore(CText(QString("cut") + QChar(0) + QString("off"))), "cut");
  EXPECT_EQ(seenByCore(CText(QString())), "");
  EXPECT_EQ(fromCore(nullptr, u"Remote"), "Remote");
  EXPECT_EQ(fromCore("名前", u"Remote"), QString::fromUtf8("名前"));
}

TEST(ZVAppVersion, FormsItsTextsFromTheBundleValues) {
  struct Case {
    BundleVersion bundle;
    const char* reported;
    const char* tag;
    const char* detailed;
  };
  const Case cases[] = {
      {{"1.2.3", "45"}, "1.2.3 (45)", "v1.2.3 (45)", "v1.2.3 (Build 45)"},
      {{" v2.0 \n", " 7 "}, "v2.0 (7)", "v2.0 (7)", "v2.0 (Build 7)"},
      {{"V3", "8"}, "V3 (8)", "vV3 (8)", "vV3 (Build 8)"},  // only a lower-case v counts
      {{"   ", ""}, "1.0 (1)", "v1.0 (1)", "v1.0 (Build 1)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ZVAppVersion::reportedString(c.bundle), c.reported);
    EXPECT_EQ(ZVAppVersion::tag(c.bundle), c.tag);
    EXPECT_EQ(ZVAppVersion::detailedLabel(c.bundle), c.detailed);
  }
  EXPECT_FALSE(ZVAppVersion::shortVersion().isEmpty());
}

TEST(AuthBaseURLCandidates, TrimsAndTriesHttpsTwice) {
  EXPECT_EQ(authBaseURLCandidates("  HTTPS://zv.example///  "),
            (QStringList{"HTTPS://zv.example", "HTTPS://zv.example"}));
  EXPECT_EQ(authBaseURLCandidates("http://127.0.0.1:8787/"), QStringList{"http://127.0.0.1:8787"});
  EXPECT_EQ(authBaseURLCandidates("///"), QStringList{});
  EXPECT_EQ(authBaseURLCandidates("   "), QStringList{});
}

TEST(RemoteDeviceModel, DecodesAndComparesEveryField) {
  const char* text =
      R"({"device_id":"d1","device_name":"Desk","platform":"Linux","role":"both","os_version":"12",
          "online":true,"busy":false,"privacy_mode_active":false,"screen_width":1920,"screen_height":1080,
          "max_fps":60,"last_seen_unix":1700000000,"hardware_model":null})";
  auto a = support::json::decode<RemoteDeviceModel>(QByteArray(text));
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->isDesktop());
  EXPECT_TRUE(a->isControllableHost());
  auto b = *a;
  EXPECT_EQ(*a, b);
  b.hardware_model = QString();  // empty, not absent
  EXPECT_NE(*a, b);
  b = *a;
  b.last_seen_unix += 1;
  EXPECT_NE(*a, b);
  b = *a;
  b.role = "CLIENT";
  b.platform = "ios";
  EXPECT_FALSE(b.isControllableHost());
  EXPECT_FALSE(b.isDesktop());
  EXPECT_FALSE(support::json::decode<RemoteDeviceModel>(QByteArray(R"({"device_id":"d1"})")));
}

TEST(RemoteDeviceModel, EncodesTheRequiredFieldsInOrderAndOnlyThePresentOptionalOnes) {
  RemoteDeviceModel d{"d1", "Desk", "linux", "both", "12", true, false, true, 2560, 1440, 60, -1, {}, {}, {}, {}, {}, {}};
  const auto plain = d.toJson();
  std::vector<std::string> keys;
  for (const auto& member : plain) keys.emplace_back(member.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"device_id", "device_name", "platform", "role", "os_version", "online",
                                            "busy", "privacy_mode_active", "screen_width", "screen_height",
                                            "max_fps", "last_seen_unix"}));
  d.identity_pubkey = "pk";
  d.app_version = "";
  d.hardware_model = "Mac mini (2023)";
  d.hardware_identifier = "Mac14,3";
  d.chip_name = "Apple M2";
  d.os_build = "23F79";
  const QByteArray text = support::json::serialize(d.toJson());
  EXPECT_EQ(support::json::decode<RemoteDeviceModel>(text), d) << text.constData();
  EXPECT_EQ(support::json::decode<RemoteDeviceModel>(support::json::serialize(plain))->os_build, std::nullopt);
}

}  // namespace
}  // namespace zv::app::bridge
