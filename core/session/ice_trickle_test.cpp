#include "core/session/ice_trickle.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/runtime/test_loop.hpp"
#include "core/session/test_support.hpp"

namespace zv::rtc_session {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string kHost4 = "candidate:1 1 udp 2130706431 10.77.0.1 50000 typ host";
const std::string kHost4b = "candidate:2 1 udp 2130706431 10.77.1.1 50002 typ host";
const std::string kHost6 = "candidate:3 1 udp 2130706431 2409:8a00::1 50001 typ host";
const std::string kSrflx = "candidate:4 1 udp 1694498815 203.0.113.5 40000 typ srflx raddr 10.77.0.1 rport 50000";
const std::string kMapped = "candidate:5 1 udp 1778384895 203.0.113.5 40001 typ srflx raddr 10.77.0.1 rport 50000";
const std::string kRelayUdp = "candidate:6 1 udp 16777215 198.51.100.1 60000 typ relay raddr 0.0.0.0 rport 0";
const std::string kRelayTcp = "candidate:7 1 udp 8388863 198.51.100.1 60001 typ relay raddr 0.0.0.0 rport 0";
const std::string kRelayTls = "candidate:8 1 udp 4194559 198.51.100.1 60002 TYP RELAY raddr 0.0.0.0 rport 0";

class TrickleTest : public ::testing::Test {
 protected:
  explicit TrickleTest(std::chrono::milliseconds hold = kRelayHold) {
    auto [sender, receiver] = runtime::unbounded_channel<messages::ClientToServerMsg>();
    receiver_.emplace(std::move(receiver));
    trickle_ = IceTrickle::create({session_, peer_, std::move(sender), events_, connected_, ended_, analytics_, hold,
                                   tasks_, loop_.clock()});
  }

  void candidate(const std::string& line) {
    trickle_->on_local_candidate(rtc::IceCandidateInit{line, "0", 0, "ufrag"});
  }
  void at(std::chrono::milliseconds t) {
    loop_.advance(t - elapsed_);
    elapsed_ = t;
  }
  // The candidate lines sent since the last call; checks the rest of each message on the way.
  std::vector<std::string> sent() {
    std::vector<std::string> lines;
    while (auto msg = receiver_->try_recv()) {
      const auto& c = std::get<messages::client_to_server::RtcIceCandidate>(*msg);
      EXPECT_EQ(c.session_id, session_);
      EXPECT_EQ(c.target_device_id, peer_);
      EXPECT_EQ(c.sdp_mid, "0");
      EXPECT_EQ(c.sdp_mline_index, 0);
      lines.push_back(c.candidate);
    }
    return lines;
  }

  runtime::TestLoop loop_;
  std::shared_ptr<runtime::TaskSet> tasks_ = std::make_shared<runtime::TaskSet>(loop_.executor());
  const Uuid session_ = Uuid::new_v4();
  const Uuid peer_ = Uuid::new_v4();
  std::shared_ptr<test::RecordingEvents> events_ = std::make_shared<test::RecordingEvents>();
  std::shared_ptr<std::atomic<bool>> connected_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> ended_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<ClientAnalyticsCounters> analytics_ =
      std::make_shared<ClientAnalyticsCounters>(loop_.clock()->monotonic());
  std::optional<runtime::Receiver<messages::ClientToServerMsg>> receiver_;
  std::shared_ptr<IceTrickle> trickle_;
  std::chrono::milliseconds elapsed_{0};
};

TEST_F(TrickleTest, HoldsRelayedCandidatesUntilTheHoldEnds) {
  at(200ms);
  candidate(kRelayUdp);
  candidate(kRelayTcp);
  EXPECT_THAT(sent(), IsEmpty());
  at(300ms);
  candidate(kHost4);
  EXPECT_THAT(sent(), ElementsAre(kHost4));
  at(749ms);
  EXPECT_THAT(sent(), IsEmpty());
  at(750ms);
  EXPECT_THAT(sent(), ElementsAre(kRelayUdp, kRelayTcp));
  at(900ms);
  candidate(kRelayTls);
  EXPECT_THAT(sent(), ElementsAre(kRelayTls));
}

TEST_F(TrickleTest, AfterConnectingRelayedCandidatesStillReachThePeer) {
  at(200ms);
  candidate(kRelayUdp);
  at(600ms);
  connected_->store(true);
  EXPECT_THAT(sent(), IsEmpty());
  at(750ms);
  EXPECT_THAT(sent(), ElementsAre(kRelayUdp));
  at(800ms);
  candidate(kRelayTcp);
  EXPECT_THAT(sent(), ElementsAre(kRelayTcp));
}

TEST_F(TrickleTest, ConnectingDuringTheHoldSendsHeldOnesBeforeTheNext) {
  at(200ms);
  candidate(kRelayUdp);
  at(400ms);
  connected_->store(true);
  candidate(kRelayTcp);
  EXPECT_THAT(sent(), ElementsAre(kRelayUdp, kRelayTcp));
  at(750ms);
  EXPECT_THAT(sent(), IsEmpty()) << "the flush finds nothing left";
}

TEST_F(TrickleTest, AnEndedSessionSendsNoRelayedCandidate) {
  at(200ms);
  candidate(kRelayUdp);
  at(600ms);
  ended_->store(true);
  at(750ms);
  EXPECT_THAT(sent(), IsEmpty());
  candidate(kRelayTcp);
  EXPECT_THAT(sent(), IsEmpty());
}

TEST_F(TrickleTest, OneFlushForManyHeldCandidates) {
  for (int i = 0; i < 5; ++i) candidate(kRelayUdp);
  EXPECT_EQ(tasks_->running(), 1u);
  at(750ms);
  EXPECT_EQ(sent().size(), 5u);
}

TEST_F(TrickleTest, ClosingTheSessionsTasksEndsAPendingFlush) {
  candidate(kRelayUdp);
  tasks_->abort_all();
  at(1s);
  EXPECT_THAT(sent(), IsEmpty());
  EXPECT_EQ(tasks_->running(), 0u);
}

TEST_F(TrickleTest, CountsWhatWasGatheredAndReportsItAtTheEnd) {
  for (const auto& line : {kHost4, kHost4b, kHost6, kSrflx, kRelayTcp}) candidate(line);
  EXPECT_EQ(analytics_->ice_summary(), "h4=2 h6=1 pm=0 srflx=1 r_udp=0 r_tcp=1 r_tls=0");
  candidate("candidate:9 1 udp 1862270975 10.77.0.9 1 typ prflx raddr 10.77.0.1 rport 2");  // not counted
  candidate(kMapped);
  candidate(kRelayUdp);
  candidate(kRelayTls);
  candidate("");  // no candidate line: dropped
  trickle_->on_local_candidate(std::nullopt);
  EXPECT_THAT(events_->status_lines(),
              ElementsAre("rtc_diag:ICE 采集完成 h4=2 h6=1 pm=1 srflx=1 r_udp=1 r_tcp=1 r_tls=1"));
  EXPECT_EQ(analytics_->ice_summary(), "h4=2 h6=1 pm=1 srflx=1 r_udp=1 r_tcp=1 r_tls=1");
}

class NoHoldTrickleTest : public TrickleTest {
 protected:
  NoHoldTrickleTest() : TrickleTest(0ms) {}
};

TEST_F(NoHoldTrickleTest, SendsRelayedCandidatesAtOnce) {
  candidate(kRelayUdp);
  candidate(kHost4);
  EXPECT_THAT(sent(), ElementsAre(kRelayUdp, kHost4));
  EXPECT_EQ(tasks_->running(), 0u);
}

}  // namespace
}  // namespace zv::rtc_session
