#include "core/rtc/peer_connection.hpp"

#include "core/rtc/test_peers.hpp"
#include "core/rtc/test_support.hpp"
#include "core/runtime/runtime.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <map>

namespace zv::rtc {
namespace {

using namespace std::chrono_literals;
using testing::RawPeer;
using testing::TapTransport;

// Shared record of what the events delivered, with a way to wait for a condition on it.
struct Log {
  std::mutex m;
  std::condition_variable cv;
  std::map<std::string, std::vector<DataChannelMessage>> messages;  // by label
  std::vector<std::string> opened;
  std::vector<std::string> closed;
  std::vector<PeerConnectionState> states;
  int low_events = 0;

  template <class F>
  void change(F f) {
    {
      std::lock_guard lock(m);
      f();
    }
    cv.notify_all();
  }
  // A bound only for a hung test; nothing here measures time.
  template <class P>
  bool wait(P pred) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, 20s, pred);
  }
};

// A DTLS application-data record header with the given epoch and a body of junk.
std::vector<std::uint8_t> forged_record(std::uint8_t epoch, std::uint8_t length) {
  std::vector<std::uint8_t> r = {23, 0xfe, 0xfd, 0, epoch, 0, 0, 0, 0, 0, 9, 0, length};
  for (std::uint8_t i = 0; i < length; ++i) r.push_back(i);
  return r;
}

std::string text_of(const DataChannelMessage& m) { return std::string(m.data.begin(), m.data.end()); }

class PeerConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_ = std::move(*runtime::Runtime::create(2, "zv-rtc-test"));
    Api api(testing::external_transport_settings(), runtime_->executor());
    host_ = *api.create_peer_connection({});
    client_ = *api.create_peer_connection({});
    watch(*host_, host_log_);
    watch(*client_, client_log_);
    client_->on_data_channel([this](std::shared_ptr<DataChannel> ch) {
      // Handlers registered here, inside the announcement, must still see the open event.
      ch->on_open([this, label = ch->label()] { client_log_.change([&] { client_log_.opened.push_back(label); }); });
      attach(*ch, client_log_);
      client_log_.change([&] { client_channels_[ch->label()] = ch; });
    });
  }

  void TearDown() override {
    host_->close();
    client_->close();
    host_.reset();
    client_.reset();
    client_channels_.clear();
    host_tap_.reset();
    runtime_.reset();  // last: what holds a strand of it must be gone first
  }

  void watch(PeerConnection& pc, Log& log) {
    pc.on_peer_connection_state_change([&log](PeerConnectionState s) { log.change([&] { log.states.push_back(s); }); });
  }
  static void attach(DataChannel& ch, Log& log) {
    ch.on_message([&log, label = ch.label()](DataChannelMessage m) {
      log.change([&] { log.messages[label].push_back(std::move(m)); });
    });
    ch.on_close([&log, label = ch.label()] { log.change([&] { log.closed.push_back(label); }); });
  }

  std::shared_ptr<DataChannel> host_channel(std::string label, DataChannelInit init = {}) {
    auto ch = host_->create_data_channel(label, init);
    EXPECT_TRUE(ch.has_value());
    (*ch)->on_open([this, label] { host_log_.change([&] { host_log_.opened.push_back(label); }); });
    attach(**ch, host_log_);
    return *ch;
  }

  void negotiate(const std::function<void(std::string&)>& alter_answer = {}) {
    auto st = testing::negotiate(*host_, *client_, alter_answer);
    ASSERT_TRUE(st) << st.error().message;
  }

  void connect_transports() {
    auto [a, b] = make_memory_datagram_pair();
    host_tap_ = std::make_shared<TapTransport>(a);
    host_->set_transport(host_tap_);
    client_->set_transport(b);
  }

  bool wait_open(Log& log, std::size_t n) {
    return log.wait([&] { return log.opened.size() >= n; });
  }

  std::unique_ptr<runtime::Runtime> runtime_;
  std::shared_ptr<PeerConnection> host_, client_;
  std::shared_ptr<TapTransport> host_tap_;
  Log host_log_, client_log_;
  std::deque<Log> logs_;  // of further connections; they outlive the runtime, where the last events may wait
  std::map<std::string, std::shared_ptr<DataChannel>> client_channels_;  // under client_log_.m
};

TEST_F(PeerConnectionTest, SessionChannelsOpenOnBothSidesAndCarryMessages) {
  auto ctrl = host_channel("zv-ctrl");
  auto fast = host_channel("zv-fast", {.ordered = false, .max_retransmits = 0, .max_packet_life_time_ms = {}, .protocol = {}});
  auto rpc = host_channel("zv-rpc");
  EXPECT_FALSE(ctrl->send_text("too early")) << "a connecting channel refuses to send";
  negotiate();
  connect_transports();
  ASSERT_TRUE(wait_open(host_log_, 3));
  ASSERT_TRUE(wait_open(client_log_, 3));
  EXPECT_EQ(host_->connection_state(), PeerConnectionState::Connected);
  EXPECT_EQ(client_->connection_state(), PeerConnectionState::Connected);

  std::shared_ptr<DataChannel> client_fast;
  {
    std::lock_guard lock(client_log_.m);
    EXPECT_EQ(client_log_.opened, (std::vector<std::string>{"zv-ctrl", "zv-fast", "zv-rpc"}));
    client_fast = client_channels_.at("zv-fast");
    EXPECT_TRUE(client_channels_.at("zv-ctrl")->ordered());
    EXPECT_EQ(client_channels_.at("zv-ctrl")->max_retransmits(), std::nullopt);
  }
  EXPECT_FALSE(client_fast->ordered());
  EXPECT_EQ(client_fast->max_retransmits(), std::optional<std::uint16_t>(0));
  EXPECT_EQ(ctrl->id().value() % 2, client_fast->id().value() % 2) << "the opener's parity on both sides";

  std::vector<std::uint8_t> big(256 * 1024);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = std::uint8_t(i * 7);
  ASSERT_TRUE(ctrl->send_text("hello"));
  ASSERT_TRUE(ctrl->send_text(""));
  ASSERT_TRUE(ctrl->send(std::vector<std::uint8_t>{}));
  ASSERT_TRUE(rpc->send(big));
  ASSERT_TRUE(fast->send(std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_FALSE(rpc->send(std::vector<std::uint8_t>(kMaxMessageSize + 1))) << "larger than the peer accepts";
  ASSERT_TRUE(client_fast->send_text("back"));

  ASSERT_TRUE(client_log_.wait([&] {
    return client_log_.messages["zv-ctrl"].size() == 3 && client_log_.messages["zv-rpc"].size() == 1 &&
           client_log_.messages["zv-fast"].size() == 1;
  }));
  ASSERT_TRUE(host_log_.wait([&] { return host_log_.messages["zv-fast"].size() == 1; }));
  std::lock_guard lock(client_log_.m);
  auto& c = client_log_.messages["zv-ctrl"];
  EXPECT_EQ(text_of(c[0]), "hello");
  EXPECT_FALSE(c[0].binary);
  EXPECT_TRUE(c[1].data.empty());
  EXPECT_FALSE(c[1].binary);
  EXPECT_TRUE(c[2].data.empty());
  EXPECT_TRUE(c[2].binary);
  EXPECT_EQ(client_log_.messages["zv-rpc"][0].data, big);
  EXPECT_EQ(client_log_.messages["zv-fast"][0].data, (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(text_of(host_log_.messages["zv-fast"][0]), "back");
}

TEST_F(PeerConnectionTest, WrongFingerprintFailsTheConnection) {
  host_channel("zv-ctrl");
  negotiate([](std::string& answer) {
    auto at = answer.find("a=fingerprint:sha-256 ") + 22;
    answer[at] = answer[at] == 'A' ? 'B' : 'A';
  });
  connect_transports();
  ASSERT_TRUE(host_log_.wait([&] { return host_->connection_state() == PeerConnectionState::Failed; }));
  EXPECT_NE(host_->failure_reason().find("fingerprint"), std::string::npos) << host_->failure_reason();
  ASSERT_TRUE(host_log_.wait([&] { return !host_log_.closed.empty(); })) << "its channel closes";
  std::lock_guard lock(host_log_.m);
  EXPECT_TRUE(host_log_.opened.empty());
  EXPECT_EQ(std::count(host_log_.states.begin(), host_log_.states.end(), PeerConnectionState::Connected), 0);
}

TEST_F(PeerConnectionTest, BufferedAmountFallsBelowThresholdAndOrderHolds) {
  auto rpc = host_channel("zv-rpc");
  rpc->set_buffered_amount_low_threshold(64 * 1024);
  rpc->on_buffered_amount_low([this] { host_log_.change([&] { ++host_log_.low_events; }); });
  negotiate();
  connect_transports();
  ASSERT_TRUE(wait_open(host_log_, 1));
  constexpr int kCount = 200;
  std::uint64_t peak = 0;
  for (int i = 0; i < kCount; ++i) {
    std::vector<std::uint8_t> chunk(32 * 1024, std::uint8_t(i));
    ASSERT_TRUE(rpc->send(chunk));
    peak = std::max(peak, rpc->buffered_amount());
  }
  EXPECT_GT(peak, 64u * 1024);
  ASSERT_TRUE(client_log_.wait([&] { return client_log_.messages["zv-rpc"].size() == kCount; }));
  ASSERT_TRUE(host_log_.wait([&] { return host_log_.low_events >= 1; }));
  EXPECT_EQ(rpc->buffered_amount(), 0u);
  std::lock_guard lock(client_log_.m);
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(client_log_.messages["zv-rpc"][i].data[0], std::uint8_t(i));
}

TEST_F(PeerConnectionTest, ClosingAChannelThenTheConnection) {
  auto ctrl = host_channel("zv-ctrl");
  auto rpc = host_channel("zv-rpc");
  negotiate();
  connect_transports();
  ASSERT_TRUE(wait_open(client_log_, 2));
  ctrl->close();
  ctrl->close();
  ASSERT_TRUE(client_log_.wait([&] { return client_log_.closed.size() == 1; }));
  ASSERT_TRUE(host_log_.wait([&] { return host_log_.closed.size() == 1; }));
  EXPECT_EQ(ctrl->ready_state(), DataChannelState::Closed);
  EXPECT_EQ(rpc->ready_state(), DataChannelState::Open);
  EXPECT_FALSE(ctrl->send_text("after close"));

  host_->close();
  host_->close();
  EXPECT_EQ(host_->connection_state(), PeerConnectionState::Closed);
  EXPECT_FALSE(host_->create_offer());
  ASSERT_TRUE(host_log_.wait([&] { return host_log_.closed.size() == 2; }));
  ASSERT_TRUE(client_log_.wait([&] { return client_->connection_state() == PeerConnectionState::Closed; }))
      << "the peer sees the DTLS close";
  ASSERT_TRUE(host_log_.wait([&] { return !host_log_.states.empty() && host_log_.states.back() == PeerConnectionState::Closed; }));
  std::lock_guard lock(host_log_.m);
  EXPECT_EQ(std::count(host_log_.states.begin(), host_log_.states.end(), PeerConnectionState::Closed), 1);
}

TEST_F(PeerConnectionTest, HostileDatagramsAndATransportSwitchLeaveTheSessionUp) {
  auto ctrl = host_channel("zv-ctrl");
  negotiate();
  connect_transports();
  ASSERT_TRUE(wait_open(client_log_, 1));
  // Records with forged content in every range of the first byte, and runts.
  std::vector<std::vector<std::uint8_t>> junk = {
      {}, {0}, {23}, {22, 0xfe, 0xfd}, {128, 0, 0, 1}, std::vector<std::uint8_t>(1500, 23),
      std::vector<std::uint8_t>(70000, 22),
      forged_record(1, 40),  // fails authentication
      forged_record(1, 4),   // too short for a tag
      forged_record(0, 4),   // plaintext epoch after the handshake
  };
  for (const auto& j : junk) host_tap_->inject(j);
  ASSERT_TRUE(ctrl->send_text("first")) << host_->failure_reason();
  ASSERT_TRUE(client_log_.wait([&] { return client_log_.messages["zv-ctrl"].size() == 1; }));

  // A new path underneath, as when ICE selects another pair: no new handshake, no state change.
  auto [a, b] = make_memory_datagram_pair();
  host_->set_transport(a);
  client_->set_transport(b);
  ASSERT_TRUE(ctrl->send_text("second"));
  std::shared_ptr<DataChannel> client_ctrl;
  ASSERT_TRUE(client_log_.wait([&] { return client_log_.messages["zv-ctrl"].size() == 2; }));
  {
    std::lock_guard lock(client_log_.m);
    client_ctrl = client_channels_.at("zv-ctrl");
  }
  ASSERT_TRUE(client_ctrl->send_text("reply"));
  ASSERT_TRUE(host_log_.wait([&] { return host_log_.messages["zv-ctrl"].size() == 1; }));
  EXPECT_EQ(host_->connection_state(), PeerConnectionState::Connected);
  std::lock_guard lock(host_log_.m);
  EXPECT_EQ(host_log_.states, (std::vector<PeerConnectionState>{PeerConnectionState::Connecting,
                                                                 PeerConnectionState::Connected}));
}

TEST_F(PeerConnectionTest, DescriptionsAreStableAndBadOnesChangeNothing) {
  host_channel("zv-ctrl");
  auto offer = host_->create_offer();
  ASSERT_TRUE(offer);
  EXPECT_EQ(host_->create_offer()->sdp, offer->sdp);
  ASSERT_TRUE(host_->set_local_description(*offer));
  EXPECT_EQ(host_->local_description()->sdp, offer->sdp);
  EXPECT_EQ(host_->create_offer()->sdp, offer->sdp) << "the offer in place is what create_offer gives again";

  EXPECT_FALSE(client_->create_answer()) << "no offer yet";
  EXPECT_FALSE(client_->add_ice_candidate({"candidate:1 1 udp 1 10.0.0.1 9 typ host", "0", 0, {}}));
  ASSERT_TRUE(client_->set_remote_description(*offer));
  auto answer = client_->create_answer();
  ASSERT_TRUE(answer);
  ASSERT_TRUE(client_->set_local_description(*answer));

  auto replace = [&](std::string from, std::string to) {
    std::string s = answer->sdp;
    auto at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return s.replace(at, from.size(), to);
  };
  struct Case {
    const char* name;
    std::string sdp;
  } cases[] = {
      {"garbage", "hello"},
      {"empty", ""},
      {"actpass answer", replace("a=setup:active", "a=setup:actpass")},
      {"no fingerprint", replace("a=fingerprint:", "a=x-fingerprint:")},
      {"bad fingerprint", replace("a=fingerprint:sha-256 ", "a=fingerprint:sha-256 ZZ")},
      {"no data section", replace("m=application 9 UDP/DTLS/SCTP", "m=application 9 RTP/AVP")},
      {"short ice-pwd", replace("a=ice-pwd:", "a=ice-pwd:abc\r\na=x:")},
      {"bad sctp-port", replace("a=sctp-port:5000", "a=sctp-port:99999")},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(host_->set_remote_description({SdpType::Answer, c.sdp})) << c.name;
    EXPECT_EQ(host_->signaling_state(), SignalingState::HaveLocalOffer) << c.name;
  }
  EXPECT_FALSE(host_->set_remote_description({SdpType::Offer, answer->sdp})) << "an offer is not expected";
  ASSERT_TRUE(host_->set_remote_description(*answer)) << "a valid answer still applies";
  EXPECT_EQ(host_->signaling_state(), SignalingState::Stable);
  EXPECT_TRUE(host_->add_ice_candidate({"candidate:1 1 udp 2130706431 10.0.0.1 9 typ host", "0", 0, {}}));
  EXPECT_TRUE(host_->add_ice_candidate({"", std::nullopt, std::nullopt, {}}));
  EXPECT_FALSE(host_->add_ice_candidate({"candidate:1 1 udp 1 10.0.0.1 9 typ host", "7", std::nullopt, {}}));
  EXPECT_FALSE(host_->add_ice_candidate({"bogus", "0", 0, {}}));
}

TEST_F(PeerConnectionTest, HostilePeerTrafficFailsTheConnectionWithAReason) {
  struct Case {
    const char* name;
    std::uint16_t stream;
    std::uint32_t ppid;
    std::vector<std::uint8_t> bytes;
    const char* reason;
  } cases[] = {
      {"truncated OPEN", 0, dcep::kPpidControl, {0x03, 0x00, 0x00}, "DCEP: truncated OPEN"},
      {"unknown DCEP message", 0, dcep::kPpidControl, {0x09}, "DCEP: unknown message type"},
      {"OPEN on a stream of the host's parity", 1, dcep::kPpidControl, dcep::encode(dcep::Open{{}, 0, "x", ""}),
       "not allowed"},
      {"message beyond the announced limit", 0, dcep::kPpidBinary, std::vector<std::uint8_t>(kMaxMessageSize + 1),
       "larger than"},
  };
  Api api(testing::external_transport_settings(), runtime_->executor());
  for (const auto& c : cases) {
    auto host = *api.create_peer_connection({});
    Log& log = logs_.emplace_back();
    watch(*host, log);
    auto raw = std::make_shared<RawPeer>(runtime_->executor());
    auto offer = *host->create_offer();
    ASSERT_TRUE(host->set_local_description(offer));
    ASSERT_TRUE(host->set_remote_description(raw->answer_to(offer)));
    auto [a, b] = make_memory_datagram_pair();
    host->set_transport(a);
    raw->connect(b);
    ASSERT_TRUE(raw->wait_sctp()) << c.name;
    raw->send(c.stream, c.ppid, c.bytes);
    ASSERT_TRUE(log.wait([&] { return host->connection_state() == PeerConnectionState::Failed; })) << c.name;
    EXPECT_NE(host->failure_reason().find(c.reason), std::string::npos) << c.name << ": " << host->failure_reason();
    host->close();
    raw->shutdown();
  }
}

// A RawPeer that has answered a fresh host connection with one channel, its association up.
struct RawSession {
  std::shared_ptr<PeerConnection> host;
  std::shared_ptr<DataChannel> channel;
  std::shared_ptr<RawPeer> raw;
};

RawSession raw_session(runtime::Runtime& runtime, Log& log) {
  Api api(testing::external_transport_settings(), runtime.executor());
  RawSession s{*api.create_peer_connection({}), nullptr, std::make_shared<RawPeer>(runtime.executor())};
  s.host->on_peer_connection_state_change([&log](PeerConnectionState st) { log.change([&] { log.states.push_back(st); }); });
  s.channel = *s.host->create_data_channel("zv-ctrl");
  s.channel->on_close([&log] { log.change([&] { log.closed.push_back("zv-ctrl"); }); });
  auto offer = *s.host->create_offer();
  EXPECT_TRUE(s.host->set_local_description(offer));
  EXPECT_TRUE(s.host->set_remote_description(s.raw->answer_to(offer)));
  auto [a, b] = make_memory_datagram_pair();
  s.host->set_transport(a);
  s.raw->connect(b);
  EXPECT_TRUE(s.raw->wait_sctp());
  return s;
}

bool terminal(PeerConnectionState s) { return s == PeerConnectionState::Closed || s == PeerConnectionState::Failed; }

TEST_F(PeerConnectionTest, APeersCleanCloseIsReportedAsClosedWhateverArrivesFirst) {
  struct Case {
    const char* name;
    bool sctp_abort;
    bool close_notify;
  } cases[] = {
      {"ABORT, then close_notify", true, true},
      {"ABORT only", true, false},
      {"close_notify only", false, true},
  };
  for (const auto& c : cases) {
    Log& log = logs_.emplace_back();
    auto s = raw_session(*runtime_, log);
    ASSERT_TRUE(testing::eventually([&] { return s.channel->ready_state() == DataChannelState::Open; })) << c.name;
    s.raw->close(c.sctp_abort, c.close_notify);
    ASSERT_TRUE(log.wait([&] { return terminal(s.host->connection_state()) && !log.closed.empty(); })) << c.name;
    EXPECT_EQ(s.host->connection_state(), PeerConnectionState::Closed) << c.name << ": " << s.host->failure_reason();
    EXPECT_EQ(s.host->failure_reason(), kClosedByPeer) << c.name;
    ASSERT_TRUE(log.wait([&] { return !log.states.empty() && terminal(log.states.back()); })) << c.name;
    std::lock_guard lock(log.m);
    EXPECT_EQ(std::count_if(log.states.begin(), log.states.end(), terminal), 1) << c.name;
    s.host->close();
    s.raw->shutdown();
  }
}

TEST_F(PeerConnectionTest, CloseTellsThePeerWithAnAbortAndACloseNotify) {
  auto s = raw_session(*runtime_, logs_.emplace_back());
  s.host->close();
  ASSERT_TRUE(testing::eventually([&] { return s.raw->sctp_ended_by_host.load() && s.raw->dtls_closed_by_host.load(); }))
      << "ABORT seen: " << s.raw->sctp_ended_by_host.load() << ", close_notify seen: " << s.raw->dtls_closed_by_host.load();
  EXPECT_EQ(s.host->failure_reason(), "") << "our own close has no reason";
  s.raw->shutdown();
}

}  // namespace
}  // namespace zv::rtc
