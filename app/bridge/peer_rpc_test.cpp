// The peer-RPC client: each call is resumed exactly once, by its answer or by its time-out; replies are read
// into texts or errors; and the typed methods send their methods and payloads and use their replies.
#include <gmock/gmock.h>

#include "app/fake_core/service_fixture.hpp"

namespace zv::app::bridge::testing {
namespace {

using namespace std::chrono_literals;
using support::testing::eventually;

class PeerRpc : public ServiceFixture {
 protected:
  void SetUp() override {
    makeService();
    connectSignaling();
    clearCalls();
  }
  // The fields of the n-th call the core took: target, request id, method, payload.
  std::vector<std::string> sent(std::size_t n) {
    const auto all = calls("zv_node_send_peer_rpc");
    if (n >= all.size()) return {};
    std::vector<std::string> parts;
    std::string rest = all[n];
    for (int i = 0; i < 3; ++i) {
      parts.push_back(rest.substr(0, rest.find('|')));
      rest = rest.substr(rest.find('|') + 1);
    }
    parts.push_back(rest);
    return parts;
  }
  void answer(const std::string& requestId, bool ok, const char* payload) {
    core().on_peer_rpc_result(core().context, "sender", requestId.c_str(), ok ? 1 : 0, payload);
    settle();
  }
};

TEST_F(PeerRpc, RepliesAreReadIntoTextsOrErrors) {
  struct Case {
    bool ok;
    const char* payload;
    PeerRpcResult<std::string> result;
  };
  const Case cases[] = {
      {true, R"({"a":1})", std::string(R"({"a":1})")},
      {true, "", std::string("")},
      {false, R"({"error":"信令连接已断开"})", std::unexpected(ZVPeerRpcError::remote(QString::fromUtf8("信令连接已断开")))},
      {false, R"({"error":"__timeout__"})", std::unexpected(ZVPeerRpcError::timeout())},
      {false, R"({"error":"peer said my__timeout__here"})", std::unexpected(ZVPeerRpcError::remote("peer said my__timeout__here"))},
      {false, "not json", std::unexpected(ZVPeerRpcError::remote("not json"))},
      {false, R"({"error":5})", std::unexpected(ZVPeerRpcError::remote(R"({"error":5})"))},
      {false, nullptr, std::unexpected(ZVPeerRpcError::remote("{}"))},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    auto result = start(svc().callPeerRpcRaw(kHost, "diag.info", "{}", 8));
    const auto call = sent(i);
    ASSERT_EQ(call.size(), 4u);
    core().on_peer_rpc_result(core().context, nullptr, call[1].c_str(), cases[i].ok ? 1 : 0, cases[i].payload);
    settle();
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ(**result, cases[i].result) << i;
  }
  EXPECT_EQ(ZVPeerRpcError::timeout().errorDescription(), QString::fromUtf8("远程设备响应超时（对方可能已休眠或离线）"));
  EXPECT_EQ(ZVPeerRpcError::disconnected().errorDescription(), QString::fromUtf8("网络连接不稳定，请稍后重试"));
  EXPECT_EQ(ZVPeerRpcError::decodeFailed().errorDescription(), QString::fromUtf8("解析远程返回数据失败"));
}

TEST_F(PeerRpc, EachCallIsResumedExactlyOnce) {
  auto first = start(svc().callPeerRpcRaw(kHost, "diag.info", "{}", 8));
  auto second = start(svc().callPeerRpcRaw(kHost, "diag.info", "{}", 0.05));
  const auto a = sent(0);
  const auto b = sent(1);
  EXPECT_NE(a[1], b[1]) << "two calls, two request ids";
  EXPECT_EQ(a[1].size(), 36u);
  EXPECT_EQ(QString::fromStdString(a[1]), QString::fromStdString(a[1]).toLower());
  // The second times out; its late answer is dropped and the first is untouched.
  ASSERT_TRUE(eventually([&] { return second->has_value(); }));
  EXPECT_EQ(**second, std::unexpected(ZVPeerRpcError::timeout()));
  answer(b[1], true, R"({"late":true})");
  EXPECT_FALSE(first->has_value());
  answer(a[1], true, R"({"first":true})");
  answer(a[1], true, R"({"again":true})");
  EXPECT_EQ(**first, std::string(R"({"first":true})"));
}

TEST_F(PeerRpc, ATimeOutThatIsNoNumberEndsAtOnce) {
  for (double t : {-1.0, std::numeric_limits<double>::quiet_NaN(), 0.0}) {
    auto result = start(svc().callPeerRpcRaw(kHost, "diag.info", "{}", t));
    ASSERT_TRUE(eventually([&] { return result->has_value(); }, 5s));
    EXPECT_EQ(**result, std::unexpected(ZVPeerRpcError::timeout()));
  }
}

TEST_F(PeerRpc, CallsTheCoreCannotTakeOrThatOutliveTheServiceEndDisconnected) {
  fakecore::setSendPeerRpcResult(node(), false);
  auto refused = start(svc().callPeerRpcRaw(kHost, "diag.info", "{}", 8));
  EXPECT_EQ(**refused, std::unexpected(ZVPeerRpcError::disconnected()));
  fakecore::setSendPeerRpcResult(node(), true);
  clearCalls();
  svc().signaling.isSignalingConnected.set(false);
  auto waiting = start(svc().callPeerRpcRaw(kHost, "diag.info", "{}", 8));
  auto pending = start(svc().fetchRemoteDiagnostics(kHost));
  EXPECT_TRUE(calls("zv_node_send_peer_rpc").empty());
  svc().signaling.isSignalingConnected.set(true);  // back within the 3 s wait: the call goes out
  ASSERT_TRUE(eventually([&] { return calls("zv_node_send_peer_rpc").size() == 2; }));
  EXPECT_FALSE(waiting->has_value());
  clearCalls();
  svc().signaling.isSignalingConnected.set(false);
  auto never = start(svc().callPeerRpcRaw(kHost, "diag.info", "{}", 8));
  ASSERT_TRUE(eventually([&] { return never->has_value(); }, 10s));
  EXPECT_EQ(**never, std::unexpected(ZVPeerRpcError::disconnected())) << "signaling never came back";
}

TEST_F(PeerRpc, TypedMethodsSendTheirRecordsAndDecodeTheReplies) {
  svc().clientSession.activeClientHostId.set(kHost);
  auto windows = start(svc().listRemoteWindows(kHost, true));
  auto focus = start(svc().focusRemoteWindow(kHost, 7, true, {200, 900}));
  auto adapt = start(svc().adaptRemoteWindowPortrait(kHost, std::nullopt, {390, std::numeric_limits<double>::quiet_NaN()}));
  auto power = start(svc().executeRemotePowerAction(kHost, ZVQuickToolKind::lockScreen));
  auto mkdir = start(svc().createRemoteFolder(kHost, "/d", "new"));
  auto terminal = start(svc().executeRemoteTerminal(kHost, "echo secret-token", std::nullopt));
  svc().startRemoteTaskWatch(kHost, QString(79, u'a') + QString::fromUtf8("😀tail"), std::nullopt);
  svc().setRemoteAudioEnabled(false);
  svc().setLiveStreamQuality(2);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"window.list", R"({"include_thumbnails":true})"},
      {"window.focus", R"({"window_id":7,"keep_portrait_fit":true,"viewport_width_pt":2.8E2,"viewport_height_pt":9E2})"},
      {"window.adapt_portrait", R"({"viewport_width_pt":3.9E2,"viewport_height_pt":3.6E2})"},
      {"power.action", R"({"action":"lock_screen"})"},
      {"fs.mkdir", R"({"dir_path":"/d","folder_name":"new"})"},
      {"term.exec", R"({"command":"echo secret-token"})"},
      {"task.watch_start", R"({"caller_device_id":")" + svc().localDeviceUUID().toStdString() +
                               R"(","task_title":")" + std::string(79, 'a') + "😀\"}"},
      {"stream.set_audio", R"({"enabled":false})"},
      {"stream.set_quality", R"({"preset":2})"},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto call = sent(i);
    ASSERT_EQ(call.size(), 4u) << i;
    EXPECT_EQ(call[2], expected[i].first);
    EXPECT_EQ(call[3], expected[i].second);
  }
  // The terminal command itself stays out of the visible log; the power action's title goes in.
  const auto log = logMessages();
  for (const auto& m : log) EXPECT_FALSE(m.contains(u"secret-token")) << m.toStdString();
  EXPECT_EQ(std::count(log.begin(), log.end(), QString::fromUtf8("发送远程电源控制指令: 锁屏")), 1);

  answer(sent(0)[1], true, R"({"is_portrait_fit_active":false,"active_app_name":"a","windows":[],"is_screen_locked":true})");
  ASSERT_TRUE(windows->has_value() && (*windows)->has_value());
  EXPECT_TRUE(svc().clientSession.isRemoteScreenLocked.get());
  answer(sent(3)[1], true, R"({"message":5})");
  EXPECT_EQ(**power, std::unexpected(ZVPeerRpcError::decodeFailed()));
  answer(sent(4)[1], true, R"({"path":"/d/new"})");
  EXPECT_TRUE((*mkdir)->has_value());
  answer(sent(5)[1], false, R"({"error":"denied"})");
  EXPECT_EQ(**terminal, std::unexpected(ZVPeerRpcError::remote("denied")));
  answer(sent(1)[1], true, "{}");
  answer(sent(2)[1], true, "{}");
  EXPECT_EQ(**focus, std::unexpected(ZVPeerRpcError::decodeFailed()));
  EXPECT_EQ(**adapt, std::unexpected(ZVPeerRpcError::decodeFailed()));
}

TEST_F(PeerRpc, CreateFolderWantsAnObjectOfTexts) {
  auto folder = start(svc().createRemoteFolder(kHost, "/d", "x"));
  answer(sent(0)[1], true, R"({"path":"/d/x","made":true})");
  EXPECT_EQ(**folder, std::unexpected(ZVPeerRpcError::decodeFailed()));
}

TEST_F(PeerRpc, SnapshotsAreThrottledPerDevice) {
  auto clock = std::chrono::steady_clock::now();
  ServiceTestAccess::now(svc()) = [&] { return clock; };
  auto refresh = [&](bool force) {
    clearCalls();
    start(svc().refreshSnapshot(kHost, force));
    return calls("zv_node_send_peer_rpc").size() == 1;
  };
  const auto answerLast = [&](bool ok, const char* payload) {
    answer(sent(0)[1], ok, payload);
  };
  EXPECT_TRUE(refresh(false));
  answerLast(false, R"({"error":"x"})");  // failed: the next refresh asks again at once
  EXPECT_TRUE(refresh(false));
  answerLast(true, R"({"jpeg_base64":"/9j/","width":1,"height":1,"captured_at_ms":1,"has_screen_perm":true})");
  EXPECT_EQ(svc().directory.deviceSnapshots.get().at(kHost), QByteArray::fromBase64("/9j/"));
  clock += 1s;
  EXPECT_FALSE(refresh(false)) << "a picture is stored and 45 s have not passed";
  EXPECT_TRUE(refresh(true));
  answerLast(true, R"({"jpeg_base64":"","width":1,"height":1,"captured_at_ms":1,"has_screen_perm":true})");
  EXPECT_EQ(svc().directory.deviceSnapshots.get().at(kHost), QByteArray::fromBase64("/9j/"))
      << "an empty picture changes nothing";
  clock += 44s;
  EXPECT_FALSE(refresh(false));
  clock += 2s;
  EXPECT_TRUE(refresh(false));
  answerLast(true, "{}");
}

}  // namespace
}  // namespace zv::app::bridge::testing
