// The peer's requests to the host: the router's table with the remote-control switch and the caller gate, the
// replies' texts, the display list and selection, the tools behind the router, and what they leave when the host
// ends.
#include <QDir>
#include <QFile>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/host/host_controller_test_support.hpp"

namespace zv::app::host {
namespace {

using support::testing::eventually;
using testing::HostControllerTest;
using testing::kSession;
using ::testing::HasSubstr;

const QString kStranger = QStringLiteral("cccccccc-0000-4000-8000-000000000003");

class HostRequestsTest : public HostControllerTest {
 protected:
  HostController::HostRpcReply rpcAs(const QString& device, const QString& name, const char* method,
                                     const char* params) {
    auto reply = bridge::testing::start(
        controller->handleHostRpc(device, name, QString::fromUtf8(method), QByteArray(params)));
    EXPECT_TRUE(eventually([&] { return reply->has_value(); }));
    return reply->value_or(HostController::HostRpcReply{});
  }
};

TEST_F(HostRequestsTest, TheTableAnswersEachMethodWithItsText) {
  startStreaming();
  struct Case {
    const char* method;
    const char* params;
    bool ok;
    const char* reply;  // the whole reply, or a part of it
  };
  const Case cases[] = {
      {"stream.set_quality", R"({"preset":0})", true, R"({"ok":true})"},
      {"stream.set_audio", R"({"enabled":false})", true, R"({"ok":true})"},
      {"task.watch_start", "{}", true, R"({"status":"disabled"})"},
      {"screen.lock_state", "{}", true, R"({"locked":false})"},
      {"display.list", "", true, R"("active_display_id":3,"is_pinned":false)"},
      {"window.list", R"({"include_thumbnails":true})", true,
       R"({"is_portrait_fit_active":false,"active_app_name":"桌面","windows":[],"is_screen_locked":false})"},
      {"window.focus", "{}", false, R"({"error":"无效的窗口切换参数"})"},
      {"window.focus", R"({"window_id":1,"keep_portrait_fit":false,"viewport_width_pt":393,"viewport_height_pt":740})",
       false, R"({"error":"未找到可展示的应用窗口，请先在这台电脑上打开一个应用"})"},
      {"window.adapt_portrait", "{}", false, R"({"error":"未找到可展示的应用窗口，请先在这台电脑上打开一个应用"})"},
      // The desktop's display: the one under the pointer.
      {"window.restore_desktop", "", true,
       R"({"is_portrait_fit_active":false,"active_app_name":"桌面","window_title":"","width":3840,"height":2160})"},
      // The terminal and power tools are for trusted devices; the snapshot without a screen permission probe.
      {"term.exec", R"({"command":"ls"})", false, R"({"error":"被控端未授权此设备使用远程工具"})"},
      {"power.action", R"({"action":"Restart"})", false, R"({"error":"被控端未授权此设备使用远程工具"})"},
      {"desktop.snapshot", "{}", true, R"("width":0,"height":0,)"},
      {"diag.info", "", true, R"("screen_size":"3840×2160")"},
      // An unknown method of a served domain.
      {"display.rotate", "{}", false, R"({"error":"未知远程工具指令: display.rotate"})"},
      // A method name with a quote comes back escaped, as JSON.
      {"x\"y", "{}", false, R"({"error":"未知远程工具指令: x\"y"})"},
  };
  for (const auto& c : cases) {
    const auto reply = rpc(c.method, c.params);
    EXPECT_EQ(reply.ok, c.ok) << c.method;
    EXPECT_THAT(reply.json.toStdString(), HasSubstr(c.reply)) << c.method;
  }
}

TEST_F(HostRequestsTest, RemoteControlOffRefusesEveryMethod) {
  startStreaming();
  svc().setAllowHostControl(false);
  for (const char* method : {"display.list", "task.watch_start", "stream.set_audio", "fs.list", "no.such"}) {
    const auto reply = rpc(method, "{}");
    EXPECT_FALSE(reply.ok) << method;
    EXPECT_EQ(reply.json, QStringLiteral(R"({"error":"对方电脑当前已关闭「允许远控」开关"})")) << method;
    EXPECT_EQ(logMessages().back(),
              QStringLiteral("已拦截来自「viewer」的远控请求 (%1)：本机已关闭允许远控").arg(QString::fromUtf8(method)));
  }
  // The peer's texts reach the log on one line.
  rpcAs(kStranger, QStringLiteral("eve\nroot"), "fs.list\r", "{}");
  EXPECT_EQ(logMessages().back(), QStringLiteral(R"(已拦截来自「eve\u000aroot」的远控请求 (fs.list\u000d)：本机已关闭允许远控)"));
}

TEST_F(HostRequestsTest, SessionRequestsAreServedOnlyToTheCallerOfTheLiveSession) {
  // No session: refused, and no caller is recorded.
  const auto early = rpc("display.list", "");
  EXPECT_FALSE(early.ok);
  EXPECT_EQ(early.json, QStringLiteral(R"({"error":"当前没有进行中的远程会话"})"));
  EXPECT_FALSE(controller->snapshot().callerDeviceId);

  startStreaming();  // the caller is named "viewer"
  const QString otherCaller = QStringLiteral(R"({"error":"该请求不是来自当前会话的控制端"})");
  // Another device name, or an empty device id: refused before any device is bound.
  EXPECT_EQ(rpcAs(kStranger, QStringLiteral("mallory"), "stream.set_audio", R"({"enabled":true})").json, otherCaller);
  EXPECT_EQ(rpcAs(QString(), QStringLiteral("viewer"), "display.list", "").json, otherCaller);
  EXPECT_FALSE(controller->snapshot().audioStreamingEnabled);
  // The session's caller is bound on its first request; a second device of the same name is refused.
  EXPECT_TRUE(rpc("display.list", "").ok);
  EXPECT_EQ(controller->snapshot().callerDeviceId, bridge::testing::kOther);
  EXPECT_EQ(rpcAs(kStranger, QStringLiteral("viewer"), "stream.set_audio", R"({"enabled":true})").json, otherCaller);
  EXPECT_FALSE(controller->snapshot().audioStreamingEnabled);
  EXPECT_EQ(controller->snapshot().callerDeviceId, bridge::testing::kOther);
  // Methods outside the session (the lock-state query, the task watch) answer anyone.
  EXPECT_TRUE(rpcAs(kStranger, QStringLiteral("mallory"), "screen.lock_state", "{}").ok);
  EXPECT_TRUE(rpcAs(kStranger, QStringLiteral("mallory"), "task.watch_start", "{}").ok);
}

TEST_F(HostRequestsTest, TheToolsServeTheAccountsOwnDevicesWhileTheHostsSwitchesAllow) {
  // No session runs: the tools need none. The engine lets a request through only over the end-to-end road from
  // the key it pinned for the sender (a changed key never gets here); this table is the host's share.
  const QString own = bridge::testing::kOther;
  const QString removed = QStringLiteral("dddddddd-0000-4000-8000-000000000004");
  const auto listed = [&](std::vector<QString> ids) {
    std::vector<bridge::RemoteDeviceModel> list;
    for (const auto& id : ids) list.push_back(bridge::testing::ServiceFixture::device(id));
    svc().directory.devices.set(list);
  };
  const QString notOwn = QStringLiteral(R"({"error":"被控端未授权此设备使用远程工具"})");
  const QString controlOff = QStringLiteral(R"({"error":"对方电脑当前已关闭「允许远控」开关"})");
  const QString terminalOff = QStringLiteral(R"({"error":"对方电脑已在安全设置中关闭「允许远程终端命令」"})");
  struct Case {
    const char* what;
    QString sender;
    bool hostControl;
    bool terminal;
    QString files;  // the reply to "fs.list": empty when it is served
    QString shell;  // the same for "term.exec"
  };
  const Case cases[] = {
      {"a device of this account", own, true, true, {}, {}},
      {"the same in capitals", own.toUpper(), true, true, {}, {}},
      {"a device the account removed", removed, true, true, notOwn, notOwn},
      {"a device of another account", kStranger, true, true, notOwn, notOwn},
      {"no device id", QString(), true, true, notOwn, notOwn},
      {"remote terminal off", own, true, false, {}, terminalOff},
      {"remote control off", own, false, true, controlOff, controlOff},
      {"remote control off, another account", kStranger, false, true, controlOff, controlOff},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    listed({bridge::testing::kHost, own, removed});
    listed({bridge::testing::kHost, own});  // the account removed a device: its next list leaves it out
    svc().setAllowHostControl(c.hostControl);
    terminalAllowed = c.terminal;
    const auto files = rpcAs(c.sender, QStringLiteral("viewer"), "fs.list", "{}");
    EXPECT_EQ(files.ok, c.files.isEmpty()) << files.json.toStdString();
    if (!c.files.isEmpty()) {
      EXPECT_EQ(files.json, c.files);
    }
    const auto shell = rpcAs(c.sender, QStringLiteral("viewer"), "term.exec", R"({"command":"echo own"})");
    EXPECT_EQ(shell.ok, c.shell.isEmpty()) << shell.json.toStdString();
    if (c.shell.isEmpty()) {
      EXPECT_THAT(shell.json.toStdString(), HasSubstr(R"("stdout":"own\n")"));
    } else {
      EXPECT_EQ(shell.json, c.shell);
    }
  }
  svc().setAllowHostControl(true);
  rpcAs(removed, QStringLiteral("viewer"), "fs.list", "{}");
  EXPECT_THAT(logMessages().back().toStdString(), HasSubstr("(fs.list)：该设备不在本账号的设备列表中"));
  // What the peer sent reaches the log on one line.
  rpcAs(kStranger, QStringLiteral("a\nb"), "fs.list\r\n[forged]", "{}");
  EXPECT_THAT(logMessages().back().toStdString(),
              HasSubstr(R"(已拒绝「a\u000ab」的工具请求 (fs.list\u000d\u000a[forged]))"));
  EXPECT_EQ(HostCallerGate::loggedText(QString(100, QLatin1Char('x'))), QString(80, QLatin1Char('x')) + "...(+20)");
}

TEST_F(HostRequestsTest, TheTaskWatchIsSwitchedOffAndTheSessionEndClearsTheWatcher) {
  startStreaming();
  const auto reply = rpc("task.watch_start", R"({"caller_device_id":"x","task_title":"build"})");
  EXPECT_EQ(reply.json, QStringLiteral(R"({"status":"disabled"})"));
  EXPECT_FALSE(controller->taskWatcher().isWatching());
  controller->hostSessionDidEnd(kSession, QStringLiteral("client_hangup"));
  controller->taskWatcher().stop();  // twice is harmless
  EXPECT_FALSE(controller->taskWatcher().isWatching());
}

TEST_F(HostRequestsTest, SelectingADisplayPinsItRestartsTheStreamAndMovesThePointer) {
  startStreaming();
  const auto startsBefore = capture->starts().size();
  const auto reply = rpc("display.select", R"({"display_id":7})");
  ASSERT_TRUE(reply.ok);
  // The reply comes after the display stream restarted on the pinned display; side (x = 0) is listed first.
  EXPECT_EQ(capture->starts().size(), startsBefore + 1);
  EXPECT_EQ(reply.json.toStdString(),
            R"({"displays":[{"display_id":7,"index":1,"name":"side","width":1280,"height":800,"is_main":false,)"
            R"("is_active":true},{"display_id":3,"index":2,"name":"main","width":3840,"height":2160,"is_main":true,)"
            R"("is_active":false}],"active_display_id":7,"is_pinned":true})");
  controller->syncInput([] {});
  EXPECT_EQ(input->events().back(), "move 640,400");
  // 0, null and undecodable parameters clear the pin; the stream follows the desktop again (the pointer, now on
  // the side display).
  for (const char* params : {R"({"display_id":0})", R"({"display_id":null})", "{}", "not json"}) {
    ASSERT_TRUE(rpc("display.select", R"({"display_id":7})").ok);
    const auto cleared = rpc("display.select", params);
    EXPECT_TRUE(cleared.ok) << params;
    EXPECT_THAT(cleared.json.toStdString(), HasSubstr(R"("active_display_id":7,"is_pinned":false)")) << params;
    EXPECT_EQ(controller->pinnedDisplay(), 0u) << params;
  }
}

TEST_F(HostRequestsTest, TheDisplayListFallsBackToTheMainDisplayWhenTheQueryFails) {
  startStreaming();
  capture->failContent(true);
  const auto reply = rpc("display.list", "");
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.json.toStdString(),
            R"({"displays":[{"display_id":3,"index":1,"name":"main","width":3840,"height":2160,"is_main":true,)"
            R"("is_active":true}],"active_display_id":3,"is_pinned":false})");
}

TEST_F(HostRequestsTest, TheWindowListNamesNoWindowOfALockedScreen) {
  startStreaming();
  windows->setWindows({testing::window(0x400001, 4242, "gedit", {10, 10, 800, 600}, "  notes.txt \n")});
  EXPECT_EQ(rpc("window.list", R"({"include_thumbnails":false})").json.toStdString(),
            R"({"is_portrait_fit_active":false,"active_app_name":"gedit","windows":[{"window_id":4194305,"pid":4242,)"
            R"("app_name":"gedit","window_title":"notes.txt","width":800,"height":600,"is_focused":true,)"
            R"("thumbnail_jpeg_base64":""}],"active_window_id":4194305,"is_screen_locked":false})");
  screenLock->setLocked(true);
  EXPECT_EQ(rpc("window.list", "{}").json.toStdString(),
            R"({"is_portrait_fit_active":false,"active_app_name":"","windows":[],"is_screen_locked":true})");
}

TEST_F(HostRequestsTest, FocusingAWindowActivatesItAndStreamsItsDisplay) {
  startStreaming();
  windows->setWindows({testing::window(0x500001, 51, "term", {1500, 100, 800, 600}, "shell"),
                       testing::window(0x600001, 61, "viewer", {100, 100, 640, 480}, "photo")});
  ASSERT_TRUE(rpc("display.select", R"({"display_id":3})").ok);
  const auto starts = capture->starts().size();
  const auto reply =
      rpc("window.focus", R"({"window_id":6291457,"keep_portrait_fit":false,"viewport_width_pt":0,"viewport_height_pt":0})");
  ASSERT_TRUE(reply.ok) << reply.json.toStdString();
  EXPECT_EQ(reply.json.toStdString(),
            R"({"is_portrait_fit_active":false,"active_app_name":"viewer","window_title":"photo","width":640,)"
            R"("height":480,"active_window_id":6291457})");
  EXPECT_EQ(windows->activeWindow(), 0x600001u);
  // The pin is gone and the stream moved to the window's display before the reply.
  EXPECT_EQ(controller->pinnedDisplay(), 0u);
  ASSERT_EQ(capture->starts().size(), starts + 1);
  EXPECT_EQ(std::get<platform::DisplayFilter>(capture->starts().back().filter).displayId, 7u);
  // A window that is gone: the list's first (the frontmost application's) is focused instead.
  windows->setActive(0x500001);
  const auto fallback =
      rpc("window.focus", R"({"window_id":1,"keep_portrait_fit":false,"viewport_width_pt":0,"viewport_height_pt":0})");
  ASSERT_TRUE(fallback.ok);
  EXPECT_THAT(fallback.json.toStdString(), HasSubstr(R"("active_window_id":5242881)"));
}

// A chunked upload the viewer has not finished is of no use once the host has ended: its staged file goes with the
// host, also while a request (here a terminal command) is still being served, not at the host's next start.
TEST_F(HostRequestsTest, AnUnfinishedUploadGoesWhenTheHostEnds) {
  svc().directory.devices.set({bridge::testing::ServiceFixture::device(bridge::testing::kOther)});
  const QString staging = files.path() + "/.staging";
  ASSERT_TRUE(rpc("fs.upload_chunk", R"({"transfer_id":"t1","dir_path":"","file_name":"a.bin","offset":0,)"
                                     R"("total_bytes":6,"data_base64":"YWJj","is_final":false})")
                  .ok);
  ASSERT_EQ(QDir(staging).entryList(QDir::Files).size(), 1);
  terminalAllowed = true;
  const QString go = files.path() + "/go";
  const QByteArray waiting = ("{\"command\":\"until [ -e '" + go + "' ]; do sleep 0.02; done\"}").toUtf8();
  auto running = bridge::testing::start(
      controller->handleHostRpc(bridge::testing::kOther, QStringLiteral("viewer"), QStringLiteral("term.exec"), waiting));
  controller->close();
  EXPECT_EQ(QDir(staging).entryList(QDir::Files).size(), 0);
  QFile released(go);
  ASSERT_TRUE(released.open(QIODevice::WriteOnly));
  ASSERT_TRUE(eventually([&] { return running->has_value(); }));
}

}  // namespace
}  // namespace zv::app::host
