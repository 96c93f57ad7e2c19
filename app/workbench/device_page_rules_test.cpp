// The device page's rules as tables: which devices the list shows and in which group, what each card shows, the
// header's items, the own-host status, the popovers' caps and time texts, and the power confirmation's texts.
#include "app/workbench/device_page_rules.hpp"

#include <gtest/gtest.h>

#include "app/workbench/quick_tools.hpp"

namespace zv::app::workbench {
namespace {

using bridge::RemoteDeviceModel;
using bridge::ZVQuickToolKind;

const QString kLocal = QStringLiteral("local-id");

RemoteDeviceModel dev(const QString& id, const QString& platform, bool online = true,
                      const QString& role = QStringLiteral("host")) {
  RemoteDeviceModel d;
  d.device_id = id;
  d.device_name = id + QStringLiteral(" name");
  d.platform = platform;
  d.role = role;
  d.online = online;
  return d;
}

LocalEntryInputs local() {
  return {.deviceId = kLocal, .hostName = QStringLiteral("atelier"), .hardware = {QStringLiteral("ThinkStation"), {}, QStringLiteral("Ryzen 9"), QStringLiteral("Debian 12"), {}},
          .signalingConnected = true, .hostCallerPresent = false, .screenWidth = 2560, .screenHeight = 1440,
          .appVersion = QStringLiteral("1.0 (1)"), .nowUnix = 1700000000};
}

std::vector<QString> ids(const std::vector<RemoteDeviceModel>& list) {
  std::vector<QString> out;
  for (const auto& d : list) out.push_back(d.device_id);
  return out;
}

std::vector<RemoteDeviceModel> many(int n) {
  static const QStringList platforms{"linux", "ios", "windows", "android", "macos"};
  std::vector<RemoteDeviceModel> out;
  for (int i = 0; i < n; ++i) out.push_back(dev(QStringLiteral("d%1").arg(i), platforms[i % platforms.size()], i % 3 != 0));
  return out;
}

TEST(DeviceListComposition, OwnEntryFirstThenTheServersOrderSplitIntoComputersAndMobiles) {
  struct Case {
    const char* name;
    std::vector<RemoteDeviceModel> server;
    std::vector<QString> computers;
    std::vector<QString> mobiles;
  };
  std::vector<QString> fiftyComputers{kLocal}, fiftyMobiles;
  for (const auto& d : many(50)) (d.isDesktop() ? fiftyComputers : fiftyMobiles).push_back(d.device_id);
  const std::vector<Case> cases = {
      {"no devices: only the own entry", {}, {kLocal}, {}},
      {"three: iPhone, Windows PC, Android",
       {dev("phone", "ios"), dev("pc", "windows"), dev("tab", "android")}, {kLocal, "pc"}, {"phone", "tab"}},
      {"the server lists this machine: no local entry, the server's place kept",
       {dev("pc", "windows"), dev(kLocal, "ios"), dev("mac", "MacOS")}, {"pc", "mac"}, {kLocal}},
      {"platform words match whole and in any case",
       {dev("a", "LINUX"), dev("b", "mac"), dev("c", "linux "), dev("d", ""), dev("e", "Windows")},
       {kLocal, "a", "e"}, {"b", "c", "d"}},
      {"fifty devices keep the server's order", many(50), fiftyComputers, fiftyMobiles},
  };
  for (const auto& c : cases) {
    const DeviceGroups g = groupDevices(composeDeviceList(c.server, local()));
    EXPECT_EQ(ids(g.computers), c.computers) << c.name;
    EXPECT_EQ(ids(g.mobiles), c.mobiles) << c.name;
  }
}

TEST(DeviceListComposition, TheLocalEntryDescribesThisMachineAndFollowsItsState) {
  LocalEntryInputs in = local();
  in.signalingConnected = false;
  in.hostCallerPresent = true;
  in.hostName = QStringLiteral("  ");
  const RemoteDeviceModel d = composeDeviceList({}, in).front();
  EXPECT_EQ(d.device_name, QStringLiteral("MacBook Pro")) << "a blank host name";
  EXPECT_EQ(d.platform, QStringLiteral("linux"));
  EXPECT_EQ(d.role, QStringLiteral("both"));
  EXPECT_EQ(d.max_fps, 60);
  EXPECT_FALSE(d.online) << "signaling is down";
  EXPECT_TRUE(d.busy) << "another device controls this machine";
  EXPECT_EQ(d.screen_width, 2560);
  EXPECT_EQ(d.last_seen_unix, 1700000000);
  EXPECT_EQ(d.app_version, QStringLiteral("1.0 (1)"));
  EXPECT_EQ(d.hardware_model, QStringLiteral("ThinkStation"));
}

TEST(DeviceCards, StateAndButtonsByLocalOnlineAndRole) {
  struct Case {
    const char* name;
    RemoteDeviceModel device;
    DeviceCard::Tag tag;
    bool showsTools;
    double opacity;
  };
  const std::vector<Case> cases = {
      {"own entry, online", dev(kLocal, "linux"), DeviceCard::Tag::local, false, 1.0},
      {"own entry, offline keeps its tag", dev(kLocal, "linux", false), DeviceCard::Tag::local, false, 0.45},
      {"online host", dev("h", "windows"), DeviceCard::Tag::online, true, 1.0},
      {"online, role both", dev("h", "macos", true, "both"), DeviceCard::Tag::online, true, 1.0},
      {"online, an unknown role still serves", dev("h", "linux", true, "relay"), DeviceCard::Tag::online, true, 1.0},
      {"online client in capitals", dev("c", "ios", true, "CLIENT"), DeviceCard::Tag::online, false, 1.0},
      {"offline host", dev("h", "linux", false), DeviceCard::Tag::offline, false, 0.45},
  };
  for (const auto& c : cases) {
    const DeviceCard card = deviceCard(c.device, kLocal, QStringLiteral("title"), {});
    EXPECT_EQ(card.tag, c.tag) << c.name;
    EXPECT_EQ(card.showsTools, c.showsTools) << c.name;
    EXPECT_EQ(card.badgeOpacity, c.opacity) << c.name;
    EXPECT_EQ(card.isOnline, c.device.online) << c.name;
  }
}

TEST(DeviceCards, TheOwnCardsCaptionTakesWhatItsRecordLacksFromThisMachine) {
  RemoteDeviceModel own = dev(kLocal, "linux");
  const bridge::ZVDeviceHardwareInfo hw{QStringLiteral("ThinkStation"), {}, QStringLiteral("Ryzen 9"), QStringLiteral("Debian 12"), {}};
  const auto ownCaption = deviceCard(own, kLocal, {}, hw).caption;
  ASSERT_TRUE(ownCaption);
  EXPECT_TRUE(ownCaption->contains(QStringLiteral("ThinkStation"))) << ownCaption->toStdString();
  RemoteDeviceModel other = dev("other", "linux");
  const auto otherCaption = deviceCard(other, kLocal, {}, hw).caption;
  EXPECT_FALSE(otherCaption && otherCaption->contains(QStringLiteral("ThinkStation"))) << "only the own card";
}

TEST(HeaderItems, RoundTripBadgeUpdateAndLock) {
  struct Rtt {
    bool connected;
    std::uint32_t rtt;
    std::optional<QString> text;
  };
  for (const Rtt& c : std::vector<Rtt>{{true, 0, std::nullopt},
                                       {false, 37, std::nullopt},
                                       {true, 23, QStringLiteral("23 ms")},
                                       {true, 4294967295u, QStringLiteral("4294967295 ms")}}) {
    EXPECT_EQ(roundTripText(c.connected, c.rtt), c.text) << c.rtt;
  }
  struct Badge {
    int unread;
    std::optional<QString> text;
  };
  for (const Badge& c : std::vector<Badge>{{0, std::nullopt}, {1, QStringLiteral("1")}, {250, QStringLiteral("250")}}) {
    EXPECT_EQ(unreadBadgeText(c.unread), c.text) << c.unread;
  }
  struct Update {
    std::optional<KnownUpdate> offer;
    QString text;
  };
  for (const Update& c : std::vector<Update>{
           {std::nullopt, QStringLiteral("检查更新...")},
           {KnownUpdate{"1.4", "9"}, QStringLiteral("发现新版本 v1.4 (9) — 前往更新")},
           {KnownUpdate{"2.1.0", "57"}, QStringLiteral("发现新版本 v2.1.0 (57) — 前往更新")},
           {KnownUpdate{"v2.1.0", "57"}, QStringLiteral("发现新版本 v2.1.0 (57) — 前往更新")}}) {
    EXPECT_EQ(updateMenuItemText(c.offer), c.text);
  }
  EXPECT_TRUE(showsLockItem(true, true));
  EXPECT_FALSE(showsLockItem(true, false)) << "on without a password";
  EXPECT_FALSE(showsLockItem(false, true)) << "a password with the lock off";
  EXPECT_FALSE(showsLockItem(false, false));
}

TEST(OwnHostCard, StatusByCallerAndLink) {
  EXPECT_EQ(ownHostStatusText(QStringLiteral("Pad"), false), QStringLiteral("正在被「Pad」连接")) << "link just dropped";
  EXPECT_EQ(ownHostStatusText(QString(), true), QStringLiteral("正在被「」连接")) << "an empty caller still counts";
  EXPECT_EQ(ownHostStatusText(std::nullopt, true), QStringLiteral("本机在线待命"));
  EXPECT_EQ(ownHostStatusText(std::nullopt, false), QStringLiteral("正在重连..."));
  EXPECT_EQ(tipBannerText(QString()),
            QStringLiteral("在 iPhone、iPad 或另一台电脑登录同一账号（），即可一键进入桌面、高速互传文件或控制电脑电源。"));
}

TEST(Popovers, CapsAndTimeTexts) {
  const QDateTime now(QDate(2026, 6, 10), QTime(12, 0, 0));
  std::vector<bridge::ZVTransferRecord> records;
  for (int i = 0; i < 9; ++i) {
    records.push_back({QUuid::createUuid(), now, QStringLiteral("f%1").arg(i), QStringLiteral("Desk"), i == 0, 1500000, {}});
  }
  const auto rows = transferRows(records, now);
  ASSERT_EQ(rows.size(), 8u) << "the 8 newest";
  EXPECT_EQ(rows.back().fileName, QStringLiteral("f7"));
  EXPECT_TRUE(rows.front().isUpload);
  EXPECT_EQ(rows.front().detail, QStringLiteral("Desk · 1.5 MB"));

  std::vector<bridge::ZVNotificationItem> items;
  for (int i = 0; i < 25; ++i) items.push_back({QUuid::createUuid(), now, QStringLiteral("n%1").arg(i), {}, i != 3});
  const auto shown = notificationRows(items, now);
  ASSERT_EQ(shown.size(), 20u);
  EXPECT_TRUE(shown[3].unread);
  EXPECT_FALSE(shown[4].unread);

  struct Time {
    QDateTime at;
    QString text;
  };
  for (const Time& c : std::vector<Time>{
           {QDateTime(QDate(2026, 6, 10), QTime(8, 1, 2)), QStringLiteral("今天 08:01:02")},
           {QDateTime(QDate(2026, 6, 9), QTime(23, 5, 9)), QStringLiteral("昨天 23:05:09")},
           {QDateTime(QDate(2026, 3, 3), QTime(8, 0, 0)), QStringLiteral("03-03 08:00:00")},
           {QDateTime(QDate(2024, 3, 3), QTime(8, 0, 0)), QStringLiteral("2024-03-03 08:00:00")}}) {
    EXPECT_EQ(notificationRows({{QUuid::createUuid(), c.at, {}, {}, true}}, now).front().time, c.text);
  }
  EXPECT_EQ(accountName(QString()), QStringLiteral("ZVRemote 用户"));
  EXPECT_EQ(accountName(QStringLiteral("Ada")), QStringLiteral("Ada"));
  EXPECT_EQ(accountStatusText(false), QStringLiteral("重连中"));
}

TEST(QuickTools, PowerMenuSymbolsAndConfirmations) {
  EXPECT_EQ(powerMenuEntries(), (std::vector<PowerMenuEntry>{{ZVQuickToolKind::lockScreen, QStringLiteral("锁屏")},
                                                             {ZVQuickToolKind::sleep, QStringLiteral("睡眠")},
                                                             {ZVQuickToolKind::restart, QStringLiteral("重启")},
                                                             {ZVQuickToolKind::shutdown, QStringLiteral("关机")}}));
  struct Case {
    ZVQuickToolKind kind;
    const char* symbol;
    bool destructive;
    QString button;
  };
  for (const Case& c : std::vector<Case>{{ZVQuickToolKind::fileTransfer, "folder", false, "确认文件传输"},
                                         {ZVQuickToolKind::viewOnly, "play.tv", false, "确认观看模式"},
                                         {ZVQuickToolKind::terminal, "terminal", false, "确认终端"},
                                         {ZVQuickToolKind::lockScreen, "lock.display", false, "确认锁屏"},
                                         {ZVQuickToolKind::sleep, "moon.zzz", false, "确认睡眠"},
                                         {ZVQuickToolKind::restart, "arrow.clockwise", true, "确认重启"},
                                         {ZVQuickToolKind::shutdown, "power", true, "确认关机"}}) {
    EXPECT_EQ(powerConfirmIsDestructive(c.kind), c.destructive) << c.symbol;
    EXPECT_EQ(powerConfirmButtonTitle(c.kind), c.button);
    EXPECT_EQ(confirmationPrompt(c.kind).has_value(), c.kind >= ZVQuickToolKind::lockScreen) << c.symbol;
  }
  EXPECT_EQ(powerConfirmationText(ZVQuickToolKind::terminal), QString()) << "no question for a tool";
  EXPECT_EQ(powerConfirmationText(ZVQuickToolKind::shutdown),
            QStringLiteral("确定要立即关闭远程电脑电源吗？关机后需在电脑旁手动开机才能再次远控。"));
  EXPECT_EQ(powerDialogTitle(std::nullopt), QStringLiteral("远程电源操作"));
  EXPECT_EQ(powerDialogTitle(std::pair{ZVQuickToolKind::restart, QStringLiteral("书房")}), QStringLiteral("重启 · 书房"));
  EXPECT_EQ(toolSheetMissingNotice(ToolSheet::terminal), QStringLiteral("「远程终端」尚未就绪"));
}

}  // namespace
}  // namespace zv::app::workbench
