// Client session setup driven through the node's link with fake media sessions.
#include "core/node/client_session_setup.hpp"

#include <gtest/gtest.h>

#include "core/node/session_test_support.hpp"

namespace zv::node {
namespace {

using testing::fake_sdp;
using testing::FakeClientSession;
using testing::PeerDevice;
using testing::SessionFixture;
using testing::wait_for;
using testing::SlotCall;

const Uuid kSession = Uuid::parse("22222222-0000-4000-8000-00000000000b").value();
const Uuid kNext = Uuid::parse("44444444-0000-4000-8000-00000000000d").value();

class ClientSetupTest : public SessionFixture {
 protected:
  PeerDevice host_{"bbbbbbbb-0000-4000-8000-000000000002", "客厅的 Mac"};
  PeerDevice stranger_{"cccccccc-0000-4000-8000-000000000003", "stranger"};

  std::shared_ptr<FakeClientSession> install(const Uuid& session) {
    dispatch(ready(session, host_));
    auto clients = media_->clients();
    EXPECT_FALSE(clients.empty());
    EXPECT_EQ(state().client_session.get(), clients.back());
    sent();
    forget();
    return clients.back();
  }
  std::string stage(const char* name) const { return std::string("1|rtc_stage:") + name; }
};

TEST_F(ClientSetupTest, SessionReadyBuildsAndInstallsTheClientSession) {
  dispatch(ready(kSession, host_));
  EXPECT_EQ(reports(), (std::vector<SlotCall>{{0, stage("session_ready")}}));
  ASSERT_EQ(media_->client_params().size(), 1u);
  const auto params = media_->client_params()[0];
  EXPECT_EQ(params.session_id, kSession);
  EXPECT_EQ(params.local_device_id, own_);
  EXPECT_EQ(params.host_device_id, host_.device_id);
  EXPECT_EQ(params.host_name, "客厅的 Mac");
  EXPECT_FALSE(params.fast_reconnect);
  EXPECT_EQ(state().client_session.get(), media_->clients()[0]);
  EXPECT_TRUE(sent().empty()) << "the caller waits for the host's offer";
}

TEST_F(ClientSetupTest, OfferIsAnsweredSignedByTheInstalledSession) {
  auto session = install(kSession);
  dispatch(host_.sdp(kSession, own_, "offer", fake_sdp("offer")));
  EXPECT_EQ(sent(2), (std::vector<std::string>{"rtc_sdp|answer", "rtc_ice_candidate"}));
  EXPECT_EQ(reports(), (std::vector<SlotCall>{{0, stage("sdp_negotiating")}}));
  EXPECT_EQ(session->log(), std::vector<std::string>{"offer:" + fake_sdp("offer")});
  const auto answer = all_sent<testing::c2s::RtcSdp>().back();
  EXPECT_EQ(answer.target_device_id, host_.device_id);
  EXPECT_TRUE(host_.identity->verify_and_pin_rtc_sdp(kSession, "answer", own_, host_.device_id, answer.sdp,
                                                     answer.signer_pubkey, answer.sdp_sig));
  // A repeated session_ready re-sends the signed answer and builds nothing.
  dispatch(ready(kSession, host_));
  EXPECT_EQ(sent(1), std::vector<std::string>{"rtc_sdp|answer"});
  EXPECT_EQ(media_->clients().size(), 1u);
  EXPECT_EQ(session->log().back(), "resign");
}

TEST_F(ClientSetupTest, OffersThatAreNotAnswered) {
  struct Case {
    const char* name;
    std::function<testing::s2c::RtcSdp(const Uuid&)> offer;
    std::optional<std::string> offer_error;
    std::vector<std::string> want_sent;
    std::vector<SlotCall> want_reports;
    bool still_installed;
  } cases[] = {
      {"from another device",
       [&](const Uuid& own) { return stranger_.sdp(kSession, own, "offer", fake_sdp("x")); },
       std::nullopt,
       {},
       {},
       true},
      {"bad signature",
       [&](const Uuid& own) {
         auto offer = host_.sdp(kSession, own, "offer", fake_sdp("o"));
         offer.sdp_sig.clear();
         return offer;
       },
       std::nullopt,
       {"end_session|e2ee_verification_failed"},
       {{18, "<error>"}},
       false},
      {"cannot be applied",
       [&](const Uuid& own) { return host_.sdp(kSession, own, "offer", fake_sdp("o")); },
       "no video m-line",
       {},
       {{0, "1|rtc_stage:sdp_negotiating"}, {18, "SDP 协商失败: no video m-line"}},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto session = install(kSession);
    session->offer_error = c.offer_error;
    dispatch(c.offer(own_));
    wait_for([&] { return reports().size() >= c.want_reports.size(); });
    EXPECT_EQ(sent(c.want_sent.size()), c.want_sent);
    auto got = reports();
    ASSERT_EQ(got.size(), c.want_reports.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].slot, c.want_reports[i].slot);
      if (c.want_reports[i].args == "<error>") {
        EXPECT_EQ(got[i].args.rfind(kSession.to_string() + "|", 0), 0u);
      } else if (got[i].slot == 18) {
        EXPECT_EQ(got[i].args, kSession.to_string() + "|" + c.want_reports[i].args);
      } else {
        EXPECT_EQ(got[i].args, c.want_reports[i].args);
      }
    }
    EXPECT_EQ(state().client_session.get() == session, c.still_installed);
    EXPECT_EQ(session->closed.load(), !c.still_installed);
  }
}

TEST_F(ClientSetupTest, EarlyOfferAndCandidatesAreAppliedAfterTheBuild) {
  dispatch(host_.candidate(kSession, "candidate:early"));
  dispatch(host_.sdp(kSession, own_, "offer", fake_sdp("early offer")));
  dispatch(stranger_.candidate(kSession, "candidate:foreign"));
  dispatch(ready(kSession, host_));
  auto session = state().client_session.get();
  ASSERT_TRUE(session);
  EXPECT_EQ(media_->clients()[0]->log(),
            (std::vector<std::string>{"offer:" + fake_sdp("early offer"), "candidate:candidate:early"}));
  EXPECT_EQ(reports(), (std::vector<SlotCall>{{0, stage("session_ready")}, {0, stage("sdp_negotiating")}}));
  EXPECT_EQ(sent(2), (std::vector<std::string>{"rtc_sdp|answer", "rtc_ice_candidate"}));
}

TEST_F(ClientSetupTest, EarlyOfferThatFailsEndsTheNewSessionBeforeItIsInstalled) {
  dispatch(host_.sdp(kSession, own_, "offer", fake_sdp("early offer")));
  dispatch(host_.candidate(kSession, "candidate:early"));
  media_->client_offer_error = "no video m-line";
  dispatch(ready(kSession, host_));
  wait_for([&] { return reports().size() >= 3; });
  EXPECT_EQ(reports(), (std::vector<SlotCall>{{0, stage("session_ready")},
                                              {0, stage("sdp_negotiating")},
                                              {18, kSession.to_string() + "|SDP 协商失败: no video m-line"}}));
  ASSERT_EQ(media_->clients().size(), 1u);
  EXPECT_TRUE(media_->clients()[0]->closed);
  EXPECT_EQ(media_->clients()[0]->log(), std::vector<std::string>{"offer:" + fake_sdp("early offer")});
  EXPECT_FALSE(state().client_session.get());
}

TEST_F(ClientSetupTest, BuildFailureAndBadEarlyOfferAreReportedWithoutASession) {
  media_->client_error = "peer connection refused";
  dispatch(ready(kSession, host_));
  EXPECT_EQ(reports(), (std::vector<SlotCall>{{0, stage("session_ready")},
                                              {18, kSession.to_string() + "|peer connection refused"}}));
  EXPECT_FALSE(state().client_session.get());
  EXPECT_TRUE(sent().empty());

  forget();
  auto bad = host_.sdp(kNext, own_, "offer", fake_sdp("o"));
  bad.signer_pubkey = stranger_.identity->public_key_b64();
  dispatch(bad);
  EXPECT_EQ(sent(1), std::vector<std::string>{"end_session|e2ee_verification_failed"});
  ASSERT_EQ(reports().size(), 1u);
  EXPECT_EQ(reports()[0].args.rfind(kNext.to_string() + "|", 0), 0u);
}

TEST_F(ClientSetupTest, NewSessionReadyClosesTheOldOneWithoutAReport) {
  auto old_session = install(kSession);
  dispatch(ready(kNext, host_));
  EXPECT_TRUE(old_session->closed);
  EXPECT_EQ(reports(), (std::vector<SlotCall>{{0, stage("session_ready")}}));
  EXPECT_EQ(state().client_session.get(), media_->clients().back());
  EXPECT_TRUE(media_->client_params().back().fast_reconnect) << "the same host again";
}

TEST_F(ClientSetupTest, AbortForReconnectMakesTheNextSessionWithThatHostFast) {
  install(kSession);
  zv_node_abort_client_for_reconnect(handle_);
  dispatch(ready(kNext, stranger_));
  EXPECT_FALSE(media_->client_params().back().fast_reconnect);
  zv_node_abort_client_for_reconnect(handle_);
  dispatch(ready(kSession, stranger_));
  EXPECT_TRUE(media_->client_params().back().fast_reconnect);
}

}  // namespace
}  // namespace zv::node
