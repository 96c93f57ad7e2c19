// Peer requests: the notices answered before every gate and accepted only from the viewed host or the current
// caller, every other request handed to the host, the screen-lock answer, and the record of a received file. The
// remote-control switch and who may call which host method are the host router's (app/host).
#include <gmock/gmock.h>

#include "app/fake_core/service_fixture.hpp"

namespace zv::app::bridge::testing {
namespace {

using ::testing::ElementsAre;

class PeerRequests : public ServiceFixture {
 protected:
  void SetUp() override {
    makeService();
    svc().directory.devices.set({device(kHost), device(kOther)});
    clearCalls();
  }
  // The reply the core was asked to send for request "r1".
  std::vector<std::string> request(const QString& sender, const char* method, const char* payload = "{}",
                                   const char* name = "Phone") {
    clearCalls();
    const auto s = sender.toStdString();
    core().on_peer_rpc_request(core().context, s.c_str(), name, "r1", method, payload);
    settle();
    return calls("zv_node_reply_peer_rpc");
  }
  static std::string reply(const QString& to, bool ok, const char* json) {
    return to.toStdString() + "|r1|" + (ok ? "1|" : "0|") + json;
  }
};

TEST_F(PeerRequests, NoticesAreAnsweredAlsoWhileRemoteControlIsOff) {
  svc().setAllowHostControl(false);
  for (const char* method : {"settings.voice_updated", "live_activity.update", "window.state_changed", "screen.lock_state"}) {
    EXPECT_THAT(request(kOther, method, "not json"), ElementsAre(reply(kOther, true, R"({"ok":true})"))) << method;
  }
  EXPECT_TRUE(delegate->log.entries().empty());
}

TEST_F(PeerRequests, NoticesChangeStateOnlyFromTheViewedHostOrTheCaller) {
  svc().clientSession.activeClientHostId.set(kHost);
  request(kOther, "screen.lock_state", R"({"locked":true})");
  EXPECT_FALSE(svc().clientSession.isRemoteScreenLocked.get());
  request(kHost, "screen.lock_state", R"({"locked":true})");
  EXPECT_TRUE(svc().clientSession.isRemoteScreenLocked.get());

  const char* state = R"({"is_portrait_fit_active":true,"active_app_name":"Term","window_title":"t","width":1,"height":2})";
  request(kOther, "window.state_changed", state);
  EXPECT_FALSE(svc().clientSession.latestRemoteWindowState.get());
  request(kHost, "window.state_changed", state);
  EXPECT_TRUE(svc().clientSession.isRemoteScreenLocked.get()) << "a state without the lock flag keeps it";
  ASSERT_TRUE(svc().clientSession.latestRemoteWindowState.get());
  EXPECT_EQ(svc().clientSession.latestRemoteWindowState.get()->active_app_name, "Term");

  // On the host side, the controlling client is the accepted sender.
  svc().clientSession.activeClientHostId.set(QString());
  hostSessionWith(kOther);
  request(kOther, "live_activity.update", R"({"phase":"run","app_name":"Build","task_title":"t","status_text":"ok"})");
  ASSERT_TRUE(svc().clientSession.latestLiveActivityEvent.get());
  EXPECT_EQ(svc().clientSession.latestLiveActivityEvent.get()->app_name, "Build");
}

TEST_F(PeerRequests, TheScreenLockQueryOfTheCallerGetsTheHostsState) {
  hostSessionWith(kOther);
  svc().notifyHostStats(1920, 1080, 60, 8000, false, false, true);
  EXPECT_THAT(request(kOther, "screen.lock_state"), ElementsAre(reply(kOther, true, R"({"locked":true,"ok":true})")));
  EXPECT_THAT(request(kHost, "screen.lock_state"), ElementsAre(reply(kHost, true, R"({"ok":true})")));
}

TEST_F(PeerRequests, EveryRequestButANoticeGoesToTheHostWhoseRouterDecides) {
  // Also while remote control is off: the host's router refuses it then, before it reads the body.
  svc().setAllowHostControl(false);
  delegate->reply = {false, R"({"error":"refused"})"};
  EXPECT_THAT(request(kOther, "term.exec", R"({"command":"ls"})"),
              ElementsAre(reply(kOther, false, R"({"error":"refused"})")));
  EXPECT_THAT(delegate->log.entries(), ElementsAre("rpc|" + kOther.toStdString() + R"(|Phone|term.exec|{"command":"ls"})"));
  delegate->log.clear();

  svc().setAllowHostControl(true);
  svc().setHostDelegate({});
  EXPECT_THAT(request(kOther, "diag.info"), ElementsAre(reply(kOther, false, "{\"error\":\"当前设备未启用被控主机服务\"}")));
  svc().setHostDelegate(delegate);
  delegate->reply = {true, R"({"hostname":"h"})"};
  EXPECT_THAT(request(kOther, "diag.info", "{}", nullptr), ElementsAre(reply(kOther, true, R"({"hostname":"h"})")));
  EXPECT_THAT(delegate->log.entries(), ElementsAre("rpc|" + kOther.toStdString() + "|Remote|diag.info|{}"));
}

TEST_F(PeerRequests, AReceivedFileIsRecordedOnceAtItsLastChunk) {
  hostSessionWith(kOther);
  svc().hostSession.activeHostSessionId = QStringLiteral("h1");
  delegate->reply = {true, R"({"saved_path":"/home/u/Downloads/ZVRemote/a.txt","size_bytes":2048})"};
  const char* chunk = R"({"transfer_id":"t","dir_path":"/d","file_name":"a.txt","offset":0,"total_bytes":2048,"data_base64":"","is_final":false})";
  request(kOther, "fs.upload_chunk", chunk, "Laptop");
  EXPECT_TRUE(svc().inbox.transferRecords.get().empty());
  const char* last = R"({"transfer_id":"t","dir_path":"/d","file_name":"a.txt","offset":1024,"total_bytes":2048,"data_base64":"","is_final":true})";
  request(kOther, "fs.upload_chunk", last, "Laptop");
  ASSERT_EQ(svc().inbox.transferRecords.get().size(), 1u);
  const auto& record = svc().inbox.transferRecords.get()[0];
  EXPECT_EQ(record.fileName, "a.txt");
  EXPECT_EQ(record.peerName, "Laptop");
  EXPECT_FALSE(record.isUpload);
  EXPECT_EQ(record.sizeBytes, 2048);
  EXPECT_EQ(record.localOrRemotePath, "/home/u/Downloads/ZVRemote/a.txt");
  ASSERT_EQ(svc().inbox.notifications.get().size(), 1u);
  EXPECT_EQ(svc().inbox.notifications.get()[0].title, QString::fromUtf8("收到远程文件"));
  EXPECT_TRUE(svc().inbox.notifications.get()[0].detail.startsWith(QString::fromUtf8("来自「Laptop」的 a.txt（")));
}

}  // namespace
}  // namespace zv::app::bridge::testing
