// The settings window's pure rules as tables: the tabs and their raw values, the badges, the polling rule and
// the silent check on showing; the general tab's options; the update card's states and progress texts; the
// security rows and the two-step lock switch; the permission banner and rows per state.
#include <cmath>

#include <gtest/gtest.h>

#include "app/settings/general_tab_options.hpp"
#include "app/settings/permission_rows.hpp"
#include "app/settings/security_rows.hpp"
#include "app/settings/settings_tab.hpp"
#include "app/settings/settings_test_support.hpp"
#include "app/settings/update_card_view.hpp"

namespace zv::app::settings {
namespace {

namespace states = update::states;
using T = SettingsTab;

TEST(SettingsTabs, RawValuesAreTheTitlesAndTheBarOffersThreeTabs) {
  const std::pair<const char*, SettingsTab> cases[] = {
      {"常规", T::general}, {"安全", T::security}, {"权限", T::permissions}, {"语音", T::voice}};
  for (const auto& [raw, tab] : cases) EXPECT_EQ(rawValue(tab), QString::fromUtf8(raw));
  EXPECT_EQ(tabBarTabs(), (std::vector<SettingsTab>{T::general, T::security, T::permissions}));
  EXPECT_EQ(tabSymbol(T::general), "gearshape");
  EXPECT_EQ(tabSymbol(T::security), "lock");
  EXPECT_EQ(tabSymbol(T::permissions), "checkmark.shield");
}

TEST(SettingsTabs, BadgesPollingAndTheSilentCheckOnShowing) {
  const struct {
    SettingsTab tab;
    bool allGranted, hasUpdate;
    TabBadge badge;
  } badges[] = {
      {T::permissions, false, false, TabBadge::orange}, {T::permissions, true, true, TabBadge::none},
      {T::general, true, true, TabBadge::red},          {T::general, false, false, TabBadge::none},
      {T::security, false, true, TabBadge::none},
  };
  for (const auto& b : badges) {
    EXPECT_EQ(tabBadge(b.tab, b.allGranted, b.hasUpdate), b.badge) << rawValue(b.tab).toStdString();
  }

  const struct {
    SettingsTab selected;
    bool screen, ax;
    bool polls;
  } polls[] = {
      {T::general, true, true, false}, {T::security, true, true, false}, {T::permissions, true, true, true},
      {T::general, false, true, true}, {T::security, true, false, true},
  };
  for (const auto& p : polls) {
    EXPECT_EQ(pollsPermissions(p.selected, p.screen, p.ax), p.polls) << rawValue(p.selected).toStdString();
  }

  const auto offer = testing::sampleOffer();
  EXPECT_TRUE(showingStartsSilentCheck(states::Idle{}));
  for (const update::ZVAppUpdateState& busy :
       {update::ZVAppUpdateState(states::Checking{}), update::ZVAppUpdateState(states::UpToDate{}),
        update::ZVAppUpdateState(states::Available{offer}), update::ZVAppUpdateState(states::Downloading{offer}),
        update::ZVAppUpdateState(states::Verifying{offer}), update::ZVAppUpdateState(states::Installing{offer}),
        update::ZVAppUpdateState(states::Failed{"x"})}) {
    EXPECT_FALSE(showingStartsSilentCheck(busy)) << busy.index();
  }
}

TEST(GeneralTabOptions, EveryLabelWritesItsValue) {
  using K = shell::KeepAwakePolicy;
  using C = shell::CloseWindowAction;
  EXPECT_EQ(keepAwakeOptions(), (std::vector<Option<K>>{{"永不", K::never}, {"仅连接电源时", K::acPowerOnly},
                                                        {"始终保持唤醒", K::always}}));
  EXPECT_EQ(closeWindowOptions(true),
            (std::vector<Option<C>>{{"隐藏到菜单栏", C::hideToMenuBar}, {"退出程序", C::quitApp}}));
  EXPECT_EQ(closeWindowOptions(false),
            (std::vector<Option<C>>{{"隐藏到菜单栏（本桌面没有托盘，关闭窗口即退出）", C::hideToMenuBar},
                                    {"退出程序", C::quitApp}}));
  EXPECT_EQ(streamPresetOptions(), (std::vector<Option<std::uint8_t>>{{"流畅", 2}, {"高清", 1}, {"超清", 0}}));
  EXPECT_EQ(optionIndex(streamPresetOptions(), std::uint8_t{1}), 1) << "the default selects 高清";
  EXPECT_EQ(optionIndex(streamPresetOptions(), std::uint8_t{7}), -1) << "a code no segment has selects none";
}

constexpr auto kInApp = update::UpdateRoute::inApp;
constexpr auto kPackaged = update::UpdateRoute::packageManager;
constexpr auto kNoService = update::UpdateRoute::none;

TEST(UpdateCardView, EachStateShowsItsControlBodyAndButtons) {
  using H = UpdateHeaderControl;
  using B = UpdateBodyKind;
  auto offer = testing::sampleOffer();
  auto bare = offer;
  bare.sizeLabel.clear();
  bare.notes.clear();
  const struct {
    const char* what;
    update::ZVAppUpdateState state;
    bool hasOffer;
    H header;
    B body;
    QString text;
    bool retry;
  } cases[] = {
      {"idle", states::Idle{}, false, H::checkButton, B::none, "", false},
      {"checking", states::Checking{}, false, H::checkingRow, B::none, "", false},
      {"up to date", states::UpToDate{}, false, H::checkButton, B::upToDate, "当前已是最新版本", false},
      {"offer", states::Available{offer}, true, H::checkButton, B::offer, "发现新版本 v2.1.0 (Build 42)", false},
      {"downloading", states::Downloading{offer, 0.5, 1, 2}, true, H::cancelDownloadButton, B::downloading,
       "正在下载 v2.1.0 (Build 42)…", false},
      {"verifying", states::Verifying{offer}, true, H::spinner, B::verifying,
       "正在校验 v2.1.0 (Build 42) 安装包完整性与开发者签名…", false},
      {"installing", states::Installing{offer}, true, H::spinner, B::installing,
       "校验通过，正在安装 v2.1.0 (Build 42) 并自动重启…", false},
      {"opened installer", states::OpenedInstaller{offer, "已打开安装包所在文件夹"}, true, H::checkButton,
       B::openedInstaller, "已打开安装包所在文件夹", false},
      {"failed without an offer", states::Failed{"检查更新失败"}, false, H::checkButton, B::failed, "检查更新失败",
       false},
      {"failed with an offer", states::Failed{"下载失败"}, true, H::checkButton, B::failed, "下载失败", true},
  };
  for (const auto& c : cases) {
    const UpdateCardView v = updateCardView(c.state, c.hasOffer, kInApp);
    EXPECT_EQ(v.header, c.header) << c.what;
    EXPECT_EQ(v.body, c.body) << c.what;
    EXPECT_EQ(v.text, c.text) << c.what;
    EXPECT_EQ(v.showRetry, c.retry) << c.what;
  }
  // Without an update service, whatever the state: no check, no retry.
  for (const update::ZVAppUpdateState& s : {update::ZVAppUpdateState(states::Idle{}),
                                            update::ZVAppUpdateState(states::Failed{"更新地址配置无效"})}) {
    const UpdateCardView none = updateCardView(s, true, kNoService);
    EXPECT_EQ(none.header, H::none);
    EXPECT_EQ(none.body, B::noUpdateService);
    EXPECT_FALSE(none.showRetry);
  }
  // An installation the package manager owns: the offer with its package's link instead of the update, no retry.
  auto packaged = offer;
  packaged.packageURL = QUrl("https://updates.example.test/downloads/zvremote_2.1.0_amd64.deb");
  const UpdateCardView toPackage = updateCardView(states::Available{packaged}, true, kPackaged);
  EXPECT_EQ(toPackage.body, B::offer);
  EXPECT_EQ(toPackage.packageLink, packaged.packageURL);
  EXPECT_EQ(toPackage.packageHint, "此安装由系统的软件包管理器管理：请下载并安装新版本的软件包来更新。");
  EXPECT_FALSE(updateCardView(states::Failed{"x"}, true, kPackaged).showRetry);
  const UpdateCardView full = updateCardView(states::Available{offer}, true, kInApp);
  EXPECT_EQ(full.sizeLabel, "12.5 MB");
  EXPECT_EQ(full.notes, "修复若干问题");
  const UpdateCardView plain = updateCardView(states::Available{bare}, true, kInApp);
  EXPECT_TRUE(plain.sizeLabel.isEmpty() && plain.notes.isEmpty()) << "only the offer's first row";
}

TEST(UpdateCardView, ProgressTextsDropTheFractionAndShowZeroMegabytes) {
  const struct {
    double progress;
    std::int64_t received, total;
    const char* text;
  } cases[] = {
      {0.999, 12'487'500, 12'500'000, "99% · 12.5 MB / 12.5 MB"},
      {0, 0, 12'500'000, "0% · 0 MB / 12.5 MB"},
      {0, 0, 0, "0% · 0 MB / 0 MB"},
      {0.5, 250'000, 500'000, "50% · 250 KB / 500 KB"},
      {1, 1, 1, "100% · 1 KB / 1 KB"},
      {0.0049, 999, 2'000'000, "0% · 1 KB / 2.0 MB"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(downloadProgressText(c.progress, c.received, c.total), QString::fromUtf8(c.text)) << c.progress;
  }
  const UpdateCardView v = updateCardView(states::Downloading{testing::sampleOffer(), 0.999, 12'487'500, 12'500'000},
                                          true, kInApp);
  EXPECT_EQ(v.progressText, "99% · 12.5 MB / 12.5 MB");
  EXPECT_DOUBLE_EQ(v.progress, 0.999);
  // The bar's value is clamped like the text: a value out of range shows as its nearest end.
  for (const auto& [raw, shown] : {std::pair{1.5, 1.0}, {-0.2, 0.0}, {std::nan(""), 0.0}}) {
    EXPECT_DOUBLE_EQ(updateCardView(states::Downloading{testing::sampleOffer(), raw, 1, 2}, true, kInApp).progress, shown)
        << raw;
  }
}

TEST(SecurityRows, HostPolicyRowsAndTheTwoStepLockSwitch) {
  const auto rows = hostPolicyRows();
  ASSERT_EQ(rows.size(), 5u);
  const std::pair<HostPolicy, const char*> titles[] = {
      {HostPolicy::allowHostControl, "允许同账号控制本设备"},
      {HostPolicy::restrictFileTransfer, "文件传输仅限「接收文件夹」"},
      {HostPolicy::allowRemoteTerminal, "允许远程终端命令"},
      {HostPolicy::autoPrivacyScreen, "被控期间自动开启电脑防窥黑屏"},
      {HostPolicy::autoLockOnDisconnect, "结束远控后自动锁定电脑屏幕"},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].policy, titles[i].first) << i;
    EXPECT_EQ(rows[i].title, QString::fromUtf8(titles[i].second)) << i;
    EXPECT_FALSE(rows[i].caption.isEmpty()) << i;
  }

  // A desktop without the shield: the same row, off for good, saying why.
  const auto without = hostPolicyRows(false);
  ASSERT_EQ(without.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const bool privacy = rows[i].policy == HostPolicy::autoPrivacyScreen;
    EXPECT_EQ(without[i].available, !privacy) << i;
    EXPECT_EQ(without[i].caption == rows[i].caption, !privacy) << i;
    EXPECT_TRUE(rows[i].available) << i;
  }

  const struct {
    bool on, hasPassword;
    LockSwitchEffect effect;
  } writes[] = {
      {true, false, LockSwitchEffect::openSetPasswordSheet},
      {true, true, LockSwitchEffect::store},
      {false, true, LockSwitchEffect::store},
      {false, false, LockSwitchEffect::store},
  };
  for (const auto& w : writes) EXPECT_EQ(lockSwitchEffect(w.on, w.hasPassword), w.effect) << w.on << w.hasPassword;
  EXPECT_EQ(passwordButtonLabel(true), "修改");
  EXPECT_EQ(passwordButtonLabel(false), "设置");
}

TEST(PermissionRows, TheBannerAndEachRowPerState) {
  using A = PermissionAction;
  using K = PermissionKind;
  EXPECT_EQ(permissionBanner(true),
            (PermissionBannerView{true, "checkmark.shield.fill", "本机权限已就绪", "远程画面、声音与键鼠操控均可正常使用"}));
  EXPECT_EQ(permissionBanner(false), (PermissionBannerView{false, "exclamationmark.shield.fill", "需要开启系统权限",
                                                           "开启以下 2 项权限后即可远程控制本机"}));
  const struct {
    K kind;
    bool granted;
    const char* symbol;
    std::vector<A> actions;
  } rows[] = {
      {K::accessibility, true, "checkmark.circle.fill", {A::view}},
      {K::accessibility, false, "cursorarrow.motionlines", {A::repair, A::request}},
      {K::screenRecording, true, "checkmark.circle.fill", {A::view}},
      {K::screenRecording, false, "display", {A::relaunch, A::reveal, A::request}},
  };
  for (const auto& r : rows) {
    const PermissionRowView v = permissionRow(r.kind, r.granted);
    EXPECT_EQ(v.symbol, r.symbol);
    EXPECT_EQ(v.actions, r.actions);
    EXPECT_EQ(v.granted, r.granted);
  }
  EXPECT_EQ(permissionRow(K::accessibility, true).title, "辅助功能");
  EXPECT_EQ(permissionRow(K::screenRecording, false).caption, "用于传输桌面画面与声音");
  const std::pair<A, const char*> labels[] = {
      {A::view, "查看"}, {A::repair, "修复"}, {A::request, "去开启"}, {A::relaunch, "重启"}, {A::reveal, "定位应用"}};
  for (const auto& [action, label] : labels) EXPECT_EQ(actionLabel(action), QString::fromUtf8(label));
}

}  // namespace
}  // namespace zv::app::settings
