// The terminal's and the device inspector's rules as tables: the command rules, the texts of failed calls, the
// uptime, the version, platform and client-version texts, the hardware rows and the layout.
#include <gtest/gtest.h>

#include "app/tools_sheets/device_inspector_rules.hpp"
#include "app/tools_sheets/device_texts.hpp"
#include "app/tools_sheets/remote_terminal_rules.hpp"

namespace zv::app::tools_sheets {
namespace {

using bridge::ZVPeerRpcError;

bridge::RemoteDeviceModel deviceOn(const QString& platform, const QString& osVersion = {}) {
  bridge::RemoteDeviceModel d;
  d.device_id = QStringLiteral("dev-1");
  d.device_name = QStringLiteral("Desk");
  d.platform = platform;
  d.os_version = osVersion;
  d.role = QStringLiteral("host");
  d.online = true;
  return d;
}

TEST(TerminalRules, CommandsAreTrimmedAndRunOneAtATime) {
  struct Case {
    const char* input;
    bool isRunning;
    std::optional<QString> runs;
  };
  const Case cases[] = {
      {"", false, std::nullopt},
      {" \n\t ", false, std::nullopt},
      {"  ls -la \n", false, QStringLiteral("ls -la")},
      {"pwd", true, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(runnableCommand(QString::fromUtf8(c.input), c.isRunning), c.runs) << c.input;
}

TEST(TerminalRules, TheFolderGoesOutUnlessItIsTheHostsStartFolder) {
  EXPECT_EQ(folderToSend(QStringLiteral("~")), std::nullopt) << "the first call and a \"~\" reply go without";
  EXPECT_EQ(folderToSend(QStringLiteral("/tmp")), QStringLiteral("/tmp"));
  EXPECT_EQ(folderToSend(QStringLiteral("~/Desktop")), QStringLiteral("~/Desktop"));
  struct Case {
    const char* cwd;
    const char* shown;
  };
  for (const Case c : {Case{"~", "~"}, Case{"/home/ann", "~"}, Case{"/home/ann/src/zv", "~/src/zv"},
                       Case{"/Users/bo/Desktop", "~/Desktop"}, Case{"/tmp", "/tmp"}, Case{"/home", "/home"}}) {
    EXPECT_EQ(shownFolder(QString::fromUtf8(c.cwd)), QString::fromUtf8(c.shown)) << c.cwd;
  }
}

TEST(TerminalRules, BlocksOfRepliesAndFailures) {
  const auto ok = replyBlock("~", "false", {"", "boom", 1, "/tmp", 7});
  EXPECT_EQ(ok.exitCode, 1);
  EXPECT_EQ(ok.durationMs, 7);
  EXPECT_EQ(exitCodeText(ok.exitCode), QStringLiteral("退出码 1"));
  EXPECT_EQ(exitCodeText(0), std::nullopt);

  // The host's refusal and the time-out keep their own texts; only a reply that is no answer is a decode failure.
  struct Case {
    ZVPeerRpcError error;
    const char* text;
  };
  const Case cases[] = {
      {ZVPeerRpcError::remote(QStringLiteral("远程终端未开启")), "远程终端未开启"},
      {ZVPeerRpcError::remote(QStringLiteral("拒绝 (https://x.example/help)")), "拒绝"},
      {ZVPeerRpcError::remote(QString()), "网络请求异常，请稍后重试"},
      {ZVPeerRpcError::timeout(), "远程设备响应超时（对方可能已休眠或离线）"},
      {ZVPeerRpcError::disconnected(), "网络连接不稳定，请稍后重试"},
      {ZVPeerRpcError::decodeFailed(), "解析远程返回数据失败"},
  };
  for (const auto& c : cases) {
    const auto failed = failedBlock("/tmp", "ls", c.error);
    EXPECT_EQ(failed.stderrText, QString::fromUtf8(c.text));
    EXPECT_TRUE(failed.stdoutText.isEmpty());
    EXPECT_EQ(failed.exitCode, -1);
    EXPECT_EQ(failed.durationMs, 0);
    EXPECT_EQ(failed.promptCwd, QStringLiteral("/tmp"));
  }
  EXPECT_NE(failedBlock("~", "a", ZVPeerRpcError::timeout()).id, failedBlock("~", "a", ZVPeerRpcError::timeout()).id);
}

TEST(DeviceInspectorRules, UptimeIsWholeMinutesAtLeastOne) {
  struct Case {
    std::int64_t seconds;
    const char* text;
  };
  for (const Case c : {Case{0, "1 分钟"}, Case{59, "1 分钟"}, Case{119, "1 分钟"}, Case{3599, "59 分钟"},
                       Case{3600, "1 小时 0 分钟"}, Case{90061, "25 小时 1 分钟"}, Case{-5, "1 分钟"}}) {
    EXPECT_EQ(uptimeText(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
  }
}

TEST(DeviceInspectorRules, LayoutAndProbeFollowThePlatformRoleAndPresence) {
  for (const char* p : {"macos", "MacOS", "windows", "linux"}) {
    EXPECT_EQ(layoutFor(deviceOn(p)), InspectorLayout::computer) << p;
  }
  for (const char* p : {"ios", "android", "ipados", "tvos"}) EXPECT_EQ(layoutFor(deviceOn(p)), InspectorLayout::card) << p;

  auto host = deviceOn("linux");
  EXPECT_TRUE(probesRunningState(host, "me"));
  auto offline = host;
  offline.online = false;
  auto client = host;
  client.role = QStringLiteral("Client");
  EXPECT_FALSE(probesRunningState(offline, "me"));
  EXPECT_FALSE(probesRunningState(client, "me"));
  EXPECT_FALSE(probesRunningState(host, "dev-1")) << "this machine";

  EXPECT_EQ(probeRowsFor(true, true, false), ProbeRows::progress) << "progress replaces an earlier reply";
  EXPECT_EQ(probeRowsFor(false, true, true), ProbeRows::reply) << "a reply hides a later error";
  EXPECT_EQ(probeRowsFor(false, false, true), ProbeRows::error);
  EXPECT_EQ(probeRowsFor(false, false, false), ProbeRows::none);
  EXPECT_EQ(removalErrorText(account::ServerRefusal{500, QString()}), QStringLiteral("网络请求异常，请稍后重试"));
  EXPECT_EQ(removalErrorText(account::ServerRefusal{403, QStringLiteral("删除设备失败 (HTTP 403)")}),
            QStringLiteral("删除设备失败 (HTTP 403)"));
}

TEST(DeviceTexts, SystemVersionsNameTheirSystemOnce) {
  struct Case {
    const char* platform;
    const char* os;
    const char* model;
    const char* text;
  };
  const Case cases[] = {
      {"macos", "Version 14.5 (Build 23F79)", nullptr, "macOS 14.5"},
      {"macos", "macOS 14.5 (23F79)", nullptr, "macOS 14.5"},
      {"macos", "version 14", nullptr, "macOS version 14"},
      {"android", "14", nullptr, "Android 14"},
      {"windows", "Windows 11 Pro", nullptr, "Windows 11 Pro"},
      {"windows", "10.0.22631", nullptr, "Windows 10.0.22631"},
      {"ios", "17.5", "iPad Pro", "iPadOS 17.5"},
      {"ios", "17.5", "iPhone 15", "iOS 17.5"},
      {"macos", "  ", nullptr, "macOS"},
      {"android", "", nullptr, "Android"},
      {"Haiku", "", nullptr, "Haiku"},
      {"linux", "Ubuntu 22.04", nullptr, "Linux Ubuntu 22.04"},
      {"linux", "Debian GNU/Linux 12 (bookworm)", nullptr, "Debian GNU/Linux 12"},
      {"Linux", "", nullptr, "Linux"},
  };
  for (const auto& c : cases) {
    auto d = deviceOn(c.platform, c.os);
    if (c.model) d.hardware_model = QString::fromUtf8(c.model);
    EXPECT_EQ(systemVersionText(d, d.device_name), QString::fromUtf8(c.text)) << c.platform << " " << c.os;
  }
  EXPECT_EQ(platformDisplayName("ios", "Ann's iPad", std::nullopt), QStringLiteral("iPadOS")) << "by its shown name";
}

TEST(DeviceTexts, ClientVersionsAndHardwareRows) {
  struct Case {
    std::optional<QString> reported;
    bool thisMachine;
    const char* text;
  };
  const Case cases[] = {
      {QStringLiteral("2.3.1"), false, "v2.3.1"},
      {QStringLiteral("v2.3.1"), false, "v2.3.1"},
      {QStringLiteral("V2.3.1"), false, "vV2.3.1"},
      {QStringLiteral(" 2.3.1 (40) "), false, "v2.3.1 (40)"},
      {std::nullopt, false, "未上报"},
      {QStringLiteral("  "), false, "未上报"},
      {std::nullopt, true, "v1.4.0 (88)"},
  };
  for (const auto& c : cases) {
    auto d = deviceOn("macos");
    d.app_version = c.reported;
    EXPECT_EQ(clientVersionText(d, c.thisMachine, "v1.4.0 (88)"), QString::fromUtf8(c.text));
  }

  const bridge::ZVDeviceHardwareInfo local{"ThinkPad X1", "", "Intel Core i7", "", ""};
  auto d = deviceOn("linux");
  d.hardware_model = QStringLiteral("  ");
  EXPECT_EQ(resolvedHardwareText(d, HardwareText::model, false, local), std::nullopt) << "no row for a remote device";
  EXPECT_EQ(resolvedHardwareText(d, HardwareText::model, true, local), QStringLiteral("ThinkPad X1"));
  d.chip_name = QStringLiteral(" Apple M3 ");
  EXPECT_EQ(resolvedHardwareText(d, HardwareText::chip, true, local), QStringLiteral("Apple M3")) << "its own first";
}

}  // namespace
}  // namespace zv::app::tools_sheets
