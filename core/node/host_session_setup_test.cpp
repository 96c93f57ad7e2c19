// Host session setup and the signaling of both roles, driven through the node's link with the session layer's
// host sessions on loopback (a viewer of the session layer answers where a real answer matters) and fake client
// sessions: for each slot state and incoming message, what is sent, what is raised and what the slot holds after.
#include "core/node/host_session_setup.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "core/node/session_test_support.hpp"

namespace zv::node {
namespace {

using namespace std::chrono_literals;
using testing::fake_sdp;
using testing::PeerDevice;
using testing::SessionFixture;
using testing::wait_for;
using testing::SlotCall;

const Uuid kSetupSession = Uuid::parse("11111111-0000-4000-8000-00000000000a").value();
const Uuid kOtherSession = Uuid::parse("33333333-0000-4000-8000-00000000000c").value();

class HostSetupTest : public SessionFixture {
 protected:
  PeerDevice caller_{"aaaaaaaa-0000-4000-8000-000000000001", "书房的 Mac"};
  PeerDevice stranger_{"cccccccc-0000-4000-8000-000000000003", "stranger"};

  // A session that the node built and installed for caller.
  std::shared_ptr<HostPeerSession> serve(const Uuid& session, const PeerDevice& caller) {
    dispatch(incoming(session, caller));
    auto hosts = media_->hosts();
    EXPECT_FALSE(hosts.empty());
    EXPECT_EQ(state().host_session.get(), hosts.back());
    sent();
    forget();
    return hosts.back();
  }
  std::string id_text(const Uuid& id) const { return id.to_string(); }

  // The viewer's answer and candidates for the served session, fed to the node as the caller's, and the host's
  // candidates handed to the viewer, until the session connects (slot 6).
  void connect_through_the_node(testing::LoopbackViewer& viewer, std::size_t host) {
    wait_for([&] {
      for (auto& msg : viewer.take()) {
        if (auto* answer = std::get_if<testing::c2s::RtcSdp>(&msg)) {
          dispatch(caller_.sdp(answer->session_id, own_, "answer", answer->sdp));
        } else if (auto* candidate = std::get_if<testing::c2s::RtcIceCandidate>(&msg)) {
          dispatch(testing::s2c::RtcIceCandidate{candidate->session_id, caller_.device_id, candidate->candidate,
                                                 candidate->sdp_mid, candidate->sdp_mline_index});
        }
      }
      viewer.receive(candidates_of(media_->host_signals(host)));
      return !recorder_.of_slot(6).empty();
    });
  }
  // The candidates among a session's signals (its offer reaches the viewer once, another way).
  static std::vector<testing::Signals::Msg> candidates_of(std::vector<testing::Signals::Msg> signals) {
    std::erase_if(signals, [](const auto& msg) { return !std::holds_alternative<testing::c2s::RtcIceCandidate>(msg); });
    return signals;
  }
  // The served session's offer, as the viewer takes it.
  static testing::Signals::Msg offer_of(const HostPeerSession& session) {
    return testing::c2s::RtcSdp{session.session_id(), session.caller_device_id(), "offer",
                                session.local_description().value_or(""), "", ""};
  }

  Uuid session_ = kSetupSession;
};

TEST_F(HostSetupTest, IncomingSessionIsAcceptedBuiltAndInstalled) {
  dispatch(incoming(kSetupSession, caller_));
  EXPECT_EQ(sent(2), (std::vector<std::string>{"accept_session", "rtc_sdp|offer"}));
  ASSERT_EQ(media_->host_params().size(), 1u);
  const auto params = media_->host_params()[0];
  EXPECT_EQ(params.session_id, kSetupSession);
  EXPECT_EQ(params.local_device_id, own_);
  EXPECT_EQ(params.caller_device_id, caller_.device_id);
  EXPECT_EQ(params.caller_device_name, "书房的 Mac");
  EXPECT_EQ(params.preferred_fps, 60);
  EXPECT_FALSE(params.fast_reconnect);
  EXPECT_EQ(state().host_session.get(), media_->hosts()[0]);
  EXPECT_TRUE(reports().empty());
  // The offer went out signed for the caller.
  const auto offer = all_sent<testing::c2s::RtcSdp>().at(0);
  EXPECT_TRUE(caller_.identity->verify_and_pin_rtc_sdp(kSetupSession, "offer", own_, caller_.device_id, offer.sdp,
                                                       offer.signer_pubkey, offer.sdp_sig));
  EXPECT_EQ(offer.sdp, media_->hosts()[0]->local_description());
}

TEST_F(HostSetupTest, RefusalsAndFailuresLeaveTheSlotEmpty) {
  struct Case {
    const char* name;
    bool remote_control;
    std::optional<std::string> build_error;
    bool switch_off_while_building;
    std::vector<std::string> want_sent;
  } cases[] = {
      {"remote control off", false, std::nullopt, false, {"reject_session|被控端当前已关闭远程控制开关"}},
      {"build fails", true, "no codec", false, {"accept_session", "reject_session|no codec"}},
      {"switched off during setup",
       true,
       std::nullopt,
       true,
       {"accept_session", "rtc_sdp|offer", "reject_session|被控端当前已关闭远程控制开关", "update_host_status|busy=0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zv_node_set_host_enabled(handle_, c.remote_control ? 1 : 0);
    media_->host_error = c.build_error;
    media_->while_building =
        c.switch_off_while_building ? std::function<void()>([this] { zv_node_set_host_enabled(handle_, 0); }) : nullptr;
    const auto built_before = media_->hosts().size();
    forget();
    dispatch(incoming(kSetupSession, caller_));
    EXPECT_EQ(sent(c.want_sent.size()), c.want_sent);
    EXPECT_FALSE(state().host_session.get());
    EXPECT_TRUE(reports().empty());
    for (std::size_t i = built_before; i < media_->hosts().size(); ++i) {
      EXPECT_TRUE(media_->hosts()[i]->ended()) << "a built session that is refused is closed";
    }
  }
  // Switched on again: the next dial is served.
  zv_node_set_host_enabled(handle_, 1);
  media_->host_error.reset();
  media_->while_building = nullptr;
  dispatch(incoming(kSetupSession, caller_));
  EXPECT_TRUE(state().host_session.get());
}

TEST_F(HostSetupTest, RepeatedIncomingAcceptsAgainAndResignsTheOffer) {
  auto served = serve(kSetupSession, caller_);
  dispatch(incoming(kSetupSession, caller_));
  EXPECT_EQ(sent(2), (std::vector<std::string>{"accept_session", "rtc_sdp|offer"}));
  EXPECT_EQ(media_->hosts().size(), 1u);
  EXPECT_EQ(state().host_session.get(), served);
  EXPECT_FALSE(served->ended());
  EXPECT_TRUE(reports().empty());
  const auto offers = all_sent<testing::c2s::RtcSdp>();
  ASSERT_EQ(offers.size(), 1u);
  EXPECT_EQ(offers[0].sdp, served->local_description());
  EXPECT_EQ(offers[0].target_device_id, caller_.device_id);
  EXPECT_TRUE(caller_.identity->verify_and_pin_rtc_sdp(kSetupSession, "offer", own_, caller_.device_id, offers[0].sdp,
                                                       offers[0].signer_pubkey, offers[0].sdp_sig));
}

TEST_F(HostSetupTest, NewSessionSupersedesTheServedOneFirst) {
  auto old_session = serve(kSetupSession, caller_);
  dispatch(incoming(kOtherSession, stranger_));
  // The host stays busy throughout: no idle status between the two sessions.
  EXPECT_EQ(sent(2), (std::vector<std::string>{"accept_session", "rtc_sdp|offer"}));
  EXPECT_EQ(reports(), (std::vector<SlotCall>{{7, id_text(kSetupSession) + "|superseded_by_new_session"}}));
  EXPECT_TRUE(old_session->ended());
  EXPECT_EQ(state().host_session.get(), media_->hosts().back());
  EXPECT_FALSE(media_->host_params().back().fast_reconnect) << "another caller";
  // The same caller superseding its own session reconnects fast.
  dispatch(incoming(kSetupSession, stranger_));
  EXPECT_TRUE(media_->host_params().back().fast_reconnect);
  sent();

  // A successor that cannot be built leaves the host free, and the server learns it.
  media_->host_error = "no codec";
  dispatch(incoming(kOtherSession, caller_));
  EXPECT_EQ(sent(3), (std::vector<std::string>{"accept_session", "reject_session|no codec", "update_host_status|busy=0"}));
  EXPECT_FALSE(state().host_session.get());
}

// What the caller sent before its session was built is applied once it is: a viewer's answer and candidates,
// kept early, connect the session; another device's early signals are dropped, and a candidate that cannot be
// added does no harm.
TEST_F(HostSetupTest, EarlyAnswerThenCandidatesOfTheCallerAreAppliedAfterTheBuild) {
  dispatch(stranger_.candidate(kSetupSession, "candidate:foreign"));
  dispatch(stranger_.sdp(kSetupSession, own_, "answer", fake_sdp("foreign answer")));
  dispatch(caller_.candidate(kSetupSession, "candidate:early-1"));
  testing::LoopbackViewer viewer(state().runtime->executor(), kSetupSession, caller_.device_id, own_);
  // The viewer answers while the session is built; what it sends waits in the early store, as signaling that
  // overtook the build would.
  media_->host_built = [&](const std::shared_ptr<HostPeerSession>& session) {
    viewer.receive({offer_of(*session)});
    std::vector<testing::Signals::Msg> from_viewer;
    wait_for([&] {
      for (auto& msg : viewer.take()) from_viewer.push_back(std::move(msg));
      return !candidates_of(from_viewer).empty() && candidates_of(from_viewer).size() < from_viewer.size();
    });
    std::lock_guard lock(state().device_table.mutex);
    for (auto& msg : from_viewer) {
      if (auto* answer = std::get_if<testing::c2s::RtcSdp>(&msg)) {
        state().device_table.early_signals.set_answer(kSetupSession, caller_.device_id, answer->sdp, clock_->monotonic());
      } else if (auto* candidate = std::get_if<testing::c2s::RtcIceCandidate>(&msg)) {
        state().device_table.early_signals.add_candidate(
            kSetupSession, caller_.device_id, {candidate->candidate, candidate->sdp_mid, candidate->sdp_mline_index},
            clock_->monotonic());
      }
    }
  };
  dispatch(incoming(kSetupSession, caller_));
  ASSERT_TRUE(state().host_session.get());
  EXPECT_EQ(state().device_table.early_signals.size(), 0u);
  wait_for([&] {
    viewer.receive(candidates_of(media_->host_signals(0)));
    return !recorder_.of_slot(6).empty();
  });
  EXPECT_EQ(state().host_session.get(), media_->hosts()[0]);
}

// The caller's answer and candidates reach the served session, which connects.
TEST_F(HostSetupTest, AnswerAndCandidatesOfTheCallerConnectTheServedSession) {
  auto session = serve(kSetupSession, caller_);
  testing::LoopbackViewer viewer(state().runtime->executor(), kSetupSession, caller_.device_id, own_);
  viewer.receive({offer_of(*session)});
  connect_through_the_node(viewer, 0);
  EXPECT_EQ(recorder_.of_slot(6)[0].rfind(id_text(kSetupSession) + "|书房的 Mac|", 0), 0u) << recorder_.of_slot(6)[0];
  EXPECT_EQ(state().host_session.get(), session);
  EXPECT_TRUE(session->is_live_and_active(4500));
}

TEST_F(HostSetupTest, SignalingForTheServedSessionByItsSender) {
  // An answer that is none to the offer ends the session once the session is handed it ("SDP 应答应用失败"): an
  // answer that must not reach the session shows itself by leaving it served.
  struct Case {
    const char* name;
    std::function<messages::ServerToClientMsg(const Uuid& own)> msg;
    std::vector<std::string> want_sent;
    bool still_served;
    const char* want_reason = "";
  } cases[] = {
      {"unusable answer from the caller",
       [&](const Uuid& own) { return caller_.sdp(session_, own, "answer", fake_sdp("a")); },
       {"update_host_status|busy=0"},
       false,
       "SDP 应答应用失败: "},
      {"unusable candidate from the caller",
       [&](const Uuid&) { return caller_.candidate(session_, "candidate:c"); },
       {},
       true},
      {"answer from another device",
       [&](const Uuid& own) { return stranger_.sdp(session_, own, "answer", fake_sdp("x")); },
       {},
       true},
      {"bad answer from another device",
       [&](const Uuid& own) {
         auto sdp = stranger_.sdp(session_, own, "answer", fake_sdp("x"));
         sdp.sdp_sig = "AAAA";
         return sdp;
       },
       {},
       true},
      {"candidate from another device",
       [&](const Uuid&) { return stranger_.candidate(session_, "candidate:x"); },
       {},
       true},
      {"ANSWER in capitals",
       [&](const Uuid& own) { return caller_.sdp(session_, own, "ANSWER", fake_sdp("a")); },
       {},
       true},
      {"answer with a bad signature",
       [&](const Uuid& own) {
         auto sdp = caller_.sdp(session_, own, "answer", fake_sdp("a"));
         sdp.sdp_sig = stranger_.sdp(session_, own, "answer", fake_sdp("a")).sdp_sig;
         return sdp;
       },
       {"end_session|e2ee_verification_failed", "update_host_status|busy=0"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    session_ = Uuid::new_v4();
    auto session = serve(session_, caller_);
    dispatch(c.msg(own_));
    EXPECT_EQ(sent(c.want_sent.size()), c.want_sent);
    EXPECT_EQ(state().host_session.get() == session, c.still_served);
    EXPECT_EQ(session->ended(), !c.still_served);
    if (c.still_served) {
      EXPECT_TRUE(reports().empty());
    } else {
      ASSERT_EQ(reports().size(), 1u);
      EXPECT_EQ(reports()[0].slot, 7);
      EXPECT_EQ(reports()[0].args.rfind(id_text(session_) + "|" + c.want_reason, 0), 0u) << reports()[0].args;
      EXPECT_GT(reports()[0].args.size(), id_text(session_).size() + 1 + std::strlen(c.want_reason))
          << "the error's text";
    }
  }
}

TEST_F(HostSetupTest, FirstSignedAnswerPinsTheCallersKeyAndSaysSoOnce) {
  serve(kSetupSession, caller_);
  const auto pin_notices = [&] {
    std::vector<std::string> out;
    for (const auto& text : recorder_.of_slot(0)) {
      if (text.rfind("1|peer_key_pinned:", 0) == 0) out.push_back(text);
    }
    return out;
  };
  const std::vector<std::string> want = {"1|peer_key_pinned:" + id_text(caller_.device_id) + ":" +
                                         caller_.identity->public_key_b64()};
  dispatch(caller_.sdp(kSetupSession, own_, "answer", fake_sdp("a")));
  EXPECT_EQ(pin_notices(), want);
  dispatch(caller_.sdp(kSetupSession, own_, "answer", fake_sdp("b")));
  EXPECT_EQ(pin_notices(), want) << "the key was pinned already";
}

TEST_F(HostSetupTest, AnswerThatCannotBeAppliedEndsTheSessionOnce) {
  auto session = serve(kSetupSession, caller_);
  dispatch(caller_.sdp(kSetupSession, own_, "answer", fake_sdp("a")));
  dispatch(caller_.sdp(kSetupSession, own_, "answer", fake_sdp("b")));
  wait_for([&] { return !reports().empty(); });
  ASSERT_EQ(reports().size(), 1u);
  EXPECT_EQ(reports()[0].args.rfind(id_text(kSetupSession) + "|SDP 应答应用失败: ", 0), 0u) << reports()[0].args;
  EXPECT_TRUE(session->ended());
  EXPECT_FALSE(state().host_session.get());
}

TEST_F(HostSetupTest, SessionStateOfTheOtherRoleIsLeftAlone) {
  auto client = std::make_shared<testing::FakeClientSession>(kOtherSession, stranger_.device_id);
  state().client_session.replace(client);
  dispatch(stranger_.candidate(kOtherSession, "candidate:for-client"));
  dispatch(caller_.candidate(kOtherSession, "candidate:not-its-host"));
  EXPECT_EQ(client->log(), std::vector<std::string>{"candidate:candidate:for-client"});
  dispatch(incoming(kSetupSession, caller_));
  EXPECT_EQ(state().client_session.get(), client);
  EXPECT_FALSE(client->closed);
}

}  // namespace
}  // namespace zv::node
