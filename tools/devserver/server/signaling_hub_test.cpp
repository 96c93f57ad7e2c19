#include "tools/devserver/server/signaling_hub.hpp"

#include <gtest/gtest.h>

#include "core/messages/signaling_messages.hpp"

namespace zv::devserver {
namespace {

namespace c2s = messages::client_to_server;
namespace s2c = messages::server_to_client;

const Uuid kUser = Uuid::parse("aaaaaaaa-0000-4000-8000-000000000001").value();
const Uuid kHost = Uuid::parse("11111111-1111-4111-8111-111111111111").value();
const Uuid kCaller = Uuid::parse("22222222-2222-4222-8222-222222222222").value();

// A socket stand-in that keeps what the hub sends it.
struct FakeLink {
  std::vector<std::string> frames;
  int closes = 0;
  Link link() {
    return Link{[this](std::string f) { frames.push_back(std::move(f)); }, [this] { ++closes; }};
  }
  // The frames since the last call, decoded.
  std::vector<messages::ServerToClientMsg> take() {
    std::vector<messages::ServerToClientMsg> out;
    for (const auto& f : frames) out.push_back(messages::decode_server_msg(f).value());
    frames.clear();
    return out;
  }
  template <class T>
  T only() {
    auto msgs = take();
    EXPECT_EQ(msgs.size(), 1u);
    const T* m = msgs.empty() ? nullptr : std::get_if<T>(&msgs.back());
    EXPECT_TRUE(m) << (msgs.empty() ? "nothing" : "message index " + std::to_string(msgs.back().index()));
    return m ? *m : T{};
  }
};

class SignalingHubTest : public ::testing::Test {
 protected:
  SignalingHubTest() : store_(Store::open(":memory:").value()) {
    const auto account = store_.create_account("a@example.com", "A", "x").value().value();
    user_ = account.user_id;
    hub_.emplace(store_, faults_, HubConfig{}, [this] { return now_ms_; });
  }

  SignalingHub::LinkId join(FakeLink& fake, const Uuid& device, const std::string& token_digest = "digest") {
    EXPECT_TRUE(store_.claim_device(user_, device));
    const auto id = hub_->attach(user_, device, token_digest, fake.link());
    c2s::RegisterPresence p;
    p.device_id = device;
    p.device_name = device == kHost ? "Host" : "Caller";
    send(id, p);
    fake.take();
    return id;
  }
  void send(SignalingHub::LinkId id, const messages::ClientToServerMsg& msg) {
    hub_->on_frame(id, messages::encode_client_msg(msg));
  }

  std::int64_t now_ms_ = 1'800'000'000'000;
  Store store_;
  Uuid user_;
  FaultHooks faults_;
  std::optional<SignalingHub> hub_;
};

TEST_F(SignalingHubTest, RefusesFramesBeforePresenceAndUnreadableFrames) {
  FakeLink fake;
  ASSERT_TRUE(store_.claim_device(user_, kHost));
  const auto id = hub_->attach(user_, kHost, "digest", fake.link());
  send(id, c2s::DialSession{kCaller, 60, messages::StreamQualityPreset::balanced, false});
  EXPECT_EQ(fake.only<s2c::Error>().code, "not_registered");
  send(id, c2s::Ping{5});
  EXPECT_EQ(fake.only<s2c::Pong>().server_ts_ms, now_ms_);
  for (const char* frame : {"", "[]", R"({"type":"pong","client_ts_ms":1,"server_ts_ms":2})",
                            R"({"type":"ping","client_ts_ms":1.5})"}) {
    hub_->on_frame(id, frame);
    EXPECT_EQ(fake.only<s2c::Error>().code, "invalid_message") << frame;
  }
  c2s::RegisterPresence other;
  other.device_id = kCaller;
  send(id, other);
  EXPECT_EQ(fake.only<s2c::Error>().code, "device_mismatch");
  c2s::RegisterPresence nul_name;
  nul_name.device_id = kHost;
  nul_name.device_name = std::string("Ho\0st", 5);
  send(id, nul_name);
  EXPECT_EQ(fake.only<s2c::Error>().code, "invalid_device_name");
  EXPECT_FALSE(hub_->is_online(kHost));
  EXPECT_EQ(store_.device(kHost).value()->info.device_name, "");
}

TEST_F(SignalingHubTest, RejectAndEndReachTheOtherSideOnce) {
  FakeLink host, caller;
  const auto h = join(host, kHost);
  const auto c = join(caller, kCaller);
  host.take();
  const auto dial = [&] {
    send(c, c2s::DialSession{kHost, 0, messages::StreamQualityPreset::balanced, false});
    const auto incoming = host.only<s2c::SessionIncoming>();
    // With no TURN secret configured the relay access stays empty.
    EXPECT_TRUE(incoming.turn.username.empty());
    EXPECT_EQ(incoming.policy.target_fps, HubConfig{}.default_fps);
    return incoming.session_id;
  };

  const Uuid first = dial();
  send(h, c2s::RejectSession{first, "被控端当前已关闭远程控制开关"});
  EXPECT_EQ(caller.only<s2c::SessionRejected>().reason, "被控端当前已关闭远程控制开关");
  send(h, c2s::AcceptSession{first});
  EXPECT_EQ(host.only<s2c::Error>().code, "unknown_session");

  const Uuid second = dial();
  // Only the host may accept.
  send(c, c2s::AcceptSession{second});
  EXPECT_EQ(caller.only<s2c::Error>().code, "unknown_session");
  send(h, c2s::AcceptSession{second});
  caller.only<s2c::SessionReady>();
  send(c, c2s::EndSession{second, "client_hangup"});
  EXPECT_EQ(host.only<s2c::SessionEnded>().reason, "client_hangup");
  hub_->detach(c);
  // The session is gone, so the drop only reports the device offline.
  EXPECT_FALSE(host.only<s2c::DeviceStateChanged>().device.online);
}

TEST_F(SignalingHubTest, DialToAnOfflineDeviceIsRefused) {
  FakeLink caller;
  const auto c = join(caller, kCaller);
  ASSERT_TRUE(store_.claim_device(user_, kHost));
  send(c, c2s::DialSession{kHost, 60, messages::StreamQualityPreset::balanced, false});
  EXPECT_EQ(caller.only<s2c::Error>().code, "target_offline");
  send(c, c2s::DialSession{kCaller, 60, messages::StreamQualityPreset::balanced, false});
  EXPECT_EQ(caller.only<s2c::Error>().code, "forbidden");
}

TEST_F(SignalingHubTest, RemovedDeviceIsRevokedAndTheOthersGetTheNewList) {
  FakeLink host, caller;
  join(host, kHost);
  join(caller, kCaller);
  host.take();
  ASSERT_TRUE(store_.delete_device(user_, kCaller).value());
  hub_->device_removed(user_, kCaller);
  const auto revoked = caller.take();
  ASSERT_FALSE(revoked.empty());
  EXPECT_EQ(std::get<s2c::Error>(revoked.front()).code, "device_revoked");
  EXPECT_EQ(caller.closes, 1);
  const auto list = host.only<s2c::DeviceListSync>().devices;
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].device_id, kHost);
}

TEST_F(SignalingHubTest, NewerSocketReplacesTheOlderOne) {
  FakeLink host, caller, caller_again;
  join(host, kHost);
  const auto old_link = join(caller, kCaller);
  host.take();
  const auto new_link = join(caller_again, kCaller);
  EXPECT_EQ(caller.closes, 1);
  host.take();
  // The old socket closing later must not report the device offline.
  hub_->detach(old_link);
  EXPECT_TRUE(host.take().empty());
  EXPECT_TRUE(hub_->is_online(kCaller));
  hub_->detach(new_link);
  EXPECT_FALSE(host.only<s2c::DeviceStateChanged>().device.online);
}

TEST_F(SignalingHubTest, SignedOutTokenClosesOnlyItsSockets) {
  FakeLink host, caller;
  join(host, kHost, "host-token");
  join(caller, kCaller, "caller-token");
  hub_->token_revoked("caller-token");
  EXPECT_EQ(caller.closes, 1);
  EXPECT_EQ(host.closes, 0);
}

TEST_F(SignalingHubTest, UnansweredDialsExpireAndAreBounded) {
  FakeLink host, caller;
  const auto h = join(host, kHost);
  const auto c = join(caller, kCaller);
  host.take();
  std::vector<Uuid> dialled;
  for (std::size_t i = 0; i < HubConfig{}.max_pending_dials; ++i) {
    send(c, c2s::DialSession{kHost, 0, messages::StreamQualityPreset::balanced, false});
    dialled.push_back(host.only<s2c::SessionIncoming>().session_id);
  }
  send(c, c2s::DialSession{kHost, 0, messages::StreamQualityPreset::balanced, false});
  EXPECT_EQ(caller.only<s2c::Error>().code, "too_many_dials");
  EXPECT_TRUE(host.take().empty());

  // An accepted session is complete and stays; the others are forgotten once the setup time is over.
  send(h, c2s::AcceptSession{dialled[0]});
  caller.only<s2c::SessionReady>();
  now_ms_ += HubConfig{}.session_setup_ms - 1;
  hub_->sweep();
  send(h, c2s::AcceptSession{dialled[1]});
  caller.only<s2c::SessionReady>();
  now_ms_ += 1;
  hub_->sweep();
  send(h, c2s::AcceptSession{dialled[2]});
  EXPECT_EQ(host.only<s2c::Error>().code, "unknown_session");
  send(c, c2s::EndSession{dialled[0], "client_hangup"});
  EXPECT_EQ(host.only<s2c::SessionEnded>().reason, "client_hangup");
  // Room again for new dials.
  send(c, c2s::DialSession{kHost, 0, messages::StreamQualityPreset::balanced, false});
  host.only<s2c::SessionIncoming>();
}

TEST_F(SignalingHubTest, FaultHooks) {
  FakeLink fake;
  const auto id = join(fake, kHost);
  faults_.ignore_pings = true;
  send(id, c2s::Ping{1});
  send(id, c2s::UpdateHostStatus{800, 600, true, true});
  const auto changed = fake.only<s2c::DeviceStateChanged>().device;
  EXPECT_TRUE(changed.busy);
  EXPECT_TRUE(changed.privacy_mode_active);
  EXPECT_EQ(changed.screen_width, 800);

  faults_ = FaultHooks{};
  faults_.silent = true;
  send(id, c2s::Ping{1});
  EXPECT_TRUE(fake.take().empty());
  EXPECT_EQ(fake.closes, 0);

  // Four frames so far (presence, two pings, the status); the sixth goes over a limit of five.
  faults_ = FaultHooks{};
  faults_.drop_after_frames = 5;
  send(id, c2s::Ping{1});
  fake.only<s2c::Pong>();
  EXPECT_EQ(fake.closes, 0);
  send(id, c2s::Ping{1});
  EXPECT_EQ(fake.closes, 1);
  EXPECT_TRUE(fake.take().empty());
}

}  // namespace
}  // namespace zv::devserver
